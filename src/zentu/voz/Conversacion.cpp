/*
 * Runs one voice exchange with Zentu: record a take, have it transcribed, send the text to the
 * chat, read the replies aloud and, where the flow allows, listen again. Control runs grabar, then
 * soltar (from vigilarVoz's end-of-speech check or an outside call), then procesar, then
 * preguntar, then llego, leerSiguiente and hablar, while trozo feeds audio chunks to the player.
 * revisarFin then either lets playback finish and calls seguirEscuchando, or calls terminar.
 * Timers come from the chat's clock and are held as handles, cancelled as the state changes.
 * generacion_ rises when a question starts and when the conversation ends, and the asynchronous
 * steps capture it and drop out on a mismatch. QPointer guards cover the object being destroyed
 * meanwhile.
 */
#include "zentu/voz/Conversacion.h"

#include "plataforma/base/CarpetaPrivada.h"
#include "plataforma/base/Registro.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/conexion/CanalEnVivo.h"
#include "zentu/voz/Caracteres.h"
#include "zentu/voz/Pantalla.h"

#include <QFile>
#include <QJsonObject>
#include <QMetaObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace {

// The microphone's notice names what stood in the way, as the sound layer says it ("no hay
// servidor de sonido", "no hay ningún micrófono", "se desconectó"): there is no permission to
// give on this desktop.
QString avisoMicrofono(const QString& motivo) {
    // Prefix, the reason as given, then a full stop.
    return QStringLiteral("No se pudo usar el micrófono: ") + motivo + QLatin1Char('.');
}
// Notices passed to alTerminar; which one is used depends on where the exchange stopped.
const QString kAvisoNoTeOi = QStringLiteral("No te oí. Vuelve a intentarlo.");
const QString kAvisoNoEntendi = QStringLiteral("No pude entender la nota. Prueba otra vez.");
const QString kAvisoRepite = QStringLiteral("No te entendí. Repítelo, por favor.");
const QString kAvisoRuido = QStringLiteral("Solo oigo ruido: cerré la conversación.");
const QString kAvisoNota = QStringLiteral("No se pudo enviar la nota. Revisa la conexión.");
const QString kAvisoNoSeEnvio = QStringLiteral("No se pudo enviar a Zentu.");
const QString kAvisoATiempo = QStringLiteral("Zentu no contestó a tiempo. Mira el chat.");
const QString kAvisoAudio = QStringLiteral("No pude leer la respuesta en voz alta. Está en el chat.");

}  // namespace

// Any part left empty falls back to the system recorder, a VozATrozos player or
// Pantalla::capturar. Each chunk event is queued onto this object's loop, not handled inside the
// channel's report, and yo is checked both before queuing and when the call runs, because the
// object can be destroyed in between.
Conversacion::Conversacion(ChatZentu& chat, Partes partes, QObject* padre)
    : QObject(padre), chat_(&chat), reloj_(chat.reloj()), partes_(std::move(partes)) {
    if (!partes_.grabadora) partes_.grabadora = [] { return GrabadoraAudio::delSistema(); };
    if (!partes_.voz) partes_.voz = [] { return std::make_unique<VozATrozos>(); };
    if (!partes_.capturar) partes_.capturar = [] { return Pantalla::capturar(); };
    QPointer<Conversacion> yo(this);
    chat.canal().on(QStringLiteral("voice:tts-trozo"), [yo](std::optional<QJsonValue> v) {
        if (!yo) return;
        QMetaObject::invokeMethod(
            yo.data(), [yo, v = std::move(v)] { if (yo) yo->trozo(v); }, Qt::QueuedConnection);
    });
}

// Timers are cancelled first, so none fires during destruction. The player and recorder are
// stopped directly, not through terminar, so alTerminar is not called.
Conversacion::~Conversacion() {
    vad_.cancelar();
    finSilencio_.cancelar();
    medidor_.cancelar();
    if (voz_) voz_->detener();
    if (grabadora_) grabadora_->detener();
}

