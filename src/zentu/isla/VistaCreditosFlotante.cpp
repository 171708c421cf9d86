/*
 * Builds the floating credits card: the constructor hands Tarjeta a painted body built from a
 * snapshot and sets the card's accessible description from the first phrase of dicho. The body
 * paints either a no-data message, or the credits left with the quedan text beside them and, when
 * daily figures exist, a row of bars. Bar heights come from alturas and day labels from diaCorto.
 * dicho says the same content in words, with Spanish singular or plural and figures written by
 * cifra, and Acceso gives it to the body so a screen reader hears what is only painted.
 */
#include "zentu/isla/VistaCreditosFlotante.h"

#include "compartido/Cifras.h"
#include "apariencia/Colores.h"
#include "compartido/VistasWidgets.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Vidrio.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

using Colores::conOpacidad;

// The card's body: painted, as it has nothing to interact with.
class ContenidoCreditos : public QWidget {
public:
    // The snapshot and scheme are kept by value and read on every repaint, so later changes to the
    // caller's snapshot do not reach the card.
    ContenidoCreditos(Instantanea foto, Esquema esquema) : foto_(std::move(foto)), esquema_(esquema) {
        // Only what paintEvent draws covers whatever lies behind this widget.
        setAttribute(Qt::WA_TranslucentBackground);
        // Painted, so said apart: the figures and the bars in words.
        Acceso::textos(this, VistaCreditosFlotante::dicho(foto_));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const Paleta pal(esquema_);
        const QColor primario = pal.plena;
        // No credits data at all: one wrapped message, 16 pixels in from every edge, and nothing
        // else is drawn.
        if (!foto_.creditos) {
            TextoW::parrafo(p, QRectF(rect()).adjusted(16, 16, -16, -16), QStringLiteral("Todavía sin datos de créditos."),
                            TextoW::fuente(p, 13, QFont::Normal), conOpacidad(pal.tinta, 0.6));
            return;
        }
        const auto& c = *foto_.creditos;
        // 16 pixels in at the sides and 14 at the bottom; the text starts right at the top edge.
        const QRectF zona = QRectF(rect()).adjusted(16, 0, -16, -14);
        double y = zona.top();

        // The big number and the text beside it, on one baseline.
        const QFont fNum = TextoW::fuente(p, 34, QFont::Bold, true);
        const QFont fQuedan = TextoW::fuente(p, 13, QFont::Normal);
        const QFontMetricsF mNum(fNum, this), mQuedan(fQuedan, this);
        // Both texts share the deeper ascent as their baseline, so the 34-point figure and the
        // 13-point text line up at the foot of their letters, not at their tops.
        const double base = y + std::max(mNum.ascent(), mQuedan.ascent());
        // An unknown remaining count is painted as 0.
        const QString numero = QString::number(c.restantes.value_or(0));
        p.setFont(fNum);
        p.setPen(primario);
        p.drawText(QPointF(zona.left(), base), numero);
        p.setFont(fQuedan);
        p.setPen(conOpacidad(pal.tinta, 0.6));
        // The text starts 6 pixels past the figure's advance width, whatever the figure's length.
        p.drawText(QPointF(zona.left() + mNum.horizontalAdvance(numero) + 6, base), VistaCreditosFlotante::quedan(c));
        // The next row starts below the deeper of the two descents, plus a 14-pixel gap.
        y = base + std::max(mNum.descent(), mQuedan.descent()) + 14;

        // Without daily figures the card ends after the number; an empty list also never reaches
        // the division by n below.
        if (!c.porDia || c.porDia->empty()) return;
        const auto& dias = *c.porDia;
        const QFont fTitulo = TextoW::fuente(p, 11.5, QFont::DemiBold);
        TextoW::linea(p, QRectF(zona.left(), y, zona.width(), TextoW::alto(p, fTitulo)),
                      QStringLiteral("Últimos %1 días").arg(dias.size()), fTitulo, conOpacidad(pal.tinta, 0.55));
        y += TextoW::alto(p, fTitulo) + 14;

        // Heights run from 3 to 80, which matches the 80 reserved for the bar area in fondo.
        const auto h = VistaCreditosFlotante::alturas(dias);
        const QFont fValor = TextoW::fuente(p, 9.5, QFont::Medium), fDia = TextoW::fuente(p, 9.5, QFont::Normal);
        const double altoValor = TextoW::alto(p, fValor), altoDia = TextoW::alto(p, fDia);
        const double n = double(dias.size());
        // n columns with 8-pixel gaps between them: for a zone 288 wide and 7 days, (288 − 48) / 7
        // ≈ 34.3 per column.
        const double columna = (zona.width() - 8 * (n - 1)) / n;
        // The row's height is the value label, 4, the tallest bar (80), 4 and the day label. Every
        // bar grows up from the same line, so a shorter bar leaves room above it for its value.
        const double fondo = y + altoValor + 4 + 80 + 4 + altoDia;  // the row's bottom edge
        for (size_t i = 0; i < dias.size(); ++i) {
            const double x = zona.left() + double(i) * (columna + 8);
            const double yDia = fondo - altoDia;
            const double yBarra = yDia - 4 - h[i];
            TextoW::linea(p, QRectF(x, yDia, columna, altoDia), VistaCreditosFlotante::diaCorto(dias[i].dia), fDia,
                          conOpacidad(pal.tinta, 0.55), Qt::AlignHCenter);
            QPainterPath barra;
            // A bar 14 pixels wide, centred in its column, with corner radius 3.
            barra.addRoundedRect(QRectF(x + columna / 2 - 7, yBarra, 14, h[i]), 3, 3);
            // The last entry of the list is filled in lima; every other bar is faint ink.
            p.fillPath(barra, i + 1 == dias.size() ? pal.lima : conOpacidad(pal.tinta, 0.16));
            // The value sits 4 pixels above its bar's top and spills 4 pixels into each gap, so
            // wider numbers still fit.
            TextoW::linea(p, QRectF(x - 4, yBarra - 4 - altoValor, columna + 8, altoValor), QString::number(dias[i].creditos),
                          fValor, conOpacidad(pal.tinta, 0.55), Qt::AlignHCenter);
        }
    }

private:
    Instantanea foto_;
    Esquema esquema_;
};

}  // namespace

