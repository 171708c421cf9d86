// The real island window and the real chat window on the X server: the open chat follows the
// island when the owner drags it and when its scale changes, and comes back when asked for after
// a window manager minimised it; with two monitors, a card opens on the island's, and a monitor
// that goes and comes back keeps the island, the chat and the card together.
#include "ConVentanas.h"

#include "comun/Ayudas.h"
#include "comun/EscritorioX11.h"
#include "comun/MonitoresX11.h"
#include "comun/PantallaX11.h"
#include "plataforma/ventanas/VentanasEscritorio.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/chat/PanelChat.h"
#include "zentu/controles/Pildora.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/isla/Ventana.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using falsos::ConVentanas;
using falsos::ventana;

// The program with a paired account and its chat open beside the island, on the X server.
struct ConChat {
    ConVentanas e;
    std::unique_ptr<App> app;
    PanelIsla* isla = nullptr;
    PanelChat* chat = nullptr;

    ConChat() {
        Preferencias::almacen().clear();
        Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
        Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
        e.guardada = falsos::cuentaDePrueba();
        Preferencias::almacen().setValue(QStringLiteral("zentu.isla.escala"), 1.0);
        app = std::make_unique<App>(e);
        app->arrancar();
    }
    ~ConChat() { Preferencias::almacen().clear(); }
    bool abrir() {
        app->alternarChat();
        isla = ventana<PanelIsla>();
        chat = ventana<PanelChat>();
        return isla && chat && pruebas::esperarHasta([&] { return isla->isVisible() && chat->isVisible(); }, 20000);
    }
    // Whether the chat stands centred on the pill's place.
    bool centrado() const {
        const QRectF ancla = App::anclaChat(QRectF(isla->marco()), isla->escala());
        return std::abs(QRectF(chat->frameGeometry()).center().x() - ancla.center().x()) <= 1.0;
    }
};

TEST(X11Chat, ElChatSigueALaIsla) {
    ConChat con;
    ASSERT_TRUE(con.abrir());
    App& app = *con.app;
    PanelIsla* isla = con.isla;
    PanelChat* chat = con.chat;

    const auto centrado = [&] { return con.centrado(); };
    EXPECT_TRUE(pruebas::esperarHasta(centrado, 10000));

    // Dragged by the owner (a press on the island, the pointer carried away with the button held,
    // then the move): the chat comes along.
    const QRect antes = chat->frameGeometry();
    QTest::mousePress(isla, Qt::LeftButton, {}, QPoint(2, 2));
    {
        const QPoint lejos(2 + 2 * QApplication::startDragDistance(), 2);
        QMouseEvent arrastre(QEvent::MouseMove, QPointF(lejos), QPointF(isla->mapToGlobal(lejos)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(isla, &arrastre);
    }
    isla->move(isla->pos() + QPoint(-420, 260));
    QTest::mouseRelease(isla, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return chat->frameGeometry() != antes; }));
    EXPECT_TRUE(pruebas::esperarHasta(centrado));
    const QRectF ancla = App::anclaChat(QRectF(isla->marco()), isla->escala());
    // Above the pill when there is room, else below it, the panel's transparent margin of 24
    // points ending where the pill begins: never over it.
    const QRectF marco(chat->frameGeometry());
    const bool encima = std::abs(marco.bottom() - ancla.top()) <= 2;
    const bool debajo = std::abs(marco.top() - ancla.bottom()) <= 2;
    EXPECT_TRUE(encima || debajo) << marco.top() << " " << marco.bottom() << " / " << ancla.top() << " " << ancla.bottom();

    // A new scale (the owner pinches the pill) resizes the island and moves the chat to the
    // pill's new place.
    const QRect antesEscala = chat->frameGeometry();
    Pildora* pildora = isla->findChild<Pildora*>();
    ASSERT_TRUE(pildora);
    pildora->pellizcar(1.8);
    pildora->terminarPellizco();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return chat->frameGeometry() != antesEscala; }));
    EXPECT_NEAR(isla->escala(), 1.8, 1e-9);
    EXPECT_TRUE(pruebas::esperarHasta(centrado));

    // Both hidden (the chat closed, the idle island goes with it): moving the island moves nothing.
    app.alternarChat();
    con.e.relojV.avanzar(1);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !isla->isVisible() && !chat->isVisible(); }));
    const QRect quieto = chat->frameGeometry();
    isla->move(isla->pos() + QPoint(100, 0));
    pruebas::girar(300);  // nothing may follow it
    EXPECT_EQ(chat->frameGeometry(), quieto);

    // What the desktop showed, for people to look at.
    app.alternarChat();
    // Both shown by the X server (each paints as it is exposed), the chat in its place.
    const auto expuesta = [](QWidget* w) { return w->windowHandle() && w->windowHandle()->isExposed(); };
    ASSERT_TRUE(pruebas::esperarHasta([&] { return expuesta(isla) && expuesta(chat) && centrado(); }, 20000));
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        // The whole pill shows, down to its lower edge: the panel's transparent margin, painted
        // where no compositor runs, must not cover it.
        QImage pantalla;
        QPoint bajoDeLaPildora;
        const auto pildoraEntera = [&] {
            pantalla = s->grabWindow(0).toImage();
            const QRect ventanaIsla = isla->frameGeometry();
            bajoDeLaPildora = QPoint(ventanaIsla.center().x(),
                                     ventanaIsla.top() + int((GeometriaIsla::margenPildora + GeometriaIsla::altoPildora - 4) *
                                                             isla->escala()));
            return pantalla.pixelColor(bajoDeLaPildora) != QColor(Qt::black);
        };
        EXPECT_TRUE(pruebas::esperarHasta(pildoraEntera, 10000)) << bajoDeLaPildora.x() << "," << bajoDeLaPildora.y();
        pantalla.save(pruebas::carpetaArtefactos("app") + "/chat-junto-a-la-isla.png");
    }
}

