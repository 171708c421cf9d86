// The conversation on the test run's real sound server (PulseAudio, or PipeWire with its pulse
// server): the real recorder on the microphone ("microfono", a sine; "silencio.monitor", a
// microphone nobody speaks into) and the real speech player on the null sink, against the
// stand-in service, in real time. The conversation's own times (listening again after the
// answer, the quiet end) are checked in virtual time in ConversacionTest; here, what the sound
// server sees and what the owner is told.
#include "zentu/voz/Conversacion.h"

#include "comun/Ayudas.h"
#include "comun/MicrofonoQuitable.h"
#include "comun/RealtimeSimulado.h"
#include "comun/ServicioSimulado.h"
#include "comun/ServidorSonidoPrivado.h"
#include "plataforma/base/Registro.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/conexion/CanalEnVivo.h"
#include "zentu/voz/Llamada.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>

using pruebas::esperarHasta;

namespace {

// Our own streams on the sound server right now (playback and recording), as the server lists them.
int flujosPropios() {
    int n = 0;
    for (const char* que : {"sink-inputs", "source-outputs"}) {
        const QString salida = QString::fromUtf8(correr("pactl", {"list", que}));
        n += int(salida.count(QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid())));
    }
    return n;
}

class ConversacionSonido : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hayServidorSonido()) {
            GTEST_SKIP() << "sin servidor de sonido";
        }
        ASSERT_TRUE(servicio.arrancar());
        canal = std::make_unique<CanalEnVivo>(servicio.cuenta());
        canal->conectar();
        ASSERT_TRUE(esperarHasta([&] { return canal->listo(); }, 10000));
        chat = std::make_unique<ChatZentu>(*canal);
        conv = std::make_unique<Conversacion>(*chat);
        conv->alCambiarFase = [this](Fase f) { fases.push_back(f); };
        conv->alTerminar = [this](std::optional<QString> a) { fines.push_back(a); };
        Registro::observar([this](const QString& l) {
            if (l.startsWith("[conversación]") || l.startsWith("[llamada]")) lineas << l;
        });
    }
    void TearDown() override {
        Registro::observar({});
        qunsetenv("PULSE_SOURCE");
        conv.reset();  // it removes what it left in its own folder, not in the shared one
    }

    void responde(const QString& texto) {
        static int n = 0;
        QJsonObject m{{"text", texto}, {"fromMe", true}, {"messageId", QStringLiteral("s%1").arg(++n)},
                      {"timestamp", "2026-12-10T10:00:00Z"}, {"sender", "Zentu"}};
        servicio.emitir("messages:new", QJsonArray{QJsonObject{{"phone", "dashboard"}, {"message", m}}});
    }
    int cuantas(const QString& linea) const { return int(lineas.count(linea)); }
    int eventos(const QString& nombre) {
        int n = 0;
        for (const auto& e : servicio.eventos())
            if (e.toObject().value("evento").toString() == nombre) ++n;
        return n;
    }

    // One spoken turn: a question whose answer is heard on the speakers, then listening again
    // after the last sound, then, as nobody speaks, the quiet end.
    void turnoHablado(int numero) {
        const size_t finesAntes = fines.size();
        const int escuchoAntes = cuantas("[conversación] manos libres: te escucho");
        const int nadieAntes = cuantas("[conversación] manos libres: nadie habló; se cierra");
        [[maybe_unused]] auto t = conv->preguntar(QStringLiteral("Resumen %1").arg(numero));
        ASSERT_TRUE(esperarHasta([&] { return eventos("chat:send") >= numero; }, 10000));
        responde(QStringLiteral("Hoy vendiste %1 pasteles.").arg(numero * 10));
        servicio.emitir("agent:status", QJsonArray{QJsonObject{{"dashboard", true}, {"status", "idle"}}});
        ASSERT_TRUE(esperarHasta([&] { return conv->hablando(); }, 15000)) << lineas.join('\n').toStdString();
        // While the answer plays the output is ours on the server (opened a moment after the
        // speaking begins: the stream is asked for without waiting for the server).
        EXPECT_TRUE(esperarHasta([&] { return flujosPropios() >= 1; }, 10000));
        ASSERT_TRUE(esperarHasta([&] { return conv->voz() == nullptr && !conv->hablando(); }, 20000));
        ASSERT_TRUE(esperarHasta([&] { return cuantas("[conversación] manos libres: te escucho") > escuchoAntes; }, 20000));
        EXPECT_TRUE(conv->grabando());
        EXPECT_EQ(fases.back(), Fase::escuchando);
        // The recorder holds the microphone and nothing else: the speakers were let go.
        EXPECT_EQ(flujosPropios(), 1);
        ASSERT_TRUE(esperarHasta([&] { return fines.size() > finesAntes; }, 60000));
        EXPECT_EQ(fines.back(), std::nullopt);
        EXPECT_EQ(cuantas("[conversación] manos libres: nadie habló; se cierra"), nadieAntes + 1);
        EXPECT_FALSE(conv->activa);
        // An idle program holds no stream on the server.
        EXPECT_TRUE(esperarHasta([&] { return flujosPropios() == 0; }, 5000));
    }

    pruebas::CarpetaDeEjecucionPropia runtime_;  // outlives the conversation, which removes its take there
    ServicioSimulado servicio;
    std::unique_ptr<CanalEnVivo> canal;
    std::unique_ptr<ChatZentu> chat;
    std::unique_ptr<Conversacion> conv;
    std::vector<Fase> fases;
    std::vector<std::optional<QString>> fines;
    QStringList lineas;
};

