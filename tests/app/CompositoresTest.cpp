// The program's floating windows under the desktops' own compositors, GNOME's mutter and KDE's
// KWin, with XWayland, and the pointer and the keys sent through the compositor as a person's
// arrive: the compositor decides where a click lands and which window takes the focus. Another
// program's window fills the screen beneath ours, an X11 one and then a Wayland one (which gets
// only what the compositor hands it). A click beside the pill or a card reaches it and leaves it
// the focus; the chat and the card stay shown while it is active; showing the island ten times
// and hiding it with its own buttons leaves it where it was. Both compositors picture their
// screen (KWin through its own interface, mutter through a screen cast): the pictures are kept.
// With two screens, the island, the chat and a card stay together while one goes and comes back.
#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QCoreApplication>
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
#include <optional>
#include <sys/prctl.h>

namespace {

using pruebas::SesionCompositor;

QString programa(const QString& relativa) { return QCoreApplication::applicationDirPath() + relativa; }

// A process of the test in the session, its output collected as it goes.
struct Proceso {
    QProcess p;
    QString salida, errores;

    void arrancar(const SesionCompositor& s, const QString& ruta, const QStringList& argumentos,
                  const QString& plataforma = {}) {
        QProcessEnvironment e = s.entorno();
        if (!plataforma.isEmpty()) e.insert(QStringLiteral("QT_QPA_PLATFORM"), plataforma);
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
void arrancarConIsla(const SesionCompositor& sesion, const ServicioSimulado& servicio, Proceso& app, QString& idIsla) {
    app.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"--solo-isla"});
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

// Two screens side by side under the desktop's compositor. The owner works in another program's
// window on the right one, with the pointer there, and opens the island, the chat and a card
// there: all three open on that screen. Then the right screen is turned off and on again three
// times through the desktop's own display settings, as XWayland tells its X11 clients: after each
// change the island, the chat beside it and the card are on one screen together.
class DosPantallas : public Compositores {};

TEST_P(DosPantallas, LaIslaElChatYLaTarjetaSiguenJuntasCuandoUnaPantallaSeVaYVuelve) {
    SesionCompositor sesion(GetParam());
    sesion.conPantallas(2);
    ASSERT_TRUE(sesion.arrancar(QSize(1280, 800))) << sesion.registro().toStdString();
    const QList<QRect> pantallas = sesion.pantallas();
    ASSERT_EQ(pantallas.size(), 2) << sesion.x(QStringLiteral("xrandr"), {"--listmonitors"}).toStdString();
    const QRect derecha = pantallas[1];
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    Llavero::guardar(servicio.cuenta());

    // Another program's X11 window on the right screen (the desktop opens it where the pointer
    // is), clicked there: the owner works on that screen.
    ASSERT_TRUE(sesion.mover(derecha.center())) << sesion.registro().toStdString();
    Testigo otro;
    otro.arrancar(sesion, programa(QStringLiteral("/zentu-testigo")), {}, QStringLiteral("xcb"));
    ASSERT_TRUE(otro.espera([&] { return otro.salida.contains("lista"); })) << otro.errores.toStdString();
    bool tomada = false;
    for (int intento = 0; intento < 5 && !tomada; ++intento) {
        const int antes = otro.clics();
        ASSERT_TRUE(sesion.clic(derecha.center())) << sesion.registro().toStdString();
        tomada = otro.espera([&] { return otro.clics() > antes && otro.activo(); }, 6000);
    }
    ASSERT_TRUE(tomada) << otro.salida.toStdString() << otro.errores.toStdString();

    // The island, the chat and a card, each asked for by the owner.
    Proceso app;
    QString idIsla;
    arrancarConIsla(sesion, servicio, app, idIsla);
    ASSERT_FALSE(HasFatalFailure());
    QStringList ids;
    const auto abrir = [&](const QString& que, qsizetype cuantas) -> QString {
        Proceso otra;
        otra.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {que});
        EXPECT_TRUE(otra.terminado());
        EXPECT_EQ(otra.p.exitCode(), 0) << otra.errores.toStdString();
        const QStringList antes = ids;
        if (!pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == cuantas; }, 30000))
            return {};
        for (const QString& id : ids)
            if (!antes.contains(id)) return id;
        return {};
    };
    ids = {idIsla};
    const QString idChat = abrir(QStringLiteral("--abrir-chat"), 2);
    ASSERT_FALSE(idChat.isEmpty()) << app.errores.toStdString();
    const QString idTarjeta = abrir(QStringLiteral("zuzadari://agentes"), 3);
    ASSERT_FALSE(idTarjeta.isEmpty()) << app.errores.toStdString();

    // The screen that holds all of what a window draws, if one does.
    const auto pantallaDe = [&](const QString& id) -> std::optional<QRect> {
        const VentanaX v = leer(sesion, id);
        if (!v.vista) return std::nullopt;
        for (const QRect& p : sesion.pantallas())
            if (p.contains(v.visible())) return p;
        return std::nullopt;
    };
    const auto juntas = [&] {
        const auto suya = pantallaDe(idIsla);
        return suya && pantallaDe(idChat) == suya && pantallaDe(idTarjeta) == suya;
    };
    // The chat just above or below the pill (230 × 56, centred on the island's window, 50 below
    // its top), across from it.
    const auto junto = [&] {
        const QRect isla = leer(sesion, idIsla).visible();
        const QRect pildora(isla.center().x() - 115, isla.top() + 50, 230, 56);
        const QRect chat = leer(sesion, idChat).visible();
        const bool cerca = std::abs(chat.top() - pildora.bottom()) <= 40 || std::abs(chat.bottom() - pildora.top()) <= 40;
        return cerca && chat.left() <= pildora.center().x() && chat.right() >= pildora.center().x();
    };
    const auto describir_ = [&] {
        std::string t = "isla " + describir(leer(sesion, idIsla)) + " · chat " + describir(leer(sesion, idChat)) +
                        " · tarjeta " + describir(leer(sesion, idTarjeta)) + " · pantallas";
        for (const QRect& p : sesion.pantallas())
            t += QStringLiteral(" %1,%2 %3×%4").arg(p.x()).arg(p.y()).arg(p.width()).arg(p.height()).toStdString();
        return t;
    };
    // All three on the screen where the owner works.
    EXPECT_TRUE(pruebas::esperarHasta([&] { return juntas() && junto() && pantallaDe(idIsla) == derecha; }, 20000))
        << describir_();

    std::cout << "[pantallas] al abrir: " << describir_() << "\n";
    const QString nombre = QString::fromLatin1(SesionCompositor::nombre(GetParam())).remove(u' ');
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        SCOPED_TRACE("vuelta " + std::to_string(vuelta));
        ASSERT_TRUE(sesion.quitarPantalla()) << sesion.registro().toStdString();
        EXPECT_TRUE(pruebas::esperarHasta([&] { return juntas() && junto(); }, 20000)) << describir_();
        std::cout << "[pantallas] sin la derecha: " << describir_() << "\n";
        ASSERT_TRUE(sesion.volverPantalla()) << sesion.registro().toStdString();
        EXPECT_TRUE(pruebas::esperarHasta([&] { return juntas() && junto(); }, 20000)) << describir_();
        // Whatever the desktop and the program still do about it: they stay so.
        EXPECT_FALSE(pruebas::esperarHasta([&] { return !(juntas() && junto()); }, 3000)) << describir_();
        std::cout << "[pantallas] vuelta " << vuelta << ": " << describir_() << "\n";
        const QImage foto = sesion.pantalla();
        if (!foto.isNull())
            foto.save(pruebas::carpetaArtefactos(QStringLiteral("compositores")) +
                      QStringLiteral("/%1-pantalla-que-vuelve-%2.png").arg(nombre).arg(vuelta));
    }
}

