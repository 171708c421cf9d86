#pragma once
// A plain picture as a service would send it: a PNG file's bytes.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace pruebas {

// A PNG of `tam` pixels in one blue.
inline QByteArray png(QSize tam) {
    QImage img(tam, QImage::Format_RGB32);
    img.fill(QColor(60, 140, 220));
    QByteArray datos;
    QBuffer b(&datos);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return datos;
}

}  // namespace pruebas
