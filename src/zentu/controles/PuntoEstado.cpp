#include "zentu/controles/PuntoEstado.h"

PuntoEstado::PuntoEstado(int lado, QColor color, QWidget* padre) : QLabel(padre) {
    setFixedSize(lado, lado);
    setColor(color);
}

void PuntoEstado::setColor(QColor color) {
    // The toolkit's own rounded fill: a disc of whole pixels, as every dot has always looked.
    setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                      .arg(color.name(QColor::HexArgb))
                      .arg(width() / 2));
}
