// The call's audio: microphone blocks to the wire, the agent's voice to the speakers, barge-in,
// level and the microphone statistics.
#include "zentu/voz/Llamada.h"

#include "plataforma/base/Buzon.h"
#include "plataforma/sonido/ConvertidorMuestras.h"
#include "plataforma/base/Registro.h"

#include <QJsonDocument>
#include <QWebSocket>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>

namespace {
// Samples per second on the wire, both ways: microphone audio is converted to this rate, and heard
// speaker samples are turned into milliseconds at this rate, so 36000 heard samples come to 1500
// ms.
constexpr int frecuenciaRed = 24000;
// Frames per block asked of the audio when it starts; the tap is called with blocks of the input's
// own rate and channel count.
constexpr int marcosPorBloque = 2048;
}  // namespace

namespace {

// Starts the call's audio and resumes the waiting coroutine on the main thread once both of its
// streams are open or one has failed; the main thread never waits on the sound server.
struct ArranqueAudio {
    AudioLlamada& audio;
    int marcos;
    AudioLlamada::Bloque alBloque;
    // Shared, so the completion callback keeps its own reference, writes the outcome through it,
    // and await_resume reads the same slot after the resume.
    std::shared_ptr<std::optional<QString>> error = std::make_shared<std::optional<QString>>();

    // Never ready: the start is always begun from await_suspend, so the handle to resume exists
    // before the audio can answer.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        audio.arrancar(marcos, std::move(alBloque), [error = error, h](std::optional<QString> e) {
            *error = std::move(e);
            h.resume();
        });
    }
    // None here means both streams opened; a value is the reason the start failed.
    std::optional<QString> await_resume() { return std::move(*error); }
};

}  // namespace

QCoro::Task<std::optional<QString>> Llamada::arrancarAudio() {
    // With no audio given to the constructor, the system's is used; a test can pass its own
    // instead.
    if (!audio_) audio_ = AudioLlamada::delSistema();
    // The tap may call in before the start is told: it only touches audio-thread state and atomics.
    // A hang-up or the call's end while the audio starts stops it, which ends the start too.
    QPointer<Llamada> yo(this);
    ArranqueAudio arranque{*audio_, marcosPorBloque, [this](const float* d, int m, int c, int f) { alBloque(d, m, c, f); }};
    // A start failure is returned as is, before yo is checked.
    if (auto error = co_await arranque) co_return error;
    if (!yo) co_return std::nullopt;
    const auto entrada = audio_->entrada();
    registrar(QStringLiteral("[llamada] audio listo · micrófono %1 Hz × %2 · procesado de voz encendido")
                  .arg(entrada.frecuencia)
                  .arg(entrada.canales));
    co_return std::nullopt;
}

// Root mean square of every second sample, scaled ×5 and capped at 1. The divisor (cuantas + 1) /
// 2 is the number of samples visited: for 5 samples, i = 0, 2 and 4 are read, and (5 + 1) / 2 = 3.
// An RMS of 0.1 gives 0.5, and 0.2 or more gives 1.0.
double Llamada::nivel(const qint16* muestras, qint64 cuantas) {
    if (cuantas < 1) return 0;
    double suma = 0;
    for (qint64 i = 0; i < cuantas; i += 2) {
        const double s = muestras[i] / 32768.0;
        suma += s * s;
    }
    return std::min(1.0, std::sqrt(suma / static_cast<double>((cuantas + 1) / 2)) * 5.0);
}

void Llamada::alBloque(const float* datos, int marcos, int canales, int frecuencia) {
    // Once the call's end has reached the audio thread, blocks are neither measured nor sent.
    if (terminadaAudio_.load()) return;
    // Raw channel peaks are taken before any gate, so the statistics also cover blocks dropped
    // before the session starts or while muted.
    medirCanales(datos, marcos, canales);
    enviarMicrofono(datos, marcos, canales, frecuencia);
}

