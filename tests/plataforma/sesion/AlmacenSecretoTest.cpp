// The keychain against the desktop's real Secret Service (the keyring the test command
// starts), against a session bus that has none, and against a stand-in service whose keyring is
// locked, so that its prompts are answered, dismissed or left behind.
#include "plataforma/sesion/AlmacenSecreto.h"

#include "comun/Ayudante.h"
#include "comun/Ayudas.h"
#include "comun/PortalSimulado.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>

namespace {

// Apart from the program's own item, which other test programs use at the same time.
const QString kServicio = QStringLiteral("ai.zentu.prueba.almacen");

// Tests that need the desktop's Secret Service are skipped without this variable instead of
// failing.
bool hayBus() { return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"); }

// Runs secret-tool with the given arguments, writing entrada to its standard input (the secret,
// for store). It returns standard output and standard error together, or nothing if the tool never
// started, and waits at most 10 s for it to finish.
QByteArray secretTool(const QStringList& argumentos, const QByteArray& entrada = {}) {
    QProcess herramienta;
    herramienta.start(QStringLiteral("secret-tool"), argumentos);
    if (!herramienta.waitForStarted()) return {};
    herramienta.write(entrada);
    herramienta.closeWriteChannel();
    herramienta.waitForFinished(10000);
    return herramienta.readAllStandardOutput() + herramienta.readAllStandardError();
}

// Lists every item stored under this service and account, with their attributes, so tests can
// count them and inspect labels and schema.
QByteArray buscarTodo(const QString& cuenta) {
    return secretTool({"search", "--all", "service", kServicio, "account", cuenta});
}

// search --all prints one "secret = " line per item, so the count of those lines is the number of
// stored copies.
int cuantos(const QString& cuenta) { return static_cast<int>(buscarTodo(cuenta).count("secret = ")); }

// Bytes a person's account may hold: plain ASCII, and UTF-8 JSON with accents and an emoji.
const QList<QByteArray> kValores = {
    QByteArrayLiteral("token-simple"),
    QStringLiteral(R"({"url":"https://zentu.ai","token":"t","correo":"peña@niño.mx","nombre":"José Ñúñez 😀"})")
        .toUtf8(),
};

// Each value is stored by secret-tool and then read back by AlmacenSecreto. Deleting first makes
// the check for exactly one item refer to the copy just written.
TEST(AlmacenSecreto, LeeLoQueGuardoSecretTool) {
    if (!hayBus()) GTEST_SKIP() << "sin bus de sesión (el comando de pruebas lo arranca)";
    const QString cuenta = QStringLiteral("de-secret-tool");
    for (const QByteArray& valor : kValores) {
        AlmacenSecreto::borrar(kServicio, cuenta);
        secretTool({"store", "--label=Prueba", "service", kServicio, "account", cuenta}, valor);
        ASSERT_EQ(cuantos(cuenta), 1);
        EXPECT_EQ(AlmacenSecreto::leer(kServicio, cuenta), valor);
    }
    AlmacenSecreto::borrar(kServicio, cuenta);
}

TEST(AlmacenSecreto, SecretToolEncuentraLoGuardadoYReemplazarDejaUno) {
    if (!hayBus()) GTEST_SKIP() << "sin bus de sesión";
    const QString cuenta = QStringLiteral("guardada");
    AlmacenSecreto::borrar(kServicio, cuenta);
    // An older copy written by another program (no schema) is replaced too.
    secretTool({"store", "--label=Vieja", "service", kServicio, "account", cuenta}, "vieja");
    // The copy that secret-tool stores carries no schema. guardar has to replace it anyway, which
    // the count of one checked in the loop proves.
    ASSERT_EQ(cuantos(cuenta), 1);
    for (const QByteArray& valor : kValores) {
        const auto r = AlmacenSecreto::guardar(kServicio, cuenta, valor, QStringLiteral("Etiqueta"));
        EXPECT_EQ(r.estado, 0) << r.mensaje.toStdString();
        EXPECT_EQ(secretTool({"lookup", "service", kServicio, "account", cuenta}), valor);
        EXPECT_EQ(AlmacenSecreto::leer(kServicio, cuenta), valor);
        // Saved again over the first: still one item.
        const QByteArray todo = buscarTodo(cuenta);
        EXPECT_EQ(todo.count("secret = "), 1) << todo.toStdString();
        EXPECT_TRUE(todo.contains("label = Etiqueta"));
        EXPECT_TRUE(todo.contains("schema = ai.zentu.voz")) << todo.toStdString();
    }
    AlmacenSecreto::borrar(kServicio, cuenta);
}

TEST(AlmacenSecreto, BorrarQuitaCadaCopiaYSoloLaSuya) {
    if (!hayBus()) GTEST_SKIP() << "sin bus de sesión";
    const QString cuenta = QStringLiteral("borrada"), otra = QStringLiteral("vecina");
    // One copy of ours and one written afterwards by another program, with a name of its own
    // beside ours (so the keyring keeps both): two items.
    ASSERT_EQ(AlmacenSecreto::guardar(kServicio, cuenta, "nueva", "Nueva").estado, 0);
    // The extra "origen" attribute gives this item an attribute set different from ours, so the
    // keyring keeps it as a second item instead of overwriting.
    secretTool({"store", "--label=Vieja", "service", kServicio, "account", cuenta, "origen", "otro"}, "vieja");
    ASSERT_EQ(AlmacenSecreto::guardar(kServicio, otra, "de-la-vecina", "Vecina").estado, 0);
    ASSERT_EQ(cuantos(cuenta), 2);

    // borrar matches on service and account, so both copies under "borrada" go while the "vecina"
    // account is left alone.
    AlmacenSecreto::borrar(kServicio, cuenta);
    EXPECT_EQ(cuantos(cuenta), 0);
    EXPECT_FALSE(AlmacenSecreto::leer(kServicio, cuenta).has_value());
    EXPECT_EQ(AlmacenSecreto::leer(kServicio, otra), QByteArray("de-la-vecina"));
    AlmacenSecreto::borrar(kServicio, cuenta);  // nothing left to delete: no harm
    AlmacenSecreto::borrar(kServicio, otra);
    EXPECT_EQ(cuantos(otra), 0);
}

// ---------------------------------------------------------------- a private bus

// A session bus of our own, with no service that D-Bus could start on demand: on it the
// Secret Service is only there if a test puts one there.
class BusPrivado : public pruebas::BusPrivado {
public:
    // connectToBus returns an existing connection for a name already in use, so "privado" is
    // dropped here; the next BusPrivado then connects to its own daemon.
    ~BusPrivado() { QDBusConnection::disconnectFromBus(QStringLiteral("privado")); }
    // While the connection is open, every call gives the same named connection.
    QDBusConnection conexion() const { return QDBusConnection::connectToBus(direccion(), QStringLiteral("privado")); }

    // Runs one operation of the keychain in a child process whose session bus is this one,
    // turning the event loop meanwhile so that a stand-in service here can answer it.
    std::string operarEnHijo(const QString& operacion) const {
        QProcess hijo;
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        // The child reads which operation to run from this variable; ZENTU_ALMACEN_OPERACION is
        // the name the child side below looks for.
        entorno.insert("ZENTU_ALMACEN_OPERACION", operacion);
        entorno.insert("DBUS_SESSION_BUS_ADDRESS", direccion());
        pruebas::Ayudante::lanzar(hijo, "operar", entorno);
        pruebas::esperarHasta([&] { return hijo.state() == QProcess::NotRunning; }, 60000);
        // After 60 s the child is killed, and a fixed text comes back so the comparison fails with
        // a readable reason.
        if (hijo.state() != QProcess::NotRunning) {
            hijo.kill();
            hijo.waitForFinished();
            return "el hijo no terminó";
        }
        const QByteArray salida = hijo.readAllStandardOutput();
        const qsizetype i = salida.indexOf("resultado: ");
        // Returns the text after "resultado: " (11 characters) up to the end of its line. Without
        // that marker the whole output is returned, so a failure shows what the child printed. If
        // no newline follows, the length is negative and mid takes everything to the end.
        return (i < 0 ? salida : salida.mid(i + 11, salida.indexOf('\n', i) - i - 11)).toStdString();
    }
};

// The child's side: one call, its outcome printed on one line for the parent to compare.
const pruebas::Ayudante operar("operar", [] {
    const QString operacion = qEnvironmentVariable("ZENTU_ALMACEN_OPERACION");
    QByteArray resultado;
    // Four operation names are recognised; any other value, "borrar" included, deletes.
    if (operacion == "leer") {
        const auto valor = AlmacenSecreto::leer(kServicio, "cuenta");
        resultado = valor ? "valor " + *valor : QByteArray("nada");
    } else if (operacion == "leer-estado") {
        bool bloqueado = false;
        // The third argument reports whether the keyring was locked, which is how a locked keyring
        // is told apart from an empty one.
        const auto valor = AlmacenSecreto::leer(kServicio, "cuenta", &bloqueado);
        resultado = valor ? "valor " + *valor : QByteArray(bloqueado ? "bloqueado" : "nada");
    } else if (operacion == "guardar-estado") {
        const auto r = AlmacenSecreto::guardar(kServicio, "cuenta", "otro", "Etiqueta");
        resultado = r.estado == 0 ? QByteArray("guardado") : QByteArray(r.bloqueado ? "bloqueado" : "error");
    } else if (operacion == "guardar") {
        const auto r = AlmacenSecreto::guardar(kServicio, "cuenta", "secreto-ñ", "Etiqueta");
        // Only whether a message came is printed, not its wording, so the parent's expected
        // strings do not depend on the text.
        resultado = r.estado == 0 ? QByteArray("guardado")
                                  : "error " + QByteArray(r.mensaje.isEmpty() ? "sin mensaje" : "con mensaje");
    } else {
        AlmacenSecreto::borrar(kServicio, "cuenta");
        resultado = "borrado";
    }
    std::printf("resultado: %s\n", resultado.constData());
    return 0;
});

// The desktop's own keyring that restarts locked (as after a crash or a new login), with no
// prompter to ask the owner (none can be started on this bus, as when the owner dismisses it):
// the stored secret is there but out of reach, which is not the same as none.
TEST(AlmacenSecreto, UnLlaveroReiniciadoYBloqueadoNoEsUnoVacio) {
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) GTEST_SKIP() << "sin gnome-keyring";
    BusPrivado bus;
    ASSERT_FALSE(bus.direccion().isEmpty()) << "dbus-daemon no arrancó";
    QTemporaryDir casa;
    // The runtime directory is made owner-only before the daemon starts in it.
    ASSERT_TRUE(QDir(casa.path()).mkpath("run"));
    QFile::setPermissions(casa.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto* interfaz = bus.conexion().interface();
    ASSERT_TRUE(interfaz);
    // Asks the private bus whether the Secret Service name is owned right now. The test uses it to
    // wait for the daemon to arrive and to leave.
    const auto hay = [&] { return interfaz->isServiceRegistered("org.freedesktop.secrets").value(); };
    // Starts the daemon on the private bus with a throwaway home and data directory. With
    // desbloqueado set, the keyring password goes to its standard input for --unlock. It returns
    // true once the service appears within 20 s.
    const auto arrancar = [&](QProcess& llavero, bool desbloqueado) {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.insert("DBUS_SESSION_BUS_ADDRESS", bus.direccion());
        entorno.insert("HOME", casa.path());
        entorno.insert("XDG_DATA_HOME", casa.filePath("datos"));
        entorno.insert("XDG_RUNTIME_DIR", casa.filePath("run"));
        llavero.setProcessEnvironment(entorno);
        QStringList argumentos{"--components=secrets", "--foreground"};
        if (desbloqueado) argumentos << "--unlock";
        llavero.start("gnome-keyring-daemon", argumentos);
        if (!llavero.waitForStarted()) return false;
        if (desbloqueado) llavero.write("clave-del-llavero");
        llavero.closeWriteChannel();
        return pruebas::esperarHasta(hay, 20000);
    };

    QProcess primero;
    ASSERT_TRUE(arrancar(primero, true));
    EXPECT_EQ(bus.operarEnHijo("guardar"), "guardado");
    EXPECT_EQ(bus.operarEnHijo("leer-estado"), "valor secreto-ñ");
    primero.terminate();
    ASSERT_TRUE(primero.waitForFinished(10000));
    // Waits until the first daemon has left the bus, so the second one registers the name itself
    // rather than finding it taken.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !hay(); }, 10000));

    QProcess segundo;
    // Started in the same home, the second daemon finds the keyring the first one saved, but
    // without --unlock it stays locked. Reading and saving must both say "bloqueado", not "nada"
    // or "error".
    ASSERT_TRUE(arrancar(segundo, false));
    EXPECT_EQ(bus.operarEnHijo("leer-estado"), "bloqueado");
    EXPECT_EQ(bus.operarEnHijo("guardar-estado"), "bloqueado");
    segundo.terminate();
    segundo.waitForFinished(10000);
}

// A bus where nothing owns org.freedesktop.secrets and nothing can be started: reading gives
// nothing, saving fails with a message, and deleting still finishes.
TEST(AlmacenSecreto, SinServicioSecretoLeerDaNadaYGuardarFalla) {
    BusPrivado bus;
    ASSERT_FALSE(bus.direccion().isEmpty()) << "dbus-daemon no arrancó";
    EXPECT_EQ(bus.operarEnHijo("leer"), "nada");
    EXPECT_EQ(bus.operarEnHijo("guardar"), "error con mensaje");
    EXPECT_EQ(bus.operarEnHijo("borrar"), "borrado");
}

// ---------------------------------------------------------------- a locked stand-in

struct Secreto {
    // The fields marshal in declaration order as session, parameters, value and content type; the
    // two operators below must keep that same order.
    QDBusObjectPath sesion;
    QByteArray parametros, valor;
    QString tipo;
};
// Written as a single D-Bus structure in the same field order that operator>> reads back.
QDBusArgument& operator<<(QDBusArgument& a, const Secreto& s) {
    a.beginStructure();
    a << s.sesion << s.parametros << s.valor << s.tipo;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Secreto& s) {
    a.beginStructure();
    a >> s.sesion >> s.parametros >> s.valor >> s.tipo;
    a.endStructure();
    return a;
}

}  // namespace

// Lets Secreto travel in QVariant, for QVariant::fromValue and qdbus_cast. The constructor's
// qDBusRegisterMetaType then gives it its D-Bus marshalling.
Q_DECLARE_METATYPE(Secreto)

namespace {

using Rutas = QList<QDBusObjectPath>;
using Atributos = QMap<QString, QString>;
using Secretos = QMap<QDBusObjectPath, Secreto>;

// A Secret Service whose one collection and item are locked: every unlock, the deletion and a
// missing default collection go through a prompt, which it answers as the test says.
class ServicioBloqueado : public QDBusVirtualObject {
public:
    // Aceptar finishes the prompt with dismissed false, and Descartar with dismissed true.
    // Desaparecer releases the service name after answering Prompt and never sends Completed.
    enum class Aviso { Aceptar, Descartar, Desaparecer };

    // With conColeccion false, ReadAlias answers "/", so a save first has to create the
    // collection.
    ServicioBloqueado(QDBusConnection bus, Aviso aviso, bool conColeccion)
        : bus_(std::move(bus)), aviso_(aviso), conColeccion_(conColeccion) {
        qDBusRegisterMetaType<Secreto>();
        qDBusRegisterMetaType<Secretos>();
        qDBusRegisterMetaType<Atributos>();
        // SubPath sends every path below kRaiz (collection, item, prompt, session) to
        // handleMessage.
        bus_.registerVirtualObject(kRaiz, this, QDBusConnection::SubPath);
        bus_.registerService(QStringLiteral("org.freedesktop.secrets"));
    }
    ~ServicioBloqueado() override {
        bus_.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        bus_.unregisterObject(kRaiz, QDBusConnection::UnregisterTree);
    }

    QStringList llamadas;  // "Interface.Method", in order
    // What the last CreateItem and CreateCollection carried, kept for the tests to inspect.
    QVariantMap propiedadesItem;
    Secreto secretoItem;
    bool reemplazar = false;
    QString etiquetaColeccion, aliasColeccion;

    QString introspect(const QString&) const override { return {}; }

    // Anything other than a method call is left to Qt. Each call is recorded as the last part of
    // its interface plus the method, for example "org.freedesktop.Secret.Service" and "Unlock"
    // become "Service.Unlock", which is the form the tests compare.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& conexion) override {
        if (m.type() != QDBusMessage::MethodCallMessage) return false;
        const QString metodo = m.member();
        llamadas << m.interface().section('.', -1) + "." + metodo;
        const QVariantList a = m.arguments();
        QVariantList respuesta;
        if (metodo == "SearchItems") {
            // SearchItems answers with nothing unlocked and the one item locked, so the client has
            // to unlock before reading.
            respuesta = {QVariant::fromValue(Rutas{}), QVariant::fromValue(Rutas{ruta(kItem)})};
        } else if (metodo == "Unlock") {
            // Unlock unlocks nothing and hands back a prompt. The requested paths are kept so that
            // Completed can return them as its result.
            respuesta = {QVariant::fromValue(Rutas{}), QVariant::fromValue(ruta(kAviso))};
            avisoDa_ = QVariant::fromValue(qdbus_cast<Rutas>(a.value(0)));
        } else if (metodo == "Prompt") {
            // The reply to Prompt goes out first; the outcome then arrives separately, as the
            // Completed signal on the prompt's path.
            conexion.send(m.createReply());
            if (aviso_ == Aviso::Desaparecer) {
                bus_.unregisterService(QStringLiteral("org.freedesktop.secrets"));
                return true;
            }
            auto senal = QDBusMessage::createSignal(kAviso, "org.freedesktop.Secret.Prompt", "Completed");
            // The result is wrapped in QDBusVariant so it goes over D-Bus as a variant.
            senal << (aviso_ == Aviso::Descartar) << QVariant::fromValue(QDBusVariant(avisoDa_));
            conexion.send(senal);
            return true;
        } else if (metodo == "Dismiss") {
        } else if (metodo == "OpenSession") {
            // OpenSession answers with an empty string as its output and the session path, so
            // secrets travel without encryption.
            respuesta = {QVariant::fromValue(QDBusVariant(QString())), QVariant::fromValue(ruta(kSesion))};
        } else if (metodo == "Close") {
        } else if (metodo == "GetSecrets") {
            Secretos s;
            for (const auto& item : qdbus_cast<Rutas>(a.value(0)))
                s.insert(item, Secreto{ruta(kSesion), {}, QByteArray("guardado-ñ"), "text/plain"});
            respuesta = {QVariant::fromValue(s)};
        } else if (metodo == "ReadAlias") {
            // "/" is the answer that means the alias names no collection.
            respuesta = {QVariant::fromValue(ruta(conColeccion_ ? kColeccion : "/"))};
        } else if (metodo == "CreateCollection") {
            const auto propiedades = qdbus_cast<QVariantMap>(a.value(0));
            etiquetaColeccion = propiedades.value("org.freedesktop.Secret.Collection.Label").toString();
            aliasColeccion = a.value(1).toString();
            // CreateCollection returns "/" and a prompt, and the new collection's path only comes
            // through Completed. The save therefore cannot go on until the prompt is answered.
            respuesta = {QVariant::fromValue(ruta("/")), QVariant::fromValue(ruta(kAviso))};
            avisoDa_ = QVariant::fromValue(ruta(kColeccion));
        } else if (metodo == "CreateItem") {
            propiedadesItem = qdbus_cast<QVariantMap>(a.value(0));
            secretoItem = qdbus_cast<Secreto>(a.value(1));
            reemplazar = a.value(2).toBool();
            // CreateItem returns the item's path and "/" for its prompt, so storing needs no
            // further prompt.
            respuesta = {QVariant::fromValue(ruta(kItem)), QVariant::fromValue(ruta("/"))};
        } else if (metodo == "Delete") {
            // Delete always goes through a prompt, whose result is an empty string.
            respuesta = {QVariant::fromValue(ruta(kAviso))};
            avisoDa_ = QVariant::fromValue(QString());
        } else {
            // Any other method gets an error reply, so the client gets an answer instead of
            // waiting.
            conexion.send(m.createErrorReply(QDBusError::UnknownMethod, metodo));
            return true;
        }
        conexion.send(m.createReply(respuesta));
        return true;
    }

    static inline const QString kRaiz = QStringLiteral("/org/freedesktop/secrets");
    static inline const QString kColeccion = kRaiz + "/collection/login";
    static inline const QString kItem = kColeccion + "/1";
    static inline const QString kAviso = kRaiz + "/prompt/1";
    static inline const QString kSesion = kRaiz + "/session/1";

private:
    static QDBusObjectPath ruta(const QString& r) { return QDBusObjectPath(r); }

    QDBusConnection bus_;
    Aviso aviso_;
    bool conColeccion_;
    QVariant avisoDa_;  // what the pending prompt hands back when answered
};

using Aviso = ServicioBloqueado::Aviso;

// A read needs the prompt only to unlock. If it is accepted, the read opens a session, fetches the
// secret and closes the session. If it is dismissed or its service vanishes, the read stops after
// Prompt with nothing and never opens a session.
TEST(AlmacenSecreto, LeerDesbloqueaConAvisoYDescartarloDaNada) {
    struct Caso {
        Aviso aviso;
        QByteArray esperado;
        QStringList llamadas;
    };
    const QList<Caso> casos = {
        {Aviso::Aceptar, QStringLiteral("valor guardado-ñ").toUtf8(),
         {"Service.SearchItems", "Service.Unlock", "Prompt.Prompt", "Service.OpenSession", "Service.GetSecrets",
          "Session.Close"}},
        {Aviso::Descartar, "nada", {"Service.SearchItems", "Service.Unlock", "Prompt.Prompt"}},
        // The service leaves the bus while its prompt is up: no answer will ever come.
        {Aviso::Desaparecer, "nada", {"Service.SearchItems", "Service.Unlock", "Prompt.Prompt"}},
    };
    for (const Caso& caso : casos) {
        BusPrivado bus;
        ASSERT_FALSE(bus.direccion().isEmpty());
        // Declared after the bus, so it is destroyed first: its destructor unregisters on the
        // bus's connection before BusPrivado drops that connection.
        ServicioBloqueado servicio(bus.conexion(), caso.aviso, true);
        EXPECT_EQ(bus.operarEnHijo("leer"), caso.esperado.toStdString()) << static_cast<int>(caso.aviso);
        EXPECT_EQ(servicio.llamadas.join(' ').toStdString(), caso.llamadas.join(' ').toStdString());
    }
}

TEST(AlmacenSecreto, GuardarCreaElLlaveroOLoDesbloqueaYDescartarEsError) {
    {
        BusPrivado bus;
        // With no default collection, the save must create one labelled "Default keyring" under
        // the alias "default" through the accepted prompt, then store the item in it.
        ServicioBloqueado servicio(bus.conexion(), Aviso::Aceptar, false);
        EXPECT_EQ(bus.operarEnHijo("guardar"), "guardado");
        EXPECT_EQ(servicio.etiquetaColeccion, "Default keyring");
        EXPECT_EQ(servicio.aliasColeccion, "default");
        EXPECT_EQ(servicio.propiedadesItem.value("org.freedesktop.Secret.Item.Label").toString(), "Etiqueta");
        const auto atributos =
            qdbus_cast<Atributos>(servicio.propiedadesItem.value("org.freedesktop.Secret.Item.Attributes"));
        // The item carries service, account and the xdg:schema attribute, and its replace flag is
        // set, so a matching item is overwritten instead of duplicated.
        EXPECT_EQ(atributos, (Atributos{{"service", kServicio}, {"account", "cuenta"}, {"xdg:schema", "ai.zentu.voz"}}));
        EXPECT_EQ(servicio.secretoItem.valor, QStringLiteral("secreto-ñ").toUtf8());
        EXPECT_EQ(servicio.secretoItem.tipo, "text/plain");
        EXPECT_EQ(servicio.secretoItem.sesion.path(), ServicioBloqueado::kSesion);
        EXPECT_TRUE(servicio.reemplazar);
        EXPECT_EQ(servicio.llamadas.last(), "Session.Close");
    }
    // If the unlock prompt is dismissed or its service vanishes, the save fails with a message and
    // never reaches CreateItem.
    for (const Aviso aviso : {Aviso::Descartar, Aviso::Desaparecer}) {
        BusPrivado bus;
        ServicioBloqueado servicio(bus.conexion(), aviso, true);
        EXPECT_EQ(bus.operarEnHijo("guardar"), "error con mensaje");
        EXPECT_FALSE(servicio.llamadas.contains("Collection.CreateItem")) << servicio.llamadas.join(' ').toStdString();
    }
}

TEST(AlmacenSecreto, BorrarAtiendeElAvisoDelServicio) {
    BusPrivado bus;
    ServicioBloqueado servicio(bus.conexion(), Aviso::Aceptar, true);
    EXPECT_EQ(bus.operarEnHijo("borrar"), "borrado");
    // The item is found by SearchItems and deleted through Delete's prompt; no Unlock is asked for
    // first.
    EXPECT_EQ(servicio.llamadas.join(' ').toStdString(), "Service.SearchItems Item.Delete Prompt.Prompt");
}

}  // namespace
