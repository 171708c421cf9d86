#include "zentu/controles/Etiquetas.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

QFont letra() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    return f;
}

// A name that looks like markup is shown as written by a plain label, and read as markup only by
// the label made for texts of the program's own.
TEST(Etiquetas, LaPlanaMuestraElMarcadoTalCual) {
    QWidget padre;
    const QString nombre = QStringLiteral("<b>Ana</b>");
    const QFontMetricsF m(letra());
    struct Caso {
        const char* que;
        QLabel* l;
        QString dibujado;
    } casos[] = {
        {"etiquetaPlana", etiquetaPlana(nombre, letra(), Qt::black, Lineas::una, &padre), nombre},
        {"etiqueta", etiqueta(nombre, letra(), Qt::black, &padre), QStringLiteral("Ana")},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(c.l->parentWidget(), &padre) << c.que;
        EXPECT_EQ(c.l->palette().color(QPalette::WindowText), QColor(Qt::black)) << c.que;
        // As wide as what it draws (bold "Ana" is a little wider than plain, far narrower than the tags).
        EXPECT_NEAR(c.l->sizeHint().width(), m.horizontalAdvance(c.dibujado), m.horizontalAdvance(c.dibujado) * 0.15 + 2)
            << c.que;
    }
}

// With more lines a plain label grows taller as it narrows; with one it keeps to one line.
TEST(Etiquetas, LaPlanaDeVariasLineasCreceAlEstrecharse) {
    const QString texto = QStringLiteral("La cuenta no se borra: solo deja de estar en este equipo.");
    std::unique_ptr<QLabel> varias(etiquetaPlana(texto, letra(), Qt::black, Lineas::varias));
    std::unique_ptr<QLabel> una(etiquetaPlana(texto, letra(), Qt::black));
    const int alto = QFontMetricsF(letra()).height();
    EXPECT_TRUE(varias->hasHeightForWidth());
    EXPECT_GT(varias->heightForWidth(120), 2 * alto);
    EXPECT_FALSE(una->wordWrap());
    EXPECT_LT(una->sizeHint().height(), 2 * alto);
}

// Short of room, a cut label only draws its text shortened: it asks for room for the whole of
// it, shrinks to a few letters, and gives the whole text to a screen reader and as its tooltip.
TEST(Etiquetas, LaRecortadaGuardaElTextoEntero) {
    QWidget padre;
    const QString correo = QStringLiteral("reservas.hotel.tolmira@ejemplo.com");
    QLabel* l = recortada(correo, letra(), Qt::black, &padre);
    l->setGeometry(0, 0, 60, l->sizeHint().height());
    EXPECT_GE(l->sizeHint().width(), QFontMetricsF(letra()).horizontalAdvance(correo));
    EXPECT_LE(l->minimumSizeHint().width(), 24);
    EXPECT_EQ(l->text(), correo);
    EXPECT_EQ(l->toolTip(), correo);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), correo);
}

// A shortened name draws only what fits, but a screen reader hears the whole name (and so does its
// tooltip), never markup: a file name such as "<b>informe</b>.pdf" is a name, not bold text.
TEST(Etiquetas, ElNombreCortoSeOyeEntero) {
    QWidget padre;
    const QString largo = QStringLiteral("informe trimestral de ventas del segundo semestre.pdf");
    const QString marcado = QStringLiteral("<b>informe</b>.pdf");
    struct Caso {
        QString nombre;
        int ancho;
        bool cortado;
    } casos[] = {
        {largo, 80, true},
        {marcado, 400, false},
    };
    for (const Caso& c : casos) {
        auto* l = new NombreCorto(c.nombre, &padre);
        l->setFont(letra());
        l->setGeometry(0, 0, c.ancho, l->sizeHint().height());
        padre.show();  // a label is cut to its width as it is shown
        l->show();
        EXPECT_EQ(l->text() != c.nombre, c.cortado) << l->text().toStdString();
        if (c.cortado) {
            EXPECT_TRUE(l->text().contains(QChar(0x2026))) << l->text().toStdString();
        }
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        EXPECT_EQ(l->toolTip(), c.nombre);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), c.nombre);
    }
}

}  // namespace
