/*
 * Dresses QLabels with a font and a WindowText colour, and adds two kinds that shorten a name:
 * NombreCorto keeps the bounded full name and sets an elided copy as its text on each resize,
 * while Recortada keeps its own text and elides only while painting. vaciar empties a layout and
 * frees its widgets later.
 */
#include "zentu/controles/Etiquetas.h"

#include "compartido/Renglon.h"

#include <QFontMetricsF>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A label in that font and colour.
QLabel* vestir(QLabel* l, const QFont& f, const QColor& color) {
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

}  // namespace

QLabel* etiqueta(const QString& texto, const QFont& f, const QColor& color, QWidget* padre) {
    return vestir(new QLabel(texto, padre), f, color);
}

QLabel* etiquetaPlana(const QString& texto, const QFont& f, const QColor& color, Lineas lineas, QWidget* padre) {
    QLabel* l = etiqueta(texto, f, color, padre);
    l->setWordWrap(lineas == Lineas::varias);
    l->setTextFormat(Qt::PlainText);
    return l;
}

NombreCorto::NombreCorto(QString texto, QWidget* padre, Qt::TextElideMode modo)
    : QLabel(padre), completo_(Renglon::acotado(texto, Renglon::kNombre)), modo_(modo) {
    setMinimumWidth(10);
    // A file's or a person's name, shown as written, never read as markup.
    setTextFormat(Qt::PlainText);
    setToolTip(completo_);
    // What it draws is cut to its width; a screen reader hears the whole name.
    setAccessibleName(completo_);
}

QSize NombreCorto::sizeHint() const {
    // Asks for the full name's width rounded up plus one pixel: an advance of 80.2 asks for 82.
    return QSize(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(completo_))) + 1, QLabel::sizeHint().height());
}

QSize NombreCorto::minimumSizeHint() const { return QSize(10, QLabel::sizeHint().height()); }

void NombreCorto::resizeEvent(QResizeEvent* e) {
    // Elided again from the full name at each new width, so widening brings back what was cut
    // before.
    setText(QFontMetricsF(font()).elidedText(completo_, modo_, width()));
    QLabel::resizeEvent(e);
}

QSize Recortada::minimumSizeHint() const {
    const QSize s = QLabel::minimumSizeHint();
    // Capped at 24 pixels so a layout can squeeze it to a few letters and the ellipsis.
    return {std::min(s.width(), 24), s.height()};
}

void Recortada::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = contentsRect();
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(r, int(alignment()) | Qt::TextSingleLine,
               QFontMetricsF(font()).elidedText(Renglon::acotado(text(), Renglon::kNombre), Qt::ElideRight, r.width()));
}

QLabel* recortada(const QString& texto, const QFont& f, const QColor& color, QWidget* padre) {
    QLabel* l = vestir(new Recortada(texto, padre), f, color);
    l->setTextFormat(Qt::PlainText);
    l->setToolTip(texto);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return l;
}

void vaciar(QLayout* capa) {
    // takeAt(0) until null drains the layout from the front; deleting the item frees only the
    // layout entry, never the widget.
    while (QLayoutItem* item = capa->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}
