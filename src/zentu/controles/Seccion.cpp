#include "zentu/controles/Seccion.h"

#include "zentu/controles/Acceso.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

Seccion::Seccion(const QString& titulo, Icono icono, const Aspecto& aspecto, QWidget* padre)
    : QAbstractButton(padre), icono_(icono), aspecto_(aspecto) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(aspecto_.alto);
    setText(titulo);
    setAccessibleName(titulo);
    Acceso::rol(this, QAccessible::PageTab);
    Acceso::anillo(this, FormaVidrio::redondeada(aspecto_.radio));
}

namespace {
// The row's run across: the icon's inset and size, the gap to the title, the title's end inset.
constexpr int kAntesIcono = 12, kIcono = 16, kTrasIcono = 11, kTrasTitulo = 12;
}  // namespace

QSize Seccion::sizeHint() const {
    const int titulo = std::max(QFontMetrics(aspecto_.fuente).horizontalAdvance(text()),
                                QFontMetrics(aspecto_.fuenteElegida).horizontalAdvance(text()));
    return QSize(kAntesIcono + kIcono + kTrasIcono + titulo + kTrasTitulo, aspecto_.alto);
}

void Seccion::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool sel = isChecked();
    if (sel) {
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(aspecto_.borde, 1));
        p.setBrush(aspecto_.relleno);
        p.drawRoundedRect(r, aspecto_.radio, aspecto_.radio);
    }
    const QRectF ic(kAntesIcono, (height() - kIcono) / 2.0, kIcono, kIcono);
    Iconos::trazar(p, icono_, ic, sel ? aspecto_.iconoElegido : aspecto_.icono, 1.6);
    p.setFont(sel ? aspecto_.fuenteElegida : aspecto_.fuente);
    p.setPen(sel ? aspecto_.tintaElegida : aspecto_.tinta);
    const double x = kAntesIcono + kIcono + kTrasIcono;
    p.drawText(QRectF(x, 0, width() - x - kTrasTitulo, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

ListaSecciones::ListaSecciones(int separacion, QWidget* padre) : QWidget(padre), columna_(new QVBoxLayout(this)) {
    columna_->setContentsMargins(0, 0, 0, 0);
    columna_->setSpacing(separacion);
    Acceso::rol(this, QAccessible::PageTabList);
}

Seccion* ListaSecciones::anadir(Seccion* seccion) {
    const int i = int(secciones_.size());
    secciones_ << seccion;
    columna_->addWidget(seccion);
    connect(seccion, &QAbstractButton::clicked, this, [this, i] {
        elegir(i);
        if (alElegir) alElegir(i);
    });
    // The sections are one group: the arrow keys go from one to the next.
    Acceso::grupo(QList<QWidget*>(secciones_.begin(), secciones_.end()));
    return seccion;
}

void ListaSecciones::elegir(int i) {
    // Each button tells its checked state as it changes; a tab's selection is told as such too,
    // which is what a screen reader follows in a tab list.
    for (int k = 0; k < secciones_.size(); ++k) {
        Seccion* s = secciones_[k];
        const bool antes = s->isChecked();
        s->setChecked(k == i);
        if (antes == s->isChecked()) continue;
        QAccessibleEvent evento(s, s->isChecked() ? QAccessible::Selection : QAccessible::SelectionRemove);
        QAccessible::updateAccessibility(&evento);
    }
}

int ListaSecciones::elegida() const {
    for (int k = 0; k < secciones_.size(); ++k)
        if (secciones_[k]->isChecked()) return k;
    return -1;
}
