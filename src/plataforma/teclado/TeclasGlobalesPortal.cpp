// Global hot keys through the desktop portal's GlobalShortcuts interface, for Wayland sessions,
// where the compositor hands global keys only to what the owner lets it bind.
#include "plataforma/teclado/TeclasGlobales.h"
#include "plataforma/teclado/TeclasGlobalesVias.h"

#include "plataforma/base/Registro.h"
#include "plataforma/teclado/MonitorTeclado.h"
#include "plataforma/teclado/Teclado.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>
#include <map>
#include <set>
#include <utility>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kRuta = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterfaz = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kPedido = QStringLiteral("org.freedesktop.portal.Request");
// The session's name: KDE's backend names the program's group in its shortcut settings after it.
const QString kNombreSesion = QStringLiteral("Zentu");

// One shortcut as the portal speaks of it: its id, and a dictionary (description,
// preferred_trigger when asking; trigger_description in answers).
struct Vinculo {
    QString id;
    QVariantMap datos;
};
using Vinculos = QList<Vinculo>;

}  // namespace

Q_DECLARE_METATYPE(Vinculo)

namespace {

QDBusArgument& operator<<(QDBusArgument& a, const Vinculo& v) {
    a.beginStructure();
    a << v.id << v.datos;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, Vinculo& v) {
    a.beginStructure();
    a >> v.id >> v.datos;
    a.endStructure();
    return a;
}

// The list of shortcuts inside an answer's dictionary, whichever way QtDBus handed it over.
Vinculos leerVinculos(const QVariant& valor) {
    QVariant v = valor;
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    Vinculos lista;
    if (v.userType() == qMetaTypeId<QDBusArgument>()) v.value<QDBusArgument>() >> lista;
    return lista;
}

QVariantMap leerDiccionario(const QVariant& valor) {
    if (valor.userType() == qMetaTypeId<QDBusArgument>()) return qdbus_cast<QVariantMap>(valor.value<QDBusArgument>());
    return valor.toMap();
}

// The trigger the portal's shortcut syntax asks for: "ALT+SHIFT+c". None for a key without a
// symbol name.
std::optional<QString> disparador(quint32 tecla, quint32 modificadores) {
    const auto nombre = Teclado::nombreSimbolo(tecla);
    if (!nombre) return std::nullopt;
    QStringList piezas;
    if (modificadores & Teclado::control) piezas << QStringLiteral("CTRL");
    if (modificadores & Teclado::option) piezas << QStringLiteral("ALT");
    if (modificadores & Teclado::shift) piezas << QStringLiteral("SHIFT");
    if (modificadores & Teclado::command) piezas << QStringLiteral("LOGO");
    piezas << *nombre;
    return piezas.join(QLatin1Char('+'));
}

// The hold-to-talk chord is proposed as two shortcuts of its own, one for each order in which
// control and Super go down; the desktop reports when either is pressed and let go.
constexpr quint32 kAcordeControlPrimero = 6;
constexpr quint32 kAcordeSuperPrimero = 7;
const QString kDisparoControlPrimero = QStringLiteral("CTRL+LOGO+Super_L");
const QString kDisparoSuperPrimero = QStringLiteral("CTRL+LOGO+Control_L");

class AcordePortal : public MonitorTeclado {
public:
    bool encender() override {
        activo = true;
        return true;
    }
    void apagar() override { activo = false; }
    bool activo = false;
};

class TeclasGlobalesPortal : public QObject, public TeclasGlobales {
    Q_OBJECT
public:
    explicit TeclasGlobalesPortal(std::function<void()> alRechazar) : alRechazar_(std::move(alRechazar)) {
        // Proposed with the first session whether the chord is wanted or not: KDE binds only what
        // a session is created with.
        propuestas_[kAcordeControlPrimero] = kDisparoControlPrimero;
        propuestas_[kAcordeSuperPrimero] = kDisparoSuperPrimero;
        qDBusRegisterMetaType<Vinculo>();
        qDBusRegisterMetaType<Vinculos>();
        auto bus = QDBusConnection::sessionBus();
        bus.connect(kPortal, kRuta, kInterfaz, QStringLiteral("Activated"), this, SLOT(activada(QDBusMessage)));
        bus.connect(kPortal, kRuta, kInterfaz, QStringLiteral("Deactivated"), this, SLOT(desactivada(QDBusMessage)));
        bus.connect(kPortal, kRuta, kInterfaz, QStringLiteral("ShortcutsChanged"), this, SLOT(cambiadas(QDBusMessage)));
        pendiente_.setSingleShot(true);
        pendiente_.setInterval(0);
        connect(&pendiente_, &QTimer::timeout, this, &TeclasGlobalesPortal::vincular);
    }

