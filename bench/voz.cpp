// The voice road on the real sound server, from the end of the owner's speech to the first
// sample of the spoken answer at the sink, against the stand-in service:
//   the take ends -> the recorder stops, the encoder flushes its last frames and the trailer ->
//   "voice:audio" -> transcript -> question -> Zentu's answer -> "voice:tts-stream" -> first
//   chunk -> Base64, conversion, scheduling -> the sound server plays its first sample.
// The owner "speaks" a tone into a null sink of this run whose monitor is the microphone; the
// answer plays into another null sink of this run. Both moments are heard on those sinks'
// monitors (the sample's place in the block it came in tells when the sink had it), so each is
// the sound server's, not our guess:
//   push-to-talk: the key is let go once the tone is heard to have ended, and that is the end;
//   hands-free:   the conversation ends the take itself after its 1.3 s of silence; what is
//                 reported is the road beyond those 1.3 s.
// The anchor, alternating with ours round by round: the same exchanges with the stand-in made by
// the bare live channel (same take size, same question, answer and speech request), no
// microphone, encoder or speakers. Ours minus the anchor of the same round is the client's own
// share (goals: 30 ms push-to-talk, 50 ms hands-free). Figures are medians with the lowest and
// highest round, with the sine yardstick of the same run.
// Usage: medir_voz [rondas=20], on a sound server that lets it load null sinks (pactl), e.g. the
// test desktop's: ZENTU_BUILD=$PWD/build dbus-run-session -- bash scripts/entorno-pruebas.sh
// -R bancos/voz -V runs it with its short setting.
#include "Medidas.h"
#include "Referencia.h"
#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "plataforma/sonido/FlujoSonido.h"
#include "plataforma/sonido/SalidaVoz.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/conexion/CanalEnVivo.h"
#include "zentu/voz/Conversacion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QProcess>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

QElapsedTimer reloj;
double ahoraMs() { return double(reloj.nsecsElapsed()) / 1e6; }

// Runs the event loop (woken at once by what other threads post, as the program's own loop is)
// until `condicion` holds; false after `ms`.
bool esperar(const std::function<bool()>& condicion, int ms = 10000) {
    if (condicion()) return true;
    QEventLoop bucle;
    QTimer mira;
    mira.setTimerType(Qt::PreciseTimer);
    QObject::connect(&mira, &QTimer::timeout, &bucle, [&] {
        if (condicion()) bucle.quit();
    });
    mira.start(1);
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec();
    return condicion();
}

// A null sink of this run, so that what other programs play never reaches our ears.
struct Sumidero {
    QString nombre;
    QString modulo;
    bool crear(const QString& n) {
        nombre = n;
        QProcess p;
        p.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=") + n, QStringLiteral("channels=1")});
        if (!p.waitForFinished(10000) || p.exitCode() != 0) return false;
        modulo = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return !modulo.isEmpty();
    }
    ~Sumidero() {
        if (modulo.isEmpty()) return;
        QProcess p;
        p.start(QStringLiteral("pactl"), {QStringLiteral("unload-module"), modulo});
        p.waitForFinished(10000);
    }
};

