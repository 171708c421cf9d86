/*
 * Builds the small pieces that the floating cards share. It includes a progress spinner whose
 * stroke width scales with its size and a lime disc that holds an agent's initial. It also makes
 * labels that can wrap and be selected, the card's glass surface with an optional shadow, and a
 * colour bar that follows the card's rounded left corners. Each piece is built on its own, with no
 * state shared between pieces.
 */
#include "zentu/escritorio/PiezasTarjeta.h"

#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/Vidrio.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace PiezasTarjeta {

Girador* girador(QWidget* padre, double lado, QColor color) {
    // The stroke is a ninth of the rounded-up side, but never thinner than 1.5. For example, a
    // side of 16 gives 16/9 ≈ 1.78, while a side of 10 gives 1.11 and so is raised to 1.5.
    const double grosor = std::max(1.5, std::ceil(lado) / 9.0);
    return new Girador(lado, color, Colores::conOpacidad(color, 0.25), grosor, padre);
}

void pintarInicial(QPainter& p, const QRectF& disco, const QString& letra, const Paleta& pal, double s, const QWidget* w) {
    p.setPen(Qt::NoPen);
    // The disc is filled with lime at 14% opacity, and the letter is drawn in full lime over it,
    // so the letter stays readable.
    p.setBrush(Colores::conOpacidad(pal.lima, 0.14));
    p.drawEllipse(disco);
    p.setFont(Tipo::fuente(12 * s, QFont::Bold, true, false, w));
    p.setPen(pal.lima);
    p.drawText(disco, Qt::AlignCenter, letra);
}

QLabel* etiqueta(QWidget* padre, const QString& texto, double puntos, QFont::Weight peso, const QColor& color,
                 bool envolver, bool seleccionable) {
    // A wrapping label takes several lines and a single-line label takes one. Both use the card's
    // face at `puntos` and the given weight.
    QLabel* l = etiquetaPlana(texto, Tipo::fuente(puntos, peso, false, false, padre), color, envolver ? Lineas::varias : Lineas::una, padre);
    if (envolver) {
        // The vertical policy is Minimum, and height-for-width is set. Together these make the
        // layout ask the label for its height at the width it is given, so wrapped text is never
        // clipped.
        QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Minimum);
        politica.setHeightForWidth(true);
        l->setSizePolicy(politica);
    }
    if (seleccionable) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

Superficie::Superficie(QWidget* padre, Esquema esquema, double radio, bool sombra) : QWidget(padre) {
    // The fixed object name is what lets the card's window find this widget and take its shape
    // from it.
    setObjectName(QString::fromLatin1(kNombreSuperficie));
    const FormaVidrio forma = FormaVidrio::redondeada(radio);
    Vidrio(forma, esquema).aplicar(this);
    // The shadow uses the same rounded shape as the glass, so the two outlines match.
    if (sombra) SombraVidrio(esquema, radio).aplicar(this, forma);
}

Barra::Barra(QWidget* padre, double ancho, QColor color, double radio) : QWidget(padre), color_(color), radio_(radio) {
    // The width is rounded up to whole pixels and fixed. The height grows with the card.
    setFixedWidth(int(std::ceil(ancho)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void Barra::paintEvent(QPaintEvent*) {
    // Only the bar's part of the card's rounded outline.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    // The rectangle reaches 2·radio beyond the widget's right edge. As a result, only the two left
    // corners of the rounded path fall inside the widget, and the right side is cut straight. For
    // example, with width 4 and radio 12, the path spans 0 to 28, but only the strip from 0 to 4
    // is painted.
    forma.addRoundedRect(QRectF(0, 0, width() + 2 * radio_, height()), radio_, radio_);
    p.setClipPath(forma);
    // The whole rectangle is filled. The clip leaves only the rounded part of that fill.
    p.fillRect(rect(), color_);
}

}  // namespace PiezasTarjeta