void Llamada::medirCanales(const float* datos, int marcos, int canales) {
    if (!datos || marcos <= 0 || canales <= 0) return;
    // A change in channel count resets every per-channel peak to zero.
    if (micPorCanal_.size() != static_cast<size_t>(canales)) micPorCanal_.assign(static_cast<size_t>(canales), 0.0);
    for (int c = 0; c < canales; ++c) {
        float suma = 0;
        // Only every fourth frame is read. (marcos + 3) / 4 is the count visited: 2048 frames give
        // 512.
        for (int i = 0; i < marcos; i += 4) {
            const float s = datos[static_cast<qint64>(i) * canales + c];
            suma += s * s;
        }
        const double pico = std::sqrt(suma / static_cast<float>((marcos + 3) / 4));
        micPorCanal_[static_cast<size_t>(c)] = std::max(micPorCanal_[static_cast<size_t>(c)], pico);
    }
}

void Llamada::enviarMicrofono(const float* datos, int marcos, int canales, int frecuencia) {
    if (!sesionIniciada_.load() || terminadaAudio_.load() || !datos || marcos <= 0 || canales <= 0 || frecuencia <= 0) return;
    // The converter is rebuilt whenever the input rate changes. If it cannot be made, the block is
    // dropped without any statistics or liveness report.
    if (!convertidor_ || convertidor_->deFrecuencia() != frecuencia) {
        convertidor_ = ConvertidorMuestras::crear(frecuencia, frecuenciaRed, nullptr);
        if (!convertidor_) return;
    }
    const double duracion = static_cast<double>(marcos) / frecuencia;
    // Sampled on the audio thread and read again on the main thread, so the microphone level is
    // shown only if the agent was silent at both moments.
    const bool agenteHabla = hablando_.load();

    if (silenciada_.load()) {
        ++micCallados_;
        resumirMicrofono(duracion);
        // The guardian sees the microphone alive; the orb goes quiet.
        buzon_->enviar([this, agenteHabla] {
            ultimoBloque_ = reloj_.segundos();
            if (!agenteHabla && !hablando_.load() && alNivel) alNivel(0);
        });
        return;
    }

    // Only the first channel is kept: frame i sits at index i × canales.
    mono_.resize(static_cast<size_t>(marcos));
    for (int i = 0; i < marcos; ++i) mono_[static_cast<size_t>(i)] = datos[static_cast<qint64>(i) * canales];
    // The expected output frames at 24 kHz plus 64 of slack. For 2048 frames at 48000 Hz, that is
    // 1024 + 64 = 1088.
    const int capacidad = static_cast<int>(static_cast<quint32>(static_cast<qint64>(marcos) * frecuenciaRed / frecuencia)) + 64;
    const auto salida = convertidor_->convertir(mono_.data(), marcos, capacidad);
    QString texto;
    double nivelBloque = 0;
    if (salida) {
        // The output holds 16-bit samples, so the sample count is half the byte count.
        const qint64 cuantas = salida->size() / 2;
        if (cuantas > 0) {
            // The JSON text is built here on the audio thread, so the main thread only has to send
            // it.
            texto = QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "input_audio_buffer.append"},
                                                                 {"audio", QString::fromLatin1(salida->toBase64())}})
                                          .toJson(QJsonDocument::Compact));
        }
        nivelBloque = nivel(reinterpret_cast<const qint16*>(salida->constData()), cuantas);
        micBytes_ += salida->size();
        ++micBloques_;
        micPico_ = std::max(micPico_, nivelBloque);
    }
    resumirMicrofono(duracion);
    // The socket belongs to the main thread: the block goes out on its next turn, or not at all
    // once the call has ended (the socket is gone then).
    buzon_->enviar([this, texto, nivelBloque, agenteHabla, convertido = salida.has_value()] {
        // Set for every block that gets this far, including failed conversions, so the guardian
        // still sees the microphone as alive.
        ultimoBloque_ = reloj_.segundos();
        if (!texto.isEmpty() && ws_ && !terminada_) {
            // A failed send is only logged; the call goes on.
            if (ws_->sendTextMessage(texto) <= 0) {
                registrar(QStringLiteral("[llamada] no se pudo enviar: ") + ws_->errorString());
            }
        }
        if (convertido && !agenteHabla && !hablando_.load() && alNivel) alNivel(nivelBloque);
    });
}

