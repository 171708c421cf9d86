/*
 * Implements the shared drawing pieces the widget views use, and the pending, talk and credits
 * views themselves. PaletaW turns the dark/light flag into colours. TextoW measures and draws
 * single lines, wrapped paragraphs and shrunk fonts against the painter's device. desenfocar and
 * capaDesenfocada produce the blurred glow behind the orb and the ring. MarcoW::pintar paints the
 * background, hands the padded rectangle and a palette to the content callback, then overlays the
 * "actualizado" capsule when the data is stale. Views register tap areas through Enlace into the
 * ZonasEnlace list; nothing is added when that list is null or while CapturaW::activa is set.
 */
#include "compartido/VistasWidgets.h"

#include "compartido/Cifras.h"
#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "compartido/Instantanea.h"
#include "compartido/Ruido.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QRadialGradient>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <charconv>
#include <cmath>

// Maps each family to its system size name; the trailing empty return covers a value outside the
// three listed.
QString nombreFamilia(FamiliaW familia) {
    switch (familia) {
    case FamiliaW::pequena: return QStringLiteral("systemSmall");
    case FamiliaW::mediana: return QStringLiteral("systemMedium");
    case FamiliaW::grande: return QStringLiteral("systemLarge");
    }
    return {};
}

namespace {
QColor gris(qreal blanco, qreal opacidad = 1) {
    return QColor::fromRgbF(float(blanco), float(blanco), float(blanco), float(opacidad));
}
// Builds a colour from 0–255 channels with a separate alpha from 0 to 1.
QColor rgb255(int r, int g, int b, qreal opacidad = 1) {
    QColor c(r, g, b);
    c.setAlphaF(float(opacidad));
    return c;
}
using Colores::conOpacidad;
}  // namespace

// Near-white ink on dark, near-black on light. tenue is this same ink at roughly half opacity.
QColor PaletaW::tinta() const { return oscuro ? gris(0.96) : gris(0.08); }
QColor PaletaW::tenue() const { return conOpacidad(tinta(), oscuro ? 0.52 : 0.55); }
QColor PaletaW::lima() const { return oscuro ? rgb255(183, 255, 39) : rgb255(70, 132, 0); }
QColor PaletaW::ambar() const {
    return oscuro ? QColor::fromRgbF(1.0f, 0.74f, 0.30f) : QColor::fromRgbF(0.75f, 0.45f, 0.0f);
}
QColor PaletaW::salvia() const { return oscuro ? QColor(168, 214, 92) : QColor(104, 150, 40); }
// The colour for content drawn on a lima fill, such as the main island button's icon.
QColor PaletaW::sobreLima() const { return oscuro ? QColor(Qt::black) : QColor(Qt::white); }
// The veil behind the stale-data capsule: translucent black on dark, translucent white on light.
QColor PaletaW::velo() const { return oscuro ? QColor::fromRgbF(0, 0, 0, 0.55f) : QColor::fromRgbF(1, 1, 1, 0.7f); }

// ---------------------------------------------------------------------------------------------
// Text

