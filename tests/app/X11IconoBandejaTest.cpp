// The tray icon on a real panel (trayer) whose shade differs from the desktop's light scheme, or
// matches it: docked in the panel's XEmbed tray, or drawn by a StatusNotifierItem host (the
// tests' own on the session bus, the panel beside it). Its ink follows the panel, so that the
// icon stands out from it.
#include "comun/Ayudas.h"
#include "comun/PanelBandeja.h"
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
#include <memory>
#include <vector>

namespace {

double luma(QColor c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); }

// The contrast ratio of two colours, as the web's accessibility rules measure it (1 to 21).
double contraste(QColor a, QColor b) {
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
QColor tinta(const QImage& icono) {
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

struct Caso {
    const char* nombre;
    const char* tinte;  // trayer's tint of the panel
    bool oscuro;        // the panel reads dark
    bool sni;           // a StatusNotifierItem host draws the icon
};

class X11IconoBandeja : public ::testing::TestWithParam<Caso> {};

TEST_P(X11IconoBandeja, ElIconoDestacaSobreLaBarra) {
    const Caso caso = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) GTEST_SKIP() << "sin trayer";
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "ya hay una bandeja";
    ASSERT_EQ(EsquemaColor::sistema().actual(), Esquema::claro);
    QScreen* pantalla = QGuiApplication::primaryScreen();
    ASSERT_TRUE(pantalla);

    // A 96 × 32 panel in the top right corner, of the case's shade.
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"),
                 {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "96", "--height", "32",
                  "--transparent", "true", "--alpha", "0", "--tint", caso.tinte, "--expand", "false"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    struct Parar {
        QProcess& p;
        ~Parar() {
            p.terminate();
            p.waitForFinished(5000);
        }
    } parar{trayer};
    ASSERT_TRUE(pruebas::esperarHasta([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    const QRect zona(pantalla->geometry().right() - 95, 0, 96, 32);
    auto ver = [&] { return pantalla->grabWindow(0, zona.x(), zona.y(), zona.width(), zona.height()).toImage(); };
    QColor barra;
    const bool pintada = pruebas::esperarHasta(
        [&] {
            barra = ver().pixelColor(zona.width() / 2, zona.height() / 2);
            return caso.oscuro ? luma(barra) < 40 : luma(barra) > 200;
        },
        10000);
    ASSERT_TRUE(pintada) << barra.name().toStdString();

    std::unique_ptr<pruebas::PanelBandeja> anfitrion;
    if (caso.sni) {
        anfitrion = std::make_unique<pruebas::PanelBandeja>();
        ASSERT_TRUE(anfitrion->listo());
    }
    Bandeja bandeja;
    MenuBandeja::Datos datos;
    bandeja.montar(datos);
    ASSERT_TRUE(bandeja.item()->isVisible());

    // The icon as the panel draws it: the item's pictures over the bus, or what it hands the tray.
    QString item;
    if (caso.sni) {
        ASSERT_TRUE(pruebas::esperarHasta([&] { return !(item = anfitrion->items().value(0)).isEmpty(); }));
    }
    const auto icono = [&] {
        return caso.sni ? anfitrion->icono(item) : bandeja.item()->icon().pixmap(QSize(22, 22)).toImage();
    };
    QColor ink;
    EXPECT_TRUE(pruebas::esperarHasta([&] { return contraste(ink = tinta(icono()), barra) >= 4.5; }, 10000))
        << "tinta " << ink.name().toStdString() << " sobre " << barra.name().toStdString() << ": "
        << contraste(ink, barra);
    icono().scaled(88, 88).save(pruebas::carpetaArtefactos("app") + QStringLiteral("/bandeja-%1-icono.png").arg(caso.nombre));
    if (caso.sni) return;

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
                         ::testing::Values(Caso{"oscura", "0x181818", true, false}, Caso{"clara", "0xe8e8e8", false, false},
                                           Caso{"oscura-sni", "0x181818", true, true}),
                         [](const ::testing::TestParamInfo<Caso>& i) {
                             return QString::fromLatin1(i.param.nombre).remove(u'-').toStdString();
                         });

}  // namespace
