// The program's floating windows under the desktops' own compositors, GNOME's mutter and KDE's
// KWin, with XWayland, and the pointer and the keys sent through the compositor as a person's
// arrive: the compositor decides where a click lands and which window takes the focus. Another
// program's window fills the screen beneath ours, an X11 one and then a Wayland one (which gets
// only what the compositor hands it). A click beside the pill or a card reaches it and leaves it
// the focus; the chat and the card stay shown while it is active; showing the island ten times
// and hiding it with its own buttons leaves it where it was. Both compositors picture their
// screen (KWin through its own interface, mutter through a screen cast): the pictures are kept.
// On a desktop scaled to 2 (KWin, GNOME Shell) the island and a card are drawn with all their
// pixels; GNOME Shell's banner of a question shows the question and the program's icon.
#include "comun/Ayudante.h"
#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <cmath>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace {

using pruebas::SesionCompositor;

QString programa(const QString& relativa) { return QCoreApplication::applicationDirPath() + relativa; }

// A process of the test in the session, its output collected as it goes.
struct Proceso {
    QProcess p;
    QString salida, errores;

    // `ademas`: variables that differ from the session's (a session bus other than the test's).
    void arrancar(const SesionCompositor& s, const QString& ruta, const QStringList& argumentos,
                  const QString& plataforma = {}, const QProcessEnvironment& ademas = {}) {
        QProcessEnvironment e = s.entorno();
        if (!plataforma.isEmpty()) e.insert(QStringLiteral("QT_QPA_PLATFORM"), plataforma);
        e.insert(ademas);
        // No accessibility bus: asked for on the test's session bus, one would be started there and
        // outlive the test, and a later test could not start its own.
        e.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/zentu-sin-accesibilidad"));
        p.setProcessEnvironment(e);
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        p.start(ruta, argumentos);
        EXPECT_TRUE(p.waitForStarted(10000)) << ruta.toStdString();
    }
    void leer() {
        salida += QString::fromUtf8(p.readAllStandardOutput());
        errores += QString::fromUtf8(p.readAllStandardError());
    }
    bool espera(const std::function<bool()>& condicion, int ms = 30000) {
        return pruebas::esperarHasta(
            [&] {
                leer();
                return condicion();
            },
            ms);
    }
    bool terminado(int ms = 30000) {
        return espera([&] { return p.state() == QProcess::NotRunning; }, ms);
    }
    ~Proceso() {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
        }
    }
};

// Another program's window filling the screen, telling what reaches it.
struct Testigo : Proceso {
    int clics() const { return int(salida.count(QStringLiteral("clic "))); }
    bool activo() const {
        const qsizetype si = salida.lastIndexOf(QStringLiteral("activa 1")), no = salida.lastIndexOf(QStringLiteral("activa 0"));
        return si >= 0 && si > no;
    }
    QPoint ultimoClic() const {
        const qsizetype fin = salida.lastIndexOf(QStringLiteral("clic "));
        if (fin < 0) return {-1, -1};
        const QStringList partes = salida.mid(fin).section('\n', 0, 0).split(' ');
        return partes.size() == 3 ? QPoint(partes[1].toInt(), partes[2].toInt()) : QPoint(-1, -1);
    }
};

// One X11 window of the program as the compositor keeps it.
struct VentanaX {
    QString id;
    QRect marco;        // the window's rectangle on the screen
    QMargins sombra;    // its _GTK_FRAME_EXTENTS
    bool vista = false; // mapped, and not hidden by the window manager
    QRect visible() const { return marco.marginsRemoved(sombra); }
};

VentanaX leer(const SesionCompositor& s, const QString& id) {
    VentanaX v;
    v.id = id;
    const QString info = s.x(QStringLiteral("xwininfo"), {"-id", id});
    const auto numero = [&](const QString& clave) {
        const auto m = QRegularExpression(QRegularExpression::escape(clave) + ":\\s*(-?\\d+)").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    v.marco = QRect(numero("Absolute upper-left X"), numero("Absolute upper-left Y"), numero("Width"), numero("Height"));
    const QString props = s.x(QStringLiteral("xprop"), {"-id", id, "-notype", "_GTK_FRAME_EXTENTS", "_NET_WM_STATE"});
    const auto m = QRegularExpression(QStringLiteral("_GTK_FRAME_EXTENTS = (\\d+), (\\d+), (\\d+), (\\d+)")).match(props);
    if (m.hasMatch())
        v.sombra = QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
    v.vista = info.contains(QStringLiteral("IsViewable")) && !props.contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
    return v;
}

// The program's windows on screen (menus and tips would count too; none shows here).
QStringList visibles(const SesionCompositor& s, qint64 pid) {
    return s.x(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)})
        .split('\n', Qt::SkipEmptyParts);
}

