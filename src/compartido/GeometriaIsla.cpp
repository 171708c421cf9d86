/*
 * Pure geometry for the island window. `colocar` picks its first frame from the stored top-centre
 * point, the pointer's screen or the primary one. `recolocar` reuses it when the screens change
 * and fits the result with `visibleDe` and `enVisible`. `cambiarEscala` resizes around the top
 * centre through `marcoConEscala` and `dentro`. Stored points pass through
 * `textoDePunto`/`puntoDeTexto`, and `deQt`/`aQt` convert from Qt's coordinates.
 */
#include "compartido/GeometriaIsla.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace GeometriaIsla {
namespace {
double arriba(const QRectF& r) { return r.y() + r.height(); }
double centroX(const QRectF& r) { return r.x() + r.width() / 2; }
// Half-open, like the desktop's own test for a point in a screen.
bool contiene(const QRectF& r, const QPointF& p) {
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < arriba(r);
}
// Strict comparisons: frames that only share an edge, or have no area, do not meet.
bool seTocan(const QRectF& a, const QRectF& b) {
    return a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0 && a.x() < b.x() + b.width() &&
           b.x() < a.x() + a.width() && a.y() < arriba(b) && b.y() < arriba(a);
}
}  // namespace

// The same bounds as EstadoVoz's escalaMinima and escalaMaxima.
double limitarEscala(double x) {
    if (std::isnan(x)) return 0.9;
    return std::min(std::max(x, 0.9), 2.2);
}

QRectF marcoConEscala(const QRectF& actual, double e) {
    const double mx = centroX(actual);
    const double top = arriba(actual);
    // The offsets 160 and 176 are half the width and the full height. Example: actual (100, 200,
    // 320, 176) at e = 2 gives (-60, 24, 640, 352), whose top is still 376 and centre 260.
    return QRectF(mx - 160 * e, top - 176 * e, ancho * e, alto * e);
}

QRectF dentro(const QRectF& r, const QRectF& f, double e) {
    double x = std::max(r.x(), f.x() - 40 * e);
    // The upper bound is applied last, so it wins for a frame wider than the screen plus 80·e.
    x = std::min(x, f.x() + f.width() - r.width() + 40 * e);
    double y = std::max(r.y(), f.y() - 80 * e);
    y = std::min(y, arriba(f) - r.height() + 22 * e);
    return QRectF(x, y, r.width(), r.height());
}

std::optional<CambioDeEscala> cambiarEscala(const QRectF& actual, double escala, double x,
                                            const std::optional<QRectF>& pantalla) {
    const double e = limitarEscala(x);
    // Compares the clamped scale, so asking for 3.0 at scale 2.2 yields none.
    if (std::abs(e - escala) <= 0.001) return std::nullopt;
    QRectF marco = marcoConEscala(actual, e);
    if (pantalla) marco = dentro(marco, *pantalla, e);
    return CambioDeEscala{e, marco};
}

std::optional<QRectF> colocar(const std::optional<QPointF>& sitio, const std::vector<Pantalla>& pantallas,
                              const QPointF& puntero, int principal, double e) {
    if (sitio) {
        // The stored point is the top centre: at e = 1.4, (800, 900) gives (576, 653.6, 448,
        // 246.4).
        const QRectF candidato(sitio->x() - 160 * e, sitio->y() - 176 * e, ancho * e, alto * e);
        for (const Pantalla& p : pantallas)
            if (seTocan(p.marco, candidato)) return dentro(candidato, p.marco, e);
    }
    const Pantalla* elegida = nullptr;
    for (const Pantalla& p : pantallas)
        if (contiene(p.marco, puntero)) {
            elegida = &p;
            break;
        }
    // A negative or out-of-range `principal` leaves no screen.
    if (!elegida && principal >= 0 && principal < int(pantallas.size())) elegida = &pantallas[size_t(principal)];
    if (!elegida) return std::nullopt;
    return QRectF(centroX(elegida->marco) - 160 * e, arriba(elegida->visible) - 176 * e + 22 * e, ancho * e,
                  alto * e);
}