// A window manager that hides the chat as a minimised window (KDE's does with the utility windows
// of a program that is not active): asking for the chat, as «Abrir el chat» does, brings it back
// instead of closing it, the island stays, and no spoken turn starts.
TEST(X11Chat, UnChatMinimizadoVuelveAlPedirloYLaIslaSeQueda) {
    ASSERT_TRUE(pruebas::EscritorioX11::disponible(false)) << "openbox";
    pruebas::EscritorioX11 escritorio;
    ASSERT_TRUE(escritorio.arrancar(false));
    ConChat con;
    ASSERT_TRUE(con.abrir());
    App& app = *con.app;
    PanelChat* chat = con.chat;

    chat->showMinimized();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return chat->isMinimized(); }, 20000));
    ASSERT_TRUE(chat->isVisible());  // Qt still calls it visible
    app.alternarChat();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return chat->isVisible() && !chat->isMinimized(); }, 20000));
    // The island's idle check after a closed chat comes 0.2 s later: well past it, all is there.
    EXPECT_FALSE(pruebas::esperarHasta([&] { return !app.voz().visible() || !chat->isVisible(); }, 1500));
    EXPECT_EQ(app.modo(), App::Modo::ninguno);
}

}  // namespace

// Two monitors side by side, the island opened on the right one with the pointer there, the chat
// beside it. The program runs as an X11 client of a Wayland session would (XWayland tells no
// pointer place while the pointer is over a Wayland window, and answers its last one): with the
// pointer's last place on the left monitor, a card still opens on the island's. Then the right
// monitor goes and comes back three times: each time the island, the chat beside it and the card
// stay together on one screen, and a chat that was placed against the screens the program knew
// at the time (before it heard of one that came back) comes back beside the island.
TEST(X11Chat, ConUnMonitorQueVaYVuelveLaIslaElChatYLaTarjetaSiguenJuntos) {
    ASSERT_TRUE(pruebas::EscritorioX11::disponible(false)) << "openbox";
    pruebas::EscritorioX11 escritorio;
    ASSERT_TRUE(escritorio.arrancar(false));
    pruebas::MonitoresX11 monitores;
    ASSERT_TRUE(monitores.partir()) << "RandR no partió la pantalla";
    struct SesionWayland {
        SesionWayland() { qputenv("XDG_SESSION_TYPE", "wayland"); }
        ~SesionWayland() { qunsetenv("XDG_SESSION_TYPE"); }
    } sesionWayland;
    ASSERT_FALSE(VentanasEscritorio::puntero());

    QCursor::setPos(monitores.derecho().center());
    ConChat con;
    ASSERT_TRUE(con.abrir());
    App& app = *con.app;
    PanelIsla* isla = con.isla;
    PanelChat* chat = con.chat;
    const auto texto = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    ASSERT_TRUE(pruebas::esperarHasta([&] { return monitores.derecho().contains(isla->frameGeometry()); }, 10000))
        << texto(isla->frameGeometry());
    ASSERT_TRUE(pruebas::esperarHasta([&] { return monitores.derecho().contains(chat->frameGeometry()); }, 10000))
        << texto(chat->frameGeometry());

    // The pointer's last known place is on the left monitor: the card opens on the island's.
    QCursor::setPos(monitores.izquierdo().center());
    ASSERT_TRUE(con.e.widgets);
    app.mostrarAgentes();
    PanelFlotante* tarjeta = falsos::tarjeta();
    ASSERT_TRUE(tarjeta);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return monitores.derecho().contains(tarjeta->frameGeometry()); }, 10000))
        << texto(tarjeta->frameGeometry());

    // The screen that holds all of a window, if one does.
    const auto pantallaDe = [](const QRect& r) -> QScreen* {
        for (QScreen* s : QGuiApplication::screens())
            if (s->geometry().contains(r)) return s;
        return nullptr;
    };
    const auto juntas = [&] {
        QScreen* s = pantallaDe(isla->frameGeometry());
        return s && pantallaDe(chat->frameGeometry()) == s && pantallaDe(tarjeta->frameGeometry()) == s;
    };
    // Just above or below the pill, across from it (kept inside the screen, it may not be centred).
    const auto junto = [&] {
        const QRectF ancla = App::anclaChat(QRectF(isla->marco()), isla->escala());
        const QRectF marco(chat->frameGeometry());
        const bool cerca = std::abs(marco.top() - ancla.bottom()) <= 40 || std::abs(marco.bottom() - ancla.top()) <= 40;
        return cerca && marco.left() <= ancla.center().x() && marco.right() >= ancla.center().x();
    };
    const auto describir = [&] {
        return "isla " + texto(isla->frameGeometry()) + " · chat " + texto(chat->frameGeometry()) + " · tarjeta " +
               texto(tarjeta->frameGeometry()) + " · pantallas " + pruebas::MonitoresX11::descritas();
    };
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        SCOPED_TRACE("vuelta " + std::to_string(vuelta));
        ASSERT_TRUE(monitores.quitarDerecho());
        EXPECT_TRUE(pruebas::esperarHasta([&] { return juntas() && junto(); }, 10000)) << describir();
        // The chat, as placed against screens the program knew before it heard of the one that
        // comes back: somewhere else on the left one.
        chat->move(monitores.izquierdo().topLeft() + QPoint(10, monitores.izquierdo().height() / 3));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return !junto(); }, 10000));
        ASSERT_TRUE(monitores.volverDerecho());
        EXPECT_TRUE(pruebas::esperarHasta([&] { return juntas() && junto(); }, 10000)) << describir();
        // Whatever the window manager does about it meanwhile.
        pruebas::girar(300);
        EXPECT_TRUE(juntas() && junto()) << describir();
    }
    // What the desktop shows at the end, for people to look at.
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(pruebas::carpetaArtefactos("app") + "/monitor-que-vuelve.png");
}