// The program started in the session with its island alone, once it is ready: its island's window.
void arrancarConIsla(const SesionCompositor& sesion, const ServicioSimulado& servicio, Proceso& app, QString& idIsla,
                     const QProcessEnvironment& ademas = {}) {
    app.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"--solo-isla"}, {}, ademas);
    ASSERT_TRUE(app.espera([&] { return app.errores.contains("[app] lista · cuenta=" + servicio.url()); }))
        << app.errores.toStdString();
    QStringList ids;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == 1; }, 30000));
    idIsla = ids.first();
}

std::string describir(const VentanaX& v) {
    return QStringLiteral("%1 (%2,%3 %4×%5) sombra %6,%7,%8,%9 %10")
        .arg(v.id)
        .arg(v.marco.x())
        .arg(v.marco.y())
        .arg(v.marco.width())
        .arg(v.marco.height())
        .arg(v.sombra.left())
        .arg(v.sombra.top())
        .arg(v.sombra.right())
        .arg(v.sombra.bottom())
        .arg(v.vista ? "vista" : "oculta")
        .toStdString();
}

// GNOME Shell's own notices of a session without a display manager ("Screen Lock disabled")
// stay up while nobody touches the machine, over the top of the screen: gone, and none showing.
bool sinAvisosDelShell(SesionCompositor& sesion) {
    return pruebas::esperarHasta(
        [&] {
            return sesion.evaluar(QStringLiteral("Main.messageTray.getSources().forEach(s => s.destroy()); "
                                                 "Main.messageTray._notificationState"))
                       .value_or(QString()) == QStringLiteral("0");
        },
        30000);
}

// The programs run with the test's folders and keyring, which hold the account they use.
class ConCuenta : public ::testing::Test {
protected:
    void SetUp() override {
        Llavero::borrar();
        // The programs share the test's folders: no morning summary starts a spoken question
        // (and keeps the island up) while the test runs.
        Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
        Preferencias::almacen().sync();
    }
    void TearDown() override { Llavero::borrar(); }
};

class Compositores : public ConCuenta, public ::testing::WithParamInterface<SesionCompositor::Cual> {
protected:
    void SetUp() override {
        ASSERT_TRUE(SesionCompositor::disponible(GetParam())) << SesionCompositor::nombre(GetParam());
        ConCuenta::SetUp();
    }
};

