/*
 * Paints the day widget's content and keeps the values it shows in static helpers that the paint
 * code calls: the comparison chip text, the ring's text and fraction, the bar scale and heights,
 * agent names and action lines. pintar picks one of three states from the snapshot: not linked,
 * linked with no day yet, or a day to show. For a day, the today block is anchored top-left and
 * the ring top-right, each reporting how far down it drew. The week's bars go under the lower of
 * the two, and only the large family adds the action list in the space that remains.
 */
#include "compartido/VistaDiaW.h"

#include "apariencia/Colores.h"
#include "compartido/Renglon.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

using Colores::conOpacidad;

std::optional<VistaDiaW::Comparacion> VistaDiaW::comparacion(qint64 hoy, qint64 ayer) {
    // Both days at zero or below give no chip, but a single positive side still compares: hoy 0
    // and ayer 3 give "−3 que ayer".
    if (ayer <= 0 && hoy <= 0) return std::nullopt;
    // Equal days report mas as false, so the chip is drawn in the dim colour rather than lima.
    if (hoy == ayer) return VistaDiaW::Comparacion{QStringLiteral("igual que ayer"), false};
    // The difference of two counts from the file can pass the range of a signed number: take its
    // sign by comparison and its size in unsigned arithmetic, which is exact for any two values.
    const bool mas = hoy > ayer;
    const quint64 magnitud = mas ? quint64(hoy) - quint64(ayer) : quint64(ayer) - quint64(hoy);
    const QString signo = mas ? QStringLiteral("+") : QStringLiteral("\u2212");
    // Worked case: hoy 12 and ayer 8 give mas true, magnitud 4 and "+4 que ayer".
    return VistaDiaW::Comparacion{signo + QString::number(magnitud) + QStringLiteral(" que ayer"), mas};
}

QString VistaDiaW::textoSolas(std::optional<qint64> solas) {
    // An absent share shows an em dash, and a present one is printed as given with no clamping, so
    // 120 reads "120%".
    return solas ? QString::number(*solas) + QStringLiteral("%") : QStringLiteral("\u2014");
}

// Percent to fraction for the ring: 83 gives 0.83. An absent share gives 0, which Anillo::arco
// raises to its 0.02 minimum, so a sliver still shows.
double VistaDiaW::fraccionSolas(std::optional<qint64> solas) { return solas ? double(*solas) / 100.0 : 0.0; }

qint64 VistaDiaW::tope(const std::vector<Instantanea::Dia::Barra>& semana) {
    qint64 mayor = 0;
    for (const auto& b : semana) mayor = std::max(mayor, b.n);
    // The scale is the week's largest count but never below 1, so alturas cannot divide by zero:
    // counts {0,1,0} give 1, {3,7} give 7, and an empty week gives 1.
    return mayor >= 2 ? mayor : 1;
}

double VistaDiaW::altoZona(FamiliaW familia) { return familia == FamiliaW::grande ? 48 : 30; }
double VistaDiaW::anchoBarra(FamiliaW familia) { return familia == FamiliaW::grande ? 14 : 10; }

std::vector<double> VistaDiaW::alturas(const std::vector<Instantanea::Dia::Barra>& semana, FamiliaW familia) {
    const double alto = altoZona(familia);
    const double t = double(tope(semana));
    std::vector<double> h;
    // Each bar is its count over the scale times the zone height, floored at 4 points so a day
    // with nothing still shows a stub: in the medium family a scale of 7 and a count of 3 give
    // 30·3/7 ≈ 12.9, and a count of 0 gives 4.
    for (const auto& b : semana) h.push_back(std::max(alto * double(b.n) / t, 4.0));
    return h;
}

QString VistaDiaW::nombreVisible(const QString& nombre) {
    QString n = Renglon::acotado(nombre, Renglon::kNombre);
    n.replace(QLatin1Char('_'), QLatin1Char(' '));
    // An empty name returns here, before at(0) is read.
    if (n.isEmpty()) return n;
    // First character (a whole code point, not half of a surrogate pair) upper-cased.
    const int largo = n.at(0).isHighSurrogate() && n.size() > 1 ? 2 : 1;
    return n.left(largo).toUpper() + n.mid(largo);
}

