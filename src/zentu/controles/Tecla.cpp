/*
 * Sizes and paints key caps. `medida` derives a cap's size from its text's font metrics,
 * `sizeHint` adds room below for the raised cap's shadow, and `paintEvent` passes a rectangle of
 * the cap's own height to the static `pintar`, which other controls may call to draw caps
 * themselves.
 */
#include "zentu/controles/Tecla.h"

#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

using Colores::conAlfa;
using Colores::conOpacidad;
using Tipo::fuente;

Tecla::Tecla(const QString& texto, bool mini, Esquema esquema, QWidget* padre)
    : QWidget(padre), texto_(texto), mini_(mini), esquema_(esquema) {
    // The size is fixed once from the text given here; nothing in this file changes `texto_`
    // afterwards.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSizeF Tecla::medida(const QString& texto, bool mini) {
    const QFont f = mini ? fuente(9.5, QFont::DemiBold, true) : fuente(12, QFont::DemiBold, true);
    // Counting code points rather than UTF-16 units keeps a single character outside the basic
    // plane a one-letter cap.
    const bool largo = texto.toUcs4().size() > 1;
    const qreal margen = largo ? (mini ? 5 : 9) : 0;
    const qreal minimo = mini ? 17 : 26;
    // A cap is never narrower than it is tall, and its height is always the minimum: a large
    // "Ctrl" 30 wide becomes 30 + 18 = 48 by 26.
    return {std::max(minimo, std::ceil(QFontMetricsF(f).horizontalAdvance(texto)) + 2 * margen), minimo};
}

QSize Tecla::sizeHint() const {
    const QSizeF m = medida(texto_, mini_);
    // The raised cap's shadow falls 1.5 below it.
    return QSize(int(std::ceil(m.width())), int(m.height()) + (mini_ ? 0 : 2));
}

void Tecla::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSizeF m = medida(texto_, mini_);
    // The height leaves out the 2 extra pixels of `sizeHint`, so the shadow drawn 1.5 lower stays
    // inside the widget.
    pintar(p, QRectF(QPointF(0, 0), QSizeF(width(), m.height())), texto_, mini_, esquema_);
}

void Tecla::pintar(QPainter& p, const QRectF& r, const QString& texto, bool mini, Esquema esquema) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool oscuro = esquema == Esquema::oscuro;
    const Paleta pal(esquema);
    const qreal radio = mini ? 4 : 6;
    if (mini) {
        p.setPen(Qt::NoPen);
        p.setBrush(conOpacidad(pal.texto, 0.07));
        p.drawRoundedRect(r, radio, radio);
        p.setPen(QPen(conOpacidad(pal.texto, 0.10), 0.6));
        p.setBrush(Qt::NoBrush);
        // Insetting by half the pen width keeps the whole stroke inside `r`.
        p.drawRoundedRect(r.adjusted(0.3, 0.3, -0.3, -0.3), radio, radio);
        p.setFont(fuente(9.5, QFont::DemiBold, true));
        p.setPen(pal.textoSecundario);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(conAlfa(pal.sombra, oscuro ? 0.5 : 0.12));
        p.drawRoundedRect(r.translated(0, 1.5), radio, radio);
        // A key is a button raised on the window.
        p.setBrush(pal.elevada);
        p.drawRoundedRect(r, radio, radio);
        p.setPen(QPen(conOpacidad(pal.texto, 0.12), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.4, 0.4, -0.4, -0.4), radio, radio);
        p.setFont(fuente(12, QFont::DemiBold, true));
        p.setPen(pal.texto);
    }
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, texto);
    p.restore();
}
