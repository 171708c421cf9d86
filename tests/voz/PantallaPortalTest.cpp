// The screenshot for an agent in a Wayland session, every part of it real: KDE Plasma's KWin with
// XWayland, the desktop portal and its KDE backend, which asks KWin for the picture; and GNOME
// Shell with the portal's GNOME backend, which asks the shell. The program (this binary again, as
// a helper on the session's bus, showing a window as the island does) takes the screenshot while
// its window stands over another program's: the picture shows what lies beneath and nothing of
// ours, and afterwards our window is on screen again.
#include "zentu/voz/Pantalla.h"

#include "comun/Ayudante.h"
#include "comun/Ayudas.h"
#include "comun/ProcesoEscuchado.h"
#include "comun/SesionCompositor.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSocketNotifier>
#include <QWidget>
#include <gtest/gtest.h>
#include <cstdio>
#include <unistd.h>

namespace {

using pruebas::SesionCompositor;

const QSize kPantalla(1280, 800);
const QRect kIsla(400, 250, 420, 220);
const QColor kRojo(220, 30, 40);

void decir(const QString& linea) {
    std::fputs((linea + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// A floating window as the program's island is one: frameless, above the others, see-through
// where it draws nothing. Red all over, so that any of it in a picture shows.
class Isla : public QWidget {
public:
    Isla() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kRojo);
        p.drawRoundedRect(rect(), 24, 24);
    }
};

// The program: shows its window, says "lista", takes the screenshot when a line comes on its
// input and says "ruta <file>" or "error <text>", and ends when its input closes.
const pruebas::Ayudante programa("programa-portal", [] {
    Isla isla;
    isla.setGeometry(kIsla);
    isla.show();
    decir(QStringLiteral("lista"));
    QSocketNotifier entrada(STDIN_FILENO, QSocketNotifier::Read);
    int lineas = 0;
    bool fin = false;
    QObject::connect(&entrada, &QSocketNotifier::activated, [&] {
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0) fin = true;
        else if (c == '\n') ++lineas;
    });
    if (!pruebas::esperarHasta([&] { return lineas > 0 || fin; }, 120000) || fin) return 1;
    try {
        decir(QStringLiteral("ruta ") + pruebas::esperar(Pantalla::capturar()));
    } catch (const Pantalla::Error& e) {
        decir(QStringLiteral("error ") + e.texto());
    }
    pruebas::esperarHasta([&] { return fin; }, 120000);
    return 0;
});

using Proceso = pruebas::ProcesoEscuchado;

bool rojo(QColor c) { return c.red() > 170 && c.green() < 110 && c.blue() < 110; }
bool blanco(QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }

// How much of a rectangle of the picture is red, and how much white (another program's page).
std::pair<double, double> colores(const QImage& imagen, QRect zona) {
    int rojos = 0, blancos = 0, total = 0;
    for (int y = zona.top(); y <= zona.bottom(); y += 3)
        for (int x = zona.left(); x <= zona.right(); x += 3) {
            const QColor c = imagen.pixelColor(x, y);
            rojos += rojo(c);
            blancos += blanco(c);
            ++total;
        }
    return {double(rojos) / total, double(blancos) / total};
}

class PantallaPortal : public ::testing::TestWithParam<SesionCompositor::Cual> {};

TEST_P(PantallaPortal, ElPortalNoVeNuestrasVentanasSinoLoDeDebajo) {
    const auto cual = GetParam();
    const std::string nombre = SesionCompositor::nombre(cual);
    SesionCompositor sesion(cual);
    ASSERT_TRUE(SesionCompositor::disponible(cual)) << nombre;
    ASSERT_TRUE(sesion.arrancar(kPantalla)) << sesion.registro().toStdString();
    ASSERT_TRUE(sesion.arrancarPortal()) << sesion.registro().toStdString();

    // Another program's window beneath, a Wayland one, white with dark text.
    Proceso testigo;
    testigo.p.setProcessEnvironment(sesion.entornoWayland());
    testigo.p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zentu-testigo"), {});
    ASSERT_TRUE(testigo.espera([&] { return testigo.salida.contains(QStringLiteral("lista")); }))
        << "el testigo no se mostró";

    // The program, an XWayland client as the program is, speaking to the portal on the session's bus.
    Proceso nuestro;
    QProcessEnvironment e = sesion.entorno();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sesion.direccionBus());
    e.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/zentu-sin-accesibilidad"));
    pruebas::Ayudante::lanzar(nuestro.p, "programa-portal", e);
    ASSERT_TRUE(nuestro.espera([&] { return nuestro.salida.contains(QStringLiteral("lista")); }));
    // The compositor paints our window over the other: the test would prove nothing otherwise.
    const QRect dentro = kIsla.adjusted(40, 40, -40, -40);
    QImage antes;
    ASSERT_TRUE(pruebas::esperarHasta(
        [&] {
            antes = sesion.pantalla();
            return !antes.isNull() && colores(antes, dentro).first > 0.95 &&
                   colores(antes, QRect(60, 60, 200, 150)).second > 0.5;
        },
        60000))
        << nombre << " no muestra nuestra ventana sobre el testigo";

