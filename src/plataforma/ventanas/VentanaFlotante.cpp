#include "plataforma/ventanas/VentanaFlotante.h"

#include "plataforma/ventanas/ClienteX11.h"
#include "plataforma/ventanas/Compositor.h"
#include "plataforma/ventanas/VentanasEscritorio.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QPolygonF>
#include <QWidget>
#include <QEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using ClienteX11::atomo;
using ClienteX11::conexion;

std::vector<xcb_atom_t> leerEstado(xcb_connection_t* c, xcb_window_t w, xcb_atom_t estado) {
    std::vector<xcb_atom_t> atomos;
    const auto cookie = xcb_get_property(c, 0, w, estado, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
        const auto* datos = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        atomos.assign(datos, datos + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return atomos;
}

bool mapeada(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool si = r && r->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(r);
    return si;
}

constexpr const char* nombres[] = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                   "_NET_WM_STATE_SKIP_PAGER"};

constexpr uint32_t todosLosEscritorios = 0xFFFFFFFFu;

void pedirEstados(xcb_connection_t* c, xcb_window_t w) {
    const xcb_atom_t estado = atomo(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> pedidos;
    for (const char* n : nombres) pedidos.push_back(atomo(c, n));
    // Two states per message.
    for (size_t i = 0; i < pedidos.size(); i += 2)
        ClienteX11::pedirAlGestor(c, w, estado, 1 /* _NET_WM_STATE_ADD */, pedidos[i], i + 1 < pedidos.size() ? pedidos[i + 1] : 0);
    ClienteX11::pedirAlGestor(c, w, atomo(c, "_NET_WM_DESKTOP"), todosLosEscritorios, 1, 0, 0);
}

// Qt writes the window's states itself as it maps it, from its own flags only, and a window
// manager reads the workspace as it takes the window in: the wishes are asked again once the
// window is on screen, so the window is on every workspace whatever got there first.
class AlMapear : public QObject {
public:
    static inline const QString nombre = QStringLiteral("alMapear");

    explicit AlMapear(QWindow* ventana) : QObject(ventana) {
        setObjectName(nombre);
        ventana->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        auto* ventana = static_cast<QWindow*>(objeto);
        if (evento->type() == QEvent::Expose && ventana->isExposed()) {
            if (xcb_connection_t* c = conexion()) {
                pedirEstados(c, xcb_window_t(ventana->winId()));
                xcb_flush(c);
            }
            deleteLater();
            ventana->removeEventFilter(this);
        }
        return false;
    }
};

// Under XWayland the compositor does not learn a window's X input shape: Xwayland 22.1 gives the
// window's Wayland surface no input region, so KWin 5.27 hands it every click in its rectangle,
// and mutter 43 reads the input shape but drops it again each time the window draws. A click in a
// see-through corner then goes to the window, and the compositor gives it the keyboard. (The X
// server itself still honours the shape: the click lands in an X11 window beneath, and a Wayland
// one beneath gets nothing.) What a client can still decide is the keyboard: under KWin such a window tells
// the window manager it takes the keyboard itself when offered it (ICCCM's "globally active"
// input: the input hint off, WM_TAKE_FOCUS on, as Qt lists it), and takes it only when the pointer
// is where the window draws, or when the program asked for it.
class TecladoPorForma : public QObject, public QAbstractNativeEventFilter {
public:
    static inline const QString nombre = QStringLiteral("tecladoPorForma");

    static TecladoPorForma* de(QWindow* ventana, bool crear) {
        auto* t = ventana->findChild<TecladoPorForma*>(nombre, Qt::FindDirectChildrenOnly);
        if (!t && crear) t = new TecladoPorForma(ventana);
        return t;
    }

    // Whether the window's input shape is cut, and to what (in the X server's pixels).
    bool cortada = false;
    std::vector<xcb_rectangle_t> forma;
    // When the program last asked the window manager for the keyboard. A window manager offers it
    // at once or not at all (it may refuse a program the owner is not using): the request stands
    // for two seconds, or until the offer, not until some later click in a corner.
    QElapsedTimer pedido;

    bool nativeEventFilter(const QByteArray& tipo, void* mensaje, qintptr*) override {
        if (tipo != "xcb_generic_event_t" || !ventana_) return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(mensaje);
        if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        xcb_connection_t* c = conexion();
        const auto w = ventana_->handle() ? xcb_window_t(ventana_->winId()) : XCB_NONE;
        if (!c || !w || m->window != w || m->format != 32 || m->type != atomo(c, "WM_PROTOCOLS") ||
            m->data.data32[0] != atomo(c, "WM_TAKE_FOCUS"))
            return false;
        // Qt only notes the time of the offer; taking the keyboard is the window's own doing here.
        if ((pedido.isValid() && pedido.elapsed() < 2000) || !enLoTransparente(c, w))
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, w, m->data.data32[1]);
        pedido.invalidate();
        xcb_flush(c);
        return false;
    }

    // Asks the window manager to offer the keyboard (WM_TAKE_FOCUS) instead of handing it over.
    void pedirOferta() {
        xcb_connection_t* c = conexion();
        const auto w = ventana_ && ventana_->handle() ? xcb_window_t(ventana_->winId()) : XCB_NONE;
        if (!c || !w) return;
        // WM_HINTS: flags, input, then seven words more; the input flag is bit 0.
        uint32_t datos[9] = {};
        const xcb_atom_t hints = XCB_ATOM_WM_HINTS;
        if (xcb_get_property_reply_t* r =
                xcb_get_property_reply(c, xcb_get_property(c, 0, w, hints, hints, 0, 9), nullptr)) {
            if (r->format == 32 && r->type == hints)
                std::memcpy(datos, xcb_get_property_value(r),
                            std::min<size_t>(sizeof datos, size_t(xcb_get_property_value_length(r))));
            std::free(r);
        }
        if ((datos[0] & 1u) && datos[1] == 0) return;
        datos[0] |= 1u;
        datos[1] = 0;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, hints, hints, 32, 9, datos);
    }

private:
    explicit TecladoPorForma(QWindow* ventana) : QObject(ventana), ventana_(ventana) {
        setObjectName(nombre);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    // The pointer stands in the window's rectangle but outside its input shape.
    bool enLoTransparente(xcb_connection_t* c, xcb_window_t w) const {
        if (!cortada) return false;
        xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, w), nullptr);
        if (!p) return false;
        const int x = p->win_x, y = p->win_y;
        const bool mismaPantalla = p->same_screen;
        std::free(p);
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        if (!g) return false;
        const bool dentro = mismaPantalla && x >= 0 && y >= 0 && x < g->width && y < g->height;
        std::free(g);
        if (!dentro) return false;
        return std::none_of(forma.begin(), forma.end(), [&](const xcb_rectangle_t& r) {
            return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
        });
    }

    QPointer<QWindow> ventana_;
};

