/*
 * Applies EWMH window-manager hints to the program's desktop windows over its XCB connection, and
 * reads them back for checks. Each public call gets the connection from ClienteX11 and returns at
 * once (nothing, an empty list, -1 or false) when there is none. Both placement calls go through
 * `aplicar`, which asks the window manager with client messages and also writes the merged
 * _NET_WM_STATE and _NET_WM_DESKTOP properties on the window. The reads use `leerAtomos` or a
 * direct property request, and every reply is freed.
 */
#include "plataforma/ventanas/VentanasEscritorio.h"

#include "plataforma/ventanas/ClienteX11.h"
#include "plataforma/ventanas/Compositor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace VentanasEscritorio {
namespace {

using ClienteX11::atomo;
using ClienteX11::conexion;

// The first screen's root window, or none when the setup lists no screen; `anunciado` reads the
// window manager's _NET_SUPPORTED list from it.
xcb_window_t raiz(xcb_connection_t* c) {
    const xcb_setup_t* s = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(s);
    return it.data ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// The length asked for is in 4-byte units, so at most 64 atoms come back. Another format, a
// missing property or a failed request gives an empty list. The value length is in bytes: 3 atoms
// give 12 bytes, and 12 / 4 = 3.
std::vector<xcb_atom_t> leerAtomos(xcb_connection_t* c, xcb_window_t w, xcb_atom_t propiedad) {
    std::vector<xcb_atom_t> atomos;
    auto peticion = xcb_get_property(c, 0, w, propiedad, XCB_ATOM_ATOM, 0, 64);
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(c, peticion, nullptr)) {
        if (r->format == 32) {
            auto* datos = static_cast<xcb_atom_t*>(xcb_get_property_value(r));
            atomos.assign(datos, datos + xcb_get_property_value_length(r) / 4);
        }
        free(r);
    }
    return atomos;
}

void aplicar(QWidget* ventana, const std::vector<const char*>& estados) {
    xcb_connection_t* c = conexion();
    if (!c || !ventana) return;
    const auto w = static_cast<xcb_window_t>(ventana->winId());
    const xcb_atom_t netEstado = atomo(c, "_NET_WM_STATE");
    const xcb_atom_t netEscritorio = atomo(c, "_NET_WM_DESKTOP");

    // Merge with what the window already has, so that Qt's own states stay.
    std::vector<xcb_atom_t> atomos = leerAtomos(c, w, netEstado);
    // Each state goes into the list only once, and is also asked of the window manager with action
    // 1 (add), which covers a window it already manages.
    for (const char* nombre : estados) {
        const xcb_atom_t a = atomo(c, nombre);
        if (std::find(atomos.begin(), atomos.end(), a) == atomos.end()) atomos.push_back(a);
        ClienteX11::pedirAlGestor(c, w, netEstado, 1 /* add */, a, 0);
    }
    // REPLACE writes the merged list, so the states the window already had stay beside the new
    // ones.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netEstado, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atomos.size()), atomos.data());

    const uint32_t todos = 0xFFFFFFFFu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netEscritorio, XCB_ATOM_CARDINAL, 32, 1, &todos);
    // No reply is awaited, so the flush is what sends the queued requests now.
    ClienteX11::pedirAlGestor(c, w, netEscritorio, todos, 0, 0);
    xcb_flush(c);
}

}  // namespace

bool hayX11() { return conexion() != nullptr; }

std::optional<QPoint> puntero() {
    if (hayX11() && Compositor::sesionWayland()) return std::nullopt;
    return QCursor::pos();
}

void comoWidgetDeEscritorio(QWidget* ventana) {
    aplicar(ventana, {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                      "_NET_WM_STATE_SKIP_PAGER"});
}

void widgetDelante(QWidget* ventana, bool delante) {
    xcb_connection_t* c = conexion();
    // Only a shown window is changed.
    if (!c || !ventana || !ventana->isVisible()) return;
    const auto w = static_cast<xcb_window_t>(ventana->winId());
    const xcb_atom_t estado = atomo(c, "_NET_WM_STATE");
    // 0 removes a state, 1 adds it.
    ClienteX11::pedirAlGestor(c, w, estado, delante ? 0 : 1, atomo(c, "_NET_WM_STATE_BELOW"), 0);
    ClienteX11::pedirAlGestor(c, w, estado, delante ? 1 : 0, atomo(c, "_NET_WM_STATE_ABOVE"), 0);
    xcb_flush(c);
}

void comoTarjetaFlotante(QWidget* ventana) {
    aplicar(ventana, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                      "_NET_WM_STATE_SKIP_PAGER"});
}

QStringList estado(QWidget* ventana) {
    QStringList nombres;
    xcb_connection_t* c = conexion();
    if (!c || !ventana) return nombres;
    const auto w = static_cast<xcb_window_t>(ventana->winId());
    // Each atom's name costs its own round trip; an atom whose name request fails is left out of
    // the list.
    for (xcb_atom_t a : leerAtomos(c, w, atomo(c, "_NET_WM_STATE"))) {
        auto peticion = xcb_get_atom_name(c, a);
        if (xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, peticion, nullptr)) {
            nombres << QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
            free(r);
        }
    }
    return nombres;
}

int64_t escritorio(QWidget* ventana) {
    xcb_connection_t* c = conexion();
    if (!c || !ventana) return -1;
    const auto w = static_cast<xcb_window_t>(ventana->winId());
    int64_t valor = -1;
    // One CARDINAL is read and kept only when exactly 4 bytes came back, so a missing property
    // leaves -1. The all-desktops value 0xFFFFFFFF reads as 4294967295, not as -1.
    auto peticion = xcb_get_property(c, 0, w, atomo(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1);
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(c, peticion, nullptr)) {
        if (r->format == 32 && xcb_get_property_value_length(r) == 4)
            valor = *static_cast<uint32_t*>(xcb_get_property_value(r));
        free(r);
    }
    return valor;
}

bool anunciado(const char* hint) {
    xcb_connection_t* c = conexion();
    if (!c) return false;
    const xcb_atom_t buscado = atomo(c, hint);
    bool hay = false;
    // At most 4096 atoms of the root's list are read.
    auto peticion = xcb_get_property(c, 0, raiz(c), atomo(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096);
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(c, peticion, nullptr)) {
        if (r->format == 32) {
            const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            // The hint counts as found when the search stops before the end of the list.
            hay = std::find(a, a + xcb_get_property_value_length(r) / 4, buscado) != a + xcb_get_property_value_length(r) / 4;
        }
        free(r);
    }
    return hay;
}

}  // namespace VentanasEscritorio
