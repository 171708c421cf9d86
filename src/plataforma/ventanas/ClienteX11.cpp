/*
 * Small XCB helpers for the rest of the program: the Qt application's own X connection, interning
 * atoms, reading the X server's current time, and sending a window manager request to the root
 * window. `atomo` and `pedirAlGestor` use the connection they are given; `ahora` opens and closes
 * one of its own.
 */
#include "plataforma/ventanas/ClienteX11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>

namespace ClienteX11 {

// Null without a QGuiApplication, or when Qt runs on a platform other than X11.
xcb_connection_t* conexion() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomo(xcb_connection_t* c, const char* nombre) {
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(nombre)), nombre);
    // Blocks for the server's answer; the atom is created if absent, and XCB_ATOM_NONE comes back
    // on failure.
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

xcb_timestamp_t ahora() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_timestamp_t t = XCB_CURRENT_TIME;
    if (c && !xcb_connection_has_error(c)) {
        const xcb_screen_t* pantalla = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t mascara = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, 0, w, pantalla->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mascara);
        // Appending zero bytes changes nothing but still makes the server send a PropertyNotify,
        // whose timestamp is the server's time now.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c);
        // Stops at the first PropertyNotify; if the connection breaks, the wait returns null and
        // the result stays XCB_CURRENT_TIME.
        while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
            // The 0x7f mask drops the bit that marks events sent by another client.
            const bool es = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            if (es) t = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
            std::free(e);
            if (es) break;
        }
    }
    if (c) xcb_disconnect(c);
    return t;
}

void pedirAlGestor(xcb_connection_t* c, xcb_window_t w, xcb_atom_t tipo, uint32_t d0, uint32_t d1, uint32_t d2,
                   uint32_t d3) {
    const xcb_screen_iterator_t pantalla = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!pantalla.data) return;
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    m.type = tipo;
    m.data.data32[0] = d0;
    m.data.data32[1] = d1;
    m.data.data32[2] = d2;
    m.data.data32[3] = d3;
    // Nothing is flushed here: the caller flushes.
    xcb_send_event(c, 0, pantalla.data->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&m));
}

}  // namespace ClienteX11
