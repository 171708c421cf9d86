// Automation of the running program, as another program would use it: the switches of a second
// "zentu" ask the running, paired one over the session bus and print its answer.
#include "comun/Ayudas.h"
#include "comun/Instalado.h"
#include "comun/ServicioSimulado.h"
#include "zentu/conexion/Cuenta.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

namespace {

QString programa() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/zentu/app/zentu"); }

struct Fin {
    int estado = -1;
    QString salida, errores;
};

// `zentu` runs to its end: the build's, or the one named.
Fin correr(const QStringList& argumentos, int ms = 20000,
          const QProcessEnvironment& entorno = QProcessEnvironment::systemEnvironment(), const QString& zentu = programa()) {
    QProcess p;
    p.setProcessEnvironment(entorno);
    p.start(zentu, argumentos);
    EXPECT_TRUE(p.waitForStarted(5000));
    const bool termino = pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, ms);
    EXPECT_TRUE(termino) << "zentu " << argumentos.join(' ').toStdString() << " no terminó";
    if (!termino) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

bool enElBus() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("ai.zentu.voz")).value();
}

// Over a remote shell: no display of any kind.
QProcessEnvironment sinPantalla() {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) e.remove(QString::fromLatin1(v));
    return e;
}

// From cron: no display and no address of the session bus either; the user's runtime folder
// holds the bus (as the session manager keeps it there) when `bus` is given.
QProcessEnvironment comoCron(const QString& carpeta, bool bus) {
    QProcessEnvironment e = sinPantalla();
    const QString direccion = e.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), carpeta);
    const QString prefijo = QStringLiteral("unix:path=");
    EXPECT_TRUE(direccion.startsWith(prefijo)) << direccion.toStdString();
    if (bus) {
        EXPECT_TRUE(QFile::link(direccion.mid(prefijo.size()).section(',', 0, 0), carpeta + "/bus"));
    }
    return e;
}

const QString sinCuenta = QStringLiteral("Abre Zentu AI en este equipo y enlázalo con tu cuenta primero.");

// What `app` has logged so far, gathered in `registro`.
std::function<QString()> lectorDe(QProcess& app, QString& registro) {
    return [&app, &registro] {
        registro += QString::fromUtf8(app.readAllStandardError());
        return registro;
    };
}

// Starts the build's program in `app`, paired with `servicio`, and waits until it is on the bus and
// its live channel is up (the pending store has loaded then); `leer` gathers its log.
void arrancarEnlazado(QProcess& app, ServicioSimulado& servicio, const std::function<QString()>& leer) {
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(programa(), {});
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leer().contains("[app] lista · cuenta=" + servicio.url()); }, 20000))
        << leer().toStdString();
    ASSERT_TRUE(pruebas::esperarHasta(enElBus, 10000));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return servicio.conectados() > 0; }, 15000)) << leer().toStdString();
}

TEST(Automatizacion, SinPantallaNiProgramaDiceElMotivo) {
    ASSERT_FALSE(enElBus());
    // Never paired on this computer: the keyring is the run's, and a test before may have left an
    // account in it.
    Llavero::borrar();
    QTemporaryDir sinBus;
    struct Caso {
        QStringList args;
        QProcessEnvironment entorno;
        QString error;
    };
    const std::vector<Caso> casos = {
        {{"--pendientes"}, sinPantalla(), sinCuenta},
        {{"--preguntar", "¿Cuánto vendí?"}, sinPantalla(), sinCuenta},
        {{"zuzadari://chat"}, sinPantalla(),
         "Zentu AI no está abierto en esta sesión, y sin pantalla (DISPLAY o WAYLAND_DISPLAY) no puede abrirse aquí."},
        {{"--pendientes"}, comoCron(sinBus.path(), false),
         "No se encontró el bus de sesión de D-Bus donde corre Zentu AI (DBUS_SESSION_BUS_ADDRESS)."},
    };
    for (const Caso& c : casos) {
        const Fin f = correr(c.args, 20000, c.entorno);
        EXPECT_EQ(f.estado, 1) << c.args.join(' ').toStdString() << "\n" << f.errores.toStdString();
        EXPECT_EQ(f.salida, "");
        EXPECT_EQ(f.errores.trimmed().toStdString(), c.error.toStdString()) << c.args.join(' ').toStdString();
    }
}

