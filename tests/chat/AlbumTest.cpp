// The album grid's numbers.
#include "zentu/chat/Album.h"

#include <gtest/gtest.h>

TEST(GeometriaAlbum, CeldasPorNumeroDeImagenes) {
    using GeometriaAlbum::celdas;
    EXPECT_TRUE(celdas(0).empty());
    EXPECT_TRUE(GeometriaAlbum::tamano(0).isEmpty());
    struct Caso {
        int n;
        std::vector<QRectF> marcos;
        int mas;
        QSizeF total;
    };
    const Caso casos[] = {
        {1, {{0, 0, 240, 180}}, 0, {240, 180}},
        {2, {{0, 0, 118.5, 148.125}, {121.5, 0, 118.5, 148.125}}, 0, {240, 148.125}},
        {3, {{0, 0, 240, 134.4}, {0, 137.4, 118.5, 94.8}, {121.5, 137.4, 118.5, 94.8}}, 0, {240, 134.4 + 3 + 94.8}},
        {4, {{0, 0, 118.5, 118.5}, {121.5, 0, 118.5, 118.5}, {0, 121.5, 118.5, 118.5}, {121.5, 121.5, 118.5, 118.5}}, 0, {240, 240}},
        {5, {{0, 0, 118.5, 118.5}, {121.5, 0, 118.5, 118.5}, {0, 121.5, 118.5, 118.5}, {121.5, 121.5, 118.5, 118.5}}, 1, {240, 240}},
        {9, {{0, 0, 118.5, 118.5}, {121.5, 0, 118.5, 118.5}, {0, 121.5, 118.5, 118.5}, {121.5, 121.5, 118.5, 118.5}}, 5, {240, 240}},
    };
    for (const Caso& c : casos) {
        const auto cs = celdas(c.n);
        ASSERT_EQ(cs.size(), c.marcos.size()) << c.n;
        for (size_t i = 0; i < cs.size(); ++i) {
            EXPECT_NEAR(cs[i].marco.x(), c.marcos[i].x(), 1e-9) << c.n << " celda " << i;
            EXPECT_NEAR(cs[i].marco.y(), c.marcos[i].y(), 1e-9) << c.n << " celda " << i;
            EXPECT_NEAR(cs[i].marco.width(), c.marcos[i].width(), 1e-9) << c.n << " celda " << i;
            EXPECT_NEAR(cs[i].marco.height(), c.marcos[i].height(), 1e-9) << c.n << " celda " << i;
            EXPECT_EQ(cs[i].indice, int(i));
            EXPECT_EQ(cs[i].mas, i == 3 ? c.mas : 0);
        }
        EXPECT_NEAR(GeometriaAlbum::tamano(c.n).width(), c.total.width(), 1e-9);
        EXPECT_NEAR(GeometriaAlbum::tamano(c.n).height(), c.total.height(), 1e-9);
    }
}
