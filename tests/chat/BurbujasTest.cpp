// Grouping into bubbles, the bubble's parts and layout, inline styling, and pictures of every
// kind of bubble in both schemes (with the typing dots and the albums).
#include "zentu/chat/Burbujas.h"

#include "comun/Ayudas.h"
#include "comun/TextoDeBurbuja.h"
#include "plataforma/sesion/Escritorio.h"
#include "zentu/chat/Album.h"
#include "zentu/chat/Escribiendo.h"
#include "zentu/chat/FilaArchivo.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Vidrio.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using Mensaje = ChatZentu::Mensaje;
using Adjunto = ChatZentu::Adjunto;

// Fixed base instant in UTC for every message, so a message's date is only its offset in seconds
// from here and no result depends on the real clock or the time zone.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// Builds a message from an id, the side (deZentu true for the agent), the text and an offset in
// seconds. The offset becomes milliseconds after t0, so 2.5 gives t0 plus 2500 ms. The attachment
// and the author stay empty unless given.
Mensaje msg(QString id, bool deZentu, QString texto, double segundos, std::optional<Adjunto> a = {}, QString autor = {}) {
    Mensaje m;
    m.id = std::move(id);
    m.deZentu = deZentu;
    m.texto = std::move(texto);
    m.fecha = t0.addMSecs(qint64(segundos * 1000));
    m.adjunto = std::move(a);
    m.autor = std::move(autor);
    return m;
}
// Attachments are built as url, name and two flags: these helpers set the first flag for pictures,
// the second for the audio note, and neither for documents, whose url is just the name after a
// fixed prefix.
Adjunto foto(QString url, QString nombre = QStringLiteral("Imagen")) { return {QUrl(url), nombre, true, false}; }
Adjunto audio() { return {QUrl("http://x/a.m4a"), "nota.m4a", false, true}; }
Adjunto doc(QString nombre) { return {QUrl("http://x/" + nombre), nombre, false, false}; }

// Flattens a grouping into one string per group, joining the ids with '+', so groups {a,b} and {c}
// become "a+b" and "c". That lets each case state its expected grouping as a plain list.
QStringList ids(const QList<QList<Mensaje>>& grupos) {
    QStringList s;
    for (const auto& g : grupos) {
        QStringList uno;
        for (const Mensaje& m : g) uno << m.id;
        s << uno.join('+');
    }
    return s;
}

// Pictures of distinct colours, for albums.
struct Fotos {
    // The temporary folder holds every picture written below and is removed with the Fotos object,
    // so the URLs handed out are valid only while it lives.
    QTemporaryDir dir;
    // Writes a PNG of the given size filled with colour i modulo 5, so i = 7 uses the third
    // colour, with a translucent white circle of radius width/5 at its centre. The index and the
    // size both go into the file name, so two sizes of one index never overwrite each other.
    // Returns the file's URL as a string.
    QString url(int i, QSize tam = {800, 600}) {
        static const QColor colores[] = {QColor(230, 120, 60), QColor(60, 140, 220), QColor(90, 190, 110),
                                         QColor(200, 80, 160), QColor(240, 200, 60)};
        const QString ruta = dir.path() + QStringLiteral("/foto%1-%2x%3.png").arg(i).arg(tam.width()).arg(tam.height());
        QImage img(tam, QImage::Format_RGB32);
        img.fill(colores[i % 5]);
        QPainter p(&img);
        p.setBrush(QColor(255, 255, 255, 140));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(tam.width() / 2.0, tam.height() / 2.0), tam.width() / 5.0, tam.width() / 5.0);
        p.end();
        img.save(ruta);
        return QUrl::fromLocalFile(ruta).toString();
    }
};

}  // namespace

// Rules the cases pin down: a gap strictly under 10 s joins, exactly 10 s does not, and the gap is
// absolute, even backwards in time. It is measured from the previous message, so a chain can span
// far more than 10 s. A captioned picture only starts a group, a voice note or plain text never
// joins the one before, and agent messages never join anything.
TEST(Burbuja, AgruparFotosYArchivosDelDueno) {
    const QString u = "http://x/f.png";
    struct Caso {
        const char* que;
        QList<Mensaje> mensajes;
        QStringList grupos;
    };
    const Caso casos[] = {
        {"vacío", {}, {}},
        {"dos fotos a 3 s juntas; la tercera a 12 s aparte",
         {msg("a", false, "", 0, foto(u)), msg("b", false, "", 3, foto(u)), msg("c", false, "", 15, foto(u))},
         {"a+b", "c"}},
        {"cinco fotos en cadena, cada una a menos de 10 s de la anterior",
         {msg("a", false, "", 0, foto(u)), msg("b", false, "", 9, foto(u)), msg("c", false, "", 18, foto(u)),
          msg("d", false, "", 27, foto(u)), msg("e", false, "", 36, foto(u))},
         {"a+b+c+d+e"}},
        {"exactamente 10 s no junta",
         {msg("a", false, "", 0, foto(u)), msg("b", false, "", 10, foto(u))}, {"a", "b"}},
        {"hacia atrás en el tiempo también cuenta la diferencia absoluta",
         {msg("a", false, "", 5, foto(u)), msg("b", false, "", 0, foto(u))}, {"a+b"}},
        {"foto con texto y dos sin texto",
         {msg("a", false, "mira", 0, foto(u)), msg("b", false, "", 2, foto(u)), msg("c", false, " \n", 4, foto(u))},
         {"a+b+c"}},
        {"una foto con texto nunca se junta a la anterior",
         {msg("a", false, "", 0, foto(u)), msg("b", false, "y esta", 2, foto(u))}, {"a", "b"}},
        {"una nota de voz nunca se junta; dos fotos sí se juntan a ella",
         {msg("a", false, "", 0, foto(u)), msg("v", false, "", 2, audio()), msg("b", false, "", 4, foto(u)),
          msg("c", false, "", 6, doc("x.pdf"))},
         {"a", "v+b+c"}},
        {"un texto sin adjunto no abre grupo",
         {msg("t", false, "hola", 0), msg("a", false, "", 1, foto(u))}, {"t", "a"}},
        {"los mensajes del agente nunca se juntan",
         {msg("a", true, "", 0, foto(u)), msg("b", true, "", 1, foto(u)), msg("c", false, "", 2, foto(u))},
         {"a", "b", "c"}},
    };
    // Each grouping is compared as its id strings, and a failure names the case by its
    // description.
    for (const Caso& c : casos) EXPECT_EQ(ids(Burbuja::agrupar(c.mensajes)), c.grupos) << c.que;
}

