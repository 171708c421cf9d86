// The floating card window on a real X server: above other windows, on every workspace, out of the
// taskbar, placed on the pointer's screen.
#include "zentu/controles/TarjetasFlotantes.h"

#include "comun/Ayudas.h"
#include "plataforma/ventanas/VentanasEscritorio.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

TEST(X11PanelFlotante, EncimaEnTodosLosEscritoriosYFueraDeLaBarra) {
    // Stops at once without an X11 session, since every check below reads window-manager
    // properties.
    ASSERT_TRUE(VentanasEscritorio::hayX11());
    PanelFlotante panel({320, 300}, new Tarjeta(QStringLiteral("Prueba"), {320, 300}, [] {}, new QLabel("x"), Esquema::oscuro));
    QScreen* pantalla = QGuiApplication::primaryScreen();
    // Moving the pointer to the primary screen's centre ties the panel to that screen, so the
    // expected origin can be computed from primaryScreen.
    QCursor::setPos(pantalla->geometry().center());
    panel.mostrarCentrado();
    // Waits for exposure so the state and desktop are read from a mapped window.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    const QStringList estado = VentanasEscritorio::estado(&panel);
    for (const char* hint : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR"})
        EXPECT_TRUE(estado.contains(QString::fromLatin1(hint))) << hint;
    EXPECT_FALSE(estado.contains(QStringLiteral("_NET_WM_STATE_BELOW")));
    // 0xFFFFFFFF is the EWMH desktop number meaning all desktops.
    EXPECT_EQ(VentanasEscritorio::escritorio(&panel), 0xFFFFFFFFll);
    // Uses the available geometry and the panel's real size; toPoint rounds before comparing.
    const QPointF esperado = PanelFlotante::origenCentrado(QRectF(pantalla->availableGeometry()), QSizeF(panel.size()));
    EXPECT_EQ(panel.pos(), esperado.toPoint());
}

}  // namespace