TEST_P(Compositores, LosClicsJuntoALasVentanasLleganALaDeDebajoYNadaSeEsconde) {
    SesionCompositor sesion(GetParam());
    ASSERT_TRUE(sesion.arrancar()) << sesion.registro().toStdString();
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    Llavero::guardar(servicio.cuenta());

    // The other program's window: an X11 one first, then a Wayland one in its place, which stays
    // for the rest of the test.
    struct Debajo {
        const char* nombre;
        const char* plataforma;
    };
    const Debajo debajo[] = {{"X11", "xcb"}, {"Wayland", "wayland"}};
    std::unique_ptr<Testigo> otro;
    const auto ponerDebajo = [&](const Debajo& d) {
        otro.reset();
        otro = std::make_unique<Testigo>();
        otro->arrancar(sesion, programa(QStringLiteral("/zentu-testigo")), {}, QString::fromLatin1(d.plataforma));
        ASSERT_TRUE(otro->espera([&] { return otro->salida.contains("lista"); }))
            << otro->salida.toStdString() << otro->errores.toStdString();
        // The owner clicks it, far from the program's windows, and works there; again if the
        // click came before the compositor showed it. Its own report of the click is awaited, so
        // that the next click counted is the next one given.
        bool tomada = false;
        for (int intento = 0; intento < 5 && !tomada; ++intento) {
            const int antes = otro->clics();
            ASSERT_TRUE(sesion.clic(QPoint(40, 1040))) << sesion.registro().toStdString();
            tomada = otro->espera([&] { return otro->clics() > antes && otro->activo(); }, 6000);
        }
        ASSERT_TRUE(tomada) << otro->salida.toStdString() << otro->errores.toStdString();
    };
    ponerDebajo(debajo[0]);
    ASSERT_FALSE(HasFatalFailure());

    Proceso app;
    QString idIsla;
    arrancarConIsla(sesion, servicio, app, idIsla);
    ASSERT_FALSE(HasFatalFailure());
    QStringList ids;
    VentanaX isla;
    // The pill's springs settle before its place is read.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (isla = leer(sesion, idIsla)).vista; }, 20000));
    pruebas::girar(600);
    isla = leer(sesion, idIsla);
    SCOPED_TRACE("isla " + describir(isla));

    // A card of the program, centred. (It asks for the keyboard; a compositor that keeps the
    // focus from a program the owner is not using may leave it with the other window.)
    Proceso segunda;
    segunda.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"zuzadari://agentes"});
    ASSERT_TRUE(segunda.terminado());
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == 2; }, 30000));
    ids.removeAll(idIsla);
    const QString idTarjeta = ids.first();
    VentanaX tarjeta;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (tarjeta = leer(sesion, idTarjeta)).vista; }, 20000))
        << describir(tarjeta);
    SCOPED_TRACE("tarjeta " + describir(tarjeta));

    // What the owner sees, where the compositor shows it (where it can picture its screen): the
    // island and the card over the other program's text.
    const QString nombre = QString::fromLatin1(SesionCompositor::nombre(GetParam()));
    const auto retratar = [&](const char* que, const VentanaX& v) {
        const QImage foto = sesion.pantalla();
        if (foto.isNull()) return;
        const QString carpeta = pruebas::carpetaArtefactos(QStringLiteral("compositores"));
        foto.save(carpeta + QStringLiteral("/%1-pantalla-%2.png").arg(nombre, que));
        foto.copy(v.marco.adjusted(-40, -40, 40, 40)).save(carpeta + QStringLiteral("/%1-%2.png").arg(nombre, que));
        // Its corners, enlarged three times.
        const struct {
            const char* lado;
            QPoint punto;
        } esquinasDe[] = {{"arriba-izquierda", v.marco.topLeft()},
                          {"arriba-derecha", v.marco.topRight()},
                          {"abajo-izquierda", v.marco.bottomLeft()},
                          {"abajo-derecha", v.marco.bottomRight()}};
        for (const auto& e : esquinasDe)
            foto.copy(QRect(e.punto - QPoint(24, 24), QSize(48, 48)))
                .scaled(144, 144, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .save(carpeta + QStringLiteral("/%1-%2-esquina-%3.png").arg(nombre, que, e.lado));
    };
    retratar("isla", isla);
    retratar("tarjeta", tarjeta);

    // Beside the card, to its right and below it, where its shadow falls: the window beneath gets
    // the click, and with it the focus.
    const auto clicJunto = [&](QPoint donde, const char* que) {
        SCOPED_TRACE(que);
        const int antes = otro->clics();
        ASSERT_TRUE(sesion.clic(donde)) << sesion.registro().toStdString();
        EXPECT_TRUE(otro->espera([&] { return otro->clics() > antes && otro->activo(); }, 10000))
            << otro->salida.toStdString() << " activa en X: "
            << sesion.x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}).toStdString();
        EXPECT_LE((otro->ultimoClic() - donde).manhattanLength(), 2) << otro->salida.toStdString();
    };
    // In each rounded corner of a window, inside its rectangle where it draws nothing: an X11
    // window beneath gets the click (the X server hands it on by the input shape) and, under
    // KWin, the window beneath keeps the keyboard. A Wayland one beneath gets the click only
    // where XWayland tells the compositor the input shape, which Debian 12's Xwayland 22.1 does
    // not: there the click is lost. Under mutter 43 our window still takes the keyboard (said,
    // not checked).
    const auto esquinas = [](const QRect& r) {
        return std::array<QPoint, 4>{r.topLeft() + QPoint(2, 2), r.topRight() + QPoint(-2, 2),
                                     r.bottomLeft() + QPoint(2, -2), r.bottomRight() + QPoint(-2, -2)};
    };
    // (A corner over another window of the program is that window's, and left out.)
    const auto clicEnEsquinas = [&](const VentanaX& v, const char* que, bool x11, const QList<QRect>& otras = {}) {
        for (const QPoint donde : esquinas(v.marco)) {
            if (std::any_of(otras.begin(), otras.end(), [&](const QRect& r) { return r.contains(donde); })) continue;
            SCOPED_TRACE(std::string("en una esquina de ") + que + " " + std::to_string(donde.x()) + "," +
                         std::to_string(donde.y()));
            ASSERT_TRUE(otro->activo()) << otro->salida.toStdString();
            const int antes = otro->clics();
            ASSERT_TRUE(sesion.clic(donde)) << sesion.registro().toStdString();
            if (x11) {
                EXPECT_TRUE(otro->espera([&] { return otro->clics() > antes; }, 10000)) << otro->salida.toStdString();
                EXPECT_LE((otro->ultimoClic() - donde).manhattanLength(), 2) << otro->salida.toStdString();
            }
            // Nothing to wait for where all goes well: the keyboard is given (or not) within the
            // compositor's handling of the click; three seconds show it was not.
            const bool perdido = otro->espera([&] { return !otro->activo(); }, 3000);
            if (GetParam() == SesionCompositor::Cual::kwin)
                EXPECT_FALSE(perdido) << otro->salida.toStdString() << " activa en X: "
                                      << sesion.x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}).toStdString();
            else if (perdido)
                std::cout << "[esquina] " << que << ": la ventana de debajo perdió el teclado\n";
            if (!x11) std::cout << "[esquina] " << que << ": el clic " << (otro->clics() > antes ? "llegó" : "no llegó")
                                << " a la ventana Wayland de debajo\n";
            if (!otro->activo()) {
                // Given back by a click far from the program's windows, for the next corner.
                clicJunto(QPoint(40, 1040), "de vuelta en la otra ventana");
            }
        }
    };
    const QRect vt = tarjeta.visible();
    const QRect vi = isla.visible();
    for (const Debajo& d : debajo) {
        SCOPED_TRACE(std::string("debajo, una ventana ") + d.nombre);
        if (&d != &debajo[0]) {
            ponerDebajo(d);
            ASSERT_FALSE(HasFatalFailure());
        }
        clicJunto(QPoint(vt.right() + 10, vt.center().y()), "a la derecha de la tarjeta");
        clicJunto(QPoint(vt.center().x(), vt.bottom() + 12), "bajo la tarjeta");
        // Beside the pill, left of it and below it: the window beneath keeps the focus.
        clicJunto(QPoint(vi.left() - 10, vi.center().y()), "a la izquierda de la píldora");
        clicJunto(QPoint(vi.center().x(), vi.bottom() + 12), "bajo la píldora");
        clicEnEsquinas(leer(sesion, idTarjeta), "la tarjeta", &d == &debajo[0]);
        clicEnEsquinas(leer(sesion, idIsla), "la píldora", &d == &debajo[0]);
    }

    // The chat, asked for while another program is active: shown, and it stays so (as the card
    // does) when the owner clicks that program's window again.
    Proceso abrir;
    abrir.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"--abrir-chat"});
    ASSERT_TRUE(abrir.terminado());
    EXPECT_EQ(abrir.p.exitCode(), 0) << abrir.errores.toStdString();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == 3; }, 30000));
    ids.removeAll(idIsla);
    ids.removeAll(idTarjeta);
    const QString idChat = ids.first();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leer(sesion, idChat).vista; }, 20000));
    clicJunto(QPoint(40, 1040), "en la otra ventana, lejos");
    const auto algunaEscondida = [&] {
        return !leer(sesion, idChat).vista || !leer(sesion, idTarjeta).vista || !leer(sesion, idIsla).vista;
    };
    EXPECT_FALSE(pruebas::esperarHasta(algunaEscondida, 3000))
        << describir(leer(sesion, idChat)) << " / " << describir(leer(sesion, idTarjeta));
    clicEnEsquinas(leer(sesion, idChat), "el chat", false, {leer(sesion, idTarjeta).marco, leer(sesion, idIsla).marco});

    // KWin blurs what lies behind a window that asks for it, and says so on XWayland's root
    // window: the glass of the chat, the island and the card asks for it.
    if (GetParam() == SesionCompositor::Cual::kwin) {
        const QString raiz = sesion.x(QStringLiteral("xprop"), {"-root", "_KDE_NET_WM_BLUR_BEHIND_REGION"});
        EXPECT_FALSE(raiz.contains(QStringLiteral("not found")) || raiz.contains(QStringLiteral("no such atom")))
            << raiz.toStdString();
        for (const QString& id : {idChat, idIsla, idTarjeta}) {
            const QString region = sesion.x(QStringLiteral("xprop"), {"-id", id, "_KDE_NET_WM_BLUR_BEHIND_REGION"});
            EXPECT_TRUE(region.contains(QStringLiteral(" = "))) << region.toStdString();
        }
    }

    // What the owner sees with the chat open over the other program's text.
    retratar("chat", leer(sesion, idChat));

    // Ten times the island shown with the chat and hidden again with one of its own buttons,
    // clicked through the compositor: «Cerrar» and «Ocultar el chat» in turn (both take the chat
    // away with the island). The island comes back where it was each time, and the chat beside it.
    const QPoint sitio = leer(sesion, idIsla).marco.topLeft();
    const QPoint sitioChat = leer(sesion, idChat).marco.topLeft();
    const auto mostrar = [&] {
        Proceso otra;
        otra.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"--chat"});
        app.leer();
        return otra.terminado() && otra.p.exitCode() == 0;
    };
    // The chat row of the pill, in the pill's own points (its capsule 214 wide, drawn at the
    // island's scale): three round buttons of 34, centred 101, 145 and 189 from the capsule's left
    // edge and 28 from its top.
    struct BotonQueOculta {
        const char* nombre;
        int indice;
    };
    const BotonQueOculta botones[] = {{"Cerrar", 1}, {"Ocultar el chat", 2}};
    const auto centroBoton = [](const QRect& capsula, int indice) {
        const double e = capsula.width() / 214.0;
        return capsula.topLeft() + QPointF((101 + 44 * indice) * e, 28 * e).toPoint();
    };
    const auto oculta = [&] { return !leer(sesion, idIsla).vista && !leer(sesion, idChat).vista; };
    for (int vuelta = 0; vuelta < 10; ++vuelta) {
        const BotonQueOculta& boton = botones[vuelta % 2];
        SCOPED_TRACE("vuelta " + std::to_string(vuelta) + ", botón " + boton.nombre);
        ASSERT_TRUE(pruebas::esperarHasta([&] { return leer(sesion, idIsla).vista && leer(sesion, idChat).vista; }, 20000))
            << app.errores.toStdString();
        const VentanaX ahora = leer(sesion, idIsla);
        EXPECT_EQ(ahora.marco.topLeft(), sitio) << describir(ahora);
        EXPECT_EQ(leer(sesion, idChat).marco.topLeft(), sitioChat) << describir(leer(sesion, idChat));
        // The pill springs in as it shows, its buttons growing to their places: a click that came
        // before the button was there is given again (a click elsewhere on the pill does nothing).
        const QPoint donde = centroBoton(ahora.visible(), boton.indice);
        bool oculta_ = false;
        for (int intento = 0; intento < 5 && !oculta_; ++intento) {
            ASSERT_TRUE(sesion.clic(donde)) << sesion.registro().toStdString();
            oculta_ = pruebas::esperarHasta(oculta, 5000);
        }
        ASSERT_TRUE(oculta_) << "clic en " << donde.x() << "," << donde.y() << " · isla " << describir(leer(sesion, idIsla))
                             << " · chat " << describir(leer(sesion, idChat)) << " · " << app.errores.toStdString();
        ASSERT_TRUE(mostrar());
    }
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leer(sesion, idIsla).vista && leer(sesion, idChat).vista; }, 20000))
        << app.errores.toStdString();
    EXPECT_EQ(leer(sesion, idIsla).marco.topLeft(), sitio) << describir(leer(sesion, idIsla));
    EXPECT_EQ(leer(sesion, idChat).marco.topLeft(), sitioChat) << describir(leer(sesion, idChat));
}

