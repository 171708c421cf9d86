/*
 * Fills a fixed-width strip with one colour, clipped so that only its left corners are rounded.
 */
#include "zentu/controles/Franja.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

Franja::Franja(QWidget* padre, double ancho, QColor color, double radio) : QWidget(padre), color_(color), radio_(radio) {
    setFixedWidth(int(std::ceil(ancho)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void Franja::paintEvent(QPaintEvent*) {
    // Only the stripe's part of the card's rounded outline.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    // The rectangle runs two radii past the right edge, so only its left corners round the stripe.
    forma.addRoundedRect(QRectF(0, 0, width() + 2 * radio_, height()), radio_, radio_);
    p.setClipPath(forma);
    p.fillRect(rect(), color_);
}