// Whether the window manager is KWin (by the name it gives its check window). Once seen, kept:
// the session's window manager is not replaced under a Wayland compositor.
bool gestorKWin(xcb_connection_t* c) {
    static bool visto = false;
    if (visto) return true;
    visto = [c] {
        const auto leer = [c](xcb_window_t w, xcb_atom_t nombre, xcb_atom_t tipo) {
            QByteArray valor;
            if (xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, nombre, tipo, 0, 64), nullptr)) {
                valor = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
                std::free(r);
            }
            return valor;
        };
        const xcb_window_t raiz = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const QByteArray comprobacion = leer(raiz, atomo(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
        if (comprobacion.size() != 4) return false;
        xcb_window_t w;
        std::memcpy(&w, comprobacion.constData(), 4);
        return leer(w, atomo(c, "_NET_WM_NAME"), atomo(c, "UTF8_STRING")) == "KWin";
    }();
    return visto;
}

}  // namespace

namespace VentanaFlotante {

void fijar(QWindow* ventana) {
    xcb_connection_t* c = conexion();
    if (!c || !ventana) return;
    const auto w = xcb_window_t(ventana->winId());
    const xcb_atom_t estado = atomo(c, "_NET_WM_STATE");

    if (!mapeada(c, w)) {
        // Before mapping the window carries its wishes itself; Qt adds its own to the list.
        std::vector<xcb_atom_t> atomos = leerEstado(c, w, estado);
        for (const char* n : nombres)
            if (const xcb_atom_t a = atomo(c, n); std::find(atomos.begin(), atomos.end(), a) == atomos.end())
                atomos.push_back(a);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, estado, XCB_ATOM_ATOM, 32, uint32_t(atomos.size()),
                            atomos.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atomo(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                            &todosLosEscritorios);
        if (!ventana->findChild<QObject*>(AlMapear::nombre, Qt::FindDirectChildrenOnly)) new AlMapear(ventana);
    } else {
        pedirEstados(c, w);
    }
    xcb_flush(c);
}

void ceder(QWindow* ventana) {
    xcb_connection_t* c = conexion();
    if (!c || !ventana || !ventana->isVisible()) return;
    const auto w = xcb_window_t(ventana->winId());
    if (!mapeada(c, w)) return;
    ClienteX11::pedirAlGestor(c, w, atomo(c, "_NET_WM_STATE"), 0 /* _NET_WM_STATE_REMOVE */,
                              atomo(c, "_NET_WM_STATE_ABOVE"), 0);
    xcb_flush(c);
}

void alFrente(QWindow* ventana) {
    xcb_connection_t* c = conexion();
    if (!c || !ventana || !ventana->isVisible()) return;
    const auto w = xcb_window_t(ventana->winId());
    // Asked as a pager asks (source 2): window managers that hold back an application's restack
    // (to keep it from stealing the front) still follow it.
    ClienteX11::pedirAlGestor(c, w, atomo(c, "_NET_RESTACK_WINDOW"), 2, XCB_NONE, XCB_STACK_MODE_ABOVE, 0);
    const uint32_t arriba = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &arriba);
    xcb_flush(c);
}

