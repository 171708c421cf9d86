#include "compartido/IconoAlPedirlo.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

const QString kSvg = QStringLiteral(ZENTU_DIR_SERVICIO "/../../src/zentu/app/ai.zentu.voz.svg");

bool motorSvgCargado() {
    QFile f(QStringLiteral("/proc/self/maps"));
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("libqsvgicon");
}

}  // namespace

// Nothing of the SVG engine is loaded until a picture is asked for, and then every picture, at
// the sizes windows ask for and on a doubled screen too, is the one the SVG engine draws itself.
TEST(IconoAlPedirlo, LeeElArchivoAlPrimerDibujoYDibujaLoMismo) {
    ASSERT_TRUE(QFile::exists(kSvg));
    ASSERT_FALSE(motorSvgCargado());
    const QIcon diferido(new IconoAlPedirlo(kSvg));
    EXPECT_FALSE(diferido.isNull());
    EXPECT_TRUE(diferido.availableSizes().isEmpty());
    EXPECT_FALSE(motorSvgCargado());

    const QPixmap primero = diferido.pixmap(QSize(32, 32), 1.0);
    EXPECT_TRUE(motorSvgCargado());
    const QIcon directo(kSvg);
    EXPECT_EQ(primero.toImage(), directo.pixmap(QSize(32, 32), 1.0).toImage());
    for (const int lado : {16, 22, 24, 32, 48, 64, 128, 256})
        for (const qreal escala : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(std::to_string(lado) + " a " + std::to_string(escala));
            const QPixmap a = diferido.pixmap(QSize(lado, lado), escala), b = directo.pixmap(QSize(lado, lado), escala);
            EXPECT_EQ(a.size(), b.size());
            EXPECT_EQ(a.devicePixelRatio(), b.devicePixelRatio());
            EXPECT_EQ(a.toImage(), b.toImage());
            EXPECT_EQ(diferido.actualSize(QSize(lado, lado)), directo.actualSize(QSize(lado, lado)));
        }
    // A window's icon is made from the same sizes either way.
    EXPECT_EQ(diferido.availableSizes(), directo.availableSizes());
}
