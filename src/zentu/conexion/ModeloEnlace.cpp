#include "zentu/conexion/ModeloEnlace.h"

#include "plataforma/base/Buzon.h"
#include "plataforma/captura/AccesoCamara.h"
#include "plataforma/captura/DetectorQR.h"
#include "plataforma/base/Registro.h"
#include "plataforma/base/Reloj.h"
#include "zentu/conexion/Enlazar.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <limits>
#include <mutex>
#include <utility>

// Lives on the camera thread, and is the mailbox of its work: throttles the frames and reads each
// analysed one for a QR code. Only a found text goes back to the model, through the model's own
// mailbox on the main thread.
class ModeloEnlace::Analista : public Buzon {
public:
    Analista(Reloj& reloj, ModeloEnlace* modelo, Buzon& alModelo) : reloj_(reloj), modelo_(modelo), alModelo_(alModelo) {}

    // Called on whatever thread delivers the frame. Only the newest frame waits for the camera
    // thread: a backlog of frames would hold on to the camera's few buffers and stall it.
    void recibir(const CuadroCamara& cuadro) {
        {
            std::lock_guard<std::mutex> guardia(cerrojo_);
            pendiente_ = cuadro;
            if (programado_) return;
            programado_ = true;
        }
        enviar([this] { tomar(); });
    }

    // A pasted or dropped picture, read on this thread as frames are (a large screenshot takes a
    // tenth of a second); the result, found or not, goes back to the model.
    void leerImagen(const QImage& imagen) {
        const std::optional<QString> texto = detector_.leer(imagen);
        alModelo_.enviar([m = modelo_, texto] { m->textoDeImagen(texto); });
    }

private:
    void tomar() {
        CuadroCamara cuadro;
        {
            std::lock_guard<std::mutex> guardia(cerrojo_);
            cuadro = std::exchange(pendiente_, CuadroCamara());
            programado_ = false;
        }
        analizar(cuadro);
    }

    void analizar(const CuadroCamara& cuadro) {
        // At most four analyses a second; the rest are dropped before any conversion.
        const double ahora = reloj_.segundos();
        if (!(ahora - ultimoAnalisis_ > 0.25)) return;
        if (!cuadro.valido()) return;
        ultimoAnalisis_ = ahora;
        const auto texto = detector_.leer(cuadro);
        if (!texto) return;
        alModelo_.enviar([m = modelo_, t = *texto] { m->textoDeCamara(t); });
    }

    Reloj& reloj_;
    ModeloEnlace* modelo_;  // only reached through its mailbox, whose tasks die with it
    Buzon& alModelo_;
    DetectorQR detector_;
    double ultimoAnalisis_ = -std::numeric_limits<double>::infinity();
    std::mutex cerrojo_;
    CuadroCamara pendiente_;
    bool programado_ = false;
};

const QString ModeloEnlace::kNadaQuePegar =
    QStringLiteral("El portapapeles está vacío: copia el código o una captura de él y vuelve a pegar.");
const QString ModeloEnlace::kSinPermiso =
    QStringLiteral("Sin permiso de cámara. Pega una captura del código con Ctrl+V.");

ModeloEnlace::ModeloEnlace() : ModeloEnlace(Reloj::sistema()) {}

ModeloEnlace::ModeloEnlace(Reloj& reloj, QObject* padre) : QObject(padre), reloj_(reloj), buzon_(new Buzon(this)) {
    colaCamara_.setObjectName(QStringLiteral("zentu.camara"));
    analista_ = new Analista(reloj_, this, *buzon_);
    analista_->moveToThread(&colaCamara_);
    connect(&colaCamara_, &QThread::finished, analista_, &QObject::deleteLater);
    colaCamara_.start();
}

ModeloEnlace::~ModeloEnlace() {
    camara_.reset();  // no frame comes in after this
    colaCamara_.quit();
    colaCamara_.wait();
}

void ModeloEnlace::entregarCuadro(const CuadroCamara& cuadro) {
    analista_->recibir(cuadro);
    Q_EMIT cuadroCamara(cuadro);
}

void ModeloEnlace::encenderCamara() {
    if (!camara_) {
        // A computer without a camera pairs by paste and drop; one plugged in later is looked
        // for at the next showing.
        const AccesoCamara::Estado estado = mirarCamaras();
        if (estado == AccesoCamara::Estado::sinCamara) return;
        // No grant to ask for: video devices this user may not open are the refusal.
        if (estado == AccesoCamara::Estado::denegado) {
            ponerMensaje(kSinPermiso);
            return;
        }
        configurarCamara();
    } else if (!camara_->activa()) {
        // The model outlives its window: a later showing starts the same camera again.
        camara_->encender();
    }
}

AccesoCamara::Estado ModeloEnlace::mirarCamaras() {
    const AccesoCamara::Estado estado = estadoCamaras_();
    const bool sin = estado == AccesoCamara::Estado::sinCamara;
    if (sin != sinCamara_) {
        sinCamara_ = sin;
        Q_EMIT sinCamaraCambio();
    }
    return estado;
}

