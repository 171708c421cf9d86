#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A metered recorder: the session's default microphone, 16 kHz mono, encoded as AAC into an
// .m4a file while it records. It holds the microphone only between `grabar()` and `detener()`
// (the stream then closes on a worker, a moment later, without the caller waiting on the sound
// server). Main thread only.
class GrabadoraAudio {
public:
    static constexpr float kSilencio = -160.0f;

    virtual ~GrabadoraAudio() = default;

    // The sound server did not open the microphone after all, or dropped it while recording;
    // `motivo` names the cause ("no hay ningún micrófono", "se desconectó"). Told on the main
    // thread, once; `detener()` still finishes what was recorded.
    std::function<void(const QString& motivo)> alFallar;

    // Starts writing `ruta` without waiting for the sound server; the reason when the microphone
    // or the file cannot be used at all.
    virtual std::optional<QString> grabar(const QString& ruta) = 0;
    // Takes in what the microphone delivered since the last call and measures it.
    virtual void actualizarMedidores() = 0;
    // The average power of what the last update took in, in decibels of full scale
    // (kSilencio for digital silence); unchanged when nothing new came.
    virtual float potenciaMedia() const = 0;
    // How long ago, in seconds, the last 10 ms louder than `umbral` dB of what the last update
    // took in were heard, as of now (the quiet that followed them in the update, and the time
    // since that audio came); as of the update's whole audio when none was. Voice detection
    // places the end of speech within an update with it. A recorder that cannot tell says 0.
    virtual double desdeElUltimoSonido(float umbral) const {
        (void)umbral;
        return 0;
    }
    // Stops and finishes the file (only the encoder's last frames and the trailer are left to
    // write by then); the reason when the file could not be finished.
    virtual std::optional<QString> detener() = 0;

    // 20·log10 of the root mean square, kSilencio at or below it.
    static float potencia(const float* muestras, qsizetype n);

    static std::unique_ptr<GrabadoraAudio> delSistema();
};