TEST(Automatizacion, ElProgramaEnlazadoContesta) {
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    servicio.responder("GET", "/api/dudas", 200,
                       QJsonObject{{"dudas", QJsonArray{QJsonObject{{"id", 1}, {"question", "¿Le doy descuento?"}},
                                                        QJsonObject{{"id", 2}, {"question", "¿Abrimos el domingo?"}}}}});
    servicio.responder("GET", "/api/pendientes/permisos", 200, QJsonArray{});
    Llavero::guardar(servicio.cuenta());

    QProcess app;
    QString registro;
    const auto leer = lectorDe(app, registro);
    arrancarEnlazado(app, servicio, leer);
    if (HasFatalFailure()) return;

    Fin f;
    ASSERT_TRUE(pruebas::esperarHasta(
        [&] {
            f = correr({"--pendientes"});
            return f.salida.startsWith("Tienes 2");
        },
        15000))
        << f.salida.toStdString() << f.errores.toStdString();
    EXPECT_EQ(f.estado, 0);
    EXPECT_EQ(f.salida, "Tienes 2 pendientes.\n1. ¿Le doy descuento?\n2. ¿Abrimos el domingo?\n");

    // The same over a remote shell and from cron, where there is no display.
    QTemporaryDir deCron;
    for (const QProcessEnvironment& entorno : {sinPantalla(), comoCron(deCron.path(), true)}) {
        f = correr({"--pendientes"}, 20000, entorno);
        EXPECT_EQ(f.estado, 0) << f.errores.toStdString();
        EXPECT_EQ(f.salida, "Tienes 2 pendientes.\n1. ¿Le doy descuento?\n2. ¿Abrimos el domingo?\n");
    }
    // A link handed over without a display reaches the running program.
    f = correr({"zuzadari://chat"}, 20000, sinPantalla());
    EXPECT_EQ(f.estado, 0) << f.errores.toStdString();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return leer().contains("[enlace] abierto: chat"); }, 10000));

    QTemporaryDir dir;
    const QString archivo = dir.filePath("lista de precios.txt");
    {
        QFile a(archivo);
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write("tacos 25\n");
    }
    f = correr({"--enviar-archivo", archivo, "--mensaje", "la nueva"}, 60000);
    EXPECT_EQ(f.estado, 0) << f.errores.toStdString();
    EXPECT_EQ(f.salida, "Listo, se lo mandé a Zentu.\n");
    bool llego = false;
    for (const QJsonValue& e : servicio.eventos()) {
        const QJsonObject o = e.toObject();
        if (o.value("evento").toString() != "chat:send") continue;
        const QJsonObject datos = o.value("args").toArray().first().toObject();
        llego = llego || datos.value("text").toString() == "la nueva";
    }
    EXPECT_TRUE(llego);
    // The private copy is gone once sent, the owner's file stays.
    EXPECT_TRUE(QFile::exists(archivo));

    f = correr({"--abrir-chat"});
    EXPECT_EQ(f.estado, 0) << f.errores.toStdString();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return leer().contains("[enlace] abierto desde la automatización: chat"); }, 10000));
    EXPECT_FALSE(leer().contains("abierto desde un widget")) << leer().toStdString();

    // A call the service refuses for want of credits: the switch fails with the reason.
    servicio.responder("GET", "/api/v1/llamada/realtime/token", 402, QJsonObject{{"error", "Sin créditos"}});
    f = correr({"--llamar"}, 60000);
    EXPECT_EQ(f.estado, 1) << f.salida.toStdString() << f.errores.toStdString();
    EXPECT_EQ(f.salida, "");
    EXPECT_EQ(f.errores.trimmed(), "No te quedan créditos para hablar con Zentu.");

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return app.state() == QProcess::NotRunning; }, 10000));
    Llavero::borrar();
}