void ModeloEnlace::configurarCamara() {
    // Without a camera (or its module) paste and drop still work.
    camara_ = Camara::abrir([this](const CuadroCamara& cuadro) { entregarCuadro(cuadro); },
                            [this](bool activa) {
                                if (activa && !camaraLista_) {
                                    camaraLista_ = true;
                                    Q_EMIT camaraListaCambio();
                                }
                            });
}

void ModeloEnlace::apagarCamara() {
    if (camara_ && camara_->activa()) camara_->apagar();
}

QImage ModeloEnlace::imagenDe(const QMimeData& datos) {
    if (datos.hasImage()) {
        const QImage imagen = qvariant_cast<QImage>(datos.imageData());
        if (!imagen.isNull()) return imagen;
    }
    const QList<QUrl> urls = datos.urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return {};
    // Only regular files: reading a pipe or a device would hang the window.
    const QFileInfo archivo(urls.first().toLocalFile());
    if (!archivo.isFile()) return {};
    return QImage(archivo.filePath());
}

void ModeloEnlace::pegar() {
    const QMimeData* datos = QGuiApplication::clipboard()->mimeData();
    const QImage imagen = datos ? imagenDe(*datos) : QImage();
    if (!imagen.isNull()) {
        leerImagen(imagen);
    } else if (datos && datos->hasText() && !datos->text().trimmed().isEmpty()) {
        canjear(datos->text());
    } else {
        // A paste that does nothing would leave the owner wondering whether it was heard.
        ponerMensaje(kNadaQuePegar);
    }
}

void ModeloEnlace::leerImagen(const QImage& imagen) {
    if (imagen.isNull()) return;
    analista_->enviar([a = analista_, imagen] { a->leerImagen(imagen); });
}

void ModeloEnlace::textoDeImagen(const std::optional<QString>& texto) {
    if (texto) {
        canjear(*texto);
    } else {
        ponerMensaje(QStringLiteral("No encontré un código QR en esa imagen."));
    }
}

void ModeloEnlace::textoDeCamara(const QString& texto) {
    if (texto == gastado_) return;
    if (!ultimoFallido_.isNull() && texto == ultimoFallido_ &&
        reloj_.segundos() - momentoFallo_ < kPausaTrasFallo) {
        return;
    }
    canjear(texto);
}

void ModeloEnlace::canjear(const QString& texto) {
    if (canjeando_ || enVuelo_) return;
    API::CodigoEnlace codigo;
    try {
        codigo = API::leerCodigo(texto);
    } catch (const FalloZentu& e) {
        ponerMensaje(e.descripcion());
        return;  // scanning goes on
    }
    canjeando_ = true;
    ponerOcupado(true);
    ponerMensaje(std::nullopt);
    enVuelo_ = true;
    esperarCanje(texto, codigo.url, codigo.codigo);
}

QCoro::Task<void> ModeloEnlace::esperarCanje(QString texto, QString url, QString codigo) {
    QPointer<ModeloEnlace> vivo(this);
    std::optional<Cuenta> cuenta;
    QString fallo;
    try {
        cuenta = co_await API::canjear(url, codigo);
    } catch (const FalloZentu& e) {
        fallo = e.descripcion();
    } catch (const std::exception& e) {
        fallo = QString::fromUtf8(e.what());
    }
    if (!vivo) co_return;
    enVuelo_ = false;
    if (cuenta) {
        Registro::escribir(QStringLiteral("[enlace] enlazada con ") + cuenta->url);
        const bool conCamara = camara_ && camara_->activa();
        apagarCamara();
        const std::optional<QString> sinGuardar = alEnlazar ? alEnlazar(*cuenta) : std::nullopt;
        if (!vivo) co_return;
        if (sinGuardar) {
            // The window stays, and pairs again with a new code as it did before this one.
            gastado_ = texto;
            ponerMensaje(sinGuardar);
            canjeando_ = false;
            if (conCamara) encenderCamara();
        }
        ponerOcupado(false);  // after a pairing canjeando stays set: nothing more is redeemed until reiniciar()
    } else {
        Registro::escribir(QStringLiteral("[enlace] falló el canje: ") + fallo);
        ultimoFallido_ = texto;
        momentoFallo_ = reloj_.segundos();
        ponerMensaje(fallo);
        canjeando_ = false;
        ponerOcupado(false);
    }
}

void ModeloEnlace::reiniciar() {
    // The window says how to pair before it shows: with the camera, or without one.
    if (!camara_) mirarCamaras();
    canjeando_ = false;
    ponerOcupado(false);
    ponerMensaje(std::nullopt);
    ultimoFallido_.clear();
}

void ModeloEnlace::ponerMensaje(std::optional<QString> m) {
    if (m == mensaje_) return;
    mensaje_ = std::move(m);
    Q_EMIT mensajeCambio();
}

void ModeloEnlace::ponerOcupado(bool o) {
    if (o == ocupado_) return;
    ocupado_ = o;
    Q_EMIT ocupadoCambio();
}
