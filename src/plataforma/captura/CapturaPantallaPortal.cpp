#include "plataforma/captura/CapturaPantalla.h"

// The Wayland way: the desktop portal's Screenshot interface, the only one that reads a Wayland
// desktop.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QCoroDBus>
#include <QCoroSignal>
#include <chrono>

namespace {

// Waits for the portal's Response signal of one request.
class EsperaPortal : public QObject {
    Q_OBJECT
public:
    uint codigo = 2;
    QVariantMap resultados;
    bool llego = false;
Q_SIGNALS:
    void llegoSenal();
public Q_SLOTS:
    void respuesta(uint c, const QVariantMap& r) {
        codigo = c;
        resultados = r;
        llego = true;
        Q_EMIT llegoSenal();
    }
};

}  // namespace

QCoro::Task<CapturaPantalla::DelPortal> CapturaPantalla::portal() {
    DelPortal r;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        r.sinPortal = true;
        r.error = QStringLiteral("no hay bus de sesión");
        co_return r;
    }
    const QString ficha = QStringLiteral("zentu%1").arg(QRandomGenerator::global()->generate());
    QString remitente = bus.baseService().mid(1);
    remitente.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString ruta = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(remitente, ficha);

    // The answer is a signal on the request object: listen before asking.
    auto espera = std::make_unique<EsperaPortal>();
    bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), ruta, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), espera.get(), SLOT(respuesta(uint, QVariantMap)));
    QDBusMessage llamada = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    QVariantMap opciones;
    opciones.insert(QStringLiteral("handle_token"), ficha);
    opciones.insert(QStringLiteral("interactive"), false);
    opciones.insert(QStringLiteral("modal"), false);
    llamada << QString() << opciones;
    const QDBusMessage pedido = co_await bus.asyncCall(llamada, 10000);
    if (pedido.type() != QDBusMessage::ReplyMessage) {
        r.sinPortal = true;
        r.error = QStringLiteral("el portal de capturas no respondió");
        co_return r;
    }
    // The desktop may ask the owner first; give them time.
    if (!espera->llego) {
        const auto llego = co_await qCoro(espera.get(), &EsperaPortal::llegoSenal, std::chrono::seconds(120));
        if (!llego) {
            r.error = QStringLiteral("el portal de capturas no contestó a tiempo");
            co_return r;
        }
    }
    if (espera->codigo != 0) {
        r.negado = true;
        co_return r;
    }
    const QUrl uri(espera->resultados.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile() || !r.imagen.load(uri.toLocalFile())) {
        r.error = QStringLiteral("el portal no entregó una imagen legible");
        co_return r;
    }
    // The portal wrote a copy of its own for us; ours is the only one that stays.
    QFile::remove(uri.toLocalFile());
    co_return r;
}

#include "CapturaPantallaPortal.moc"
