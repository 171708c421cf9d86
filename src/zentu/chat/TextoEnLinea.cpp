#include "zentu/chat/TextoEnLinea.h"

#include <QHash>
#include <QUrl>

namespace {

QString escapar(QStringView s) { return s.toString().toHtmlEscaped(); }

bool esPuntuacion(QChar c) { return c.isPunct() || c.isSymbol(); }

// A small inline-only reader of s[desde, hasta): what it does not recognise stays as typed.
QString leer(const QString& s, qsizetype desde, qsizetype hasta, const QColor& tinta) {
    QString out;
    qsizetype i = desde;
    const auto abreEn = [&](qsizetype pos, qsizetype largo) {
        return pos + largo < hasta && !s[pos + largo].isSpace();
    };
    // A search that found nothing from one place finds nothing from any later one, and one that
    // found something finds the same from any place up to it: remembered, so a text full of
    // unmatched marks is read in one pass instead of one pass per mark.
    struct Busqueda {
        qsizetype desde = -1, hallado = -1;
    };
    const auto recordada = [](Busqueda& b, qsizetype inicio, const auto& buscar) -> qsizetype {
        if (b.desde >= 0 && inicio >= b.desde && (b.hallado < 0 || inicio <= b.hallado)) return b.hallado;
        b = {inicio, buscar(inicio)};
        return b.hallado;
    };
    QHash<QString, Busqueda> cierres;
    QHash<qsizetype, Busqueda> comillas;
    Busqueda corchete, parentesis;
    // The closing run of `delim` after `inicio`, not preceded by a space; -1 when none.
    const auto cierre = [&](qsizetype inicio, const QString& delim) -> qsizetype {
        return recordada(cierres[delim], inicio, [&](qsizetype desdeAqui) -> qsizetype {
            for (qsizetype j = desdeAqui; j + delim.size() <= hasta; ++j) {
                if (s[j] == QLatin1Char('\\')) {
                    ++j;
                    continue;
                }
                if (QStringView(s).mid(j, delim.size()) != delim || s[j - 1].isSpace()) continue;
                // A single mark must not be half of a double one.
                if (delim.size() == 1 && ((j + 1 < hasta && s[j + 1] == delim[0]) || s[j - 1] == delim[0])) continue;
                // Underscores inside words are not emphasis.
                if (delim[0] == QLatin1Char('_') && j + delim.size() < hasta && s[j + delim.size()].isLetterOrNumber())
                    continue;
                return j;
            }
            return -1;
        });
    };
    while (i < hasta) {
        const QChar c = s[i];
        if (c == QLatin1Char('\\') && i + 1 < hasta && esPuntuacion(s[i + 1])) {
            out += escapar(QStringView(s).mid(i + 1, 1));
            i += 2;
            continue;
        }
        if (c == QLatin1Char('`')) {
            qsizetype n = 0;
            while (i + n < hasta && s[i + n] == QLatin1Char('`')) ++n;
            const QString marca(n, QLatin1Char('`'));
            const qsizetype fin = recordada(comillas[n], i + n, [&](qsizetype d) { return s.indexOf(marca, d); });
            if (fin >= 0 && fin + n <= hasta && fin > i + n) {
                out += QStringLiteral("<code style=\"font-family:'DejaVu Sans Mono',monospace\">") +
                       escapar(QStringView(s).mid(i + n, fin - i - n)) + QStringLiteral("</code>");
                i = fin + n;
                continue;
            }
            out += marca;
            i += n;
            continue;
        }
        if (c == QLatin1Char('[')) {
            const qsizetype cierra = recordada(corchete, i + 1, [&](qsizetype d) { return s.indexOf(QLatin1Char(']'), d); });
            if (cierra > i + 1 && cierra + 1 < hasta && s[cierra + 1] == QLatin1Char('(')) {
                const qsizetype finUrl =
                    recordada(parentesis, cierra + 2, [&](qsizetype d) { return s.indexOf(QLatin1Char(')'), d); });
                if (finUrl > cierra + 2 && finUrl < hasta) {
                    const QUrl url(s.mid(cierra + 2, finUrl - cierra - 2).trimmed(), QUrl::StrictMode);
                    const QString etiqueta = leer(s, i + 1, cierra, tinta);
                    const QString esquema = url.scheme().toLower();
                    if (url.isValid() && (esquema == QLatin1String("http") || esquema == QLatin1String("https") ||
                                          esquema == QLatin1String("mailto")))
                        out += QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:underline\">%3</a>")
                                   .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), tinta.name(), etiqueta);
                    else
                        out += etiqueta;
                    i = finUrl + 1;
                    continue;
                }
            }
        }
        struct Marca {
            QString delim;
            const char* abre;
            const char* cierra;
        };
        static const Marca marcas[] = {{QStringLiteral("**"), "<b>", "</b>"}, {QStringLiteral("__"), "<b>", "</b>"},
                                       {QStringLiteral("~~"), "<s>", "</s>"}, {QStringLiteral("*"), "<i>", "</i>"},
                                       {QStringLiteral("_"), "<i>", "</i>"}};
        bool hecho = false;
        for (const Marca& m : marcas) {
            const QString& d = m.delim;
            if (QStringView(s).mid(i, d.size()) != d || !abreEn(i, d.size())) continue;
            if (d[0] == QLatin1Char('_') && i > desde && s[i - 1].isLetterOrNumber()) continue;
            if (d.size() == 1 && i + 1 < hasta && s[i + 1] == d[0]) continue;
            const qsizetype fin = cierre(i + d.size() + 1, d);
            if (fin < 0) continue;
            out += QString::fromLatin1(m.abre) + leer(s, i + d.size(), fin, tinta) + QString::fromLatin1(m.cierra);
            i = fin + d.size();
            hecho = true;
            break;
        }
        if (hecho) continue;
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("<br>");
            ++i;
            continue;
        }
        // The characters up to the next one that may start a mark or a line go in at once.
        static const QString especiales = QStringLiteral("\\`[*_~\n");
        qsizetype j = i + 1;
        while (j < hasta && !especiales.contains(s[j])) ++j;
        out += escapar(QStringView(s).mid(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

QString enLinea(const QString& texto, const QColor& tinta) { return leer(texto, 0, texto.size(), tinta); }