// Adds each block's seconds and, from 2 s on, logs the counters and per-channel peaks, then clears
// them all. At 2048 frames and 48 kHz, that happens every 47 blocks (47 × 0.0427 ≈ 2.005 s).
void Llamada::resumirMicrofono(double duracion) {
    micDesdeResumen_ += duracion;
    if (micDesdeResumen_ < 2.0) return;
    QStringList piezas;
    for (size_t i = 0; i < micPorCanal_.size(); ++i) {
        piezas << QStringLiteral("c%1=%2").arg(i).arg(micPorCanal_[i], 0, 'f', 3);
    }
    const QString linea = QStringLiteral("[llamada] micrófono 2 s · nivel máx %1 · %2 bloques · %3 KB enviados · %4 callados (silenciada) · agente hablando: %5 · crudo por canal: %6")
                              .arg(micPico_, 0, 'f', 2)
                              .arg(micBloques_)
                              .arg(micBytes_ / 1024)
                              .arg(micCallados_)
                              .arg(hablando_.load() ? QStringLiteral("sí") : QStringLiteral("no"))
                              .arg(piezas.join(u' '));
    // Logged from the main thread, like every other line of the call.
    buzon_->enviar([this, linea] { registrar(linea); });
    // Cleared only after the line has been built from them.
    micBytes_ = 0;
    micBloques_ = 0;
    micCallados_ = 0;
    micPico_ = 0;
    micDesdeResumen_ = 0;
    std::fill(micPorCanal_.begin(), micPorCanal_.end(), 0.0);
}

void Llamada::sonar(const QByteArray& bytes, const std::optional<QString>& item) {
    if (bytes.size() < 2 || !audio_) return;
    // The bytes are 16-bit little-endian samples; an odd trailing byte is ignored.
    const qint64 marcos = bytes.size() / 2;
    std::vector<float> muestras(static_cast<size_t>(marcos));
    std::vector<qint16> enteros(static_cast<size_t>(marcos));
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    for (qint64 i = 0; i < marcos; ++i) {
        const auto s = static_cast<qint16>(static_cast<quint16>(b[2 * i] | (b[2 * i + 1] << 8)));
        enteros[static_cast<size_t>(i)] = s;
        muestras[static_cast<size_t>(i)] = static_cast<float>(s) / 32768.0f;
    }
    // A new item restarts the heard count, so a truncation only measures the item now playing.
    if (item != itemSonando_) {
        itemSonando_ = item;
        muestrasOidas_ = 0;
    }
    ++buffersPendientes_;
    // Each chunk's completion carries the speaker generation it was queued under. A barge-in bumps
    // the generation, so completions of earlier chunks are ignored.
    const quint64 generacion = generacionAltavoz_;
    audio_->programar(std::move(muestras), [this, item, marcos, generacion] {
        buzon_->enviar([this, item, marcos, generacion] {
            if (generacion == generacionAltavoz_) sonado(item, marcos);
        });
    });
    // The first chunk of a reply switches the phase to speaking; later chunks leave it as is.
    if (!hablando_.load()) {
        hablando_.store(true);
        fase(Fase::hablando);
    }
    if (alNivel) alNivel(nivel(enteros.data(), marcos));
}

void Llamada::sonado(const std::optional<QString>& item, qint64 marcos) {
    if (terminada_) return;
    // Only frames of the item now playing count towards the truncation point.
    if (item == itemSonando_) muestrasOidas_ += marcos;
    buffersPendientes_ = std::max<qint64>(0, buffersPendientes_ - 1);
    // Back to listening only once every queued chunk has played and the response has been marked
    // finished.
    if (buffersPendientes_ == 0 && respuestaTerminada_ && hablando_.load()) {
        hablando_.store(false);
        fase(Fase::escuchando);
    }
}

void Llamada::interrumpir() {
    // With nothing playing and nothing queued, a barge-in does nothing.
    if (!hablando_.load() && buffersPendientes_ == 0) return;
    // Heard time of the current item: 36000 samples × 1000 / 24000 = 1500 ms.
    const qint64 ms = muestrasOidas_ * 1000 / frecuenciaRed;
    // Chunks dropped here never report back; a stale report could not match anyway.
    if (audio_) audio_->vaciar();
    ++generacionAltavoz_;
    buffersPendientes_ = 0;
    // The truncation is sent only when the playing item is known. It tells the service how much of
    // the item was actually heard.
    if (itemSonando_) {
        enviar(QJsonObject{{"type", "conversation.item.truncate"},
                           {"item_id", *itemSonando_},
                           {"content_index", 0},
                           {"audio_end_ms", ms}});
    }
    itemSonando_.reset();
    hablando_.store(false);
    registrar(QStringLiteral("[llamada] interrumpido a los %1 ms").arg(ms));
}
