#include "zentu/controles/PuntoEstado.h"

#include <QPainter>

PuntoEstado::PuntoEstado(int lado, Paleta::Rol rol, Esquema esquema, QWidget* padre)
    : QLabel(padre), color_(Paleta(esquema).*rol) {
    setFixedSize(lado, lado);
}

void PuntoEstado::paintEvent(QPaintEvent*) {
    // A rounded square of half its width in whole points, as the toolkit's rounded fill has always
    // drawn it: an odd width leaves a sliver of straight edge, which every dot has always had.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    const qreal radio = width() / 2;
    p.drawRoundedRect(QRectF(rect()), radio, radio);
}
