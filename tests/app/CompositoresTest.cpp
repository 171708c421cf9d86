// The program's floating windows under the desktops' own compositors, GNOME's mutter and KDE's
// KWin, with XWayland, and the pointer and the keys sent through the compositor as a person's
// arrive: the compositor decides where a click lands and which window takes the focus. Another
// program's window fills the screen beneath ours, an X11 one and then a Wayland one (which gets
// only what the compositor hands it). A click beside the pill or a card reaches it and leaves it
// the focus; the chat and the card stay shown while it is active; showing the island ten times
// and hiding it with its own buttons leaves it where it was. Both compositors picture their
// screen (KWin through its own interface, mutter through a screen cast): the pictures are kept.
#include "EnCompositor.h"

#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"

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
#include <memory>

using namespace encompositor;

namespace {

class Compositores : public ConCuentaEn {};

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
    ids = {idIsla};
    const QString idTarjeta = abrirEnElPrograma(sesion, app, QStringLiteral("zuzadari://agentes"), ids);
    ASSERT_FALSE(idTarjeta.isEmpty()) << app.errores.toStdString();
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
    ids = {idIsla, idTarjeta};
    const QString idChat = abrirEnElPrograma(sesion, app, QStringLiteral("--abrir-chat"), ids);
    ASSERT_FALSE(idChat.isEmpty()) << app.errores.toStdString();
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