INSTANTIATE_TEST_SUITE_P(Sesiones, DosPantallas,
                         ::testing::Values(SesionCompositor::Cual::mutter, SesionCompositor::Cual::gnome,
                                           SesionCompositor::Cual::kwin),
                         [](const ::testing::TestParamInfo<SesionCompositor::Cual>& i) {
                             QString n = QString::fromLatin1(SesionCompositor::nombre(i.param));
                             return n.remove(u' ').toStdString();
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

// The island and the agents card of the program in a KWin session at `escala`: their rectangles
// on XWayland's screen and what the screen shows of them.
struct Retrato {
    QRect isla, tarjeta;
    QImage fotoIsla, fotoTarjeta;
};

void retratarA(double escala, Retrato& r) {
    SesionCompositor sesion(SesionCompositor::Cual::kwin);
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
    r.isla = leer(sesion, idIsla).visible();
    r.tarjeta = leer(sesion, idTarjeta).visible();
    const QImage foto = sesion.pantalla();
    ASSERT_FALSE(foto.isNull()) << sesion.registro().toStdString();
    ASSERT_EQ(foto.size(), QSize(1280, 800) * escala);
    r.fotoIsla = foto.copy(r.isla);
    r.fotoTarjeta = foto.copy(r.tarjeta);
    const QString carpeta = pruebas::carpetaArtefactos(QStringLiteral("compositores"));
    r.fotoIsla.save(carpeta + QStringLiteral("/kwin-escala-%1-isla.png").arg(escala));
    r.fotoTarjeta.save(carpeta + QStringLiteral("/kwin-escala-%1-tarjeta.png").arg(escala));
    EXPECT_TRUE(app.errores.contains(QStringLiteral("[ventanas] el escritorio escala sus programas X11")) == (escala != 1))
        << app.errores.toStdString();
}

}  // namespace

// KWin at scale 2, leaving its X11 clients to scale themselves with no "Xft.dpi" in the X
// resources: the island and a card are as large as at scale 1, in twice the pixels, and drawn
// with them: edges and text sharper than the same pictures at scale 1 enlarged twice.
TEST_F(ConCuenta, EnKWinAEscalaDosLaIslaYLaTarjetaSeDibujanConTodosSusPixeles) {
    ASSERT_TRUE(SesionCompositor::disponible(SesionCompositor::Cual::kwin));
    Retrato uno, dos;
    retratarA(1, uno);
    ASSERT_FALSE(HasFatalFailure());
    retratarA(2, dos);
    ASSERT_FALSE(HasFatalFailure());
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
                       QStringLiteral("/kwin-escala-1-agrandada-%1.png").arg(QString::fromLatin1(p.nombre)));
        const int fino = pasosFuertes(p.foto2), agrandado = pasosFuertes(agrandada);
        EXPECT_GT(fino, 2 * agrandado + 20) << "a escala 2: " << fino << ", a escala 1 agrandada: " << agrandado;
    }
}
