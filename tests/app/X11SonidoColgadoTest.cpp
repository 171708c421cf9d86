// The program with its sound server hung (a PulseAudio daemon of the test's own, stopped with
// SIGSTOP: it takes connections and never answers). A spoken answer, a cue and a call's audio
// open their streams on the streams' own threads: the program goes on (to ask for the speech),
// and its main thread answers on the bus while the openings still wait (before any has given up
// and said so), instead of standing still until they give up.
#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "comun/ServidorSonidoPrivado.h"
#include "zentu/conexion/Cuenta.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QString programa() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/zentu/app/zentu"); }

bool enElBus() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("ai.zentu.voz")).value();
}

// A call on the bus that the program's main thread answers (the pending summary of its automation
// interface; a plain Ping would be answered by the bus library's own thread), waited for while
// this loop turns; whether an answer came, a refusal included.
bool contesta() {
    auto llamada = QDBusMessage::createMethodCall(QStringLiteral("ai.zentu.voz"), QStringLiteral("/ai/zentu/voz/Atajos"),
                                                  QStringLiteral("ai.zentu.voz.Atajos"), QStringLiteral("VerPendientes"));
    QDBusPendingCall pendiente = QDBusConnection::sessionBus().asyncCall(llamada, 60000);
    pruebas::esperarHasta([&] { return pendiente.isFinished(); }, 60000);
    if (!pendiente.isFinished()) return false;
    // No reply at all (time-out, or nobody there) is the only failure here.
    const QString error = pendiente.error().name();
    return error != QLatin1String("org.freedesktop.DBus.Error.NoReply") &&
           error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
           error != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod");
}

// The stand-in service, an account in the keyring, the hung sound server, and the program's log.
class SonidoColgado : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(enElBus());
        ASSERT_TRUE(servicio.arrancar());
        servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
        servicio.responder("GET", "/api/dudas", 200, QJsonObject{{"dudas", QJsonArray{}}});
        servicio.responder("GET", "/api/pendientes/permisos", 200, QJsonArray{});
        Llavero::guardar(servicio.cuenta());
        ASSERT_TRUE(sonido.arrancar());
        sonido.detener();
        app.setProcessChannelMode(QProcess::SeparateChannels);
    }
    void TearDown() override {
        sonido.seguir();
        if (app.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
            EXPECT_TRUE(pruebas::esperarHasta([&] { return app.state() == QProcess::NotRunning; }, 15000));
        }
        Llavero::borrar();
    }

    const QString& leer() {
        registro += QString::fromUtf8(app.readAllStandardError());
        return registro;
    }
    int eventos(const QString& nombre) {
        int n = 0;
        for (const QJsonValue& e : servicio.eventos())
            if (e.toObject().value("evento").toString() == nombre) ++n;
        return n;
    }

    ServicioSimulado servicio;
    ServidorSonidoPrivado sonido;
    QProcess app;
    QString registro;
};

TEST_F(SonidoColgado, UnaRespuestaHabladaYUnSonidoNoDetienenAlPrograma) {
    servicio.control("POST", "voz", QJsonObject{{"habla", QJsonObject{{"trozos", 20}, {"bytes", 4800}, {"retrasoTrozo", 100}}}});
    // A spoken question at start: the island listens (a cue and the microphone), then asks.
    app.start(programa(), {"--probar-conversacion", "¿Cómo va el día?"});
    ASSERT_TRUE(app.waitForStarted(5000));

    // The answer comes; its speech is asked of the service only once its stream has been set
    // going, and the server still answers nobody.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return eventos("chat:send") > 0; }, 30000)) << leer().toStdString();
    QJsonObject mensaje{{"text", "Va bien: doce ventas."}, {"fromMe", true}, {"messageId", "m1"},
                        {"timestamp", "2026-12-10T10:00:00Z"}, {"sender", "Zentu"}};
    servicio.emitir("messages:new", QJsonArray{QJsonObject{{"phone", "dashboard"}, {"message", mensaje}}});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return eventos("voice:tts-stream") > 0; }, 30000)) << leer().toStdString();
    EXPECT_TRUE(contesta());
    EXPECT_FALSE(leer().contains("[conversación] no se pudo abrir el audio")) << registro.toStdString();

    // A cue: text handed to the running program plays "recibido". The program takes the text in
    // the turn after it answers the hand-over, so the call below comes after the cue's opening.
    QProcess envio;
    envio.start(programa(), {"--enviar-texto"});
    ASSERT_TRUE(envio.waitForStarted(5000));
    envio.write("hola");
    envio.closeWriteChannel();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return envio.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(envio.exitCode(), 0);
    EXPECT_TRUE(contesta());
    EXPECT_FALSE(leer().contains("[sonidos] no se pudo tocar")) << registro.toStdString();
}

// A call asked for over the bus: once its token has come, its audio starts, and the main thread
// answers while the speakers' opening still waits; the call then fails with the real cause.
TEST_F(SonidoColgado, ElArranqueDeUnaLlamadaNoDetieneAlPrograma) {
    app.start(programa(), QStringList{});
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return enElBus(); }, 30000)) << leer().toStdString();

    auto pedido = QDBusMessage::createMethodCall(QStringLiteral("ai.zentu.voz"), QStringLiteral("/ai/zentu/voz/Atajos"),
                                                 QStringLiteral("ai.zentu.voz.Atajos"), QStringLiteral("Llamar"));
    QDBusPendingCall llamada = QDBusConnection::sessionBus().asyncCall(pedido, 120000);
    // Logged on the main thread in the turn that starts the audio.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leer().contains("[llamada] token listo"); }, 30000)) << registro.toStdString();
    EXPECT_TRUE(contesta());
    EXPECT_FALSE(leer().contains("[llamada] no se pudo abrir")) << registro.toStdString();
    EXPECT_FALSE(registro.contains("Llamada de Zentu: el servidor de sonido no contestó")) << registro.toStdString();

    // Once the opening gives up, the call ends with its cause, and the caller hears it.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return llamada.isFinished(); }, 120000));
    EXPECT_EQ(llamada.error().message(),
              QStringLiteral("No se pudo abrir la salida de audio: el servidor de sonido no contestó"));
    EXPECT_TRUE(pruebas::esperarHasta([&] {
        return leer().contains("[llamada] no se pudo abrir: No se pudo abrir la salida de audio: el servidor de sonido no contestó");
    }, 10000)) << registro.toStdString();
}

}  // namespace
