// The automation interface on the session bus and its caller's side, in one process: the caller
// waits on a connection of its own, as another program would.
#include "plataforma/sesion/Automatizacion.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Como = ClienteAutomatizacion::Respuesta::Como;

// Wraps a fixed result in a Tarea that finishes at once, so each action below can hand its answer
// back without any real work.
Automatizacion::Tarea responder(Automatizacion::Resultado r) { co_return r; }

class PruebaAutomatizacion : public ::testing::Test {
protected:
    // The service name is registered on the fixture's own connection before each test, so every
    // test has a name of its own to call.
    void SetUp() override {
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerService(nombre));
    }
    void TearDown() override {
        // Dropping the named client connection means the next test's connectToBus under the same
        // name opens a new connection instead of reusing this one.
        bus.unregisterService(nombre);
        QDBusConnection::disconnectFromBus(QStringLiteral("cliente-automatizacion"));
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    // The process id in the name keeps test runs going at the same time from claiming the same bus
    // name.
    const QString nombre = QStringLiteral("ai.zentu.voz.automatizacion%1").arg(QCoreApplication::applicationPid());
    // The client is given this connection's name (see cliente below), so its calls leave by a
    // connection other than the one the service answers on.
    QDBusConnection otra = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "cliente-automatizacion");
};

// A call that comes while the program is still starting is answered once it is ready, never before.
TEST_F(PruebaAutomatizacion, UnaLlamadaTempranaEsperaAQueElProgramaEsteListo) {
    bool listo = false;
    bool corrioAntes = false;
    Automatizacion::Acciones a;
    a.abrirChat = [&] {
        // True only if the action runs while listo is still false, that is, before the program
        // said it was ready.
        corrioAntes = !listo;
        return responder({true, QStringLiteral("Abierto."), 0});
    };
    Automatizacion servicio(a);
    ASSERT_TRUE(servicio.registrar(bus));
    // listo is set before servicio.listo() is called, so an action that listo() lets through
    // already sees true; the 100 ms delay makes the call arrive first.
    QTimer::singleShot(100, &servicio, [&] {
        listo = true;
        servicio.listo();
    });
    ClienteAutomatizacion cliente(otra.name());
    // The 30 s timeout leaves ample room for the 100 ms delay before the service becomes ready.
    const auto r = cliente.llamar(nombre, QStringLiteral("AbrirChat"), {}, 30000, 0, {});
    EXPECT_EQ(r.como, Como::respondio);
    EXPECT_EQ(r.texto, QStringLiteral("Abierto."));
    EXPECT_TRUE(listo);
    EXPECT_FALSE(corrioAntes);
}

// What each outcome comes to on the caller's side.
TEST_F(PruebaAutomatizacion, CadaDesenlaceLlegaComoTal) {
    Automatizacion::Acciones a;
    a.preguntar = [](QString pregunta) {
        // Succeeds only for "¿Hoy?", so one method yields both respondio and fallo; the text comes
        // back either way.
        return responder({pregunta == QStringLiteral("¿Hoy?"), QStringLiteral("Respuesta a ") + pregunta, 0});
    };
    a.verPendientes = [] { return responder({true, QStringLiteral("Tienes 2 pendientes."), 2}); };
    a.enviarArchivo = [](QString ruta, QString mensaje) {
        // Always fails, showing that a failed action's text still reaches the caller as it was
        // written.
        return responder({false, QStringLiteral("No se pudo leer ") + ruta + QStringLiteral(" · ") + mensaje, 0});
    };
    Automatizacion servicio(a);
    ASSERT_TRUE(servicio.registrar(bus));
    servicio.listo();
    ClienteAutomatizacion cliente(otra.name());
    ASSERT_TRUE(cliente.conectado());
    struct Caso {
        const char* metodo;
        QVariantList argumentos;
        QString servicio;
        Como como;
        QString texto;
    };
    const std::vector<Caso> casos = {
        {"Preguntar", {QStringLiteral("¿Hoy?")}, nombre, Como::respondio, "Respuesta a ¿Hoy?"},
        {"Preguntar", {QStringLiteral("¿Ayer?")}, nombre, Como::fallo, "Respuesta a ¿Ayer?"},
        {"VerPendientes", {}, nombre, Como::respondio, "Tienes 2 pendientes."},
        {"EnviarArchivo", {QStringLiteral("/tmp/a.txt"), QStringLiteral("mira")}, nombre, Como::fallo,
         "No se pudo leer /tmp/a.txt · mira"},
        {"AbrirChat", {}, nombre + QStringLiteral("nadie"), Como::sinPrograma, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.metodo);
        const auto r = cliente.llamar(c.servicio, QString::fromLatin1(c.metodo), c.argumentos, 10000, 0, {});
        EXPECT_EQ(r.como, c.como);
        // A name no program owns has no text to compare, so only the outcome is checked.
        if (c.como != Como::sinPrograma) {
            EXPECT_EQ(r.texto, c.texto);
        }
    }
    // Taken off the bus, the program's name answers no automation.
    servicio.quitar();
    // The fixture still owns the name on the bus, so the call reaches a program without the
    // interface, which comes back as otro rather than sinPrograma.
    EXPECT_EQ(cliente.llamar(nombre, QStringLiteral("AbrirChat"), {}, 10000, 0, {}).como, Como::otro);
}

}  // namespace
