#include "plataforma/ventanas/FondoBandeja.h"

#include "plataforma/ventanas/ClienteX11.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using ClienteX11::atomo;

QByteArray propiedad(xcb_connection_t* c, xcb_window_t w, xcb_atom_t nombre, xcb_atom_t tipo, uint32_t largo = 1024) {
    QByteArray valor;
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, nombre, tipo, 0, largo), nullptr)) {
        if (r->type == tipo)
            valor = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
    }
    return valor;
}

std::vector<uint32_t> palabras(const QByteArray& datos) {
    std::vector<uint32_t> v(size_t(datos.size()) / 4);
    if (!v.empty()) std::memcpy(v.data(), datos.constData(), v.size() * 4);
    return v;
}

// The brightness (0–255) of most of what window `w` shows in `zona` (its own coordinates; the
// whole window when empty): the median, so that icons drawn over a panel count for little. Only
// windows of 24 or 32 bits a pixel, as every desktop has them now.
std::optional<int> brillo(xcb_connection_t* c, xcb_window_t w, xcb_rectangle_t zona = {}) {
    if (zona.width == 0) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        if (!g) return std::nullopt;
        zona = {0, 0, g->width, g->height};
        std::free(g);
    }
    if (zona.width == 0 || zona.height == 0) return std::nullopt;
    xcb_get_image_reply_t* imagen = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, zona.x, zona.y, zona.width, zona.height, ~0u), nullptr);
    if (!imagen) return std::nullopt;
    std::optional<int> resultado;
    const int largo = xcb_get_image_data_length(imagen);
    if ((imagen->depth == 24 || imagen->depth == 32) && largo >= int(zona.width) * zona.height * 4) {
        const auto* p = xcb_get_image_data(imagen);
        // Every fourth pixel or so is enough for a panel's shade.
        std::vector<int> brillos;
        const int total = zona.width * zona.height;
        for (int i = 0; i < total; i += 3) {
            const uint8_t* px = p + 4 * i;  // blue, green, red
            brillos.push_back((299 * px[2] + 587 * px[1] + 114 * px[0]) / 1000);
        }
        if (!brillos.empty()) {
            std::nth_element(brillos.begin(), brillos.begin() + brillos.size() / 2, brillos.end());
            resultado = brillos[brillos.size() / 2];
        }
    }
    std::free(imagen);
    return resultado;
}

Esquema segunBrillo(int b) { return b < 128 ? Esquema::oscuro : Esquema::claro; }

// The top-level window (a child of the root) that shows at `punto` on the screen, and that point
// in its own coordinates.
std::optional<std::pair<xcb_window_t, QPoint>> ventanaEn(xcb_connection_t* c, xcb_window_t raiz, QPoint punto) {
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, raiz, raiz, int16_t(punto.x()), int16_t(punto.y())), nullptr);
    if (!r) return std::nullopt;
    const xcb_window_t hija = r->child;
    std::free(r);
    if (hija == XCB_NONE) return std::nullopt;
    xcb_translate_coordinates_reply_t* dentro = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, raiz, hija, int16_t(punto.x()), int16_t(punto.y())), nullptr);
    if (!dentro) return std::nullopt;
    const QPoint p(dentro->dst_x, dentro->dst_y);
    std::free(dentro);
    return std::make_pair(hija, p);
}

bool visible(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool si = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return si;
}

}  // namespace

namespace FondoBandeja {

std::optional<Esquema> esquema(const QRect& icono) {
    xcb_connection_t* c = ClienteX11::conexion();
    if (!c) return std::nullopt;
    const xcb_screen_t* pantalla = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!pantalla) return std::nullopt;
    const xcb_window_t raiz = pantalla->root;

    // An XEmbed tray: the colours it states for its icons.
    xcb_get_selection_owner_reply_t* dueno =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atomo(c, "_NET_SYSTEM_TRAY_S0")), nullptr);
    const xcb_window_t bandeja = dueno ? dueno->owner : xcb_window_t(XCB_NONE);
    std::free(dueno);
    if (bandeja != XCB_NONE) {
        const std::vector<uint32_t> colores =
            palabras(propiedad(c, bandeja, atomo(c, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 12));
        if (colores.size() >= 3) {
            // The foreground the panel wants (16 bits a channel): light on a dark panel.
            const int b = int((299 * (colores[0] >> 8) + 587 * (colores[1] >> 8) + 114 * (colores[2] >> 8)) / 1000);
            return b >= 128 ? Esquema::oscuro : Esquema::claro;
        }
    }

    // Round the docked icon, in the panel's window (the icon itself is the smaller part).
    if (icono.isValid()) {
        const qreal dpr = qGuiApp && qGuiApp->primaryScreen() ? qGuiApp->primaryScreen()->devicePixelRatio() : 1;
        const QRect real(QPoint(qRound(icono.x() * dpr), qRound(icono.y() * dpr)),
                         QSize(qRound(icono.width() * dpr), qRound(icono.height() * dpr)));
        if (const auto suya = ventanaEn(c, raiz, real.center())) {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, suya->first), nullptr);
            if (g) {
                const QRect ventana(0, 0, g->width, g->height);
                std::free(g);
                const QRect alrededor =
                    QRect(suya->second - QPoint(real.width() / 2, real.height() / 2), real.size())
                        .adjusted(-8, -8, 8, 8)
                        .intersected(ventana);
                if (!alrededor.isEmpty())
                    if (const auto b = brillo(c, suya->first,
                                              {int16_t(alrededor.x()), int16_t(alrededor.y()), uint16_t(alrededor.width()),
                                               uint16_t(alrededor.height())}))
                        return segunBrillo(*b);
            }
        }
    }

    // The desktop's panels, where a StatusNotifierItem host draws the icon: the windows the window
    // manager lists, and the root's own children where none does.
    std::vector<uint32_t> ventanas =
        palabras(propiedad(c, raiz, atomo(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096));
    if (xcb_query_tree_reply_t* arbol = xcb_query_tree_reply(c, xcb_query_tree(c, raiz), nullptr)) {
        const xcb_window_t* hijas = xcb_query_tree_children(arbol);
        ventanas.insert(ventanas.end(), hijas, hijas + xcb_query_tree_children_length(arbol));
        std::free(arbol);
    }
    const xcb_atom_t tipo = atomo(c, "_NET_WM_WINDOW_TYPE"), muelle = atomo(c, "_NET_WM_WINDOW_TYPE_DOCK");
    std::vector<int> brillos;
    std::vector<uint32_t> vistas;
    for (const uint32_t w : ventanas) {
        if (std::find(vistas.begin(), vistas.end(), w) != vistas.end()) continue;
        vistas.push_back(w);
        const std::vector<uint32_t> tipos = palabras(propiedad(c, w, tipo, XCB_ATOM_ATOM, 16));
        if (std::find(tipos.begin(), tipos.end(), muelle) == tipos.end() || !visible(c, w)) continue;
        if (const auto b = brillo(c, w)) brillos.push_back(*b);
    }
    if (brillos.empty()) return std::nullopt;
    std::sort(brillos.begin(), brillos.end());
    return segunBrillo(brillos[brillos.size() / 2]);
}

}  // namespace FondoBandeja
