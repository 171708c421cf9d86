// The chat panel's geometry with made-up screens: stored size, placement next to the island,
// corner resizing with its clamps, and the stored size text.
#include "zentu/chat/PanelChat.h"

#include <gtest/gtest.h>

namespace {

using namespace GeometriaChat;

// A 1440 × 900 screen whose top 25 points are the desktop's panel (y grows upwards).
const Pantalla portatil{{0, 0, 1440, 900}, {0, 0, 1440, 875}};
const Pantalla derecha{{1440, -100, 1920, 1080}, {1440, -100, 1920, 1040}};

void igual(const QRectF& a, const QRectF& b, const char* que) {
    EXPECT_DOUBLE_EQ(a.x(), b.x()) << que;
    EXPECT_DOUBLE_EQ(a.y(), b.y()) << que;
    EXPECT_DOUBLE_EQ(a.width(), b.width()) << que;
    EXPECT_DOUBLE_EQ(a.height(), b.height()) << que;
}

}  // namespace

TEST(GeometriaChat, TamanoGuardado) {
    struct Caso {
        std::optional<QString> texto;
        QSizeF tam;
    };
    const Caso casos[] = {
        {std::nullopt, {380, 480}},
        {QString("{300, 500}"), {380, 480}},   // too narrow: both values replaced
        {QString("{500, 359}"), {380, 480}},   // too short
        {QString("{320, 360}"), {320, 360}},   // the smallest kept
        {QString("{900, 1200}"), {900, 1200}}, // beyond what a drag makes: kept
        {QString("{380.5,480.25}"), {380.5, 480.25}},
        {QString("380x480"), {380, 480}},
        {QString("{nan, 500}"), {380, 480}},
        {QString("{inf, 500}"), {380, 480}},
        {QString(""), {380, 480}},
        {QString("{1e9, 1e9}"), {tamanoMaximoX, tamanoMaximoX}},  // no window that size exists
    };
    for (const Caso& c : casos) EXPECT_EQ(tamanoGuardado(c.texto), c.tam) << c.texto.value_or("(nada)").toStdString();
    EXPECT_EQ(textoDeTamano({760, 980}), "{760, 980}");
    EXPECT_EQ(textoDeTamano({380.5, 480}), "{380.5, 480}");
    EXPECT_EQ(tamanoDeTexto(textoDeTamano({321.75, 999})), QSizeF(321.75, 999));
}

TEST(GeometriaChat, ColocarJuntoALaIsla) {
    const QSizeF panel(428, 528);
    struct Caso {
        const char* que;
        QRectF ancla;
        std::vector<Pantalla> pantallas;
        int principal;
        QRectF marco;
    };
    const Caso casos[] = {
        // The window's lower edge (below the card's 24-point margin) on the anchor's top: the
        // margin never lies over the pill. y = 100 + 56.
        {"sitio encima", {605, 100, 230, 56}, {portatil}, 0, {506, 156, 428, 528}},
        // At the top edge there is no room above: the window's top edge on the anchor's bottom.
        {"isla arriba: debajo", {605, 800, 230, 56}, {portatil}, 0, {506, 800 - 528, 428, 528}},
        {"borde izquierdo", {0, 800, 40, 56}, {portatil}, 0, {0, 272, 428, 528}},
        {"borde derecho", {1420, 800, 40, 56}, {portatil}, 0, {1440 - 428, 272, 428, 528}},
        // Neither above nor below fits: raised to the visible bottom.
        {"pantalla baja", {300, 300, 100, 56}, {{{0, 0, 800, 500}, {0, 0, 800, 500}}}, 0, {136, 0, 428, 528}},
        // Narrower than the panel: the right edge wins.
        {"pantalla estrecha", {100, 100, 100, 56}, {{{0, 0, 300, 900}, {0, 0, 300, 900}}}, 0, {-128, 156, 428, 528}},
        {"en la segunda pantalla", {2000, 200, 230, 56}, {portatil, derecha}, 0, {1901, 256, 428, 528}},
        // On no screen: the main one (here the second in the list).
        {"fuera de toda pantalla", {-5000, 300, 230, 56}, {portatil, derecha}, 1, {1440, 356, 428, 528}},
    };
    for (const Caso& c : casos) {
        const auto m = colocar(panel, c.ancla, c.pantallas, c.principal);
        ASSERT_TRUE(m) << c.que;
        igual(*m, c.marco, c.que);
    }
    EXPECT_FALSE(colocar(panel, {0, 0, 10, 10}, {}, -1));
    EXPECT_FALSE(colocar(panel, {-5000, 0, 10, 10}, {portatil}, -1));
}

