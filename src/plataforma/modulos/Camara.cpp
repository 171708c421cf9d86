// The default camera through Qt Multimedia, opened by the program only when the pairing window
// first looks for a camera: linked into the program, Qt Multimedia and the sound server's client
// library it brings would load with the tray at every start.
#include "plataforma/modulos/Tablas.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <memory>
#include <mutex>

namespace {

// The frame is captured by value in both lambdas, so its buffer lives as long as any copy of the
// CuadroCamara. `imagen` converts only when asked. An invalid frame gives a default CuadroCamara
// whose `valido()` is false.
CuadroCamara cuadro(const QVideoFrame& original) {
    if (!original.isValid()) return {};
    CuadroCamara c;
    c.imagen = [original] { return original.toImage(); };
    c.luma = [original](const std::function<void(const uchar*, int, int, int, int)>& leer) {
        int pasoPixel = 0;
        int desplazamiento = 0;
        // Planar and semi-planar formats keep luma contiguous in plane 0, so the step is 1 byte.
        // Packed YUYV stores Y U Y V, so luma is every 2 bytes from byte 0. UYVY stores U Y V Y,
        // so it starts at byte 1.
        switch (original.pixelFormat()) {
            case QVideoFrameFormat::Format_YUV420P:
            case QVideoFrameFormat::Format_YUV422P:
            case QVideoFrameFormat::Format_YV12:
            case QVideoFrameFormat::Format_NV12:
            case QVideoFrameFormat::Format_NV21:
            case QVideoFrameFormat::Format_IMC1:
            case QVideoFrameFormat::Format_IMC2:
            case QVideoFrameFormat::Format_IMC3:
            case QVideoFrameFormat::Format_IMC4:
            case QVideoFrameFormat::Format_Y8:
                pasoPixel = 1;
                break;
            case QVideoFrameFormat::Format_YUYV:
                pasoPixel = 2;
                break;
            case QVideoFrameFormat::Format_UYVY:
                pasoPixel = 2;
                desplazamiento = 1;
                break;
            // Other formats, RGB among them, return false without calling `leer`, so the caller
            // falls back to `imagen`.
            default:
                return false;
        }
        QVideoFrame copia(original);  // mapping needs a non-const frame; the buffer is shared
        if (!copia.map(QVideoFrame::ReadOnly)) return false;
        // The pointer is valid only until `unmap`, so `leer` must not keep it.
        leer(copia.bits(0) + desplazamiento, copia.width(), copia.height(), copia.bytesPerLine(0), pasoPixel);
        copia.unmap();
        return true;
    };
    return c;
}

// What the frames' thread and the program's share: the frames stop at `cerrar` under the lock,
// and the state outlives the sink's last call, which holds it too.
struct Compartido {
    // Serialises frame delivery against `cerrar`.
    std::mutex cerrojo;
    bool abierta = true;
    std::function<void(const CuadroCamara&)> alCuadro;
};

struct Camara {
    // Shared because the sink's frame handler holds its own copy, which can outlive this struct.
    std::shared_ptr<Compartido> compartido;
    QMediaCaptureSession* sesion = nullptr;
    QVideoSink* sumidero = nullptr;
    QCamera* camara = nullptr;
};

void* abrir(std::function<void(const CuadroCamara&)> alCuadro, std::function<void(bool)> alCambiarActiva) {
    const QCameraDevice dispositivo = QMediaDevices::defaultVideoInput();
    // Without a default video input nothing is allocated.
    if (dispositivo.isNull()) return nullptr;
    auto* c = new Camara;
    c->compartido = std::make_shared<Compartido>();
    c->compartido->alCuadro = std::move(alCuadro);
    c->sesion = new QMediaCaptureSession;
    c->sumidero = new QVideoSink;
    c->camara = new QCamera(dispositivo);
    c->sesion->setVideoSink(c->sumidero);
    c->sesion->setCamera(c->camara);
    // A direct connection runs the handler on whichever thread emits the frame, hence the lock
    // around `alCuadro`.
    QObject::connect(c->sumidero, &QVideoSink::videoFrameChanged, c->sumidero,
                     [compartido = c->compartido](const QVideoFrame& f) {
                         std::lock_guard<std::mutex> guardia(compartido->cerrojo);
                         if (compartido->abierta && compartido->alCuadro) compartido->alCuadro(cuadro(f));
                     },
                     Qt::DirectConnection);
    // With `camara` as context and the default connection type, the notice is delivered on the
    // camera object's thread, the thread that called `abrir`.
    QObject::connect(c->camara, &QCamera::activeChanged, c->camara,
                     [avisar = std::move(alCambiarActiva)](bool activa) {
                         if (avisar) avisar(activa);
                     });
    c->camara->start();
    return c;
}

// These three expect a handle from `abrir` that has not been closed.
void encender(void* camara) {
    static_cast<Camara*>(camara)->camara->start();
}

void apagar(void* camara) {
    static_cast<Camara*>(camara)->camara->stop();
}

bool activa(void* camara) {
    return static_cast<Camara*>(camara)->camara->isActive();
}

// `abierta` is cleared under the lock first, so a frame already being handled completes and no
// later frame reaches `alCuadro`. The camera's signals are then cut before it stops, so no
// activity change is reported during teardown.
void cerrar(void* camara) {
    auto* c = static_cast<Camara*>(camara);
    {
        std::lock_guard<std::mutex> guardia(c->compartido->cerrojo);
        c->compartido->abierta = false;
    }
    QObject::disconnect(c->camara, nullptr, nullptr, nullptr);
    c->camara->stop();
    c->sesion->setVideoSink(nullptr);
    c->sesion->setCamera(nullptr);
    delete c->camara;
    delete c->sumidero;
    delete c->sesion;
    delete c;
}

// The initialiser follows TablaCamara's field order.
const TablaCamara tabla{abrir, encender, apagar, activa, cerrar, cuadro};

}  // namespace

// The loader looks this symbol up by name; it returns the address of a static table.
extern "C" __attribute__((visibility("default"))) const void* zentu_modulo() {
    return &tabla;
}
