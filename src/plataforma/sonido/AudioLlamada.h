#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The audio of a voice call: the microphone with echo cancellation (fed with what the speakers
// play), delivered in fixed blocks on an audio thread of its own, and a speaker queue of mono
// float chunks at 24 kHz that says when each chunk has been played.
class AudioLlamada {
public:
    static constexpr int frecuenciaAltavoz = 24000;

    struct Entrada {
        int frecuencia = 0;
        int canales = 0;
    };
    // One microphone block: `marcos` interleaved frames of `canales` float samples.
    using Bloque = std::function<void(const float* datos, int marcos, int canales, int frecuencia)>;

    virtual ~AudioLlamada() = default;

    // How a start ends: none when the microphone and the speakers run, else the reason.
    using AlArrancar = std::function<void(std::optional<QString> error)>;

    // Turns voice processing on and opens the speakers, then the microphone, without waiting on
    // the sound server; once the microphone is open it delivers blocks of `marcos` frames to
    // `alBloque` on the audio thread. Called on the main thread; `alArrancar` runs there once,
    // never before this returns: none when both are open, else the reason (then nothing runs).
    // A `detener()` before the start has ended ends it, and `alArrancar` is told so.
    virtual void arrancar(int marcos, Bloque alBloque, AlArrancar alArrancar) = 0;

    // The microphone's format once started.
    virtual Entrada entrada() const = 0;

    // Queues one chunk for the speakers; `alSonar` runs on the audio thread once it has been played.
    virtual void programar(std::vector<float> muestras, std::function<void()> alSonar) = 0;

    // Drops every queued chunk at once; their `alSonar` never runs.
    virtual void vaciar() = 0;

    // Stops microphone and speakers; once it returns no block and no chunk report runs any more.
    // Idempotent.
    virtual void detener() = 0;

    // The default microphone and output of the desktop's sound server.
    static std::unique_ptr<AudioLlamada> delSistema();
};
