#pragma once
// How well an icon stands out from what it is drawn on, for the tray icon's tests.

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tintaicono {

inline double luma(QColor c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); }

// The contrast ratio of two colours, as the web's accessibility rules measure it (1 to 21).
inline double contraste(QColor a, QColor b) {
    const auto lineal = [](double v) {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const auto l = [&](QColor c) {
        return 0.2126 * lineal(c.red()) + 0.7152 * lineal(c.green()) + 0.0722 * lineal(c.blue());
    };
    const double x = l(a), y = l(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The ink of an icon: the median brightness of its opaque pixels (the strokes; the thin outline
// in the other shade is the smaller part), as a grey.
inline QColor tinta(const QImage& icono) {
    std::vector<int> brillos;
    const QImage i = icono.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < i.height(); ++y)
        for (int x = 0; x < i.width(); ++x)
            if (const QColor c = i.pixelColor(x, y); c.alpha() > 200) brillos.push_back(int(luma(c)));
    if (brillos.empty()) return {};
    std::nth_element(brillos.begin(), brillos.begin() + brillos.size() / 2, brillos.end());
    const int g = brillos[brillos.size() / 2];
    return QColor(g, g, g);
}

// A real panel with a tray: trayer's 96 × 32 panel in the top right corner of a screen of width
// `anchoPantalla`, tinted `tinte` ("0x181818"), started here and stopped with it.
class Barra {
public:
    Barra(const char* tinte, int anchoPantalla) : zona_(anchoPantalla - 96, 0, 96, 32) {
        p_.start(QStringLiteral("trayer"),
                 {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "96", "--height", "32",
                  "--transparent", "true", "--alpha", "0", "--tint", tinte, "--expand", "false"});
    }
    ~Barra() {
        p_.terminate();
        p_.waitForFinished(5000);
    }
    bool arrancada() { return p_.waitForStarted(5000); }
    QRect zona() const { return zona_; }

private:
    QProcess p_;
    QRect zona_;
};

}  // namespace tintaicono