// A notice under the pill (the one-time word about a desktop without tray icons, say) with the
// chat open below the island: the chat moves clear of its bubble while it shows, and back after.
TEST(X11Chat, UnAvisoDeLaIslaNoTapaElChat) {
    ConChat con;
    ASSERT_TRUE(con.abrir());
    PanelIsla* isla = con.isla;
    PanelChat* chat = con.chat;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return con.centrado(); }, 10000));
    const QRect antes = chat->frameGeometry();
    ASSERT_GT(antes.top(), isla->marco().top());  // the chat is below the island
    con.e.voz->setAviso(QStringLiteral("Tu barra no muestra iconos: haz clic derecho en la isla o abre Zentu AI "
                                       "otra vez para ver su menú."));
    const auto burbuja = Pildora::marcoBurbuja(*con.e.voz);
    ASSERT_TRUE(burbuja);
    const double e = isla->escala();
    const QRect enPantalla = QRectF(QPointF(isla->marco().topLeft()) + burbuja->topLeft() * e, burbuja->size() * e).toRect();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return !chat->frameGeometry().intersects(enPantalla); }, 10000))
        << "burbuja " << enPantalla.y() << "-" << enPantalla.bottom() << ", chat desde " << chat->frameGeometry().top();
    // The picture once both are drawn where the X server has them.
    EXPECT_TRUE(pruebas::esperarHasta([&] { return pruebas::enElServidor(*chat) == chat->geometry(); }, 10000));
    ASSERT_TRUE(pruebas::alDiaConX(*isla) && pruebas::alDiaConX(*chat));
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(pruebas::carpetaArtefactos("app") + "/aviso-y-chat.png");
    con.e.voz->setAviso(std::nullopt);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return chat->frameGeometry() == antes; }, 10000));
}