void Conversacion::anotar(const QString& linea) { Registro::escribir(linea); }

void Conversacion::fase(Fase f) {
    if (alCambiarFase) alCambiarFase(f);
}

// Every take uses the same file name in the private folder. When the folder cannot be had, the
// reason is logged and nullopt comes back.
std::optional<QString> Conversacion::archivoNota() {
    QString motivo;
    const auto carpeta = CarpetaPrivada::ruta(&motivo);
    if (!carpeta) {
        anotar(QStringLiteral("[conversación] sin carpeta privada: ") + motivo);
        return std::nullopt;
    }
    return *carpeta + QStringLiteral("/zentu-nota.m4a");
}

// Turns decibels into a 0–1 level: amplitude 10^(dB/20), square root, times 1.4, capped at 1. −20
// dB gives 0.1, then 0.316, then 0.44; 0 dB gives 1.4, which is capped to 1.
double Conversacion::nivelDe(float potencia) {
    return std::min(std::sqrt(std::pow(10.0, double(potencia) / 20.0)) * 1.4, 1.0);
}

// ------------------------------------------------------------------ the take

void Conversacion::grabar(bool manosLibres) {
    const auto ruta = archivoNota();
    if (!ruta) {
        terminar(avisoMicrofono(QStringLiteral("no hay dónde guardar la nota")));
        return;
    }
    // Clears any file left from an earlier take before the recorder opens it.
    QFile::remove(*ruta);
    auto grabadora = partes_.grabadora();
    // grabar returns the failure text, or nothing once recording has started; a factory that
    // yields no recorder counts as the failure "sin grabadora".
    if (const auto fallo = grabadora ? grabadora->grabar(*ruta) : std::optional<QString>(QStringLiteral("sin grabadora"))) {
        anotar(QStringLiteral("[conversación] micrófono: ") + *fallo);
        QFile::remove(*ruta);
        terminar(avisoMicrofono(*fallo));
        return;
    }
    // The recorder is kept only once it has started.
    grabadora_ = std::move(grabadora);
    {
        // A microphone that does not open after all, or is lost mid-take, ends the conversation
        // like one that would not start; the recorder is let go from our own turn of the loop,
        // not from inside its report.
        QPointer<Conversacion> yo(this);
        // gen and the grabadora_ check make a late failure report from an earlier take's recorder
        // do nothing to a later take.
        const quint64 gen = generacion_;
        grabadora_->alFallar = [yo, gen](const QString& motivo) {
            QMetaObject::invokeMethod(
                yo.data(),
                [yo, gen, motivo] {
                    if (!yo || gen != yo->generacion_ || !yo->grabadora_) return;
                    anotar(QStringLiteral("[conversación] micrófono: ") + motivo);
                    yo->pararMedidor();
                    if (yo->alNivel) yo->alNivel(0);
                    yo->terminar(avisoMicrofono(motivo));
                },
                Qt::QueuedConnection);
        };
    }
    // The start time is used for the take's length and for the nobody-spoke and maximum-length
    // limits.
    inicioGrabacion_ = reloj_.segundos();
    vad_.cancelar();
    finSilencio_.cancelar();
    enManosLibres_ = manosLibres;
    // Hands-free resets the detector: no voice heard yet, an empty calibration list, the initial
    // floor and no loud ticks in a row.
    if (manosLibres) {
        oyoVoz_ = false;
        muestrasPiso_.clear();
        piso_ = kPisoInicial;
        seguidas_ = 0;
        armarVad();
    }
    fase(Fase::escuchando);
    // While recording, the meter reports the recorder's mean power converted by nivelDe, and 0
    // once the recorder is gone.
    medir([this] {
        if (!grabadora_) return 0.0;
        grabadora_->actualizarMedidores();
        return nivelDe(grabadora_->potenciaMedia());
    });
}

void Conversacion::medir(std::function<double()> fuente) {
    fuenteNivel_ = std::move(fuente);
    armarMedidor();
}

