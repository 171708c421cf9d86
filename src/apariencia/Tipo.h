#pragma once

#include <QFont>

class QPaintDevice;

// The program's type, one recipe for every window, view and widget of both programs.
namespace Tipo {

// The text face at `puntos` logical units whatever the device's dots per inch: Inter, the rounded
// Comfortaa, or a monospaced face, each falling back to DejaVu. The dots per inch are those of
// `dispositivo` (a widget, an image, a painter's device), else those of the main screen, else 96
// (a logical pixel).
QFont fuente(double puntos, QFont::Weight peso = QFont::Normal, bool redondeada = false, bool mono = false,
             const QPaintDevice* dispositivo = nullptr);

}  // namespace Tipo
