#include "plataforma/ventanas/ClienteX11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>

namespace ClienteX11 {

xcb_connection_t* conexion() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomo(xcb_connection_t* c, const char* nombre) {
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(nombre)), nombre);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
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
    xcb_send_event(c, 0, pantalla.data->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&m));
}

}  // namespace ClienteX11