INSTANTIATE_TEST_SUITE_P(Sesiones, Compositores,
                         ::testing::Values(SesionCompositor::Cual::mutter, SesionCompositor::Cual::kwin),
                         [](const ::testing::TestParamInfo<SesionCompositor::Cual>& i) {
                             return std::string(SesionCompositor::nombre(i.param));
                         });

}  // namespace

namespace {

// How many sharp steps a picture's edges and text make: neighbouring pixels whose grey differs by
// more than 110. A picture drawn at 1 and enlarged twice spreads every edge over two pixels and
// halves its steps.
int pasosFuertes(const QImage& imagen) {
    const QImage g = imagen.convertToFormat(QImage::Format_Grayscale8);
    int n = 0;
    for (int y = 0; y < g.height(); ++y) {
        const uchar* l = g.constScanLine(y);
        for (int x = 0; x + 1 < g.width(); ++x) n += std::abs(int(l[x + 1]) - int(l[x])) > 110;
    }
    return n;
}

// The island and the agents card of the program in a session of `cual` at `escala`: their
// rectangles on XWayland's screen and what the screen shows of them.
struct Retrato {
    QRect isla, tarjeta;
    QImage fotoIsla, fotoTarjeta;
};

QString prefijo(SesionCompositor::Cual cual) {
    return QString::fromLatin1(cual == SesionCompositor::Cual::kwin ? "kwin" : "gnome");
}

void retratarA(SesionCompositor::Cual cual, double escala, Retrato& r) {
    SesionCompositor sesion(cual);
    ASSERT_TRUE(sesion.arrancar(QSize(1280, 800), escala)) << sesion.registro().toStdString();
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    Llavero::guardar(servicio.cuenta());
    Proceso app;
    QString idIsla;
    arrancarConIsla(sesion, servicio, app, idIsla);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QStringList ids;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leer(sesion, idIsla).vista; }, 20000));
    Proceso segunda;
    segunda.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"zuzadari://agentes"});
    ASSERT_TRUE(segunda.terminado());
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == 2; }, 30000));
    ids.removeAll(idIsla);
    const QString idTarjeta = ids.first();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leer(sesion, idTarjeta).vista; }, 20000));
    // The pill's springs settle and the card's list arrives before the picture.
    pruebas::girar(1500);
    if (cual == SesionCompositor::Cual::gnome) {
        ASSERT_TRUE(sinAvisosDelShell(sesion)) << sesion.registro().toStdString();
    }
    r.isla = leer(sesion, idIsla).visible();
    r.tarjeta = leer(sesion, idTarjeta).visible();
    const QImage foto = sesion.pantalla();
    ASSERT_FALSE(foto.isNull()) << sesion.registro().toStdString();
    ASSERT_EQ(foto.size(), QSize(1280, 800) * escala);
    r.fotoIsla = foto.copy(r.isla);
    r.fotoTarjeta = foto.copy(r.tarjeta);
    const QString carpeta = pruebas::carpetaArtefactos(QStringLiteral("compositores"));
    foto.save(carpeta + QStringLiteral("/%1-escala-%2-pantalla.png").arg(prefijo(cual)).arg(escala));
    r.fotoIsla.save(carpeta + QStringLiteral("/%1-escala-%2-isla.png").arg(prefijo(cual)).arg(escala));
    r.fotoTarjeta.save(carpeta + QStringLiteral("/%1-escala-%2-tarjeta.png").arg(prefijo(cual)).arg(escala));
    // KWin names no "Xft.dpi": the program sets Qt's scale itself. GNOME's X settings do name it,
    // and Qt reads it unaided.
    const bool propia = cual == SesionCompositor::Cual::kwin && escala != 1;
    EXPECT_TRUE(app.errores.contains(QStringLiteral("[ventanas] el escritorio escala sus programas X11")) == propia)
        << app.errores.toStdString();
}