std::vector<VistaDiaW::Linea> VistaDiaW::actividad(const Instantanea::Dia& dia) {
    std::vector<Linea> lineas;
    // Only the first three actions, in the snapshot's order, become lines; fewer actions give
    // fewer lines, and none give an empty vector.
    const size_t n = std::min<size_t>(3, dia.actividad.size());
    for (size_t i = 0; i < n; ++i) {
        const auto& h = dia.actividad[i];
        // partir strips a recognised "Consulta …:" prefix off the text and returns it as a tag,
        // which goes between the name and the age in the detail.
        const auto [principal, etiqueta] = partir(h.texto);
        QStringList partes{nombreVisible(h.agente)};
        if (etiqueta) partes << *etiqueta;
        partes << hace(h.cuando);
        // The badge takes the raw agent name, while the detail shows it through nombreVisible:
        // agent "ventas_online", text "Consulta resuelta: envío" and an age of 15 minutes give
        // principal "envío" and detail "Ventas online · resuelta · 15 min".
        lineas.push_back({h.agente, principal, partes.join(QStringLiteral(" \u00B7 "))});
    }
    return lineas;
}

using V = VistaDiaW;

namespace {

// Draws the "Hoy" label, the large count and the word "conversaciones" on one shared baseline,
// then the comparison chip when there is one. It returns the rectangle from the origin to the
// lowest and rightmost point drawn, and pintar uses it to place the bars.
QRectF pintarHoy(QPainter& p, QPointF o, const Instantanea::Dia& d, const PaletaW& pal) {
    double y = o.y();
    const QFont fHoy = TextoW::fuente(p, 11, QFont::DemiBold);
    Renglon::linea(p, fHoy, pal.tenue(), o.x(), y, QStringLiteral("Hoy"));
    y += Renglon::alto(p, fHoy) + 1;

    const QFont fNum = TextoW::fuente(p, 34, QFont::Bold, true);
    const QFont fConv = TextoW::fuente(p, 12, QFont::Medium);
    const QFontMetricsF mNum(fNum), mConv(fConv);
    // The larger ascent of the two fonts sets the baseline, so the 34-point number and the
    // 12-point word line up at their base rather than at their tops.
    const double ascenso = std::max(mNum.ascent(), mConv.ascent());
    const double base = y + ascenso;
    const QString numero = QString::number(d.conversacionesHoy);
    p.setFont(fNum);
    p.setPen(pal.tinta());
    p.drawText(QPointF(o.x(), base), numero);
    const double xConv = o.x() + mNum.horizontalAdvance(numero) + 6;
    p.setFont(fConv);
    p.setPen(pal.tenue());
    p.drawText(QPointF(xConv, base), QStringLiteral("conversaciones"));
    double derecha = xConv + mConv.horizontalAdvance(QStringLiteral("conversaciones"));
    // The next row starts below the larger ascent plus the larger descent of the two fonts, plus
    // one point.
    y += ascenso + std::max(mNum.descent(), mConv.descent()) + 1;

    if (const auto c = V::comparacion(d.conversacionesHoy, d.conversacionesAyer)) {
        const QFont f = TextoW::fuente(p, 10.5, QFont::DemiBold);
        // The chip is the text plus 7 points on each side and 5 points taller than a line. A
        // corner radius of half its height makes its ends fully round.
        const QRectF chip(o.x(), y, Renglon::ancho(p, f, c->texto) + 14, Renglon::alto(p, f) + 5);
        p.setPen(Qt::NoPen);
        // More than yesterday gives a lima tint; otherwise an ink tint is used, both at 12%
        // opacity.
        p.setBrush(c->mas ? conOpacidad(pal.lima(), 0.12) : conOpacidad(pal.tinta(), 0.12));
        p.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        Renglon::linea(p, f, c->mas ? pal.lima() : pal.tenue(), chip.x() + 7, chip.y() + 2.5, c->texto);
        y = chip.bottom();
        derecha = std::max(derecha, chip.right());
    }
    return QRectF(o, QPointF(derecha, y));
}

// The ring column is at least 54 points wide and grows only when "sin ti" needs more, so the
// caption fits its width.
double anchoSolas(QPainter& p) { return std::max(54.0, Renglon::ancho(p, TextoW::fuente(p, 10.5, QFont::Medium), QStringLiteral("sin ti"))); }

double pintarSolas(QPainter& p, double xDerecha, double y, const Instantanea::Dia& d, const PaletaW& pal) {
    const double ancho = anchoSolas(p);
    // The column sits flush with the right edge and the ring is centred in it, its 54-point square
    // starting 27 points left of the centre.
    const double cx = xDerecha - ancho / 2;
    const QRectF aro(cx - 27, y, 54, 54);
    Anillo{V::fraccionSolas(d.solas), pal.salvia(), pal, 6}.pintar(p, aro);
    const QFont f = TextoW::fuente(p, 14, QFont::Bold, true);
    const QString t = V::textoSolas(d.solas);
    Renglon::centrada(p, f, pal.tinta(), cx, aro.center().y() - Renglon::alto(p, f) / 2, t, 54);
    const QFont fSin = TextoW::fuente(p, 10.5, QFont::Medium);
    Renglon::centrada(p, fSin, pal.tenue(), cx, aro.bottom() + 4, QStringLiteral("sin ti"), ancho);
    // Returns the caption's bottom, the lowest point of this block, which pintar compares with the
    // today block.
    return aro.bottom() + 4 + Renglon::alto(p, fSin);
}

void pintarBarras(QPainter& p, const QRectF& zona, const Instantanea::Dia& d, FamiliaW familia, const PaletaW& pal) {
    const auto& semana = d.semana;
    // With no days there are no bars or day letters to draw.
    if (semana.empty()) return;
    const auto h = V::alturas(semana, familia);
    const double n = double(semana.size());
    // The zone is split into n equal columns with 7-point gaps: a width of 300 and seven days give
    // (300 − 42)/7 ≈ 36.9 per column, and the narrower bar is centred in each column.
    const double columna = (zona.width() - 7 * (n - 1)) / n;
    const double barra = V::anchoBarra(familia);
    const QFont fHoy = TextoW::fuente(p, 9.5, QFont::Bold), fOtro = TextoW::fuente(p, 9.5, QFont::Medium);
    const double altoLetra = Renglon::alto(p, fOtro);
    for (size_t i = 0; i < semana.size(); ++i) {
        // The last entry is today and gets a bold letter, the ink colour and the gradient bar.
        const bool hoy = i + 1 == semana.size();
        const double cx = zona.left() + double(i) * (columna + 7) + columna / 2;
        const double yLetra = zona.bottom() - altoLetra;
        Renglon::centrada(p, hoy ? fHoy : fOtro, hoy ? pal.tinta() : pal.tenue(), cx, yLetra, semana[i].dia, columna);
        // Bars stand on a baseline 4 points above the day letters and grow upward by their height.
        const QRectF r(cx - barra / 2, yLetra - 4 - h[i], barra, h[i]);
        QPainterPath forma;
        forma.addRoundedRect(r, 3, 3);
        p.setPen(Qt::NoPen);
        if (hoy) {
            if (pal.oscuro) {
                // The glow of today's bar: a soft halo of lima under it.
                for (int k = 5; k >= 1; --k) {
                    QPainterPath halo;
                    halo.addRoundedRect(r.adjusted(-k, -k, k, k), 3 + k, 3 + k);
                    // The five enlarged rounded rects all use the same faint opacity, so their
                    // alpha adds up where they overlap and the halo is strongest right next to the
                    // bar.
                    p.setBrush(conOpacidad(pal.lima(), 0.45 / 9));
                    p.drawPath(halo);
                }
            }
            // The gradient runs bottom to top, from lima at the base to salvia at the top.
            QLinearGradient g(r.bottomLeft(), r.topLeft());
            g.setColorAt(0, pal.lima());
            g.setColorAt(1, pal.salvia());
            p.setBrush(g);
        } else {
            p.setBrush(conOpacidad(pal.tinta(), 0.14));
        }
        p.drawPath(forma);
    }
}

// Draws the title, then up to three action rows. Each row is a 22-point initial badge beside a
// one-line main text, with a word-wrapped detail under that text.
void pintarActividad(QPainter& p, const QRectF& zona, const Instantanea::Dia& d, const PaletaW& pal) {
    double y = zona.top();
    const QFont fTitulo = TextoW::fuente(p, 11, QFont::DemiBold);
    Renglon::linea(p, fTitulo, pal.tenue(), zona.left(), y, QStringLiteral("Lo último que hicieron"));
    y += Renglon::alto(p, fTitulo) + 9;
    const QFont f1 = TextoW::fuente(p, 11.5, QFont::Normal), f2 = TextoW::fuente(p, 10, QFont::Normal);
    const double xTexto = zona.left() + 22 + 9;
    const double ancho = zona.right() - xTexto;
    for (const V::Linea& l : V::actividad(d)) {
        Inicial{l.inicialDe, pal, 22}.pintar(p, QRectF(zona.left(), y, 22, 22));
        Renglon::linea(p, f1, conOpacidad(pal.tinta(), 0.85), xTexto, y, l.principal, ancho);
        const double y2 = y + Renglon::alto(p, f1) + 1;
        p.setFont(f2);
        p.setPen(pal.tenue());
        // The 1000-point-tall box lets the detail wrap freely. boundingRect, called with the same
        // flags, reports the real extent, so the next row starts under the text actually drawn.
        const QRectF caja(xTexto, y2, ancho, 1000);
        const QRectF usado = p.boundingRect(caja, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, l.detalle);
        p.drawText(caja, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, l.detalle);
        // Each row takes at least the badge's 22 points, plus 9 points before the next row.
        y = std::max(y + 22, usado.bottom()) + 9;
        // The check comes after drawing, so a row that starts inside the zone is drawn whole even
        // if it runs past the bottom; only the rows after it are dropped.
        if (y > zona.bottom()) break;
    }
}

}  // namespace

