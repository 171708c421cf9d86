#pragma once

#include "plataforma/ventanas/EsquemaColor.h"

#include <QColor>

class QPainter;
class QPainterPath;

// The keyboard's ring: one line in one colour around whatever holds the keyboard, in every window
// and widget of both programs, so that the eye learns it once.
namespace AnilloTeclado {

inline constexpr double grosor = 2;

// The ring's colour in `esquema`: the second accent, which stands out of the glass and of a plain
// window alike.
QColor color(Esquema esquema);

// Draws the ring along `linea` (the middle of its line).
void pintar(QPainter& pintor, const QPainterPath& linea, Esquema esquema);

}  // namespace AnilloTeclado