TEST_F(ConversacionSonido, TresTurnosHabladosSeguidos) {
    // A silent room: the takes after each answer hear nobody.
    qputenv("PULSE_SOURCE", "silencio.monitor");
    servicio.control("POST", "voz", QJsonObject{{"habla", QJsonObject{{"trozos", 6}, {"bytes", 4801}, {"retrasoTrozo", 40}}}});
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        turnoHablado(i);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(eventos("voice:tts-stream"), 3);
    EXPECT_EQ(eventos("voice:audio"), 0);
    EXPECT_EQ(cuantas("[conversación] empieza a sonar"), 3);
}

TEST_F(ConversacionSonido, NotaCallada) {
    qputenv("PULSE_SOURCE", "silencio.monitor");
    conv->activa = true;
    conv->soloNota = true;
    chat->setGrabandoNota(true);
    conv->grabar(true);
    ASSERT_TRUE(conv->grabando());
    EXPECT_EQ(flujosPropios(), 1);
    ASSERT_TRUE(esperarHasta([&] { return !fines.empty(); }, 60000));
    EXPECT_EQ(fines.back(), std::nullopt);
    EXPECT_TRUE(lineas.contains("[conversación] manos libres: nadie habló; se cierra"));
    EXPECT_FALSE(chat->grabandoNota());
    EXPECT_EQ(eventos("voice:audio"), 0);
    // The microphone is let go.
    EXPECT_TRUE(esperarHasta([&] { return flujosPropios() == 0; }, 5000));
}

TEST_F(ConversacionSonido, NotaConElMicrofonoDeSenoVaComoArchivo) {
    servicio.control("POST", "voz", QJsonObject{{"transcripcion", QJsonObject{{"ok", true}, {"text", "Pide harina"}}}});
    conv->activa = true;
    conv->soloNota = true;
    chat->setGrabandoNota(true);
    // Shared: the conversation may still report a level after this body returns.
    auto nivel = std::make_shared<double>(0);
    conv->alNivel = [nivel](double n) { *nivel = std::max(*nivel, n); };
    QElapsedTimer toma;
    toma.start();
    conv->grabar(true);
    ASSERT_TRUE(conv->grabando());
    // A test source may take a moment to deliver (longer on a busy machine): the take lasts
    // from the first sound heard.
    ASSERT_TRUE(esperarHasta([&] { return *nivel > 0; }, 20000)) << lineas.join('\n').toStdString();
    QElapsedTimer oida;
    oida.start();
    // The sine is steady, so voice detection never ends the take: the owner's second press does,
    // after holding the key for 2 s.
    pruebas::girar(2000);
    conv->soltar();
    const double largo = double(toma.elapsed()) / 1000.0;
    const double desdeElSonido = double(oida.elapsed()) / 1000.0;
    ASSERT_TRUE(esperarHasta([&] { return !fines.empty(); }, 20000)) << lineas.join('\n').toStdString();
    EXPECT_EQ(fines.back(), std::nullopt);
    EXPECT_TRUE(lineas.contains("[conversación] nota de voz al chat: enviada"));

    QByteArray audio;
    for (const auto& e : servicio.eventos()) {
        const QJsonObject o = e.toObject();
        if (o.value("evento").toString() != "voice:audio") continue;
        const QJsonObject datos = o.value("args").toArray().at(0).toObject();
        EXPECT_EQ(datos.value("mimeType").toString(), "audio/m4a");
        audio = ServicioSimulado::deBinario(datos.value("audio"));
    }
    ASSERT_FALSE(audio.isEmpty());
    // The file holds the microphone: AAC, 16 kHz mono, about as long as the take, and loud.
    QTemporaryDir d;
    QFile f(d.path() + "/nota.m4a");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(audio);
    f.close();
    const QByteArray pcm = correr("ffmpeg", {"-v", "error", "-i", f.fileName(), "-f", "s16le", "-ac", "1", "-ar", "16000", "-"});
    const qsizetype n = pcm.size() / 2;
    const double segundos = double(n) / 16000.0;
    // A test source starts late (PipeWire) or hands over what it made before (PulseAudio).
    EXPECT_GT(segundos, 0.4 * desdeElSonido);
    // PulseAudio's test source hands over up to about two seconds it made before the take.
    EXPECT_LT(segundos, largo + 2.5);
    double suma = 0;
    const auto* m = reinterpret_cast<const qint16*>(pcm.constData());
    for (qsizetype i = n / 2; i < n; ++i) suma += double(m[i]) * m[i];
    const double rms = std::sqrt(suma / double(std::max<qsizetype>(1, n - n / 2))) / 32768.0;
    EXPECT_GT(rms, 0.01) << "la nota no trae el micrófono";
    EXPECT_TRUE(esperarHasta([&] { return flujosPropios() == 0; }, 5000));
}

