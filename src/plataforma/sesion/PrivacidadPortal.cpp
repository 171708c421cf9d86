#include "plataforma/sesion/PrivacidadVias.h"

// The Wayland way: the desktop portal's Screenshot interface answers, or not.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QCoroDBusPendingCall>

QCoro::Task<Privacidad::Captura> PrivacidadVias::probarPantallaPortal() {
    // Only the portal captures a Wayland desktop (XWayland's root shows X11 windows alone).
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return Privacidad::Captura::noOfrecida;
    QDBusMessage llamada = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    llamada << QStringLiteral("org.freedesktop.portal.Screenshot") << QStringLiteral("version");
    const QDBusMessage respuesta = co_await bus.asyncCall(llamada, 5000);
    co_return respuesta.type() == QDBusMessage::ReplyMessage ? Privacidad::Captura::funciona
                                                             : Privacidad::Captura::noOfrecida;
}