// textoVisible drops a leading @handle only when text follows it and only on the owner's side.
// Leading spaces and dots, underscores or digits in the handle are accepted, while a lone handle,
// a handle mid-sentence or an agent's text is left untouched.
TEST(Burbuja, TextoSinMencionYLineaDeAutor) {
    struct Caso {
        Mensaje m;
        QString visible;
    };
    const Caso casos[] = {
        {msg("1", false, "@ventas ¿cuánto vendimos?", 0), "¿cuánto vendimos?"},
        {msg("2", false, "  @atención.cliente_2   hola", 0), "hola"},
        {msg("3", false, "@ventas", 0), "@ventas"},
        {msg("4", false, "hola @ventas qué tal", 0), "hola @ventas qué tal"},
        {msg("5", true, "@dueño mira esto", 0), "@dueño mira esto"},
    };
    for (const Caso& c : casos) EXPECT_EQ(Burbuja::textoVisible(c.m), c.visible) << c.m.texto.toStdString();

    struct Autor {
        Mensaje m;
        bool linea;
    };
    // An author line is expected only for agent messages whose author is neither empty nor one of
    // the two spellings in cases b and c; an owner's message never shows one, whatever its author.
    const Autor autores[] = {
        {msg("a", true, "hola", 0, {}, "Agente Ventas"), true}, {msg("b", true, "hola", 0, {}, "ZENTU"), false},
        {msg("c", true, "hola", 0, {}, "Zentu"), false},        {msg("d", true, "hola", 0, {}, ""), false},
        {msg("e", false, "hola", 0, {}, "Agente"), false},
    };
    for (const Autor& a : autores) {
        // The constructor takes the message, its group, a callback for opening an attachment and
        // the scheme; here each group holds only the message itself.
        Burbuja b(a.m, {a.m}, {}, Esquema::claro);
        EXPECT_EQ(b.muestraAutor(), a.linea) << a.m.autor.toStdString();
    }
    // Without text there is no text label at all.
    Burbuja vacia(msg("v", false, "", 0, doc("a.pdf")), {}, {}, Esquema::claro);
    // An attachment with empty text must leave no text label at all, not an empty one, so callers
    // must check for null before using etiquetaTexto.
    EXPECT_EQ(vacia.etiquetaTexto(), nullptr);
}

