/*
 * Builds a QFont from a size in logical units. It picks a family list and a style hint for mono,
 * rounded or plain text, then converts the size to points with the logical dots per inch of the
 * device, else of the main screen, else 96.
 */
#include "apariencia/Tipo.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>

namespace Tipo {

QFont fuente(double puntos, QFont::Weight peso, bool redondeada, bool mono, const QPaintDevice* dispositivo) {
    QFont f;
    if (mono)
        f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    else if (redondeada)
        f.setFamilies({QStringLiteral("Comfortaa"), QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")});
    else
        f.setFamilies({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
    f.setWeight(peso);
    double dpi = 0;
    if (dispositivo) dpi = dispositivo->logicalDpiY();
    else if (const QScreen* s = QGuiApplication::primaryScreen()) dpi = s->logicalDotsPerInchY();
    // A point is 1/72 inch, so 12 units at 96 dpi give 12 × 72 / 96 = 9 points, which that device
    // renders 12 pixels tall. A dpi of zero or less falls back to 96 rather than dividing by it.
    f.setPointSizeF(puntos * 72.0 / (dpi > 0 ? dpi : 96));
    return f;
}

}  // namespace Tipo