TEST_F(ConversacionSonido, UnaLlamadaDespuesDeLaConversacionYOtraConversacionDespues) {
    qputenv("PULSE_SOURCE", "silencio.monitor");
    servicio.control("POST", "voz", QJsonObject{{"habla", QJsonObject{{"trozos", 4}, {"bytes", 4801}}}});
    turnoHablado(1);
    if (HasFatalFailure()) return;
    qunsetenv("PULSE_SOURCE");

    RealtimeSimulado realtime;
    ASSERT_TRUE(realtime.arrancar());
    qputenv("ZENTU_REALTIME", realtime.base().toUtf8());
    {
        Llamada llamada(Cuenta{servicio.url(), "token-bueno", "", ""}, std::nullopt, std::nullopt);
        std::vector<Fase> fasesLlamada;
        bool terminada = false;
        llamada.alCambiarFase = [&](Fase f) { fasesLlamada.push_back(f); };
        llamada.alTerminar = [&](std::shared_ptr<const FalloZentu>) { terminada = true; };
        [[maybe_unused]] auto t = llamada.abrir();
        ASSERT_TRUE(esperarHasta([&] { return lineas.contains("[llamada] conectada"); }, 15000));
        ASSERT_TRUE(esperarHasta([&] { return realtime.recibidos("input_audio_buffer.append").size() >= 3; }, 15000));
        QByteArray voz(24000, '\0');
        for (int i = 0; i < voz.size() / 2; ++i) voz[2 * i + 1] = char((i / 20) % 2 ? 0x10 : -0x10);
        realtime.enviar(QJsonObject{{"type", "response.created"}});
        realtime.enviar(QJsonObject{{"type", "response.output_audio.delta"}, {"item_id", "i1"}, {"delta", QString::fromLatin1(voz.toBase64())}});
        realtime.enviar(QJsonObject{{"type", "response.done"}});
        ASSERT_TRUE(esperarHasta([&] { return !fasesLlamada.empty() && fasesLlamada.back() == Fase::hablando; }, 10000));
        ASSERT_TRUE(esperarHasta([&] { return fasesLlamada.back() == Fase::escuchando; }, 10000));
        EXPECT_EQ(flujosPropios(), 2);  // the call's microphone and speakers
        llamada.colgar();
        ASSERT_TRUE(esperarHasta([&] { return terminada; }, 10000));
    }
    qunsetenv("ZENTU_REALTIME");
    EXPECT_TRUE(esperarHasta([&] { return flujosPropios() == 0; }, 5000));

    qputenv("PULSE_SOURCE", "silencio.monitor");
    turnoHablado(2);
}

