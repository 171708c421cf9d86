#pragma once

#include "compartido/Colores.h"
#include "zentu/controles/Controles.h"

#include <QColor>
#include <QFont>
#include <QWidget>

// Small pieces the floating cards share, made of the common controls.
namespace PiezasTarjeta {

// `color` with its opacity multiplied by `opacidad`.
inline QColor con(QColor color, double opacidad) { return Colores::conOpacidad(color, opacidad); }

// The program's text face at a size in points (one point is one unit of the card): Inter, the
// rounded Comfortaa, or a monospaced face, falling back to DejaVu.
QFont fuente(const QWidget* w, double puntos, QFont::Weight peso, bool redondeada = false, bool mono = false);

// The cards' progress spinner, `lado` wide in `color` over a faint track of it.
Girador* girador(QWidget* padre, double lado, QColor color);

}  // namespace PiezasTarjeta
