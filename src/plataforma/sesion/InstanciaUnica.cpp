#include "plataforma/sesion/InstanciaUnica.h"

#include "plataforma/sesion/Automatizacion.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>

InstanciaUnica::InstanciaUnica(QString nombre, QDBusConnection bus, QObject* padre)
    : QObject(padre), nombre_(std::move(nombre)), bus_(std::move(bus)) {}

InstanciaUnica::InstanciaUnica(QString nombre, const ClienteAutomatizacion& cliente, QObject* padre)
    : InstanciaUnica(std::move(nombre), cliente.conexion(), padre) {}

InstanciaUnica::~InstanciaUnica() {
    if (!duena_) return;
    bus_.unregisterObject(kRuta);
    bus_.unregisterService(nombre_);
}

bool InstanciaUnica::reclamar() {
    if (!bus_.isConnected()) return true;
    if (!bus_.registerObject(kRuta, this, QDBusConnection::ExportScriptableSlots)) return false;
    // Not queued: a second start that does not get the name at once hands over instead.
    if (!bus_.registerService(nombre_)) {
        bus_.unregisterObject(kRuta);
        return false;
    }
    duena_ = true;
    return true;
}

bool InstanciaUnica::entregar(const QStringList& argumentos, const QString& activacion) {
    if (!bus_.isConnected()) return false;
    if (!activacion.isEmpty()) {
        QDBusMessage pedido =
            QDBusMessage::createMethodCall(nombre_, kRuta, kInterfaz, QStringLiteral("ArgumentosConActivacion"));
        pedido << argumentos << activacion;
        const QDBusMessage respuesta = bus_.call(pedido, QDBus::BlockWithGui, 10000);
        if (respuesta.type() == QDBusMessage::ReplyMessage) return true;
        // A running copy of an older build knows only the arguments.
        if (respuesta.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) return false;
    }
    QDBusMessage pedido = QDBusMessage::createMethodCall(nombre_, kRuta, kInterfaz, QStringLiteral("Argumentos"));
    pedido << argumentos;
    const QDBusMessage respuesta = bus_.call(pedido, QDBus::BlockWithGui, 10000);
    return respuesta.type() == QDBusMessage::ReplyMessage;
}

void InstanciaUnica::entregarSinEsperar(const QString& nombre, const QStringList& argumentos, QObject* contexto,
                                        std::function<void(Entrega)> listo, QDBusConnection bus) {
    QPointer<QObject> vivo(contexto);
    auto terminar = [vivo, listo](Entrega e) {
        if (vivo && listo) listo(e);
    };
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(contexto, [terminar] { terminar(Entrega::sinDueno); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage pedido = QDBusMessage::createMethodCall(nombre, kRuta, kInterfaz, QStringLiteral("Argumentos"));
    pedido << argumentos;
    // No bus activation: the program is started by whoever needs it, with its arguments.
    pedido.setAutoStartService(false);
    auto* espera = new QDBusPendingCallWatcher(bus.asyncCall(pedido, 10000), contexto);
    QObject::connect(espera, &QDBusPendingCallWatcher::finished, espera, [terminar](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (!w->isError()) return terminar(Entrega::tomada);
        // "The name has no owner" is ServiceUnknown, or NameHasNoOwner for a name that had one.
        const QDBusError e = w->error();
        const bool nadie = e.type() == QDBusError::ServiceUnknown ||
                           e.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
        terminar(nadie ? Entrega::sinDueno : Entrega::sinRespuesta);
    });
}

void InstanciaUnica::Argumentos(const QStringList& argumentos) { ArgumentosConActivacion(argumentos, QString()); }

void InstanciaUnica::ArgumentosConActivacion(const QStringList& argumentos, const QString& activacion) {
    // Answered first, acted on in a later turn: the caller is not kept waiting on our work.
    QMetaObject::invokeMethod(
        this, [this, argumentos, activacion] {
            if (!activacion.isEmpty() && alActivar) alActivar(activacion);
            if (alRecibir) alRecibir(argumentos);
        },
        Qt::QueuedConnection);
}