std::optional<QRectF> recolocar(const QRectF& actual, const std::optional<QPointF>& sitio,
                                const std::vector<Pantalla>& pantallas, const QPointF& puntero, int principal,
                                double e) {
    std::optional<QRectF> marco;
    if (sitio) {
        const QRectF candidato(sitio->x() - 160 * e, sitio->y() - 176 * e, ancho * e, alto * e);
        // This only tests whether any screen meets the stored place; `colocar` repeats the test
        // and applies `dentro`.
        if (std::any_of(pantallas.begin(), pantallas.end(), [&](const Pantalla& p) { return seTocan(p.marco, candidato); }))
            marco = colocar(sitio, pantallas, puntero, principal, e);
    }
    if (!marco && visibleDe(actual, pantallas)) marco = actual;
    if (!marco) marco = colocar(std::nullopt, pantallas, puntero, principal, e);
    if (!marco) return std::nullopt;
    // The 22·e overshoot that `colocar` allows is pulled back here.
    if (const auto visible = visibleDe(*marco, pantallas)) return enVisible(*marco, *visible);
    return marco;
}

QRectF enVisible(const QRectF& r, const QRectF& v) {
    // The bounds from the top and the left are applied last, so they win.
    const double x = std::max(std::min(r.x(), v.x() + v.width() - r.width()), v.x());
    const double y = std::min(std::max(r.y(), v.y()), arriba(v) - r.height());
    return QRectF(x, y, r.width(), r.height());
}

std::optional<QRectF> visibleDe(const QRectF& r, const std::vector<Pantalla>& pantallas) {
    std::optional<QRectF> mejor;
    double mayor = 0;
    for (const Pantalla& p : pantallas) {
        const QRectF comun = r.intersected(p.marco);
        const double area = comun.width() * comun.height();
        // Strict comparison: on a tie the earlier screen stays, and a zero-area overlap is never
        // chosen.
        if (area > mayor) {
            mayor = area;
            mejor = p.visible;
        }
    }
    return mejor;
}

QRectF marcoPildora(const QRectF& marco, double e) {
    // Example at e = 1: a window whose top is 376 gets the pill at y = 270.
    return QRectF(centroX(marco) - anchoPildora / 2 * e, arriba(marco) - margenPildora * e - altoPildora * e,
                  anchoPildora * e, altoPildora * e);
}

QString textoDePunto(const QPointF& p) {
    // The shortest form that reads back as the same double.
    const auto numero = [](double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    return QStringLiteral("{%1, %2}").arg(numero(p.x()), numero(p.y()));
}

std::optional<QPointF> puntoDeTexto(const QString& texto) {
    static const QRegularExpression forma(
        QStringLiteral(R"(^\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*$)"));
    const auto m = forma.match(texto);
    if (!m.hasMatch()) return std::nullopt;
    bool okX = false, okY = false;
    const double x = m.captured(1).toDouble(&okX);
    const double y = m.captured(2).toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return QPointF(x, y);
}

QRectF deQt(const QRectF& r, const QRectF& principal) {
    const double base = principal.y() + principal.height();
    // The y flip is its own inverse. Example: with principal (0, 0, 1920, 1080), a Qt rectangle at
    // y = 0 of height 30 gets y = 1050.
    return QRectF(r.x() - principal.x(), base - (r.y() + r.height()), r.width(), r.height());
}

QRectF aQt(const QRectF& r, const QRectF& principal) {
    const double base = principal.y() + principal.height();
    return QRectF(r.x() + principal.x(), base - (r.y() + r.height()), r.width(), r.height());
}

QPointF deQt(const QPointF& p, const QRectF& principal) {
    return QPointF(p.x() - principal.x(), principal.y() + principal.height() - p.y());
}

}  // namespace GeometriaIsla