// A question asked while the service is away takes the road of a message typed in the chat: the
// program holds it and sends it once the service is back, and the answer comes; when the service
// stays away past the send's wait, the answer says that the question was not sent (never to look
// in the chat for it), and it never reaches the service afterwards.
TEST(Automatizacion, UnaPreguntaConElServicioFuera) {
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    const int puerto = servicio.puerto();
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    Llavero::guardar(servicio.cuenta());

    QProcess app;
    QString registro;
    const auto leer = lectorDe(app, registro);
    arrancarEnlazado(app, servicio, leer);
    if (HasFatalFailure()) return;
    auto enviadas = [&](const QString& texto) {
        int n = 0;
        for (const QJsonValue& e : servicio.eventos()) {
            const QJsonObject o = e.toObject();
            if (o.value("evento").toString() == "chat:send" &&
                o.value("args").toArray().first().toObject().value("text").toString() == texto)
                ++n;
        }
        return n;
    };
    auto volver = [&] {
        EXPECT_TRUE(servicio.arrancar(puerto));
        servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    };

    // Away for a moment: sent once the service is back, and answered.
    servicio.detener();
    QProcess pregunta;
    pregunta.start(programa(), {"--preguntar", "¿Cuánto vendí hoy?"});
    ASSERT_TRUE(pregunta.waitForStarted(5000));
    volver();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return enviadas("¿Cuánto vendí hoy?") == 1; }, 30000)) << leer().toStdString();
    servicio.emitir("messages:new",
                    QJsonArray{QJsonObject{{"phone", "dashboard"},
                                           {"message", QJsonObject{{"messageId", "r-1"},
                                                                   {"text", "Vendiste 12 tacos."},
                                                                   {"fromMe", true},
                                                                   {"sender", "Zentu"},
                                                                   {"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}}}}});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return pregunta.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(pregunta.exitCode(), 0) << pregunta.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(pregunta.readAllStandardOutput()), "Vendiste 12 tacos.\n");

    // Away past the send's wait: not sent, and said so.
    servicio.detener();
    const Fin f = correr({"--preguntar", "¿Sigues ahí?"}, 60000);
    EXPECT_EQ(f.estado, 1);
    EXPECT_EQ(f.salida, "");
    EXPECT_EQ(f.errores.trimmed(),
              "No se pudo enviar: Zentu AI no tiene conexión con el servicio; la pregunta no quedó en el chat.");
    EXPECT_TRUE(leer().contains("[chat] no se pudo enviar: sin conexión con el servicio")) << registro.toStdString();
    // Back again, the program reconnects; the question is nowhere, as the answer said.
    volver();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return servicio.conectados() > 0; }, 60000)) << leer().toStdString();
    pruebas::girar(1000);
    EXPECT_EQ(enviadas("¿Sigues ahí?"), 0);

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return app.state() == QProcess::NotRunning; }, 10000));
    Llavero::borrar();
}