// The one-shot timer re-arms itself before reporting, so it ticks every kTick until cancelled. A
// callback that calls pararMedidor therefore cancels the timer just armed.
void Conversacion::armarMedidor() {
    medidor_ = reloj_.programar(kTick, this, [this] {
        armarMedidor();
        if (alNivel && fuenteNivel_) alNivel(fuenteNivel_());
    });
}

// Clearing the source means a tick that still runs reports nothing.
void Conversacion::pararMedidor() {
    medidor_.cancelar();
    fuenteNivel_ = nullptr;
}

// The same self-re-arming pattern as the meter, driving vigilarVoz on each tick.
void Conversacion::armarVad() {
    vad_ = reloj_.programar(kTick, this, [this] {
        armarVad();
        vigilarVoz();
    });
}

void Conversacion::vigilarVoz() {
    if (!grabadora_) return;
    grabadora_->actualizarMedidores();
    const float p = grabadora_->potenciaMedia();
    const double ahora = reloj_.segundos();
    const double t = ahora - inicioGrabacion_;

    // The first kCalibracion samples only calibrate: the floor is the quietest sample so far, and
    // no voice is judged yet.
    if (muestrasPiso_.size() <= size_t(kCalibracion - 1)) {
        muestrasPiso_.push_back(p);
        piso_ = *std::min_element(muestrasPiso_.begin(), muestrasPiso_.end());
        return;
    }
    // A tick is loud above the floor plus kMargen, and never with a threshold below kUmbralMinimo.
    const float umbral = std::max(piso_ + kMargen, kUmbralMinimo);
    const bool fuerte = p > umbral;
    if (fuerte) {
        // Voice counts as heard only after kSeguidasVoz loud ticks in a row, so one click does not
        // start it; any quiet tick resets the run.
        ++seguidas_;
        if (!oyoVoz_ && seguidas_ >= kSeguidasVoz) {
            anotar(QStringLiteral("[conversación] manos libres: oí voz (%1 dB, piso %2)")
                       .arg(static_cast<long long>(std::trunc(p)))
                       .arg(static_cast<long long>(std::trunc(piso_))));
            oyoVoz_ = true;
        }
        // The voice ended somewhere within what this tick measured: the silence counts from there.
        if (oyoVoz_) ultimoSonido_ = ahora - grabadora_->desdeElUltimoSonido(umbral);
    } else {
        seguidas_ = 0;
    }

    // Before any voice, only the nobody-spoke limit applies. After voice, silence is measured from
    // ultimoSonido_, against the note or question limit, and kTomaMaxima caps the take's length.
    if (oyoVoz_) {
        const double s = ahora - ultimoSonido_;
        const double silencio = soloNota ? kSilencioNota : kSilencioPregunta;
        if (s > silencio || t > kTomaMaxima) {
            vad_.cancelar();
            finSilencio_.cancelar();
            soltar();
        } else if (s + kTick >= silencio) {
            // The silence is complete before the next tick: it is looked at again the moment it is,
            // not up to a tick later.
            finSilencio_ = reloj_.programar(silencio - s + 0.001, this, [this] { vigilarVoz(); });
        }
    } else if (t > kNadieHabla) {
        // Nobody spoke: the recording is discarded and the conversation ends with no notice.
        anotar(QStringLiteral("[conversación] manos libres: nadie habló; se cierra"));
        // The timers stop before the recorder goes: none may tick into it while it closes.
        vad_.cancelar();
        finSilencio_.cancelar();
        pararMedidor();
        pararGrabadora();
        if (alNivel) alNivel(0);
        terminar(std::nullopt);
    }
}

// Stops without reading the take and deletes its file, so nothing stays on disk.
void Conversacion::pararGrabadora() {
    if (!grabadora_) return;
    grabadora_->detener();
    grabadora_.reset();
    if (const auto ruta = archivoNota()) QFile::remove(*ruta);
}

