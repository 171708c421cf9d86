// The overlay scroll bar as the owner meets it on a real X screen: the real pointer's wheel, hover
// and drag (xdotool), the keys through the area, and the program scrolling on its own. It is drawn
// while the content moves at the owner's hand or under the pointer, fades after the quiet (on the
// test's clock), takes none of the content's width, is gone while the content fits, and a screen
// reader finds it as a scroll bar with its value, drawn or not.
#include "zentu/controles/BarraSuperpuesta.h"

#include "comun/Ayudas.h"
#include "comun/PantallaX11.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "apariencia/Tipo.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

QString num(int n) { return QString::number(n); }

// A window with a scroll area holding a block `alto` tall, its bar an overlay one on the test's
// clock, shown at a fixed place on the screen with the pointer away from it.
struct Banco {
    explicit Banco(int alto) : ventana(std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint)) {
        auto* capa = new QVBoxLayout(ventana.get());
        capa->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(ventana.get());
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setFocusPolicy(Qt::StrongFocus);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        barra = BarraSuperpuesta::poner(area, Qt::Vertical, QColor(60, 60, 60, 200), QMargins(2, 2, 2, 2), reloj);
        contenido = new QWidget;
        contenido->setMinimumHeight(alto);
        area->setWidget(contenido);
        capa->addWidget(area);
        pruebas::xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        listo = pruebas::ponerEn(*ventana, QRect(200, 150, 300, 200));
        QApplication::setActiveWindow(ventana.get());
        area->setFocus(Qt::OtherFocusReason);
        pruebas::asentar();
    }
    QPoint global(QPoint p) const { return area->mapToGlobal(p); }
    void apuntar(QPoint local) const {
        const QPoint g = global(local);
        pruebas::xdotool({QStringLiteral("mousemove"), num(g.x()), num(g.y())});
    }
    void rueda(int veces = 3) const {
        apuntar(area->rect().center());
        pruebas::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), num(veces), QStringLiteral("5")});
    }
    // The bar's handle's middle, in the area.
    QPoint asa() const {
        QStyleOptionSlider op;
        op.initFrom(barra);
        op.orientation = barra->orientation();
        op.minimum = barra->minimum();
        op.maximum = barra->maximum();
        op.sliderPosition = barra->sliderPosition();
        op.sliderValue = barra->value();
        op.pageStep = barra->pageStep();
        op.singleStep = barra->singleStep();
        const QRect r = barra->style()->subControlRect(QStyle::CC_ScrollBar, &op, QStyle::SC_ScrollBarSlider, barra);
        return barra->mapTo(area, r.center());
    }
    // After the quiet the bar fades (the fade itself on real time).
    bool seApaga() {
        reloj.avanzar(BarraSuperpuesta::kReposo);
        return pruebas::esperarHasta([&] { return !barra->mostrada(); });
    }

    RelojVirtual reloj;
    std::unique_ptr<QWidget> ventana;
    QScrollArea* area = nullptr;
    BarraSuperpuesta* barra = nullptr;
    QWidget* contenido = nullptr;
    bool listo = false;
};

// The bar among the area's accessible descendants, as a screen reader walks them.
QAccessibleInterface* barraAccesible(QAccessibleInterface* i, int hondo = 0) {
    if (!i || hondo > 4) return nullptr;
    if (i->role() == QAccessible::ScrollBar) return i;
    for (int k = 0; k < i->childCount(); ++k)
        if (QAccessibleInterface* b = barraAccesible(i->child(k), hondo + 1)) return b;
    return nullptr;
}

struct Caso {
    const char* nombre;
    int alto;                                   // the content's height (the area is 200 tall)
    std::function<void(Banco&)> mover;          // what the owner (or the program) does
    bool muestra;                               // the bar is drawn after it
    bool sigue = false;                         // ... and stays past the quiet until the pointer leaves
};

}  // namespace

TEST(X11BarraSuperpuesta, SeMuestraAlMoverYSeApagaEnReposo) {
    const std::vector<Caso> casos = {
        {"cabe: ni la rueda la muestra", 120, [](Banco& b) { b.rueda(); }, false},
        {"rueda", 1200, [](Banco& b) { b.rueda(); }, true},
        {"teclas", 1200, [](Banco& b) { QTest::keyClick(b.area, Qt::Key_PageDown); }, true},
        {"el programa se desplaza solo", 1200, [](Banco& b) { b.barra->setValue(300); }, false},
        {"el programa lo avisa", 1200, [](Banco& b) { b.barra->setValue(300); b.barra->mostrar(); }, true},
        {"puntero encima del borde", 1200, [](Banco& b) { b.apuntar(QPoint(b.area->width() - 3, 100)); }, true, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Banco b(c.alto);
        ASSERT_TRUE(b.listo);
        const bool cabe = c.alto <= b.area->height();
        // Nothing drawn before anyone scrolls; the content has the area's whole width, and keeps it.
        EXPECT_FALSE(b.barra->mostrada());
        EXPECT_EQ(b.barra->isVisible(), !cabe);
        EXPECT_EQ(b.area->viewport()->width(), b.area->width());
        const int ancho = b.contenido->width();
        EXPECT_EQ(ancho, b.area->width());
        const int antes = b.barra->value();
        c.mover(b);
        if (c.muestra) {
            ASSERT_TRUE(pruebas::esperarHasta([&] { return b.barra->mostrada(); })) << b.barra->value();
        } else {
            pruebas::asentar();
            pruebas::girar(100);  // the pointer's events reach the program
            EXPECT_FALSE(b.barra->mostrada());
        }
        if (!cabe && c.nombre != std::string("puntero encima del borde")) {
            EXPECT_GT(b.barra->value(), antes);
        }
        EXPECT_EQ(b.contenido->width(), ancho);
        EXPECT_EQ(b.area->viewport()->width(), b.area->width());
        if (c.sigue) {
            // Under the pointer it stays, however long the quiet; it fades once the pointer leaves.
            b.reloj.avanzar(3 * BarraSuperpuesta::kReposo);
            pruebas::girar(2 * BarraSuperpuesta::kDesvanecerMs);
            EXPECT_TRUE(b.barra->mostrada());
            EXPECT_TRUE(b.barra->encima());
            b.apuntar(QPoint(40, 100));
            ASSERT_TRUE(pruebas::esperarHasta([&] { return !b.barra->encima(); }));
        }
        if (c.muestra) {
            EXPECT_TRUE(b.seApaga());
        }
    }
}

// Shown under the pointer, its handle is dragged by the real pointer; the drag keeps it drawn.
TEST(X11BarraSuperpuesta, SeArrastra) {
    Banco b(1200);
    ASSERT_TRUE(b.listo);
    const QPoint asa = b.asa();
    b.apuntar(QPoint(b.area->width() - 4, asa.y()));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return b.barra->mostrada(); }));
    pruebas::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return b.barra->isSliderDown(); }));
    b.apuntar(QPoint(b.area->width() - 4, asa.y() + 60));
    EXPECT_TRUE(pruebas::esperarHasta([&] { return b.barra->value() > 0; }));
    b.reloj.avanzar(3 * BarraSuperpuesta::kReposo);
    EXPECT_TRUE(b.barra->mostrada());
    pruebas::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !b.barra->isSliderDown(); }));
    b.apuntar(QPoint(40, 100));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !b.barra->encima(); }));
    EXPECT_TRUE(b.seApaga());
}