bool ordinariaPropia(const QWindow* activa) {
    if (!activa || !activa->isTopLevel() || activa->flags().testFlag(Qt::WindowStaysOnTopHint)) return false;
    const Qt::WindowType tipo = activa->type();
    return tipo != Qt::Popup && tipo != Qt::ToolTip && tipo != Qt::Tool;
}

namespace {

// The floating window's side of `cederALasPropias`. It gives way as soon as such a window shows,
// not only once the window manager hands it the keyboard: a window manager may leave the keyboard
// where it was (another program's window, which the owner then sees covered by the new one), and
// the window the owner opened would otherwise lie under this one wherever there is no room beside
// it on the screen.
class CedeALasPropias : public QObject {
public:
    // Found by its name: without a meta-object of its own, a search by its class would take any
    // child of the window for it.
    static inline const QString nombre = QStringLiteral("cedeALasPropias");

    explicit CedeALasPropias(QWidget* ventana) : QObject(ventana), ventana_(ventana) {
        setObjectName(nombre);
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &CedeALasPropias::otraActiva);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        const QEvent::Type tipo = evento->type();
        if ((tipo != QEvent::Expose && tipo != QEvent::Hide) || !objeto->isWindowType()) return false;
        auto* otra = static_cast<QWindow*>(objeto);
        if (!abierta(otra)) return false;
        std::erase_if(abiertas_, [](const QPointer<QWindow>& w) { return !w || !w->isVisible(); });
        if (tipo == QEvent::Hide) {
            // The last of them closed: this one floats again.
            if (std::none_of(abiertas_.begin(), abiertas_.end(), [otra](const QPointer<QWindow>& w) { return w != otra; }))
                flotar();
            std::erase(abiertas_, otra);
        } else if (otra->isExposed() && std::find(abiertas_.begin(), abiertas_.end(), otra) == abiertas_.end()) {
            abiertas_.push_back(otra);
            cederA(otra);
        }
        return false;
    }

private:
    // An ordinary window of ours that the window manager frames (not one that passes it by, as a
    // tray icon's own window may).
    static bool abierta(const QWindow* w) {
        return ordinariaPropia(w) && !w->flags().testFlag(Qt::FramelessWindowHint) &&
               !w->flags().testFlag(Qt::BypassWindowManagerHint);
    }
    void otraActiva(QWindow* activa) {
        QWindow* propia = ventana_ ? ventana_->windowHandle() : nullptr;
        if (!propia || activa == propia) {
            flotar();
            return;
        }
        // A menu or a tip opened over a window changes nothing.
        if (activa && !activa->isTopLevel()) return;
        if (activa && (activa->type() == Qt::Popup || activa->type() == Qt::ToolTip)) return;
        if (!ordinariaPropia(activa)) {
            flotar();
            return;
        }
        cederA(activa);
    }
    void cederA(QWindow* activa) {
        QWindow* propia = ventana_ ? ventana_->windowHandle() : nullptr;
        // Asked each time: a window on its way to the screen floats as it comes, and is left to.
        if (!propia || !ventana_->isVisible() || !propia->isExposed()) return;
        cedida_ = true;
        ceder(propia);
        // Leaving the floating layer, the window may land on top of the ordinary ones (mutter puts
        // it there): the one the owner works in goes above it again.
        alFrente(activa);
    }
    void flotar() {
        if (!std::exchange(cedida_, false) || !ventana_ || !ventana_->isVisible()) return;
        if (QWindow* w = ventana_->windowHandle()) fijar(w);
    }

