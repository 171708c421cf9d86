/*
 * Tests the widget views' text helpers, geometry and painting against a fixed instant, so every
 * age and stamp is reproducible. Views are painted onto transparent images at device pixel ratio
 * 2. Results are then checked in one of three ways: by the share of pixels that differ from a
 * sampled background colour, by the link zones the painting records, or by the strings a
 * TextosDibujados device captured. Most painted images are also saved to the "widgets" artefacts
 * folder for inspection. CapturaW::activa is a global flag that some tests set and then reset
 * around a paint, turning off link recording.
 */
#include "compartido/Instantanea.h"
#include "compartido/VistasWidgets.h"

#include "comun/Ayudas.h"
#include "comun/TextosDibujados.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Fixed instant in UTC; every age, stamp and snapshot date below is measured from it.
const QDateTime ahora = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// A negative argument gives a moment in the future, which the age and stamp cases use.
QDateTime antes(qint64 segundos) { return ahora.addSecs(-segundos); }

// Twice the logical size in pixels with a device pixel ratio of 2, so drawing in logical points
// lands on a 2× raster; 170×170 points gives a 340×340 image. It is filled transparent, so only
// what a view paints can differ from the background.
QImage lienzo(QSizeF tamano) {
    QImage img(tamano.toSize() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    return img;
}

// Share of pixels in `zona` (logical units) that differ clearly from `fondo`.
double cubierto(const QImage& img, const QRectF& zona, QColor fondo) {
    // Logical coordinates are doubled into pixels and clipped to the image, so a zone reaching
    // past the edge counts only its visible part.
    const QRect r = QRect(zona.topLeft().toPoint() * 2, zona.size().toSize() * 2).intersected(img.rect());
    int distintos = 0, total = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x, ++total) {
            const QColor c = img.pixelColor(x, y);
            // A pixel counts as covered when its red, green and blue differences add up to more
            // than 40. Alpha is not compared.
            if (std::abs(c.red() - fondo.red()) + std::abs(c.green() - fondo.green()) + std::abs(c.blue() - fondo.blue()) > 40)
                ++distintos;
        }
    // An empty intersection yields 0 rather than dividing by zero.
    return total ? double(distintos) / total : 0;
}

}  // namespace

