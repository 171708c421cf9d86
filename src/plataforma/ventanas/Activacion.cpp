#include "plataforma/ventanas/Activacion.h"

#include "plataforma/base/Registro.h"
#include "plataforma/ventanas/ClienteX11.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace Activacion {

namespace {

QString& delArranque() {
    static QString token;
    return token;
}

struct Pendiente {
    QString token;
    QPointer<QTimer> fin;
};
Pendiente& pendiente() {
    static Pendiente p;
    return p;
}

// A value of the protocol, quoted where it holds a space, a quote or a backslash.
QByteArray valor(const QString& texto) {
    QByteArray v = texto.toUtf8();
    if (!v.contains(' ') && !v.contains('"') && !v.contains('\\')) return v;
    v.replace("\\", "\\\\");
    v.replace("\"", "\\\"");
    return '"' + v + '"';
}

// Sends a message of the startup-notification protocol to every client of the root window, on a
// connection of its own (the window manager reads it whoever sends it).
void enviar(const QByteArray& mensaje) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    const xcb_screen_t* pantalla = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The messages name a window of the sender's, as the protocol asks.
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t redirigida = 1;
    xcb_create_window(c, 0, w, pantalla->root, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &redirigida);
    const xcb_atom_t primera = ClienteX11::atomo(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t siguiente = ClienteX11::atomo(c, "_NET_STARTUP_INFO");
    bool primero = true;
    for (const QByteArray& pieza : piezas(mensaje)) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 8;
        m.window = w;
        m.type = primero ? primera : siguiente;
        std::memcpy(m.data.data8, pieza.constData(), size_t(pieza.size()));
        xcb_send_event(c, 0, pantalla->root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&m));
        primero = false;
    }
    xcb_destroy_window(c, w);
    // Sent before the connection goes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

void terminar(const QString& token) {
    enviar("remove: ID=" + valor(token));
}

// Once the window is on the screen: asks for the keyboard stamped with the start's time (where
// the token carries one), and ends the start.
class PedirAlMostrarse : public QObject {
public:
    PedirAlMostrarse(QWindow* ventana, QString token) : QObject(ventana), token_(std::move(token)) {
        ventana->installEventFilter(this);
        // A window that is not shown after all asks nothing; the start ends all the same.
        QTimer::singleShot(5000, this, [this] { deleteLater(); });
        if (ventana->isExposed()) pedir(ventana);
    }
    ~PedirAlMostrarse() override { terminar(token_); }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        auto* ventana = static_cast<QWindow*>(objeto);
        if (evento->type() == QEvent::Expose && ventana->isExposed()) pedir(ventana);
        return false;
    }

private:
    void pedir(QWindow* ventana) {
        ventana->removeEventFilter(this);
        xcb_connection_t* c = ClienteX11::conexion();
        if (const quint32 tiempo = tiempoDe(token_); c && tiempo) {
            ClienteX11::pedirAlGestor(c, xcb_window_t(ventana->winId()), ClienteX11::atomo(c, "_NET_ACTIVE_WINDOW"), 1,
                                      tiempo, XCB_NONE, 0);
            xcb_flush(c);
        }
        deleteLater();
    }
    QString token_;
};

}  // namespace

void guardarDelEntorno() {
    QString token = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (token.isEmpty()) token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    delArranque() = token;
}

QString paraEntregar() {
    if (!delArranque().isEmpty()) return delArranque();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return {};
    const xcb_timestamp_t ahora = ClienteX11::ahora();
    if (ahora == XCB_CURRENT_TIME) return {};
    static int cuenta = 0;
    char equipo[256] = {};
    gethostname(equipo, sizeof equipo - 1);
    const QString token = QStringLiteral("zentu-%1-%2-%3_TIME%4")
                              .arg(::getpid())
                              .arg(++cuenta)
                              .arg(QString::fromLocal8Bit(equipo))
                              .arg(ahora);
    enviar("new: ID=" + valor(token) + " NAME=" + valor(QStringLiteral("Zentu AI")) + " SCREEN=0 TIMESTAMP=" +
           QByteArray::number(ahora));
    return token;
}

void entregada(const QString& token) {
    Pendiente& p = pendiente();
    if (!p.token.isEmpty() && p.token != token) terminar(p.token);
    delete p.fin;
    p.token = token;
    if (token.isEmpty() || !QCoreApplication::instance()) return;
    // A start that brings no window forward ends all the same, before the desktop gives up on it.
    p.fin = new QTimer(QCoreApplication::instance());
    p.fin->setSingleShot(true);
    QObject::connect(p.fin, &QTimer::timeout, [] {
        Pendiente& q = pendiente();
        if (q.token.isEmpty()) return;
        terminar(q.token);
        q.token.clear();
    });
    p.fin->start(8000);
}

bool traer(QWindow* ventana) {
    Pendiente& p = pendiente();
    xcb_connection_t* c = ClienteX11::conexion();
    if (!ventana || p.token.isEmpty() || !c) return false;
    const QString token = std::exchange(p.token, QString());
    delete p.fin;
    const QByteArray id = token.toUtf8();
    // Read by the window manager as it takes the window in, or at once by one that already has it.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(ventana->winId()), ClienteX11::atomo(c, "_NET_STARTUP_ID"),
                        ClienteX11::atomo(c, "UTF8_STRING"), 8, uint32_t(id.size()), id.constData());
    xcb_flush(c);
    Registro::escribir(QStringLiteral("[app] ventana al frente por el arranque ") + token);
    new PedirAlMostrarse(ventana, token);
    return true;
}

quint32 tiempoDe(const QString& token) {
    static const QRegularExpression tiempo(QStringLiteral("_TIME(\\d+)$"));
    const auto m = tiempo.match(token);
    return m.hasMatch() ? m.captured(1).toUInt() : 0;
}

QList<QByteArray> piezas(const QByteArray& mensaje) {
    QByteArray todo = mensaje;
    todo.append('\0');
    QList<QByteArray> lista;
    for (qsizetype i = 0; i < todo.size(); i += 20) lista << todo.mid(i, 20);
    return lista;
}

}  // namespace Activacion
