/*
 * Listens for logind's sleep signal on the system bus and for both screen savers' ActiveChanged
 * signals on the session bus, and calls `alDespertar` when sleep or the screen saver ends.
 */
#include "plataforma/sesion/Despertar.h"

Despertar::Despertar(QDBusConnection sistema, QDBusConnection sesion, QObject* padre) : QObject(padre) {
    escuchar(std::move(sistema), std::move(sesion));
}

Despertar::Despertar(QObject* padre) : QObject(padre) {
    escuchar(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
}

void Despertar::escuchar(QDBusConnection sistema, QDBusConnection sesion) {
    // A bus that is not connected is skipped, so only its wake-ups are lost.
    if (sistema.isConnected()) {
        sistema.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                        SLOT(suspension(bool)));
    }
    if (sesion.isConnected()) {
        // Any sender: the screen saver's service name differs between desktops.
        sesion.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                       QStringLiteral("ActiveChanged"), this, SLOT(salvapantallas(bool)));
        sesion.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                       QStringLiteral("ActiveChanged"), this, SLOT(salvapantallas(bool)));
    }
}

void Despertar::suspension(bool entrando) {
    // PrepareForSleep arrives with true before sleeping and false on resume; only the resume
    // counts.
    if (!entrando && alDespertar) alDespertar();
}

void Despertar::salvapantallas(bool activo) {
    // Only the screen saver turning off counts. An unset `alDespertar` makes both signals do
    // nothing.
    if (!activo && alDespertar) alDespertar();
}
