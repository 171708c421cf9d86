/*
 * Paints an agent's initial: first a disc of the palette's lime at 14% opacity, then the letter
 * centred in it in full lime.
 */
#include "zentu/controles/InicialAgente.h"

#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"

#include <QPainter>
#include <QWidget>

namespace InicialAgente {

void pintar(QPainter& p, const QRectF& disco, const QString& letra, const Paleta& pal, double s, const QWidget* w) {
    // With no pen the disc has no outline.
    p.setPen(Qt::NoPen);
    p.setBrush(Colores::conOpacidad(pal.lima, 0.14));
    p.drawEllipse(disco);
    p.setFont(Tipo::fuente(12 * s, QFont::Bold, true, false, w));
    p.setPen(pal.lima);
    p.drawText(disco, Qt::AlignCenter, letra);
}

}  // namespace InicialAgente