// The microphone's failures name their cause, on the real sound server: the server goes away while
// the microphone records, the last microphone is unplugged mid-take (no other source for the
// server to move the take to), there is no server at all; and a server that goes away while an
// answer plays gives the speech's notice. Nothing waits on the server.
TEST_F(ConversacionSonido, LosFallosDelMicrofonoDicenSuCausa) {
    const QString habla = "No pude leer la respuesta en voz alta. Está en el chat.";
    servicio.control("POST", "voz", QJsonObject{{"habla", QJsonObject{{"trozos", 40}, {"bytes", 4800}, {"retrasoTrozo", 150}}}});
    struct Caso {
        const char* que;
        bool hablando;
        std::function<void(ServidorSonidoPrivado&)> romper;
        QString aviso;
    };
    const auto matar = [](ServidorSonidoPrivado& s) { s.matar(); };
    const std::vector<Caso> casos = {
        {"el servidor se va mientras graba", false, matar, "No se pudo usar el micrófono: el servidor de sonido se cerró."},
        {"se quita el último micrófono mientras graba", false,
         [](ServidorSonidoPrivado& s) {
             ASSERT_TRUE(s.descargar("module-null-sink"));
             ASSERT_TRUE(s.descargar("module-sine-source"));
         },
         "No se pudo usar el micrófono: se desconectó."},
        {"el servidor se va mientras habla", true, matar, habla},
    };
    int pregunta = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.que);
        ServidorSonidoPrivado servidor;
        ASSERT_TRUE(servidor.arrancar());
        fines.clear();
        if (caso.hablando) {
            [[maybe_unused]] auto t = conv->preguntar("¿Y hoy?");
            ASSERT_TRUE(esperarHasta([&] { return eventos("chat:send") > pregunta; }, 10000));
            ++pregunta;
            responde("Hoy vendiste mucho.");
            ASSERT_TRUE(esperarHasta([&] { return conv->hablando(); }, 15000));
        } else {
            conv->activa = true;
            conv->soloNota = false;
            conv->grabar(false);
            ASSERT_TRUE(conv->grabando());
            // The take is under way: the microphone delivers.
            ASSERT_TRUE(esperarHasta([&] { return flujosPropios() == 1; }, 10000));
        }
        caso.romper(servidor);
        ASSERT_TRUE(esperarHasta([&] { return !fines.empty(); }, 10000)) << lineas.join('\n').toStdString();
        EXPECT_EQ(fines.back(), caso.aviso);
        EXPECT_FALSE(conv->activa);
        EXPECT_FALSE(conv->grabando());
        EXPECT_EQ(conv->voz(), nullptr);
    }

    // With no server at all the next take does not start, and says why.
    QTemporaryDir nadie;
    qputenv("PULSE_SERVER", ("unix:" + nadie.path() + "/nadie").toUtf8());
    fines.clear();
    conv->activa = true;
    conv->grabar(false);
    qunsetenv("PULSE_SERVER");
    EXPECT_EQ(fines, (std::vector<std::optional<QString>>{"No se pudo usar el micrófono: no hay servidor de sonido."}));
}

// The microphone the owner records from is unplugged mid-take while other sources remain (the
// speakers' monitor, which every desktop with speakers has): the take stops with the notice, is
// never moved to another source (it would record the speakers), and nothing of it is sent, also
// when the voice key is let go afterwards. On the run's own server, PulseAudio or PipeWire.
TEST_F(ConversacionSonido, ElMicrofonoQuitadoAMitadNoGrabaOtraFuente) {
    MicrofonoQuitable microfono;
    ASSERT_TRUE(microfono.cargado());
    std::optional<QString> indice;
    ASSERT_TRUE(esperarHasta([&] { return (indice = microfono.indice()).has_value(); }, 10000));
    // Other sources stay for the server to move a take to: the speakers' monitor among them.
    EXPECT_GT(QString::fromUtf8(correr("pactl", {"list", "short", "sources"})).count(QStringLiteral(".monitor")), 1);
    qputenv("PULSE_SOURCE", microfono.fuente().toUtf8());
    const int enviadosAntes = eventos("chat:send") + eventos("voice:audio");

    // The voice key is held: a note is recorded from that microphone.
    conv->activa = true;
    conv->soloNota = true;
    chat->setGrabandoNota(true);
    conv->grabar(false);
    ASSERT_TRUE(conv->grabando());
    ASSERT_TRUE(esperarHasta([&] { return fuenteDeLaGrabacion() == indice; }, 10000)) << lineas.join('\n').toStdString();

    ASSERT_TRUE(microfono.quitar());
    ASSERT_TRUE(esperarHasta([&] { return !fines.empty(); }, 10000))
        << "la grabación siguió en " << fuenteDeLaGrabacion().value_or("ninguna").toStdString();
    EXPECT_EQ(fines.back(), "No se pudo usar el micrófono: se desconectó.");
    EXPECT_FALSE(conv->grabando());
    EXPECT_FALSE(conv->activa);
    EXPECT_EQ(fuenteDeLaGrabacion(), std::nullopt);
    EXPECT_TRUE(esperarHasta([&] { return flujosPropios() == 0; }, 5000));

    // The key is let go: nothing is sent, now or a moment later.
    conv->soltar();
    pruebas::girar(1500);
    EXPECT_EQ(eventos("chat:send") + eventos("voice:audio"), enviadosAntes);
    EXPECT_EQ(fines.size(), 1u);
}

}  // namespace