TEST(Burbuja, SoloEstilosEnLinea) {
    // The ink colour is passed to html, presumably for inline parts such as code or links; only
    // containment of fragments is checked, so the markup around each fragment stays free.
    const QColor tinta(10, 10, 10);
    struct Caso {
        const char* md;
        const char* contiene;
    };
    // Each case gives the source and a fragment that must appear in the HTML. Inline marks become
    // tags, < and & are escaped both in text and in URLs, block syntax becomes plain lines joined
    // by <br>, and backslash escapes yield the literal mark.
    const Caso casos[] = {
        {"**negrita**", "<b>negrita</b>"},
        {"__negrita__", "<b>negrita</b>"},
        {"*cursiva* y _cursiva_", "<i>cursiva</i> y <i>cursiva</i>"},
        {"~~tachado~~", "<s>tachado</s>"},
        {"usa `a < b` aquí", ">a &lt; b</code> aquí"},
        {"[la web](https://zentu.ai/x?a=1&b=2)", "<a href=\"https://zentu.ai/x?a=1&amp;b=2\""},
        {"**[enlace](http://a.b)**", "<b><a href=\"http://a.b\""},
        // Block syntax stays as typed.
        {"# Título\n- uno\n> cita", "# Título<br>- uno<br>&gt; cita"},
        {"1. primero", "1. primero"},
        // Not emphasis: inside words, unclosed, or with spaces inside the marks.
        {"archivo_de_ventas.pdf", "archivo_de_ventas.pdf"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"**sin cerrar", "**sin cerrar"},
        {"\\*literal\\*", "*literal*"},
        // Links that are not web or mail stay plain text.
        {"[abre](file:///etc/passwd)", "abre"},
        {"[x](javascript:alert(1))", "x"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    };
    for (const Caso& c : casos) {
        // Each case source is read as UTF-8 so the accented characters in the cases reach the
        // converter intact.
        const QString h = Burbuja::html(QString::fromUtf8(c.md), tinta);
        EXPECT_TRUE(h.contains(QString::fromUtf8(c.contiene))) << c.md << " -> " << h.toStdString();
    }
    // Containment of "abre" would also pass if a link were produced around it, so the absence of
    // any href is checked on its own.
    EXPECT_FALSE(Burbuja::html("[abre](file:///etc/passwd)", tinta).contains("href"));
    // Heading syntax must not produce a heading element, only the literal '#' text seen in the
    // cases above.
    EXPECT_FALSE(Burbuja::html("# Título", tinta).contains("<h1"));
}

// A bubble's worth of marks that never close (what a hostile or broken message may hold) stays
// plain text, and styles that do close after them still apply.
TEST(Burbuja, MarcasSinCerrarEnUnTextoLargo) {
    const QColor tinta(10, 10, 10);
    // Each pattern is repeated to about the maximum text length: "* " is 2 characters repeated n/2
    // times, giving n characters, so the converter meets as many open marks as a bubble can hold.
    const qsizetype n = Burbuja::kMaximoTexto;
    struct Caso {
        const char* que;
        QString texto;
        QString sin;       // must not appear
        QString contiene;  // must appear
    };
    // Each case names a tag that must not appear, because none of its marks close, and a fragment
    // that must, showing the marks were kept as typed; the last case checks that a closed bold
    // after many open marks still applies.
    const Caso casos[] = {
        {"asteriscos sueltos", QString("* ").repeated(n / 2), "<i>", "* * * *"},
        {"dobles sin cerrar", QString("**a ").repeated(n / 4), "<b>", "**a **a"},
        {"guiones bajos", QString("_a ").repeated(n / 3), "<i>", "_a _a"},
        {"corchetes", QString("[a").repeated(n / 2), "<a ", "[a[a[a"},
        {"al final se cierra", QString("*a ").repeated(n / 3) + "**fin**", "<i>", "<b>fin</b>"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        const QString h = Burbuja::html(c.texto, tinta);
        EXPECT_FALSE(h.contains(c.sin));
        EXPECT_TRUE(h.contains(c.contiene));
    }
}

// A text without marks is put in its document as it is; it must read, lay out and draw exactly
// as its rich text (the way every other text goes in) does.
TEST(Burbuja, UnTextoSinMarcasSeVeComoSuTextoRico) {
    // The texts cover doubled spaces, a newline, leading and trailing spaces, blank lines, one
    // unbreakable long word, accents, an emoji, HTML-special characters, quotes and a tab, all
    // places where a plain path and a rich path could diverge.
    const QString textos[] = {
        "Vale.",
        "Hola,  con dos espacios y\nuna línea nueva",
        "  espacios al principio y al final  ",
        "\n\nlíneas en blanco antes y después\n\n",
        QString("palabramuylargasinespacios").repeated(8),
        "Ñandú 🎉 señal < 3 & > 1 \"comillas\" 'simples'\tcon tabulador",
    };
    for (const QString& t : textos) {
        SCOPED_TRACE(t.toStdString());
        // An agent message with no marks, which the label holds as plain text rather than
        // converted HTML.
        const Burbuja b(msg("p", true, t, 0), {}, {}, Esquema::claro);
        ASSERT_NE(b.etiquetaTexto(), nullptr);
        QTextDocument* plano = b.etiquetaTexto()->document();
        // The rich document copies the margin, font and text option of the label's document, so
        // only the way the content went in differs between the two.
        QTextDocument rico;
        rico.setDocumentMargin(plano->documentMargin());
        rico.setDefaultFont(plano->defaultFont());
        rico.setDefaultTextOption(plano->defaultTextOption());
        // The rich document is filled from html with the light scheme's ink, the way a text with
        // marks would go in.
        rico.setHtml(Burbuja::html(t, Paleta(Esquema::claro).tinta));
        EXPECT_EQ(plano->toPlainText(), rico.toPlainText());
        EXPECT_EQ(plano->blockCount(), rico.blockCount());
        // A wide width and a narrow one; at 120 the long word and the longer lines must wrap the
        // same way in both documents.
        for (const int ancho : {340, 120}) {
            plano->setTextWidth(ancho);
            rico.setTextWidth(ancho);
            EXPECT_EQ(plano->idealWidth(), rico.idealWidth()) << ancho;
            EXPECT_EQ(plano->size(), rico.size()) << ancho;
            auto dibujo = [&](QTextDocument& d) {
                // Each document is drawn on white into an image as wide as the layout width and as
                // tall as the document rounded up, and the two images must match pixel for pixel.
                QImage img(QSize(ancho, int(std::ceil(d.size().height()))), QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::white);
                QPainter p(&img);
                d.documentLayout()->draw(&p, {});
                return img;
            };
            EXPECT_EQ(dibujo(*plano), dibujo(rico)) << ancho;
        }
    }
}

// The list uses a bubble it let go of for the next message it shows: once given the new message,
// it shows, reads and opens as a bubble built for that message would.
TEST(Burbuja, UnaBurbujaUsadaOtraVezEsComoUnaNueva) {
    QString largo;
    while (largo.size() < 2 * Burbuja::kMaximoTexto) largo += QStringLiteral("Una frase de un mensaje muy largo. ");
    // The messages cover an author line with marks, a short owner text, a file with a caption, a
    // file alone, a folded long text and a two-line text.
    const Mensaje casos[] = {
        msg("a", true, "Hoy van **1.240 €** en [el panel](https://zentu.ai).", 0, {}, "Agente Ventas"),
        msg("b", false, "Vale.", 1),
        msg("c", false, "Te paso la hoja", 2, doc("ventas.xlsx")),
        msg("d", true, "", 3, doc("informe.pdf"), "Agente Ventas"),
        msg("e", true, largo, 4, {}, "Agente Ventas"),
        msg("f", false, "Hola,\nsegunda línea", 5),
    };
    const int ancho = 380;
    // Sizes the bubble to its height for 380, shows it, lets pending events run and grabs it, so
    // both bubbles are compared after layout and paint.
    auto puesta = [&](Burbuja& b) {
        b.resize(ancho, b.heightForWidth(ancho));
        b.show();
        QCoreApplication::processEvents();
        return b.grab().toImage();
    };
    // Every ordered pair of distinct messages is tried, so each kind of bubble is reused for each
    // other kind.
    for (const Mensaje& antes : casos)
        for (const Mensaje& ahora : casos) {
            if (antes.id == ahora.id) continue;
            SCOPED_TRACE((antes.id + " -> " + ahora.id).toStdString());
            std::vector<QUrl> abiertos;
            // Only the reused bubble gets the open callback; after poner it must still route a
            // click to the callback, for the new message's attachment.
            Burbuja usada(antes, {}, [&](const Adjunto& a) { abiertos.push_back(a.url); }, Esquema::claro);
            puesta(usada);
            // vaciar followed by poner is the reuse sequence; the second argument of poner is the
            // group, empty here as in the fresh bubble.
            usada.vaciar();
            usada.poner(ahora, {});
            Burbuja nueva(ahora, {}, {}, Esquema::claro);
            // The reused bubble must be pixel-identical to one built fresh for the same message at
            // the same width.
            EXPECT_EQ(puesta(usada), puesta(nueva));
            EXPECT_EQ(usada.mensaje().id, ahora.id);
            EXPECT_EQ(usada.muestraAutor(), nueva.muestraAutor());
            EXPECT_EQ(usada.pliegue() != nullptr, nueva.pliegue() != nullptr);
            ASSERT_EQ(usada.etiquetaTexto() != nullptr, nueva.etiquetaTexto() != nullptr);
            if (nueva.etiquetaTexto()) {
                EXPECT_EQ(usada.etiquetaTexto()->accessibleName(), nueva.etiquetaTexto()->accessibleName());
            }
            ASSERT_EQ(usada.areaAdjunto() != nullptr, nueva.areaAdjunto() != nullptr);
            // Nothing was clicked before, so after one click on the file row the callback must
            // have received exactly the new message's URL and nothing from the old one.
            if (auto* fila = qobject_cast<FilaArchivo*>(usada.areaAdjunto())) {
                EXPECT_TRUE(fila->isVisible());
                fila->click();
                EXPECT_EQ(abiertos, std::vector<QUrl>{ahora.adjunto->url});
            }
        }
}

// The list reuses bubbles while it is not on screen too (the chat closed during a burst): one given
// a message while hidden shows it, once shown, as a new bubble would, though its own size did not
// change (a text placed for the message before kept its height and lost its last lines).
TEST(Burbuja, UnaBurbujaUsadaMientrasNoSeVeEsComoUnaNueva) {
    // Short and long texts, with and without an author line, plus a file-only message, so the
    // height needed changes in both directions between any two of them.
    const Mensaje casos[] = {
        msg("a", true, "Listo, ya quedó.", 0, {}, "Agente Ventas"),
        msg("b", true, "Te mandé la cotización con los precios de mayo y la lista de sucursales que pediste.", 1),
        msg("c", true, "Línea uno\nLínea dos\nLínea tres", 2, {}, "Agente Ventas"),
        msg("d", false, "Vale, gracias por avisar, lo reviso en la tarde y te confirmo", 3),
        msg("e", true, "", 4, doc("informe.pdf"), "Agente Ventas"),
    };
    const int ancho = 380;
    for (const Mensaje& antes : casos)
        for (const Mensaje& ahora : casos) {
            if (antes.id == ahora.id) continue;
            SCOPED_TRACE((antes.id + " -> " + ahora.id).toStdString());
            // The bubble is a child of lista, so hiding lista hides it while it is emptied and
            // refilled, as in a closed chat.
            QWidget lista;
            lista.resize(ancho, 600);
            auto* usada = new Burbuja(antes, {}, {}, Esquema::claro, &lista);
            usada->resize(ancho, usada->heightForWidth(ancho));
            lista.show();
            QCoreApplication::processEvents();
            // Hidden before vaciar and poner, so the new message is placed while nothing is on
            // screen.
            lista.hide();
            usada->vaciar();
            usada->poner(ahora, {});
            usada->resize(ancho, usada->heightForWidth(ancho));  // as the list sizes what it takes
            lista.show();
            QCoreApplication::processEvents();
            Burbuja nueva(ahora, {}, {}, Esquema::claro);
            nueva.resize(ancho, nueva.heightForWidth(ancho));
            nueva.show();
            QCoreApplication::processEvents();
            // Size, text geometry and pixels must all match a fresh bubble shown the usual way,
            // which rules out a text label that kept the height of the previous message.
            EXPECT_EQ(usada->size(), nueva.size());
            if (nueva.etiquetaTexto()) {
                ASSERT_TRUE(usada->etiquetaTexto());
                EXPECT_EQ(usada->etiquetaTexto()->geometry(), nueva.etiquetaTexto()->geometry());
            }
            EXPECT_EQ(usada->grab().toImage(), nueva.grab().toImage());
        }
}

TEST(Burbuja, LadoAnchoYPartes) {
    Fotos f;
    const int ancho = 600;
    // The owner's bubble hugs the trailing edge, the agent's the leading one, both leaving 48.
    Burbuja mia(msg("1", false, "Hola, esto es un texto bastante largo que tiene que partirse en varias líneas "
                                "porque no cabe de ninguna manera en una sola línea de la burbuja.", 0),
                {}, {}, Esquema::claro);
    // Resized to a height of only 10; the assertion below shows the bubble does not keep that
    // height but takes its frame's.
    mia.resize(ancho, 10);
    mia.show();
    // The owner's long text fills almost the whole width, so the frame ends at the right edge and
    // starts between 48 and 88.
    EXPECT_EQ(mia.marcoBurbuja().right(), ancho);
    EXPECT_GE(mia.marcoBurbuja().left(), 48);
    EXPECT_LT(mia.marcoBurbuja().left(), 48 + 40);
    EXPECT_EQ(mia.height(), int(mia.marcoBurbuja().height()));
    Burbuja suya(msg("2", true, "Ok", 0, {}, "Ventas"), {}, {}, Esquema::claro);
    suya.resize(ancho, 10);
    suya.show();
    // The agent's frame starts at 0, and a two-letter text keeps it under 150 wide.
    EXPECT_EQ(suya.marcoBurbuja().left(), 0);
    EXPECT_LT(suya.marcoBurbuja().width(), 150);
    // Author, then text, 6 apart, inside 12 × 8 of padding.
    EXPECT_EQ(suya.etiquetaTexto()->geometry().left(), 12);
    // Left at the 12 of padding; the top exceeds 8 + 6 because the author line sits above the
    // text.
    EXPECT_GT(suya.etiquetaTexto()->geometry().top(), 8 + 6);

    // An album's caption wraps at 240 even in a wide list; a single message's does not.
    const QString largo = "Un pie de foto largo que pasaría de doscientos cuarenta puntos sin ninguna duda alguna.";
    // A captioned picture plus a second picture passed as its group makes an album, whose frame is
    // exactly 240 plus 12 of padding on each side.
    const Mensaje a = msg("a", false, largo, 0, foto(f.url(0)));
    const Mensaje b = msg("b", false, "", 1, foto(f.url(1)));
    Burbuja album(a, {a, b}, {}, Esquema::claro);
    album.resize(800, 10);
    album.show();
    EXPECT_LE(album.etiquetaTexto()->width(), 240);
    EXPECT_EQ(album.marcoBurbuja().width(), 240 + 24);
    // The same caption on a plain text message in the same 800-wide list takes more than 240, so
    // the 240 limit belongs to albums.
    Burbuja sola(msg("s", false, largo, 0), {}, {}, Esquema::claro);
    sola.resize(800, 10);
    sola.show();
    EXPECT_GT(sola.etiquetaTexto()->width(), 240);

    // A long token without spaces breaks inside the bubble instead of running out of it.
    Burbuja token(msg("k", true, "Clave: " + QString(300, 'x'), 0), {}, {}, Esquema::claro);
    token.resize(400, 10);
    token.show();
    pruebas::asentar();
    // The agent's bubble keeps the 48 free on its trailing side even with the long token.
    EXPECT_LE(token.marcoBurbuja().right(), 400 - 48);
    // The document's ideal width is within 1 of the label's, so the token was broken to the label
    // rather than overflowing it.
    EXPECT_LE(token.etiquetaTexto()->document()->idealWidth(), token.etiquetaTexto()->width() + 1);
    EXPECT_GT(token.etiquetaTexto()->height(), 60);
    // All of it shows: the text is no taller than its place.
    EXPECT_LE(token.etiquetaTexto()->document()->size().height(), token.etiquetaTexto()->height() + 1);

    // A name without extension gets the grey "ARCHIVO" badge in its row, 48 tall (36 + 6 + 6).
    Burbuja archivo(msg("d", true, "", 0, doc("Archivo")), {}, {}, Esquema::claro);
    archivo.resize(ancho, 10);
    archivo.show();
    // A file attachment shows as a FilaArchivo in the attachment area.
    auto* fila = qobject_cast<FilaArchivo*>(archivo.areaAdjunto());
    ASSERT_NE(fila, nullptr);
    EXPECT_EQ(TipoArchivo::de(fila->adjunto().nombre).etiqueta, "ARCHIVO");
    EXPECT_EQ(fila->height(), 48);
    // The tooltip is "Abrir " followed by the attachment's name.
    EXPECT_EQ(fila->toolTip(), "Abrir Archivo");
    // Audio and video are file rows too: there is no player inside a bubble.
    Burbuja nota(msg("n", false, "", 0, audio()), {}, {}, Esquema::claro);
    EXPECT_NE(qobject_cast<FilaArchivo*>(nota.areaAdjunto()), nullptr);
}

TEST(Burbuja, AbrirDesdeImagenFilaYCelda) {
    Fotos f;
    QList<Adjunto> abiertos;
    const auto abrir = [&](const Adjunto& a) { abiertos << a; };

    // A single image: loaded, 240 × 180, a click opens it.
    const Mensaje uno = msg("1", false, "", 0, foto(f.url(0), "foto.png"));
    // Here the group holds the message itself, while the broken picture below gets an empty group;
    // both must show a single image.
    Burbuja b1(uno, {uno}, abrir, Esquema::claro);
    b1.resize(500, 10);
    b1.show();
    // Loading is asynchronous, so the test waits until the bubble reports its pictures ready
    // before checking the state and size.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return b1.imagenesListas(); }));
    auto* img = qobject_cast<ImagenAdjunta*>(b1.areaAdjunto());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->estado(), ImagenAdjunta::Estado::cargada);
    // An 800×600 picture shown at 240×180 keeps its 4:3 shape at a width of 240.
    EXPECT_EQ(img->size(), QSize(240, 180));
    EXPECT_EQ(img->toolTip(), "Abrir la imagen");
    // A click at the centre of the image must hand the callback the very attachment of the
    // message.
    QTest::mouseClick(img, Qt::LeftButton, {}, QPoint(120, 90));
    ASSERT_EQ(abiertos.size(), 1);
    EXPECT_EQ(abiertos[0], *uno.adjunto);

    // An image that cannot be loaded becomes a file row, still opening it.
    const Mensaje rota = msg("2", false, "", 0, foto("file:///no/existe/foto.jpg", "foto.jpg"));
    Burbuja b2(rota, {}, abrir, Esquema::claro);
    b2.resize(500, 10);
    b2.show();
    // The failed load replaces the image with a file row only later, so the test waits for the row
    // to appear.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return qobject_cast<FilaArchivo*>(b2.areaAdjunto()) != nullptr; }));
    pruebas::asentar();
    auto* fila = qobject_cast<FilaArchivo*>(b2.areaAdjunto());
    EXPECT_TRUE(fila->isVisible());
    // The bubble is the 48-tall row plus 16, which is 8 of padding above and below.
    EXPECT_EQ(b2.height(), 48 + 16);
    QTest::mouseClick(fila, Qt::LeftButton);
    ASSERT_EQ(abiertos.size(), 2);
    EXPECT_EQ(abiertos[1].nombre, "foto.jpg");

    // Five images and a document: 2 × 2 cells, "+1" on the fourth, the document's row below;
    // a click on a cell opens that cell's image.
    QList<Mensaje> album;
    // Five pictures with ids 10 to 14 at 0 to 4 s, each a different colour and name, and a
    // document at 6 s, all passed together as one group.
    for (int i = 0; i < 5; ++i) album << msg(QString::number(10 + i), false, "", i, foto(f.url(i), QStringLiteral("f%1.png").arg(i)));
    album << msg("20", false, "", 6, doc("acta.docx"));
    Burbuja b3(album[0], album, abrir, Esquema::claro);
    b3.resize(500, 10);
    b3.show();
    auto* mos = qobject_cast<Mosaico*>(b3.areaAdjunto());
    ASSERT_NE(mos, nullptr);
    // All five images are held by the mosaic even though only four cells are shown.
    EXPECT_EQ(mos->imagenes().size(), 5);
    ASSERT_EQ(mos->filas().size(), 1);
    // The document's row starts 6 below a grid 240 tall.
    EXPECT_EQ(mos->filas()[0]->geometry().top(), 240 + 6);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return b3.imagenesListas(); }));
    abiertos.clear();
    // From the gap at x = 119 and the cell offset of 121.5 used below, the cells take 0 to about
    // 118.5 and 121.5 to 240 on each axis. So (200, 200) is in the fourth cell, (119, 60) in the
    // gap, and (10, 10) in the first.
    QTest::mouseClick(mos, Qt::LeftButton, {}, QPoint(200, 200));  // fourth cell
    QTest::mouseClick(mos, Qt::LeftButton, {}, QPoint(119, 60));   // the gap: nothing
    QTest::mouseClick(mos, Qt::LeftButton, {}, QPoint(10, 10));    // first cell
    QTest::mouseClick(mos->filas()[0], Qt::LeftButton);
    ASSERT_EQ(abiertos.size(), 3);
    // Click order is fourth cell, gap, first cell, row, so the gap must add nothing: f3, then f0,
    // then the document.
    EXPECT_EQ(abiertos[0].nombre, "f3.png");
    EXPECT_EQ(abiertos[1].nombre, "f0.png");
    EXPECT_EQ(abiertos[2].nombre, "acta.docx");
    // The "+1" is drawn on a darkened fourth cell.
    const QImage cuadro = mos->grab().toImage();
    // Samples the same spot, 59 right and 20 down, inside the first and the fourth cell; the
    // fourth must be at least 40 darker in lightness.
    const QColor centro4 = cuadro.pixelColor(int(121.5 + 59), int(121.5 + 20));
    const QColor centro1 = cuadro.pixelColor(59, 20);
    EXPECT_LT(centro4.lightness(), centro1.lightness() - 40);
}

