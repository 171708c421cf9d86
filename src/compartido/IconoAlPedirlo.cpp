#include "compartido/IconoAlPedirlo.h"

IconoAlPedirlo::IconoAlPedirlo(QString ruta) : ruta_(std::move(ruta)) {}

QIcon& IconoAlPedirlo::icono() {
    if (icono_.isNull()) icono_ = QIcon(ruta_);
    return icono_;
}

void IconoAlPedirlo::paint(QPainter* p, const QRect& r, QIcon::Mode modo, QIcon::State estado) {
    icono().paint(p, r, Qt::AlignCenter, modo, estado);
}

// At the size given, in the device's pixels: the icon has already applied the screen's scale.
QPixmap IconoAlPedirlo::pixmap(const QSize& t, QIcon::Mode modo, QIcon::State estado) {
    return icono().pixmap(t, 1.0, modo, estado);
}

QSize IconoAlPedirlo::actualSize(const QSize& t, QIcon::Mode modo, QIcon::State estado) {
    return icono().actualSize(t, modo, estado);
}

// Before it is read, an icon of a file is taken as scalable (what a window then asks for are
// its usual sizes, as of the SVG engine); once read, it says what the file's engine says.
QList<QSize> IconoAlPedirlo::availableSizes(QIcon::Mode modo, QIcon::State estado) {
    return icono_.isNull() ? QList<QSize>() : icono_.availableSizes(modo, estado);
}

bool IconoAlPedirlo::isNull() { return ruta_.isEmpty(); }

QString IconoAlPedirlo::key() const { return QStringLiteral("IconoAlPedirlo"); }

QIconEngine* IconoAlPedirlo::clone() const { return new IconoAlPedirlo(ruta_); }
