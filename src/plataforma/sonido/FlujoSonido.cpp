#include "plataforma/sonido/FlujoSonido.h"

#include "plataforma/base/Buzon.h"
#include "plataforma/base/Registro.h"
#include "plataforma/sonido/BibliotecaPulse.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

struct FlujoSonido::Estado {
    enum class Apertura { abriendo, lista, fallida };

    Forma forma;
    bool reproduce = true;
    bool consulta = false;  // only asks what the server records from, then ends
    std::function<void()> alAbrir;  // on the stream's thread, once it is open
    Producir producir;
    Consumir consumir;
    Fallar fallar;
    size_t tamMarco = sizeof(float);

    const BibliotecaPulse* bib = nullptr;  // libpulse's functions, from the opening on

    // Touched on the stream's thread, or elsewhere with the loop's lock held.
    pa_threaded_mainloop* bucle = nullptr;
    pa_context* contexto = nullptr;
    pa_stream* flujo = nullptr;
    bool arrancado = false;
    bool muerto = false;        // failed or closing: nothing more goes to the server
    pa_time_event* vigia = nullptr;    // playback: notices a server that stops taking sound
    pa_time_event* tope = nullptr;     // the opening's time limit
    pa_usec_t ultimoPedido = 0;        // when the server last asked for sound
    bool conPendiente = false;         // the producer had more than the server took
    std::vector<unsigned char> resto;  // a partial frame of the last recording read
    std::vector<float> marcos;          // whole frames handed to `consumir`

    // The opening, as the caller sees it (never waiting on the loop's own lock).
    std::mutex cerrojo;
    Apertura apertura = Apertura::abriendo;
    QString motivo;
    std::function<void(std::optional<QString>)> alTerminarApertura;  // told once the opening ends
    bool entregado = false;  // the owner holds the stream: failures from now on are told to it

    int codigo() const { return contexto ? bib->pa_context_errno(contexto) : PA_ERR_UNKNOWN; }

    // The cause of a failure of the server's, in the owner's words.
    QString causa(int error) const {
        switch (error) {
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_INVALIDSERVER:
            return QStringLiteral("no hay servidor de sonido");
        case PA_ERR_CONNECTIONTERMINATED:
            return QStringLiteral("el servidor de sonido se cerró");
        case PA_ERR_TIMEOUT:
            return QStringLiteral("el servidor de sonido no contestó");
        case PA_ERR_ACCESS:
            return QStringLiteral("el servidor de sonido no lo permite");
        case PA_ERR_NOENTITY:
            return reproduce ? QStringLiteral("no hay ninguna salida de sonido") : QStringLiteral("no hay ningún micrófono");
        case PA_OK:  // the server ended the stream without a reason
        case PA_ERR_KILLED:
            return QStringLiteral("se desconectó");
        default:
            return QStringLiteral("el servidor de sonido lo rechazó");
        }
    }

    void falloDelServidor() {
        const int error = codigo();
        fallo(causa(error), QString::fromUtf8(bib->pa_strerror(error)));
    }

    // The stream can no longer be used: the owner learns it (once) if it holds the stream, else
    // the opening returns it.
    void fallo(const QString& por, const QString& detalle = {}) {
        if (muerto) return;
        muerto = true;
        // A question's answer is its caller's to tell.
        if (!consulta)
            Registro::escribir(QStringLiteral("[sonido] ") + forma.nombre + QStringLiteral(": ") + por +
                               (detalle.isEmpty() ? QString() : QStringLiteral(" (") + detalle + QStringLiteral(")")));
        bool avisar = false;
        std::function<void(std::optional<QString>)> alTerminar;
        {
            std::lock_guard<std::mutex> l(cerrojo);
            if (apertura == Apertura::abriendo) {
                apertura = Apertura::fallida;
                motivo = por;
                alTerminar = std::move(alTerminarApertura);
            }
            avisar = entregado;
        }
        if (alTerminar) alTerminar(por);
        if (avisar && fallar) fallar(por);
    }

    void lista() {
        if (tope) {
            bib->pa_threaded_mainloop_get_api(bucle)->time_free(tope);
            tope = nullptr;
        }
        bool abierta = false;
        std::function<void(std::optional<QString>)> alTerminar;
        {
            std::lock_guard<std::mutex> l(cerrojo);
            abierta = apertura == Apertura::abriendo;
            if (abierta) {
                apertura = Apertura::lista;
                alTerminar = std::move(alTerminarApertura);
            }
        }
        if (alTerminar) alTerminar(std::nullopt);
        if (abierta && alAbrir) alAbrir();
    }

