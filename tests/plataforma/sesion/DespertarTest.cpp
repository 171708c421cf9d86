// The wake-ups: logind's end of sleep and the screen saver's end, from another bus client.
#include "plataforma/sesion/Despertar.h"

#include "comun/Ayudas.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <gtest/gtest.h>

namespace {

void emitir(QDBusConnection& bus, const QString& ruta, const QString& interfaz, const QString& senal, bool valor) {
    QDBusMessage m = QDBusMessage::createSignal(ruta, interfaz, senal);
    m << valor;
    ASSERT_TRUE(bus.send(m));
}

// A subscription reaches the bus daemon as an AddMatch that its connection sends without waiting,
// while a signal from another connection may overtake it. A call the daemon answers, sent on the
// same connection after it, returns only once the daemon has read the AddMatch too.
void suscripcionesEnSuSitio(const QDBusConnection& bus) {
    if (!bus.isConnected()) return;
    const QDBusMessage r = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
}

}  // namespace

// A signal of the test's own, sent after the others from the same client and heard on the
// session bus's usual connection: once it has been handled, so has every signal sent before it.
class Marca : public QObject {
    Q_OBJECT
public:
    explicit Marca(QDBusConnection emisor) : emisor_(std::move(emisor)) {
        QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/prueba"), QStringLiteral("ai.zentu.Prueba"),
                                              QStringLiteral("Marca"), this, SLOT(llego()));
        suscripcionesEnSuSitio(QDBusConnection::sessionBus());
    }
    // Returns once everything sent before it has been handled.
    bool pasar() {
        const int antes = vistas_;
        emisor_.send(QDBusMessage::createSignal(QStringLiteral("/prueba"), QStringLiteral("ai.zentu.Prueba"),
                                                QStringLiteral("Marca")));
        return pruebas::esperarHasta([&] { return vistas_ > antes; });
    }

private Q_SLOTS:
    void llego() { ++vistas_; }

private:
    QDBusConnection emisor_;
    int vistas_ = 0;
};

namespace {

class DespertarEnElBus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(emisor.isConnected()); }
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("emisor")); }

    QDBusConnection emisor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("emisor"));
    Marca marca{emisor};
};

TEST_F(DespertarEnElBus, ElSalvapantallasQueTerminaDespierta) {
    // The session bus stands in for the system bus too: logind's signal comes from logind only.
    Despertar d(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
    suscripcionesEnSuSitio(QDBusConnection::sessionBus());
    int veces = 0;
    d.alDespertar = [&] { ++veces; };

    const struct {
        const char* ruta;
        const char* interfaz;
        const char* senal;
        bool valor;
        int despues;
    } casos[] = {
        {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", true, 0},
        {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", false, 1},
        {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", false, 2},
        {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", true, 2},
        // PrepareForSleep from anyone but logind is not a wake-up.
        {"/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", false, 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.interfaz);
        emitir(emisor, c.ruta, c.interfaz, c.senal, c.valor);
        ASSERT_TRUE(marca.pasar());
        EXPECT_EQ(veces, c.despues);
    }
}

// A bus that is missing only takes its own wake-ups away: without the system bus the screen saver
// still wakes, and without the session bus nothing is heard.
TEST_F(DespertarEnElBus, UnBusQueFaltaSoloQuitaLoSuyo) {
    const QDBusConnection ninguna(QStringLiteral("ninguna"));
    const struct {
        const char* que;
        QDBusConnection sistema, sesion;
        int veces;
    } casos[] = {
        {"sin bus del sistema", ninguna, QDBusConnection::sessionBus(), 1},
        {"sin buses", ninguna, ninguna, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        Despertar d(c.sistema, c.sesion);
        suscripcionesEnSuSitio(c.sesion);
        int veces = 0;
        d.alDespertar = [&] { ++veces; };
        emitir(emisor, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", false);
        ASSERT_TRUE(marca.pasar());
        EXPECT_EQ(veces, c.veces);
    }
}

}  // namespace

#include "DespertarTest.moc"