// While a picture loads, its placeholder shows the library's spinner: it turns with the clock and a
// screen reader meets it as busy. Once the picture is in, the spinner is gone.
TEST(Burbuja, LaImagenQueCargaGiraYSeDiceOcupada) {
    Fotos f;
    for (const Esquema e : {Esquema::claro, Esquema::oscuro}) {
        const QString sufijo = e == Esquema::oscuro ? "oscuro" : "claro";
        // A virtual clock drives the spinner, so its frames move only when the test calls avanzar.
        RelojVirtual reloj;
        // Inside a view of the program, as in the chat.
        QWidget vista;
        Acceso::vista(&vista, e);
        // Parented to vista, which deletes it; right after construction it is still loading, so
        // the spinner exists at once.
        auto& img = *new ImagenAdjunta(foto(f.url(0), "foto.png"), e, {}, &vista, reloj);
        ASSERT_EQ(img.estado(), ImagenAdjunta::Estado::cargando);
        Girador* girador = img.girador();
        ASSERT_NE(girador, nullptr);
        // In the middle of the placeholder.
        EXPECT_EQ(girador->geometry().center(), img.rect().center());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(girador);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Animation);
        EXPECT_TRUE(a->state().busy);
        vista.show();
        // Showing the view must schedule the spinner's next frame on the virtual clock.
        EXPECT_GT(reloj.pendientes(), 0);  // its next frame
        const auto dibujo = [&] {
            QImage im(img.size(), QImage::Format_ARGB32_Premultiplied);
            im.fill(e == Esquema::oscuro ? QColor(30, 30, 32) : QColor(246, 246, 247));
            QPainter p(&im);
            // Rendered over a backdrop filled in the scheme's tone, drawing children only, so the
            // spinner shows in the image without the widget's own background.
            img.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            return im;
        };
        const QImage antes = dibujo();
        // A quarter second of virtual time is enough for the drawn arc to change.
        reloj.avanzar(0.25);
        const QImage despues = dibujo();
        EXPECT_NE(antes, despues);  // the arc has moved
        EXPECT_TRUE(despues.save(pruebas::carpetaArtefactos("chat") + "/imagen-cargando-" + sufijo + ".png"));

        // Real time passes until the picture loads; then the spinner must be gone both as a member
        // and as a child widget.
        ASSERT_TRUE(pruebas::esperarHasta([&] { return img.estado() == ImagenAdjunta::Estado::cargada; }));
        EXPECT_EQ(img.girador(), nullptr);
        EXPECT_EQ(img.findChild<Girador*>(), nullptr);
    }
}

