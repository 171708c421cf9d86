// The island and a card on a desktop whose screens come, go and change their size (RandR monitors
// under openbox): every window stays whole on a screen that exists, and what the window system
// does with the island on the way is not taken for the owner's place.
#include "comun/Ayudas.h"
#include "comun/EscritorioX11.h"
#include "comun/MonitoresX11.h"
#include "comun/PantallaX11.h"
#include "plataforma/base/Preferencias.h"
#include "compartido/EstadoVoz.h"
#include "zentu/controles/Pildora.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/isla/Ventana.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

const QString claveSitio = QStringLiteral("zentu.isla.sitio");

QString sitio() { return Preferencias::almacen().value(claveSitio).toString(); }

std::string texto(const QRect& r) {
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

bool mostrada(QWidget& w) {
    return pruebas::esperarHasta([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, 20000);
}

// Whether another client holds the pointer, as a window manager does while it carries a window.
bool punteroAgarrado() {
    xcb_connection_t* c = pruebas::conexionX();
    const xcb_window_t raiz = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* r = xcb_grab_pointer_reply(
        c, xcb_grab_pointer(c, 0, raiz, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool agarrado = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (r && r->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::free(r);
    return agarrado;
}

// The free area of the one screen that holds all of `r`, if any.
bool enteraEnUnaPantalla(const QRect& r) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().contains(r)) return true;
    return false;
}

}  // namespace

using Cambio = pruebas::MonitoresX11::Cambio;

class X11Pantallas : public ::testing::TestWithParam<Cambio> {};

// The island's monitor is unplugged, or made smaller, while the island and a card show on it.
TEST_P(X11Pantallas, LaIslaSigueASuMonitor) {
    ASSERT_TRUE(pruebas::EscritorioX11::disponible(false)) << "openbox";
    pruebas::EscritorioX11 escritorio;
    ASSERT_TRUE(escritorio.arrancar(false));
    pruebas::MonitoresX11 monitores;
    ASSERT_TRUE(monitores.partir()) << "RandR no partió la pantalla";

    Preferencias::almacen().remove(claveSitio);
    EstadoVoz voz;
    voz.setEscala(1);
    voz.setVisible(true);
    auto* pildora = new Pildora(voz);
    PanelIsla panel(new RaizIsla(voz, pildora));
    panel.cambiarEscala(voz.escala());
    QCursor::setPos(monitores.izquierdo().center());
    panel.colocar();
    panel.show();
    ASSERT_TRUE(mostrada(panel));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return monitores.izquierdo().contains(panel.marco()); }, 10000))
        << texto(panel.marco());

    // The owner drags the pill with the real pointer onto the right monitor, the window manager
    // carrying the window.
    const QPoint desde = pildora->mapToGlobal(QPoint(130, 60));
    const QPoint hasta = desde + QPoint(monitores.izquierdo().width(), 200);
    ASSERT_TRUE(pruebas::xdotool({"mousemove", QString::number(desde.x()), QString::number(desde.y())}));
    ASSERT_TRUE(pruebas::xdotool({"mousedown", "1"}));
    for (int i = 1; i <= 8; ++i) {
        const QPoint p = desde + (hasta - desde) * i / 8;
        pruebas::xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        // Paces the pointer as a hand would; where the island ends up is waited for below.
        pruebas::girar(30);
    }
    ASSERT_TRUE(pruebas::xdotool({"mouseup", "1"}));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return monitores.derecho().contains(panel.marco()); }, 10000))
        << texto(panel.marco());
    // Every step of the drag stores the place: the last one once the window manager has let go
    // of the pointer and the program has the window where the X server has it.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !punteroAgarrado(); }, 10000));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !sitio().isEmpty() && pruebas::enElServidor(panel).topLeft() == panel.geometry().topLeft(); }, 10000))
        << texto(panel.geometry()) << " / " << texto(pruebas::enElServidor(panel));
    const QString arrastrado = sitio();
    const QRect enElDerecho = panel.marco();

    // A card shown on the right monitor too.
    PanelFlotante tarjeta(QSizeF(320, 300), new QLabel(QStringLiteral("Créditos")));
    tarjeta.move(monitores.derecho().center() - QPoint(184, 174));
    tarjeta.show();
    ASSERT_TRUE(mostrada(tarjeta));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return monitores.derecho().contains(tarjeta.frameGeometry()); }, 10000))
        << texto(tarjeta.frameGeometry());

    // The right monitor goes or shrinks: both come back, whole, onto a screen that is left, and
    // the owner's place stays the one they dragged to.
    ASSERT_TRUE((monitores.*GetParam().hacer)()) << "RandR no cambió el monitor: " << pruebas::MonitoresX11::descritas();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return enteraEnUnaPantalla(panel.marco()); }, 10000))
        << texto(panel.marco());
    EXPECT_TRUE(pruebas::esperarHasta([&] { return enteraEnUnaPantalla(tarjeta.frameGeometry()); }, 10000))
        << texto(tarjeta.frameGeometry());
    // Whatever the window manager does about it meanwhile.
    pruebas::girar(500);
    EXPECT_TRUE(enteraEnUnaPantalla(panel.marco())) << texto(panel.marco());
    EXPECT_EQ(sitio().toStdString(), arrastrado.toStdString());
    // The screen the island is on now.
    QScreen* suya = QGuiApplication::screenAt(panel.marco().center());
    (suya ? suya : QGuiApplication::primaryScreen())->grabWindow(0).save(pruebas::carpetaArtefactos("isla") +
                                                         QStringLiteral("/isla-monitor-%1.png").arg(GetParam().nombre));
    // The island's buttons are within reach.
    EXPECT_TRUE(enteraEnUnaPantalla(QRect(pildora->mapToGlobal(QPoint(0, 0)), pildora->size())));

    // Hidden and shown again it stays on the screen that exists.
    panel.hide();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !panel.windowHandle()->isExposed(); }, 10000));
    panel.colocar();
    panel.show();
    ASSERT_TRUE(mostrada(panel));
    EXPECT_TRUE(enteraEnUnaPantalla(panel.marco())) << texto(panel.marco());
    EXPECT_EQ(sitio().toStdString(), arrastrado.toStdString());

    // The monitor is plugged in again, or back at its size: the island goes back to the owner's
    // place.
    ASSERT_TRUE(monitores.volverDerecho());
    EXPECT_TRUE(pruebas::esperarHasta([&] { return panel.marco() == enElDerecho; }, 10000)) << texto(panel.marco());
    EXPECT_EQ(sitio().toStdString(), arrastrado.toStdString());
    Preferencias::almacen().remove(claveSitio);
}

INSTANTIATE_TEST_SUITE_P(Monitores, X11Pantallas, ::testing::ValuesIn(pruebas::MonitoresX11::cambios),
                         [](const ::testing::TestParamInfo<Cambio>& i) { return std::string(i.param.nombre); });