// A card and the chat never cover each other, nor does the card cover the island: a card opened
// while the chat shows takes a place clear of it, and the chat opened while a card shows (it
// comes beside the island, wherever the card is) moves the card clear. With no window manager and
// under openbox; the pictures are kept.
namespace {

class TarjetaYChat : public ::testing::TestWithParam<bool> {};

TEST_P(TarjetaYChat, NiLaTarjetaNiElChatSeTapan) {
    std::unique_ptr<pruebas::EscritorioX11> escritorio;
    if (GetParam()) {
        ASSERT_TRUE(pruebas::EscritorioX11::disponible(false)) << "openbox";
        escritorio = std::make_unique<pruebas::EscritorioX11>();
        ASSERT_TRUE(escritorio->arrancar(false));
    }
    const auto texto = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    for (const bool tarjetaPrimero : {false, true}) {
        SCOPED_TRACE(tarjetaPrimero ? "la tarjeta antes que el chat" : "el chat antes que la tarjeta");
        ConChat con;
        PanelFlotante* tarjeta = nullptr;
        const auto abrirTarjeta = [&] {
            ASSERT_TRUE(con.e.widgets);
            con.app->mostrarAgentes();
            tarjeta = falsos::tarjeta();
            ASSERT_TRUE(tarjeta);
        };
        if (tarjetaPrimero) {
            abrirTarjeta();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(pruebas::esperarHasta([&] { return tarjeta->isVisible(); }, 10000));
        }
        ASSERT_TRUE(con.abrir());
        if (!tarjetaPrimero) abrirTarjeta();
        ASSERT_FALSE(HasFatalFailure());
        // Where the X server has them (after any window manager placed them).
        const auto separadas = [&] {
            const auto chat = PanelChat::tarjetaEnPantalla();
            return chat && tarjeta->isVisible() && !tarjeta->vidrio().intersects(*chat) &&
                   !tarjeta->vidrio().intersects(con.isla->geometry());
        };
        const auto describir = [&] {
            return "tarjeta " + texto(tarjeta->vidrio()) + " · chat " +
                   texto(PanelChat::tarjetaEnPantalla().value_or(QRect())) + " · isla " + texto(con.isla->geometry());
        };
        EXPECT_TRUE(pruebas::esperarHasta(separadas, 10000)) << describir();
        // Whatever the window manager still does about it.
        pruebas::girar(300);
        EXPECT_TRUE(separadas()) << describir();
        EXPECT_TRUE(tarjeta->isVisible() && con.chat->isVisible() && con.isla->isVisible());
        if (QScreen* s = QGuiApplication::primaryScreen())
            s->grabWindow(0).save(pruebas::carpetaArtefactos("app") +
                                  QStringLiteral("/tarjeta-y-chat-%1-%2.png")
                                      .arg(GetParam() ? "openbox" : "sin-gestor",
                                           tarjetaPrimero ? "tarjeta-primero" : "chat-primero"));
    }
}

INSTANTIATE_TEST_SUITE_P(Gestores, TarjetaYChat, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
    return std::string(i.param ? "openbox" : "sinGestor");
});

}  // namespace
