// The installed program as a screen reader sees it: the desktop's accessibility bus started as a
// desktop starts it, the program started with accessibility on, paired with the demo service and
// showing the chat and the waiting question's card. Every control that shows is named, read over
// the bus as an assistive technology reads it; an agent's call rings and the island says so with
// an event, while the keyboard stays in the card; and the card's option is chosen with Tab and
// Space alone, typed on the X server under a window manager, the focus followed over the bus,
// until the answer reaches the service.
#include "comun/Ayudas.h"
#include "comun/BusAccesible.h"
#include "comun/Demo.h"
#include "comun/EscritorioX11.h"
#include "comun/Instalado.h"
#include "comun/ProcesoNode.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using pruebas::BusAccesible;
using pruebas::ejecutar;
using pruebas::kControles;
using pruebas::kEnfocado;
using pruebas::Lector;
using pruebas::Nodo;
using pruebas::teclear;

TEST(AccesoInstalado, ConElChatYUnaDudaTodoTieneNombreYUnaOpcionSeEligeConTabYEspacio) {
    if (!pruebas::EscritorioX11::disponible(false)) GTEST_SKIP() << "sin openbox";
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher"))) << "falta at-spi2-core";
    pruebas::EscritorioX11 escritorio;
    ASSERT_TRUE(escritorio.arrancar(false));

    // The accessibility bus, as a desktop session starts it.
    BusAccesible bus;
    ASSERT_TRUE(bus.arrancar());
    QDBusConnection& a11y = bus.bus();
    Lector lector(a11y);
    // Listening for names that change, as a screen reader does.
    pruebas::OyenteNombres oyente;
    ASSERT_TRUE(a11y.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"),
                             &oyente, SLOT(cambio(QDBusMessage))));
    QDBusMessage registrar = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                            QStringLiteral("/org/a11y/atspi/registry"),
                                                            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    registrar << QStringLiteral("object:property-change:accessible-name");
    a11y.call(registrar, QDBus::Block, 5000);

    // Installed as the README installs it, paired with the demo from the clipboard.
    QTemporaryDir tmp;
    QString colocado;
    const std::optional<QString> instalado = pruebas::instalar(tmp.path(), &colocado);
    ASSERT_TRUE(instalado) << colocado.toStdString();
    const QString zentu = *instalado;
    int estado = -1;
    Demo demo;
    ASSERT_TRUE(demo.arrancar(tmp.filePath("demo")));
    Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
    Preferencias::almacen().sync();
    Llavero::borrar();
    // The pairing below stores an account in the run's keyring: it goes with the test, however
    // the test ends, so a later test finds the computer unpaired.
    struct SinCuentaAlFinal {
        ~SinCuentaAlFinal() { Llavero::borrar(); }
    } sinCuenta;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert("ZENTU_REALTIME", demo.realtime);
    entorno.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QGuiApplication::clipboard()->setText(demo.codigo);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return QGuiApplication::clipboard()->text() == demo.codigo; }));
    const QString enlazada = ejecutar(zentu, {"--enlazar-portapapeles"}, entorno, &estado);
    ASSERT_EQ(estado, 0) << enlazada.toStdString();

    QProcess app;
    app.setProcessEnvironment(entorno);
    pruebas::morirConLaPrueba(app);
    app.start(zentu, {});
    ASSERT_TRUE(app.waitForStarted(5000));
    QString registro;
    auto vio = [&](const QString& linea) {
        registro += QString::fromUtf8(app.readAllStandardError());
        return registro.contains(linea);
    };
    ASSERT_TRUE(pruebas::esperarHasta([&] { return vio("[pendientes] 1 dudas + 0 permisos"); }, 30000)) << registro.toStdString();
    for (const QString& orden : {QStringLiteral("--abrir-chat"), QStringLiteral("zuzadari://duda/17")}) {
        const QString dijo = ejecutar(zentu, {orden}, entorno, &estado);
        ASSERT_EQ(estado, 0) << orden.toStdString() << ": " << dijo.toStdString();
    }

    std::optional<Referencia> programa;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (programa = lector.aplicacion(app.processId())).has_value(); }, 20000));

    // The chat and the card show, as windows named by their titles; nothing one can operate is
    // unnamed.
    QStringList ventanas, sinNombre, controles;
    ASSERT_TRUE(pruebas::esperarHasta([&] {
        ventanas.clear();
        sinNombre.clear();
        controles.clear();
        lector.recorrer(*programa, [&](const Nodo& n) {
            if (n.rol == "window" || n.rol == "frame" || n.rol == "dialog") ventanas << n.nombre;
            if (!kControles.contains(n.rol)) return;
            controles << n.rol + " «" + n.nombre + "»";
            if (n.nombre.trimmed().isEmpty()) sinNombre << n.rol;
        });
        return controles.join(' ').contains("«Solo el 5 %»") && controles.join(' ').contains("«Enviar»");
    }, 20000)) << controles.join(", ").toStdString();
    EXPECT_TRUE(sinNombre.isEmpty()) << sinNombre.join(", ").toStdString() << "\n" << controles.join(", ").toStdString();
    EXPECT_TRUE(ventanas.contains("Zentu")) << ventanas.join(", ").toStdString();
    EXPECT_TRUE(ventanas.contains("Duda de Ventas")) << ventanas.join(", ").toStdString();
    EXPECT_FALSE(ventanas.contains(QString())) << ventanas.join(", ").toStdString();

    // The card has the keyboard, in its answer field. Tab until the bus says the option has it,
    // then Space.
    auto enfocado = [&] {
        QString nombre;
        lector.recorrer(*programa, [&](const Nodo& n) {
            if (n.tiene(kEnfocado) && kControles.contains(n.rol)) nombre = n.nombre;
        });
        return nombre;
    };
    ASSERT_TRUE(pruebas::esperarHasta([&] { return enfocado() == "Tu respuesta para el agente"; }, 15000)) << enfocado().toStdString();

    // An agent calls: the island rings and says so, its name changing with an event; the keyboard
    // stays where the owner types.
    oyente.cambiados.clear();
    demo.orden(QStringLiteral("llamar"));
    const QString timbre = QStringLiteral("ventas te está llamando");
    std::optional<Referencia> isla;
    ASSERT_TRUE(pruebas::esperarHasta([&] {
        for (const Referencia& r : oyente.cambiados)
            if (lector.leer(r).nombre == timbre) isla = r;
        return isla.has_value();
    }, 20000)) << oyente.cambiados.size() << " cambios de nombre";
    EXPECT_EQ(enfocado(), "Tu respuesta para el agente");
    // The agent withdraws the call: the island says so too.
    demo.orden(QStringLiteral("colgar"));
    EXPECT_TRUE(pruebas::esperarHasta([&] { return lector.leer(*isla).nombre != timbre; }, 10000));

    QStringList pasos;
    for (int i = 0; i < 10 && (pasos.isEmpty() || pasos.last() != "Solo el 5 %"); ++i) {
        const QString antes = enfocado();
        teclear({"key", "Tab"});
        ASSERT_TRUE(pruebas::esperarHasta([&] { return enfocado() != antes; }, 10000)) << pasos.join(" → ").toStdString();
        pasos << enfocado();
    }
    ASSERT_EQ(pasos.last(), "Solo el 5 %") << pasos.join(" → ").toStdString();
    teclear({"key", "space"});
    QJsonArray respuestas;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !(respuestas = demo.recibidas("POST", "/api/dudas/17/responder")).isEmpty(); },
                                      20000));
    EXPECT_EQ(QJsonDocument::fromJson(respuestas.at(0)["cuerpo"].toString().toUtf8()).object()["respuesta"].toString(),
              "Solo el 5 %");

    app.terminate();
    app.waitForFinished(10000);
}

}  // namespace

