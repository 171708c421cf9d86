#pragma once
// The desktop's accessibility bus as an assistive technology meets it: the bus started by its
// launcher as a desktop session starts it, and a reader of the objects the programs serve on it
// (their roles, names, states and children) over the protocol's own D-Bus calls.

#include "comun/Ayudas.h"
#include "comun/ProcesoNode.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include <csignal>

namespace pruebas {

// An object on the accessibility bus: the connection that serves it and its path.
struct Referencia {
    QString servicio;
    QDBusObjectPath ruta;
};

}  // namespace pruebas

Q_DECLARE_METATYPE(pruebas::Referencia)

inline QDBusArgument& operator<<(QDBusArgument& a, const pruebas::Referencia& r) {
    a.beginStructure();
    a << r.servicio << r.ruta;
    a.endStructure();
    return a;
}
inline const QDBusArgument& operator>>(const QDBusArgument& a, pruebas::Referencia& r) {
    a.beginStructure();
    a >> r.servicio >> r.ruta;
    a.endStructure();
    return a;
}

namespace pruebas {

// The objects whose name changed, as their events on the bus say (connect its `cambio` to the
// object events' "PropertyChange" signal).
class OyenteNombres : public QObject {
    Q_OBJECT
public:
    QList<Referencia> cambiados;
public Q_SLOTS:
    void cambio(const QDBusMessage& m) {
        if (!m.arguments().isEmpty() && m.arguments().first().toString() == QLatin1String("accessible-name"))
            cambiados << Referencia{m.service(), QDBusObjectPath(m.path())};
    }
};

// The objects whose state `estado` (such as "selected") was set, and those where it was cleared,
// as their events on the bus say.
class OyenteEstados : public QObject {
    Q_OBJECT
public:
    explicit OyenteEstados(QString estado) : estado_(std::move(estado)) {}
    QList<Referencia> puestos, quitados;
    QStringList vistos;  // every state change, for a failure's message
public Q_SLOTS:
    void cambio(const QDBusMessage& m) {
        if (m.arguments().size() >= 2) vistos << m.arguments().at(0).toString() + "=" + m.arguments().at(1).toString();
        if (m.arguments().size() >= 2 && m.arguments().at(0).toString() == estado_ && m.arguments().at(1).toInt() == 1)
            puestos << Referencia{m.service(), QDBusObjectPath(m.path())};
        if (m.arguments().size() >= 2 && m.arguments().at(0).toString() == estado_ && m.arguments().at(1).toInt() == 0)
            quitados << Referencia{m.service(), QDBusObjectPath(m.path())};
    }

private:
    QString estado_;
};

inline const QString kAccesible = QStringLiteral("org.a11y.atspi.Accessible");
// The states of the protocol the tests read.
inline constexpr int kEnfocado = 12, kElegido = 23, kMostrado = 25;
// The roles of what a person operates, by the protocol's names.
inline const QStringList kControles = {"push button", "toggle button", "check box", "radio button", "text", "entry",
                                       "password text", "slider", "spin button", "combo box", "link", "list", "menu item",
                                       "page tab"};

struct Nodo {
    QString rol, nombre;
    QList<uint> estado;
    bool tiene(int s) const { return s / 32 < estado.size() && (estado[s / 32] >> (s % 32)) & 1; }
};

class Lector {
public:
    explicit Lector(QDBusConnection bus) : bus_(bus) {
        qDBusRegisterMetaType<Referencia>();
        qDBusRegisterMetaType<QList<Referencia>>();
    }

    QList<Referencia> hijos(const Referencia& r) {
        QDBusMessage m = QDBusMessage::createMethodCall(r.servicio, r.ruta.path(), kAccesible, QStringLiteral("GetChildren"));
        const QDBusReply<QList<Referencia>> respuesta = bus_.call(m, QDBus::Block, 5000);
        return respuesta.isValid() ? respuesta.value() : QList<Referencia>{};
    }

    Nodo leer(const Referencia& r) {
        Nodo n;
        QDBusMessage rol = QDBusMessage::createMethodCall(r.servicio, r.ruta.path(), kAccesible, QStringLiteral("GetRoleName"));
        n.rol = QDBusReply<QString>(bus_.call(rol, QDBus::Block, 5000)).value();
        QDBusMessage estado = QDBusMessage::createMethodCall(r.servicio, r.ruta.path(), kAccesible, QStringLiteral("GetState"));
        n.estado = QDBusReply<QList<uint>>(bus_.call(estado, QDBus::Block, 5000)).value();
        QDBusMessage nombre = QDBusMessage::createMethodCall(r.servicio, r.ruta.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("Get"));
        nombre << kAccesible << QStringLiteral("Name");
        n.nombre = QDBusReply<QDBusVariant>(bus_.call(nombre, QDBus::Block, 5000)).value().variant().toString();
        return n;
    }

