#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// A plain-text label of a floating card in the program's face at `puntos` for the screen of
// `padre`, in `color`. With `envolver` it wraps and its height follows its width (the card
// measures itself from that); `seleccionable` lets the mouse select its text.
QLabel* etiquetaTarjeta(QWidget* padre, const QString& texto, double puntos, QFont::Weight peso, const QColor& color,
                        bool envolver = false, bool seleccionable = false);
