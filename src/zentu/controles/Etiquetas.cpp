#include "zentu/controles/Etiquetas.h"

#include <QFontMetricsF>
#include <QLayout>
#include <QResizeEvent>
#include <cmath>
#include <utility>

QLabel* etiqueta(const QString& texto, const QFont& f, const QColor& color, QWidget* padre) {
    auto* l = new QLabel(texto, padre);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

NombreCorto::NombreCorto(QString texto, QWidget* padre, Qt::TextElideMode modo)
    : QLabel(padre), completo_(std::move(texto)), modo_(modo) {
    setMinimumWidth(10);
    setToolTip(completo_);
}

QSize NombreCorto::sizeHint() const {
    return QSize(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(completo_))) + 1, QLabel::sizeHint().height());
}

QSize NombreCorto::minimumSizeHint() const { return QSize(10, QLabel::sizeHint().height()); }

void NombreCorto::resizeEvent(QResizeEvent* e) {
    setText(QFontMetricsF(font()).elidedText(completo_, modo_, width()));
    QLabel::resizeEvent(e);
}

void vaciar(QLayout* capa) {
    while (QLayoutItem* item = capa->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}
