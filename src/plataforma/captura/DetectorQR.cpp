#include "plataforma/captura/DetectorQR.h"

#include "plataforma/base/Modulo.h"
#include "plataforma/modulos/Tablas.h"

#include <QPainter>

std::optional<QString> DetectorQR::leerLuma(const uchar* datos, int ancho, int alto, int paso,
                                            int pasoPixel) const {
    if (!datos || ancho <= 0 || alto <= 0) return std::nullopt;
    // zxing-cpp is opened with the first picture looked at (see Modulo.h); without it no code is read.
    // Looked up once, not on every camera frame.
    static const TablaQr* const qr = Modulo::abrir<TablaQr>("zentu_qr", nullptr);
    if (!qr) return std::nullopt;
    return qr->leerLuma(datos, ancho, alto, paso, pasoPixel);
}

std::optional<QString> DetectorQR::leer(const QImage& imagen) const {
    if (imagen.isNull()) return std::nullopt;
    QImage gris = imagen;
    if (gris.hasAlphaChannel()) {
        // Transparent pixels count as white, as a screenshot of a code over a clear
        // background looks to the eye; converting straight to grey would make them black.
        QImage fondo(gris.size(), QImage::Format_RGB32);
        fondo.fill(Qt::white);
        QPainter pintor(&fondo);
        pintor.drawImage(0, 0, gris);
        pintor.end();
        gris = fondo;
    }
    gris = gris.convertToFormat(QImage::Format_Grayscale8);
    return leerLuma(gris.constBits(), gris.width(), gris.height(), static_cast<int>(gris.bytesPerLine()), 1);
}

std::optional<QString> DetectorQR::leer(const CuadroCamara& cuadro) const {
    if (!cuadro.valido()) return std::nullopt;
    std::optional<QString> texto;
    if (cuadro.luma && cuadro.luma([&](const uchar* datos, int ancho, int alto, int paso, int pasoPixel) {
            texto = leerLuma(datos, ancho, alto, paso, pasoPixel);
        }))
        return texto;
    return leer(cuadro.imagen());
}
