#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QVideoFrame;

// The functions each module of ours hands out through its `zentu_modulo` entry point. The
// program and its modules are built together, with the same compiler and the same Qt, so the
// tables may pass Qt and standard types.

// libzentu_pdf: PDF documents (poppler).
struct TablaPdf {
    // The page count when the file opens as an unlocked PDF, else none.
    std::optional<int> (*paginas)(const QString& ruta);
    // The first page drawn to cover `caja` (aspect kept); a null image when it cannot be read.
    QImage (*primeraPagina)(const QString& ruta, QSize caja);
};

// libzentu_qr: QR codes (zxing-cpp).
struct TablaQr {
    // The text of the first QR code in a luminance plane, else none.
    std::optional<QString> (*leerLuma)(const uchar* datos, int ancho, int alto, int paso, int pasoPixel);
};

// libzentu_eco: echo cancellation (webrtc-audio-processing), one processor per call.
struct TablaEco {
    // A processor for 16, 32 or 48 kHz mono, or null when it cannot be set up.
    void* (*crear)(int frecuencia);
    void (*destruir)(void* procesador);
    // One 10 ms frame of what the speakers play, to learn the echo from.
    void (*lejano)(void* procesador, float* trama);
    // One 10 ms frame of the microphone, cleaned in place.
    void (*cercano)(void* procesador, float* trama);
};

// One camera frame as the camera module hands it out. It keeps the frame (and the camera's buffer
// under it) alive while it is held; copies share it.
struct CuadroCamara {
    // The frame as a picture; a null image when it cannot be converted.
    std::function<QImage()> imagen;
    // Calls `leer` with the frame's luma plane, read in place while the frame is mapped
    // (`pasoPixel` bytes from one pixel's luma to the next), where the frame's format starts with
    // one (NV12, YUV 4:2:0, YUYV...); false, without calling it, for any other format.
    std::function<bool(const std::function<void(const uchar* datos, int ancho, int alto, int paso, int pasoPixel)>& leer)> luma;
    bool valido() const { return bool(imagen); }
};

// libzentu_camara: the default camera (Qt Multimedia, which also brings the sound server's client
// library with it).
struct TablaCamara {
    // Sets the default camera up and starts it; null when the system has none. Each frame goes to
    // `alCuadro` on the thread that delivers it, and the camera's starting and stopping to
    // `alCambiarActiva` on the thread that called this.
    void* (*abrir)(std::function<void(const CuadroCamara&)> alCuadro, std::function<void(bool)> alCambiarActiva);
    void (*encender)(void* camara);
    void (*apagar)(void* camara);
    bool (*activa)(void* camara);
    // Stops it; no frame is handed out once this returns.
    void (*cerrar)(void* camara);
    // A frame of Qt Multimedia's as the camera's frames are handed out.
    CuadroCamara (*cuadro)(const QVideoFrame& cuadro);
};
