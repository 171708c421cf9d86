#include "plataforma/sesion/PuenteAccesible.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QMap>
#include <QPointer>

namespace {

// The toolkit's bridge: its connection to the accessibility bus, the subtree where it serves the
// program's objects (each at its unique id), and the application object at its root.
const QString kConexion = QStringLiteral("a11y");
const QString kArbol = QStringLiteral("/org/a11y/atspi/accessible");
const QString kRaiz = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kEventos = QStringLiteral("org.a11y.atspi.Event.Object");
const QString kAccesible = QStringLiteral("org.a11y.atspi.Accessible");
constexpr uint kRolAlterna = 62;  // the protocol's toggle button
constexpr uint kRolBoton = 43;    // and its push button
const QString kNombreRolAlterna = QStringLiteral("toggle button");

QDBusConnection bus() { return QDBusConnection(kConexion); }

// The application an event comes from, as every event of the protocol names it.
QVariant desde(const QDBusConnection& c) {
    QDBusArgument referencia;
    referencia.beginStructure();
    referencia << c.baseService() << QDBusObjectPath(kRaiz);
    referencia.endStructure();
    return QVariant::fromValue(referencia);
}

QAccessibleInterface* interfazEn(const QString& ruta) {
    if (!ruta.startsWith(kArbol + QLatin1Char('/'))) return nullptr;
    bool ok = false;
    const uint id = QStringView(ruta).mid(kArbol.size() + 1).toUInt(&ok);
    return ok ? QAccessible::accessibleInterface(id) : nullptr;
}

QString rutaDe(QAccessibleInterface* i) {
    if (i->role() == QAccessible::Application) return kRaiz;
    return kArbol + QLatin1Char('/') + QString::number(QAccessible::uniqueId(i));
}

bool esAlterna(QAccessibleInterface* i) {
    return i && i->isValid() && i->role() == QAccessible::Button && i->state().checkable;
}

// Stands where the toolkit's bridge served, answers the role of a toggle itself and hands every
// other call to the bridge.
class Envoltura : public QDBusVirtualObject {
public:
    explicit Envoltura(QDBusVirtualObject* puente) : puente_(puente) { qDBusRegisterMetaType<QMap<QString, QString>>(); }
    QString introspect(const QString& ruta) const override { return puente_ ? puente_->introspect(ruta) : QString(); }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        if (m.type() == QDBusMessage::MethodCallMessage && m.interface() == kAccesible) {
            const QString& que = m.member();
            const bool rol = que == QLatin1String("GetRole");
            if ((rol || que == QLatin1String("GetRoleName") || que == QLatin1String("GetLocalizedRoleName")) &&
                esAlterna(interfazEn(m.path())))
                return c.send(m.createReply(rol ? QVariant::fromValue(kRolAlterna) : QVariant(kNombreRolAlterna)));
            // A value said in words ("140 %") is its text, which a screen reader reads before the
            // bare number.
            if (que == QLatin1String("GetAttributes"))
                if (QAccessibleInterface* i = interfazEn(m.path()); i && i->isValid() && i->valueInterface()) {
                    QMap<QString, QString> atributos;
                    if (const QString texto = i->text(QAccessible::Value); !texto.isEmpty())
                        atributos.insert(QStringLiteral("valuetext"), texto);
                    return c.send(m.createReply(QVariant::fromValue(atributos)));
                }
        }
        return puente_ && puente_->handleMessage(m, c);
    }

private:
    QPointer<QDBusVirtualObject> puente_;
};

// The bridge registers its subtree once it has reached the bus, some time after the first events.
void envolver() {
    static QPointer<Envoltura> hecha;
    if (hecha) return;
    QDBusConnection c = bus();
    if (!c.isConnected()) return;
    auto* puente = dynamic_cast<QDBusVirtualObject*>(c.objectRegisteredAt(kArbol));
    if (!puente) return;
    if (auto* nuestra = dynamic_cast<Envoltura*>(puente)) {
        hecha = nuestra;
        return;
    }
    c.unregisterObject(kArbol, QDBusConnection::UnregisterTree);
    auto* envoltura = new Envoltura(puente);
    envoltura->setParent(puente);
    if (!c.registerVirtualObject(kArbol, envoltura, QDBusConnection::SubPath)) {
        delete envoltura;
        c.registerVirtualObject(kArbol, puente, QDBusConnection::SubPath);
        return;
    }
    hecha = envoltura;
}

