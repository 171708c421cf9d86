#pragma once

// The test's X screen as the owner sees and clicks it: a plain window put under the window being
// tested, the colour of one pixel on the screen, and a click of the real pointer.

#include "comun/Ayudas.h"

#include <QAbstractNativeEventFilter>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <xcb/xcb.h>

namespace pruebas {

// A plain window of one colour, counting the clicks it gets.
class Fondo : public QWidget {
public:
    explicit Fondo(QColor color) : QWidget(nullptr, Qt::FramelessWindowHint), color_(color) {}
    int clics = 0;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }
    void mousePressEvent(QMouseEvent*) override { ++clics; }

private:
    QColor color_;
};

// This process's connection to the X server, or none when it is not on X.
inline xcb_connection_t* conexionX() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Where the X server has the window now, on the root's coordinates, if it is mapped and viewable
// there; empty otherwise. Qt's own geometry is what it asked or last heard, not where the window
// manager put it.
inline QRect enElServidor(const QWidget& w) {
    xcb_connection_t* c = conexionX();
    if (!c || !w.windowHandle()) return {};
    const xcb_window_t ventana = xcb_window_t(w.winId());
    const xcb_window_t raiz = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto atributos = xcb_get_window_attributes(c, ventana);
    const auto medida = xcb_get_geometry(c, ventana);
    const auto sitio = xcb_translate_coordinates(c, ventana, raiz, 0, 0);
    auto* a = xcb_get_window_attributes_reply(c, atributos, nullptr);
    auto* m = xcb_get_geometry_reply(c, medida, nullptr);
    auto* s = xcb_translate_coordinates_reply(c, sitio, nullptr);
    QRect r;
    if (a && m && s && a->map_state == XCB_MAP_STATE_VIEWABLE) r = QRect(s->dst_x, s->dst_y, m->width, m->height);
    std::free(a);
    std::free(m);
    std::free(s);
    return r;
}

// Runs the event loop until the program has handled every event the X server had sent it so far:
// a message sent to ourselves through the server comes back after them, in order.
inline bool alDiaConX(const QWidget& w) {
    xcb_connection_t* c = conexionX();
    if (!c || !w.windowHandle()) return false;
    class Eco : public QAbstractNativeEventFilter {
    public:
        explicit Eco(xcb_atom_t tipo) : tipo_(tipo) {}
        xcb_atom_t tipo() const { return tipo_; }
        bool volvio = false;
        bool nativeEventFilter(const QByteArray& clase, void* mensaje, qintptr*) override {
            if (clase != "xcb_generic_event_t") return false;
            auto* e = static_cast<xcb_generic_event_t*>(mensaje);
            if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
            if (reinterpret_cast<xcb_client_message_event_t*>(e)->type != tipo_) return false;
            volvio = true;
            return true;
        }

    private:
        xcb_atom_t tipo_;
    };
    static const char nombre[] = "ZENTU_PRUEBA_ECO";
    auto* atomo = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof nombre - 1, nombre), nullptr);
    if (!atomo) return false;
    Eco eco(atomo->atom);
    std::free(atomo);
    QCoreApplication::instance()->installNativeEventFilter(&eco);
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = xcb_window_t(w.winId());
    m.type = eco.tipo();
    xcb_send_event(c, 0, m.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(c);
    const bool volvio = esperarHasta([&] { return eco.volvio; }, 20000);
    QCoreApplication::instance()->removeNativeEventFilter(&eco);
    asentar();
    return volvio;
}

// Shows a plain window at `donde`; a window manager may first place it by its own rules, then
// it is moved where it belongs. False if it was not shown there in time. Done once the X server
// has it viewable there and the program has handled what the server told it of that (the move,
// the exposure and its painting).
inline bool ponerEn(QWidget& w, const QRect& donde) {
    w.setGeometry(donde);
    w.show();
    if (!esperarHasta([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, 20000)) return false;
    if (!esperarHasta(
            [&] {
                if (w.geometry() != donde) w.setGeometry(donde);
                return w.geometry() == donde && enElServidor(w) == donde;
            },
            20000))
        return false;
    return alDiaConX(w) && w.geometry() == donde;
}

// The colour the screen shows at `p`, whatever window it belongs to.
inline QColor enPantalla(QPoint p) {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0) : QColor();
}

// The corners of `g`, `dentro` pixels inside it, that the screen shows (nearly) black: where a
// window draws nothing of its own, what lies beneath must show. Empty when none is; else each
// corner as "x,y #colour; ".
inline std::string esquinasNegras(const QRect& g, int dentro = 1, int umbral = 16) {
    std::string negras;
    for (const QPoint& p : {g.topLeft() + QPoint(dentro, dentro), g.topRight() + QPoint(-dentro, dentro),
                            g.bottomLeft() + QPoint(dentro, -dentro), g.bottomRight() + QPoint(-dentro, -dentro)}) {
        const QColor c = enPantalla(p);
        if (std::max({c.red(), c.green(), c.blue()}) < umbral)
            negras += std::to_string(p.x()) + "," + std::to_string(p.y()) + " " + c.name().toStdString() + "; ";
    }
    return negras;
}

inline bool parecido(const QColor& a, const QColor& b, int tolerancia = 12) {
    return std::abs(a.red() - b.red()) <= tolerancia && std::abs(a.green() - b.green()) <= tolerancia &&
           std::abs(a.blue() - b.blue()) <= tolerancia;
}

inline bool xdotool(const QStringList& argumentos) {
    return QProcess::execute(QStringLiteral("xdotool"), argumentos) == 0;
}

// The real pointer moves to `p` and clicks there.
inline bool clic(QPoint p) {
    return xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                    QStringLiteral("1")});
}

}  // namespace pruebas