void VistaDiaW::pintar(QPainter& p, const QRectF& r) const {
    const PaletaW& pal = this->p;
    // The save/restore pair brackets the whole paint, so the render hints, fonts and pens set here
    // do not reach the caller.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Not linked shows the linking prompt; linked without a day shows a centred message; only a
    // present day gets the full layout.
    if (!foto.enlazada) {
        SinEnlazarW{pal}.pintar(p, r);
    } else if (!foto.dia) {
        p.setFont(TextoW::fuente(p, 12, QFont::Medium));
        p.setPen(pal.tenue());
        p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Todavía sin datos del día"));
    } else {
        const Instantanea::Dia& d = *foto.dia;
        const bool grande = familia == FamiliaW::grande;
        const double espacio = grande ? 12 : 8;
        const QRectF hoy = pintarHoy(p, r.topLeft(), d, pal);
        // The ring is anchored to the top-right, independently of the today block at the top-left.
        const double finSolas = pintarSolas(p, r.right(), r.top(), d, pal);
        // The bars start under whichever top block ends lower, plus 12 points in the large family
        // or 8 otherwise.
        double y = std::max(hoy.bottom(), finSolas) + espacio;
        // The bar row is the bar zone plus 16 points for the 4-point gap and the day letters: 64
        // in the large family, 46 in the medium one.
        const double altoFila = altoZona(familia) + 16;
        pintarBarras(p, QRectF(r.left(), y, r.width(), altoFila), d, familia, pal);
        y += altoFila + espacio;
        // Only the large family gets the action list, which fills the space down to the bottom of
        // r.
        if (grande) pintarActividad(p, QRectF(r.left(), y, r.width(), r.bottom() - y), d, pal);
    }
    p.restore();
}
