// The typing dots in virtual time.
#include "zentu/chat/Escribiendo.h"

#include "plataforma/base/Reloj.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

TEST(Escribiendo, PuntosQueSubenPorTurnoEnTiempoVirtual) {
    // Each dot rests at 0.35 and peaks at 1, the second 0.7 rad and the third 1.4 rad behind.
    const double pi = std::numbers::pi;
    EXPECT_DOUBLE_EQ(Escribiendo::opacidad(0, 0), 0.35);
    EXPECT_DOUBLE_EQ(Escribiendo::opacidad(0, pi / 2), 1.0);
    EXPECT_DOUBLE_EQ(Escribiendo::opacidad(1, pi / 2 + 0.7), 1.0);
    EXPECT_DOUBLE_EQ(Escribiendo::opacidad(2, pi / 2 + 1.4), 1.0);
    EXPECT_DOUBLE_EQ(Escribiendo::opacidad(0, 1.5 * pi), 0.35);
    EXPECT_DOUBLE_EQ(Escribiendo::opacidad(2, 0.5), 0.35);

    RelojVirtual reloj;
    Escribiendo e(Esquema::oscuro, reloj);
    EXPECT_EQ(e.size(), QSize(50, 26));
    e.show();
    EXPECT_DOUBLE_EQ(e.fase(), 0);
    for (int i = 0; i < 9; ++i) reloj.avanzar(1.0 / 30);  // 0.3 s: a quarter of the cycle
    EXPECT_NEAR(e.fase(), pi / 2, 1e-6);
    for (int i = 0; i < 27; ++i) reloj.avanzar(1.0 / 30);  // 1.2 s: starts again from 0
    EXPECT_NEAR(std::fmod(e.fase() + 1e-6, 2 * pi), 0, 1e-5);
    // Hidden, it stops asking for frames; shown again, it starts from 0.
    e.hide();
    EXPECT_EQ(reloj.pendientes(), 0);
    reloj.avanzar(0.5);
    e.show();
    EXPECT_DOUBLE_EQ(e.fase(), 0);
}
