#include "apariencia/BotonTexto.h"

#include "apariencia/AnilloTeclado.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kHolguraAncho = 14;
constexpr int kHolguraAlto = 4;

}  // namespace

BotonTexto::BotonTexto(const QString& texto, QWidget* padre) : QPushButton(texto, padre) {
    setFocusPolicy(Qt::TabFocus);
    setAutoDefault(false);
    // Repainted as the pointer comes and goes.
    setAttribute(Qt::WA_Hover);
}

QSize BotonTexto::sizeHint() const {
    const QFontMetrics m(font());
    return {m.horizontalAdvance(text()) + 2 * (kHolguraAncho + 1), m.height() + 2 * (kHolguraAlto + 1)};
}

void BotonTexto::focusInEvent(QFocusEvent* evento) {
    // The keyboard came here by Tab or a key; a click brings no ring. Coming back with its window,
    // or put here by the window (opened to be worked with the keyboard), it shows what the window says.
    switch (evento->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason: porTeclado_ = true; break;
    case Qt::MouseFocusReason: porTeclado_ = false; break;
    default: porTeclado_ = porTeclado_ || window()->testAttribute(Qt::WA_KeyboardFocusChange); break;
    }
    QPushButton::focusInEvent(evento);
}

void BotonTexto::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QRectF caja = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fondo = pal.color(QPalette::Button);
    if (isEnabled() && isDown())
        fondo = pal.color(QPalette::Midlight);
    else if (isEnabled() && underMouse())
        fondo = pal.color(QPalette::Light);
    p.setPen(QPen(pal.color(QPalette::Mid), 1));
    p.setBrush(fondo);
    p.drawRoundedRect(caja, radio, radio);
    p.setPen(pal.color(QPalette::ButtonText));
    p.setFont(font());
    p.drawText(rect().adjusted(kHolguraAncho + 1, 0, -(kHolguraAncho + 1), 0), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (anilloPropio && hasFocus() && porTeclado_) {
        // On the edge, in place of the hairline; its colour stands out of the window it is on.
        const qreal medio = AnilloTeclado::grosor / 2;
        QPainterPath linea;
        linea.addRoundedRect(QRectF(rect()).adjusted(medio, medio, -medio, -medio), radio - medio, radio - medio);
        const bool oscura = pal.color(QPalette::Window).lightnessF() < 0.5;
        AnilloTeclado::pintar(p, linea, oscura ? Esquema::oscuro : Esquema::claro);
    }
}
