/*
 * The panel side of a tray on the session bus. A watcher object is exported on this panel's own
 * connection and moved to its own thread, where it records each item that registers. PanelBandeja
 * sends blocking calls to those items to read their menu path, menu layout and icon, to open
 * submenus, to click entries and to activate the icon. Each outgoing call here goes through llamar
 * with the panel's timeout. A failed reply gives an empty or absent result, and the bus's error is
 * passed back where the caller asks for it.
 */
#include "comun/PanelBandeja.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMutexLocker>
#include <atomic>

namespace pruebas {

namespace {

const QString kServicio = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kRuta = QStringLiteral("/StatusNotifierWatcher");
const QString kMenu = QStringLiteral("com.canonical.dbusmenu");

// Reads one layout entry of shape (ia{sv}av): the id, the property map, then an array of variants
// that each wrap a child entry, read by recursion. A missing "enabled" counts as true; a missing
// label or type is left empty.
NodoMenu leerNodo(const QDBusArgument& arg) {
    NodoMenu n;
    arg.beginStructure();
    arg >> n.id;
    QVariantMap props;
    arg >> props;
    n.etiqueta = props.value(QStringLiteral("label")).toString();
    n.habilitado = props.value(QStringLiteral("enabled"), true).toBool();
    n.tipo = props.value(QStringLiteral("type")).toString();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant v;
        arg >> v;
        n.hijos.push_back(leerNodo(v.variant().value<QDBusArgument>()));
    }
    arg.endArray();
    arg.endStructure();
    return n;
}

}  // namespace

QStringList VigiaBandeja::items() const {
    QMutexLocker cerrojo(&mutex_);
    return items_;
}

void VigiaBandeja::olvidar() {
    QMutexLocker cerrojo(&mutex_);
    items_.clear();
}

void VigiaBandeja::RegisterStatusNotifierItem(const QString& servicio) {
    // Qt registers with its unique connection name or a well-known one.
    const QString nombre = servicio.startsWith('/') ? message().service() : servicio;
    QMutexLocker cerrojo(&mutex_);
    items_ << nombre;
}

PanelBandeja::PanelBandeja(int msLlamada)
    : nombre_([] {
          static std::atomic<int> contador{0};
          return QStringLiteral("panel-bandeja-%1").arg(++contador);
      }()),
      conexion_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, nombre_)),
      vigia_(new VigiaBandeja),
      msLlamada_(msLlamada) {
    // Registered before it moves: the bus hands each call to the thread the object lives in then.
    const bool exportado = conexion_.registerObject(kRuta, vigia_, QDBusConnection::ExportAllContents);
    vigia_->moveToThread(&hilo_);
    // The watcher is deleted in its own thread once that thread finishes, so the destructor never
    // deletes it directly.
    QObject::connect(&hilo_, &QThread::finished, vigia_, &QObject::deleteLater);
    hilo_.start();
    // True only when both the object export and the well-known name succeeded.
    listo_ = exportado && conexion_.registerService(kServicio);
}

PanelBandeja::~PanelBandeja() {
    // The name and object leave the bus before the thread is stopped and joined.
    conexion_.unregisterService(kServicio);
    conexion_.unregisterObject(kRuta);
    hilo_.quit();
    hilo_.wait();
}

// BlockWithGui runs a local event loop while waiting up to msLlamada_ ms, so code in this process
// can still answer the call.
QDBusMessage PanelBandeja::llamar(const QDBusMessage& m) { return conexion_.call(m, QDBus::BlockWithGui, msLlamada_); }

QString PanelBandeja::menu(const QString& item, QString* error) {
    QDBusMessage m = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage r = llamar(m);
    if (r.type() != QDBusMessage::ReplyMessage) {
        if (error) *error = r.errorMessage();
        return {};
    }
    // The Get reply is a variant wrapping an object path; a reply of any other type yields an
    // empty string.
    return r.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
}

std::optional<NodoMenu> PanelBandeja::disposicion(const QString& item, const QString& menu, QString* error) {
    QDBusMessage m = QDBusMessage::createMethodCall(item, menu, kMenu, QStringLiteral("GetLayout"));
    // Parent 0 is the root, depth -1 asks for every level, and an empty list asks for all
    // properties. The reply is (revision, layout), hence argument 1.
    m << 0 << -1 << QStringList();
    const QDBusMessage r = llamar(m);
    if (r.type() != QDBusMessage::ReplyMessage) {
        if (error) *error = r.errorMessage();
        return std::nullopt;
    }
    return leerNodo(r.arguments().value(1).value<QDBusArgument>());
}

void PanelBandeja::abrir(const QString& item, const QString& menu, int id) {
    QDBusMessage m = QDBusMessage::createMethodCall(item, menu, kMenu, QStringLiteral("AboutToShow"));
    m << id;
    llamar(m);
}

void PanelBandeja::clic(const QString& item, const QString& menu, int id) {
    QDBusMessage m = QDBusMessage::createMethodCall(item, menu, kMenu, QStringLiteral("Event"));
    // Event takes the id, the event name, a variant of data and a timestamp; the data and
    // timestamp are sent as zero.
    m << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << uint(0);
    llamar(m);
}

QImage PanelBandeja::icono(const QString& item) {
    QDBusMessage m = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
    const QDBusMessage r = llamar(m);
    if (r.type() != QDBusMessage::ReplyMessage) return {};
    // a(iiay): width, height and the pixels in ARGB32, network byte order.
    const QDBusArgument arg = r.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QImage mayor;
    arg.beginArray();
    while (!arg.atEnd()) {
        int ancho = 0, alto = 0;
        QByteArray datos;
        arg.beginStructure();
        arg >> ancho >> alto >> datos;
        arg.endStructure();
        // Each candidate must be wider than the best so far. For example, 16×16 is kept, then
        // 32×32 (which needs 4096 bytes) replaces it, and a later 24×24 is skipped because 24 ≤
        // 32.
        if (ancho <= 0 || alto <= 0 || datos.size() < ancho * alto * 4 || ancho <= mayor.width()) continue;
        QImage imagen(ancho, alto, QImage::Format_ARGB32);
        const auto* p = reinterpret_cast<const uchar*>(datos.constData());
        for (int y = 0; y < alto; ++y)
            for (int x = 0; x < ancho; ++x, p += 4) imagen.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        mayor = imagen;
    }
    arg.endArray();
    return mayor;
}

void PanelBandeja::activar(const QString& item, int x, int y) {
    QDBusMessage m = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                    QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    m << x << y;
    llamar(m);
}

}  // namespace pruebas