TEST(Burbuja, EnlaceAbreElNavegador) {
    // The fake records every URL the bubble asks to open instead of opening it.
    pruebas::EnlacesAbiertos falso;
    Burbuja b(msg("1", true, "Mira [esto](https://zentu.ai/a)", 0), {}, {}, Esquema::claro);
    b.resize(400, 10);
    b.show();
    // anchorClicked is emitted directly: the web link must be opened, the local-file one ignored,
    // leaving one URL.
    Q_EMIT b.etiquetaTexto()->anchorClicked(QUrl("https://zentu.ai/a"));
    Q_EMIT b.etiquetaTexto()->anchorClicked(QUrl("file:///etc/passwd"));
    ASSERT_EQ(falso.urls.size(), 1);
    EXPECT_EQ(falso.urls[0], QUrl("https://zentu.ai/a"));
}

namespace {

// Builds a mouse event with local and global positions and sends it synchronously, so a press, a
// move with the button held and a release can be given with explicit button states.
void raton(QWidget* w, QEvent::Type tipo, QPoint p, Qt::MouseButton boton, Qt::MouseButtons botones) {
    QMouseEvent e(tipo, QPointF(p), w->mapToGlobal(QPointF(p)), boton, botones, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Pixels that differ by more than a trace between two pictures of the same size.
int distintos(const QImage& a, const QImage& b) {
    // Sums the absolute differences of the four channels and counts a pixel only above 6, so
    // (10,10,10,255) against (12,12,12,255), a sum of 6, is not counted.
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.pixelColor(x, y) == b.pixelColor(x, y))) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) +
                        std::abs(p.alpha() - q.alpha()) > 6)
                    ++n;
            }
    return n;
}

}  // namespace