    QPointer<QWidget> ventana_;
    bool cedida_ = false;
    // The ordinary windows of ours on the screen that it gave way to as they showed.
    std::vector<QPointer<QWindow>> abiertas_;
};

void pedirActivacion(QWindow* ventana) {
    xcb_connection_t* c = conexion();
    if (!c || !VentanasEscritorio::anunciado("_NET_ACTIVE_WINDOW")) {
        ventana->requestActivate();
        return;
    }
    if (auto* t = TecladoPorForma::de(ventana, false)) t->pedido.start();
    // Source 1: an application's own request, which the window manager weighs by its time.
    ClienteX11::pedirAlGestor(c, xcb_window_t(ventana->winId()), atomo(c, "_NET_ACTIVE_WINDOW"), 1, ClienteX11::ahora(), XCB_NONE, 0);
    xcb_flush(c);
}

// Asks for the keyboard once the window is on the screen: a window manager ignores requests about
// a window it has not taken in yet (one just shown).
class ActivarAlMostrarse : public QObject {
public:
    static inline const QString nombre = QStringLiteral("activarAlMostrarse");

    explicit ActivarAlMostrarse(QWindow* ventana) : QObject(ventana) {
        setObjectName(nombre);
        ventana->installEventFilter(this);
    }

protected:
    // However long the window manager and the compositor take to put the window on the screen (a
    // busy machine can take seconds): the request waits for it, and goes only with a window hidden
    // again before it showed, which asks nothing.
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        auto* ventana = static_cast<QWindow*>(objeto);
        const bool expuesta = evento->type() == QEvent::Expose && ventana->isExposed();
        if (expuesta || evento->type() == QEvent::Hide) {
            ventana->removeEventFilter(this);
            if (expuesta) pedirActivacion(ventana);
            deleteLater();
        }
        return false;
    }
};

}  // namespace

void activar(QWindow* ventana) {
    if (!ventana || !ventana->isVisible()) return;
    if (ventana->isExposed()) pedirActivacion(ventana);
    // One request once it shows, however many times it was asked for meanwhile: a second one,
    // landing after the first gave the keyboard, makes the window manager hand it over again,
    // and a menu just opened on it loses the pointer's grab (and with it the item the keys chose).
    else if (!ventana->findChild<QObject*>(ActivarAlMostrarse::nombre, Qt::FindDirectChildrenOnly))
        new ActivarAlMostrarse(ventana);
}

