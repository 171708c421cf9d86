// The tray icon docked in a real panel's XEmbed tray (trayer) whose shade differs from the
// desktop's light scheme, or matches it. Its ink follows the panel, so that the icon stands out
// from it. (Drawn by a StatusNotifierItem host instead: X11BandejaTest, a process of its own, as Qt
// chooses the kind of tray once a process.)
#include "TintaIcono.h"
#include "comun/Ayudas.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/app/Bandeja.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace tintaicono;

struct Caso {
    const char* nombre;
    const char* tinte;  // trayer's tint of the panel
    bool oscuro;        // the panel reads dark
};

class X11IconoBandeja : public ::testing::TestWithParam<Caso> {};

TEST_P(X11IconoBandeja, ElIconoDestacaSobreLaBarra) {
    const Caso caso = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) GTEST_SKIP() << "sin trayer";
    // The previous case's panel lets its tray go as it ends.
    if (!pruebas::esperarHasta([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        GTEST_SKIP() << "ya hay una bandeja";
    ASSERT_EQ(EsquemaColor::sistema().actual(), Esquema::claro);
    QScreen* pantalla = QGuiApplication::primaryScreen();
    ASSERT_TRUE(pantalla);

    // A 96 × 32 panel in the top right corner, of the case's shade.
    Barra trayer(caso.tinte, pantalla->geometry().width());
    ASSERT_TRUE(trayer.arrancada());
    ASSERT_TRUE(pruebas::esperarHasta([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    const QRect zona = trayer.zona();
    auto ver = [&] { return pantalla->grabWindow(0, zona.x(), zona.y(), zona.width(), zona.height()).toImage(); };
    QColor barra;
    const bool pintada = pruebas::esperarHasta(
        [&] {
            barra = ver().pixelColor(zona.width() / 2, zona.height() / 2);
            return caso.oscuro ? luma(barra) < 40 : luma(barra) > 200;
        },
        10000);
    ASSERT_TRUE(pintada) << barra.name().toStdString();

    Bandeja bandeja;
    MenuBandeja::Datos datos;
    bandeja.montar(datos);
    ASSERT_TRUE(bandeja.item()->isVisible());

    // The icon it hands the tray.
    const auto icono = [&] { return bandeja.item()->icon().pixmap(QSize(22, 22)).toImage(); };
    QColor ink;
    EXPECT_TRUE(pruebas::esperarHasta([&] { return contraste(ink = tinta(icono()), barra) >= 4.5; }, 10000))
        << "tinta " << ink.name().toStdString() << " sobre " << barra.name().toStdString() << ": "
        << contraste(ink, barra);
    icono().scaled(88, 88).save(pruebas::carpetaArtefactos("app") + QStringLiteral("/bandeja-%1-icono.png").arg(caso.nombre));
    // Docked: what the screen shows. Waits until the icon is drawn (part of the panel no longer has
    // the panel's colour), then counts the pixels that stand well apart from it.
    int destacan = 0;
    QImage vista;
    const bool dibujado = pruebas::esperarHasta(
        [&] {
            vista = ver();
            int distintos = 0;
            destacan = 0;
            for (int y = 0; y < vista.height(); ++y)
                for (int x = 0; x < vista.width(); ++x) {
                    const double d = std::abs(luma(vista.pixelColor(x, y)) - luma(barra));
                    if (d > 6) ++distintos;
                    if (d > 110) ++destacan;
                }
            return distintos >= 30 && destacan >= 40;
        },
        10000);
    vista.scaled(vista.size() * 4).save(pruebas::carpetaArtefactos("app") + QStringLiteral("/bandeja-%1.png").arg(caso.nombre));
    EXPECT_TRUE(dibujado) << destacan;
}

INSTANTIATE_TEST_SUITE_P(Barras, X11IconoBandeja,
                         ::testing::Values(Caso{"oscura", "0x181818", true}, Caso{"clara", "0xe8e8e8", false}),
                         [](const ::testing::TestParamInfo<Caso>& i) {
                             return QString::fromLatin1(i.param.nombre).remove(u'-').toStdString();
                         });

}  // namespace
