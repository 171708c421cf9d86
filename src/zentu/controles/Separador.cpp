/*
 * Draws a line one pixel high that stretches to its row's full width.
 */
#include "zentu/controles/Separador.h"

#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"

#include <QPainter>

Separador::Separador(Esquema esquema, QWidget* padre) : QWidget(padre), esquema_(esquema) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Separador::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The scheme's text colour at 10 % opacity, filled edge to edge.
    p.fillRect(rect(), Colores::conOpacidad(Paleta(esquema_).texto, 0.1));
}
