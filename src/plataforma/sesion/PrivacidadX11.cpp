/*
 * Tells whether screen capture works under X11, in two steps. probarPantallaX11 first checks that
 * a connection to the default display opens at all, giving noOfrecida when it does not. It then
 * reads one pixel of that display's root window, giving funciona or noFunciona by whether the read
 * returned data. Each step opens and closes its own connection, and nothing is kept between calls.
 */
#include "plataforma/sesion/PrivacidadVias.h"

// The X11 way: the display named by DISPLAY answers, or not.

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Reads one pixel of the root window: the plainest proof that this X session lets us capture.
bool leerPixelRaiz() {
    int numero = 0;
    xcb_connection_t* conexion = xcb_connect(nullptr, &numero);
    if (!conexion || xcb_connection_has_error(conexion)) {
        if (conexion) xcb_disconnect(conexion);
        return false;
    }
    const xcb_setup_t* montaje = xcb_get_setup(conexion);
    xcb_screen_iterator_t pantallas = xcb_setup_roots_iterator(montaje);
    // xcb_connect stored the default screen's index in numero, so stepping that many times lands
    // on its root; with index 1 the first screen is skipped. If rem runs out first, bien stays
    // false.
    for (int i = 0; i < numero && pantallas.rem; ++i) xcb_screen_next(&pantallas);
    bool bien = false;
    if (pantallas.rem) {
        const xcb_window_t raiz = pantallas.data->root;
        xcb_get_image_cookie_t galleta =
            xcb_get_image(conexion, XCB_IMAGE_FORMAT_Z_PIXMAP, raiz, 0, 0, 1, 1, ~0u);
        xcb_generic_error_t* error = nullptr;
        xcb_get_image_reply_t* imagen = xcb_get_image_reply(conexion, galleta, &error);
        bien = imagen && !error && xcb_get_image_data_length(imagen) > 0;
        // Both the reply and the error come back allocated by xcb and are released with free.
        // Either may be null, which free accepts.
        std::free(imagen);
        std::free(error);
    }
    xcb_disconnect(conexion);
    return bien;
}

}  // namespace

bool PrivacidadVias::pantallaX11Disponible() {
    xcb_connection_t* conexion = xcb_connect(nullptr, nullptr);
    const bool bien = conexion && !xcb_connection_has_error(conexion);
    if (conexion) xcb_disconnect(conexion);
    return bien;
}

Privacidad::Captura PrivacidadVias::probarPantallaX11() {
    if (!pantallaX11Disponible()) return Privacidad::Captura::noOfrecida;
    return leerPixelRaiz() ? Privacidad::Captura::funciona : Privacidad::Captura::noFunciona;
}
