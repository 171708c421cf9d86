/*
 * Measures and paints a pressable attachment row: a 36-pixel type badge at the left and the name
 * beside it in at most two lines. Both tamanoPara and paintEvent use the same horizontal budget (6
 * before the badge, 10 after it, 12 at the right), the same font and the same lineas helper, so
 * the size asked for matches what is drawn.
 */
#include "zentu/chat/FilaArchivo.h"

#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "compartido/Renglon.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Vidrio.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

using Colores::conAlfa;

// Lines of `texto` wrapped at `ancho`, at most `maximo`, the last one cut with an ellipsis.
QStringList lineas(const QString& entero, const QFont& fuente, qreal ancho, int maximo) {
    const QString texto = Renglon::acotado(entero, Renglon::kNombre);
    QStringList salida;
    QTextLayout layout(texto, fuente);
    QTextOption opcion;
    opcion.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opcion);
    layout.beginLayout();
    int desde = -1;
    for (;;) {
        QTextLine l = layout.createLine();
        if (!l.isValid()) break;
        l.setLineWidth(ancho);
        // Once maximo-1 lines are kept, the next line is not taken. Its start marks the rest of
        // the text, which is collapsed onto one line and elided at ancho. With maximo 2, the first
        // line stays whole and the rest becomes one elided line. When the text fits in fewer
        // lines, desde stays -1 and nothing is elided.
        if (salida.size() == maximo - 1) {
            desde = l.textStart();
            break;
        }
        salida << texto.mid(l.textStart(), l.textLength()).trimmed();
    }
    layout.endLayout();
    if (desde >= 0) salida << QFontMetricsF(fuente).elidedText(texto.mid(desde).simplified(), Qt::ElideRight, ancho);
    return salida;
}

const QFont& fuenteNombre() {
    // Built once on first use, so measuring and painting share one font.
    static const QFont f = Tipo::fuente(12.5, QFont::Medium);
    return f;
}

}  // namespace

FilaArchivo::FilaArchivo(ChatZentu::Adjunto a, Esquema esquema, QWidget* padre)
    : QAbstractButton(padre), a_(std::move(a)), esquema_(esquema) {
    setToolTip(QStringLiteral("Abrir ") + a_.nombre);
    setCursor(Qt::PointingHandCursor);
    Acceso::control(this, toolTip(), QString(), FormaVidrio::redondeada(10));
}

QSize FilaArchivo::tamanoPara(int anchoMax) const {
    const QFontMetricsF fm(fuenteNombre());
    const qreal fijo = 6 + 36 + 10 + 12;
    // For example, anchoMax 400 leaves 400-64 = 336 for the name. A very narrow row still gets 20.
    const qreal libre = std::max<qreal>(20, anchoMax - fijo);
    const QStringList ls = lineas(a_.nombre, fuenteNombre(), libre, 2);
    qreal anchoTexto = 0;
    for (const QString& l : ls) anchoTexto = std::max(anchoTexto, fm.horizontalAdvance(l));
    // An empty name still counts as one line. The height is at least the badge's 36, plus 6 above
    // and 6 below.
    const qreal altoTexto = std::max<qreal>(1, ls.size()) * fm.height();
    // The row narrows to its widest line, never past libre.
    return QSize(int(std::ceil(fijo + std::min(anchoTexto, libre))), int(std::ceil(std::max<qreal>(36, altoTexto) + 12)));
}

void FilaArchivo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tinta = Paleta(esquema_).tinta;
    QPainterPath fondo;
    fondo.addRoundedRect(QRectF(rect()), 10, 10);
    // The wash darkens while the row is held down.
    p.fillPath(fondo, conAlfa(tinta, isDown() ? 0.14 : 0.08));
    FichaTipo::pintar(p, QRectF(6, (height() - 36) / 2.0, 36, 36), a_.nombre);
    const QFontMetricsF fm(fuenteNombre());
    const qreal x = 6 + 36 + 10;
    const qreal libre = width() - x - 12;
    const QStringList ls = lineas(a_.nombre, fuenteNombre(), libre, 2);
    // The lines are centred as a block on the row's height.
    qreal y = (height() - ls.size() * fm.height()) / 2;
    p.setFont(fuenteNombre());
    p.setPen(tinta);
    for (const QString& l : ls) {
        p.drawText(QRectF(x, y, libre + 1, fm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l);
        y += fm.height();
    }
}
