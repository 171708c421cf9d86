#pragma once

#include <cstdint>

#include <xcb/xcb.h>

// What this folder's X11 code asks of the X connection Qt's windows live on.
namespace ClienteX11 {

// Qt's own connection; none when the windows are not on X11.
xcb_connection_t* conexion();
// The atom of that name, created if it does not exist yet; none when the server does not answer.
xcb_atom_t atomo(xcb_connection_t* c, const char* nombre);
// The X server's time of now: the time of a property change of a window of a connection of its
// own (Qt's connection reads its events itself). XCB_CURRENT_TIME when the server cannot be reached.
xcb_timestamp_t ahora();
// The EWMH client message of type `tipo` about window `w`, sent to the root window so that the
// window manager acts on it. `d3` is the source indication in most messages (1, an application).
void pedirAlGestor(xcb_connection_t* c, xcb_window_t w, xcb_atom_t tipo, uint32_t d0 = 0, uint32_t d1 = 0,
                   uint32_t d2 = 0, uint32_t d3 = 1);

}  // namespace ClienteX11
