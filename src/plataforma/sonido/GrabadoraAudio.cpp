#include "plataforma/sonido/GrabadoraAudio.h"

#include "plataforma/base/Buzon.h"
#include "plataforma/base/Relevo.h"
#include "plataforma/sonido/CodificadorAac.h"
#include "plataforma/sonido/FlujoSonido.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

float GrabadoraAudio::potencia(const float* muestras, qsizetype n) {
    if (n <= 0) return kSilencio;
    double suma = 0;
    for (qsizetype i = 0; i < n; ++i) suma += double(muestras[i]) * muestras[i];
    const double rms = std::sqrt(suma / double(n));
    if (rms <= 0) return kSilencio;
    return std::max(kSilencio, float(20.0 * std::log10(rms)));
}

namespace {

// What the microphone's thread shares with the recorder: the samples not yet taken in, and
// whether the take still wants them. Shared, so a stream that is still closing after the take
// ended touches nothing of the recorder's.
struct Entrada {
    std::mutex cerrojo;
    std::vector<float> llegadas;
    bool abierta = true;
    bool avisado = false;       // a call to take in is on its way to the main thread
    std::chrono::steady_clock::time_point llegada;  // when the last samples came
    Buzon* receptor = nullptr;  // alive while the take is open
};

class GrabadoraDelServidor final : public GrabadoraAudio {
public:
    ~GrabadoraDelServidor() override { detener(); }

    std::optional<QString> grabar(const QString& ruta) override {
        detener();
        if (auto fallo = codificador_.abrir(ruta)) return fallo;
        potencia_ = kSilencio;
        suma_ = 0;
        cuantas_ = 0;
        ventana_.clear();
        medida_.clear();
        receptor_ = std::make_unique<Buzon>();
        auto entrada = std::make_shared<Entrada>();
        entrada->receptor = receptor_.get();
        entrada_ = entrada;
        auto* yo = this;
        QString error;
        // A microphone unplugged mid-take ends the take: the server must not carry it on from
        // another source (the speakers' monitor), which the owner would send without knowing.
        FlujoSonido::Forma forma{QStringLiteral("Micrófono de Zentu"), CodificadorAac::kFrecuencia, 1, 20};
        forma.sinMoverse = true;
        // What the microphone delivers is encoded on the main thread as it comes; the meter only
        // sums. Once the take ends nothing more is posted, and the mailbox goes with the take,
        // so nothing posted here outlives the recorder.
        microfono_ = FlujoSonido::grabar(
            forma,
            [entrada, yo](const float* d, size_t n) {
                std::lock_guard<std::mutex> l(entrada->cerrojo);
                if (!entrada->abierta) return;
                entrada->llegadas.insert(entrada->llegadas.end(), d, d + n);
                entrada->llegada = std::chrono::steady_clock::now();
                if (!entrada->avisado) {
                    entrada->avisado = true;
                    entrada->receptor->enviar([yo] { yo->tomar(); });
                }
            },
            [entrada, yo](const QString& motivo) {
                std::lock_guard<std::mutex> l(entrada->cerrojo);
                if (entrada->abierta) entrada->receptor->enviar([yo, motivo] { yo->perdido(motivo); });
            },
            &error);
        if (!microfono_) {
            cerrarEntrada();
            codificador_.cerrar();
            return error;
        }
        return std::nullopt;
    }

    void actualizarMedidores() override {
        tomar();
        if (cuantas_ <= 0) return;
        const double rms = std::sqrt(suma_ / double(cuantas_));
        potencia_ = rms > 0 ? std::max(kSilencio, float(20.0 * std::log10(rms))) : kSilencio;
        suma_ = 0;
        cuantas_ = 0;
        medida_.swap(ventana_);
        ventana_.clear();
        llegadaMedida_ = llegadaTomada_;
    }

    double desdeElUltimoSonido(float umbral) const override {
        if (medida_.empty()) return 0;
        constexpr qsizetype kTramo = CodificadorAac::kFrecuencia / 100;
        qsizetype fin = qsizetype(medida_.size());
        while (fin > 0) {
            const qsizetype inicio = std::max<qsizetype>(0, fin - kTramo);
            if (potencia(medida_.data() + inicio, fin - inicio) > umbral) break;
            fin = inicio;
        }
        const double callado = double(qsizetype(medida_.size()) - fin) / CodificadorAac::kFrecuencia;
        const double desdeQueLlego =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - llegadaMedida_).count();
        return callado + std::max(0.0, desdeQueLlego);
    }

    float potenciaMedia() const override { return potencia_; }

    std::optional<QString> detener() override {
        if (!receptor_) return std::nullopt;
        // The take ends now: what came until this moment is in it, nothing after.
        tomar();
        cerrarEntrada();
        // Closing the stream waits on the sound server and on the stream's thread: a worker does
        // it, so the end of the take does not wait on the server. The stream owns nothing of ours.
        Relevo::aTrabajador([flujo = std::shared_ptr<FlujoSonido>(std::move(microfono_))]() mutable { flujo.reset(); });
        auto fallo = codificador_.cerrar();
        if (falloAlEscribir_) fallo = falloAlEscribir_;
        falloAlEscribir_.reset();
        return fallo;
    }

private:
    void tomar() {
        if (!entrada_) return;
        std::vector<float> m;
        {
            std::lock_guard<std::mutex> l(entrada_->cerrojo);
            entrada_->avisado = false;
            m.swap(entrada_->llegadas);
            llegadaTomada_ = entrada_->llegada;
        }
        if (m.empty()) return;
        for (float x : m) suma_ += double(x) * x;
        cuantas_ += qsizetype(m.size());
        ventana_.insert(ventana_.end(), m.begin(), m.end());
        // Only the end of what an update measures places a voice's end: a caller that stops
        // metering does not make this grow.
        if (ventana_.size() > size_t(CodificadorAac::kFrecuencia))
            ventana_.erase(ventana_.begin(), ventana_.end() - CodificadorAac::kFrecuencia);
        if (!falloAlEscribir_) falloAlEscribir_ = codificador_.agregar(m.data(), qsizetype(m.size()));
    }

    // The microphone's thread stops handing anything over; then the mailbox, with whatever it
    // still held, goes.
    void cerrarEntrada() {
        if (entrada_) {
            std::lock_guard<std::mutex> l(entrada_->cerrojo);
            entrada_->abierta = false;
            entrada_->receptor = nullptr;
            entrada_->llegadas.clear();
        }
        entrada_.reset();
        receptor_.reset();
    }

    void perdido(const QString& motivo) {
        if (!microfono_) return;
        if (alFallar) alFallar(motivo);
    }

    std::shared_ptr<Entrada> entrada_;
    std::unique_ptr<FlujoSonido> microfono_;
    std::unique_ptr<Buzon> receptor_;
    double suma_ = 0;
    qsizetype cuantas_ = 0;
    std::vector<float> ventana_;  // what came since the last update
    std::vector<float> medida_;   // what the last update measured
    std::chrono::steady_clock::time_point llegadaTomada_, llegadaMedida_;
    CodificadorAac codificador_;
    float potencia_ = kSilencio;
    std::optional<QString> falloAlEscribir_;
};

}  // namespace

std::unique_ptr<GrabadoraAudio> GrabadoraAudio::delSistema() { return std::make_unique<GrabadoraDelServidor>(); }