    int registrar(quint32 id, quint32 tecla, quint32 modificadores) override {
        const auto d = disparador(tecla, modificadores);
        if (!d) return 2;  // as X's BadValue: a key this keyboard cannot name
        const bool nueva = !propuestas_.count(id) || propuestas_[id] != *d;
        propuestas_[id] = *d;
        activas_.insert(id);
        // Proposed together, once the caller has registered every action in a row.
        if (nueva && !sesion_.isEmpty() && asignadas_.count(id)) return 0;  // the desktop keeps what it bound
        if (nueva || sesion_.isEmpty()) pendiente_.start();
        return 0;
    }

    void quitar(quint32 id) override {
        // The desktop keeps the binding; the program just no longer answers to it.
        activas_.erase(id);
        abajo_.erase(id);
    }

    bool decideElEscritorio() const override { return true; }
    MonitorTeclado* acorde() override { return &acorde_; }
    QString asignada(quint32 id) const override {
        const auto it = asignadas_.find(id);
        return it == asignadas_.end() ? QString() : it->second;
    }
    QString dondeSeCambian() const override {
        if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"), Qt::CaseInsensitive))
            return QStringLiteral("Preferencias del sistema › Accesos rápidos › ") + kNombreSesion;
        return QStringLiteral("los ajustes de teclado del escritorio");
    }

private slots:
    void activada(const QDBusMessage& m) { evento(m, false); }
    void desactivada(const QDBusMessage& m) { evento(m, true); }
    void cambiadas(const QDBusMessage& m) {
        const auto a = m.arguments();
        if (a.size() < 2 || a.at(0).value<QDBusObjectPath>().path() != sesion_) return;
        leerAsignadas(leerVinculos(a.at(1)));
    }
    void respuesta(const QDBusMessage& m) {
        const auto a = m.arguments();
        const QString ruta = m.path();
        QDBusConnection::sessionBus().disconnect(kPortal, ruta, kPedido, QStringLiteral("Response"), this,
                                                 SLOT(respuesta(QDBusMessage)));
        const auto it = pedidos_.find(ruta);
        if (it == pedidos_.end()) return;
        const QString que = it->second;
        pedidos_.erase(it);
        const uint codigo = a.value(0).toUInt();
        const QVariantMap resultados = leerDiccionario(a.value(1));
        if (codigo != 0) {
            Registro::escribir(QStringLiteral("[atajo] el portal no dio los atajos (%1: respuesta %2)").arg(que).arg(codigo));
            rechazar();
            return;
        }
        if (que == QLatin1String("CreateSession")) {
            sesion_ = resultados.value(QStringLiteral("session_handle")).toString();
            const Vinculos dados = leerVinculos(resultados.value(QStringLiteral("shortcuts")));
            if (!dados.isEmpty() && !rehecha_) {
                // KDE's backend binds what the session is created with, but a group of shortcuts
                // new to it only reports presses to sessions created after it existed: the first
                // session is closed and made again, once.
                rehecha_ = true;
                cerrarSesion();
                pendiente_.start();
                return;
            }
            if (!dados.isEmpty()) {
                leerAsignadas(dados);
                return;
            }
            pedir(QStringLiteral("BindShortcuts"), {QVariant::fromValue(QDBusObjectPath(sesion_)),
                                                     QVariant::fromValue(vinculos()), QString()});
        } else {
            leerAsignadas(leerVinculos(resultados.value(QStringLiteral("shortcuts"))));
        }
    }

private:
    Vinculos vinculos() const {
        Vinculos lista;
        for (const auto& [id, d] : propuestas_)
            lista.append({QString::number(id), {{QStringLiteral("description"), descripcion(id)},
                                                {QStringLiteral("preferred_trigger"), d}}});
        return lista;
    }
    static QString descripcion(quint32 id) {
        switch (id) {
        case 1: return QStringLiteral("Llamada en tiempo real");
        case 2: return QStringLiteral("Notas de voz");
        case 3: return QStringLiteral("Ver mi pantalla");
        case 4: return QStringLiteral("Capturar una zona");
        case 5: return QStringLiteral("Abrir el chat");
        case kAcordeControlPrimero: return QStringLiteral("Hablar mientras se mantiene Ctrl+Super");
        case kAcordeSuperPrimero: return QStringLiteral("Hablar mientras se mantiene Super+Ctrl");
        default: return QStringLiteral("Zentu %1").arg(id);
        }
    }

    void vincular() {
        if (!pedidos_.empty()) {
            pendiente_.start();  // one request at a time
            return;
        }
        if (sesion_.isEmpty()) {
            pedir(QStringLiteral("CreateSession"),
                  {QVariantMap{{QStringLiteral("session_handle_token"), kNombreSesion},
                               {QStringLiteral("shortcuts"), QVariant::fromValue(vinculos())}}});
        } else {
            pedir(QStringLiteral("BindShortcuts"), {QVariant::fromValue(QDBusObjectPath(sesion_)),
                                                     QVariant::fromValue(vinculos()), QString()});
        }
    }