    // What `r` says besides its name (a dialog's question).
    QString descripcion(const Referencia& r) {
        QDBusMessage m = QDBusMessage::createMethodCall(r.servicio, r.ruta.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
        m << kAccesible << QStringLiteral("Description");
        return QDBusReply<QDBusVariant>(bus_.call(m, QDBus::Block, 5000)).value().variant().toString();
    }

    // Every object under `r` that shows (a hidden one's parts are not looked at).
    void recorrer(const Referencia& r, const std::function<void(const Nodo&)>& visitar, int profundidad = 0) {
        recorrer(r, [&](const Referencia&, const Nodo& n) { visitar(n); }, profundidad);
    }
    // The same, with where each object is.
    void recorrer(const Referencia& r, const std::function<void(const Referencia&, const Nodo&)>& visitar, int profundidad = 0) {
        if (profundidad > 40) return;
        for (const Referencia& h : hijos(r)) {
            const Nodo n = leer(h);
            if (!n.tiene(kMostrado)) continue;
            visitar(h, n);
            recorrer(h, visitar, profundidad + 1);
        }
    }

    // The control of `programa` that has the keyboard, and the title of the window that holds it.
    struct Foco {
        QString ventana;
        Nodo control;
        Referencia ref;
    };
    std::optional<Foco> foco(const Referencia& programa) {
        for (const Referencia& v : hijos(programa)) {
            const Nodo ventana = leer(v);
            if (!ventana.tiene(kMostrado)) continue;
            std::optional<Foco> hallado;
            recorrer(v, [&](const Referencia& r, const Nodo& n) {
                if (n.tiene(kEnfocado) && kControles.contains(n.rol)) hallado = Foco{ventana.nombre, n, r};
            });
            if (hallado) return hallado;
        }
        return std::nullopt;
    }

    // How many applications the registry lists for the process `pid`.
    int cuantasAplicaciones(qint64 pid) {
        const Referencia escritorio{QStringLiteral("org.a11y.atspi.Registry"),
                                    QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
        int n = 0;
        for (const Referencia& app : hijos(escritorio)) {
            const QDBusReply<uint> suyo = bus_.interface()->servicePid(app.servicio);
            if (suyo.isValid() && qint64(suyo.value()) == pid) ++n;
        }
        return n;
    }

    // The application served by the process `pid`, as the registry lists it: its Qt one. Under a
    // GNOME desktop Qt's GTK platform theme loads GTK, whose own accessibility bridge lists the
    // same process a second time, as an application with nothing in it.
    std::optional<Referencia> aplicacion(qint64 pid) {
        const Referencia escritorio{QStringLiteral("org.a11y.atspi.Registry"),
                                    QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
        std::optional<Referencia> otra;
        for (const Referencia& app : hijos(escritorio)) {
            const QDBusReply<uint> suyo = bus_.interface()->servicePid(app.servicio);
            if (!suyo.isValid() || qint64(suyo.value()) != pid) continue;
            QDBusMessage m = QDBusMessage::createMethodCall(app.servicio, app.ruta.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                            QStringLiteral("Get"));
            m << QStringLiteral("org.a11y.atspi.Application") << QStringLiteral("ToolkitName");
            if (QDBusReply<QDBusVariant>(bus_.call(m, QDBus::Block, 5000)).value().variant().toString() == QLatin1String("Qt")) return app;
            if (!otra) otra = app;
        }
        return otra;
    }

private:
    QDBusConnection bus_;
};

// The desktop's accessibility bus, started by its launcher as a session starts it, and stopped with
// the test: the launcher, the bus it runs and the registry on that bus.
class BusAccesible {
public:
    bool arrancar() {
        auto sesion = QDBusConnection::sessionBus().interface();
        // A program run earlier in the same session may have had the session start the bus
        // already (its service is activatable): then that one is used, and left running.
        if (!sesion->isServiceRegistered(kNombre)) {
            pruebas::morirConLaPrueba(lanzador_);
            // The launcher names its bus's socket after the runtime folder and the display, and a
            // bus that starts on a path takes it from any other: in a folder of its own, no other
            // launcher (a desktop session's, or one a test started before that is still ending)
            // can take its socket, nor it theirs.
            if (!carpeta_.isValid()) return false;
            QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
            entorno.insert(QStringLiteral("XDG_RUNTIME_DIR"), carpeta_.path());
            lanzador_.setProcessEnvironment(entorno);
            lanzador_.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
            if (!lanzador_.waitForStarted(5000)) return false;
            // Asked only once it is there, so that the session does not start another one for us.
            if (!pruebas::esperarHasta([&] { return sesion->isServiceRegistered(kNombre).value(); }, 20000)) return false;
            propio_ = true;
        }
        QDBusInterface a11y(kNombre, QStringLiteral("/org/a11y/bus"), kNombre);
        const QDBusReply<QString> direccion = a11y.call(QStringLiteral("GetAddress"));
        if (!direccion.isValid()) return false;
        bus_ = QDBusConnection::connectToBus(direccion.value(), QStringLiteral("a11y"));
        if (!bus_.isConnected()) {
            qWarning("[prueba] el bus de accesibilidad (%s) no acepta conexiones", qPrintable(direccion.value()));
            return false;
        }
        if (propio_) demonio_ = bus_.interface()->servicePid(QStringLiteral("org.freedesktop.DBus")).value();
        if (!propio_) anunciarEnLaPantalla(direccion.value());
        // A bus whose registry does not answer would only show later, as programs and screen
        // readers that never appear on it.
        QDBusMessage aplicaciones = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                                   QStringLiteral("/org/a11y/atspi/accessible/root"), kAccesible,
                                                                   QStringLiteral("GetChildren"));
        const QDBusMessage respuesta = bus_.call(aplicaciones, QDBus::Block, 30000);
        if (respuesta.type() == QDBusMessage::ErrorMessage) {
            qWarning("[prueba] el registro del bus de accesibilidad (%s) no contesta: %s", qPrintable(direccion.value()),
                     qPrintable(respuesta.errorMessage()));
            return false;
        }
        if (propio_) registro_ = bus_.interface()->servicePid(QStringLiteral("org.a11y.atspi.Registry")).value();
        return true;
    }
    QDBusConnection& bus() { return bus_; }
    // Listens as a screen reader does: asks the registry for `evento` (such as
    // "object:state-changed:selected") and hands each signal `senal` of the objects' event
    // interface (such as "StateChanged") to `slot` of `receptor`.
    bool escuchar(const QString& evento, const QString& senal, QObject* receptor, const char* slot) {
        if (!bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), senal, receptor, slot)) return false;
        QDBusMessage registrar = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                                QStringLiteral("/org/a11y/atspi/registry"),
                                                                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registrar << evento;
        bus_.call(registrar, QDBus::Block, 5000);
        return true;
    }
    ~BusAccesible() {
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
        if (!anunciada_.isEmpty() && propiedadDeLaPantalla() == anunciada_)
            QProcess::execute(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"), kPropiedad});
        if (!propio_) return;
        // A launcher still on the session bus with its bus gone would hand the next test a dead
        // address: on a loaded machine it may not end in time by itself.
        lanzador_.terminate();
        if (!lanzador_.waitForFinished(5000)) {
            lanzador_.kill();
            lanzador_.waitForFinished(5000);
        }
        // The bus outlives a launcher that is told to end, and the registry outlives its bus.
        for (const uint pid : {demonio_, registro_})
            if (pid > 0 && ::kill(pid_t(pid), 0) == 0) ::kill(pid_t(pid), SIGTERM);
    }

private:
    inline static const QString kNombre = QStringLiteral("org.a11y.Bus");
    // Where a desktop's launcher tells the programs on its display the bus's address.
    inline static const QString kPropiedad = QStringLiteral("AT_SPI_BUS");

    // The address the display's root window holds for the bus, if any.
    static QString propiedadDeLaPantalla() {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), kPropiedad});
        if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0) return {};
        const QString salida = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
        const qsizetype comilla = salida.indexOf(u'"');
        return comilla < 0 || !salida.endsWith(u'"') ? QString() : salida.mid(comilla + 1, salida.size() - comilla - 2);
    }

    // A bus the session bus started on demand was started without a display, so its launcher
    // told the display nothing. Qt 5 programs (LXQt's) that are asked to be accessible always, and
    // find the bus only through the session bus, take accessibility as on before they have
    // connected to it, and then never reach its registry: they are left out of the tree. A
    // desktop's launcher puts the address on the display; so does the test, for as long as it runs.
    void anunciarEnLaPantalla(const QString& direccion) {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || propiedadDeLaPantalla() == direccion) return;
        if (QProcess::execute(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-f"), kPropiedad,
                                                        QStringLiteral("8s"), QStringLiteral("-set"), kPropiedad,
                                                        direccion}) == 0)
            anunciada_ = direccion;
    }

    QTemporaryDir carpeta_{QDir::tempPath() + QStringLiteral("/zentu-a11y-XXXXXX")};
    QProcess lanzador_;
    QDBusConnection bus_{QString()};
    uint demonio_ = 0, registro_ = 0;
    bool propio_ = false;
    QString anunciada_;
};

}  // namespace pruebas
