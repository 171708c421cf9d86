/*
 * Draws the keyboard's ring: the colour is the `turquesa` of the scheme's Paleta, and `pintar`
 * strokes the path with it, antialiased and unfilled, then restores the painter's state.
 */
#include "apariencia/AnilloTeclado.h"

#include "apariencia/Paleta.h"

#include <QPainter>
#include <QPainterPath>

namespace AnilloTeclado {

QColor color(Esquema esquema) { return Paleta(esquema).turquesa; }

void pintar(QPainter& pintor, const QPainterPath& linea, Esquema esquema) {
    pintor.save();
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(QPen(color(esquema), grosor));
    pintor.setBrush(Qt::NoBrush);
    pintor.drawPath(linea);
    pintor.restore();
}

}  // namespace AnilloTeclado
