// The tray, hot-key and settings roads of the application object, through the ports the outside
// world hands it: the tray's own menu items, the desktop's hot-key events and the settings window's
// comings and goings, over fakes and virtual time.
#include "Falsos.h"

#include "comun/Ayudas.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/ajustes/ModeloAjustes.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>


namespace {

class Puertos : public ::testing::Test {
protected:
    void SetUp() override { app = falsos::arrancada(e); }
    void TearDown() override { Preferencias::almacen().clear(); }

    // The tray menu's item whose text begins with `texto` (its hot key may follow), as built last.
    QAction* item(const QString& texto) const {
        const PuertoBandeja* bandeja = app->bandeja();
        if (!bandeja || !bandeja->menu()) return nullptr;
        for (QAction* a : bandeja->menu()->actions())
            if (a->text().startsWith(texto)) return a;
        return nullptr;
    }

    falsos::Entorno e;
    std::unique_ptr<App> app;
};

// Each item of the tray's menu, chosen as the owner chooses it, reaches the component behind its
// port; the updater's item reached nothing in tests while the shell cast its updater back from a
// plain object.
TEST_F(Puertos, CadaElementoDeLaBandejaLlegaASuComponente) {
    ASSERT_EQ(app->bandeja(), e.bandeja.data()) << "the tray is the one the outside world made";
    struct Caso {
        const char* texto;
        const char* paso;  // what the fakes note when it arrives
    };
    const Caso casos[] = {
        {"Buscar actualizaciones…", "buscar actualizaciones"},
        {"Abrir el chat", "chat mostrar"},
        {"Abrir Zentu AI", "ajustes mostrar"},
        {"Salir de Zentu AI", "terminar"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        QAction* a = item(QString::fromUtf8(c.texto));
        ASSERT_TRUE(a);
        e.traza.olvidar();
        a->trigger();
        EXPECT_TRUE(pruebas::esperarHasta([&] { return e.traza.pasos.contains(QString::fromUtf8(c.paso)); }))
            << e.traza.pasos.join(" | ").toStdString();
    }
    // The pending count reaches the tray through its port.
    ASSERT_TRUE(e.pendientes);
    ASSERT_TRUE(e.pendientes->alCambiarTotal);
    e.pendientes->alCambiarTotal(2);
    EXPECT_EQ(app->bandeja()->total(), 2);
}

// A hot key pressed on the desktop goes through the hot keys' port to the shell: the chat opens
// beside the island, and the same key closes it again.
TEST_F(Puertos, UnAtajoDelEscritorioAbreElChat) {
    ASSERT_TRUE(e.puertoAtajos);
    ASSERT_TRUE(e.teclas.alEvento);
    const quint32 chat = static_cast<quint32>(Atajos::Cual::chat);
    e.teclas.alEvento(chat, false);
    e.teclas.alEvento(chat, true);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return e.panelChat && e.panelChat->enPantalla(); }))
        << e.traza.pasos.join(" | ").toStdString();
    e.teclas.alEvento(chat, false);
    e.teclas.alEvento(chat, true);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return !e.panelChat || !e.panelChat->enPantalla(); }));
}

// What the hot keys hold shows in the tray's menu: keys given back (while the settings record a
// new one) leave the items without them, and taken again they come back, each change through the
// port's one callback.
TEST_F(Puertos, ElMenuSigueLasTeclasQueSeTienen) {
    const QString tecla = Atajos::combinacion(Atajos::Cual::llamada).texto();
    const auto conTecla = [&] {
        QAction* a = item(QStringLiteral("Llamar a Zentu"));
        return a && a->text().contains(tecla);
    };
    ASSERT_TRUE(conTecla()) << item(QStringLiteral("Llamar a Zentu"))->text().toStdString();
    ASSERT_TRUE(e.atajos);
    e.atajos->pausar(true);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !conTecla(); }));
    e.atajos->pausar(false);
    EXPECT_TRUE(pruebas::esperarHasta(conTecla));
}

// The settings: opened, the model knows its window shows; closed by the owner, it stops and knows
// it no longer does; opened again, the same model and window come back.
TEST_F(Puertos, LosAjustesSabenSiSuVentanaSeVe) {
    app->abrirAjustes();
    ModeloAjustes* m = e.modeloAjustes;
    ASSERT_TRUE(m);
    ASSERT_TRUE(e.ajustes);
    EXPECT_TRUE(m->ventanaVisible());
    EXPECT_TRUE(e.ajustes->enPantalla());
    // Covered or minimised, and back.
    ASSERT_TRUE(e.ajustes->alVisible);
    e.ajustes->alVisible(false);
    EXPECT_FALSE(m->ventanaVisible());
    e.ajustes->alVisible(true);
    EXPECT_TRUE(m->ventanaVisible());
    // The owner closes it while recording a key: the recording ends and the keys come back.
    m->grabar(Atajos::Cual::chat);
    ASSERT_TRUE(m->grabando());
    e.ajustes->cerrar();
    EXPECT_FALSE(m->ventanaVisible());
    EXPECT_FALSE(m->grabando());
    EXPECT_TRUE(e.atajos->registrada(Atajos::Cual::chat));
    e.traza.olvidar();
    app->abrirAjustes();
    EXPECT_EQ(e.modeloAjustes.data(), m);
    EXPECT_TRUE(m->ventanaVisible());
    EXPECT_EQ(e.traza.pasos, QStringList{"ajustes mostrar"});
}

// The live channel is a port too: the shell listens for the incoming calls' events before it has
// the channel connect (an event that came first would be lost), closes it as the account goes, and
// binds a new one as another pairing comes; the fake world opens no socket for any of it.
TEST_F(Puertos, ElCanalSeAtaAntesDeConectarYSeSueltaConLaCuenta) {
    const QJsonObject llamada{{"consultaId", 7}, {"pregunta", "¿Le hago descuento?"}, {"agente", "agente_ventas"}};
    for (const bool otraVez : {false, true}) {
        SCOPED_TRACE(otraVez ? "enlazado de nuevo" : "al arrancar");
        QPointer<falsos::Canal> canal = e.canalFalso;
        ASSERT_TRUE(canal);
        EXPECT_FALSE(e.canal) << "the fake world opened a real connection";
        EXPECT_EQ(canal->conexiones, 1);
        EXPECT_TRUE(canal->escuchadosTarde.isEmpty()) << canal->escuchadosTarde.join(' ').toStdString();
        canal->recibir(QStringLiteral("llamada:entrante"), llamada);
        ASSERT_TRUE(pruebas::esperarHasta([&] { return app->voz().timbre().has_value(); }));

        app->desenlazar();
        EXPECT_FALSE(app->voz().timbre());
        ASSERT_TRUE(canal);
        EXPECT_TRUE(canal->cerrado);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(canal);
        if (!otraVez) {
            app->abrirEnlace();
            ASSERT_TRUE(e.enlace);
            ASSERT_EQ(e.enlace->alEnlazar(falsos::cuentaDePrueba()), std::nullopt);
            ASSERT_TRUE(e.canalFalso);
            EXPECT_NE(e.canalFalso.data(), canal.data());
        }
    }
}

}  // namespace
