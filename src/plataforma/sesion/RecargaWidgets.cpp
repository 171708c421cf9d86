/*
 * Sends and receives the widget reload and keyboard requests as session-bus signals on kRuta and
 * kInterfaz, each carrying the shared folder from Contenedor::carpeta(). A receiver runs its
 * action only when that folder equals its own. enviar and oir are the two shared halves, and the
 * public pairs differ only in the signal name. Only the keyboard request waits on a bus round trip
 * after sending.
 */
#include "plataforma/sesion/RecargaWidgets.h"

#include "plataforma/base/Contenedor.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace RecargaWidgets {

namespace {

void enviar(const char* nombre, bool esperar) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    const auto carpeta = Contenedor::carpeta();
    // With no shared folder there is no signal, since the folder is what lets a host match the
    // request to its own snapshot.
    if (!carpeta) return;
    auto senal = QDBusMessage::createSignal(QString::fromLatin1(kRuta), QString::fromLatin1(kInterfaz),
                                            QString::fromLatin1(nombre));
    senal << *carpeta;
    bus.send(senal);
    // Out before a process that ends right after is gone: a round trip to the bus behind it.
    if (esperar)
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
             QDBus::Block, 2000);
}

bool oir(const char* nombre, QObject* dueno, std::function<void()> accion) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // The Oyente is parented to dueno, so it goes when dueno is destroyed. It is created before
    // connect, even if the connect then fails.
    auto* oyente = new Oyente(dueno, std::move(accion));
    return bus.connect(QString(), QString::fromLatin1(kRuta), QString::fromLatin1(kInterfaz),
                       QString::fromLatin1(nombre), oyente, SLOT(recibir(QString)));
}

}  // namespace

void pedir() { enviar(kSenal, false); }
bool escuchar(QObject* dueno, std::function<void()> accion) { return oir(kSenal, dueno, std::move(accion)); }
void pedirTeclado() { enviar(kSenalTeclado, true); }
bool escucharTeclado(QObject* dueno, std::function<void()> accion) {
    return oir(kSenalTeclado, dueno, std::move(accion));
}

void Oyente::recibir(const QString& carpeta) {
    if (accion_ && carpeta == Contenedor::carpeta()) accion_();
}

}  // namespace RecargaWidgets
