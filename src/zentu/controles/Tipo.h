#pragma once

#include <QFont>

class QWidget;

// The program's type, one recipe for every window.
namespace Tipo {

// The text face at `puntos` logical units whatever the screen's dots per inch: Inter, the rounded
// Comfortaa, or a monospaced face, each falling back to DejaVu. The dots per inch are those of `w`,
// else those of the main screen, else 96 (a logical pixel).
QFont fuente(double puntos, QFont::Weight peso = QFont::Normal, bool redondeada = false, bool mono = false,
             const QWidget* w = nullptr);

}  // namespace Tipo