// Runs only while active and recording; once grabadora_ is reset, a second call from the detector
// or from outside returns at once.
void Conversacion::soltar() {
    if (!activa || !grabadora_) return;
    vad_.cancelar();
    finSilencio_.cancelar();
    pararMedidor();
    // The length is measured before stopping, so it does not include the time the stop takes.
    const double d = reloj_.segundos() - inicioGrabacion_;
    const auto fallo = grabadora_->detener();
    grabadora_.reset();
    if (alNivel) alNivel(0);

    std::optional<QByteArray> audio;
    if (const auto ruta = archivoNota()) {
        QFile archivo(*ruta);
        // The audio is read only if the stop reported no failure; the file is removed either way.
        if (!fallo && archivo.open(QIODevice::ReadOnly)) audio = archivo.readAll();
        if (fallo) anotar(QStringLiteral("[conversación] grabación: ") + *fallo);
        // The take lives in memory from here on; nothing of it stays on disk.
        archivo.close();
        QFile::remove(*ruta);
    }
    // A take no longer than kTomaMinima, or one whose audio could not be read, is discarded with
    // "No te oí".
    if (d > kTomaMinima && audio) {
        fase(Fase::pensando);
        // The task is started and not awaited: it runs on by itself.
        [[maybe_unused]] auto tarea = procesar(std::move(*audio), generacion_);
        return;
    }
    anotar(QStringLiteral("[conversación] nota descartada: ") + QString::number(d, 'f', 2) + QStringLiteral(" s"));
    terminar(kAvisoNoTeOi);
}

// The chat's flags follow the transcription. setTranscribiendo(false) runs whenever the chat still
// exists, even if the conversation was cancelled or replaced during the wait.
QCoro::Task<void> Conversacion::procesar(QByteArray audio, quint64 gen) {
    QPointer<Conversacion> yo(this);
    QPointer<ChatZentu> chat = chat_;
    if (!chat) co_return;
    chat->setGrabandoNota(false);
    chat->setTranscribiendo(true);
    QJsonObject extra;
    extra.insert(QStringLiteral("mimeType"), QStringLiteral("audio/m4a"));
    const std::optional<QJsonObject> r =
        co_await chat->canal().pedirConAudio(QStringLiteral("voice:audio"), audio, extra, kEsperaTranscripcion);
    if (chat) chat->setTranscribiendo(false);
    if (!yo || !chat || !activa || gen != generacion_) co_return;

    // The reply must carry ok equal to true; a missing reply or any other value counts as not
    // understood.
    if (!r || r->value(QStringLiteral("ok")) != QJsonValue(true)) {
        terminar(kAvisoNoEntendi);
        co_return;
    }
    const QJsonValue v = r->value(QStringLiteral("text"));
    const QString texto = v.isString() ? v.toString().trimmed() : QString();
    if (texto.isEmpty() || r->value(QStringLiteral("skipped")) == QJsonValue(true)) {
        vacia();
        co_return;
    }
    // A transcription that is not empty resets the count of empty ones in a row.
    vacias = 0;
    anotar(QStringLiteral("[conversación] transcrito: %1 caracteres").arg(Caracteres::contar(texto)));
    // Note only: the text is sent as a chat message and no answer is awaited. The conversation
    // ends with no notice, or with kAvisoNota if sending failed.
    if (soloNota) {
        const bool enviada = co_await chat->enviar(texto);
        if (!yo) co_return;
        anotar(QStringLiteral("[conversación] nota de voz al chat: ") +
               (enviada ? QStringLiteral("enviada") : QStringLiteral("falló")));
        if (gen != generacion_) co_return;
        terminar(enviada ? std::nullopt : std::optional<QString>(kAvisoNota));
        co_return;
    }
    [[maybe_unused]] auto pregunta = preguntar(texto);
}

void Conversacion::vacia() {
    anotar(QStringLiteral("[conversación] la transcripción vino vacía"));
    // Note mode or push-to-talk ends at the first empty transcription. Hands-free allows one
    // retry: vacias goes from 0 to 1 and listening resumes, and a second empty one in a row ends
    // with the noise notice.
    if (soloNota || !enManosLibres_) {
        terminar(soloNota && enManosLibres_ ? kAvisoRuido : kAvisoRepite);
        return;
    }
    if (vacias <= 0) {
        vacias += 1;
        seguirEscuchando();
        return;
    }
    terminar(kAvisoRuido);
}

