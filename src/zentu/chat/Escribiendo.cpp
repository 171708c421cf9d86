/*
 * Paints a rounded translucent pill holding three dots whose opacity follows a sine wave, each dot
 * a little behind the one before. While shown, it redraws about 30 times a second from the
 * injected clock. Showing restarts the phase from the current time; hiding cancels the pending
 * frame, which ends the chain of frames.
 */
#include "zentu/chat/Escribiendo.h"

#include "apariencia/Colores.h"
#include "zentu/controles/Vidrio.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

using Colores::conAlfa;

Escribiendo::Escribiendo(Esquema esquema, Reloj& reloj, QWidget* padre)
    : QWidget(padre), esquema_(esquema), reloj_(reloj) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

// Clamping the sine at zero, scaling by 0.65 and adding 0.35 keeps every dot between 0.35 and 1.0.
// At fase π/2, dot 0 gives 1.0 and dot 1 gives sin(0.87)·0.65+0.35 ≈ 0.85.
double Escribiendo::opacidad(int i, double fase) { return std::max(0.0, std::sin(fase - 0.7 * i)) * 0.65 + 0.35; }

void Escribiendo::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    inicio_ = reloj_.segundos();
    fase_ = 0;
    cuadro();
}

void Escribiendo::hideEvent(QHideEvent* evento) {
    QWidget::hideEvent(evento);
    siguiente_.cancelar();
}

void Escribiendo::cuadro() {
    const double t = std::fmod(reloj_.segundos() - inicio_, periodo);
    fase_ = t / periodo * 2 * std::numbers::pi;
    update();
    siguiente_ = reloj_.programar(1.0 / 30, this, [this] { cuadro(); });
}

void Escribiendo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tinta = Paleta(esquema_).tinta;
    QPainterPath fondo;
    fondo.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(fondo, conAlfa(tinta, 0.09));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(conAlfa(tinta, 0.5 * opacidad(i, fase_)));
        p.drawEllipse(QRectF(12 + i * 10, 10, 6, 6));
    }
}
