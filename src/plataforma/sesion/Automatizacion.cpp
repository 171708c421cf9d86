/*
 * Puts the program's automation actions on a D-Bus connection, and lets another process call them
 * and sort the outcome. On the serving side, every exported slot passes its action to `atender`.
 * `atender` delays the D-Bus reply and captures the connection and the request. It then runs the
 * action at once, or queues it until `listo()`. `contestarLuego` awaits the action's task and
 * sends either a reply or an error named `nombreError()`. On the calling side,
 * `ClienteAutomatizacion` opens or reuses a named connection, and `llamar` waits for a starting
 * owner, makes the blocking call and maps the reply or error name to a `Respuesta::Como`.
 */
#include "plataforma/sesion/Automatizacion.h"

#include "plataforma/sesion/AlmacenSecreto.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>
#include <utility>

namespace {

// Runs an action that may wait and sends its answer when it has one.
QCoro::Task<void> contestarLuego(Automatizacion::Tarea tarea, QDBusConnection conexion, QDBusMessage pedido,
                                 bool conValor) {
    // The task was moved into the coroutine's parameters, so it stays alive until it finishes.
    const Automatizacion::Resultado r = co_await std::move(tarea);
    // `llamar` recognises a failed action by this error name and reads its text from the error
    // message.
    QDBusMessage respuesta =
        r.ok ? pedido.createReply(r.texto) : pedido.createErrorReply(Automatizacion::nombreError(), r.texto);
    // Only `VerPendientes` passes `conValor`, so only its reply carries the number after the text,
    // as its `int&` out-argument.
    if (r.ok && conValor) respuesta << r.valor;
    conexion.send(respuesta);
}

// A default `Resultado` has `ok` false and empty text, so an action that is not set answers with
// an error reply that has an empty message.
Automatizacion::Tarea sinAccion() { co_return Automatizacion::Resultado{}; }

const QString kConexionPropia = QStringLiteral("zentu-cliente");

}  // namespace

Automatizacion::Automatizacion(Acciones acciones, QObject* padre) : QObject(padre), acciones_(std::move(acciones)) {}

bool Automatizacion::registrar(QDBusConnection conexion) {
    // Only on success is the connection kept, so that `quitar` unregisters from the same
    // connection.
    registrado_ = conexion.registerObject(camino(), this, QDBusConnection::ExportAllSlots);
    if (registrado_) conexion_ = conexion;
    return registrado_;
}

void Automatizacion::quitar() {
    // `exchange` clears the flag and returns the old value, so calling this twice, or without a
    // successful `registrar`, does nothing.
    if (std::exchange(registrado_, false)) conexion_.unregisterObject(camino());
}

void Automatizacion::listo() {
    listo_ = true;
    // `listo_` is set before the queue is drained, and the queue is moved out first, so a call
    // that arrives meanwhile runs directly instead of landing in a vector being iterated.
    for (auto& f : std::exchange(enEspera_, {})) f();
}

QString Automatizacion::atender(std::function<Tarea()> accion, bool conValor) {
    // With the reply delayed, Qt drops the slot's returned string. The real answer is sent later
    // by `contestarLuego`. `connection()` and `message()` are only meaningful during this slot
    // call, so they are copied into the lambda now.
    setDelayedReply(true);
    auto correr = [accion = std::move(accion), conexion = connection(), pedido = message(), conValor] {
        contestarLuego(accion ? accion() : sinAccion(), conexion, pedido, conValor);
    };
    if (listo_)
        correr();
    else
        enEspera_.push_back(std::move(correr));
    return {};
}

QString Automatizacion::Preguntar(const QString& pregunta) {
    return atender([a = acciones_.preguntar, pregunta] { return a ? a(pregunta) : sinAccion(); });
}

QString Automatizacion::Llamar() { return atender(acciones_.llamar); }

QString Automatizacion::AbrirChat() { return atender(acciones_.abrirChat); }

// The out-argument is left untouched: the number reaches the caller through `conValor`, appended
// to the reply.
QString Automatizacion::VerPendientes(int&) { return atender(acciones_.verPendientes, true); }

QString Automatizacion::EnviarArchivo(const QString& ruta, const QString& mensaje) {
    return atender([a = acciones_.enviarArchivo, ruta, mensaje] { return a ? a(ruta, mensaje) : sinAccion(); });
}

// ---------------------------------------------------------------------------------------------
// ClienteAutomatizacion

