#pragma once

#include <QRectF>
#include <QString>

class QPainter;
class QWidget;
struct Paleta;

// An agent's initial in its disc of faint main accent, as a question's header and its folded
// row show who asks.
namespace InicialAgente {

// Paints `letra` in the disc `disco`, at the card's scale `s`, in the face of `w`'s screen.
void pintar(QPainter& p, const QRectF& disco, const QString& letra, const Paleta& pal, double s, const QWidget* w);

}  // namespace InicialAgente
