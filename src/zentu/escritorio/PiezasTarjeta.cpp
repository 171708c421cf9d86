#include "zentu/escritorio/PiezasTarjeta.h"

#include "zentu/controles/Tipo.h"

#include <algorithm>
#include <cmath>

namespace PiezasTarjeta {

QFont fuente(const QWidget* w, double puntos, QFont::Weight peso, bool redondeada, bool mono) {
    return Tipo::fuente(puntos, peso, redondeada, mono, w);
}

Girador* girador(QWidget* padre, double lado, QColor color) {
    const double grosor = std::max(1.5, std::ceil(lado) / 9.0);
    return new Girador(lado, color, con(color, 0.25), grosor, padre);
}

}  // namespace PiezasTarjeta