// Boundaries: under 60 s reads "ahora", under 3600 s whole minutes, under 86400 s whole hours,
// then whole days. 900000 s is about 10.4 days and reads "10 d". Future times also read "ahora".
TEST(VistasWidgets, Hace) {
    const std::vector<std::pair<qint64, const char*>> casos = {
        {-500, "ahora"}, {0, "ahora"},       {59, "ahora"},    {60, "1 min"},     {3599, "59 min"},
        {3600, "1 h"},   {86'399, "23 h"},   {86'400, "1 d"},  {900'000, "10 d"},
    };
    for (const auto& [s, texto] : casos) EXPECT_EQ(hace(antes(s), ahora), QString::fromUtf8(texto)) << s;
    // Fractions of a second are truncated: 59.9 s is still "ahora".
    EXPECT_EQ(hace(ahora.addMSecs(-59'900), ahora), QStringLiteral("ahora"));
}

TEST(VistasWidgets, SelloDeAntiguedad) {
    // MarcoW::hace adds "hace" and has no "ahora" case: 59 s gives "hace 0 min", and 7300 s (2 h 1
    // min 40 s) is truncated to "hace 2 h".
    EXPECT_EQ(MarcoW::hace(antes(7300), ahora), QStringLiteral("hace 2 h"));
    EXPECT_EQ(MarcoW::hace(antes(59), ahora), QStringLiteral("hace 0 min"));
    // No stamp without a date, for Instantanea::pasadoLejano(), for a future date, or at 1800 s or
    // less. From 1801 s the stamp reads "actualizado hace" plus the age, and 90000 s gives 1 d.
    const std::vector<std::pair<std::optional<QDateTime>, std::optional<QString>>> casos = {
        {std::nullopt, std::nullopt},
        {Instantanea::pasadoLejano(), std::nullopt},
        {antes(-60), std::nullopt},
        {antes(0), std::nullopt},
        {antes(1800), std::nullopt},
        {antes(1801), QStringLiteral("actualizado hace 30 min")},
        {antes(3600), QStringLiteral("actualizado hace 1 h")},
        {antes(90'000), QStringLiteral("actualizado hace 1 d")},
    };
    for (const auto& [fecha, esperado] : casos) {
        SCOPED_TRACE(fecha ? fecha->toString(Qt::ISODate).toStdString() : "sin fecha");
        EXPECT_EQ(MarcoW::sello(fecha, ahora), esperado);
    }
}

TEST(VistasWidgets, Partir) {
    using R = std::pair<QString, std::optional<QString>>;
    // Only the capitalised prefix "Consulta <word>:" is split off. The word becomes the second
    // element, and the rest loses surrounding spaces and tabs. A lowercase prefix, or no prefix,
    // returns the whole text with nullopt.
    EXPECT_EQ(partir(QStringLiteral("Consulta resuelta:  Se devolvió el pago.")),
              (R{QStringLiteral("Se devolvió el pago."), QStringLiteral("resuelta")}));
    EXPECT_EQ(partir(QStringLiteral("Consulta descartada:\tNo aplica \t")),
              (R{QStringLiteral("No aplica"), QStringLiteral("descartada")}));
    EXPECT_EQ(partir(QStringLiteral("consulta resuelta: algo")), (R{QStringLiteral("consulta resuelta: algo"), std::nullopt}));
    EXPECT_EQ(partir(QStringLiteral("Consulta resuelta:")), (R{QString(), QStringLiteral("resuelta")}));
    // Line breaks are content, not padding.
    EXPECT_EQ(partir(QStringLiteral("Consulta resuelta: \nHecho\n")), (R{QStringLiteral("\nHecho\n"), QStringLiteral("resuelta")}));
    EXPECT_EQ(partir(QStringLiteral("Confirmó la reserva")), (R{QStringLiteral("Confirmó la reserva"), std::nullopt}));
}

TEST(VistasWidgets, PiezasPequenas) {
    // The first character is upper-cased, including "ñ"; an empty name gives an empty letter.
    EXPECT_EQ(Inicial::letra(QStringLiteral("ventas")), QStringLiteral("V"));
    EXPECT_EQ(Inicial::letra(QString()), QString());
    EXPECT_EQ(Inicial::letra(QStringLiteral("ñandú")), QStringLiteral("Ñ"));
    // arco keeps the ring between a 0.02 sliver and a full 1.0. Zero and negatives give the
    // sliver, while values above 1 and NaN give a full ring.
    EXPECT_DOUBLE_EQ(Anillo::arco(0), 0.02);
    EXPECT_DOUBLE_EQ(Anillo::arco(-3), 0.02);
    EXPECT_DOUBLE_EQ(Anillo::arco(0.5), 0.5);
    EXPECT_DOUBLE_EQ(Anillo::arco(1.7), 1.0);
    EXPECT_DOUBLE_EQ(Anillo::arco(std::nan("")), 1.0);
    EXPECT_EQ(nombreFamilia(FamiliaW::pequena), QStringLiteral("systemSmall"));
    EXPECT_EQ(nombreFamilia(FamiliaW::mediana), QStringLiteral("systemMedium"));
    EXPECT_EQ(nombreFamilia(FamiliaW::grande), QStringLiteral("systemLarge"));

    // The boolean selects the dark scheme (true) or the light one. Colour fractions are compared
    // within 0.005.
    const PaletaW oscura{true}, clara{false};
    EXPECT_EQ(oscura.lima(), QColor(183, 255, 39));
    EXPECT_EQ(clara.lima(), QColor(70, 132, 0));
    EXPECT_NEAR(oscura.tenue().alphaF(), 0.52, 0.005);
    EXPECT_NEAR(clara.tenue().alphaF(), 0.55, 0.005);
    EXPECT_NEAR(clara.tinta().redF(), 0.08, 0.005);
    EXPECT_NEAR(oscura.ambar().greenF(), 0.74, 0.005);
}

TEST(VistasWidgets, CaminosDelOrbo) {
    // Zero lines give no paths. For 8 lines on a 104×104 canvas there are 24 paths, each of 73
    // elements.
    EXPECT_TRUE(OrboW::caminos({46, 46}, 0).empty());
    const auto caminos = OrboW::caminos({104, 104}, 8);
    ASSERT_EQ(caminos.size(), 24u);
    for (const auto& c : caminos) {
        ASSERT_EQ(c.elementCount(), 73);
        // Closed by its last point, not by a close command; inside the canvas.
        EXPECT_NEAR(c.elementAt(0).x, c.elementAt(72).x, 1e-9);
        EXPECT_NEAR(c.elementAt(0).y, c.elementAt(72).y, 1e-9);
        // The bounding box may spill up to 10 points beyond each side of the 104-point canvas, but
        // no further.
        EXPECT_TRUE(QRectF(-10, -10, 124, 124).contains(c.boundingRect()));
    }
    // Same input, same bits: the geometry is fixed.
    EXPECT_EQ(OrboW::caminos({104, 104}, 8)[5], caminos[5]);
    // Nothing is drawn for zero lines.
    QImage img = lienzo({46, 46});
    QPainter p(&img);
    // The second argument is the line count checked above. With 0 of them, no pixel may differ
    // from transparent.
    OrboW{true, 0, 0.7}.pintar(p, QRectF(0, 0, 46, 46));
    p.end();
    EXPECT_EQ(cubierto(img, QRectF(0, 0, 46, 46), Qt::transparent), 0);
}

TEST(VistasWidgets, EnlaceEnModoCaptura) {
    ZonasEnlace zonas;
    int pintado = 0;
    const Enlace enlace{EnlaceZentu::chat()};
    // The drawing callback runs on both calls. The zone is recorded only outside capture mode, so
    // the second call leaves one zone while pintado reaches 2.
    enlace.pintar(QRectF(1, 2, 3, 4), &zonas, [&] { ++pintado; });
    ASSERT_EQ(zonas.size(), 1u);
    EXPECT_EQ(zonas[0].url, EnlaceZentu::chat());
    EXPECT_EQ(zonas[0].zona, QRectF(1, 2, 3, 4));
    // Reset straight after the call so that later tests record links again.
    CapturaW::activa = true;
    enlace.pintar(QRectF(1, 2, 3, 4), &zonas, [&] { ++pintado; });
    CapturaW::activa = false;
    EXPECT_EQ(zonas.size(), 1u);
    EXPECT_EQ(pintado, 2);
}

// Ages 1800 and 1801 sit on either side of the stamp threshold. The frame also holds both rings,
// an initial and both island buttons, so the saved images show them together.
TEST(VistasWidgets, MarcoConSelloYAnillos) {
    for (const bool oscuro : {false, true}) {
        SCOPED_TRACE(oscuro ? "oscuro" : "claro");
        const QSizeF t(170, 170);
        for (const qint64 edad : {1800, 1801}) {
            QImage img = lienzo(t);
            QPainter p(&img);
            MarcoW{oscuro, {0, 0}, antes(edad), [](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace*) {
                       Anillo{0.7, pal.lima(), pal, 9}.pintar(q, QRectF(r.topLeft(), QSizeF(60, 60)));
                       Anillo{0, pal.ambar(), pal, 9}.pintar(q, QRectF(r.left() + 70, r.top(), 60, 60));
                       Inicial{QStringLiteral("ventas"), pal, 24}.pintar(q, QRectF(r.left(), r.top() + 75, 24, 24));
                       BotonIsla{Icono::telefono, pal, true, 42}.pintar(q, QRectF(r.left() + 30, r.top() + 70, 42, 42));
                       BotonIsla{Icono::chat, pal, false, 42}.pintar(q, QRectF(r.left() + 80, r.top() + 70, 42, 42));
                   }}
                .pintar(p, QRectF(QPointF(0, 0), t), nullptr, ahora);
            p.end();
            img.save(pruebas::carpetaArtefactos(QStringLiteral("widgets")) +
                     QStringLiteral("/marco-%1-%2.png").arg(oscuro ? "oscuro" : "claro").arg(edad));
            // The stamp's capsule sits 8 points in from the bottom-right corner, only when old.
            const QColor fondo = img.pixelColor(2 * 100, 2 * 160);
            // The strip from x 120 to 160 and y 150 to 160. More than 5% of its pixels differing
            // means the capsule was drawn; under 1% means it was not.
            const double sello = cubierto(img, QRectF(120, 150, 40, 10), fondo);
            if (edad > 1800)
                EXPECT_GT(sello, 0.05);
            else
                EXPECT_LT(sello, 0.01);
        }
    }
}

TEST(VistasWidgets, SinEnlazar) {
    for (const bool oscuro : {false, true}) {
        QImage img = lienzo({170, 170});
        QPainter p(&img);
        // No date is passed, so no stamp can appear. The coverage zones are compared against the
        // background sampled at logical point (150, 80).
        MarcoW{oscuro, {0.5, 0.5}, std::nullopt, [](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace*) {
                   SinEnlazarW{pal}.pintar(q, r);
               }}
            .pintar(p, QRectF(0, 0, 170, 170), nullptr, ahora);
        p.end();
        img.save(pruebas::carpetaArtefactos(QStringLiteral("widgets")) +
                 QStringLiteral("/sin-enlazar-%1.png").arg(oscuro ? "oscuro" : "claro"));
        const QColor fondo = img.pixelColor(2 * 150, 2 * 80);
        EXPECT_GT(cubierto(img, QRectF(10, 10, 30, 30), fondo), 0.05) << "orb top-left";
        EXPECT_GT(cubierto(img, QRectF(16, 110, 138, 44), fondo), 0.02) << "texts at the bottom";
        EXPECT_LT(cubierto(img, QRectF(60, 40, 90, 50), fondo), 0.01) << "space between";
    }
}

namespace {

// Logical sizes in points of the three families. A value outside the three cases falls through to
// an empty size.
QSizeF tamano(FamiliaW f) {
    switch (f) {
    case FamiliaW::pequena: return {170, 170};
    case FamiliaW::mediana: return {364, 170};
    case FamiliaW::grande: return {364, 382};
    }
    return {};
}

// Paints one widget (frame + content) and keeps the link zones.
QImage widget(FamiliaW familia, bool oscuro, const MarcoW::Contenido& contenido, ZonasEnlace* zonas = nullptr,
              std::optional<QDateTime> actualizado = std::nullopt, const QDateTime& momento = ahora) {
    QImage img = lienzo(tamano(familia));
    QPainter p(&img);
    // Origin {0, 0} and the family's full size. Link zones are collected only when zonas is given,
    // and the stamp depends on actualizado measured from momento.
    MarcoW{oscuro, {0, 0}, actualizado, contenido}.pintar(p, QRectF(QPointF(0, 0), tamano(familia)), zonas, momento);
    return img;
}

// Starts from the demo snapshot and sets n questions, with ids 100, 101, … and ages of 59 s, 1 h
// 59 s, and so on. The pending total and the permissions count are set separately from n.
Instantanea conDudas(int n, qint64 total = 5, qint64 permisos = 0) {
    Instantanea i = Instantanea::ejemplo();
    i.dudas.clear();
    for (int k = 0; k < n; ++k)
        i.dudas.push_back({100 + k, QStringLiteral("ventas_mayor"),
                           QStringLiteral("¿Le aplico el descuento de temporada al pedido número %1 aunque ya pasó la fecha?").arg(k),
                           antes(59 + 3600 * k)});
    i.totalPendientes = total;
    i.permisos = permisos;
    return i;
}

}  // namespace

TEST(VistasWidgets, TextosDePendientes) {
    // The second argument picks the one-line form; the two-line form breaks before "por ti". Zero
    // and negative counts read "nada", and only the one-line zero form is capitalised.
    EXPECT_EQ(VistaPendientesW::etiqueta(0, false), QStringLiteral("nada espera\npor ti"));
    EXPECT_EQ(VistaPendientesW::etiqueta(-2, false), QStringLiteral("nada espera\npor ti"));
    EXPECT_EQ(VistaPendientesW::etiqueta(1, false), QStringLiteral("decisión espera\npor ti"));
    EXPECT_EQ(VistaPendientesW::etiqueta(2, false), QStringLiteral("decisiones esperan\npor ti"));
    EXPECT_EQ(VistaPendientesW::etiqueta(0, true), QStringLiteral("Nada espera por ti"));
    EXPECT_EQ(VistaPendientesW::etiqueta(1, true), QStringLiteral("decisión espera por ti"));
    EXPECT_EQ(VistaPendientesW::etiqueta(7, true), QStringLiteral("decisiones esperan por ti"));
    // Singular for one, plural otherwise, and an empty string for zero, so no line is shown.
    EXPECT_EQ(VistaPendientesW::lineaPermisos(1), QStringLiteral("Y 1 permiso para escribirle a alguien"));
    EXPECT_EQ(VistaPendientesW::lineaPermisos(3), QStringLiteral("Y 3 permisos para escribirle a alguien"));
    EXPECT_EQ(VistaPendientesW::lineaPermisos(0), QString());
    // Underscores become spaces and the first letter is capitalised; names already in that form
    // pass unchanged.
    EXPECT_EQ(VistaPendientesW::nombreVisible(QStringLiteral("ventas_mayor")), QStringLiteral("Ventas mayor"));
    EXPECT_EQ(VistaPendientesW::nombreVisible(QStringLiteral("Reservas")), QStringLiteral("Reservas"));
    EXPECT_EQ(VistaPendientesW::nombreVisible(QString()), QString());
}

TEST(VistasWidgets, TarjetasYEnlacesDePendientes) {
    // Paints the view in the dark scheme at the family's size inside a frame, and returns only the
    // zones it recorded.
    auto zonas = [](const Instantanea& foto, FamiliaW familia) {
        ZonasEnlace z;
        widget(familia, true, [&](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace* e) {
            VistaPendientesW{foto, familia, pal, ahora}.pintar(q, r, e);
        }, &z);
        return z;
    };
    // Small records no card links, medium at most two, and large at most four. With a single
    // question, every family that shows cards has one.
    EXPECT_EQ(zonas(conDudas(5), FamiliaW::pequena).size(), 0u);
    EXPECT_EQ(zonas(conDudas(5), FamiliaW::mediana).size(), 2u);
    EXPECT_EQ(zonas(conDudas(1), FamiliaW::mediana).size(), 1u);
    const auto grande = zonas(conDudas(5, 5, 0), FamiliaW::grande);
    ASSERT_EQ(grande.size(), 4u);
    // The permissions line takes room at the bottom: fewer cards, never fewer than two.
    const auto conPermisos = zonas(conDudas(5, 5, 3), FamiliaW::grande);
    EXPECT_GE(conPermisos.size(), 2u);
    EXPECT_LE(conPermisos.size(), 4u);
    // Each card's link carries its question id, so the first of five is 100 and the fourth is 103.
    EXPECT_EQ(grande[0].url.toString(), QStringLiteral("zuzadari://duda/100"));
    EXPECT_EQ(grande[3].url.toString(), QStringLiteral("zuzadari://duda/103"));
    // Every card lies within the large frame's 16-point inset: 364 − 32 = 332 wide and 382 − 32 =
    // 350 high.
    for (const auto& z : grande) EXPECT_TRUE(QRectF(16, 16, 332, 350).contains(z.zona));
    EXPECT_EQ(zonas(conDudas(1), FamiliaW::grande).size(), 1u);
    // Not linked: the not-linked content, even with questions.
    Instantanea suelta = conDudas(3);
    suelta.enlazada = false;
    EXPECT_TRUE(zonas(suelta, FamiliaW::grande).empty());
    // Capture mode: the cards are drawn but are no links.
    CapturaW::activa = true;
    EXPECT_TRUE(zonas(conDudas(5), FamiliaW::grande).empty());
    CapturaW::activa = false;
}

// The large list is chosen by the room under the header, less the column's spacing: 10 points
// above the flexible space and, with a permissions line, 10 more above that line.
TEST(VistasWidgets, GrandeElijeLaListaQueCabe) {
    // Paints the large view straight onto a 364-point-wide canvas of the given height, without a
    // frame, so the height is exactly the room the view gets.
    auto zonasCon = [](const Instantanea& foto, qreal alto) {
        ZonasEnlace z;
        QImage img = lienzo({364, alto});
        QPainter p(&img);
        VistaPendientesW{foto, FamiliaW::grande, PaletaW{true}, ahora}.pintar(p, QRectF(0, 0, 364, alto), &z);
        return z;
    };
    const Instantanea foto = conDudas(5);
    // At 1000 points all four cards fit; their top edge and total span give the room the list
    // needs.
    const auto holgadas = zonasCon(foto, 1000);
    ASSERT_EQ(holgadas.size(), 4u);
    const qreal arriba = holgadas.front().zona.top();
    const qreal lista = holgadas.back().zona.bottom() - arriba;
    // List plus the 10-point spacing plus half a point keeps four cards. Only 6 points of margin,
    // less than that spacing, drops to three.
    EXPECT_EQ(zonasCon(foto, arriba + lista + 10.5).size(), 4u);
    EXPECT_EQ(zonasCon(foto, arriba + lista + 6).size(), 3u);

    const Instantanea conPermisos = conDudas(5, 5, 1);
    QImage img = lienzo({10, 10});
    QPainter medidor(&img);
    // Height of one line in TextoW's 11-point Medium font, measured with a throwaway painter.
    const qreal linea = TextoW::alto(medidor, TextoW::fuente(medidor, 11, QFont::Medium));
    // With a permissions line, the room must also hold that line and 10 more points of spacing. So
    // 20.5 extra points keep four cards, and 16 drop to three.
    EXPECT_EQ(zonasCon(conPermisos, arriba + lista + 20.5 + linea).size(), 4u);
    EXPECT_EQ(zonasCon(conPermisos, arriba + lista + 16 + linea).size(), 3u);
}

TEST(VistasWidgets, CantidadesDeCreditos) {
    // Below 100000, dots group the thousands. From 100000 the amount reads "N mil", rounded, so
    // 999499 is 999 mil and 999500 becomes 1 M. Under 10 M one decimal follows a comma (1,3 M),
    // and 9960000 rounds to 10 M without a decimal. The smallest qint64 is shown in millions with
    // dot grouping.
    const std::vector<std::pair<qint64, const char*>> casos = {
        {850, "850"},           {0, "0"},
        {-40, "-40"},           {-5000, "-5.000"},
        {999, "999"},           {1000, "1.000"},
        {1320, "1.320"},        {9999, "9.999"},
        {12600, "12.600"},      {99999, "99.999"},
        {100000, "100 mil"},    {250000, "250 mil"},
        {-250000, "-250 mil"},  {999499, "999 mil"},
        {999500, "1 M"},        {1320000, "1,3 M"},
        {9940000, "9,9 M"},     {9960000, "10 M"},
        {12345678, "12 M"},     {std::numeric_limits<qint64>::min(), "-9.223.372.036.855 M"},
    };
    for (const auto& [n, texto] : casos) EXPECT_EQ(VistaCreditosW::cantidad(n), QString::fromUtf8(texto)) << n;
}

// Under the ring: the allowance, a warning when few are left, and the truth when none are; the
// picture of each goes to the artefacts.
TEST(VistasWidgets, ElPieDeLosCreditosDiceCuantosQuedan) {
    struct Caso {
        qint64 cupo, restantes;
        const char* numero;
        const char* pie;
    };
    // The footer reads "de <cupo> este mes" while at least 15% remains (150 of 1000). It reads
    // "Quedan pocos" below that (149) and "Agotados este mes" at zero or below. The number is
    // cantidad of the remainder.
    const Caso casos[] = {
        {5000, 1320, "1.320", "de 5.000 este mes"},  {1000, 150, "150", "de 1.000 este mes"},
        {1000, 149, "149", "Quedan pocos"},          {5000, 0, "0", "Agotados este mes"},
        {5000, -40, "-40", "Agotados este mes"},     {250000, 99999, "99.999", "de 250 mil este mes"},
        {20000000, 12345678, "12 M", "de 20 M este mes"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.restantes);
        EXPECT_EQ(VistaCreditosW::pie(c.cupo, c.restantes), QString::fromUtf8(c.pie));
        Instantanea foto = Instantanea::ejemplo();
        foto.creditos = Instantanea::Creditos{0, c.cupo, c.restantes, std::nullopt};
        for (const bool oscuro : {false, true}) {
            // TextosDibujados records each painted string, so the number and the footer must
            // appear as whole texts and none may end in an ellipsis.
            pruebas::TextosDibujados lienzoTextos(tamano(FamiliaW::pequena).toSize());
            QPainter p(&lienzoTextos);
            MarcoW{oscuro, {0, 0}, std::nullopt, [&](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace* e) {
                       VistaCreditosW{foto, pal}.pintar(q, r, e);
                   }}.pintar(p, QRectF(QPointF(0, 0), tamano(FamiliaW::pequena)), nullptr, ahora);
            p.end();
            const QStringList textos = lienzoTextos.textos();
            EXPECT_TRUE(textos.contains(QString::fromUtf8(c.numero))) << textos.join(" | ").toStdString();
            EXPECT_TRUE(textos.contains(QString::fromUtf8(c.pie))) << textos.join(" | ").toStdString();
            EXPECT_TRUE(textos.filter(QStringLiteral("…")).isEmpty()) << textos.join(" | ").toStdString();
            // A second raster paint of the same view, saved only as an artefact.
            const QImage img = widget(FamiliaW::pequena, oscuro, [&](QPainter& q, const QRectF& r, const PaletaW& pl, ZonasEnlace* e) {
                VistaCreditosW{foto, pl}.pintar(q, r, e);
            });
            img.save(pruebas::carpetaArtefactos(QStringLiteral("widgets")) +
                     QStringLiteral("/creditos-pie-%1-de-%2-%3.png").arg(c.restantes).arg(c.cupo).arg(oscuro ? "oscuro" : "claro"));
        }
    }
}

TEST(VistasWidgets, UmbralDeCreditos) {
    // Only the cap and the remainder vary; the other two Creditos fields stay 0 and nullopt.
    auto foto = [](std::optional<qint64> cupo, std::optional<qint64> restantes) {
        Instantanea i = Instantanea::ejemplo();
        i.creditos = Instantanea::Creditos{0, cupo, restantes, std::nullopt};
        return i;
    };
    // fraccion is the remainder over the cap, clamped to [0, 1], and bajo is true below 0.15.
    // There is no fraction for a zero, negative or missing cap, a missing remainder, or no credits
    // at all.
    EXPECT_DOUBLE_EQ(*VistaCreditosW::fraccion(foto(1000, 150)), 0.15);
    EXPECT_FALSE(VistaCreditosW::bajo(*VistaCreditosW::fraccion(foto(1000, 150))));
    EXPECT_TRUE(VistaCreditosW::bajo(*VistaCreditosW::fraccion(foto(1000, 149))));
    EXPECT_DOUBLE_EQ(*VistaCreditosW::fraccion(foto(1000, 1500)), 1.0);
    EXPECT_DOUBLE_EQ(*VistaCreditosW::fraccion(foto(1000, -20)), 0.0);
    EXPECT_FALSE(VistaCreditosW::fraccion(foto(0, 10)));
    EXPECT_FALSE(VistaCreditosW::fraccion(foto(-5, 10)));
    EXPECT_FALSE(VistaCreditosW::fraccion(foto(std::nullopt, 10)));
    EXPECT_FALSE(VistaCreditosW::fraccion(foto(1000, std::nullopt)));
    Instantanea sin = Instantanea::ejemplo();
    sin.creditos.reset();
    EXPECT_FALSE(VistaCreditosW::fraccion(sin));

    // The ring's colour follows the threshold: amber below 15 %, lime from there.
    for (const bool oscuro : {false, true}) {
        const PaletaW pal{oscuro};
        for (const auto& [restantes, color] : {std::pair{qint64(150), pal.lima()}, std::pair{qint64(149), pal.ambar()}}) {
            const Instantanea i = foto(1000, restantes);
            const QImage img = widget(FamiliaW::pequena, oscuro, [&](QPainter& q, const QRectF& r, const PaletaW& pl, ZonasEnlace* e) {
                VistaCreditosW{i, pl}.pintar(q, r, e);
            });
            img.save(pruebas::carpetaArtefactos(QStringLiteral("widgets")) +
                     QStringLiteral("/creditos-%1-%2.png").arg(restantes).arg(oscuro ? "oscuro" : "claro"));
            // The arc starts at 12 o'clock: the top of the ring (y = 85 − 49) has the arc's colour.
            bool hallado = false;
            // Scans the column at logical x = 86, from y = 20 to 50, for a pixel within 30 per
            // channel of the expected arc colour.
            for (int y = 2 * 20; y < 2 * 50 && !hallado; ++y) {
                const QColor c = img.pixelColor(2 * 86, y);
                hallado = std::abs(c.red() - color.red()) < 30 && std::abs(c.green() - color.green()) < 30 &&
                          std::abs(c.blue() - color.blue()) < 30;
            }
            EXPECT_TRUE(hallado) << restantes << (oscuro ? " oscuro" : " claro");
        }
    }
}

TEST(VistasWidgets, HablarTieneDosBotones) {
    ZonasEnlace zonas;
    // Light scheme, small family: exactly two link zones, the call button first and left of the
    // chat button.
    const QImage img = widget(FamiliaW::pequena, false, [](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace* e) {
        VistaHablarW{pal}.pintar(q, r, e);
    }, &zonas);
    ASSERT_EQ(zonas.size(), 2u);
    EXPECT_EQ(zonas[0].url, EnlaceZentu::llamada());
    EXPECT_EQ(zonas[1].url, EnlaceZentu::chat());
    EXPECT_LT(zonas[0].zona.center().x(), zonas[1].zona.center().x());
    // The call button is the filled lime one.
    const QColor centroLlamada = img.pixelColor((zonas[0].zona.center() + QPointF(-12, 12)).toPoint() * 2);
    EXPECT_EQ(centroLlamada.rgb(), PaletaW{false}.lima().rgb());
}

// A text that may shrink does so before anything is cut: a large total is drawn whole in every
// family, and the amount left keeps its digits.
TEST(VistasWidgets, LosNumerosGrandesSeEncogenSinCortarse) {
    struct Caso {
        const char* nombre;
        FamiliaW familia;
        qint64 total;
    };
    // Totals up to the largest qint64 must appear among the painted texts as their full decimal
    // number in each family, including a short total of 18.
    const Caso casos[] = {
        {"pequeño", FamiliaW::pequena, 12345678},  {"mediano", FamiliaW::mediana, 12345678},
        {"grande", FamiliaW::grande, 12345678},    {"mediano, el mayor", FamiliaW::mediana, 9223372036854775807},
        {"mediano, corto", FamiliaW::mediana, 18},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const Instantanea foto = conDudas(2, c.total);
        pruebas::TextosDibujados lienzoTextos(tamano(c.familia).toSize());
        QPainter p(&lienzoTextos);
        MarcoW{false, {0, 0}, std::nullopt, [&](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace* e) {
                   VistaPendientesW{foto, c.familia, pal, ahora}.pintar(q, r, e);
               }}.pintar(p, QRectF(QPointF(0, 0), tamano(c.familia)), nullptr, ahora);
        p.end();
        EXPECT_TRUE(lienzoTextos.textos().contains(QString::number(c.total))) << lienzoTextos.textos().join(" | ").toStdString();
    }
    Instantanea creditos = Instantanea::ejemplo();
    // A remainder of 12345678 against a cap of 99999999 must be painted as cantidad gives it, with
    // no text cut by an ellipsis.
    creditos.creditos->restantes = 12345678;
    creditos.creditos->cupo = 99999999;
    pruebas::TextosDibujados lienzoTextos(tamano(FamiliaW::pequena).toSize());
    QPainter p(&lienzoTextos);
    MarcoW{false, {0, 0}, std::nullopt, [&](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace* e) {
               VistaCreditosW{creditos, pal}.pintar(q, r, e);
           }}.pintar(p, QRectF(QPointF(0, 0), tamano(FamiliaW::pequena)), nullptr, ahora);
    p.end();
    EXPECT_TRUE(lienzoTextos.textos().contains(VistaCreditosW::cantidad(12345678)));
    EXPECT_TRUE(lienzoTextos.textos().filter(QStringLiteral("…")).isEmpty()) << lienzoTextos.textos().join(" | ").toStdString();
}

// Every view of the family set, both schemes, demo and empty snapshot, as pictures to look at.
TEST(VistasWidgets, Imagenes) {
    // Five snapshots in two schemes each give three pending-view families and one credits widget,
    // and each scheme adds one talk widget: 2 × (5 × 4 + 1) = 42 files.
    const QString carpeta = pruebas::carpetaArtefactos(QStringLiteral("widgets"));
    const std::vector<std::pair<const char*, Instantanea>> fotos = {
        {"ejemplo", Instantanea::ejemplo()},
        {"vacia", Instantanea::vacia()},
        {"sin-dudas", conDudas(0, 0)},
        {"cinco-dudas", conDudas(5, 12345678, 3)},
        {"sin-creditos", [] {
             Instantanea i = conDudas(1, 1, 1);
             i.creditos->cupo = 0;
             return i;
         }()},
    };
    int escritas = 0;
    for (const bool oscuro : {false, true}) {
        const char* esquema = oscuro ? "oscuro" : "claro";
        for (const auto& [nombre, foto] : fotos) {
            // The demo's ages run from its own "now"; the others are an hour and a half old.
            const bool esEjemplo = foto.actualizado == Instantanea::ejemplo().actualizado;
            // This local ahora shadows the file-level constant, which ::ahora still reaches.
            const QDateTime ahora = esEjemplo ? foto.actualizado.addSecs(30) : ::ahora;
            // Snapshots that are not linked get no date and so no stamp. The others are 5000 s
            // old, past the 1800-second stamp threshold, unless they are the demo.
            const std::optional<QDateTime> fecha =
                foto.enlazada ? std::optional<QDateTime>(esEjemplo ? foto.actualizado : antes(5000)) : std::nullopt;
            for (const FamiliaW familia : {FamiliaW::pequena, FamiliaW::mediana, FamiliaW::grande}) {
                const QImage img = widget(familia, oscuro, [&](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace* e) {
                    VistaPendientesW{foto, familia, pal, ahora}.pintar(q, r, e);
                }, nullptr, fecha, ahora);
                // save returns a bool that adds 0 or 1, so any failed write leaves the total short
                // of the expected count.
                escritas += img.save(carpeta + QStringLiteral("/pendientes-%1-%2-%3.png")
                                                   .arg(nombreFamilia(familia), QLatin1String(nombre), QLatin1String(esquema)));
            }
            const QImage creditos = widget(FamiliaW::pequena, oscuro, [&](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace* e) {
                VistaCreditosW{foto, pal}.pintar(q, r, e);
            }, nullptr, fecha, ahora);
            escritas += creditos.save(carpeta + QStringLiteral("/creditos-%1-%2.png").arg(QLatin1String(nombre), QLatin1String(esquema)));
        }
        const QImage hablar = widget(FamiliaW::pequena, oscuro, [](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace* e) {
            VistaHablarW{pal}.pintar(q, r, e);
        });
        escritas += hablar.save(carpeta + QStringLiteral("/hablar-%1.png").arg(QLatin1String(esquema)));
    }
    EXPECT_EQ(escritas, 2 * (5 * 4 + 1));
}
