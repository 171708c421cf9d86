#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QObject;

// One stream of 32-bit float interleaved audio to or from the desktop's sound server (PulseAudio,
// or PipeWire through pipewire-pulse), spoken through libpulse's asynchronous API.
//
// Each stream has a connection and a thread of its own, so an idle program holds neither, and a
// server that fails takes only its own streams with it. The caller's thread never waits on the
// server: opening goes on on the stream's thread after the stream is handed over (sound handed
// to it meanwhile waits, and plays once it is open), and the caller takes the stream's lock only
// for a few calls that do not wait.
//
// The callbacks run on the stream's thread, one at a time (playback's also inside `despertar()`,
// on the caller's thread). They must not block and must not call back into the stream. After
// the destructor returns none runs any more. A playback stream whose server stops asking for
// sound while some waits is reported as failed after 5 s.
//
// Every failure is told in the owner's words, naming its cause: "no hay servidor de sonido"
// (also when libpulse itself cannot be loaded), "el servidor de sonido no contestó", "el servidor
// de sonido se cerró", "no hay ningún micrófono" (or "no hay ninguna salida de sonido"), "se
// desconectó" (the device went away while in use); the server's own words, and the loader's, go
// to the log.
class FlujoSonido {
public:
    struct Forma {
        QString nombre;     // what the server's stream list shows
        int frecuencia = 48000;
        int canales = 1;
        int bloqueMs = 20;  // how much a callback hands over at a time (and the playback target)
        // Recording: the stream stays on the source it opened. When that goes, the stream fails
        // ("se desconectó") instead of being moved by the server to whatever source is left
        // (a sound card's monitor, which records the speakers).
        bool sinMoverse = false;
    };
    // Playback: fill at most `marcos` frames at `destino`, answer how many were filled (0 when
    // there is nothing to play now; `despertar()` says when there is again).
    using Producir = std::function<size_t(float* destino, size_t marcos)>;
    // Recording: `marcos` whole frames.
    using Consumir = std::function<void(const float* datos, size_t marcos)>;
    // The server refused the stream, never opened it in time, or it went away; the stream is
    // dead. Runs at most once, only after the stream was handed over.
    using Fallar = std::function<void(const QString& motivo)>;

    // How long opening may take before it counts as failed.
    static constexpr int kEsperaApertura = 4000;  // ms

    // None, with the reason in `error`, only when the stream cannot even start opening (no
    // server to connect to, a format no server takes); every later failure goes to `fallar`.
    static std::unique_ptr<FlujoSonido> reproducir(const Forma& forma, Producir producir, Fallar fallar,
                                                   QString* error);
    static std::unique_ptr<FlujoSonido> grabar(const Forma& forma, Consumir consumir, Fallar fallar,
                                               QString* error);
    ~FlujoSonido();
    FlujoSonido(const FlujoSonido&) = delete;
    FlujoSonido& operator=(const FlujoSonido&) = delete;

    // Says once when the opening has ended, without waiting on it: none when the stream is open,
    // else the reason (which `fallar` is told too). For a caller that cannot go on without the
    // stream (a call's audio). Runs on the stream's thread, or at once on the caller's when the
    // opening has already ended; never after the destructor has returned. Must not block.
    void alAbrirse(std::function<void(std::optional<QString> fallo)> alSaber);

    // Playback: there is something to play again. Any thread except the stream's own.
    void despertar();
    // The format the server opened (the requested one: the server converts).
    int frecuencia() const;
    int canales() const;

    // Asks the sound server, without waiting on it, whether a recording would find a microphone:
    // the server's default source, whatever kind it is (a sound card's input, a monitor, a
    // virtual source), which is what the recorder records from. `alSaber` runs once, on
    // `contexto`'s thread while it lives: none when there is one, else the cause ("no hay
    // servidor de sonido", "no hay ningún micrófono", "el servidor de sonido no contestó").
    static void consultarMicrofono(QObject* contexto, std::function<void(std::optional<QString> falta)> alSaber);

    struct Estado;

private:
    explicit FlujoSonido(std::unique_ptr<Estado> estado);
    // Starts opening the stream `e` describes; none, with the reason in `error`, if it cannot.
    static std::unique_ptr<FlujoSonido> abrir(std::unique_ptr<Estado> e, QString* error);
    std::unique_ptr<Estado> e_;
};
