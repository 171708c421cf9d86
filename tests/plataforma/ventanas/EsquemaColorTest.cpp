/*
 * Tests EsquemaColor's choice between light and dark. A fake org.freedesktop.portal.Settings,
 * exported on a second session-bus connection, answers Read and emits SettingChanged, while the
 * fixture swaps the application palette under the probe. Each probe is built with the fixture's
 * service name, so its queries go to the fake through the bus; where publicarPortal is not called
 * nothing owns that name and only the palette decides. SetUp starts every test from a light
 * palette, and TearDown drops the fake's name and connection and puts back the palette the
 * application had.
 */
#include "plataforma/ventanas/EsquemaColor.h"

#include "comun/Ayudas.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QPalette>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

// A stand-in for the desktop portal's settings interface, on its own bus connection so that the
// probe talks to it through the bus like to the real one.
class PortalFalso : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // What Read hands out for color-scheme; the tables below expect 1 as dark, 2 as light, and 0,
    // 3 or a string as no preference.
    QVariant valor = QVariant::fromValue(uint(1));
    // Counts every Read call, so a test can wait until a new probe has queried the fake.
    int lecturas = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString& espacio, const QString& clave) {
        ++lecturas;
        // Any other namespace or key gets an empty value, still inside the portal's outer wrapper.
        if (espacio != QLatin1String("org.freedesktop.appearance") || clave != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant())));
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(valor)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& espacio, const QString& clave, const QDBusVariant& valor);
};

namespace {

class EsquemaColorPrueba : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping from SetUp still runs TearDown, where conexion_ is null, so only the palette is
        // restored.
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "sin bus de sesión";
        paletaOriginal_ = QApplication::palette();
        QApplication::setPalette(paletaClara());
    }
    void TearDown() override {
        if (conexion_) {
            conexion_->unregisterService(servicio_);
            QDBusConnection::disconnectFromBus(conexion_->name());
        }
        QApplication::setPalette(paletaOriginal_);
    }

    // Puts the stand-in portal on the bus under a private name.
    void publicarPortal() {
        // A separate connection named "portal-falso", so the fake is another client on the bus
        // than the probe's; TearDown disconnects it by that name.
        conexion_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal-falso")));
        ASSERT_TRUE(conexion_->isConnected());
        ASSERT_TRUE(conexion_->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal_,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(conexion_->registerService(servicio_));
    }

    // The palettes differ only in their base colour: near white (240, 240, 240) against near black
    // (35, 35, 38).
    static QPalette paletaClara() { return QPalette(QColor(240, 240, 240)); }
    static QPalette paletaOscura() { return QPalette(QColor(35, 35, 38)); }

    // The process id in the name keeps test processes running at the same time from claiming the
    // same bus name.
    const QString servicio_ = QStringLiteral("org.zentu.prueba.Portal%1").arg(QCoreApplication::applicationPid());
    PortalFalso portal_;
    std::unique_ptr<QDBusConnection> conexion_;
    QPalette paletaOriginal_;
};

TEST_F(EsquemaColorPrueba, ElPortalMandaSobreLaPaleta) {
    publicarPortal();
    EsquemaColor sonda(nullptr, servicio_);
    EXPECT_EQ(sonda.actual(), Esquema::claro);  // the palette's guess until the portal answers
    QSignalSpy cambios(&sonda, &EsquemaColor::cambio);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return sonda.actual() == Esquema::oscuro; }));
    // A single read: the dark answer came from the probe's first query, and nothing here makes it
    // ask again.
    EXPECT_EQ(portal_.lecturas, 1);
    ASSERT_EQ(cambios.size(), 1);
    EXPECT_EQ(cambios[0][0].value<Esquema>(), Esquema::oscuro);

    // A stated preference wins over a palette that says otherwise.
    QApplication::setPalette(paletaClara());
    // Lets the palette change be delivered before checking that it did not override the portal.
    pruebas::girar(50);
    EXPECT_EQ(sonda.actual(), Esquema::oscuro);

    // The desktop switches to light, then to "no preference": the palette decides again.
    Q_EMIT portal_.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                  QDBusVariant(QVariant::fromValue(uint(2))));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return sonda.actual() == Esquema::claro; }));
    Q_EMIT portal_.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                  QDBusVariant(QVariant::fromValue(uint(0))));
    // With no preference stated, a dark palette alone must now turn the probe dark.
    QApplication::setPalette(paletaOscura());
    ASSERT_TRUE(pruebas::esperarHasta([&] { return sonda.actual() == Esquema::oscuro; }));

    // Other settings and unknown values are no preference at all.
    Q_EMIT portal_.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                                  QDBusVariant(QVariant::fromValue(uint(2))));
    Q_EMIT portal_.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                  QDBusVariant(QVariant::fromValue(uint(7))));
    // Nothing should change, so there is no state to wait for; a fixed pause lets both signals be
    // handled.
    pruebas::girar(100);
    EXPECT_EQ(sonda.actual(), Esquema::oscuro);
}

TEST_F(EsquemaColorPrueba, ValoresQueNoSonPreferencia) {
    struct Caso {
        QVariant valor;
        Esquema conPaletaClara;
    };
    const Caso casos[] = {
        {QVariant::fromValue(uint(1)), Esquema::oscuro},
        {QVariant::fromValue(uint(2)), Esquema::claro},
        {QVariant::fromValue(uint(0)), Esquema::claro},
        {QVariant::fromValue(uint(3)), Esquema::claro},
        {QVariant(QStringLiteral("dark")), Esquema::claro},
    };
    publicarPortal();
    for (const Caso& c : casos) {
        portal_.valor = c.valor;
        const int antes = portal_.lecturas;
        EsquemaColor sonda(nullptr, servicio_);
        // A fresh probe for each value; wait for its read, then give the reply time to arrive
        // before checking.
        ASSERT_TRUE(pruebas::esperarHasta([&] { return portal_.lecturas > antes; }));
        pruebas::girar(50);
        EXPECT_EQ(sonda.actual(), c.conPaletaClara) << c.valor.toString().toStdString();
    }
}

TEST_F(EsquemaColorPrueba, SinPortalSigueLaPaleta) {
    EsquemaColor sonda(nullptr, servicio_);
    EXPECT_EQ(sonda.actual(), Esquema::claro);
    QSignalSpy cambios(&sonda, &EsquemaColor::cambio);
    QApplication::setPalette(paletaOscura());
    ASSERT_TRUE(pruebas::esperarHasta([&] { return sonda.actual() == Esquema::oscuro; }));
    QApplication::setPalette(paletaClara());
    ASSERT_TRUE(pruebas::esperarHasta([&] { return sonda.actual() == Esquema::claro; }));
    // Two palette switches, one signal each.
    EXPECT_EQ(cambios.size(), 2);
}

}  // namespace

#include "EsquemaColorTest.moc"