void cederALasPropias(QWidget* ventana) {
    if (ventana && !ventana->findChild<QObject*>(CedeALasPropias::nombre, Qt::FindDirectChildrenOnly))
        new CedeALasPropias(ventana);
}

QStringList estados(QWindow* ventana) {
    QStringList lista;
    xcb_connection_t* c = conexion();
    if (!c || !ventana) return lista;
    for (xcb_atom_t a : leerEstado(c, xcb_window_t(ventana->winId()), atomo(c, "_NET_WM_STATE"))) {
        xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
        if (r) lista << QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
        std::free(r);
    }
    return lista;
}

void darForma(QWidget* ventana, const std::optional<QRegion>& zona) {
    if (!ventana || !ventana->isWindow()) return;
    // The see-through rest of the window is kept only where the compositor knows it for the
    // window's own shadow; elsewhere it is cut away, also where translucency exists.
    const bool compuesto = Compositor::sombraPropia();
    const QRegion forma = zona.value_or(QRegion());
    xcb_connection_t* c = conexion();
    const xcb_query_extension_reply_t* ext = c ? xcb_get_extension_data(c, &xcb_shape_id) : nullptr;
    const bool servidor = ext && ext->present;
    // Qt's own mask only where the server is not told the shape straight: Qt clips every repaint
    // to its mask, and a frame's rectangle cut along the pill's rounded end falls apart into a
    // rectangle per row, each painted and sent to the server on its own. The server cuts what
    // the window shows by its shape anyway.
    // Qt's own mask cannot be empty (that clears it): an empty shape is the server's alone.
    const QRegion recorte = servidor || compuesto || (forma.isEmpty() && Compositor::activo()) ? QRegion() : forma;
    if (ventana->mask() != recorte) {
        if (recorte.isEmpty()) ventana->clearMask();
        else ventana->setMask(recorte);
    }

    // On X11 the shapes are given straight to the server, every time: a window manager that
    // frames the window copies them to its frame only when told they changed. Clicks are limited
    // by the input shape wherever the window is cut or keeps a see-through margin.
    if (!servidor) return;
    const auto w = xcb_window_t(ventana->winId());
    const double dpr = ventana->devicePixelRatioF();
    std::vector<xcb_rectangle_t> rectangulos;
    for (const QRect& r : forma) {
        const int x0 = int(std::floor(r.left() * dpr)), y0 = int(std::floor(r.top() * dpr));
        const int x1 = int(std::ceil((r.left() + r.width()) * dpr)), y1 = int(std::ceil((r.top() + r.height()) * dpr));
        rectangulos.push_back({int16_t(x0), int16_t(y0), uint16_t(x1 - x0), uint16_t(y1 - y0)});
    }
    const auto dar = [&](xcb_shape_kind_t clase) {
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, clase, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                             uint32_t(rectangulos.size()), rectangulos.data());
    };
    const auto quitar = [&](xcb_shape_kind_t clase) { xcb_shape_mask(c, XCB_SHAPE_SO_SET, clase, w, 0, 0, XCB_NONE); };
    if (!zona) {
        quitar(XCB_SHAPE_SK_BOUNDING);
        quitar(XCB_SHAPE_SK_INPUT);
    } else if (forma.isEmpty()) {
        // Nothing to show: no clicks, and without a compositor no pixel either. With one the
        // window keeps its rectangle, all of it see-through: a compositor may lose track of a
        // window whose shape is empty and leave its last picture on the screen.
        if (!Compositor::activo()) dar(XCB_SHAPE_SK_BOUNDING);
        else quitar(XCB_SHAPE_SK_BOUNDING);
        dar(XCB_SHAPE_SK_INPUT);
    } else if (compuesto) {
        quitar(XCB_SHAPE_SK_BOUNDING);
        dar(XCB_SHAPE_SK_INPUT);
    } else {
        // The input shape too, not only the bounding one: the X server clips clicks to the
        // bounding shape by itself, but XWayland hands the compositor the input shape alone, and
        // a compositor would give the window every click (and the keyboard) in its rectangle.
        dar(XCB_SHAPE_SK_BOUNDING);
        dar(XCB_SHAPE_SK_INPUT);
    }
    // KWin alone for now: under mutter 43 the island and the chat, taking the keyboard this way,
    // were left mapped but out of sight after a few rounds of showing and hiding.
    if (Compositor::sesionWayland() && ventana->windowHandle() && gestorKWin(c)) {
        TecladoPorForma* t = TecladoPorForma::de(ventana->windowHandle(), zona.has_value());
        if (t) {
            t->cortada = zona.has_value();
            t->forma = rectangulos;
            if (t->cortada) t->pedirOferta();
        }
    }
    // Where the compositor can blur what lies behind a window (KWin reads this hint), the glass
    // asks for it over its shape; the fill stays dense enough to read well without it.
    const xcb_atom_t desenfoque = atomo(c, "_KDE_NET_WM_BLUR_BEHIND_REGION");
    if (Compositor::activo() && zona && !forma.isEmpty()) {
        std::vector<uint32_t> datos;
        for (const xcb_rectangle_t& r : rectangulos) datos.insert(datos.end(), {uint32_t(r.x), uint32_t(r.y), r.width, r.height});
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, desenfoque, XCB_ATOM_CARDINAL, 32, uint32_t(datos.size()),
                            datos.data());
    } else {
        xcb_delete_property(c, w, desenfoque);
    }
    xcb_flush(c);
}

