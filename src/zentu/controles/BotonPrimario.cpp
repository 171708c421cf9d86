/*
 * Builds the main filled text button on top of `BotonPintado`. Its size is worked out once from
 * the font's metrics plus `mx` and `my`. The painting function draws the rounded or capsule fill
 * and the current text, choosing faint colours while the button is disabled. `setTexto` keeps the
 * stored text, the width and the accessible name together; the height never changes after
 * construction.
 */
#include "zentu/controles/BotonPrimario.h"

#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Vidrio.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

using Colores::conOpacidad;

namespace {
int anchoPara(const QString& texto, const QFont& fuente, double mx) {
    // For an advance of 51.3 and an `mx` of 24, the width is ceil(75.3) = 76.
    return int(std::ceil(QFontMetricsF(fuente).horizontalAdvance(texto) + mx));
}
}  // namespace

BotonPrimario::BotonPrimario(const QString& texto, const QFont& fuente, Esquema esquema, double mx, double my,
                             std::optional<double> radio, QWidget* padre)
    : BotonPintado(QSize(anchoPara(texto, fuente, mx), int(std::ceil(QFontMetricsF(fuente).height() + my))),
                   [pal = Paleta(esquema), fuente, radio](QPainter& p, const QRectF& r, const BotonPintado& b) {
                       const bool activo = b.isEnabled();
                       // Without a radius the corner is half the height, which turns the rectangle
                       // into a capsule.
                       const double esquina = radio.value_or(r.height() / 2);
                       p.setPen(Qt::NoPen);
                       p.setBrush(activo ? pal.lima : conOpacidad(pal.tinta, 0.10));
                       p.drawRoundedRect(r, esquina, esquina);
                       p.setFont(fuente);
                       p.setPen(activo ? pal.sobreLima : conOpacidad(pal.tinta, 0.7));
                       // The text is read on every paint, so a `setTexto` shows at the next
                       // repaint; the cast holds because this painting function is only given to a
                       // `BotonPrimario`.
                       p.drawText(r, Qt::AlignCenter, static_cast<const BotonPrimario&>(b).texto());
                   },
                   padre),
      fuente_(fuente),
      mx_(mx),
      texto_(texto) {
    setText(texto);
    Acceso::control(this, texto, QString(), radio ? FormaVidrio::redondeada(*radio) : FormaVidrio::capsula());
}

void BotonPrimario::setTexto(const QString& texto) {
    // The same text again changes nothing and repaints nothing.
    if (texto == texto_) return;
    // Not the toolkit's text: setting it tells a screen reader of a new name as well, and the
    // name below would then be told twice.
    texto_ = texto;
    // Only the width is recomputed, with the `mx` given at construction; the height stays as the
    // constructor set it.
    setFixedWidth(anchoPara(texto, fuente_, mx_));
    Acceso::nombrar(this, texto);
    update();
}