namespace TextoW {

// Fonts are built for the painter's device, so the same point size follows that device's
// resolution.
QFont fuente(const QPainter& pintor, qreal puntos, QFont::Weight peso, bool redondeada) {
    return Tipo::fuente(puntos, peso, redondeada, false, pintor.device());
}

static QFontMetricsF metricas(const QPainter& pintor, const QFont& f) {
    // A painter with no device falls back to metrics for the default screen.
    return pintor.device() ? QFontMetricsF(f, pintor.device()) : QFontMetricsF(f);
}

qreal ancho(const QPainter& pintor, const QFont& f, const QString& texto) {
    return metricas(pintor, f).horizontalAdvance(texto);
}

qreal alto(const QPainter& pintor, const QFont& f) { return metricas(pintor, f).height(); }

void linea(QPainter& pintor, const QRectF& zona, const QString& texto, const QFont& f, const QColor& color,
           Qt::Alignment alineacion) {
    // The text is elided on the right to the zone width plus half a point, then drawn on one line,
    // vertically centred. Only the horizontal part of the caller's alignment is kept.
    const QString cortado = metricas(pintor, f).elidedText(texto, Qt::ElideRight, zona.width() + 0.5);
    pintor.save();
    pintor.setFont(f);
    pintor.setPen(color);
    pintor.drawText(zona, int((alineacion & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine),
                    cortado);
    pintor.restore();
}

QFont encoger(const QPainter& pintor, const QFont& f, const QString& texto, qreal anchoMax, qreal minimo) {
    QFont g = f;
    const qreal base = f.pointSizeF();
    // Tries sizes from 100% downward in 2% steps and returns the first that fits; the epsilon
    // keeps floating-point drift from skipping the final minimo step. With base 26 and minimo 0.6,
    // it tries 26, 25.48 and so on down to 15.6.
    for (qreal factor = 1.0; factor >= minimo - 1e-9; factor -= 0.02) {
        g.setPointSizeF(base * std::max(factor, minimo));
        if (ancho(pintor, g, texto) <= anchoMax) return g;
    }
    // When nothing fits, the minimum size is returned even though the text is still wider than
    // anchoMax.
    g.setPointSizeF(base * minimo);
    return g;
}

// Lays the text out with word wrap, breaking inside a word only when the word alone does not fit,
// and returns the height used. With pintar false it only measures, which callers use to size zones
// before drawing. A maxLineas of 0 or less means no limit.
qreal parrafo(QPainter& pintor, const QRectF& zona, const QString& texto, const QFont& f, const QColor& color,
              int maxLineas, Qt::Alignment alineacion, bool pintar, qreal interlineado) {
    QString contenido = texto;
    // Newlines become Unicode line separators, so QTextLayout breaks the line while keeping it one
    // paragraph.
    contenido.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout diseno(contenido, f, pintor.device());
    QTextOption opcion;
    opcion.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opcion.setAlignment(alineacion & Qt::AlignHorizontal_Mask);
    diseno.setTextOption(opcion);
    const QFontMetricsF fm = metricas(pintor, f);

    diseno.beginLayout();
    qreal y = 0;
    int cuenta = 0;
    int inicioUltima = -1;
    std::vector<QTextLine> lineas;
    for (;;) {
        QTextLine l = diseno.createLine();
        if (!l.isValid()) break;
        // Once maxLineas lines exist, the extra line is left unpositioned and the last kept line
        // is marked to be redrawn from its start to the end of the text.
        if (maxLineas > 0 && cuenta == maxLineas) {
            // More text than lines: the last line shows the rest, cut with an ellipsis.
            inicioUltima = lineas.back().textStart();
            break;
        }
        l.setLineWidth(zona.width());
        // interlineado goes only between lines, not before the first, so y ends as the total
        // height.
        if (cuenta > 0) y += interlineado;
        l.setPosition(QPointF(0, y));
        y += l.height();
        lineas.push_back(l);
        ++cuenta;
    }
    diseno.endLayout();

    if (pintar) {
        pintor.save();
        pintor.setPen(color);
        pintor.setFont(f);
        for (size_t i = 0; i < lineas.size(); ++i) {
            if (inicioUltima >= 0 && i + 1 == lineas.size()) {
                // The tail from the last line's start is flattened to one line, with separators
                // turned into spaces and whitespace simplified, then elided, so the ellipsis marks
                // the hidden text.
                QString resto = contenido.mid(inicioUltima);
                resto.replace(QChar::LineSeparator, QLatin1Char(' '));
                const QString cortado = fm.elidedText(resto.simplified(), Qt::ElideRight, zona.width());
                const QRectF r(zona.left(), zona.top() + lineas[i].y(), zona.width(), lineas[i].height());
                pintor.drawText(r, int((alineacion & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine),
                                cortado);
            } else {
                // QTextLine positions are relative to the layout origin, so the draw call offsets
                // them by the zone's top-left.
                lineas[i].draw(&pintor, zona.topLeft());
            }
        }
        pintor.restore();
    }
    // The height counts only the kept lines: with maxLineas 2 and five lines of text, it is two
    // line heights plus one interlineado.
    return y;
}

}  // namespace TextoW

// ---------------------------------------------------------------------------------------------
// Blur: three box passes per axis approximate a Gaussian.

namespace {
// A running box sum along each row. For radius r the window holds 2r+1 pixels, and each step adds
// the pixel entering on the right and drops the one leaving on the left, so a row costs the same
// for any radius. Pixels past the edges count as zero while the divisor stays 2r+1, so borders
// fade toward transparent.
void cajaHorizontal(const QImage& desde, QImage& hacia, int r) {
    const int w = desde.width(), h = desde.height();
    const double escala = 1.0 / (2 * r + 1);
    for (int y = 0; y < h; ++y) {
        const QRgb* fila = reinterpret_cast<const QRgb*>(desde.constScanLine(y));
        QRgb* destino = reinterpret_cast<QRgb*>(hacia.scanLine(y));
        double suma[4] = {0, 0, 0, 0};
        auto tomar = [&](int x, double signo) {
            if (x < 0 || x >= w) return;
            const QRgb c = fila[x];
            suma[0] += signo * qAlpha(c);
            suma[1] += signo * qRed(c);
            suma[2] += signo * qGreen(c);
            suma[3] += signo * qBlue(c);
        };
        // Primes the window for x = 0 with pixels −r to r, of which only the in-range ones count.
        for (int x = -r; x <= r; ++x) tomar(x, 1);
        for (int x = 0; x < w; ++x) {
            auto canal = [&](int i) { return std::clamp(int(std::lround(suma[i] * escala)), 0, 255); };
            const int a = canal(0);
            // Colour channels are capped at the alpha, because in a premultiplied image a channel
            // above its alpha is not a valid value.
            destino[x] = qRgba(std::min(canal(1), a), std::min(canal(2), a), std::min(canal(3), a), a);
            // After writing x, the window moves on to x+1 by adding pixel x+r+1 and dropping pixel
            // x−r.
            tomar(x + r + 1, 1);
            tomar(x - r, -1);
        }
    }
}
}  // namespace

// A sigma at or below 0.1, or a null image, leaves the image unchanged. Each of the three rounds
// is a horizontal box pass, a transpose, a second horizontal pass that acts on the former columns,
// and a transpose back.
void desenfocar(QImage& imagen, qreal sigma) {
    if (sigma <= 0.1 || imagen.isNull()) return;
    if (imagen.format() != QImage::Format_ARGB32_Premultiplied)
        imagen = imagen.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Box sizes whose three passes have the Gaussian's variance.
    const int n = 3;
    // For three boxes the ideal width is √(12σ²/3 + 1). With σ = 4 that is √65 ≈ 8.06, so wl is 7
    // (forced odd) and wu is 9.
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    // m is how many passes use the smaller width so that the summed variance matches σ². For σ = 4
    // it is (192 − 147 − 84 − 9)/(−32) = 1.5, rounded to 2: two passes of width 7 and one of 9.
    const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4 * wl - 4);
    const int m = int(std::lround(mIdeal));
    QImage tmp(imagen.size(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < n; ++i) {
        // A box width w gives a radius of (w−1)/2, so 7 gives 3 and 9 gives 4.
        const int r = ((i < m ? wl : wu) - 1) / 2;
        cajaHorizontal(imagen, tmp, r);
        // The matrix (0,1,1,0) swaps x and y, so the following horizontal pass blurs what were
        // columns.
        QImage t = tmp.transformed(QTransform(0, 1, 1, 0, 0, 0));
        QImage t2(t.size(), QImage::Format_ARGB32_Premultiplied);
        cajaHorizontal(t, t2, r);
        imagen = t2.transformed(QTransform(0, 1, 1, 0, 0, 0));
    }
}

namespace {
// Scale from the painter's logical units to device pixels (ignoring rotation).
qreal escalaDispositivo(const QPainter& pintor) {
    const QTransform t = pintor.deviceTransform();
    // The square root of the determinant's magnitude is the mean scale factor: a 2× device
    // transform gives 2, and a degenerate one falls back to 1.
    const qreal k = std::sqrt(std::abs(t.determinant()));
    return k > 0 ? k : 1;
}

// Paints `dibujo` (in logical units, origin at `zona`'s top-left) into an offscreen layer,
// blurs it and composes it with `opacidad`.
void capaDesenfocada(QPainter& pintor, const QRectF& zona, qreal radio, qreal opacidad,
                     const std::function<void(QPainter&)>& dibujo) {
    const qreal k = escalaDispositivo(pintor);
    // The layer reaches three radii plus two points past the zone on each side, so the blur's
    // spread is not cut off at the layer's edge.
    const qreal margen = std::ceil(radio * 3 + 2);
    const QRectF caja = zona.adjusted(-margen, -margen, margen, margen);
    // The layer is sized in device pixels, so the blur runs at full resolution. A size that yields
    // a null image draws nothing.
    QImage capa(int(std::ceil(caja.width() * k)), int(std::ceil(caja.height() * k)), QImage::Format_ARGB32_Premultiplied);
    if (capa.isNull()) return;
    capa.fill(Qt::transparent);
    {
        QPainter q(&capa);
        q.setRenderHint(QPainter::Antialiasing);
        // Scaling before translating places the drawing's logical origin margen points in from the
        // layer's corner, in logical units.
        q.scale(k, k);
        q.translate(margen, margen);
        dibujo(q);
    }
    // The radius is converted to device pixels to match the layer's resolution.
    desenfocar(capa, radio * k);
    pintor.save();
    pintor.setOpacity(pintor.opacity() * opacidad);
    // Drawing the device-pixel image into the logical caja rectangle maps it back to logical
    // units.
    pintor.drawImage(caja, capa);
    pintor.restore();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Ages and prefixes

namespace {
qint64 segundosDesde(const QDateTime& fecha, const QDateTime& ahora) {
    return (ahora.toMSecsSinceEpoch() - fecha.toMSecsSinceEpoch()) / 1000;  // truncates towards zero
}
}  // namespace

// The short age used in lists, always truncating: 59 s reads "ahora", 119 s "1 min", 7199 s "1 h"
// and 90000 s "1 d". A date in the future gives a negative difference, which is under 60 and reads
// "ahora".
QString hace(const QDateTime& fecha, const QDateTime& ahora) {
    const qint64 s = segundosDesde(fecha, ahora);
    if (s < 60) return QStringLiteral("ahora");
    if (s < 3600) return QString::number(s / 60) + QStringLiteral(" min");
    if (s < 86400) return QString::number(s / 3600) + QStringLiteral(" h");
    return QString::number(s / 86400) + QStringLiteral(" d");
}

// The capsule's wording, which always starts with "hace" and has no "ahora" case. sello calls it
// only for data older than 30 minutes, so the minute branch sees 30 to 59 minutes.
QString MarcoW::hace(const QDateTime& fecha, const QDateTime& ahora) {
    const qint64 s = segundosDesde(fecha, ahora);
    if (s >= 86400) return QStringLiteral("hace ") + QString::number(s / 86400) + QStringLiteral(" d");
    if (s >= 3600) return QStringLiteral("hace ") + QString::number(s / 3600) + QStringLiteral(" h");
    return QStringLiteral("hace ") + QString::number(s / 60) + QStringLiteral(" min");
}

std::optional<QString> MarcoW::sello(const std::optional<QDateTime>& actualizado, const QDateTime& ahora) {
    // No capsule for an absent or invalid time, or for one at or before
    // Instantanea::pasadoLejano().
    if (!actualizado || !actualizado->isValid()) return std::nullopt;
    if (*actualizado <= Instantanea::pasadoLejano()) return std::nullopt;
    // No capsule either for data up to 30 minutes old (1 800 000 ms); data 31 minutes old reads
    // "actualizado hace 31 min".
    if (ahora.toMSecsSinceEpoch() - actualizado->toMSecsSinceEpoch() <= 1'800'000) return std::nullopt;
    return QStringLiteral("actualizado ") + hace(*actualizado, ahora);
}

// Splits an action text into a main part and a tag when it starts with one of two exact,
// case-sensitive prefixes: "Consulta resuelta:  envío " gives "envío" with tag "resuelta". Any
// other text comes back whole, with no tag.
std::pair<QString, std::optional<QString>> partir(const QString& texto) {
    static const std::pair<QString, QString> prefijos[] = {
        {QStringLiteral("Consulta resuelta:"), QStringLiteral("resuelta")},
        {QStringLiteral("Consulta descartada:"), QStringLiteral("descartada")},
    };
    for (const auto& [prefijo, etiqueta] : prefijos) {
        if (!texto.startsWith(prefijo, Qt::CaseSensitive)) continue;
        QString resto = texto.mid(prefijo.size());
        // Spaces and tabs only: a line break is content.
        auto blanco = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        qsizetype a = 0, b = resto.size();
        while (a < b && blanco(resto.at(a))) ++a;
        while (b > a && blanco(resto.at(b - 1))) --b;
        return {resto.mid(a, b - a), etiqueta};
    }
    return {texto, std::nullopt};
}

// ---------------------------------------------------------------------------------------------
// Background and frame

void FondoWidget::pintar(QPainter& pintor, const QRectF& rect) const {
    // A vertical gradient fills the rect, then a radial glow of radius 190 is laid over it. Its
    // centre is brillo taken as fractions of the rect: (0.5, 0) puts it at the top centre.
    pintor.save();
    QLinearGradient lineal(rect.topLeft(), rect.bottomLeft());
    if (oscuro) {
        lineal.setColorAt(0, QColor::fromRgbF(0.055f, 0.07f, 0.065f));
        lineal.setColorAt(1, QColor::fromRgbF(0.018f, 0.022f, 0.02f));
    } else {
        lineal.setColorAt(0, gris(0.985));
        lineal.setColorAt(1, QColor::fromRgbF(0.93f, 0.95f, 0.93f));
    }
    pintor.fillRect(rect, lineal);
    const QPointF centro(rect.left() + brillo.x() * rect.width(), rect.top() + brillo.y() * rect.height());
    QRadialGradient radial(centro, 190);
    const QColor resplandor = oscuro ? rgb255(120, 255, 120, 0.16) : rgb255(140, 220, 60, 0.18);
    radial.setColorAt(0, resplandor);
    radial.setColorAt(1, conOpacidad(resplandor, 0));
    pintor.fillRect(rect, radial);
    pintor.restore();
}

void MarcoW::pintar(QPainter& pintor, const QRectF& rect, ZonasEnlace* enlaces, const QDateTime& ahora) const {
    pintor.save();
    // Clipping to rect keeps the content, orbs and glows from drawing outside the widget.
    pintor.setClipRect(rect, Qt::IntersectClip);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setRenderHint(QPainter::TextAntialiasing);
    FondoWidget{oscuro, brillo}.pintar(pintor, rect);
    const PaletaW p{oscuro};
    if (contenido) {
        // The content runs inside its own save/restore, so any state it changes does not reach the
        // capsule drawn after it.
        pintor.save();
        // The content gets the rect inset by relleno on every side, and a palette built from the
        // same dark flag as the background.
        contenido(pintor, rect.adjusted(relleno, relleno, -relleno, -relleno), p, enlaces);
        pintor.restore();
    }
    if (const auto texto = sello(actualizado, ahora)) {
        const QFont f = TextoW::fuente(pintor, 9.5, QFont::DemiBold);
        const qreal w = TextoW::ancho(pintor, f, *texto) + 14;
        const qreal h = TextoW::alto(pintor, f) + 6;
        // The capsule sits 8 points in from the bottom-right corner, 14 points wider and 6 points
        // taller than its text, with fully round ends.
        const QRectF capsula(rect.right() - 8 - w, rect.bottom() - 8 - h, w, h);
        pintor.setPen(Qt::NoPen);
        pintor.setBrush(p.velo());
        pintor.drawRoundedRect(capsula, h / 2, h / 2);
        TextoW::linea(pintor, capsula, *texto, f, p.tenue(), Qt::AlignHCenter);
    }
    pintor.restore();
}

// ---------------------------------------------------------------------------------------------
// Orb

QLinearGradient OrboW::sombreado(QSizeF tamano, bool oscuro) {
    const qreal w = tamano.width(), h = tamano.height();
    // The gradient runs from below the centre to above it, 0.4 of the width each way, so the
    // colour shifts from bottom to top across the orb.
    QLinearGradient g(QPointF(w / 2, h / 2 + 0.4 * w), QPointF(w / 2, h / 2 - 0.4 * w));
    if (oscuro) {
        g.setColorAt(0.0, rgb255(183, 255, 39, 0.62));
        g.setColorAt(0.5, rgb255(96, 240, 140, 0.5));
        g.setColorAt(1.0, rgb255(45, 226, 200, 0.6));
    } else {
        g.setColorAt(0.0, rgb255(70, 132, 0, 0.55));
        g.setColorAt(0.5, rgb255(20, 140, 80, 0.45));
        g.setColorAt(1.0, rgb255(0, 120, 110, 0.55));
    }
    return g;
}

// Builds the orb's lines as three rings of `lineas` closed curves each, 73 points per curve. Each
// curve starts as a tilted circle on a unit sphere. Noise pushes it outward, a fixed turn and tilt
// rotate it, and a perspective projection places it on a square whose radius is 0.36 of the
// smaller side. It returns 3·lineas paths, or none when lineas is below 1.
std::vector<QPainterPath> OrboW::caminos(QSizeF tamano, int lineas) {
    std::vector<QPainterPath> fuera;
    if (lineas < 1) return fuera;
    const double w = tamano.width(), h = tamano.height();
    const double R = 0.36 * std::min(w, h);
    const double cx = w / 2, cy = h / 2;
    const double cosGiro = std::cos(0.477), sinGiro = std::sin(0.477);
    const double cosInc = std::cos(0.32), sinInc = std::sin(0.32);
    // One line per ring would divide by zero; it is drawn at the ring's own tilt instead.
    const double divisor = lineas > 1 ? double(lineas - 1) : 1.0;
    fuera.reserve(size_t(3 * lineas));
    for (int k = 0; k < 3; ++k) {
        const double A = 2.1 * k + 0.954 * (0.35 * k + 0.6);
        const double B = 0.75 * k + 0.9 + 0.35 * std::sin(k + 0.901);
        const double sinA = std::sin(A), cosA = std::cos(A);
        for (int j = 0; j < lineas; ++j) {
            // Within a ring the lines fan over 0.435 radians of tilt centred on B: with 8 lines, j
            // = 0 sits at B − 0.2175 and j = 7 at B + 0.2175.
            const double phi = B + (lineas > 1 ? (j / divisor - 0.5) : 0.0) * 0.435;
            const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
            // Each line samples the noise at a slightly shifted depth, so neighbouring lines
            // wobble alike but not identically.
            const double z = 0.015 * j;
            QPainterPath camino;
            for (int i = 0; i <= 72; ++i) {
                const double t = 2 * M_PI * i / 72;
                const double ct = std::cos(t), st = std::sin(t);
                double X = cosA * ct - sinA * sinPhi * st;
                double Y = cosPhi * st;
                double Z = sinA * ct + cosA * sinPhi * st;
                const double u = Ruido::valor(1.2 * X + 1.325, 1.2 * Y - 0.954, 3.1 * k + 1.2 * Z + z);
                const double v = Ruido::valor(2.5 * X + 3.18, 2.5 * Z, k + 2.12);
                // u scales the radius by 0.1636 per unit of noise along the whole curve. v adds an
                // extra bulge only where Y exceeds 0.55, near the top.
                const double m = 1 + 0.1636 * u + std::max(v, 0.0) * std::max(Y - 0.55, 0.0) * 2.2 * 0.706;
                X *= m;
                Y *= m;
                Z *= m;
                const double X1 = X * cosGiro - Z * sinGiro;
                const double Z1 = X * sinGiro + Z * cosGiro;
                const double Y2 = Y * cosInc - Z1 * sinInc;
                const double Z2 = Y * sinInc + Z1 * cosInc;
                // Perspective from a distance of 2.8: points with negative Z2 get q above 1 and
                // land farther from the centre. Y is negated to match screen coordinates.
                const double q = 2.8 / (Z2 + 2.8);
                const QPointF punto(cx + R * X1 * q, cy - R * Y2 * q);
                // Point 72 is at t = 2π, the same place as point 0, which closes the curve.
                if (i == 0)
                    camino.moveTo(punto);
                else
                    camino.lineTo(punto);
            }
            fuera.push_back(camino);
        }
    }
    return fuera;
}

void OrboW::pintar(QPainter& pintor, const QRectF& rect) const {
    // Paths are built in coordinates local to the rect's size, which is why the painter is
    // translated to the rect's corner.
    const auto lista = caminos(rect.size(), lineas);
    if (lista.empty()) return;
    const QLinearGradient tono = sombreado(rect.size(), oscuro);
    pintor.save();
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.translate(rect.topLeft());
    // On dark backgrounds the lines add their light, so crossings brighten; on light backgrounds
    // they paint over each other normally.
    pintor.setCompositionMode(oscuro ? QPainter::CompositionMode_Plus : QPainter::CompositionMode_SourceOver);
    auto trazar = [&](QPainter& q, qreal ancho) {
        // The gradient brush uses the same local coordinates as the paths, in the layer as well as
        // on screen.
        QPen pluma(QBrush(tono), ancho, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        q.setPen(pluma);
        q.setBrush(Qt::NoBrush);
        for (const auto& c : lista) q.drawPath(c);
    };
    // The glow: the same lines, wider, blurred and fainter.
    capaDesenfocada(pintor, QRectF(QPointF(0, 0), rect.size()), 0.05 * rect.width(), oscuro ? 0.9 : 0.5,
                    [&](QPainter& q) { trazar(q, grosor * 2.5); });
    // The sharp lines are drawn last, on top of their glow.
    trazar(pintor, grosor);
    pintor.restore();
}

// ---------------------------------------------------------------------------------------------
// Link, badge, button, ring, not-linked content

void Enlace::pintar(const QRectF& zona, ZonasEnlace* enlaces, const std::function<void()>& contenido) const {
    if (contenido) contenido();
    // The content is painted in every case; the zone is recorded only when a list is given and no
    // capture is active.
    if (!CapturaW::activa && enlaces) enlaces->push_back({zona, url});
}

// Takes the first grapheme cluster rather than the first code unit, so a letter with a combining
// mark or a multi-unit emoji stays whole, then upper-cases it. An empty name gives an empty
// string.
QString Inicial::letra(const QString& nombre) {
    if (nombre.isEmpty()) return {};
    QTextBoundaryFinder grafemas(QTextBoundaryFinder::Grapheme, nombre);
    const qsizetype fin = grafemas.toNextBoundary();
    return nombre.left(fin > 0 ? fin : 1).toUpper();
}

void Inicial::pintar(QPainter& pintor, const QRectF& rect) const {
    // The badge is a lado-sized circle centred in rect, whatever rect's own size.
    const QRectF caja(rect.center().x() - lado / 2, rect.center().y() - lado / 2, lado, lado);
    pintor.save();
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(Qt::NoPen);
    pintor.setBrush(conOpacidad(p.lima(), 0.14));
    pintor.drawEllipse(caja);
    pintor.setBrush(Qt::NoBrush);
    pintor.setPen(QPen(conOpacidad(p.lima(), 0.25), 0.5));
    pintor.drawEllipse(caja.adjusted(0.25, 0.25, -0.25, -0.25));  // border inside the badge
    const QString l = letra(nombre);
    if (!l.isEmpty()) {
        // The letter is 46% of the badge's side: a 22-point badge gives about 10.1 points.
        const QFont f = TextoW::fuente(pintor, lado * 0.46, QFont::Bold, true);
        pintor.setFont(f);
        pintor.setPen(p.lima());
        pintor.drawText(caja, Qt::AlignCenter | Qt::TextSingleLine, l);
    }
    pintor.restore();
}

void BotonIsla::pintar(QPainter& pintor, const QRectF& rect) const {
    const QRectF circulo(rect.center().x() - lado / 2, rect.center().y() - lado / 2, lado, lado);
    pintor.save();
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(Qt::NoPen);
    // The main button is a solid lima disc; the other is a faint ink disc that then gets a
    // hairline border.
    pintor.setBrush(principal ? p.lima() : conOpacidad(p.tinta(), p.oscuro ? 0.07 : 0.05));
    pintor.drawEllipse(circulo);
    if (!principal) {
        pintor.setBrush(Qt::NoBrush);
        pintor.setPen(QPen(conOpacidad(p.tinta(), p.oscuro ? 0.09 : 0.08), 0.5));
        pintor.drawEllipse(circulo);
    }
    // The icon box is 40% of the button's side, centred in the circle.
    const qreal i = lado * 0.4;
    const QRectF icono(circulo.center().x() - i / 2, circulo.center().y() - i / 2, i, i);
    const QColor color = principal ? p.sobreLima() : p.tinta();
    Iconos::trazar(pintor, this->icono, icono, color, 1.7);
    pintor.restore();
}

double Anillo::arco(double fraccion) {
    // NaN draws a full circle; any other value is clamped to [0.02, 1], so 0 still shows a short
    // arc and 1.3 a full circle.
    if (std::isnan(fraccion)) return 1.0;
    return std::max(std::min(fraccion, 1.0), 0.02);
}

void Anillo::pintar(QPainter& pintor, const QRectF& rect) const {
    const qreal d = std::min(rect.width(), rect.height());
    const QRectF circulo(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d);
    const double parte = arco(fraccion);
    pintor.save();
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setBrush(Qt::NoBrush);
    // A faint full circle is the track the arc is drawn over.
    pintor.setPen(QPen(conOpacidad(p.tinta(), 0.08), grosor, Qt::SolidLine, Qt::FlatCap));
    pintor.drawEllipse(circulo);

    // From 12 o'clock, clockwise (Qt's angles run counter-clockwise, in sixteenths of a degree).
    auto trazarArco = [&](QPainter& q, const QRectF& c, const QColor& color) {
        q.setBrush(Qt::NoBrush);
        q.setPen(QPen(color, grosor, Qt::SolidLine, Qt::RoundCap));
        // A full fraction draws the whole ellipse. Otherwise the span is in sixteenths of a degree
        // and negative for clockwise: 0.83 gives −4781.
        if (parte >= 1.0)
            q.drawEllipse(c);
        else
            q.drawArc(c, 90 * 16, -int(std::lround(parte * 360 * 16)));
    };
    if (p.oscuro) {
        const QRectF local(QPointF(0, 0), circulo.size());
        // On dark backgrounds a blurred copy of the arc at 25% opacity sits under it; the copy is
        // drawn in layer coordinates, hence a rect at the origin.
        capaDesenfocada(pintor, circulo, 4.0 / 2, 1.0,
                        [&](QPainter& q) { trazarArco(q, local, conOpacidad(color, 0.25)); });
    }
    trazarArco(pintor, circulo, color);
    pintor.restore();
}

void SinEnlazarW::pintar(QPainter& pintor, const QRectF& rect) const {
    // The orb is placed 6 points above and left of the content's corner, so part of it lies
    // outside the content.
    OrboW{p.oscuro, 8, 0.7}.pintar(pintor, QRectF(rect.left() - 6, rect.top() - 6, 46, 46));
    const QFont titulo = TextoW::fuente(pintor, 14, QFont::DemiBold);
    const QFont detalle = TextoW::fuente(pintor, 11, QFont::Normal);
    const QString texto = QStringLiteral("Abre la app y escanea el código de tu panel");
    // The detail is measured first so it can sit flush with the bottom; the title is then placed 4
    // points above it.
    const qreal altoDetalle = TextoW::parrafo(pintor, rect, texto, detalle, p.tenue(), 0, Qt::AlignLeft, false);
    const QRectF zonaDetalle(rect.left(), rect.bottom() - altoDetalle, rect.width(), altoDetalle);
    TextoW::parrafo(pintor, zonaDetalle, texto, detalle, p.tenue());
    const qreal altoTitulo = TextoW::alto(pintor, titulo);
    TextoW::linea(pintor, QRectF(rect.left(), zonaDetalle.top() - 4 - altoTitulo, rect.width(), altoTitulo),
                  QStringLiteral("Enlaza Zentu AI"), titulo, p.tinta());
}

// ---------------------------------------------------------------------------------------------
// Pending decisions

QString VistaPendientesW::etiqueta(qint64 total, bool grande) {
    // The small form breaks the label over two lines, while the large form stays on one. The
    // singular is used only for exactly 1.
    if (total < 1) return grande ? QStringLiteral("Nada espera por ti") : QStringLiteral("nada espera\npor ti");
    if (total == 1) return grande ? QStringLiteral("decisión espera por ti") : QStringLiteral("decisión espera\npor ti");
    return grande ? QStringLiteral("decisiones esperan por ti") : QStringLiteral("decisiones esperan\npor ti");
}

QString VistaPendientesW::lineaPermisos(qint64 permisos) {
    // No line when there are no pending permissions; 1 gives "Y 1 permiso para escribirle a
    // alguien".
    if (permisos < 1) return {};
    return QStringLiteral("Y %1 %2 para escribirle a alguien")
        .arg(permisos)
        .arg(permisos == 1 ? QStringLiteral("permiso") : QStringLiteral("permisos"));
}

// Underscores become spaces and the first grapheme is upper-cased through Inicial::letra; the rest
// stays unchanged.
QString VistaPendientesW::nombreVisible(const QString& agente) {
    QString n = agente;
    n.replace(QLatin1Char('_'), QLatin1Char(' '));
    const QString primera = Inicial::letra(n);
    if (primera.isEmpty()) return n;
    QTextBoundaryFinder grafemas(QTextBoundaryFinder::Grapheme, n);
    const qsizetype fin = grafemas.toNextBoundary();
    // The first grapheme's length is found again here, so the rest starts right after it.
    return primera + n.mid(fin > 0 ? fin : 1);
}

namespace {

// One question card; returns its height. With `pintar` false it only measures.
qreal tarjeta(QPainter& pintor, const QRectF& zona, const Instantanea::Duda& duda, int lineas, const PaletaW& p,
              const QDateTime& ahora, bool pintar) {
    const QFont nombre = TextoW::fuente(pintor, 11.5, QFont::DemiBold);
    const QFont edad = TextoW::fuente(pintor, 10.5, QFont::Medium);
    const QFont pregunta = TextoW::fuente(pintor, 11.5, QFont::Normal);
    // Layout: a 10-point inset, the 24-point badge and a 9-point gap, then a column with the name
    // and age row above the question.
    const qreal izquierda = zona.left() + 10 + 24 + 9;
    const QRectF columna(izquierda, zona.top() + 8, zona.right() - 10 - izquierda, 0);
    const qreal altoCabecera = std::max(TextoW::alto(pintor, nombre), TextoW::alto(pintor, edad));
    // The question is measured with the same column and line limit used when drawing, so the
    // measured and painted heights agree.
    const qreal altoPregunta = TextoW::parrafo(pintor, columna, duda.pregunta, pregunta, QColor(), lineas, Qt::AlignLeft, false);
    // The card is 8 points above and below the taller of the badge (24) and the header plus the
    // question.
    const qreal alto = 8 + std::max<qreal>(24, altoCabecera + 2 + altoPregunta) + 8;
    if (!pintar) return alto;

    const QRectF caja(zona.left(), zona.top(), zona.width(), alto);
    pintor.save();
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(Qt::NoPen);
    pintor.setBrush(conOpacidad(p.tinta(), p.oscuro ? 0.07 : 0.05));
    pintor.drawRoundedRect(caja, 14, 14);
    pintor.setBrush(Qt::NoBrush);
    pintor.setPen(QPen(conOpacidad(p.tinta(), p.oscuro ? 0.09 : 0.08), 0.5));
    pintor.drawRoundedRect(caja.adjusted(0.25, 0.25, -0.25, -0.25), 13.75, 13.75);
    pintor.restore();

    Inicial{duda.agente, p, 24}.pintar(pintor, QRectF(zona.left() + 10, zona.top() + 8, 24, 24));
    const QString cuando = hace(duda.fecha, ahora);
    const qreal anchoEdad = TextoW::ancho(pintor, edad, cuando);
    const QRectF cabecera(columna.left(), columna.top(), columna.width(), altoCabecera);
    // The age is right-aligned first; the name gets the remaining width minus 4 points and is
    // elided to fit it.
    TextoW::linea(pintor, QRectF(cabecera.right() - anchoEdad, cabecera.top(), anchoEdad, altoCabecera), cuando, edad,
                  p.tenue(), Qt::AlignRight);
    TextoW::linea(pintor, QRectF(cabecera.left(), cabecera.top(), std::max<qreal>(0, cabecera.width() - anchoEdad - 4), altoCabecera),
                  VistaPendientesW::nombreVisible(duda.agente), nombre, p.tinta());
    TextoW::parrafo(pintor, QRectF(columna.left(), cabecera.bottom() + 2, columna.width(), altoPregunta), duda.pregunta,
                    pregunta, conOpacidad(p.tinta(), 0.78), lineas);
    return alto;
}

// Cards of the first `n` questions from `zona`'s top, 8 points apart; returns the height used.
qreal listaDudas(QPainter& pintor, const QRectF& zona, const Instantanea& foto, size_t n, const PaletaW& p,
                 const QDateTime& ahora, ZonasEnlace* enlaces, bool pintar) {
    qreal y = zona.top();
    const size_t cuantas = std::min(n, foto.dudas.size());
    for (size_t i = 0; i < cuantas; ++i) {
        if (i > 0) y += 8;
        const auto& duda = foto.dudas[i];
        // Each card is measured before it is drawn, so its link area covers exactly the card.
        const qreal alto = tarjeta(pintor, QRectF(zona.left(), y, zona.width(), 0), duda, 2, p, ahora, false);
        if (pintar) {
            const QRectF caja(zona.left(), y, zona.width(), alto);
            // The card is painted inside Enlace, so its rectangle becomes the tap area for that
            // question's link.
            Enlace{EnlaceZentu::duda(duda.id)}.pintar(caja, enlaces, [&] {
                tarjeta(pintor, caja, duda, 2, p, ahora, true);
            });
        }
        y += alto;
    }
    // Returns the height used, gaps included: two cards of 60 give 128.
    return y - zona.top();
}

// The big number and its label, bottom-left in `zona`, over the partly cut orb.
void bloqueOrbo(QPainter& pintor, const QRectF& zona, const QRectF& orbo, const Instantanea& foto, const PaletaW& p) {
    // The orb is drawn first, so the number and the label cover it.
    OrboW{p.oscuro, 12, 0.65}.pintar(pintor, orbo);
    const QFont fEtiqueta = TextoW::fuente(pintor, 12, QFont::Medium);
    const QString etiqueta = VistaPendientesW::etiqueta(foto.totalPendientes, false);
    // The two-line label is measured, then placed flush with the bottom; the number sits right
    // above it.
    const qreal altoEtiqueta = TextoW::parrafo(pintor, zona, etiqueta, fEtiqueta, QColor(), 0, Qt::AlignLeft, false, 1);
    const QRectF zonaEtiqueta(zona.left(), zona.bottom() - altoEtiqueta, zona.width(), altoEtiqueta);
    TextoW::parrafo(pintor, zonaEtiqueta, etiqueta, fEtiqueta, p.tenue(), 0, Qt::AlignLeft, true, 1);

    const QString numero = QString::number(foto.totalPendientes);
    QFont fNumero = TextoW::encoger(pintor, TextoW::fuente(pintor, 46, QFont::Bold, true), numero, zona.width(), 0.6);
    // A count cut short reads as another number: past the smallest size it shrinks on until it fits.
    if (const qreal ancho = TextoW::ancho(pintor, fNumero, numero); ancho > zona.width() && ancho > 0)
        fNumero.setPointSizeF(fNumero.pointSizeF() * zona.width() / ancho * 0.98);
    const qreal altoNumero = TextoW::alto(pintor, fNumero);
    TextoW::linea(pintor, QRectF(zona.left(), zonaEtiqueta.top() - altoNumero, zona.width(), altoNumero), numero, fNumero,
                  foto.totalPendientes < 1 ? p.tenue() : p.tinta());
}

void textoCentrado(QPainter& pintor, const QRectF& zona, const QString& texto, qreal puntos, const QColor& color,
                   Qt::Alignment alineacion) {
    // Measures the paragraph first, then paints it in a zone of that height centred vertically on
    // zona.
    const QFont f = TextoW::fuente(pintor, puntos, QFont::Medium);
    const qreal alto = TextoW::parrafo(pintor, zona, texto, f, color, 0, alineacion, false);
    TextoW::parrafo(pintor, QRectF(zona.left(), zona.center().y() - alto / 2, zona.width(), alto), texto, f, color, 0,
                    alineacion);
}

}  // namespace

void VistaPendientesW::pintar(QPainter& pintor, const QRectF& r, ZonasEnlace* enlaces) const {
    pintor.save();
    pintor.setRenderHint(QPainter::Antialiasing);
    if (!foto.enlazada) {
        SinEnlazarW{p}.pintar(pintor, r);
    } else if (familia == FamiliaW::pequena) {
        const qreal s = 128;
        // Small: a 128-point orb hangs 50 points above the top and 52 past the right edge, so only
        // part of it falls inside r.
        bloqueOrbo(pintor, r, QRectF(r.right() - s + 52, r.top() - 50, s, s), foto, p);
    } else if (familia == FamiliaW::mediana) {
        // Medium: a 112-point block on the left holds the number. The width left after 14 more
        // points holds the message or at most two cards.
        const QRectF bloque(r.left(), r.top(), 112, r.height());
        bloqueOrbo(pintor, bloque, QRectF(bloque.left() - 24, bloque.top() - 50, 104, 104), foto, p);
        const QRectF columna(bloque.right() + 14, r.top(), r.right() - bloque.right() - 14, r.height());
        if (foto.dudas.empty())
            textoCentrado(pintor, columna, QStringLiteral("Tus agentes van solos."), 13, p.tenue(), Qt::AlignLeft);
        else
            listaDudas(pintor, columna, foto, 2, p, ahora, enlaces, true);
    } else {
        // Header: orb, total and its one-line label.
        const QFont fTotal = TextoW::fuente(pintor, 30, QFont::Bold, true);
        const QFont fEtiqueta = TextoW::fuente(pintor, 12, QFont::Medium);
        const qreal altoTextos = TextoW::alto(pintor, fTotal) + TextoW::alto(pintor, fEtiqueta);
        // The header is at least 40 points tall, and its two texts are centred in it beside the
        // 52-point orb.
        const qreal altoCabecera = std::max<qreal>(40, altoTextos);
        OrboW{p.oscuro, 11, 0.7}.pintar(pintor, QRectF(r.left(), r.top() + altoCabecera / 2 - 26, 52, 52));
        const qreal x = r.left() + 52 + 10;
        const qreal y = r.top() + (altoCabecera - altoTextos) / 2;
        const QString total = QString::number(foto.totalPendientes);
        TextoW::linea(pintor, QRectF(x, y, r.right() - x, TextoW::alto(pintor, fTotal)), total, fTotal,
                      foto.totalPendientes < 1 ? p.tenue() : p.tinta());
        TextoW::linea(pintor, QRectF(x, y + TextoW::alto(pintor, fTotal), r.right() - x, TextoW::alto(pintor, fEtiqueta)),
                      etiqueta(foto.totalPendientes, true), fEtiqueta, p.tenue());

        // Everything below the header, after a 10-point gap, is left for the cards.
        const QRectF resto(r.left(), r.top() + altoCabecera + 10, r.width(), r.bottom() - (r.top() + altoCabecera + 10));
        if (foto.dudas.empty()) {
            textoCentrado(pintor, resto, QStringLiteral("Tus agentes van solos."), 14, p.tenue(), Qt::AlignHCenter);
        } else {
            // The column's 10 points of spacing also separate the list from the flexible space
            // under it, and that space from the permissions line.
            qreal disponible = resto.height() - 10;
            const QString permisos = lineaPermisos(foto.permisos);
            const QFont fPermisos = TextoW::fuente(pintor, 11, QFont::Medium);
            if (!permisos.isEmpty()) {
                const qreal altoPermisos = TextoW::alto(pintor, fPermisos);
                TextoW::linea(pintor, QRectF(r.left(), r.bottom() - altoPermisos, r.width(), altoPermisos), permisos,
                              fPermisos, p.tenue());
                // The permissions line is pinned to the bottom of r, and its height plus 10 points
                // comes out of the list's space.
                disponible -= altoPermisos + 10;
            }
            // The longest list that fits: four cards, else three, else two.
            size_t n = 2;
            for (size_t intento : {4u, 3u, 2u}) {
                // These trials only measure and register no links. If even two cards do not fit,
                // two are drawn anyway.
                if (listaDudas(pintor, resto, foto, intento, p, ahora, nullptr, false) <= disponible) {
                    n = intento;
                    break;
                }
            }
            listaDudas(pintor, resto, foto, n, p, ahora, enlaces, true);
        }
    }
    pintor.restore();
}

// ---------------------------------------------------------------------------------------------
// Talk and credits

void VistaHablarW::pintar(QPainter& pintor, const QRectF& r, ZonasEnlace* enlaces) const {
    // Orb (104, overlapping 2 above and 8 below), 6 points, then the two 42-point buttons.
    const qreal alto = (104 - 2 - 8) + 6 + 42;
    // The whole 142-point stack is centred vertically. The orb starts 2 points above it, and the
    // two buttons start 100 points below its top, 7 points to each side of the centre line.
    const qreal arriba = r.center().y() - alto / 2;
    OrboW{p.oscuro, 13, 0.65}.pintar(pintor, QRectF(r.center().x() - 52, arriba - 2, 104, 104));
    const qreal yBotones = arriba + 94 + 6;
    const QRectF llamada(r.center().x() - 7 - 42, yBotones, 42, 42);
    const QRectF chat(r.center().x() + 7, yBotones, 42, 42);
    // Each button is both painted and registered as a tap area for its link.
    Enlace{EnlaceZentu::llamada()}.pintar(llamada, enlaces, [&] {
        BotonIsla{Icono::telefono, p, true, 42}.pintar(pintor, llamada);
    });
    Enlace{EnlaceZentu::chat()}.pintar(chat, enlaces, [&] {
        BotonIsla{Icono::chat, p, false, 42}.pintar(pintor, chat);
    });
}

QString VistaCreditosW::cantidad(qint64 n) {
    // The magnitude as an unsigned number, so that the most negative value has one too.
    const quint64 a = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    const QString signo = n < 0 ? QStringLiteral("-") : QString();
    // Under 100 000 the count is shown whole, through Cifras::conPuntos.
    if (a < 100000) return Cifras::conPuntos(n);
    // Up to 999 499 the count rounds to the nearest thousand, so 123 456 gives "123 mil"; from 999
    // 500 it would round to 1000, so millions take over.
    if (a < 999500) return signo + QString::number((a + 500) / 1000) + QStringLiteral(" mil");
    const double millones = double(a) / 1e6;
    // Under 9.95 million the count gets one decimal with a comma: 2 345 678 gives "2,3 M", and 999
    // 500 gives "1 M" once the ".0" is dropped.
    if (millones < 9.95) {
        char texto[64];
        const auto r = std::to_chars(texto, texto + sizeof texto, millones, std::chars_format::fixed, 1);
        QString t = QString::fromLatin1(texto, r.ptr - texto);
        if (t.endsWith(QLatin1String(".0"))) t.chop(2);
        return signo + t.replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" M");
    }
    // From there on, whole millions rounded to the nearest: 9 950 000 gives "10 M".
    return signo + Cifras::conPuntos(qint64((a + 500000) / 1000000)) + QStringLiteral(" M");
}

QString VistaCreditosW::pie(qint64 cupo, qint64 restantes) {
    // Zero or fewer remaining reads as exhausted. Otherwise "Quedan pocos" when bajo holds for the
    // remaining share, or else the monthly quota.
    if (restantes <= 0) return QStringLiteral("Agotados este mes");
    if (bajo(double(restantes) / double(cupo))) return QStringLiteral("Quedan pocos");
    return QStringLiteral("de ") + cantidad(cupo) + QStringLiteral(" este mes");
}

std::optional<double> VistaCreditosW::fraccion(const Instantanea& foto) {
    // No ring fraction without both numbers, or with a quota of zero or less. The result is
    // clamped, so 150 remaining of 100 shows a full ring.
    if (!foto.creditos || !foto.creditos->cupo || !foto.creditos->restantes || *foto.creditos->cupo <= 0)
        return std::nullopt;
    const double f = double(*foto.creditos->restantes) / double(*foto.creditos->cupo);
    return std::clamp(f, 0.0, 1.0);
}

void VistaCreditosW::pintar(QPainter& pintor, const QRectF& r, ZonasEnlace*) const {
    if (!foto.enlazada) {
        SinEnlazarW{p}.pintar(pintor, r);
        return;
    }
    const auto f = fraccion(foto);
    const QFont fPie = TextoW::fuente(pintor, 11, QFont::Medium);
    const qreal altoPie = TextoW::alto(pintor, fPie);
    // Without a fraction: an empty ring, of which arco still draws 0.02, over "Sin datos todavía".
    if (!f) {
        const qreal alto = 98 + 6 + altoPie;
        const qreal arriba = r.center().y() - alto / 2;
        Anillo{0, p.lima(), p, 9}.pintar(pintor, QRectF(r.center().x() - 49, arriba, 98, 98));
        TextoW::linea(pintor, QRectF(r.left(), arriba + 98 + 6, r.width(), altoPie), QStringLiteral("Sin datos todavía"), fPie,
                      p.tenue(), Qt::AlignHCenter);
        return;
    }
    // A low share turns the ring, the amount and the footer amber.
    const bool esBajo = bajo(*f);
    const QColor color = esBajo ? p.ambar() : p.lima();
    const qreal alto = 98 + 8 + altoPie;
    const qreal arriba = r.center().y() - alto / 2;
    const QRectF anillo(r.center().x() - 49, arriba, 98, 98);
    Anillo{*f, color, p, 9}.pintar(pintor, anillo);

    // Amount and "créditos" centred inside the ring, 14 points in from its sides.
    const QString resto = cantidad(*foto.creditos->restantes);
    const qreal anchoDentro = 98 - 28;
    const QFont fCantidad = TextoW::encoger(pintor, TextoW::fuente(pintor, 26, QFont::Bold, true), resto, anchoDentro, 0.6);
    const QFont fCreditos = TextoW::fuente(pintor, 10.5, QFont::Medium);
    const qreal aC = TextoW::alto(pintor, fCantidad), aT = TextoW::alto(pintor, fCreditos);
    // The amount and its label overlap by one point and are centred as a pair on the ring's
    // centre.
    const qreal yDentro = anillo.center().y() - (aC - 1 + aT) / 2;
    TextoW::linea(pintor, QRectF(anillo.left() + 14, yDentro, anchoDentro, aC), resto, fCantidad,
                  esBajo ? p.ambar() : p.tinta(), Qt::AlignHCenter);
    TextoW::linea(pintor, QRectF(anillo.left() + 14, yDentro + aC - 1, anchoDentro, aT), QStringLiteral("créditos"), fCreditos,
                  p.tenue(), Qt::AlignHCenter);

    const QString pie = VistaCreditosW::pie(*foto.creditos->cupo, *foto.creditos->restantes);
    // The footer may shrink to 80% to fit the full width before it is elided.
    const QFont fPieAjustada = TextoW::encoger(pintor, fPie, pie, r.width(), 0.8);
    TextoW::linea(pintor, QRectF(r.left(), anillo.bottom() + 8, r.width(), altoPie), pie, fPieAjustada,
                  esBajo ? p.ambar() : p.tenue(), Qt::AlignHCenter);
}
