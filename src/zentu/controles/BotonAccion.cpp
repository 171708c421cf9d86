/*
 * Paints a quick action on glass and keeps its hot key in step with its tooltip and screen-reader
 * description. The constructor fixes the height at 118, gives the button a focus ring and repaints
 * whenever the press scale moves. `setTeclas` stores the caps and rewrites the tooltip and
 * description. `paintEvent` builds the picture from back to front: the press transform, the glass
 * fill, the accent disc and icon, the key cap on the bottom line, the title above that line, and
 * last the glass border. Every position is measured from the top-left corner or from the fixed
 * bottom line.
 */
#include "zentu/controles/BotonAccion.h"

#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Tecla.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

using Tipo::fuente;

BotonAccion::BotonAccion(const QString& titulo, Icono icono, Disco disco, Esquema esquema, QWidget* padre)
    : QAbstractButton(padre), titulo_(titulo), icono_(icono), disco_(disco), esquema_(esquema), presion_(this) {
    setCursor(Qt::PointingHandCursor);
    // The bottom line in `paintEvent` is measured from this height: the cap's top is at 118 - 12 -
    // 17 = 89.
    setFixedHeight(118);
    setMinimumWidth(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(titulo);
    Acceso::anillo(this, FormaVidrio::redondeada(14));
    // The press scale is applied only while painting, so each change needs a repaint to be seen.
    connect(&presion_, &Presionable::escalaCambio, this, [this] { update(); });
}

void BotonAccion::setTeclas(const QStringList& teclas, const std::optional<QString>& texto) {
    teclas_ = teclas;
    // With a title "Buscar" and a text "Ctrl K" the tooltip reads "Buscar (Ctrl K)"; without a
    // text it is the title alone.
    setToolTip(texto ? titulo_ + QStringLiteral(" (") + *texto + QStringLiteral(")") : titulo_);
    // With no key text the description is cleared, so a key from an earlier call does not linger.
    setAccessibleDescription(texto.value_or(QString()));
    update();
}

void BotonAccion::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF marco = rect();
    const Vidrio vidrio(FormaVidrio::redondeada(14), esquema_);
    // The transform is set before anything is drawn, so the fill, disc, text and border all shrink
    // together while the button is pressed.
    presion_.transformar(p, marco);
    vidrio.pintarFondo(p, marco);
    const Paleta pal(esquema_);
    const bool lleno = disco_ == Disco::lleno;
    // The 16-pixel icon is centred on the disc's centre (28, 28), which puts it at (20, 20, 16,
    // 16).
    const QRectF circulo(12, 12, 32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(lleno ? pal.lima : Colores::conOpacidad(pal.lima, 0.13));
    p.drawEllipse(circulo);
    Iconos::trazar(p, icono_, QRectF(circulo.center() - QPointF(8, 8), QSizeF(16, 16)), lleno ? pal.sobreLima : pal.lima,
                   1.7);
    // One cap along the bottom with the whole combination, as every action writes it (cut at the
    // end on a narrow button); the title above it (at most two lines).
    const qreal ancho = width() - 24;
    // The cap is 17 tall and sits 12 from the bottom edge; the title is placed from this line even
    // when there is no cap.
    const qreal yTeclas = height() - 12 - 17;
    if (!teclas_.isEmpty()) {
        // The caps are joined with '+' and elided 10 short of the full width, and the cap is
        // measured from that elided text.
        const QString todo = QFontMetricsF(fuente(9.5, QFont::DemiBold, true))
                                 .elidedText(teclas_.join(QLatin1Char('+')), Qt::ElideRight, ancho - 10);
        // The cap is never wider than the text width, even if its measured size says otherwise.
        Tecla::pintar(p, QRectF(QPointF(12, yTeclas), QSizeF(std::min(ancho, Tecla::medida(todo, true).width()), 17)), todo,
                      true, esquema_);
    }
    const QFont f = fuente(12.5, QFont::DemiBold);
    const QFontMetricsF fm(f);
    QStringList lineas;
    QTextLayout capa(titulo_, f);
    capa.beginLayout();
    // At most two lines are taken from the layout at the title width; any text past the second
    // line is not drawn.
    for (int i = 0; i < 2; ++i) {
        QTextLine l = capa.createLine();
        if (!l.isValid()) break;
        l.setLineWidth(ancho);
        // Trimming removes the space left at the wrap point, so a line's elision and width are not
        // thrown off by it.
        lineas << titulo_.mid(l.textStart(), l.textLength()).trimmed();
    }
    capa.endLayout();
    p.setFont(f);
    p.setPen(pal.texto);
    // Where the cap would be stays empty on a button without one, so that every title of the row
    // stands on the same line.
    qreal y = yTeclas - 10 - fm.height() * lineas.size();
    for (const QString& l : lineas) {
        // A single word wider than the button still overruns its line; eliding here cuts it off
        // with an ellipsis.
        p.drawText(QRectF(12, y, ancho, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(l, Qt::ElideRight, ancho));
        y += fm.height();
    }
    // The border is drawn last, over the disc and the text.
    vidrio.pintarBorde(p, marco);
}