// Repeated calls do nothing once inactive. Timers, recorder, player and pending listen or close
// are released first; the generation then rises so pending continuations drop out, and alTerminar
// comes last, so the owner sees a fully stopped object.
void Conversacion::terminar(std::optional<QString> aviso) {
    if (!activa) return;
    vad_.cancelar();
    finSilencio_.cancelar();
    pararMedidor();
    // Whatever ends the conversation also lets go of the microphone and the speakers.
    pararGrabadora();
    soltarVoz();
    escucha_.cancelar();
    cierre_.cancelar();
    if (chat_) chat_->setGrabandoNota(false);
    activa = false;
    ++generacion_;
    pararMedidor();
    if (alTerminar) alTerminar(aviso);
}

// Like terminar, but it also stops waiting for replies and detaches the chat callbacks; no notice
// is given, and with silencioso alTerminar is not called at all.
void Conversacion::cancelar(bool silencioso) {
    if (!activa) return;
    cierre_.cancelar();
    vad_.cancelar();
    finSilencio_.cancelar();
    pararMedidor();
    esperandoRespuesta_ = false;
    if (chat_) {
        chat_->alMensajeDeZentu = nullptr;
        chat_->alTerminarTurno = nullptr;
    }
    pararGrabadora();
    if (chat_) chat_->setGrabandoNota(false);
    soltarVoz();
    pararMedidor();
    escucha_.cancelar();
    activa = false;
    ++generacion_;
    if (!silencioso && alTerminar) alTerminar(std::nullopt);
}

// ------------------------------------------------------------------ the answer

QCoro::Task<void> Conversacion::preguntar(QString texto) {
    QPointer<Conversacion> yo(this);
    // The conversation becomes active here, so a question can start one; replies and the player
    // from a previous question are dropped.
    activa = true;
    fase(Fase::pensando);
    respuestas_.clear();
    soltarVoz();
    desdeLaPregunta_ = reloj_.segundos();
    esperandoRespuesta_ = true;
    // A new question: whatever the previous one still awaits is no longer ours.
    const quint64 gen = ++generacion_;
    QPointer<ChatZentu> chat = chat_;
    if (!chat) co_return;
    // Each message goes to llego. At the end of a turn the close is scheduled 15 s later if
    // nothing has arrived yet, or 0.8 s if replies have.
    chat->alMensajeDeZentu = [yo](const ChatZentu::Mensaje& m) {
        if (yo) yo->llego(m.texto);
    };
    chat->alTerminarTurno = [yo] {
        if (!yo || !yo->esperandoRespuesta_) return;
        yo->programarCierre(yo->respuestas_.isEmpty() ? 15.0 : 0.8);
    };

    // Screen path: the capture is awaited, and errors of either kind become the notice text.
    if (Pantalla::loPide(texto)) {
        QString ruta;
        std::optional<QString> fallo;
        try {
            ruta = co_await partes_.capturar();
        } catch (const Pantalla::Error& e) {
            fallo = e.texto();
        } catch (const std::exception& e) {
            fallo = QString::fromUtf8(e.what());
        }
        // A stale or destroyed conversation still removes the captured picture before stopping.
        if (!yo || gen != generacion_) {
            if (!ruta.isEmpty()) QFile::remove(ruta);
            co_return;
        }
        if (fallo) {
            esperandoRespuesta_ = false;
            terminar(*fallo);
            co_return;
        }
        anotar(QStringLiteral("[conversación] pidió ver la pantalla: va la captura con la pregunta"));
        const QUrl archivo = QUrl::fromLocalFile(ruta);
        const std::optional<QString> error = co_await chat->enviarArchivo(archivo, texto);
        // Sent or not, the picture does not stay behind.
        QFile::remove(ruta);
        if (!yo || gen != generacion_) co_return;
        if (error) {
            esperandoRespuesta_ = false;
            terminar(*error);
            co_return;
        }
        // Once the question is sent, replies are awaited for up to 120 s; each message that
        // arrives moves the close to 4 s later.
        programarCierre(120);
        co_return;
    }

    const bool enviado = co_await chat->enviar(texto);
    if (!yo || gen != generacion_) co_return;
    if (enviado) {
        programarCierre(120);
    } else {
        esperandoRespuesta_ = false;
        terminar(kAvisoNoSeEnvio);
    }
}