// A name or description told as it changes, with its text; the same text again is no change.
void decirCambio(QAccessibleEvent* e) {
    QAccessibleInterface* i = e->accessibleInterface();
    if (!i || !i->isValid()) return;
    const bool nombre = e->type() == QAccessible::NameChanged;
    const QString texto = i->text(nombre ? QAccessible::Name : QAccessible::Description);
    static QHash<QString, QString> dichos;
    const QString clave = (nombre ? QLatin1Char('n') : QLatin1Char('d')) + QString::number(QAccessible::uniqueId(i));
    if (const auto d = dichos.constFind(clave); d != dichos.constEnd() && *d == texto) return;
    QDBusConnection c = bus();
    // Said only once it can be: a change while the bridge is not on the bus yet is no reason to
    // keep the same words from being told later.
    if (!QAccessible::isActive() || !c.isConnected()) return;
    dichos.insert(clave, texto);
    QDBusMessage senal = QDBusMessage::createSignal(rutaDe(i), kEventos, QStringLiteral("PropertyChange"));
    senal << (nombre ? QStringLiteral("accessible-name") : QStringLiteral("accessible-description")) << 0 << 0
          << QVariant::fromValue(QDBusVariant(texto)) << desde(c);
    c.send(senal);
}

// A value that changes changes its text: a screen reader that keeps the attributes it read
// would say the old one.
void decirAtributos(QAccessibleEvent* e) {
    QAccessibleInterface* i = e->accessibleInterface();
    QDBusConnection c = bus();
    if (!i || !i->isValid() || !QAccessible::isActive() || !c.isConnected()) return;
    QDBusMessage senal = QDBusMessage::createSignal(rutaDe(i), kEventos, QStringLiteral("AttributesChanged"));
    senal << QString() << 0 << 0 << QVariant::fromValue(QDBusVariant(QString())) << desde(c);
    c.send(senal);
}

// A button that becomes a toggle or stops being one (the island's first button is «Contestar» while
// a call rings and the microphone's mute once it is answered) is served with another role: a
// screen reader keeps the role it read first until it is told of the new one.
void decirRol(QAccessibleEvent* e) {
    QAccessibleInterface* i = e->accessibleInterface();
    QDBusConnection c = bus();
    if (!i || !i->isValid() || i->role() != QAccessible::Button || !QAccessible::isActive() || !c.isConnected()) return;
    const int rol = int(esAlterna(i) ? kRolAlterna : kRolBoton);
    QDBusMessage senal = QDBusMessage::createSignal(rutaDe(i), kEventos, QStringLiteral("PropertyChange"));
    senal << QStringLiteral("accessible-role") << rol << 0 << QVariant::fromValue(QDBusVariant(rol)) << desde(c);
    c.send(senal);
}

void manejador(QAccessibleEvent* e) {
    envolver();

    if (e->type() == QAccessible::StateChanged && static_cast<QAccessibleStateChangeEvent*>(e)->changedStates().checkable)
        decirRol(e);

    if (e->type() == QAccessible::NameChanged || e->type() == QAccessible::DescriptionChanged) {
        decirCambio(e);
        return;
    }
    if (e->type() == QAccessible::ValueChanged) decirAtributos(e);
    // Every other event goes to the toolkit's bridge as it would have without this handler.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(e);
    QAccessible::installUpdateHandler(manejador);
}

}  // namespace

namespace PuenteAccesible {

void instalar() {
    static const bool puesto = [] {
        QAccessible::installUpdateHandler(manejador);
        return true;
    }();
    Q_UNUSED(puesto);
}

}  // namespace PuenteAccesible
