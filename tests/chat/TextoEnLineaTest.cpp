// The inline reader of the bubbles' text: each input and the exact HTML it becomes.
#include "zentu/chat/TextoEnLinea.h"

#include <gtest/gtest.h>

namespace {

// Links take this colour.
const QColor kTinta(10, 10, 10);

#define CODIGO "<code style=\"font-family:'DejaVu Sans Mono',monospace\">"
#define ENLACE(url) "<a href=\"" url "\" style=\"color:#0a0a0a;text-decoration:underline\">"

struct Caso {
    const char* entrada;
    const char* html;
};

const Caso kCasos[] = {
    // Plain text and what HTML must not read as its own.
    {"", ""},
    {"hola", "hola"},
    {"a < b & c > d", "a &lt; b &amp; c &gt; d"},
    {"dijo \"sí\"", "dijo &quot;sí&quot;"},
    {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"uno\ndos", "uno<br>dos"},
    // Block syntax stays as typed.
    {"# Título\n- uno\n> cita", "# Título<br>- uno<br>&gt; cita"},
    {"1. primero", "1. primero"},
    // Strong, emphasis, strikethrough.
    {"**negrita**", "<b>negrita</b>"},
    {"__negrita__", "<b>negrita</b>"},
    {"*cursiva* y _cursiva_", "<i>cursiva</i> y <i>cursiva</i>"},
    {"~~tachado~~", "<s>tachado</s>"},
    // Code: its content as typed, escaped, marks inside it not read.
    {"usa `a < b` aquí", "usa " CODIGO "a &lt; b</code> aquí"},
    {"`**no**`", CODIGO "**no**</code>"},
    {"``a ` b``", CODIGO "a ` b</code>"},
    // Links: web and mail only; the address encoded and escaped, the label read.
    {"[la web](https://zentu.ai/x?a=1&b=2)", ENLACE("https://zentu.ai/x?a=1&amp;b=2") "la web</a>"},
    {"[escríbenos](mailto:hola@zentu.ai)", ENLACE("mailto:hola@zentu.ai") "escríbenos</a>"},
    {"[**fuerte**](http://a.b)", ENLACE("http://a.b") "<b>fuerte</b></a>"},
    {"[abre](file:///etc/passwd)", "abre"},
    {"[x](javascript:alert(1))", "x)"},
    // A bare address stays text; underscores inside it are no emphasis.
    {"ve a https://zentu.ai/a_b_c", "ve a https://zentu.ai/a_b_c"},
    // Nested.
    {"**negrita _y cursiva_**", "<b>negrita <i>y cursiva</i></b>"},
    {"**[enlace](http://a.b)**", "<b>" ENLACE("http://a.b") "enlace</a></b>"},
    {"~~*ambas*~~", "<s><i>ambas</i></s>"},
    // Not marks: unclosed, inside words, with a space inside.
    {"**sin cerrar", "**sin cerrar"},
    {"*sola", "*sola"},
    {"`sin fin", "`sin fin"},
    {"[a](http://x", "[a](http://x"},
    {"[solo corchetes]", "[solo corchetes]"},
    {"archivo_de_ventas.pdf", "archivo_de_ventas.pdf"},
    {"2 * 3 * 4", "2 * 3 * 4"},
    {"** nada **", "** nada **"},
    // Escapes: a backslash before punctuation keeps it literal; before a letter it stays.
    {"\\*literal\\*", "*literal*"},
    {"\\<b\\>", "&lt;b&gt;"},
    {"C:\\datos", "C:\\datos"},
};

}  // namespace

TEST(TextoEnLinea, CadaEntradaConSuHtml) {
    for (const Caso& c : kCasos) {
        const QString entrada = QString::fromUtf8(c.entrada);
        EXPECT_EQ(enLinea(entrada, kTinta).toStdString(), std::string(c.html)) << "entrada: " << c.entrada;
    }
}