// A bubble's text is drawn on its own until the pointer comes; then a browser over the same text
// takes the selection and the links, and looks exactly the same. A press that comes first (the
// list scrolled under a still pointer) reaches it too.
TEST(Burbuja, TextoSeleccionableCuandoLlegaElPuntero) {
    using pruebas::dondeEsta;
    pruebas::EnlacesAbiertos falso;
    // The text mixes bold, strike, a link and code, and is long enough for two lines at 420 wide.
    const QString texto = "Mira **esto** y ~~aquello~~ en [la página](https://zentu.ai/a), con `código` y una "
                          "frase bastante larga para que el texto ocupe dos líneas de la burbuja";
    // Four runs, both schemes by both sides; each run clicks the link once, which is why four URLs
    // are expected at the end.
    for (const Esquema e : {Esquema::claro, Esquema::oscuro}) {
        for (const bool deZentu : {true, false}) {
            SCOPED_TRACE(testing::Message() << (e == Esquema::claro ? "claro" : "oscuro") << (deZentu ? " agente" : " dueño"));
            Burbuja b(msg("1", deZentu, texto, 0), {}, {}, e);
            b.resize(420, 10);
            b.show();
            pruebas::asentar();
            TextoBurbuja* t = b.etiquetaTexto();
            ASSERT_NE(t, nullptr);
            // Before any pointer event the label has no browser; it draws the text itself.
            EXPECT_EQ(t->navegador(), nullptr);
            // Two lines tall, with 2 of slack.
            EXPECT_GT(t->height(), 2 * QFontMetrics(t->font()).height() - 2);
            // The reference picture is grabbed while the label still draws alone.
            const QImage antes = b.grab().toImage();

            // A drag from "esto" to "código", pressed before any browser was made.
            const QPoint desde = dondeEsta(*t, "esto"), hasta = dondeEsta(*t, "digo");
            // The press goes to the label itself and must create the browser at once, so the move
            // and release that follow reach it.
            raton(t, QEvent::MouseButtonPress, desde, Qt::LeftButton, Qt::LeftButton);
            ASSERT_NE(t->navegador(), nullptr);
            raton(t, QEvent::MouseMove, hasta, Qt::NoButton, Qt::LeftButton);
            raton(t, QEvent::MouseButtonRelease, hasta, Qt::LeftButton, Qt::NoButton);
            const QString elegido = t->navegador()->textCursor().selectedText();
            // The selected text has the marks removed, showing the selection runs over the
            // rendered text.
            EXPECT_TRUE(elegido.startsWith("esto y aquello en la página, con có")) << elegido.toStdString();

            // With nothing selected, the browser shows the text as it was drawn before.
            QTextCursor c = t->navegador()->textCursor();
            c.clearSelection();
            t->navegador()->setTextCursor(c);
            pruebas::asentar();
            const QImage despues = b.grab().toImage();
            ASSERT_EQ(antes.size(), despues.size());
            EXPECT_EQ(distintos(antes, despues), 0);
            if (e == Esquema::claro && deZentu) {
                antes.save(pruebas::carpetaArtefactos("chat") + "/burbuja-texto-antes.png");
                despues.save(pruebas::carpetaArtefactos("chat") + "/burbuja-texto-despues.png");
            }

            // A click on the link, through the browser now in place.
            QWidget* vista = t->navegador()->viewport();
            const QPoint enlace = dondeEsta(*t, "página");
            raton(vista, QEvent::MouseButtonPress, enlace, Qt::LeftButton, Qt::LeftButton);
            raton(vista, QEvent::MouseButtonRelease, enlace, Qt::LeftButton, Qt::NoButton);
        }
    }
    // One opened URL per run, four in all, each the link's URL.
    EXPECT_EQ(falso.urls.size(), 4);
    for (const QUrl& u : falso.urls) EXPECT_EQ(u, QUrl("https://zentu.ai/a"));
}

namespace {

// A chat-like column of bubbles on the panel's glass colour, grabbed to PNG.
QImage columna(const QList<QWidget*>& vistas, Esquema e, int ancho = 428) {
    // The background takes the panel's glass colour for the scheme, with the second argument
    // false.
    QWidget fondo;
    fondo.setAutoFillBackground(true);
    QPalette pal = fondo.palette();
    pal.setColor(QPalette::Window, Vidrio::colorMaterial(e, false));
    fondo.setPalette(pal);
    // The layout parents every view to fondo, so all of them are deleted when this function
    // returns and callers must not use them afterwards.
    auto* capa = new QVBoxLayout(&fondo);
    capa->setContentsMargins(16, 16, 16, 16);
    capa->setSpacing(10);
    for (QWidget* v : vistas) {
        // The typing indicator keeps its own width at the left; every other view takes the full
        // width.
        if (auto* esc = qobject_cast<Escribiendo*>(v))
            capa->addWidget(esc, 0, Qt::AlignLeft);
        else
            capa->addWidget(v);
    }
    fondo.resize(ancho, 100);
    fondo.show();
    // Shown at 100 tall first, then resized to the height for the width when the layout reports
    // one, otherwise to its size hint.
    fondo.resize(ancho, capa->heightForWidth(ancho) > 0 ? capa->heightForWidth(ancho) : capa->sizeHint().height());
    // Waits for every bubble's pictures; the result is not checked, so a timeout still grabs what
    // is there.
    pruebas::esperarHasta([&] {
        for (QWidget* v : vistas)
            if (auto* b = qobject_cast<Burbuja*>(v); b && !b->imagenesListas()) return false;
        return true;
    });
    pruebas::asentar();
    // Resized again after settling, since the loaded pictures can change the bubbles' heights.
    fondo.resize(ancho, capa->sizeHint().height());
    pruebas::asentar();
    return fondo.grab().toImage();
}

}  // namespace

