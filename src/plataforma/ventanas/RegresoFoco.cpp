#include "plataforma/ventanas/RegresoFoco.h"

#include "plataforma/base/Registro.h"
#include "plataforma/ventanas/ClienteX11.h"
#include "plataforma/ventanas/VentanasEscritorio.h"

#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <vector>
#include <utility>

namespace {

// The other program's window the person was in before one of ours took the keyboard.
xcb_window_t previa = XCB_NONE;
// Another program's floating window that had it (out of the window cycling): its chat, where the
// person was typing, or its island, which goes by itself with the menu that sent the person here.
// Asked for first while it still shows.
xcb_window_t previaFlotante = XCB_NONE;
QPointer<QWidget> preferida;
// Counts the showings of the followed windows: a window shown after another one hid takes the
// keyboard itself, and nothing is given back over it.
quint64 mostradas = 0;

xcb_window_t leerActiva(xcb_connection_t* c) {
    const xcb_screen_t* pantalla = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!pantalla) return XCB_NONE;
    const auto cookie = xcb_get_property(c, 0, pantalla->root, ClienteX11::atomo(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    xcb_window_t w = XCB_NONE;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4) w = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    return w;
}

bool esNuestra(xcb_window_t w) {
    for (const QWindow* v : QGuiApplication::allWindows())
        if (v->handle() && xcb_window_t(v->winId()) == w) return true;
    return false;
}

// Still on the screen: it exists and is mapped (a closed or minimized window is not asked for).
bool visible(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool si = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return si;
}

std::vector<xcb_atom_t> atomos(xcb_connection_t* c, xcb_window_t w, const char* propiedad, xcb_atom_t tipo) {
    std::vector<xcb_atom_t> lista;
    const auto cookie = xcb_get_property(c, 0, w, ClienteX11::atomo(c, propiedad), tipo, 0, 4096);
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr)) {
        if (r->format == 32) {
            const auto* datos = static_cast<const uint32_t*>(xcb_get_property_value(r));
            lista.assign(datos, datos + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
    }
    return lista;
}

// Kept out of the taskbar: a floating window of a program, not one a person works in.
bool flotante(xcb_connection_t* c, xcb_window_t w) {
    const std::vector<xcb_atom_t> estado = atomos(c, w, "_NET_WM_STATE", XCB_ATOM_ATOM);
    return std::find(estado.begin(), estado.end(), ClienteX11::atomo(c, "_NET_WM_STATE_SKIP_TASKBAR")) != estado.end();
}

// The managed windows, topmost first.
std::vector<xcb_window_t> apiladas(xcb_connection_t* c) {
    const xcb_screen_t* pantalla = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!pantalla) return {};
    std::vector<xcb_window_t> lista = atomos(c, pantalla->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    std::reverse(lista.begin(), lista.end());
    return lista;
}

void pedir(xcb_connection_t* c, xcb_window_t w) {
    // Source 2: the person's own choice, as a pager or a task bar asks; granted without the
    // focus-stealing rules an application's request meets.
    ClienteX11::pedirAlGestor(c, w, ClienteX11::atomo(c, "_NET_ACTIVE_WINDOW"), 2, ClienteX11::ahora(), XCB_NONE, 0);
    xcb_flush(c);
}

xcb_connection_t* conGestor() {
    xcb_connection_t* c = ClienteX11::conexion();
    return c && VentanasEscritorio::anunciado("_NET_ACTIVE_WINDOW") ? c : nullptr;
}

bool pedirLaNuestra(xcb_connection_t* c, QWidget* ventana) {
    if (!ventana || !ventana->isVisible() || !ventana->windowHandle() || !ventana->windowHandle()->handle()) return false;
    pedir(c, xcb_window_t(ventana->windowHandle()->winId()));
    return true;
}

// True when a window was asked for.
bool devolver(quint64 mostradasAlCerrar, QWidget* antes) {
    xcb_connection_t* c = conGestor();
    if (!c || mostradas != mostradasAlCerrar) return false;
    for (QWidget* nuestra : {static_cast<QWidget*>(preferida), antes})
        if (pedirLaNuestra(c, nuestra)) {
            Registro::escribir(QStringLiteral("[ventanas] el teclado vuelve a ") + nuestra->windowTitle());
            return true;
        }
    for (const xcb_window_t otra : {previaFlotante, previa})
        if (otra != XCB_NONE && visible(c, otra)) {
            Registro::escribir(QStringLiteral("[ventanas] el teclado vuelve a la ventana 0x") + QString::number(otra, 16));
            pedir(c, otra);
            return true;
        }
    return false;
}

class Seguidor : public QObject {
public:
    static inline const QString nombre = QStringLiteral("regresoFoco");

    explicit Seguidor(QWidget* ventana) : QObject(ventana) {
        setObjectName(nombre);
        ventana->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        auto* ventana = static_cast<QWidget*>(objeto);
        if (evento->type() == QEvent::Show && ventana->isWindow()) {
            ++mostradas;
            devuelto_ = false;
            // One of ours that has the keyboard now (another window's popup counts as its window).
            antes_ = nullptr;
            // Not a floating one (the island): it may go before this one does.
            if (QWidget* activa = QApplication::activeWindow(); activa && activa != ventana && !activa->isAncestorOf(ventana) &&
                                                                 !activa->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
                antes_ = activa;
            // Read before the window is mapped and takes the keyboard.
            if (xcb_connection_t* c = ClienteX11::conexion()) {
                const xcb_window_t activa = leerActiva(c);
                if (activa != XCB_NONE && !esNuestra(activa)) {
                    previa = activa;
                    previaFlotante = XCB_NONE;
                }
            }
        } else if (evento->type() == QEvent::WindowActivate) {
            conTeclado_ = true;
        } else if (evento->type() == QEvent::WindowDeactivate) {
            // A window being hidden loses the keyboard before its hide event comes: that loss is
            // the hiding's (the window had the keyboard), not the person's going elsewhere.
            conTeclado_ = ventana->isHidden();
        } else if (evento->type() == QEvent::Hide && ventana->isWindow()) {
            if (std::exchange(devuelto_, false)) {
                // Given back already, before the window went.
            } else if (conTeclado_ || ventana->isActiveWindow()) {
                // Once the hide has reached the server: the window manager then takes the
                // unmapping first and this request after it.
                const quint64 ahora = mostradas;
                QTimer::singleShot(0, qApp, [ahora, antes = antes_] { devolver(ahora, antes); });
            }
            conTeclado_ = false;
        }
        return false;
    }

public:
    // Gives the keyboard back now, while the window still shows, when it has it.
    void devolverYa(QWidget* ventana) {
        if (devuelto_ || !(conTeclado_ || ventana->isActiveWindow())) return;
        devuelto_ = true;
        conTeclado_ = false;
        devolver(mostradas, antes_);
    }

private:
    bool conTeclado_ = false;
    bool devuelto_ = false;
    QPointer<QWidget> antes_;
};

}  // namespace

namespace RegresoFoco {

void seguir(QWidget* ventana) {
    if (ventana && !ventana->findChild<QObject*>(Seguidor::nombre, Qt::FindDirectChildrenOnly)) new Seguidor(ventana);
}

void preferir(QWidget* ventana) { preferida = ventana; }

void antesDeOcultar(QWidget* ventana) {
    if (!ventana) return;
    if (auto* s = static_cast<Seguidor*>(ventana->findChild<QObject*>(Seguidor::nombre, Qt::FindDirectChildrenOnly)))
        s->devolverYa(ventana);
}

void activar(QWidget* ventana) {
    if (xcb_connection_t* c = conGestor(); c && ventana) pedirLaNuestra(c, ventana->window());
}

void recordar() {
    xcb_connection_t* c = ClienteX11::conexion();
    if (!c) return;
    const xcb_window_t activa = leerActiva(c);
    if (activa != XCB_NONE && esNuestra(activa)) return;
    previaFlotante = XCB_NONE;
    if (activa != XCB_NONE && !flotante(c, activa)) {
        previa = activa;
        return;
    }
    // A window that floats out of the window cycling may stay (another program's chat) or go by
    // itself (its island, with the menu that sent the person here), and then none may have the
    // keyboard a moment after it went: the window the person works in is the topmost ordinary one.
    previaFlotante = activa;
    for (xcb_window_t w : apiladas(c))
        if (w != activa && !esNuestra(w) && visible(c, w) && !flotante(c, w)) {
            previa = w;
            return;
        }
}

bool devolverAhora() {
    Registro::escribir(QStringLiteral("[ventanas] el teclado vuelve a 0x") + QString::number(previa, 16) +
                       (conGestor() ? QString() : QStringLiteral(" (sin gestor de ventanas)")));
    return devolver(mostradas, nullptr);
}

void tomada() { ++mostradas; }

uint32_t recordada() { return previa; }

uint32_t activa() {
    xcb_connection_t* c = ClienteX11::conexion();
    return c ? leerActiva(c) : 0;
}

}  // namespace RegresoFoco