// Listens to a sink's monitor and notes, on the stream's own thread, when the first sound after
// `armar()` was at the sink, and when the last sound so far was.
class Oido {
public:
    bool abrir(const QString& sumidero, int frecuencia) {
        frecuencia_ = frecuencia;
        const QByteArray antes = qgetenv("PULSE_SOURCE");
        qputenv("PULSE_SOURCE", (sumidero + QStringLiteral(".monitor")).toUtf8());
        QString error;
        // Short blocks: a sample's moment is known to within one of them.
        flujo_ = FlujoSonido::grabar({QStringLiteral("Oído del banco"), frecuencia, 1, 2},
                                     [this](const float* d, size_t n) { oir(d, n); }, {}, &error);
        qputenv("PULSE_SOURCE", antes);
        return flujo_ != nullptr;
    }
    void armar() {
        primero_ = -1;
        ultimo_ = -1;
        callado_ = 0;
    }
    double primero() const { return primero_; }
    double ultimo() const { return ultimo_; }
    // How long the sink has been quiet since its last sound.
    double calladoMs() const { return double(callado_) * 1000.0 / frecuencia_; }
    bool oyendo() const { return oyendo_; }

private:
    void oir(const float* d, size_t n) {
        oyendo_ = true;
        const double t = ahoraMs();
        const double porMuestra = 1000.0 / frecuencia_;
        qint64 primero = -1, ultimo = -1;
        for (size_t i = 0; i < n; ++i)
            if (std::fabs(d[i]) > 1e-3f) {
                if (primero < 0) primero = qint64(i);
                ultimo = qint64(i);
            }
        if (ultimo < 0) {
            callado_ = callado_ + qint64(n);
            return;
        }
        callado_ = qint64(n) - 1 - ultimo;
        if (primero_ < 0) primero_ = t - double(qint64(n) - 1 - primero) * porMuestra;
        ultimo_ = t - double(qint64(n) - 1 - ultimo) * porMuestra;
    }

    int frecuencia_ = 16000;
    std::atomic<double> primero_{-1};
    std::atomic<double> ultimo_{-1};
    std::atomic<qint64> callado_{0};
    std::atomic<bool> oyendo_{false};
    std::unique_ptr<FlujoSonido> flujo_;
};

// What the owner says: a tone of `segundos`.
std::vector<float> tono(double segundos) {
    std::vector<float> m(size_t(segundos * 16000));
    for (size_t i = 0; i < m.size(); ++i) m[i] = 0.3f * float(std::sin(2 * M_PI * 220 * double(i) / 16000));
    return m;
}

