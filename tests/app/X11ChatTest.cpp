// The real island window and the real chat window on the X server: the open chat follows the
// island when the owner drags it and when its scale changes, and comes back when asked for after
// a window manager minimised it.
#include "ConVentanas.h"

#include "comun/Ayudas.h"
#include "comun/EscritorioX11.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/chat/PanelChat.h"
#include "zentu/isla/Ventana.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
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
        app = std::make_unique<App>(e);
        app->arrancar();
        app->voz.setEscala(1.0);
    }
    ~ConChat() { Preferencias::almacen().clear(); }
    bool abrir() {
        app->alternarChat();
        isla = ventana<PanelIsla>();
        chat = ventana<PanelChat>();
        return isla && chat && pruebas::esperarHasta([&] { return isla->isVisible() && chat->isVisible(); }, 20000);
    }
};

TEST(X11Chat, ElChatSigueALaIsla) {
    ConChat con;
    ASSERT_TRUE(con.abrir());
    App& app = *con.app;
    PanelIsla* isla = con.isla;
    PanelChat* chat = con.chat;
    pruebas::girar(300);

    auto centrado = [&] {
        const QRectF ancla = App::anclaChat(QRectF(isla->marco()), isla->escala());
        return std::abs(QRectF(chat->frameGeometry()).center().x() - ancla.center().x()) <= 1.0;
    };
    EXPECT_TRUE(centrado());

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
    pruebas::girar(300);
    EXPECT_TRUE(centrado());
    const QRectF ancla = App::anclaChat(QRectF(isla->marco()), isla->escala());
    // Above the pill when there is room, else below it, the panel's transparent margin of 24
    // points ending where the pill begins: never over it.
    const QRectF marco(chat->frameGeometry());
    const bool encima = std::abs(marco.bottom() - ancla.top()) <= 2;
    const bool debajo = std::abs(marco.top() - ancla.bottom()) <= 2;
    EXPECT_TRUE(encima || debajo) << marco.top() << " " << marco.bottom() << " / " << ancla.top() << " " << ancla.bottom();

    // A new scale resizes the island and moves the chat to the pill's new place.
    const QRect antesEscala = chat->frameGeometry();
    app.voz.setEscala(1.8);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return chat->frameGeometry() != antesEscala; }));
    pruebas::girar(300);
    EXPECT_NEAR(isla->escala(), 1.8, 1e-9);
    EXPECT_TRUE(centrado());

    // Both hidden: moving the island moves nothing.
    app.alternarChat();
    app.ocultar();
    con.e.relojV.avanzar(1);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !isla->isVisible() && !chat->isVisible(); }));
    const QRect quieto = chat->frameGeometry();
    isla->move(isla->pos() + QPoint(100, 0));
    pruebas::girar(300);
    EXPECT_EQ(chat->frameGeometry(), quieto);

    // What the desktop showed, for people to look at.
    app.alternarChat();
    pruebas::girar(1500);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QImage pantalla = s->grabWindow(0).toImage();
        pantalla.save(pruebas::carpetaArtefactos("app") + "/chat-junto-a-la-isla.png");
        // The whole pill shows, down to its lower edge: the panel's transparent margin, painted
        // where no compositor runs, must not cover it.
        const QRect ventanaIsla = isla->frameGeometry();
        const QPoint bajoDeLaPildora(
            ventanaIsla.center().x(),
            ventanaIsla.top() + int((GeometriaIsla::margenPildora + GeometriaIsla::altoPildora - 4) * isla->escala()));
        EXPECT_NE(pantalla.pixelColor(bajoDeLaPildora), QColor(Qt::black)) << bajoDeLaPildora.x() << "," << bajoDeLaPildora.y();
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
    EXPECT_FALSE(pruebas::esperarHasta([&] { return !app.voz.visible() || !chat->isVisible(); }, 1500));
    EXPECT_EQ(app.modo, App::Modo::ninguno);
}

}  // namespace
