#pragma once

#include <QColor>
#include <algorithm>

// The two things the views do to a colour's alpha. They differ for a colour that is not opaque:
// setting gives the alpha asked for, multiplying keeps the colour's own translucency under it.
namespace Colores {

// `c` with its alpha set to `alfa` (0 to 1), whatever it was.
inline QColor conAlfa(QColor c, double alfa) {
    c.setAlphaF(float(alfa));
    return c;
}

// `c` seen through `opacidad` (0 to 1), as a layer's opacity shows it: its own alpha multiplied.
inline QColor conOpacidad(QColor c, double opacidad) {
    c.setAlphaF(float(std::clamp(c.alphaF() * opacidad, 0.0, 1.0)));
    return c;
}

}  // namespace Colores
