/*
 * Makes each shown, non-transparent top-level window fully transparent, remembering its opacity,
 * and restores those opacities on destruction. Where the window manager announces
 * _NET_REQUEST_FRAME_EXTENTS, it also creates an unmapped helper window and asks for its frame
 * extents; asentado then polls for the answer.
 */
#include "plataforma/ventanas/FueraDeLaFoto.h"

#include "plataforma/ventanas/ClienteX11.h"
#include "plataforma/ventanas/VentanasEscritorio.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

using ClienteX11::atomo;
using ClienteX11::conexion;

FueraDeLaFoto::FueraDeLaFoto() {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        // Windows already transparent are skipped, so the destructor restores only what this
        // object changed.
        if (!w->isVisible() || w->opacity() <= 0) continue;
        ventanas_.emplace_back(w, w->opacity());
        // On X11 the compositor's own hint (_NET_WM_WINDOW_OPACITY), read by mutter, KWin and the
        // others alike.
        w->setOpacity(0);
    }
    xcb_connection_t* c = conexion();
    // Off X11, or with nothing hidden, testigo_ stays 0 and asentado answers true at once.
    if (!c || ventanas_.empty()) return;
    const xcb_window_t raiz = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pedir = atomo(c, "_NET_REQUEST_FRAME_EXTENTS");
    if (!VentanasEscritorio::anunciado("_NET_REQUEST_FRAME_EXTENTS")) {
        // Flushed anyway so the opacity hints reach the server.
        xcb_flush(c);
        return;
    }
    // Sent after the opacity changes, answered after the manager has read them.
    testigo_ = xcb_generate_id(c);
    // Input-only, 1x1 off-screen and never mapped, so nothing shows.
    xcb_create_window(c, 0, testigo_, raiz, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    ClienteX11::pedirAlGestor(c, testigo_, pedir, 0, 0, 0, 0);
    xcb_flush(c);
}

bool FueraDeLaFoto::asentado() {
    xcb_connection_t* c = conexion();
    if (!c || !testigo_) return true;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, testigo_, atomo(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    // No value yet means the manager has not answered.
    const bool hay = r && r->value_len > 0;
    std::free(r);
    return hay;
}

FueraDeLaFoto::~FueraDeLaFoto() {
    // A window destroyed meanwhile leaves a null QPointer and is skipped.
    for (auto& [w, opacidad] : ventanas_)
        if (w) w->setOpacity(opacidad);
    if (xcb_connection_t* c = conexion()) {
        if (testigo_) xcb_destroy_window(c, testigo_);
        xcb_flush(c);
    }
}