// A text longer than a bubble lays out shows its beginning, cut where a reader expects it, never
// inside a character.
TEST(Burbuja, PrincipioDeUnTextoLargo) {
    const qsizetype n = Burbuja::kMaximoTexto;
    // "palabra " repeated past n + 500 characters, so the cut falls on a space inside the text.
    const QString palabras = [&] {
        QString t;
        while (t.size() < n + 500) t += QStringLiteral("palabra ");
        return t;
    }();
    struct Caso {
        const char* que;
        QString texto;
        QString esperado;
    };
    const QString cara = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    // Cases show the rules: up to n characters is kept whole, then the cut goes at the last
    // newline within n, else at the last space with the result trimmed, else at n. An ellipsis is
    // appended, and a character of two units straddling the limit is dropped whole.
    const Caso casos[] = {
        {"corto", "Hola", "Hola"},
        {"justo en el límite", QString(n, 'a'), QString(n, 'a')},
        {"cortado en el último salto de línea", QString(n - 100, 'a') + "\n" + QString(500, 'b'),
         QString(n - 100, 'a') + "…"},
        {"cortado en el último espacio", palabras, palabras.left(palabras.lastIndexOf(' ', n - 1)).trimmed() + "…"},
        {"sin espacios, en el límite", QString(n + 10, 'x'), QString(n, 'x') + "…"},
        {"sin partir un carácter", QString(n - 1, 'x') + cara + "yyyy", QString(n - 1, 'x') + "…"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        const QString r = Burbuja::principio(c.texto);
        // Sizes are compared first and the strings only through EXPECT_TRUE, so a failure prints
        // lengths rather than texts thousands of characters long.
        EXPECT_EQ(r.size(), c.esperado.size());
        EXPECT_TRUE(r == c.esperado);
        // Even with the ellipsis the result is at most n + 1 characters.
        EXPECT_LE(r.size(), n + 1);
    }
}

// The fold's figures as a reader of Spanish writes them, stated literally (the locale's own
// grouping differs between Qt versions: 6.4 writes "4999.999").
TEST(Burbuja, CifrasDelPliegue) {
    // The notice writes four-digit totals such as 4001 without a separator and groups totals of
    // five or more digits with dots; the shown counts of 3999 and 4000 are never grouped.
    for (auto [mostrados, total, texto] :
         {std::tuple<qsizetype, qsizetype, const char*>{3999, 4999999, "Mensaje largo: aquí ves 3999 de 4.999.999 caracteres."},
          {3999, 5000000, "Mensaje largo: aquí ves 3999 de 5.000.000 caracteres."},
          {4000, 4001, "Mensaje largo: aquí ves 4000 de 4001 caracteres."},
          {4000, 12345, "Mensaje largo: aquí ves 4000 de 12.345 caracteres."},
          {4000, 123456, "Mensaje largo: aquí ves 4000 de 123.456 caracteres."},
          {4000, 1234567, "Mensaje largo: aquí ves 4000 de 1.234.567 caracteres."},
          {4000, 1000000000, "Mensaje largo: aquí ves 4000 de 1.000.000.000 caracteres."}})
        EXPECT_EQ(PliegueTexto::aviso(mostrados, total), QString::fromUtf8(texto)) << total;
    // A bubble of a 5,000,000-character message says so under its beginning.
    Burbuja b(msg("cinco", true, QString(5'000'000, QLatin1Char('x')), 0), {}, {}, Esquema::claro);
    // Only resized, not shown: the fold already exists from construction.
    b.resize(380, 10);
    ASSERT_NE(b.pliegue(), nullptr);
    EXPECT_EQ(b.pliegue()->textoAviso(), QStringLiteral("Mensaje largo: aquí ves 4000 de 5.000.000 caracteres."));
}

// A 10 MB message: the bubble lays out its beginning only, says how much it shows, and the whole
// text is one click away, copied or opened in the desktop's editor from a file of the private
// attachments folder.
TEST(Burbuja, TextoEnormePlegado) {
    // The fake desktop records each path asked for and reports success synchronously.
    struct EscritorioFalso : Escritorio {
        QStringList rutas;
        void abrirArchivo(const QString& ruta, QObject*, std::function<void(bool)> listo) override {
            rutas << ruta;
            listo(true);
        }
    } falso;
    // Installed for this test and reset to null at the end.
    Escritorio::usar(&falso);
    QTemporaryDir cache;
    // The cache is redirected to a temporary folder, so the file that opening writes lands inside
    // it under the attachments subfolder.
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());

    QString enorme;
    enorme.reserve(10'000'000);
    // Lines carrying bold marks, repeated to at least ten million characters.
    for (int i = 0; enorme.size() < 10'000'000; ++i) enorme += QStringLiteral("Línea %1 del informe, con **algo** de estilo.\n").arg(i);
    for (const bool deZentu : {true, false}) {
        SCOPED_TRACE(deZentu);
        Burbuja b(msg("grande", deZentu, enorme, 0, {}, "Agente Ventas"), {}, {}, Esquema::claro);
        b.resize(380, 10);
        b.show();
        ASSERT_NE(b.etiquetaTexto(), nullptr);
        ASSERT_NE(b.pliegue(), nullptr);
        EXPECT_LE(b.etiquetaTexto()->toPlainText().size(), Burbuja::kMaximoTexto + 1);
        EXPECT_TRUE(b.etiquetaTexto()->toPlainText().endsWith("…"));
        // The shown count excludes the trailing ellipsis, which is not part of the message.
        const qsizetype mostrados = Burbuja::principio(enorme).size() - 1;  // the ellipsis is not the message's
        EXPECT_EQ(b.pliegue()->textoAviso(), PliegueTexto::aviso(mostrados, enorme.size()));
        // Inside the bubble, under the text, and nothing clipped.
        const QRect texto = b.etiquetaTexto()->geometry(), pliegue = b.pliegue()->geometry();
        // The fold sits under the text and inside the frame's 8 of bottom padding and 12 of side
        // padding, with 1 of slack on the right.
        EXPECT_GE(pliegue.top(), texto.bottom());
        EXPECT_LE(pliegue.bottom(), int(b.marcoBurbuja().bottom()) - 8);
        EXPECT_LE(pliegue.right(), int(b.marcoBurbuja().right()) - 12 + 1);
        EXPECT_TRUE(b.pliegue()->botonAbrir()->isVisible());
        EXPECT_TRUE(b.pliegue()->botonCopiar()->isVisible());
        EXPECT_LE(b.pliegue()->botonCopiar()->geometry().right(), pliegue.width());

        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(b.pliegue()->botonCopiar(), Qt::LeftButton);
        // Copy puts the whole text on the clipboard, not its beginning; the size is checked first
        // so a failure prints no text.
        EXPECT_EQ(QGuiApplication::clipboard()->text().size(), enorme.size());
        EXPECT_TRUE(QGuiApplication::clipboard()->text() == enorme);

        falso.rutas.clear();
        QTest::mouseClick(b.pliegue()->botonAbrir(), Qt::LeftButton);
        // Writing ten million characters to a file may take time, so the wait allows up to 60 s.
        ASSERT_TRUE(pruebas::esperarHasta([&] { return !falso.rutas.isEmpty(); }, 60000));
        EXPECT_TRUE(falso.rutas[0].startsWith(cache.path() + "/zentu-adjuntos/")) << falso.rutas[0].toStdString();
        EXPECT_TRUE(falso.rutas[0].endsWith(".txt"));
        QFile f(falso.rutas[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(f.readAll()) == enorme);
    }

    // A text at the limit is shown whole, with no fold.
    Burbuja justa(msg("j", true, QString(Burbuja::kMaximoTexto, 'a'), 0), {}, {}, Esquema::claro);
    EXPECT_EQ(justa.pliegue(), nullptr);
    EXPECT_EQ(justa.etiquetaTexto()->toPlainText().size(), Burbuja::kMaximoTexto);

    // Where no file can be written, the notice says so (and copying still works).
    qputenv("XDG_CACHE_HOME", "/proc/no-se-puede");
    // Twice the limit, so this bubble is folded and has an open button.
    Burbuja sinCarpeta(msg("s", true, enorme.left(Burbuja::kMaximoTexto * 2), 0), {}, {}, Esquema::claro);
    sinCarpeta.resize(380, 10);
    sinCarpeta.show();
    falso.rutas.clear();
    QTest::mouseClick(sinCarpeta.pliegue()->botonAbrir(), Qt::LeftButton);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return sinCarpeta.pliegue()->textoAviso().startsWith("No se pudo abrir"); }));
    EXPECT_TRUE(falso.rutas.isEmpty());
    // The environment and the desktop are restored so later tests do not inherit them.
    qunsetenv("XDG_CACHE_HOME");
    Escritorio::usar(nullptr);
}

