#include "plataforma/captura/CapturaZonaVias.h"

// The Wayland way: the desktop portal's interactive screenshot, the only one that reads a Wayland
// desktop.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>

namespace {

// Receives the portal's one answer to a screenshot request.
class RespuestaPortal : public QObject {
    Q_OBJECT
public:
    RespuestaPortal(QString archivo, std::function<void(bool)> fin, QObject* padre)
        : QObject(padre), archivo_(std::move(archivo)), fin_(std::move(fin)) {}

public Q_SLOTS:
    void Response(uint codigo, const QVariantMap& resultados) {
        bool escrita = false;
        if (codigo == 0) {
            const QString origen = QUrl(resultados.value(QStringLiteral("uri")).toString()).toLocalFile();
            if (!origen.isEmpty()) {
                QFile::remove(archivo_);
                escrita = QFile::copy(origen, archivo_);
                QFile::remove(origen);
            }
        }
        auto fin = std::move(fin_);
        deleteLater();
        if (fin) fin(escrita);
    }

private:
    QString archivo_;
    std::function<void(bool)> fin_;
};

}  // namespace

bool CapturaZonaVias::porPortal(const QString& archivo, QObject* dueno, std::function<void(bool)>& alTerminar) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QString ficha = QStringLiteral("zentu%1").arg(QRandomGenerator::global()->generate());
    QString remitente = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString ruta = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(remitente, ficha);
    auto* respuesta = new RespuestaPortal(archivo, alTerminar, dueno);
    // Listen before asking, so that a quick answer is not missed.
    bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), ruta, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), respuesta, SLOT(Response(uint, QVariantMap)));
    QDBusMessage pedido = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    QVariantMap opciones{{QStringLiteral("interactive"), true}, {QStringLiteral("handle_token"), ficha}};
    pedido << QString() << opciones;
    const QDBusMessage r = bus.call(pedido, QDBus::Block, 5000);
    if (r.type() != QDBusMessage::ReplyMessage) {
        delete respuesta;
        return false;
    }
    return true;
}

#include "CapturaZonaPortal.moc"