// A screen reader finds the bar, with its value, whether it is drawn or not; the keys scroll the
// area all the same.
TEST(X11BarraSuperpuesta, UnLectorLaEncuentraConSuValor) {
    Banco b(1200);
    ASSERT_TRUE(b.listo);
    QAccessibleInterface* barra = barraAccesible(QAccessible::queryAccessibleInterface(b.area));
    ASSERT_NE(barra, nullptr);
    EXPECT_EQ(barra->object(), b.barra);
    EXPECT_FALSE(barra->state().invisible);
    ASSERT_NE(barra->valueInterface(), nullptr);
    EXPECT_EQ(barra->valueInterface()->currentValue().toInt(), 0);
    for (int i = 0; i < 10 && b.barra->value() < b.barra->maximum(); ++i) QTest::keyClick(b.area, Qt::Key_PageDown);
    EXPECT_EQ(b.barra->value(), b.barra->maximum());
    EXPECT_TRUE(b.barra->mostrada());
    ASSERT_TRUE(b.seApaga());
    barra = barraAccesible(QAccessible::queryAccessibleInterface(b.area));
    ASSERT_NE(barra, nullptr);
    EXPECT_FALSE(barra->state().invisible);
    EXPECT_EQ(barra->valueInterface()->currentValue().toInt(), b.barra->maximum());
}

// A card whose content runs past its foot, as the owner sees it resting and while scrolling it
// with the wheel: no bar at rest, a thin handle clear of the rounded corner while it moves.
TEST(X11BarraSuperpuesta, FotosDeUnaTarjetaLarga) {
    for (Esquema esquema : {Esquema::claro, Esquema::oscuro}) {
        auto* cuerpo = new QWidget;
        auto* pila = new QVBoxLayout(cuerpo);
        pila->setContentsMargins(16, 0, 16, 14);
        pila->setSpacing(10);
        const QColor tinta = esquema == Esquema::oscuro ? QColor(242, 242, 244) : QColor(26, 26, 28);
        for (int i = 1; i <= 24; ++i)
            pila->addWidget(etiqueta(QStringLiteral("Ventas norte respondió a un cliente (%1)").arg(i),
                                     Tipo::fuente(12.5, QFont::Normal), tinta, cuerpo));
        auto* desplazable = new Desplazable(cuerpo);
        Tarjeta tarjeta(QStringLiteral("El día de tu negocio"), QSizeF(340, 300), [] {}, desplazable, esquema);
        tarjeta.setAttribute(Qt::WA_TranslucentBackground);
        tarjeta.setWindowFlag(Qt::FramelessWindowHint);
        ASSERT_TRUE(pruebas::ponerEn(tarjeta, QRect(QPoint(200, 150), tarjeta.sizeHint())));
        auto* area = desplazable->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        auto* barra = qobject_cast<BarraSuperpuesta*>(area->verticalScrollBar());
        ASSERT_NE(barra, nullptr);
        ASSERT_GT(barra->maximum(), 0);
        EXPECT_EQ(area->viewport()->width(), area->width());
        const auto foto = [&](const char* nombre) {
            QImage img(tarjeta.size() * 2, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(2);
            img.fill(esquema == Esquema::oscuro ? QColor(38, 48, 70) : QColor(160, 184, 216));
            QPainter p(&img);
            tarjeta.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            p.end();
            EXPECT_TRUE(img.save(pruebas::carpetaArtefactos("controles") + "/tarjeta-larga-" + nombre +
                                 (esquema == Esquema::oscuro ? "-oscuro.png" : "-claro.png")));
        };
        EXPECT_FALSE(barra->mostrada());
        foto("quieta");
        const QPoint centro = area->mapToGlobal(area->rect().center());
        pruebas::xdotool({QStringLiteral("mousemove"), QString::number(centro.x()), QString::number(centro.y()),
                          QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("5")});
        ASSERT_TRUE(pruebas::esperarHasta([&] { return barra->mostrada() && barra->value() > 0; }));
        foto("desplazando");
        pruebas::xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    }
}
