// The program's windows taken out of a picture of the screen under a real window manager and
// compositor (openbox, xcompmgr): the manager says it has read the change, the compositor then
// paints what lies beneath, nothing moves, and each window is back as it was afterwards.
#include "plataforma/ventanas/FueraDeLaFoto.h"

#include "comun/Ayudas.h"
#include "comun/EscritorioX11.h"
#include "comun/PantallaX11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

xcb_connection_t* conexion() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

// The window's _NET_WM_WINDOW_OPACITY: none when it carries none, which is wholly opaque as its
// greatest value is.
std::optional<uint32_t> opacidadX(QWidget& w) {
    xcb_connection_t* c = conexion();
    const char* nombre = "_NET_WM_WINDOW_OPACITY";
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(nombre)), nombre), nullptr);
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(w.winId()), a->atom, XCB_ATOM_CARDINAL, 0, 1),
                                     nullptr);
    std::optional<uint32_t> v;
    if (r && r->value_len == 1) v = *static_cast<const uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    std::free(a);
    return v;
}

}  // namespace

TEST(X11FueraDeLaFoto, ElCompositorPintaLoDeDebajoYLuegoVuelven) {
    ASSERT_TRUE(pruebas::EscritorioX11::disponible(true)) << "openbox y xcompmgr";
    pruebas::EscritorioX11 escritorio;
    ASSERT_TRUE(escritorio.arrancar(true));

    const QColor verde(30, 160, 60), rojo(200, 40, 40);
    pruebas::Fondo fondo(verde);
    ASSERT_TRUE(pruebas::ponerEn(fondo, QRect(100, 100, 600, 400)));
    pruebas::Fondo nuestra(rojo);
    nuestra.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(pruebas::ponerEn(nuestra, QRect(250, 200, 200, 120)));
    const QPoint centro = nuestra.geometry().center();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return pruebas::parecido(pruebas::enPantalla(centro), rojo); }, 10000));
    nuestra.activateWindow();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return nuestra.isActiveWindow(); }, 10000));

    {
        FueraDeLaFoto fuera;
        // Every shown window of the program: the background stands for another program's.
        EXPECT_EQ(fuera.ocultas(), 2u);
        EXPECT_TRUE(pruebas::esperarHasta([&] { return fuera.asentado(); }, 10000)) << "openbox no contestó";
        EXPECT_EQ(opacidadX(nuestra), 0u);
        EXPECT_TRUE(pruebas::esperarHasta([&] { return !pruebas::parecido(pruebas::enPantalla(centro), rojo); }, 10000))
            << pruebas::enPantalla(centro).name().toStdString();
        // Still there for the window manager: mapped, in place, with the keyboard.
        EXPECT_TRUE(nuestra.windowHandle()->isExposed());
        EXPECT_EQ(nuestra.geometry(), QRect(250, 200, 200, 120));
        EXPECT_TRUE(nuestra.isActiveWindow());
    }
    EXPECT_EQ(opacidadX(nuestra).value_or(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return pruebas::parecido(pruebas::enPantalla(centro), rojo); }, 10000));
    pruebas::girar(200);
    EXPECT_EQ(nuestra.geometry(), QRect(250, 200, 200, 120));
    EXPECT_TRUE(nuestra.isActiveWindow());
}