    // What a recording would record from: the server's default source, whatever it is.
    void preguntarFuente() {
        pa_operation* o =
            bib->pa_context_get_source_info_by_name(contexto, "@DEFAULT_SOURCE@", &Estado::alFuente, this);
        if (!o) {
            falloDelServidor();
            return;
        }
        bib->pa_operation_unref(o);
    }
    static void alFuente(pa_context*, const pa_source_info* info, int fin, void* dato) {
        auto* e = static_cast<Estado*>(dato);
        if (info) e->lista();
        else if (fin < 0) e->falloDelServidor();
    }

    // Hands the server at most `nbytes`, whole frames only.
    void escribir(size_t nbytes) {
        if (muerto || !flujo || nbytes == size_t(-1)) return;
        if (nbytes >= tamMarco) ultimoPedido = bib->pa_rtclock_now();
        size_t quedan = nbytes / tamMarco;
        while (quedan > 0) {
            void* destino = nullptr;
            size_t tam = quedan * tamMarco;
            if (bib->pa_stream_begin_write(flujo, &destino, &tam) < 0 || !destino) {
                falloDelServidor();
                return;
            }
            const size_t caben = std::min(quedan, tam / tamMarco);
            const size_t n = caben ? std::min(caben, producir(static_cast<float*>(destino), caben)) : 0;
            conPendiente = n == caben;
            if (n == 0) {
                bib->pa_stream_cancel_write(flujo);
                return;
            }
            if (bib->pa_stream_write(flujo, destino, n * tamMarco, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                falloDelServidor();
                return;
            }
            quedan -= n;
            if (n < caben) return;  // nothing more to play for now
        }
    }

    void leer() {
        while (!muerto && flujo) {
            const void* datos = nullptr;
            size_t n = 0;
            if (bib->pa_stream_peek(flujo, &datos, &n) < 0) {
                falloDelServidor();
                return;
            }
            if (n == 0) return;
            if (datos) {
                // A read is whole frames in practice; a partial one waits for the rest anyway.
                const auto* b = static_cast<const unsigned char*>(datos);
                resto.insert(resto.end(), b, b + n);
                const size_t enteros = resto.size() / tamMarco;
                if (enteros > 0) {
                    marcos.resize(enteros * size_t(forma.canales));
                    std::memcpy(marcos.data(), resto.data(), enteros * tamMarco);
                    resto.erase(resto.begin(), resto.begin() + std::ptrdiff_t(enteros * tamMarco));
                    if (consumir) consumir(marcos.data(), enteros);
                }
            }
            // A hole (no data) is a gap the server could not fill: nothing to hand over.
            bib->pa_stream_drop(flujo);
        }
    }

    void crearFlujo() {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = uint32_t(forma.frecuencia);
        spec.channels = uint8_t(forma.canales);
        if (!bib->pa_sample_spec_valid(&spec)) {
            fallo(QStringLiteral("formato de audio no válido"));
            return;
        }
        flujo = bib->pa_stream_new(contexto, forma.nombre.toUtf8().constData(), &spec, nullptr);
        if (!flujo) {
            falloDelServidor();
            return;
        }
        bib->pa_stream_set_state_callback(flujo, &Estado::alCambiarFlujo, this);
        const uint32_t bloque = uint32_t(bib->pa_usec_to_bytes(pa_usec_t(forma.bloqueMs) * 1000, &spec));
        pa_buffer_attr atr{};
        atr.maxlength = uint32_t(-1);
        atr.minreq = uint32_t(-1);
        atr.fragsize = uint32_t(-1);
        atr.tlength = uint32_t(-1);
        atr.prebuf = uint32_t(-1);
        const auto banderas = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_NOT_MONOTONIC);
        int r;
        if (reproduce) {
            atr.tlength = bloque;
            // Play as soon as anything arrives: a short cue must not wait for a full buffer.
            atr.prebuf = uint32_t(tamMarco);
            bib->pa_stream_set_write_callback(flujo, &Estado::alPedir, this);
            r = bib->pa_stream_connect_playback(flujo, nullptr, &atr, banderas, nullptr, nullptr);
        } else {
            atr.fragsize = bloque;
            bib->pa_stream_set_read_callback(flujo, &Estado::alLlegar, this);
            // Held in place, a stream whose source goes is killed (PA_ERR_KILLED: "se desconectó").
            const auto fijo = forma.sinMoverse ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS;
            r = bib->pa_stream_connect_record(flujo, nullptr, &atr, pa_stream_flags_t(banderas | fijo));
        }
        if (r < 0) falloDelServidor();
    }