    nuestro.p.write("\n");
    if (cual == SesionCompositor::Cual::gnome) {
        // GNOME asks the owner, the first time, whether programs may take screenshots: the shell's
        // own dialog, over the whole screen, with the keyboard on «Deny». The owner moves to
        // «Allow» and takes it.
        ASSERT_TRUE(pruebas::esperarHasta(
            [&] {
                return sesion.evaluar(QStringLiteral("Main.layoutManager.modalDialogGroup.get_children().some(d => d.visible)")) ==
                       QStringLiteral("true");
            },
            90000))
            << "no apareció el diálogo del permiso";
        ASSERT_TRUE(sesion.teclas({KEY_TAB}));
        ASSERT_TRUE(sesion.teclas({KEY_ENTER}));
    }
    ASSERT_TRUE(nuestro.espera([&] { return nuestro.salida.contains(QStringLiteral("ruta ")) ||
                                            nuestro.salida.contains(QStringLiteral("error ")); },
                               150000))
        << nuestro.salida.toStdString() << sesion.registro().right(3000).toStdString();
    const QString ruta = nuestro.linea(QStringLiteral("ruta "));
    if (ruta.isEmpty()) sesion.pantalla().save(pruebas::carpetaArtefactos("voz") + QStringLiteral("/pantalla-sin-foto.png"));
    ASSERT_FALSE(ruta.isEmpty()) << nuestro.linea(QStringLiteral("error ")).toStdString() << sesion.registro().right(4000).toStdString();
    const QImage foto(ruta);
    ASSERT_FALSE(foto.isNull()) << ruta.toStdString();
    const QString escritorio = QString::fromLatin1(cual == SesionCompositor::Cual::kwin ? "kde" : "gnome");
    foto.save(pruebas::carpetaArtefactos("voz") + QStringLiteral("/captura-portal-%1.png").arg(escritorio));
    antes.save(pruebas::carpetaArtefactos("voz") + QStringLiteral("/pantalla-%1-antes.png").arg(escritorio));
    QFile::remove(ruta);

    // The whole screen, scaled as every screenshot is; where our window stood, the other page.
    ASSERT_EQ(foto.size(), Pantalla::tamCaptura(kPantalla));
    const double k = double(foto.width()) / kPantalla.width();
    const QRect dondeEstaba(QPoint(int(kIsla.left() * k), int(kIsla.top() * k)), QSize(int(kIsla.width() * k), int(kIsla.height() * k)));
    const auto [rojos, blancos] = colores(foto, dondeEstaba);
    EXPECT_LT(rojos, 0.01) << "nuestra ventana sale en la foto";
    EXPECT_GT(blancos, 0.5) << "la foto no muestra lo que hay debajo";

    // And the window is back as it was.
    EXPECT_TRUE(pruebas::esperarHasta(
        [&] {
            const QImage despues = sesion.pantalla();
            return !despues.isNull() && colores(despues, dentro).first > 0.95;
        },
        30000))
        << "nuestra ventana no volvió";
    nuestro.p.closeWriteChannel();
    EXPECT_TRUE(nuestro.espera([&] { return nuestro.p.state() == QProcess::NotRunning; }, 30000));
}

INSTANTIATE_TEST_SUITE_P(Escritorios, PantallaPortal,
                         ::testing::Values(SesionCompositor::Cual::kwin, SesionCompositor::Cual::gnome),
                         [](const auto& caso) { return std::string(caso.param == SesionCompositor::Cual::kwin ? "KDE" : "GNOME"); });

}  // namespace