void Conversacion::programarCierre(double segundos) {
    // Each call stores a new handle in cierre_; when the timer fires, yaNoLlegaMas decides whether
    // the answer is over.
    cierre_ = reloj_.programar(segundos, this, [this] { yaNoLlegaMas(); });
}

void Conversacion::llego(const QString& texto) {
    if (!esperandoRespuesta_) return;
    // Every message, a "sigo trabajando" progress one included, moves the close to 4 s later.
    // Progress messages are neither kept nor spoken.
    programarCierre(4);
    static const QRegularExpression sigo(QStringLiteral("^sigo trabajando"), QRegularExpression::CaseInsensitiveOption);
    if (sigo.match(texto.trimmed()).hasMatch()) return;
    respuestas_.append(texto);
    const QString hablado = ChatZentu::paraVoz(texto);
    // Only the spoken form, cut to kMaximoHablado characters, is queued. A message with no spoken
    // form is still counted among the replies.
    if (!hablado.isEmpty()) cola_.append(Caracteres::primeros(hablado, kMaximoHablado));
    if (!leyendo_) leerSiguiente();
}

void Conversacion::yaNoLlegaMas() {
    if (!esperandoRespuesta_) return;
    // While the chat is still typing and less than 120 s have passed since the question, it looks
    // again every 2 s.
    if (chat_ && chat_->escribiendo() && reloj_.segundos() - desdeLaPregunta_ < 120) {
        programarCierre(2);
        return;
    }
    esperandoRespuesta_ = false;
    if (chat_) {
        chat_->alMensajeDeZentu = nullptr;
        chat_->alTerminarTurno = nullptr;
    }
    anotar(QStringLiteral("[conversación] respuesta de Zentu: %1 mensajes").arg(respuestas_.size()));
    // With replies, revisarFin waits for the reading to finish; with none, the conversation ends
    // with kAvisoATiempo.
    if (!respuestas_.isEmpty()) revisarFin();
    else terminar(kAvisoATiempo);
}

void Conversacion::leerSiguiente() {
    // One text is spoken at a time; a fresh upper-case id names its stream so trozo accepts only
    // that stream's chunks. An empty queue, or an ended conversation, goes to revisarFin.
    if (activa && !cola_.isEmpty()) {
        const QString texto = cola_.takeFirst();
        leyendo_ = true;
        idActual_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        [[maybe_unused]] auto tarea = hablar(texto, idActual_, generacion_);
        return;
    }
    revisarFin();
}

