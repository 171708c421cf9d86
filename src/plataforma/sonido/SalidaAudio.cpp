#include "plataforma/sonido/SalidaAudio.h"

#include "plataforma/sonido/ColaMuestras.h"
#include "plataforma/sonido/FlujoSonido.h"
#include "plataforma/base/Buzon.h"
#include "plataforma/base/Registro.h"

#include <QTimer>
#include <algorithm>
#include <mutex>

namespace {

// The queue the stream pulls from, shared by the main thread and the stream's thread. It hands
// out whatever is queued and nothing when it is empty, so the server stops the stream.
class Cola {
public:
    void anadir(std::vector<float> muestras) {
        std::lock_guard<std::mutex> l(cerrojo_);
        muestras_.anadir(std::move(muestras));
    }
    qint64 pendientes() const {
        std::lock_guard<std::mutex> l(cerrojo_);
        return muestras_.pendientes();
    }
    void vaciar() {
        std::lock_guard<std::mutex> l(cerrojo_);
        muestras_.vaciar();
    }
    size_t tomar(float* destino, size_t caben) {
        std::lock_guard<std::mutex> l(cerrojo_);
        ColaMuestras::Terminados ninguno;  // sounds queued here carry no completion
        return muestras_.tomar(destino, caben, ninguno);
    }

private:
    mutable std::mutex cerrojo_;
    ColaMuestras muestras_;
};

class SalidaDelServidor final : public SalidaAudio {
public:
    explicit SalidaDelServidor(QObject* padre) : SalidaAudio(padre) {
        cierre_.setSingleShot(true);
        connect(&cierre_, &QTimer::timeout, this, [this] { cerrarSiCallada(); });
    }
    ~SalidaDelServidor() override { cerrar(); }

    std::optional<QString> encolar(std::vector<float> muestras) override {
        if (muestras.empty()) return std::nullopt;
        if (!flujo_) {
            QString error;
            Cola* cola = &cola_;
            flujo_ = FlujoSonido::reproducir(
                {QStringLiteral("Sonidos de Zentu"), frecuencia, 1, 50},
                [cola](float* d, size_t n) { return cola->tomar(d, n); },
                // Told on the stream's thread; the output is dropped on ours.
                [this](const QString& motivo) { buzon_.enviar([this, motivo] { perdida(motivo); }); },
                &error);
            if (!flujo_) return error;
        }
        cola_.anadir(std::move(muestras));
        flujo_->despertar();
        programarCierre();
        return std::nullopt;
    }

    qint64 pendientes() const override { return flujo_ ? cola_.pendientes() : 0; }

private:
    // Closes the stream a moment after the last queued frame should have been heard.
    void programarCierre() {
        const qint64 ms = cola_.pendientes() * 1000 / frecuencia;
        cierre_.start(int(std::min<qint64>(ms, 60000)) + kGraciaMs);
    }
    void cerrarSiCallada() {
        if (cola_.pendientes() > 0) {
            programarCierre();
            return;
        }
        cerrar();
    }
    void perdida(const QString& motivo) {
        Registro::escribir(QStringLiteral("[sonidos] se perdió la salida de audio: ") + motivo);
        cerrar();
    }
    void cerrar() {
        cierre_.stop();
        flujo_.reset();  // nothing pulls from the queue once this returns
        cola_.vaciar();
    }

    static constexpr int kGraciaMs = 600;  // the server's buffer, and a cue that follows closely
    Cola cola_;
    Buzon buzon_;  // what the stream's thread hands over; it stops before this goes
    std::unique_ptr<FlujoSonido> flujo_;
    QTimer cierre_;
};

}  // namespace

std::unique_ptr<SalidaAudio> SalidaAudio::delSistema() {
    return std::make_unique<SalidaDelServidor>(nullptr);
}
