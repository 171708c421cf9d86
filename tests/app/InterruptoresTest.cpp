// Which pre-launch mode an argument list chooses, and the values of the switches.
#include "zentu/app/Interruptores.h"

#include <gtest/gtest.h>

using Interruptores::Eleccion;
using Interruptores::Previo;

TEST(Interruptores, ElPrimeroQueValeDecide) {
    const QString z = QStringLiteral("zentu");
    const struct {
        QStringList argumentos;
        Eleccion eleccion;
    } casos[] = {
        {{z}, {}},
        {{z, "--captura", "/tmp/a", "--sonar"}, {Previo::captura, "/tmp/a"}},
        {{z, "--sonar", "--captura", "/tmp/a"}, {Previo::captura, "/tmp/a"}},
        // A value switch standing last is ignored; the next test runs.
        {{z, "--captura-widgets", "/tmp/w", "--captura"}, {Previo::capturaWidgets, "/tmp/w"}},
        {{z, "--captura"}, {}},
        {{z, "--captura-widgets"}, {}},
        {{z, "--sonar", "--probar-ws"}, {Previo::probarWs, ""}},
        {{z, "--enlazar-portapapeles", "--sonar"}, {Previo::sonar, ""}},
        {{z, "--enlazar-portapapeles"}, {Previo::enlazarPortapapeles, ""}},
        // The value is the argument right after the first occurrence, whatever it is.
        {{z, "--captura", "--sonar", "--captura", "/tmp/b"}, {Previo::captura, "--sonar"}},
        {{z, "--abrir", "--chat"}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.argumentos.join(' ').toStdString());
        EXPECT_EQ(Interruptores::elegir(c.argumentos), c.eleccion);
    }
}

TEST(Interruptores, ValoresDespuesDeLaLlegada) {
    const QStringList a = {"zentu", "--probar-atajo", "¿Cómo vamos?", "--probar-envio", "/tmp/x.pdf", "--probar-conversacion"};
    EXPECT_EQ(Interruptores::valor(a, "--probar-atajo"), QStringLiteral("¿Cómo vamos?"));
    EXPECT_EQ(Interruptores::valor(a, "--probar-envio"), QStringLiteral("/tmp/x.pdf"));
    EXPECT_EQ(Interruptores::valor(a, "--probar-conversacion"), std::nullopt);
    EXPECT_EQ(Interruptores::valor(a, "--chat"), std::nullopt);
}

// What the program itself is asked at start or by a second start: each switch found wherever it
// stands, a value switch standing last asks nothing, the links in any case of their scheme.
TEST(Interruptores, LoQuePideElArranque) {
    using Interruptores::Arranque;
    const auto con = [](auto cambiar) {
        Arranque a;
        cambiar(a);
        return a;
    };
    const struct {
        QStringList argumentos;
        Arranque arranque;
    } casos[] = {
        {{}, {}},
        {{"--chat", "--abrir", "--solo-isla", "--abrir-ventana"}, con([](Arranque& a) {
             a.chat = a.abrir = a.soloIsla = a.abrirVentana = true;
         })},
        {{"--enlazar-portapapeles", "--probar-adjuntos"}, con([](Arranque& a) {
             a.enlazarPortapapeles = a.probarAdjuntos = true;
         })},
        {{"ZUZADARI://chat", "--desde-widget", "zuzadari://duda/18", "https://zentu.ai"}, con([](Arranque& a) {
             a.enlaces = {"ZUZADARI://chat", "zuzadari://duda/18"};
             a.desdeWidget = true;
         })},
        {{"--probar-atajo", "¿Qué tal?", "--probar-envio", "/tmp/x.pdf", "--probar-conversacion"},
         con([](Arranque& a) {
             a.probarAtajo = "¿Qué tal?";
             a.probarEnvio = "/tmp/x.pdf";
         })},
        // A value is whatever follows, a switch too: it is taken for the value and also counts.
        {{"--probar-conversacion", "--chat"}, con([](Arranque& a) {
             a.probarConversacion = "--chat";
             a.chat = true;
         })},
        {{"--enviar-a-zentu", "/tmp/a.pdf", "--abrir"}, con([](Arranque& a) {
             a.envio = Interruptores::Envio{{"/tmp/a.pdf"}, {}};
             a.abrir = true;
         })},
        // Names that only resemble a switch ask nothing.
        {{"--abrir-chat", "--chat=1", "abrir"}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.argumentos.join(' ').toStdString());
        const Arranque a = Interruptores::arranque(c.argumentos);
        const Arranque& b = c.arranque;
        EXPECT_EQ(a.abrir, b.abrir);
        EXPECT_EQ(a.soloIsla, b.soloIsla);
        EXPECT_EQ(a.chat, b.chat);
        EXPECT_EQ(a.abrirVentana, b.abrirVentana);
        EXPECT_EQ(a.enlazarPortapapeles, b.enlazarPortapapeles);
        EXPECT_EQ(a.probarAdjuntos, b.probarAdjuntos);
        EXPECT_EQ(a.enlaces, b.enlaces);
        EXPECT_EQ(a.desdeWidget, b.desdeWidget);
        EXPECT_EQ(a.envio.has_value(), b.envio.has_value());
        if (a.envio && b.envio) {
            EXPECT_EQ(a.envio->archivos, b.envio->archivos);
            EXPECT_EQ(a.envio->texto, b.envio->texto);
        }
        EXPECT_EQ(a.probarAtajo, b.probarAtajo);
        EXPECT_EQ(a.probarEnvio, b.probarEnvio);
        EXPECT_EQ(a.probarConversacion, b.probarConversacion);
    }
}

TEST(Interruptores, LosSonidosDeLaDemostracion) {
    QStringList nombres;
    for (int i = 0; i < 7; ++i) nombres << Interruptores::nombreCue(i);
    EXPECT_EQ(nombres, (QStringList{"enviado", "llego", "hecho", "descartado", "captura", "recibido", "error"}));
}