TEST(GeometriaChat, RedimensionarDesdeCadaEsquina) {
    const QRectF b(100, 100, 428, 528);  // top edge at 628, right edge at 528
    struct Caso {
        const char* que;
        Esquina c;
        QSizeF d;
        QRectF marco;
    };
    const Caso casos[] = {
        {"abajo-derecha +1000: al máximo, arriba-izquierda quieta", Esquina::abajoDerecha, {1000, 1000},
         {100, 628 - 1028, 808, 1028}},
        {"arriba-izquierda 100 a la derecha y 100 abajo: 368 × 428, abajo-derecha quieta", Esquina::arribaIzquierda,
         {100, 100}, {528 - 368, 100, 368, 428}},
        {"arriba-derecha hacia arriba y a la derecha crece", Esquina::arribaDerecha, {50, -60}, {100, 100, 478, 588}},
        {"abajo-izquierda hacia la izquierda y abajo crece", Esquina::abajoIzquierda, {-40, 30},
         {60, 628 - 558, 468, 558}},
        {"al mínimo", Esquina::abajoDerecha, {-1000, -1000}, {100, 628 - 408, 368, 408}},
        {"nada", Esquina::abajoIzquierda, {0, 0}, b},
    };
    for (const Caso& c : casos) igual(redimensionar(b, c.c, c.d), c.marco, c.que);
}

TEST(GeometriaChat, OtraVentanaJuntoAlChat) {
    // A 1920 × 1080 screen with a panel at the top (Qt's coordinates, y growing downwards), the
    // chat's card below the island in the middle, and a 760 × 520 window (the settings) to place.
    const QRect zona(0, 32, 1920, 1048);
    const QSize ajustes(760, 520);
    struct Caso {
        const char* que;
        QRect tarjeta;
        std::optional<QPoint> sitio;
    };
    const Caso casos[] = {
        // In the middle: just room on either side, with less than the gap; the left one is the
        // nearer to the centre (579, 295).
        {"en medio", {770, 172, 380, 480}, QPoint(0, 295)},
        // Nearer the right edge: the gap kept, left of the card.
        {"a la derecha", {1400, 172, 380, 480}, QPoint(1400 - 12 - 760, 295)},
        // Nearer the left edge: to its right.
        {"a la izquierda", {100, 172, 380, 480}, QPoint(100 + 380 + 12, 295)},
        // A card too wide for either side but short: below it.
        {"ancha y baja", {200, 40, 1500, 300}, QPoint(579, 40 + 300 + 12)},
        // Nothing clear of it and the centre as good as any: none.
        {"la pantalla entera", {0, 32, 1920, 1048}, std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        const std::optional<QPoint> p = PanelChat::alLado(zona, ajustes, c.tarjeta);
        EXPECT_EQ(p, c.sitio) << (p ? p->x() : -1) << "," << (p ? p->y() : -1);
        if (p) {
            EXPECT_FALSE(QRect(*p, ajustes).intersects(c.tarjeta));
            EXPECT_TRUE(zona.contains(QRect(*p, ajustes)));
        }
    }
    // A small screen where the card leaves too little room on every side: the place that covers
    // the least of it, inside the screen.
    const QRect pequena(0, 0, 1366, 768);
    const std::optional<QPoint> p = PanelChat::alLado(pequena, ajustes, QRect(493, 60, 380, 480));
    ASSERT_TRUE(p);
    EXPECT_TRUE(pequena.contains(QRect(*p, ajustes)));
    const QRect cubierta = QRect(*p, ajustes).intersected(QRect(493, 60, 380, 480));
    EXPECT_LT(cubierta.width() * cubierta.height(), 380 * (540 - 123)) << "lo que cubriría en el centro";
}