ClienteAutomatizacion::ClienteAutomatizacion() : nombre_(kConexionPropia), propia_(true) {
    // Qt's registry of types is made on first use and goes at exit in the reverse order: made
    // here, before the bus, it outlives the bus's thread, which still reads messages at exit.
    qRegisterMetaType<QDBusMessage>();
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, nombre_);
    // A set DBUS_SESSION_BUS_ADDRESS is taken as the intended bus even when connecting failed, so
    // no other socket is tried.
    if (bus.isConnected() || !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    // The failed connection is dropped so that the name can be reused for the next attempt.
    QDBusConnection::disconnectFromBus(nombre_);
    QStringList sitios;
    if (const QString propia = qEnvironmentVariable("XDG_RUNTIME_DIR"); !propia.isEmpty()) sitios << propia + "/bus";
    // For uid 1000 this is /run/user/1000/bus, tried after $XDG_RUNTIME_DIR/bus.
    sitios << QStringLiteral("/run/user/%1/bus").arg(::getuid());
    for (const QString& sitio : sitios) {
        if (!QFileInfo::exists(sitio)) continue;
        QDBusConnection otro = QDBusConnection::connectToBus("unix:path=" + sitio, nombre_);
        if (otro.isConnected()) return;
        QDBusConnection::disconnectFromBus(nombre_);
    }
    // When no socket works, the name still refers to a connection, so `conectado()` can report
    // false.
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, nombre_);
}

// `propia_` stays false, so the destructor leaves this connection open.
ClienteAutomatizacion::ClienteAutomatizacion(const QString& conexion) : nombre_(conexion) {}

QString ClienteAutomatizacion::delBusDeSesion() { return QDBusConnection::sessionBus().name(); }

ClienteAutomatizacion::~ClienteAutomatizacion() {
    if (propia_) QDBusConnection::disconnectFromBus(nombre_);
}

bool ClienteAutomatizacion::conectado() const { return conexion().isConnected(); }

QDBusConnection ClienteAutomatizacion::conexion() const { return QDBusConnection(nombre_); }

std::optional<bool> ClienteAutomatizacion::haySecreto(const QString& servicio, const QString& cuenta) const {
    return AlmacenSecreto::hay(servicio, cuenta, conexion());
}

ClienteAutomatizacion::Respuesta ClienteAutomatizacion::llamar(const QString& servicio, const QString& metodo,
                                                               const QVariantList& argumentos, int espera,
                                                               int esperaArranque,
                                                               const std::function<bool()>& arrancando) {
    QDBusConnection bus = conexion();
    QDBusConnectionInterface* nombres = bus.interface();
    // A program that is starting is not closed: its answer is waited for.
    if (nombres && !nombres->isServiceRegistered(servicio).value()) {
        QElapsedTimer reloj;
        reloj.start();
        while (reloj.elapsed() < esperaArranque) {
            if (nombres->isServiceRegistered(servicio).value()) break;
            // With no `arrancando`, or once it says nothing is starting, the wait ends early.
            // Otherwise it polls every 50 ms, e.g. about 60 checks for `esperaArranque` 3000.
            if (!arrancando || !arrancando()) break;
            QThread::msleep(50);
        }
    }
    // Who answers now: a program that goes away (killed) before answering is not a slow one.
    const QString dueno = nombres ? nombres->serviceOwner(servicio).value() : QString();
    QDBusMessage pedido = QDBusMessage::createMethodCall(servicio, Automatizacion::camino(),
                                                         Automatizacion::interfaz(), metodo);
    pedido.setArguments(argumentos);
    const QDBusMessage respuesta = bus.call(pedido, QDBus::BlockWithGui, espera);
    using C = Respuesta::Como;
    if (respuesta.type() == QDBusMessage::ReplyMessage)
        return {C::respondio, respuesta.arguments().value(0).toString()};
    if (respuesta.errorName() == Automatizacion::nombreError()) return {C::fallo, respuesta.errorMessage()};
    if (respuesta.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        respuesta.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {C::sinPrograma, respuesta.errorMessage()};
    if (respuesta.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        respuesta.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        // If the name's owner is still the unique name seen before the call, the program is slow.
        // If the owner changed, is gone, or was never known, it is counted as closed.
        const bool sigue = !dueno.isEmpty() && nombres && nombres->serviceOwner(servicio).value() == dueno;
        return {sigue ? C::sinRespuesta : C::cerrado, respuesta.errorMessage()};
    }
    return {C::otro, respuesta.errorMessage()};
}