// Saves pictures of every kind of bubble in both schemes; the only checks are that each picture
// was written.
TEST(Burbuja, Dibujos) {
    Fotos f;
    for (const Esquema e : {Esquema::claro, Esquema::oscuro}) {
        const QString sufijo = e == Esquema::oscuro ? "oscuro" : "claro";
        RelojVirtual reloj;
        {
            auto* escribiendo = new Escribiendo(e, reloj);
            const QList<QWidget*> vistas = {
                new Burbuja(msg("1", false, "@ventas ¿Cuánto **vendimos** hoy? Quiero el _total_ y el ticket medio.", 0), {}, {}, e),
                new Burbuja(msg("2", true, "Hoy van **1.240 €** en 31 pedidos.\n- Ticket medio: `40 €`\n- Más info en [el panel](https://zentu.ai)", 1, {}, "Agente Ventas"), {}, {}, e),
                new Burbuja(msg("3", true, "Listo, lo he dejado preparado.", 2, {}, "Zentu"), {}, {}, e),
                new Burbuja(msg("4", true, "", 3, doc("informe trimestral de ventas del segundo semestre.pdf"), "Agente Ventas"), {}, {}, e),
                new Burbuja(msg("5", false, "Te paso la hoja", 4, doc("ventas.xlsx")), {}, {}, e),
                new Burbuja(msg("6", false, "", 5, audio()), {}, {}, e),
                escribiendo,
            };
            // Nine frames of 1/30 s on the virtual clock, so the typing dots are caught
            // mid-animation.
            for (int i = 0; i < 9; ++i) reloj.avanzar(1.0 / 30);
            const QImage img = columna(vistas, e);
            EXPECT_TRUE(img.save(pruebas::carpetaArtefactos("chat") + "/burbujas-texto-" + sufijo + ".png"));
        }
        // Albums of one to five pictures alternate landscape 900×600 and portrait 600×900, with a
        // caption on the first; the three-picture album also gets a document.
        for (int n = 1; n <= 5; ++n) {
            QList<Mensaje> album;
            for (int i = 0; i < n; ++i)
                album << msg(QString::number(i), false, i == 0 ? "Fotos del local, para la ficha" : "", i,
                             foto(f.url(i, i % 2 ? QSize(600, 900) : QSize(900, 600)), QStringLiteral("local%1.jpg").arg(i)));
            if (n == 3) album << msg("d", false, "", 4, doc("presupuesto.pdf"));
            const QList<QWidget*> vistas = {new Burbuja(album[0], album, {}, e)};
            const QImage img = columna(vistas, e);
            EXPECT_TRUE(img.save(pruebas::carpetaArtefactos("chat") + QStringLiteral("/burbujas-album%1-").arg(n) + sufijo + ".png"));
        }
        {
            // Two bubbles made for capture, a picture that cannot load and shows as a file row,
            // and a long unbroken hex token.
            const QList<QWidget*> vistas = {
                new BurbujaParaCaptura(msg("c1", false, "¿Qué tal fue la semana?", 0), e),
                new BurbujaParaCaptura(msg("c2", true, "Muy bien: **12 %** más de ventas que la anterior.", 1, {}, "Agente Ventas"), e),
                new Burbuja(msg("r", false, "", 0, foto("file:///no/existe.jpg", "foto-perdida.jpg")), {}, {}, e),
                new Burbuja(msg("u", true, "Tu código: 9f8e7d6c5b4a39281706f5e4d3c2b1a09f8e7d6c5b4a39281706f5e4d3c2b1a0", 2, {}, "Agente Ventas"), {}, {}, e),
            };
            const QImage img = columna(vistas, e);
            EXPECT_TRUE(img.save(pruebas::carpetaArtefactos("chat") + "/burbujas-captura-" + sufijo + ".png"));
        }
        {
            QString largo;
            // About a million characters, so both bubbles show their beginning with the fold.
            for (int i = 0; largo.size() < 1'000'000; ++i)
                largo += QStringLiteral("Pedido %1: dos barras de pan, una docena de magdalenas y un roscón para el domingo. ").arg(i);
            const QList<QWidget*> vistas = {
                new Burbuja(msg("l1", true, largo, 0, {}, "Agente Ventas"), {}, {}, e),
                new Burbuja(msg("l2", false, largo, 1), {}, {}, e),
            };
            const QImage img = columna(vistas, e);
            EXPECT_TRUE(img.save(pruebas::carpetaArtefactos("chat") + "/burbujas-texto-largo-" + sufijo + ".png"));
        }
    }
}
