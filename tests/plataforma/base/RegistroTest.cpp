// Log lines: whatever a line carries stays one line, and a huge value is cut in the middle with
// the count of what went, so the fixed texts at both ends stay readable.
#include "plataforma/base/Registro.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Gathers every line Registro hands to its observer while this object lives. The destructor
// installs an empty observer so later writes do not reach a list that no longer exists.
struct Observadas {
    QStringList lineas;
    Observadas() {
        Registro::observar([this](const QString& l) { lineas << l; });
    }
    ~Observadas() { Registro::observar({}); }
};

TEST(Registro, UnValorEnormeSeCortaDiciendoCuanto) {
    // 30 Mi characters, far beyond kLargoMaximo, so the line has to be cut.
    const QString valor(30 * 1024 * 1024, QLatin1Char('x'));
    struct Caso {
        const char* que;
        QString linea, empieza, termina;
        qsizetype omitidos;
    };
    const QString largo = QString(Registro::kLargoMaximo, QLatin1Char('a'));
    // omitidos is the whole line minus the kCabeza characters kept at the start and the kCola kept
    // at the end. "[chat] ahora hablas con " is 24 characters, so that case drops 24 +
    // valor.size() - kCabeza - kCola. In the middle case, 18 and 13 are the texts around the
    // value. A line exactly kLargoMaximo long is left as it is.
    const std::vector<Caso> casos = {
        {"justo en el tope", largo, largo, largo, 0},
        {"valor al final", "[chat] ahora hablas con " + valor, "[chat] ahora hablas con xxx", "xxx",
         24 + valor.size() - Registro::kCabeza - Registro::kCola},
        {"valor en medio", "[chat] hablar con " + valor + " · sin enviar", "[chat] hablar con xx", "xx · sin enviar",
         18 + valor.size() + 13 - Registro::kCabeza - Registro::kCola},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        Observadas o;
        Registro::escribir(c.linea);
        ASSERT_EQ(o.lineas.size(), 1);
        const QString& l = o.lineas.first();
        // A loose upper bound that leaves room for the marker; the exact size is checked below.
        EXPECT_LE(l.size(), Registro::kLargoMaximo + 60);
        EXPECT_TRUE(l.startsWith(c.empieza));
        EXPECT_TRUE(l.endsWith(c.termina));
        if (c.omitidos == 0) {
            EXPECT_EQ(l, c.linea);
        } else {
            EXPECT_TRUE(l.contains(QStringLiteral("… [%1 caracteres omitidos] …").arg(c.omitidos))) << l.mid(1490, 60).toStdString();
            // The cut line is exactly head plus tail plus the marker. The marker grows with the
            // digit count of the number it carries, so its length is computed rather than fixed.
            EXPECT_EQ(l.size(), Registro::kCabeza + Registro::kCola +
                                    QStringLiteral("… [%1 caracteres omitidos] …").arg(c.omitidos).size());
        }
    }
}

TEST(Registro, ElCorteNoParteUnCaracterNiDejaSaltos) {
    // Emoji (two UTF-16 units each) and line feeds straddle both cut points.
    QString valor;
    // Alternating line feeds and two-unit emoji means that, whatever kCabeza and kCola are, a
    // newline or half of a surrogate pair falls at each cut point.
    for (int i = 0; i < 3000; ++i) valor += (i % 2 ? QStringLiteral("😀") : QStringLiteral("\n"));
    Observadas o;
    Registro::escribir(QStringLiteral("[chat] ") + valor);
    ASSERT_EQ(o.lineas.size(), 1);
    const QString& l = o.lineas.first();
    EXPECT_FALSE(l.contains(QLatin1Char('\n')));
    // Walks the line unit by unit in UTF-16. Every high surrogate must be followed by a low one,
    // and no low surrogate may stand alone, so neither cut split a character.
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (l.at(i).isHighSurrogate()) {
            ASSERT_TRUE(i + 1 < l.size() && l.at(i + 1).isLowSurrogate()) << i;
            ++i;
        } else {
            ASSERT_FALSE(l.at(i).isLowSurrogate()) << i;
        }
    }
    EXPECT_TRUE(l.contains(QStringLiteral("caracteres omitidos")));
}

}  // namespace