// The island and a card at scale 2 are as large as at scale 1, in twice the pixels, and drawn
// with them: edges and text sharper than the same pictures at scale 1 enlarged twice.
void compararEscalas(SesionCompositor::Cual cual) {
    ASSERT_TRUE(SesionCompositor::disponible(cual));
    Retrato uno, dos;
    retratarA(cual, 1, uno);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    retratarA(cual, 2, dos);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    struct Parte {
        const char* nombre;
        QRect a1, a2;
        QImage foto1, foto2;
    };
    const Parte partes[] = {{"isla", uno.isla, dos.isla, uno.fotoIsla, dos.fotoIsla},
                            {"tarjeta", uno.tarjeta, dos.tarjeta, uno.fotoTarjeta, dos.fotoTarjeta}};
    for (const Parte& p : partes) {
        SCOPED_TRACE(p.nombre);
        EXPECT_NEAR(p.a2.width(), 2 * p.a1.width(), 4) << p.a1.width() << " → " << p.a2.width();
        EXPECT_NEAR(p.a2.height(), 2 * p.a1.height(), 4) << p.a1.height() << " → " << p.a2.height();
        const QImage agrandada = p.foto1.scaled(p.foto1.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        agrandada.save(pruebas::carpetaArtefactos(QStringLiteral("compositores")) +
                       QStringLiteral("/%1-escala-1-agrandada-%2.png").arg(prefijo(cual), QString::fromLatin1(p.nombre)));
        const int fino = pasosFuertes(p.foto2), agrandado = pasosFuertes(agrandada);
        EXPECT_GT(fino, 2 * agrandado + 20) << "a escala 2: " << fino << ", a escala 1 agrandada: " << agrandado;
    }
}

}  // namespace