    static void alCambiarContexto(pa_context* c, void* dato) {
        auto* e = static_cast<Estado*>(dato);
        switch (e->bib->pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            if (e->consulta && !e->muerto) e->preguntarFuente();
            else if (!e->flujo && !e->muerto) e->crearFlujo();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            e->falloDelServidor();
            break;
        default:
            break;
        }
    }
    static void alCambiarFlujo(pa_stream* s, void* dato) {
        auto* e = static_cast<Estado*>(dato);
        switch (e->bib->pa_stream_get_state(s)) {
        case PA_STREAM_READY:
            if (e->reproduce && !e->vigia) {
                e->ultimoPedido = e->bib->pa_rtclock_now();
                e->vigia = e->bib->pa_context_rttime_new(e->contexto, e->ultimoPedido + PA_USEC_PER_SEC,
                                                         &Estado::alVigilar, e);
            }
            e->lista();
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            e->falloDelServidor();
            break;
        default:
            break;
        }
    }
    // Sound waiting and no request from the server for this long: it hangs, and the owner must
    // not wait on it.
    static constexpr pa_usec_t kSinPedir = 5 * PA_USEC_PER_SEC;
    static void alVigilar(pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* dato) {
        auto* est = static_cast<Estado*>(dato);
        const pa_usec_t ahora = est->bib->pa_rtclock_now();
        if (!est->muerto && est->conPendiente && ahora - est->ultimoPedido > kSinPedir) {
            est->fallo(QStringLiteral("el servidor de sonido dejó de tomar el audio"));
            return;
        }
        est->bib->pa_context_rttime_restart(est->contexto, e, ahora + PA_USEC_PER_SEC);
    }

    // The server has not opened the stream in time: it hangs, and nothing waits on it.
    static void alTardar(pa_mainloop_api* api, pa_time_event* evento, const struct timeval*, void* dato) {
        auto* e = static_cast<Estado*>(dato);
        api->time_free(evento);
        e->tope = nullptr;
        e->fallo(QStringLiteral("el servidor de sonido no contestó"));
    }

    static void alPedir(pa_stream*, size_t nbytes, void* dato) { static_cast<Estado*>(dato)->escribir(nbytes); }
    static void alLlegar(pa_stream*, size_t, void* dato) { static_cast<Estado*>(dato)->leer(); }

    // Everything goes; after this no callback runs.
    void cerrar() {
        if (!bucle) return;
        bib->pa_threaded_mainloop_lock(bucle);
        muerto = true;
        for (pa_time_event** t : {&vigia, &tope}) {
            if (*t) bib->pa_threaded_mainloop_get_api(bucle)->time_free(*t);
            *t = nullptr;
        }
        if (flujo) {
            bib->pa_stream_set_state_callback(flujo, nullptr, nullptr);
            bib->pa_stream_set_write_callback(flujo, nullptr, nullptr);
            bib->pa_stream_set_read_callback(flujo, nullptr, nullptr);
            bib->pa_stream_disconnect(flujo);
            bib->pa_stream_unref(flujo);
            flujo = nullptr;
        }
        if (contexto) {
            bib->pa_context_set_state_callback(contexto, nullptr, nullptr);
            bib->pa_context_disconnect(contexto);
            bib->pa_context_unref(contexto);
            contexto = nullptr;
        }
        bib->pa_threaded_mainloop_unlock(bucle);
        if (arrancado) bib->pa_threaded_mainloop_stop(bucle);
        bib->pa_threaded_mainloop_free(bucle);
        bucle = nullptr;
    }

    ~Estado() { cerrar(); }

    // Starts the opening; the reason when it cannot even start (or failed before this returns).
    std::optional<QString> abrir() {
        // Without libpulse no server can be reached: the owner hears what it hears when none
        // answers, and the loader's words go to the log.
        QString falta;
        bib = BibliotecaPulse::cargar(&falta);
        if (!bib) {
            const QString por = QStringLiteral("no hay servidor de sonido");
            fallo(por, falta);
            return por;
        }
        bucle = bib->pa_threaded_mainloop_new();
        if (!bucle) return QStringLiteral("no se pudo crear el hilo de sonido");
        pa_proplist* props = bib->pa_proplist_new();
        const QByteArray app = QCoreApplication::applicationName().toUtf8();
        bib->pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, app.isEmpty() ? "zentu" : app.constData());
        bib->pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "ai.zentu.voz");
        contexto = bib->pa_context_new_with_proplist(bib->pa_threaded_mainloop_get_api(bucle), nullptr, props);
        bib->pa_proplist_free(props);
        if (!contexto) return QStringLiteral("no se pudo crear la conexión de sonido");
        bib->pa_context_set_state_callback(contexto, &Estado::alCambiarContexto, this);
        tope = bib->pa_context_rttime_new(
            contexto, bib->pa_rtclock_now() + pa_usec_t(kEsperaApertura) * PA_USEC_PER_MSEC, &Estado::alTardar, this);
        // Never start a sound server of our own: the desktop's is the one the owner hears.
        if (bib->pa_context_connect(contexto, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) falloDelServidor();
        else if (bib->pa_threaded_mainloop_start(bucle) < 0)
            fallo(QStringLiteral("no se pudo arrancar el hilo de sonido"));
        else arrancado = true;

        std::lock_guard<std::mutex> l(cerrojo);
        if (apertura == Apertura::fallida) return motivo;
        entregado = true;
        return std::nullopt;
    }
};

