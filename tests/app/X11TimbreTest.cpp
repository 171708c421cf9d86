// A call that rings while the owner types in the chat, on a real X server with a real window
// manager (openbox): the real island and chat windows over the real chat model and the stand-in
// service. The ring shows the island without taking the keyboard: Enter sends what was typed;
// keys alone give the island the keyboard, and there it answers, declines and hangs up.
#include "ConVentanas.h"

#include "comun/Ayudas.h"
#include "comun/EscritorioX11.h"
#include "comun/PantallaX11.h"
#include "comun/ServicioSimulado.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/chat/PanelChat.h"
#include "zentu/controles/Pildora.h"
#include "zentu/isla/Ventana.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <memory>
#include <gtest/gtest.h>

namespace {

using falsos::ventana;
using pruebas::esperarHasta;
using pruebas::xdotool;

// The real chat model besides the two windows.
class ConVentanasYChat : public falsos::ConVentanas {
public:
    ConVentanasYChat() { chatReal = true; }
};

// The texts the program sent to the chat through the live channel.
QStringList enviados(ServicioSimulado& servicio) {
    QStringList textos;
    for (const QJsonValue& v : servicio.eventos()) {
        const QJsonObject e = v.toObject();
        if (e[QStringLiteral("evento")].toString() != QStringLiteral("chat:send")) continue;
        textos << QString::fromUtf8(QJsonDocument(e[QStringLiteral("args")].toArray()).toJson(QJsonDocument::Compact));
    }
    return textos;
}

// The paired program with its real windows and chat under openbox, connected to the stand-in
// service (whose heartbeat waits long enough never to drop the channel mid-test).
class X11Timbre : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pruebas::EscritorioX11::disponible(false)) << "openbox";
        ASSERT_TRUE(escritorio.arrancar(false));
        Preferencias::almacen().clear();
        Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
        Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
        ASSERT_TRUE(servicio.arrancar(0, {"--ping-intervalo", "600000", "--ping-espera", "600000"}));
        e.canalReal = true;
        e.guardada = Cuenta{servicio.url(), QStringLiteral("token-bueno"), QStringLiteral("dueno@negocio.mx"),
                            QStringLiteral("Negocio")};
        programa = std::make_unique<App>(e);
        programa->arrancar();
        ASSERT_TRUE(esperarHasta([&] { return servicio.conectados() == 1; }, 20000));
    }
    void TearDown() override { programa.reset(); }

    pruebas::EscritorioX11 escritorio;
    ServicioSimulado servicio;
    ConVentanasYChat e;
    std::unique_ptr<App> programa;
};

TEST_F(X11Timbre, SuenaMientrasElDuenoEscribeYEnterEnviaElTexto) {
    App& app = *programa;

    // The owner opens the chat and starts typing in it.
    app.alternarChat();
    PanelChat* chat = ventana<PanelChat>();
    PanelIsla* isla = ventana<PanelIsla>();
    ASSERT_TRUE(chat && isla);
    ASSERT_TRUE(esperarHasta([&] { return chat->isActiveWindow() && QApplication::focusWidget() &&
                                          chat->isAncestorOf(QApplication::focusWidget()); }, 20000));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("hola")}));

    // An agent calls: the island rings, and the chat keeps the keyboard.
    servicio.emitir(QStringLiteral("llamada:entrante"),
                    QJsonArray{QJsonObject{{"consultaId", 7}, {"pregunta", "¿Le hago descuento?"}, {"agente", "ventas"}}});
    ASSERT_TRUE(esperarHasta([&] { return app.voz().timbre().has_value() && isla->isVisible(); }, 20000));
    pruebas::girar(500);
    EXPECT_TRUE(chat->isActiveWindow());
    EXPECT_FALSE(isla->isActiveWindow());

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" que tal")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(esperarHasta([&] { return !enviados(servicio).isEmpty(); }, 20000));
    EXPECT_TRUE(enviados(servicio).first().contains(QStringLiteral("hola que tal"))) << enviados(servicio).join(' ').toStdString();
    // Still ringing: Enter did not answer, no call was opened.
    EXPECT_TRUE(app.voz().timbre().has_value());
    EXPECT_TRUE(e.llamadas.isEmpty());
    EXPECT_NE(app.modo(), App::Modo::llamada);

    // With keys alone the owner gives the island the keyboard: Esc closes the chat, and the
    // island beside it takes the keyboard; there Escape declines.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(esperarHasta([&] { return isla->isActiveWindow(); }, 20000));
    EXPECT_FALSE(chat->isVisible());
    EXPECT_TRUE(app.voz().timbre().has_value());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(esperarHasta([&] { return !app.voz().timbre().has_value(); }, 20000));
    EXPECT_TRUE(e.llamadas.isEmpty());
    Preferencias::almacen().clear();
}