    // Calls `metodo` with `argumentos` and a dictionary of options carrying a fresh handle token;
    // its answer comes as the request's Response signal.
    void pedir(const QString& metodo, QVariantList argumentos) {
        auto bus = QDBusConnection::sessionBus();
        const QString token = QStringLiteral("zentu") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QString remitente = bus.baseService().mid(1);
        remitente.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString ruta = QStringLiteral("/org/freedesktop/portal/desktop/request/") + remitente + QLatin1Char('/') + token;
        // Listening before asking: the answer may come before the call returns.
        bus.connect(kPortal, ruta, kPedido, QStringLiteral("Response"), this, SLOT(respuesta(QDBusMessage)));
        pedidos_[ruta] = metodo;
        QVariantMap opciones;
        if (!argumentos.isEmpty() && argumentos.first().userType() == QMetaType::QVariantMap && metodo == QLatin1String("CreateSession"))
            opciones = argumentos.takeFirst().toMap();
        opciones.insert(QStringLiteral("handle_token"), token);
        argumentos << opciones;
        auto llamada = QDBusMessage::createMethodCall(kPortal, kRuta, kInterfaz, metodo);
        llamada.setArguments(argumentos);
        QDBusPendingCallWatcher* espera = new QDBusPendingCallWatcher(bus.asyncCall(llamada), this);
        connect(espera, &QDBusPendingCallWatcher::finished, this, [this, ruta, metodo](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (!w->isError()) return;
            pedidos_.erase(ruta);
            Registro::escribir(QStringLiteral("[atajo] el portal rechazó %1: %2").arg(metodo, w->error().message()));
            rechazar();
        });
    }

    // The portal will give no keys: whoever made it takes another way, once.
    void rechazar() {
        if (auto f = std::exchange(alRechazar_, nullptr)) f();
    }

    void cerrarSesion() {
        if (sesion_.isEmpty()) return;
        auto cierre = QDBusMessage::createMethodCall(kPortal, sesion_, QStringLiteral("org.freedesktop.portal.Session"),
                                                     QStringLiteral("Close"));
        QDBusConnection::sessionBus().asyncCall(cierre);
        sesion_.clear();
    }

    void leerAsignadas(const Vinculos& lista) {
        asignadas_.clear();
        QStringList dichas;
        for (const Vinculo& v : lista) {
            bool ok = false;
            const quint32 id = v.id.toUInt(&ok);
            if (!ok) continue;
            const QString texto = v.datos.value(QStringLiteral("trigger_description")).toString();
            asignadas_[id] = texto;
            dichas << v.id + QLatin1Char('=') + (texto.isEmpty() ? QStringLiteral("(ninguna)") : texto);
        }
        Registro::escribir(QStringLiteral("[atajo] el escritorio asignó: ") + dichas.join(QStringLiteral(", ")));
        if (alCambiarAsignadas) alCambiarAsignadas();
    }

    void evento(const QDBusMessage& m, bool soltada) {
        const auto a = m.arguments();
        if (a.size() < 2 || a.at(0).value<QDBusObjectPath>().path() != sesion_) return;
        bool ok = false;
        const quint32 id = a.at(1).toString().toUInt(&ok);
        if (ok && (id == kAcordeControlPrimero || id == kAcordeSuperPrimero)) {
            if (acorde_.activo && acorde_.alCambiarModificadores)
                acorde_.alCambiarModificadores(soltada ? 0 : Teclado::control | Teclado::command);
            return;
        }
        if (!ok || !activas_.count(id)) return;
        // One press and one release, however long the keys stay down.
        if (soltada ? !abajo_.erase(id) : !abajo_.insert(id).second) return;
        if (alEvento) alEvento(id, soltada);
    }

    std::function<void()> alRechazar_;
    AcordePortal acorde_;
    QString sesion_;
    bool rehecha_ = false;
    QTimer pendiente_;
    std::map<quint32, QString> propuestas_;  // id → the trigger proposed
    std::set<quint32> activas_;              // ids the program answers to now
    std::set<quint32> abajo_;
    std::map<quint32, QString> asignadas_;  // id → what the desktop bound, in its words
    std::map<QString, QString> pedidos_;    // request path → the method asked
};

}  // namespace

namespace TeclasGlobalesVias {

TeclasGlobales* portal(std::function<void()> alRechazar) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    auto pregunta = QDBusMessage::createMethodCall(kPortal, kRuta, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("Get"));
    pregunta << kInterfaz << QStringLiteral("version");
    // The portal may be started by this very call: a few seconds, once, at start.
    const QDBusMessage r = bus.call(pregunta, QDBus::Block, 5000);
    if (r.type() != QDBusMessage::ReplyMessage) {
        Registro::escribir(QStringLiteral("[atajo] el portal del escritorio no ofrece atajos globales: ") + r.errorMessage());
        return nullptr;
    }
    return new TeclasGlobalesPortal(std::move(alRechazar));
}

}  // namespace TeclasGlobalesVias

#include "TeclasGlobalesPortal.moc"
