#include "plataforma/sonido/AudioLlamada.h"

#include "plataforma/base/Relevo.h"
#include "plataforma/sonido/CanceladorEco.h"
#include "plataforma/sonido/ColaMuestras.h"
#include "plataforma/sonido/FlujoSonido.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

constexpr int frecuenciaMicrofono = 48000;

// The canceller, the speaker queue and the microphone's partial block, shared by the two
// streams' threads and the caller's; one lock keeps them, since the canceller takes one side at
// a time.
struct Comun {
    std::mutex cerrojo;
    std::unique_ptr<CanceladorEco> eco;
    ColaMuestras trozos;
    std::vector<float> bloque;
    int marcos = 2048;
    AudioLlamada::Bloque alBloque;

    // The speakers' pull: what they take is also what the canceller learns the room hears.
    size_t tomar(float* destino, size_t caben) {
        ColaMuestras::Terminados sonados;
        size_t escritas = 0;
        {
            std::lock_guard<std::mutex> l(cerrojo);
            escritas = trozos.tomar(destino, caben, sonados);
            if (eco && escritas > 0) eco->reproducido(destino, int(escritas), AudioLlamada::frecuenciaAltavoz);
        }
        for (auto& f : sonados) f();
        return escritas;
    }

    // The microphone's frames, cleaned, handed over in blocks of `marcos`.
    void oir(const float* datos, size_t n) {
        std::vector<float> listos;
        {
            std::lock_guard<std::mutex> l(cerrojo);
            const size_t antes = bloque.size();
            bloque.insert(bloque.end(), datos, datos + n);
            if (eco) eco->procesar(bloque.data() + antes, int(n));
            const size_t porBloque = size_t(marcos);
            const size_t enteros = bloque.size() / porBloque * porBloque;
            if (enteros == 0) return;
            listos.assign(bloque.begin(), bloque.begin() + std::ptrdiff_t(enteros));
            bloque.erase(bloque.begin(), bloque.begin() + std::ptrdiff_t(enteros));
        }
        // Outside the lock: the owner converts and sends, and may queue speaker chunks meanwhile.
        for (size_t i = 0; i + size_t(marcos) <= listos.size(); i += size_t(marcos))
            if (alBloque) alBloque(listos.data() + i, marcos, 1, frecuenciaMicrofono);
    }
};

// Told on the main thread, never from inside the call that starts or stops (whose caller may
// not expect it there).
void decirLuego(AudioLlamada::AlArrancar alArrancar, std::optional<QString> error) {
    if (!alArrancar) return;
    Relevo::aPrincipal([alArrancar = std::move(alArrancar), error = std::move(error)] { alArrancar(error); });
}

class AudioDelSistema : public AudioLlamada {
public:
    ~AudioDelSistema() override { detener(); }

    void arrancar(int marcos, Bloque alBloque, AlArrancar alArrancar) override {
        if (comun_) return decirLuego(std::move(alArrancar), QStringLiteral("El audio de la llamada ya está en marcha."));
        comun_ = std::make_shared<Comun>();
        QString error;
        comun_->eco = CanceladorEco::crear(frecuenciaMicrofono, &error);
        if (!comun_->eco) {
            comun_.reset();
            return decirLuego(std::move(alArrancar), error);
        }
        comun_->marcos = std::max(1, marcos);
        comun_->alBloque = std::move(alBloque);
        alArrancar_ = std::move(alArrancar);
        // A call cannot start without both; their openings go on on the streams' threads, one
        // after the other, and are told here on the main thread. A server that goes away
        // mid-call stops the microphone's blocks; the call's guardian sees that and hangs up, so
        // nothing more is done here.
        Comun* c = comun_.get();
        altavoz_ = FlujoSonido::reproducir({QStringLiteral("Llamada de Zentu"), frecuenciaAltavoz, 1, 60},
                                           [c](float* d, size_t n) { return c->tomar(d, n); }, {}, &error);
        if (!altavoz_) return terminar(kSinSalida + error);
        altavoz_->alAbrirse(enEsteArranque([this](std::optional<QString> fallo) {
            if (fallo) terminar(kSinSalida + *fallo);
            else abrirMicrofono();
        }));
    }

    Entrada entrada() const override { return entrada_; }

    void programar(std::vector<float> muestras, std::function<void()> alSonar) override {
        if (!altavoz_) return;
        if (muestras.empty()) {
            if (alSonar) alSonar();
            return;
        }
        {
            std::lock_guard<std::mutex> l(comun_->cerrojo);
            comun_->trozos.anadir(std::move(muestras), std::move(alSonar));
        }
        altavoz_->despertar();
    }

    void vaciar() override {
        if (!comun_) return;
        std::lock_guard<std::mutex> l(comun_->cerrojo);
        comun_->trozos.vaciar();
    }

    void detener() override {
        // Each stream's thread ends with it: no block and no chunk report runs after this, and
        // what an opening told meanwhile finds its start gone.
        microfono_.reset();
        altavoz_.reset();
        comun_.reset();
        decirLuego(std::exchange(alArrancar_, nullptr), QStringLiteral("El audio de la llamada se detuvo."));
    }

private:
    inline static const QString kSinSalida = QStringLiteral("No se pudo abrir la salida de audio: ");
    inline static const QString kSinMicrofono = QStringLiteral("No se pudo abrir el micrófono: ");

    void abrirMicrofono() {
        Comun* c = comun_.get();
        QString error;
        // A microphone unplugged mid-call stays gone: the server must not carry the call on from
        // another source (the speakers' monitor, which would send the agent its own voice). Its
        // blocks stop, and the call's guardian hangs up and says why.
        FlujoSonido::Forma forma{QStringLiteral("Micrófono de la llamada"), frecuenciaMicrofono, 1, 20};
        forma.sinMoverse = true;
        microfono_ = FlujoSonido::grabar(forma, [c](const float* d, size_t n) { c->oir(d, n); }, {}, &error);
        if (!microfono_) return terminar(kSinMicrofono + error);
        microfono_->alAbrirse(enEsteArranque([this](std::optional<QString> fallo) {
            if (fallo) terminar(kSinMicrofono + *fallo);
            else terminar(std::nullopt);
        }));
    }

    // What a stream tells of its opening, from its thread, taken to the main thread and acted on
    // there only while this start is still the one under way (no stop, no other start since):
    // the shared part lives exactly that long, and only the main thread lets it go.
    std::function<void(std::optional<QString>)> enEsteArranque(std::function<void(std::optional<QString>)> hacer) {
        std::weak_ptr<Comun> este = comun_;
        return [este, hacer = std::move(hacer)](std::optional<QString> fallo) {
            Relevo::aPrincipal([este, hacer, fallo] {
                if (!este.expired()) hacer(fallo);
            });
        };
    }

    // The start ends: everything runs, or nothing does.
    void terminar(std::optional<QString> error) {
        AlArrancar alArrancar = std::exchange(alArrancar_, nullptr);
        if (error) detener();
        else entrada_ = {frecuenciaMicrofono, 1};
        decirLuego(std::move(alArrancar), std::move(error));
    }

    std::shared_ptr<Comun> comun_;
    std::unique_ptr<FlujoSonido> altavoz_;
    std::unique_ptr<FlujoSonido> microfono_;
    AlArrancar alArrancar_;  // while a start is under way
    Entrada entrada_;
};

}  // namespace

std::unique_ptr<AudioLlamada> AudioLlamada::delSistema() { return std::make_unique<AudioDelSistema>(); }
