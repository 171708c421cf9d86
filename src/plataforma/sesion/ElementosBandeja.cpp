/*
 * Answers two session-bus questions: which process owns a bus name, and which items the
 * StatusNotifierWatcher lists. The second is asked asynchronously through a watcher tied to the
 * caller's context object.
 */
#include "plataforma/sesion/ElementosBandeja.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>

namespace ElementosBandeja {

std::optional<uint> procesoDe(const QString& nombre) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* nombres = bus.isConnected() ? bus.interface() : nullptr;
    if (!nombres) return std::nullopt;
    // When nobody owns the name, the reply is invalid and the result is none.
    const QDBusReply<uint> pid = nombres->servicePid(nombre);
    if (!pid.isValid()) return std::nullopt;
    return pid.value();
}

void pedir(QObject* contexto, std::function<void(std::optional<QStringList>)> respuesta) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
    m.setAutoStartService(false);
    // The watcher is a child of `contexto`, and `contexto` is also the connection's context, so
    // the callback cannot run after `contexto` is destroyed.
    auto* vigia = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m, 2000), contexto);
    QObject::connect(vigia, &QDBusPendingCallWatcher::finished, contexto,
                     [respuesta = std::move(respuesta)](QDBusPendingCallWatcher* v) {
                         v->deleteLater();
                         const QDBusPendingReply<QDBusVariant> r = *v;
                         // Any error gives none, including the 2000 ms timeout and a watcher that
                         // is not running, since auto-start is off.
                         if (r.isError()) return respuesta(std::nullopt);
                         // `Properties.Get` wraps the value in a variant, so the list is read from
                         // the inner variant.
                         respuesta(r.value().variant().toStringList());
                     });
}

}  // namespace ElementosBandeja