FlujoSonido::FlujoSonido(std::unique_ptr<Estado> estado) : e_(std::move(estado)) {}
FlujoSonido::~FlujoSonido() = default;

namespace {

std::unique_ptr<FlujoSonido::Estado> preparar(const FlujoSonido::Forma& forma) {
    auto e = std::make_unique<FlujoSonido::Estado>();
    e->forma = forma;
    e->forma.canales = std::max(1, forma.canales);
    e->forma.bloqueMs = std::max(1, forma.bloqueMs);
    e->tamMarco = sizeof(float) * size_t(e->forma.canales);
    return e;
}

}  // namespace

std::unique_ptr<FlujoSonido> FlujoSonido::reproducir(const Forma& forma, Producir producir, Fallar fallar,
                                                     QString* error) {
    auto e = preparar(forma);
    e->reproduce = true;
    e->producir = std::move(producir);
    e->fallar = std::move(fallar);
    return abrir(std::move(e), error);
}

std::unique_ptr<FlujoSonido> FlujoSonido::grabar(const Forma& forma, Consumir consumir, Fallar fallar, QString* error) {
    auto e = preparar(forma);
    e->reproduce = false;
    e->consumir = std::move(consumir);
    e->fallar = std::move(fallar);
    return abrir(std::move(e), error);
}

std::unique_ptr<FlujoSonido> FlujoSonido::abrir(std::unique_ptr<Estado> e, QString* error) {
    if (auto motivo = e->abrir()) {
        e->cerrar();
        if (error) *error = *motivo;
        return nullptr;
    }
    return std::unique_ptr<FlujoSonido>(new FlujoSonido(std::move(e)));
}

void FlujoSonido::alAbrirse(std::function<void(std::optional<QString>)> alSaber) {
    std::optional<QString> fallo;
    {
        std::lock_guard<std::mutex> l(e_->cerrojo);
        if (e_->apertura == Estado::Apertura::abriendo) {
            // The stream's own time limit ends every opening, so this is told.
            e_->alTerminarApertura = std::move(alSaber);
            return;
        }
        if (e_->apertura == Estado::Apertura::fallida) fallo = e_->motivo;
    }
    if (alSaber) alSaber(fallo);
}

void FlujoSonido::despertar() {
    if (!e_->bucle || !e_->reproduce || e_->bib->pa_threaded_mainloop_in_thread(e_->bucle)) return;
    e_->bib->pa_threaded_mainloop_lock(e_->bucle);
    if (e_->flujo && !e_->muerto && e_->bib->pa_stream_get_state(e_->flujo) == PA_STREAM_READY) {
        e_->conPendiente = true;
        e_->escribir(e_->bib->pa_stream_writable_size(e_->flujo));
    }
    e_->bib->pa_threaded_mainloop_unlock(e_->bucle);
}

namespace {

// Holds a question to the server until it has been answered, or its asker is gone; the answer
// reaches the main thread through it.
class Consulta : public Buzon {
public:
    using Buzon::Buzon;
    std::unique_ptr<FlujoSonido::Estado> estado;  // goes, and its thread with it, before the mailbox
};

}  // namespace

void FlujoSonido::consultarMicrofono(QObject* contexto, std::function<void(std::optional<QString>)> alSaber) {
    auto* consulta = new Consulta(contexto);
    // Told once, on the main thread (a server that goes away right after answering says nothing
    // more); the question goes with its answer. While it is asked, this object's destructor ends
    // the stream's thread, so nothing is posted to it once gone.
    auto dicho = std::make_shared<std::atomic<bool>>(false);
    auto responder = [consulta, alSaber, dicho](std::optional<QString> falta) {
        if (dicho->exchange(true)) return;
        consulta->enviar([consulta, alSaber, falta] {
            consulta->deleteLater();
            if (alSaber) alSaber(falta);
        });
    };
    auto e = preparar({QStringLiteral("Consulta del micrófono"), 48000, 1, 20});
    e->reproduce = false;
    e->consulta = true;
    e->alAbrir = [responder] { responder(std::nullopt); };
    e->fallar = [responder](const QString& motivo) { responder(motivo); };
    if (auto motivo = e->abrir()) {
        e->cerrar();
        responder(*motivo);
    }
    consulta->estado = std::move(e);
}

int FlujoSonido::frecuencia() const { return e_->forma.frecuencia; }
int FlujoSonido::canales() const { return e_->forma.canales; }