// What `--pendientes` answers in each of the owner's situations, in the order they come: the
// program closed (with or without an account in the keyring), starting (from the first answer
// the running program gives, before the pending list has come from the service), loaded, and
// running without an account (from its first moment). The program is the one the README's start script installs.
TEST(Automatizacion, PendientesDiceLaVerdadEnCadaSituacion) {
    ASSERT_FALSE(enElBus());
    QTemporaryDir carpeta;
    ASSERT_TRUE(carpeta.isValid());
    QString colocado;
    const std::optional<QString> instalado = pruebas::instalar(carpeta.path(), &colocado);
    ASSERT_TRUE(instalado.has_value()) << colocado.toStdString();
    const QString zentu = *instalado;
    auto pendientes = [&] { return correr({"--pendientes"}, 20000, QProcessEnvironment::systemEnvironment(), zentu); };
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    const QJsonObject lista{{"dudas", QJsonArray{QJsonObject{{"id", 1}, {"question", "¿Le doy descuento?"}}}}};
    // The first load hangs past its time-out, as a slow service at start would.
    servicio.responder("GET", "/api/dudas", QJsonObject{{"estado", 200}, {"cuerpo", lista}, {"retraso", 60000}});
    servicio.responder("GET", "/api/pendientes/permisos", 200, QJsonArray{});
    const Cuenta cuenta{servicio.url(), QStringLiteral("token-bueno"), QStringLiteral("dueno@negocio.mx"),
                        QStringLiteral("Negocio")};
    const QString abrelo = QStringLiteral("Abre Zentu AI en este equipo primero.");
    const QString abiertoSinEnlazar = QStringLiteral(
        "Zentu AI está abierto pero sin enlazar: enlázalo con tu cuenta desde «Enlazar con el panel…» en su menú.");

    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto cerrar = [&] {
        if (app.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        EXPECT_TRUE(pruebas::esperarHasta([&] { return app.state() == QProcess::NotRunning; }, 10000));
        EXPECT_TRUE(pruebas::esperarHasta([] { return !enElBus(); }, 10000));
    };
    struct Situacion {
        const char* nombre;
        std::function<Fin()> preguntar;
        int estado;
        QString salida, error;
    };
    const std::vector<Situacion> situaciones = {
        {"cerrado y sin enlazar", [&] { Llavero::borrar(); return pendientes(); }, 1, "", sinCuenta},
        {"cerrado y enlazado", [&] { Llavero::guardar(cuenta); return pendientes(); }, 1, "", abrelo},
        {"arrancando",
         [&] {
             app.start(zentu, {});
             EXPECT_TRUE(app.waitForStarted(5000));
             // Asked again and again from the moment it runs: a starting program is never taken
             // for a closed one, every answer is the same.
             QElapsedTimer desde;
             desde.start();
             Fin f = pendientes();
             for (int veces = 1; veces < 8 || desde.elapsed() < 1500; ++veces) {
                 const Fin otra = pendientes();
                 EXPECT_EQ(otra.errores.trimmed().toStdString(), f.errores.trimmed().toStdString()) << "consulta " << veces;
             }
             return f;
         },
         1, "", "Zentu AI aún no sabe qué tienes pendiente. Vuelve a preguntar en un momento."},
        {"cargado",
         [&] {
             // A new connection loads the list again, and this time the service answers.
             servicio.control("DELETE", "respuestas");
             servicio.responder("GET", "/api/dudas", 200, lista);
             servicio.responder("GET", "/api/pendientes/permisos", 200, QJsonArray{});
             servicio.desconectarTodos();
             Fin f;
             EXPECT_TRUE(pruebas::esperarHasta(
                 [&] {
                     f = pendientes();
                     return f.estado == 0;
                 },
                 30000))
                 << f.errores.toStdString();
             return f;
         },
         0, "Tienes 1 pendiente: ¿Le doy descuento?\n", ""},
        {"arrancando sin enlazar",
         [&] {
             cerrar();
             Llavero::borrar();
             app.start(zentu, {});
             EXPECT_TRUE(app.waitForStarted(5000));
             return pendientes();  // at once: it waits for the program, which only needs pairing
         },
         1, "", abiertoSinEnlazar},
        {"abierto y sin enlazar",
         [&] {
             EXPECT_TRUE(pruebas::esperarHasta(enElBus, 20000));
             return pendientes();
         },
         1, "", abiertoSinEnlazar},
    };
    for (const Situacion& s : situaciones) {
        SCOPED_TRACE(s.nombre);
        const Fin f = s.preguntar();
        EXPECT_EQ(f.estado, s.estado) << f.errores.toStdString();
        EXPECT_EQ(f.salida.toStdString(), s.salida.toStdString());
        EXPECT_EQ(f.errores.trimmed().toStdString(), s.error.toStdString());
    }
    cerrar();
    Llavero::borrar();
}

// Asks the running program over its automation interface; its answer (its list or its own refusal)
// must come within a second: a program that lays out megabytes on its main thread answers after
// tens of seconds, and the bus says it had no reply.
::testing::AssertionResult contesta() {
    QDBusMessage llamada = QDBusMessage::createMethodCall(QStringLiteral("ai.zentu.voz"), QStringLiteral("/ai/zentu/voz/Atajos"),
                                                          QStringLiteral("ai.zentu.voz.Atajos"), QStringLiteral("VerPendientes"));
    QElapsedTimer reloj;
    reloj.start();
    const QDBusMessage r = QDBusConnection::sessionBus().call(llamada, QDBus::Block, 1000);
    // Its own refusal («aún no sabe qué tienes pendiente») is an answer too.
    if (r.type() == QDBusMessage::ReplyMessage || r.errorName() == QLatin1String("ai.zentu.voz.Error.Fallo"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sin respuesta en " << reloj.elapsed() << " ms: " << r.errorName().toStdString()
                                         << " " << r.errorMessage().toStdString();
}

// Every text of the service that the program shows, megabytes long, shown where it shows: the
// program keeps answering while it shows each one.
TEST(Automatizacion, TextosEnormesDelServicioNoLoDetienen) {
    const QString mega(1 << 20, QLatin1Char('M'));
    const QString diez(10 << 20, QLatin1Char('D'));
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    const QString ts = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    servicio.control("POST", "chat",
                     QJsonObject{{"mensajes",
                                  QJsonArray{QJsonObject{{"messageId", "m1"}, {"type", "document"}, {"fileName", diez},
                                                         {"mediaUrl", "/api/media/m1"}, {"fromMe", true},
                                                         {"timestamp", ts}, {"text", "contrato"}},
                                             QJsonObject{{"messageId", "m2"}, {"text", "hola"}, {"fromMe", true},
                                                         {"sender", diez}, {"timestamp", ts}},
                                             QJsonObject{{"messageId", "m3"}, {"text", "hola"}, {"fromMe", true},
                                                         {"sender", mega}, {"timestamp", ts}}}}});
    servicio.responder("GET", "/api/dudas", 200, QJsonObject{{"dudas", QJsonArray{}}});
    servicio.responder("GET", "/api/pendientes/permisos", 200, QJsonArray{});
    servicio.responder("GET", "/api/agentes", 200,
                       QJsonObject{{"agentes", QJsonArray{QJsonObject{{"id", 1}, {"name", diez}, {"is_active", true}},
                                                          QJsonObject{{"id", 2}, {"name", mega}, {"is_active", true}}}}});
    Llavero::guardar(servicio.cuenta());

    QProcess app;
    QString registro;
    const auto leer = lectorDe(app, registro);
    arrancarEnlazado(app, servicio, leer);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(contesta());

    const auto abrir = [&](const char* enlace) {
        const QString host = QString::fromLatin1(enlace).section("://", 1).section('/', 0, 0);
        const int antes = static_cast<int>(leer().count("[enlace] abierto: " + host));
        EXPECT_EQ(correr({QString::fromLatin1(enlace)}).estado, 0);
        return pruebas::esperarHasta([&] { return leer().count("[enlace] abierto: " + host) > antes; }, 20000);
    };
    const auto decir = [&](const char* evento, const QJsonObject& datos, const QString& linea) {
        const int antes = static_cast<int>(leer().count(linea));
        servicio.emitir(QString::fromLatin1(evento), QJsonArray{datos});
        return pruebas::esperarHasta([&] { return leer().count(linea) > antes; }, 30000);
    };
    const auto dudas = [](const QJsonArray& lista) { return QJsonObject{{"total", lista.size()}, {"dudas", lista}}; };
    struct Caso {
        const char* campo;
        const char* donde;
        std::function<bool()> mostrar;
    };
    const std::vector<Caso> casos = {
        // The ring first: while the island rings or the chat is open, another ring is not taken.
        {"agente que llama (1 MB)", "isla",
         [&] { return decir("llamada:entrante", {{"consultaId", 7}, {"pregunta", "¿?"}, {"agente", mega}}, "[entrante] suena: "); }},
        {"agente que llama (10 MB)", "isla",
         [&] {
             // The channel's events are handled in order: the first ring has stopped when the next comes.
             servicio.emitir("llamada:cancelada", QJsonArray{QJsonObject{{"consultaId", 7}}});
             return decir("llamada:entrante", {{"consultaId", 8}, {"pregunta", "¿?"}, {"agente", diez}}, "[entrante] suena: ");
         }},
        {"nombre de un adjunto, remitente", "chat",
         [&] {
             servicio.emitir("llamada:cancelada", QJsonArray{QJsonObject{{"consultaId", 8}}});
             return abrir("zuzadari://chat");
         }},
        {"agente del chat (1 MB)", "chat",
         [&] { return decir("chat:agente", {{"agente", mega}}, "[chat] ahora hablas con "); }},
        {"agente del chat (10 MB)", "chat",
         [&] { return decir("chat:agente", {{"agente", diez}}, "[chat] ahora hablas con ") && abrir("zuzadari://chat"); }},
        {"texto y agente de las dudas", "tarjeta de dudas",
         [&] {
             servicio.emitir("dudas:cambiaron",
                             QJsonArray{dudas({QJsonObject{{"id", 1}, {"question", diez}, {"agent_name", "ventas"}},
                                               QJsonObject{{"id", 2}, {"question", "¿Abro?"}, {"agent_name", diez}},
                                               QJsonObject{{"id", 3}, {"question", mega}, {"agent_name", mega}}})});
             return abrir("zuzadari://pendientes");
         }},
        {"una duda", "su tarjeta", [&] { return abrir("zuzadari://duda/2"); }},
        {"nombre de los agentes", "tarjeta del equipo", [&] { return abrir("zuzadari://agentes"); }},
        {"nombre de los agentes", "tarjeta del día", [&] { return abrir("zuzadari://dia"); }},
        {"pregunta y agente de una duda nueva", "notificación",
         [&] {
             return decir("consultas:nueva", {{"id", 9}, {"pregunta", diez}, {"agente", diez}, {"contexto", diez}},
                          "[avisos] duda 9 notificada");
         }},
        {"motivo de un cliente que espera", "notificación",
         [&] {
             return decir("chats:needs-human", {{"phone", "+5215512345678"}, {"reason", diez}},
                          "[avisos] cliente esperando a una persona");
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.campo) + " · " + c.donde);
        ASSERT_TRUE(c.mostrar()) << leer().right(3000).toStdString();
        // Each answer comes after whatever the program had to lay out and paint before it.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(contesta()) << i;
    }

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return app.state() == QProcess::NotRunning; }, 10000));
    Llavero::borrar();
}

}  // namespace