QRegion region(const QPainterPath& camino) {
    QRegion r;
    for (const QPolygonF& trozo : camino.toFillPolygons()) r += QRegion(trozo.toPolygon(), Qt::WindingFill);
    return r;
}

void marcarSombra(QWidget* ventana, const QMargins& sombra) {
    xcb_connection_t* c = conexion();
    if (!c || !ventana || !ventana->isWindow()) return;
    const auto w = xcb_window_t(ventana->winId());
    const xcb_atom_t extensiones = atomo(c, "_GTK_FRAME_EXTENTS");
    if (sombra.isNull()) {
        xcb_delete_property(c, w, extensiones);
    } else {
        const double dpr = ventana->devicePixelRatioF();
        const auto px = [dpr](int v) { return uint32_t(std::max(0L, std::lround(v * dpr))); };
        const uint32_t datos[4] = {px(sombra.left()), px(sombra.right()), px(sombra.top()), px(sombra.bottom())};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, extensiones, XCB_ATOM_CARDINAL, 32, 4, datos);
    }
    xcb_flush(c);
}

void seguirCompositor(QWidget* ventana, std::function<void()> alCambiar) {
    if (!ventana || !alCambiar) return;
    QObject::connect(&Compositor::observador(), &Compositor::Observador::cambio, ventana,
                     [f = std::move(alCambiar)](bool) { f(); });
}

namespace {
std::vector<uint32_t> leerCardinales(QWidget* ventana, const char* nombre) {
    std::vector<uint32_t> valores;
    xcb_connection_t* c = conexion();
    if (!c || !ventana) return valores;
    const auto cookie = xcb_get_property(c, 0, xcb_window_t(ventana->winId()), atomo(c, nombre), XCB_ATOM_CARDINAL, 0, 4096);
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr)) {
        if (r->format == 32 && r->type == XCB_ATOM_CARDINAL) {
            const auto* d = static_cast<const uint32_t*>(xcb_get_property_value(r));
            valores.assign(d, d + xcb_get_property_value_length(r) / 4);
        } else if (r->type != XCB_ATOM_NONE) {
            valores.push_back(0xFFFFFFFFu);  // something else than expected: not empty
        }
        std::free(r);
    }
    return valores;
}
}  // namespace

QMargins sombraMarcada(QWidget* ventana) {
    const auto v = leerCardinales(ventana, "_GTK_FRAME_EXTENTS");
    if (v.size() != 4) return {};
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

}  // namespace VentanaFlotante