// The body is created here and handed to Tarjeta. dicho never returns an empty list, so value(0)
// is either the remaining-credits phrase or the no-data phrase.
VistaCreditosFlotante::VistaCreditosFlotante(Instantanea foto, std::function<void()> cerrar, Esquema esquema,
                                             QWidget* padre)
    : Tarjeta(QStringLiteral("Créditos de este mes"), tam, std::move(cerrar), new ContenidoCreditos(foto, esquema),
              esquema, padre) {
    // What the card opens with for a screen reader: how many credits are left.
    setAccessibleDescription(dicho(foto).value(0));
}

QString VistaCreditosFlotante::cifra(qint64 n) { return Cifras::conPuntos(n); }

// The first phrase always exists. "queda" is used only for exactly 1. With a quota, the noun
// agrees with the quota, not with what is left: 1 left of 1 gives "Te queda 1 de 1 crédito", and 0
// of 1 gives "Te quedan 0 de 1 crédito".
QStringList VistaCreditosFlotante::dicho(const Instantanea& foto) {
    if (!foto.creditos) return {QStringLiteral("Todavía sin datos de créditos.")};
    const auto& c = *foto.creditos;
    const qint64 quedan = c.restantes.value_or(0);
    auto creditos = [](qint64 n) { return n == 1 || n == -1 ? QStringLiteral("crédito") : QStringLiteral("créditos"); };
    const QString verbo = quedan == 1 ? QStringLiteral("Te queda ") : QStringLiteral("Te quedan ");
    QStringList r{c.cupo ? verbo + cifra(quedan) + QStringLiteral(" de ") + cifra(*c.cupo) + QLatin1Char(' ') + creditos(*c.cupo)
                         : verbo + cifra(quedan) + QLatin1Char(' ') + creditos(quedan)};
    if (!c.porDia || c.porDia->empty()) return r;
    r << QStringLiteral("Últimos %1 días").arg(c.porDia->size());
    for (const auto& d : *c.porDia)
        r << QStringLiteral("Día ") + diaCorto(d.dia) + QStringLiteral(": ") + cifra(d.creditos) + QLatin1Char(' ') + creditos(d.creditos);
    return r;
}

// "x-y-05" splits into three pieces, keeps "05" and gives "5"; "10" stays "10" and "00" becomes
// "0". A text of only dashes splits into nothing and comes back unchanged, and so does an empty
// one.
QString VistaCreditosFlotante::diaCorto(const QString& dia) {
    // The last non-empty piece between "-" (the whole text when there is none), one leading 0 off.
    const QStringList piezas = dia.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    QString d = piezas.isEmpty() ? dia : piezas.last();
    if (d.startsWith(QLatin1Char('0'))) d.remove(0, 1);
    return d;
}

QString VistaCreditosFlotante::quedan(const Instantanea::Creditos& c) {
    // The quota goes in through arg, not cifra, so it shows no thousands dots here: a quota of
    // 5000 gives "de 5000 te quedan".
    return c.cupo ? QStringLiteral("de %1 te quedan").arg(*c.cupo) : QStringLiteral("te quedan");
}

// m starts at 1, so all-zero or negative days never divide by zero. With [120, 30, 0], m is 120
// and the heights are 80, 20 and 3; the floor of 3 keeps a stub for empty or negative days.
std::vector<double> VistaCreditosFlotante::alturas(const std::vector<Instantanea::Creditos::Dia>& dias) {
    qint64 m = 1;
    for (const auto& d : dias) m = std::max(m, d.creditos);
    std::vector<double> h;
    for (const auto& d : dias) h.push_back(std::max(double(d.creditos) / double(m) * 80.0, 3.0));
    return h;
}