// The anchor's take and question: the take goes, Zentu is told to answer once it is in, and the
// question follows.
QCoro::Task<void> pasosDeAncla(CanalEnVivo& canal, QByteArray toma, std::function<void()> responder, bool* hecho) {
    QJsonObject extra;
    extra.insert(QString::fromLatin1("mimeType"), QString::fromLatin1("audio/m4a"));
    QJsonObject pregunta;
    pregunta.insert(QString::fromLatin1("text"), QString::fromLatin1("hola"));
    co_await canal.pedirConAudio(QString::fromLatin1("voice:audio"), toma, extra, 45);
    responder();
    co_await canal.pedir(QString::fromLatin1("chat:send"), pregunta, 45);
    *hecho = true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    reloj.start();
    const double nsSeno = nsPorSeno(2'000'000);

    const QString sufijo = QString::number(QCoreApplication::applicationPid());
    Sumidero boca, oidos;
    if (!boca.crear(QStringLiteral("zentu_banco_boca_") + sufijo) ||
        !oidos.crear(QStringLiteral("zentu_banco_oidos_") + sufijo)) {
        std::fprintf(stderr, "el servidor de sonido no creó los sumideros del banco\n");
        return 1;
    }
    // The recorder hears the owner's sink; the answer plays into the other.
    qputenv("PULSE_SOURCE", (boca.nombre + QStringLiteral(".monitor")).toUtf8());
    qputenv("PULSE_SINK", oidos.nombre.toUtf8());
    Oido oyeBoca, oyeRespuesta;
    if (!oyeBoca.abrir(boca.nombre, 16000) || !oyeRespuesta.abrir(oidos.nombre, VozATrozos::kFrecuencia)) {
        std::fprintf(stderr, "no se pudo escuchar los sumideros del banco\n");
        return 1;
    }
    qputenv("PULSE_SINK", boca.nombre.toUtf8());
    auto labios = SalidaVoz::delSistema(16000);
    if (auto f = labios->empezar()) {
        std::fprintf(stderr, "no se pudo hablar al sumidero: %s\n", qPrintable(*f));
        return 1;
    }
    qputenv("PULSE_SINK", oidos.nombre.toUtf8());
    if (!esperar([&] { return oyeBoca.oyendo() && oyeRespuesta.oyendo(); })) {
        std::fprintf(stderr, "los monitores no dieron sonido\n");
        return 1;
    }

    ServicioSimulado servicio;
    if (!servicio.arrancar()) {
        std::fprintf(stderr, "no arrancó el servicio simulado\n");
        return 1;
    }
    // Only the last few events are kept: the take's size is read back for the anchor.
    servicio.registrar(8);
    CanalEnVivo canal(Cuenta{servicio.url(), "token-bueno", "d@n.mx", "N"});
    canal.conectar();
    if (!esperar([&] { return canal.listo(); })) return 1;
    ChatZentu chat(canal);

    servicio.control("POST", "voz", QJsonObject{{"transcripcion", QJsonObject{{"ok", true}, {"text", "hola"}}}});
    servicio.control("POST", "voz", QJsonObject{{"habla", QJsonObject{{"trozos", 10}, {"bytes", 4801}}}});
    servicio.guionAck("chat:send", QJsonArray{QJsonObject{{"ok", true}}});

    int respuestas = 0;
    auto responder = [&] {
        // Zentu's answer, pushed by the service.
        QJsonObject m{{"text", QStringLiteral("Vamos bien, gracias (%1).").arg(respuestas)}, {"fromMe", true},
                      {"messageId", QStringLiteral("b%1").arg(respuestas)}, {"timestamp", "2026-12-10T10:00:00Z"}};
        ++respuestas;
        servicio.emitir("messages:new", QJsonArray{QJsonObject{{"phone", "dashboard"}, {"message", m}}});
    };
    double primerTrozo = -1, tomaEnviada = -1;
    bool respuestaLlego = false;
    // Whose speech is awaited: the anchor's request id, or (empty) the conversation's, which is
    // any other but the anchor's. Chunks of a turn already measured may still come in.
    QString idEsperado;
    QString idDeLaVuelta;
    QSet<QString> idsDeAncla;
    QHash<QString, int> trozosPorId;
    // Registered before the conversation's own listeners: they see each event first.
    canal.on("voice:tts-trozo", [&](std::optional<QJsonValue> v) {
        const QString id = v ? v->toObject().value("id").toString() : QString();
        ++trozosPorId[id];
        const bool nuestro = idEsperado.isEmpty() ? !idsDeAncla.contains(id) : id == idEsperado;
        if (!nuestro || primerTrozo >= 0) return;
        primerTrozo = ahoraMs();
        if (idEsperado.isEmpty()) idDeLaVuelta = id;
    });
    canal.on("messages:new", [&](std::optional<QJsonValue>) { respuestaLlego = true; });

    Conversacion conv(chat);
    int pensando = 0;
    bool fin = false;
    conv.alCambiarFase = [&](Fase f) {
        if (f != Fase::pensando) return;
        // The first "thinking" is the take's end, the second the question asked: Zentu answers.
        if (++pensando == 1) tomaEnviada = ahoraMs();
        if (pensando == 2) QTimer::singleShot(0, &app, responder);
    };
    conv.alTerminar = [&](std::optional<QString> aviso) {
        if (aviso) std::fprintf(stderr, "la conversación terminó: %s\n", qPrintable(*aviso));
        fin = true;
    };

    // One spoken turn; the moment the owner's speech ended and when the answer was first heard.
    struct Vuelta {
        double finHabla = -1, soltada = -1, sonido = -1, trozo = -1;
    };
    auto vuelta = [&](bool manosLibres) -> std::optional<Vuelta> {
        Vuelta v;
        conv.cancelar(true);
        idEsperado.clear();
        idDeLaVuelta.clear();
        pensando = 0;
        fin = false;
        primerTrozo = tomaEnviada = -1;
        oyeBoca.armar();
        oyeRespuesta.armar();
        conv.activa = true;
        conv.soloNota = false;
        conv.grabar(manosLibres);
        if (manosLibres) {
            // The speech starts once the conversation measured the silence it starts in.
            if (!esperar([&] { return conv.piso() <= GrabadoraAudio::kSilencio + 1; })) return std::nullopt;
        }
        auto dicho = std::make_shared<std::atomic<bool>>(false);
        labios->programar(tono(manosLibres ? 1.0 : 0.6), [dicho] { *dicho = true; });
        // The speech is over once the sink has been quiet after it longer than any pause within it
        // (the output says it is done as soon as the server has taken the last of it, before
        // that is played).
        if (!esperar([&] { return *dicho && oyeBoca.ultimo() >= 0 && oyeBoca.calladoMs() >= 20; }))
            return std::nullopt;
        if (!manosLibres) {
            // The key is let go as the speech ends.
            v.finHabla = ahoraMs();
            conv.soltar();
        } else {
            v.finHabla = oyeBoca.ultimo();
        }
        if (!esperar([&] { return oyeRespuesta.primero() >= 0 || fin; })) return std::nullopt;
        if (oyeRespuesta.primero() < 0) return std::nullopt;
        v.soltada = tomaEnviada;
        v.sonido = oyeRespuesta.primero();
        v.trozo = primerTrozo;
        conv.cancelar(true);
        // The rest of the answer comes in before the next measure starts.
        esperar([&] { return trozosPorId.value(idDeLaVuelta) >= 10; });
        return v;
    };

    // The anchor: the same exchanges by the bare channel.
    QByteArray tomaDeAncla(4096, '\x5a');
    auto ancla = [&](QByteArray toma) -> std::optional<double> {
        primerTrozo = -1;
        respuestaLlego = false;
        idEsperado = QUuid::createUuid().toString(QUuid::WithoutBraces);
        idsDeAncla.insert(idEsperado);
        bool hecho = false;
        const double t0 = ahoraMs();
        [[maybe_unused]] auto t = pasosDeAncla(canal, std::move(toma), [&] { QTimer::singleShot(0, &app, responder); }, &hecho);
        if (!esperar([&] { return respuestaLlego; })) {
            std::fprintf(stderr, "el ancla no recibió la respuesta\n");
            std::_Exit(1);
        }
        [[maybe_unused]] auto habla = canal.pedir(QStringLiteral("voice:tts-stream"),
                                                  QJsonObject{{"text", "Vamos bien, gracias."},
                                                              {"id", idEsperado}},
                                                  90);
        if (!esperar([&] { return primerTrozo >= 0 && hecho && trozosPorId.value(idEsperado) >= 10; })) {
            // The exchange still holds this frame: nothing may resume into it.
            std::fprintf(stderr, "el ancla no terminó\n");
            std::_Exit(1);
        }
        return primerTrozo - t0;
    };

    struct Medidas {
        std::vector<double> nuestro, anclaV, propio, trozoASonido, hastaEnviar, enviadaATrozo;
    };
    Medidas ptt, ml;
    int fallidas = 0, rechazadas = 0;
    for (int r = 0; r < rondas; ++r) {
        for (const bool manosLibres : {false, true}) {
            Medidas& m = manosLibres ? ml : ptt;
            std::optional<Vuelta> v;
            std::optional<double> a;
            // Ours and the anchor take turns at going first.
            for (int k = 0; k < 2; ++k) {
                if (turno(r, k, 2) == 0) v = vuelta(manosLibres);
                else a = ancla(tomaDeAncla);
            }
            for (const auto& e : servicio.eventos()) {
                const QJsonObject o = e.toObject();
                if (o.value("evento").toString() != "voice:audio") continue;
                const QByteArray b = ServicioSimulado::deBinario(o.value("args").toArray().at(0).toObject().value("audio"));
                if (!b.isEmpty()) tomaDeAncla = QByteArray(b.size(), '\x5a');
            }
            servicio.olvidarEventos();
            if (!v || !a) {
                ++fallidas;
                std::fprintf(stderr, "ronda %d (%s) sin medida: la vuelta no llegó a su fin\n", r,
                             manosLibres ? "manos libres" : "pulsar");
                continue;
            }
            const double silencio = manosLibres ? Conversacion::kSilencioPregunta * 1000 : 0;
            // The moments of a turn come in one order: the speech ends, the take ends (in hands-free
            // after the silence), the first chunk comes, the answer sounds. A turn where they do not
            // (under load the end of the speech can be taken at another moment than the one that
            // ended the take) measured nothing: it is left out, not reported.
            // (The conversation counts its silence in blocks of its own: its take may end up to a
            // few blocks before the sink's clock says the silence was whole.)
            const double holgura = manosLibres ? 50 : 0;
            const std::vector<double> momentos = {v->finHabla + silencio - holgura, v->soltada, v->trozo, v->sonido};
            bool enOrden = v->sonido > v->finHabla + silencio;
            for (size_t i = 1; i < momentos.size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    if (momentos[i] >= 0 && momentos[j] >= 0 && momentos[i] < momentos[j]) enOrden = false;
            if (!enOrden) {
                ++rechazadas;
                std::fprintf(stderr,
                             "ronda %d (%s) sin medida: sus momentos no van en orden (fin del habla %.1f, toma %.1f, "
                             "trozo %.1f, sonido %.1f ms)\n",
                             r, manosLibres ? "manos libres" : "pulsar", v->finHabla + silencio, v->soltada, v->trozo,
                             v->sonido);
                continue;
            }
            const double total = v->sonido - v->finHabla - silencio;
            m.nuestro.push_back(total);
            m.anclaV.push_back(*a);
            m.propio.push_back(total - *a);
            if (v->trozo >= 0) m.trozoASonido.push_back(v->sonido - v->trozo);
            if (v->soltada >= 0) m.hastaEnviar.push_back(v->soltada - v->finHabla - silencio);
            if (v->soltada >= 0 && v->trozo >= 0) m.enviadaATrozo.push_back(v->trozo - v->soltada);
        }
    }

    std::printf("voz en el servidor de sonido real: fin del habla -> primera muestra de la respuesta en el sumidero; "
                "%d rondas (%d sin medida: %d que no llegaron a su fin, %d con sus momentos fuera de orden); "
                "mediana [mínima–máxima] · seno %.2f ns\n",
                rondas, fallidas + rechazadas, fallidas, rechazadas, nsSeno);
    auto informe = [](const char* modo, Medidas& m, int meta) {
        std::printf("%s: nuestro %s ms · ancla (solo el canal y el servicio) %s ms\n", modo,
                    qPrintable(cifra(m.nuestro, 1)), qPrintable(cifra(m.anclaV, 1)));
        std::printf("  parte propia del cliente (nuestro − ancla, ronda a ronda): %s ms (meta ≤ %d ms)\n",
                    qPrintable(cifra(m.propio, 1)), meta);
        std::printf("  fin del habla -> la toma terminada y pensando: %s ms\n", qPrintable(cifra(m.hastaEnviar, 1)));
        std::printf("  toma terminada -> primer trozo de voz recibido: %s ms\n", qPrintable(cifra(m.enviadaATrozo, 1)));
        std::printf("  primer trozo recibido -> primera muestra en el sumidero: %s ms\n", qPrintable(cifra(m.trozoASonido, 1)));
    };
    informe("pulsar para hablar", ptt, 30);
    informe("manos libres (más allá de 1.3 s de silencio)", ml, 50);
    // A run where some rounds could not be measured still reports the others; one where none
    // could has no figure at all.
    if (ptt.nuestro.empty() && ml.nuestro.empty()) {
        std::fprintf(stderr, "ninguna ronda dio medida\n");
        return 1;
    }
    return 0;
}