QCoro::Task<void> Conversacion::hablar(QString texto, QString id, quint64 gen) {
    QPointer<Conversacion> yo(this);
    // The player is opened on the first text and kept for the following ones; if it fails to open,
    // the conversation ends.
    if (!voz_) {
        auto voz = partes_.voz();
        const auto fallo = voz->empezar();
        if (fallo) {
            anotar(QStringLiteral("[conversación] no se pudo abrir el audio: ") + *fallo);
            leyendo_ = false;
            terminar(kAvisoAudio);
            co_return;
        }
        voz_ = std::move(voz);
        const quint64 genVoz = gen;
        // genVoz is the generation when the player opened: a loss reported after the conversation
        // ended or moved on is ignored.
        voz_->alFallar = [yo, genVoz](const QString& motivo) {
            if (!yo || genVoz != yo->generacion_ || !yo->activa) return;
            anotar(QStringLiteral("[conversación] se perdió el audio: ") + motivo);
            yo->esperandoRespuesta_ = false;
            if (yo->chat_) {
                yo->chat_->alMensajeDeZentu = nullptr;
                yo->chat_->alTerminarTurno = nullptr;
            }
            yo->terminar(kAvisoAudio);
        };
    }
    QPointer<ChatZentu> chat = chat_;
    if (!chat) co_return;
    const double inicio = reloj_.segundos();
    QJsonObject datos;
    datos.insert(QStringLiteral("text"), texto);
    datos.insert(QStringLiteral("id"), id);
    // The request returns when the stream is done or kEsperaVoz runs out; either way the next text
    // follows, and ok is only logged.
    const std::optional<QJsonObject> r =
        co_await chat->canal().pedir(QStringLiteral("voice:tts-stream"), datos, kEsperaVoz);
    if (!yo) co_return;
    const bool ok = r && r->value(QStringLiteral("ok")) == QJsonValue(true);
    anotar(QStringLiteral("[conversación] voz a trozos: %1 caracteres en %2 s · ok=%3")
               .arg(Caracteres::contar(texto))
               .arg(reloj_.segundos() - inicio, 0, 'f', 1)
               .arg(ok ? QStringLiteral("true") : QStringLiteral("false")));
    if (gen != generacion_) co_return;
    if (activa) {
        leyendo_ = false;
        leerSiguiente();
    }
}

void Conversacion::trozo(const std::optional<QJsonValue>& datos) {
    if (!activa || !datos || !datos->isObject()) return;
    const QJsonObject o = datos->toObject();
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue audio = o.value(QStringLiteral("audio"));
    // The chunk must belong to the current stream, and its audio must be a string that decodes as
    // strict base64; anything else is dropped.
    if (!id.isString() || id.toString() != idActual_ || idActual_.isEmpty() || !audio.isString()) return;
    const auto decodificado =
        QByteArray::fromBase64Encoding(audio.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decodificado || !voz_) return;
    // The first chunk switches the phase to speaking and points the meter at the player's level.
    if (!hablando_) {
        hablando_ = true;
        fase(Fase::hablando);
        anotar(QStringLiteral("[conversación] empieza a sonar"));
        medir([this] { return voz_ ? voz_->nivel() : 0.0; });
    }
    voz_->agregar(*decodificado);
}

void Conversacion::revisarFin() {
    // Goes on only when no reply is awaited, nothing is being read and the queue is empty.
    if (!activa || esperandoRespuesta_ || leyendo_ || !cola_.isEmpty()) return;
    if (voz_) {
        QPointer<Conversacion> yo(this);
        // When the player has played everything, the meter drops to 0, the player is released and
        // a hands-free take follows.
        voz_->alTerminar = [yo] {
            if (!yo) return;
            yo->pararMedidor();
            if (yo->alNivel) yo->alNivel(0);
            yo->soltarVoz();
            yo->seguirEscuchando();
        };
        voz_->cerrar();
        return;
    }
    // Without a player, nothing was spoken: the end carries kAvisoATiempo if no reply came,
    // otherwise no notice.
    terminar(respuestas_.isEmpty() ? std::optional<QString>(kAvisoATiempo) : std::nullopt);
}

void Conversacion::soltarVoz() {
    if (voz_) {
        // The end callback is cleared first, so stopping the player cannot start the listen-again
        // path.
        voz_->alTerminar = nullptr;
        voz_->detener();
        // It may be the player's own call that brought us here: it goes once that returns.
        voz_.release()->deleteLater();
    }
    hablando_ = false;
    cola_.clear();
    // Speaking state and the queue are reset even when there was no player.
    leyendo_ = false;
}

void Conversacion::seguirEscuchando() {
    if (!activa) return;
    const quint64 gen = generacion_;
    // After kReescucha it starts a hands-free take, unless the conversation has ended, is already
    // recording or has moved to another generation.
    escucha_ = reloj_.programar(kReescucha, this, [this, gen] {
        if (!activa || grabadora_ || gen != generacion_) return;
        anotar(QStringLiteral("[conversación] manos libres: te escucho"));
        grabar(true);
    });
}