// KWin at scale 2, leaving its X11 clients to scale themselves with no "Xft.dpi" in the X
// resources.
TEST_F(ConCuenta, EnKWinAEscalaDosLaIslaYLaTarjetaSeDibujanConTodosSusPixeles) {
    compararEscalas(SesionCompositor::Cual::kwin);
}

// GNOME Shell with its monitor at 2, XWayland's screen in real pixels and GNOME's X settings
// naming "Xft.dpi: 192".
TEST_F(ConCuenta, EnGnomeAEscalaDosLaIslaYLaTarjetaSeDibujanConTodosSusPixeles) {
    compararEscalas(SesionCompositor::Cual::gnome);
}

namespace {

// The account written into the keyring of the session bus this helper runs on.
const pruebas::Ayudante guardarCuenta("guardar-cuenta", [] {
    const auto cuenta = Cuenta::decodificar(qgetenv("ZENTU_PRUEBA_CUENTA"));
    if (!cuenta) return 2;
    Llavero::guardar(*cuenta);
    return Llavero::leer() ? 0 : 1;
});

}  // namespace

// GNOME Shell's own notification server, which lives on the shell's bus: the program runs there
// (with a keyring of that bus holding its account), the service raises a question, and the shell's
// banner shows it. The banner shows one line of the body: it must begin with the question and show
// it whole, and its icon must be the program's picture, though the program runs from the build
// folder with no icon installed.
TEST_F(ConCuenta, EnGnomeElAvisoDeUnaDudaEmpiezaPorLaPreguntaConElIconoDelPrograma) {
    ASSERT_TRUE(SesionCompositor::disponible(SesionCompositor::Cual::gnome));
    SesionCompositor sesion(SesionCompositor::Cual::gnome);
    ASSERT_TRUE(sesion.arrancar(QSize(1280, 800))) << sesion.registro().toStdString();
    const QString bus = sesion.direccionBus();
    const QString nombre = QStringLiteral("shell-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection conexion = QDBusConnection::connectToBus(bus, nombre);
    struct Desconectar {
        QString nombre;
        ~Desconectar() { QDBusConnection::disconnectFromBus(nombre); }
    } desconectar{nombre};
    ASSERT_TRUE(conexion.isConnected());

    // A keyring on the shell's bus, unlocked with an empty password as a fresh login's is.
    QTemporaryDir llavero(QDir::tempPath() + QStringLiteral("/zentu-llavero-XXXXXX"));
    ASSERT_TRUE(llavero.isValid());
    Proceso demonio;
    {
        QProcessEnvironment e = sesion.entorno();
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), llavero.path());
        e.insert(QStringLiteral("XDG_DATA_HOME"), llavero.path());
        demonio.p.setProcessEnvironment(e);
        demonio.p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        demonio.p.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
        ASSERT_TRUE(demonio.p.waitForStarted(10000));
        demonio.p.write("\n");
        demonio.p.closeWriteChannel();
    }
    ASSERT_TRUE(demonio.espera(
        [&] { return conexion.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); }, 30000))
        << demonio.errores.toStdString();

    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    {
        QProcess ayudante;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("ZENTU_PRUEBA_CUENTA"), QString::fromUtf8(servicio.cuenta().codificar()));
        pruebas::Ayudante::lanzar(ayudante, "guardar-cuenta", e);
        ASSERT_TRUE(ayudante.waitForFinished(60000));
        ASSERT_EQ(ayudante.exitCode(), 0) << ayudante.readAllStandardError().toStdString();
    }

    // The shell's notification service (which the shell starts) holds the notifications' name on
    // the bus before the program asks for it: else the bus would start another server for it.
    const auto dueno = [&](const QString& nombreBus) { return conexion.interface()->serviceOwner(nombreBus).value(); };
    ASSERT_TRUE(pruebas::esperarHasta(
        [&] {
            const QString shell = dueno(QStringLiteral("org.gnome.Shell.Notifications"));
            return !shell.isEmpty() && dueno(QStringLiteral("org.freedesktop.Notifications")) == shell;
        },
        60000))
        << "sin el servicio de avisos del shell (gjs) · " << sesion.registro().right(2000).toStdString();

    // The program as run from the build folder: no icon of it installed where it looks (the
    // machine may have one, which the shell would find by its name).
    QProcessEnvironment ademas;
    ademas.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    ademas.insert(QStringLiteral("XDG_DATA_DIRS"), llavero.filePath(QStringLiteral("sistema")));
    Proceso app;
    QString idIsla;
    arrancarConIsla(sesion, servicio, app, idIsla, ademas);
    ASSERT_FALSE(HasFatalFailure());
    // The server answered, and the service's channel is open for the question.
    ASSERT_TRUE(app.espera([&] {
        return app.errores.contains(QStringLiteral("[avisos] permiso de notificaciones: sí")) &&
               app.errores.contains(QStringLiteral("[canal] conectado"));
    })) << app.errores.toStdString();

    // The program's banner would wait behind the shell's own notices.
    ASSERT_TRUE(sinAvisosDelShell(sesion)) << sesion.registro().right(2000).toStdString();

    const QString pregunta = QStringLiteral("¿Le digo que sí?");
    const QString contexto =
        QStringLiteral("Abrimos a las 8. Jorge dice que es para un desayuno de cumpleaños y quiere su pastel a las 7");
    // Raised again until the program has it (it announces each question once): the channel may
    // open a moment before the program listens on it.
    ASSERT_TRUE(app.espera([&] {
        servicio.emitir("consultas:nueva", QJsonArray{QJsonObject{{"id", 41},
                                                                  {"agente", "ventas"},
                                                                  {"pregunta", pregunta},
                                                                  {"contexto", contexto},
                                                                  {"mostrarVentana", true}}});
        return app.errores.contains(QStringLiteral("[avisos] duda 41 notificada"));
    })) << app.errores.toStdString() << " · conectados: " << servicio.conectados();

    // The banner as the shell shows it, once it has slid in: its title, the one line of its body
    // and where that line's question ends, its icon and where it stands.
    const QString banner = QStringLiteral(R"((() => {
        const t = Main.messageTray;
        const b = t._banner;
        if (!b || t._notificationState !== imports.ui.messageTray.State.SHOWN || t._bannerBin.y !== 0)
            return {estado: t._notificationState, cola: t._notificationQueue.map(n => n.title), y: t._bannerBin.y,
                    fuentes: t.getSources().map(s => s.title), ocupado: t._busy};
        const cuerpo = b.bodyLabel.clutter_text;
        const [, finPregunta] = cuerpo.position_to_coords(%1);
        const icono = b._iconBin.child;
        const [ix, iy] = icono.get_transformed_position();
        const [iw, ih] = icono.get_transformed_size();
        const [bx, by] = b.get_transformed_position();
        const [bw, bh] = b.get_transformed_size();
        return {titulo: b.titleLabel.text, linea: cuerpo.text, ancho: cuerpo.width, finPregunta,
                recortada: cuerpo.get_layout().is_ellipsized(),
                archivo: icono.gicon instanceof Gio.FileIcon ? icono.gicon.get_file().get_path() : String(icono.gicon),
                icono: [ix, iy, iw, ih], banner: [bx, by, bw, bh]};
    })())")
                                .arg(pregunta.size());
    QJsonObject visto;
    QString respuesta;
    ASSERT_TRUE(pruebas::esperarHasta(
        [&] {
            respuesta = sesion.evaluar(banner).value_or(QString());
            visto = QJsonDocument::fromJson(respuesta.toUtf8()).object();
            return visto.value("titulo").toString().contains(QStringLiteral("necesita tu decisión"));
        },
        60000))
        << respuesta.toStdString() << " · " << app.errores.toStdString() << sesion.registro().right(3000).toStdString();
    const QImage foto = sesion.pantalla();
    ASSERT_FALSE(foto.isNull()) << sesion.registro().toStdString();
    const auto rect = [&](const char* clave) {
        const QJsonArray a = visto.value(QLatin1String(clave)).toArray();
        return QRect(qRound(a.at(0).toDouble()), qRound(a.at(1).toDouble()), qRound(a.at(2).toDouble()),
                     qRound(a.at(3).toDouble()));
    };
    const QString carpeta = pruebas::carpetaArtefactos(QStringLiteral("compositores"));
    foto.save(carpeta + QStringLiteral("/gnome-aviso-duda.png"));
    foto.copy(rect("banner")).save(carpeta + QStringLiteral("/gnome-aviso-duda-banner.png"));

    EXPECT_EQ(visto.value("titulo").toString(), QStringLiteral("ventas necesita tu decisión"));
    // One line: the question first, whole, well before the line is cut; the context after it.
    const QString linea = visto.value("linea").toString();
    EXPECT_TRUE(linea.startsWith(pregunta + QLatin1Char(' ') + contexto.left(16))) << linea.toStdString();
    EXPECT_FALSE(linea.contains(QLatin1Char('<'))) << linea.toStdString();
    EXPECT_LT(visto.value("finPregunta").toDouble(), visto.value("ancho").toDouble() * 0.75)
        << visto.value("finPregunta").toDouble() << " de " << visto.value("ancho").toDouble();
    // The icon is the picture the program wrote of its own, and the screen shows it: the
    // program's lime rings on their dark square.
    const QString archivo = visto.value("archivo").toString();
    EXPECT_TRUE(archivo.startsWith(QLatin1Char('/'))) << archivo.toStdString();
    EXPECT_FALSE(QImage(archivo).isNull()) << archivo.toStdString();
    const QRect icono = rect("icono");
    ASSERT_TRUE(icono.width() >= 16 && foto.rect().contains(icono)) << icono.x() << "," << icono.y() << " " << icono.width();
    const QImage dibujo = foto.copy(icono).convertToFormat(QImage::Format_RGB32);
    int lima = 0, oscuro = 0;
    for (int y = 0; y < dibujo.height(); ++y)
        for (int x = 0; x < dibujo.width(); ++x) {
            const QColor c = dibujo.pixelColor(x, y);
            lima += c.green() > 180 && c.red() > 120 && c.blue() < 110 && c.green() > c.red();
            oscuro += c.red() < 50 && c.green() < 50 && c.blue() < 50;
        }
    const int area = dibujo.width() * dibujo.height();
    EXPECT_GT(lima, area / 20) << "lima " << lima << " de " << area;
    EXPECT_GT(oscuro, area / 5) << "oscuro " << oscuro << " de " << area;
}
