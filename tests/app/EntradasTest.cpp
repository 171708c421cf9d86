/*
 * Tests the program's entry points: a link dispatched to one desktop action and logged by where it
 * came from, a path made absolute from the caller's folder, text quoted, and files or text
 * received into the chat. Each test hands fake actions that record a word per call, and watches
 * the log through `Registro::observar`, installed just before the call and cleared just after so
 * that no line from another case slips in.
 */
#include "comun/Ayudas.h"
#include "plataforma/base/Registro.h"
#include "zentu/app/Entradas.h"

#include <gtest/gtest.h>

namespace {

// Records which door action ran, as one word each.
struct Registro_ {
    // Each action appends its word here in call order; the expected lists hold at most one, so a
    // second word would fail the case.
    QStringList hechos;
    bool enLlamada = false;
    bool chatVisible = false;

    // Every closure captures `this`, so the returned actions are only valid while this recorder
    // lives; each case declares its recorder before calling.
    Entradas::Acciones acciones() {
        Entradas::Acciones a;
        a.enLlamada = [this] { return enLlamada; };
        a.alternarLlamada = [this] { hechos << "llamada"; };
        a.abrirChat = [this] { hechos << "chat"; };
        a.chatVisible = [this] { return chatVisible; };
        a.notaDeVoz = [this] { hechos << "nota"; };
        a.conversarDesdeElChat = [this] { hechos << "conversar"; };
        a.mostrarDudas = [this](std::optional<qint64> id) {
            hechos << (id ? "dudas:" + QString::number(*id) : QStringLiteral("dudas"));
        };
        a.tarjetaCreditos = [this] { hechos << "creditos"; };
        a.tarjetaDia = [this] { hechos << "dia"; };
        a.mostrarAgentes = [this] { hechos << "agentes"; };
        return a;
    }
};

TEST(Entradas, Enlaces) {
    struct Caso {
        QString enlace;
        bool enLlamada, chatVisible;
        QString hecho;       // empty: nothing happens
        QString lineaHost;   // the host logged; null: nothing logged; "?": logged as leading nowhere
    };
    const QString nada;
    // "nota" and "conversar" only act while the chat shows, and "llamada" during a call does
    // nothing; all three still log their host.
    const std::vector<Caso> casos = {
        {"zuzadari://llamada", false, false, "llamada", "llamada"},
        {"zuzadari://llamada", true, false, nada, "llamada"},  // never hangs up
        {"zuzadari://chat", false, false, "chat", "chat"},
        {"zuzadari://nota", false, false, nada, "nota"},
        {"zuzadari://nota", false, true, "nota", "nota"},
        {"zuzadari://conversar", false, false, nada, "conversar"},
        {"zuzadari://conversar", false, true, "conversar", "conversar"},
        {"zuzadari://pendientes", false, false, "dudas", "pendientes"},
        {"zuzadari://duda/17", false, false, "dudas:17", "duda"},
        {"zuzadari://duda/abc", false, false, "dudas", "duda"},
        {"zuzadari://duda", false, false, "dudas", "duda"},
        {"zuzadari://duda/a/42", false, false, "dudas:42", "duda"},
        {"zuzadari://duda/17?x=1", false, false, "dudas:17", "duda"},
        {"zuzadari://duda/1.5", false, false, "dudas", "duda"},
        {"zuzadari://creditos", false, false, "creditos", "creditos"},
        {"zuzadari://dia", false, false, "dia", "dia"},
        {"zuzadari://agentes", false, false, "agentes", "agentes"},
        {"zuzadari://Chat", false, false, nada, "?"},      // hosts are compared exactly
        {"zuzadari://otro", false, false, nada, "?"},
        {"zuzadari:chat", false, false, nada, "?"},        // no host
        {"https://chat", false, false, nada, QString()},
        {"chat", false, false, nada, QString()},
        {"", false, false, nada, QString()},
    };
    for (const Caso& c : casos) {
        Registro_ r;
        r.enLlamada = c.enLlamada;
        r.chatVisible = c.chatVisible;
        QStringList lineas;
        Registro::observar([&](const QString& l) { lineas << l; });
        // The second link never acts: a case expecting "chat" gets just {"chat"}, and one
        // expecting nothing gets no "dia" either, so only the first entry is opened.
        Entradas::abrir({c.enlace, "zuzadari://dia"}, r.acciones());
        Registro::observar({});
        EXPECT_EQ(r.hechos, c.hecho.isEmpty() ? QStringList() : QStringList{c.hecho}) << c.enlace.toStdString();
        // Null means no log line at all, "?" the line for a link leading nowhere, anything else
        // the host after the default origin's wording.
        if (c.lineaHost.isNull())
            EXPECT_TRUE(lineas.isEmpty()) << c.enlace.toStdString();
        else if (c.lineaHost == "?")
            EXPECT_EQ(lineas, QStringList{"[enlace] no lleva a ninguna parte, no se hace nada: " + c.enlace});
        else
            EXPECT_EQ(lineas, QStringList{"[enlace] abierto desde un widget: " + c.lineaHost}) << c.enlace.toStdString();
    }
    // The line says where the link came from.
    const std::pair<Entradas::Origen, QString> origenes[] = {
        {Entradas::Origen::widget, "[enlace] abierto desde un widget: creditos"},
        {Entradas::Origen::argumentos, "[enlace] abierto: creditos"},
        {Entradas::Origen::automatizacion, "[enlace] abierto desde la automatización: creditos"},
    };
    // The first table's lines show that `abrir` logs as coming from a widget when no origin is
    // given; here each origin gets its own wording for the same action.
    for (const auto& [origen, linea] : origenes) {
        Registro_ r;
        QStringList lineas;
        Registro::observar([&](const QString& l) { lineas << l; });
        Entradas::abrir({"zuzadari://creditos"}, r.acciones(), origen);
        Registro::observar({});
        EXPECT_EQ(lineas, QStringList{linea});
        EXPECT_EQ(r.hechos, QStringList{"creditos"});
    }
    Registro_ r;
    // An empty list of links runs no action.
    Entradas::abrir({}, r.acciones());
    EXPECT_TRUE(r.hechos.isEmpty());
}

// Relative paths are joined to the folder and normalised ("./a/../b.txt" becomes
// "/home/dueno/b.txt"); a leading colon is kept as part of a file name, absolute paths pass
// unchanged and an empty path stays empty.
TEST(Entradas, RutaAbsolutaDesdeLaCarpetaDeQuienLlama) {
    const std::pair<const char*, const char*> casos[] = {
        {":precios.txt", "/home/dueno/:precios.txt"},
        {":/iconos/logo.svg", "/home/dueno/:/iconos/logo.svg"},
        {"factura marzo.pdf", "/home/dueno/factura marzo.pdf"},
        {"./a/../b.txt", "/home/dueno/b.txt"},
        {"/tmp/x.pdf", "/tmp/x.pdf"},
        {"", ""},
    };
    for (const auto& [ruta, absoluta] : casos)
        EXPECT_EQ(Entradas::absoluta(ruta, "/home/dueno"), absoluta) << ruta;
    // The root folder gives "/a.txt" with a single slash.
    EXPECT_EQ(Entradas::absoluta("a.txt", "/"), "/a.txt");
}

TEST(Entradas, Citar) {
    // Every line gets "> ", the empty one included (it becomes "> " with its trailing space), and
    // a blank line closes the quote.
    EXPECT_EQ(Entradas::citar("uno\n\ndos"), "> uno\n> \n> dos\n\n");
    EXPECT_EQ(Entradas::citar("hola"), "> hola\n\n");
}

TEST(Entradas, Recibir) {
    struct Caso {
        QStringList archivos;
        QString texto;
        std::optional<QString> chatTexto, chatArchivo;
        QStringList lineas;
        int sonidos;
    };
    // Files win over text: only the first file reaches the chat, with no sound. Text is trimmed
    // before counting, so "  uno\n\ndos \n" counts 8; "ñandú 😀" counts 7, the emoji as one
    // character. Whitespace-only or empty text does nothing and logs nothing.
    const std::vector<Caso> casos = {
        {{"/tmp/a.pdf", "/tmp/b.pdf"}, "y texto", std::nullopt, "/tmp/a.pdf", {"[servicios] archivo recibido"}, 0},
        {{}, "  uno\n\ndos \n", "> uno\n> \n> dos\n\n", std::nullopt, {"[servicios] texto recibido: 8 caracteres"}, 1},
        {{}, "ñandú 😀", "> ñandú 😀\n\n", std::nullopt, {"[servicios] texto recibido: 7 caracteres"}, 1},
        {{}, " \n\t ", std::nullopt, std::nullopt, {}, 0},
        {{}, "", std::nullopt, std::nullopt, {}, 0},
    };
    for (const Caso& c : casos) {
        // Holds the text and file the chat callback got; it stays empty unless the callback runs.
        std::optional<std::pair<std::optional<QString>, std::optional<QString>>> chat;
        int sonidos = 0;
        QStringList lineas;
        Registro::observar([&](const QString& l) { lineas << l; });
        // The first callback is the one into the chat, the second plays the sound.
        Entradas::recibir(c.archivos, c.texto,
                         {[&](std::optional<QString> t, std::optional<QString> a) { chat.emplace(t, a); },
                          [&] { ++sonidos; }});
        Registro::observar({});
        EXPECT_EQ(lineas, c.lineas) << c.texto.toStdString();
        EXPECT_EQ(sonidos, c.sonidos) << c.texto.toStdString();
        if (!c.chatTexto && !c.chatArchivo) {
            EXPECT_FALSE(chat) << c.texto.toStdString();
        } else {
            ASSERT_TRUE(chat) << c.texto.toStdString();
            EXPECT_EQ(chat->first, c.chatTexto);
            EXPECT_EQ(chat->second, c.chatArchivo);
        }
    }
}

}  // namespace