// The owner types in another window, the chat closed, when an agent calls: the ring leaves that
// window the keyboard; the chat's hot key, pressed twice (the chat opens, then closes beside the
// island), hands it to the island, where Enter answers and the island says it is in a call.
TEST_F(X11Timbre, ElAtajoDelChatLlevaElTecladoALaIslaQueSuena) {
    App& app = *programa;

    // The window the owner types in.
    QPlainTextEdit otra;
    otra.setWindowTitle(QStringLiteral("Otra"));
    otra.resize(400, 300);
    otra.show();
    otra.activateWindow();
    ASSERT_TRUE(esperarHasta([&] { return otra.isActiveWindow() && otra.hasFocus(); }, 20000));

    servicio.emitir(QStringLiteral("llamada:entrante"),
                    QJsonArray{QJsonObject{{"consultaId", 9}, {"pregunta", "¿Abro el sábado?"}, {"agente", "soporte"}}});
    PanelIsla* isla = nullptr;
    ASSERT_TRUE(esperarHasta([&] { return app.voz().timbre().has_value() && (isla = ventana<PanelIsla>()) && isla->isVisible(); },
                             20000));
    auto* pildora = isla->findChild<Pildora*>();
    ASSERT_TRUE(pildora);
    EXPECT_EQ(pildora->accessibleName(), QStringLiteral("soporte te está llamando"));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("sigo")}));
    ASSERT_TRUE(esperarHasta([&] { return otra.toPlainText() == QStringLiteral("sigo"); }, 20000)) << otra.toPlainText().toStdString();
    EXPECT_FALSE(isla->isActiveWindow());

    e.pulsar(Atajos::Cual::chat);
    PanelChat* chat = nullptr;
    ASSERT_TRUE(esperarHasta([&] { return (chat = ventana<PanelChat>()) && chat->isActiveWindow(); }, 20000));
    e.pulsar(Atajos::Cual::chat);
    ASSERT_TRUE(esperarHasta([&] { return isla->isActiveWindow(); }, 20000));
    EXPECT_FALSE(chat->isVisible());
    EXPECT_TRUE(app.voz().timbre().has_value());

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(esperarHasta([&] { return app.modo() == App::Modo::llamada; }, 20000));
    ASSERT_EQ(e.llamadas.size(), 1);
    EXPECT_EQ(pildora->accessibleName(), QStringLiteral("Conectando, en la llamada"));
    // The island keeps the keyboard: M mutes, Escape hangs up.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("m")}));
    ASSERT_TRUE(esperarHasta([&] { return app.voz().silencio(); }, 20000));
    EXPECT_EQ(pildora->accessibleName(), QStringLiteral("Conectando, en la llamada, silenciado"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(esperarHasta([&] { return app.modo() == App::Modo::ninguno && !app.voz().visible(); }, 20000));
    EXPECT_EQ(otra.toPlainText(), QStringLiteral("sigo"));
    Preferencias::almacen().clear();
}

}  // namespace
