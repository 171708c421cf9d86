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
#include "comun/Orca.h"
#include "comun/ProcesoNode.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QClipboard>
#include <QDir>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using pruebas::Orca;
using pruebas::Referencia;


using pruebas::BusAccesible;
using pruebas::kAccesible;
using pruebas::kControles;
using pruebas::kEnfocado;
using pruebas::kMostrado;
using pruebas::Lector;
using pruebas::Nodo;
using pruebas::OyenteEstados;

using pruebas::ejecutar;
using pruebas::teclear;

// The program installed as the README installs it, paired with the demo from the clipboard and
// started with accessibility on, until it has read the demo's waiting question. It ends with the
// test, and the pairing with it, so a later test finds the computer unpaired.
struct ProgramaConDemo {
    QTemporaryDir tmp;
    QString zentu;
    Demo demo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    QProcess app;
    QString registro;

    // Empty once it runs; otherwise what went wrong. Not `enlazada`: it starts unpaired, the pairing
    // code on the clipboard, and `enlazar()` pairs it as it runs.
    QString arrancar(bool enlazada = true) {
        QString colocado;
        const std::optional<QString> instalado = pruebas::instalar(tmp.path(), &colocado);
        if (!instalado) return colocado;
        zentu = *instalado;
        if (!demo.arrancar(tmp.filePath("demo"))) return QStringLiteral("la demo no arrancó");
        Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
        Preferencias::almacen().sync();
        Llavero::borrar();
        entorno.insert("ZENTU_REALTIME", demo.realtime);
        entorno.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        QGuiApplication::clipboard()->setText(demo.codigo);
        if (!pruebas::esperarHasta([&] { return QGuiApplication::clipboard()->text() == demo.codigo; }))
            return QStringLiteral("el portapapeles no tomó el código");
        if (enlazada)
            if (const QString fallo = enlazar(); !fallo.isEmpty()) return fallo;
        app.setProcessEnvironment(entorno);
        pruebas::morirConLaPrueba(app);
        app.start(zentu, {});
        if (!app.waitForStarted(5000)) return QStringLiteral("no arrancó");
        if (!pruebas::esperarHasta([&] { return vio(enlazada ? "[pendientes] 1 dudas + 0 permisos" : "[app] lista"); }, 30000))
            return registro;
        return {};
    }
    // Pairs the computer with the code on the clipboard, as a second start does (handing the
    // account to the program if it runs): empty when it went well.
    QString enlazar() {
        int estado = -1;
        const QString dijo = ejecutar(zentu, {"--enlazar-portapapeles"}, entorno, &estado);
        return estado == 0 ? QString() : dijo;
    }
    bool vio(const QString& linea) {
        registro += QString::fromUtf8(app.readAllStandardError());
        return registro.contains(linea);
    }
    // The installed program run again with `orden` (a switch or a link), as a desktop runs it:
    // empty when it went well, otherwise what it said.
    QString orden(const QString& orden) {
        int estado = -1;
        const QString dijo = ejecutar(zentu, {orden}, entorno, &estado);
        return estado == 0 ? QString() : orden + QStringLiteral(": ") + dijo;
    }
    ~ProgramaConDemo() {
        app.terminate();
        app.waitForFinished(10000);
        Llavero::borrar();
    }
};

// A desktop (openbox) with its accessibility bus, as a desktop session starts it, and a reader of it.
class AccesoInstalado : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pruebas::EscritorioX11::disponible(false)) GTEST_SKIP() << "sin openbox";
        ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher"))) << "falta at-spi2-core";
        ASSERT_TRUE(escritorio.arrancar(false));
        ASSERT_TRUE(bus.arrancar());
        lector_.emplace(bus.bus());
    }
    // The name of the control of `programa` that says it has the keyboard.
    QString enfocado(const Referencia& programa) {
        QString nombre;
        lector_->recorrer(programa, [&](const Nodo& n) {
            if (n.tiene(kEnfocado) && kControles.contains(n.rol)) nombre = n.nombre;
        });
        return nombre;
    }
    // The chat's messages, as the items of its list «Mensajes».
    QStringList mensajes(const Referencia& programa) {
        QStringList r;
        lector_->recorrer(programa, [&](const Referencia& ref, const Nodo& n) {
            if (n.rol == "list" && n.nombre == "Mensajes")
                for (const Referencia& h : lector_->hijos(ref))
                    if (const Nodo item = lector_->leer(h); item.rol == "list item") r << item.nombre;
        });
        return r;
    }
    pruebas::EscritorioX11 escritorio;
    BusAccesible bus;
    std::optional<Lector> lector_;
};

TEST_F(AccesoInstalado, ConElChatYUnaDudaTodoTieneNombreYUnaOpcionSeEligeConTabYEspacio) {
    Lector& lector = *lector_;
    // Listening for names that change, as a screen reader does.
    pruebas::OyenteNombres oyente;
    ASSERT_TRUE(bus.escuchar(QStringLiteral("object:property-change:accessible-name"), QStringLiteral("PropertyChange"), &oyente,
                             SLOT(cambio(QDBusMessage))));

    ProgramaConDemo programaDemo;
    const QString arranque = programaDemo.arrancar();
    ASSERT_TRUE(arranque.isEmpty()) << arranque.toStdString();
    Demo& demo = programaDemo.demo;
    QProcess& app = programaDemo.app;
    for (const QString& orden : {QStringLiteral("--abrir-chat"), QStringLiteral("zuzadari://duda/17")}) {
        const QString fallo = programaDemo.orden(orden);
        ASSERT_TRUE(fallo.isEmpty()) << fallo.toStdString();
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
    auto enfocado = [&] { return AccesoInstalado::enfocado(*programa); };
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
}

// A screen-reader user in the chat: Orca hears a call ring while the keyboard is in the composer,
// and a question card open with its question; over the bus, the messages are the list's items,
// the picker's arrows move its selection, and the card's question is its description.
TEST_F(AccesoInstalado, OrcaOyeLaLlamadaYLaDudaYElChatSeLeePorElementos) {
    if (!pruebas::Orca::disponible()) GTEST_SKIP() << "sin orca (el paquete orca de Debian, en scripts/paquetes.txt)";
    Lector& lector = *lector_;
    OyenteEstados elegidos(QStringLiteral("selected"));
    ASSERT_TRUE(bus.escuchar(QStringLiteral("object:state-changed:selected"), QStringLiteral("StateChanged"), &elegidos,
                             SLOT(cambio(QDBusMessage))));

    // Another Orca of the same user runs elsewhere on the machine (the owner's own, another run's):
    // a process of that name, which the test's Orca must leave alone and start beside.
    QTemporaryDir carpetaOrca;
    QFile::link(QStandardPaths::findExecutable(QStringLiteral("sleep")), carpetaOrca.filePath(QStringLiteral("orca")));
    QProcess otraOrca;
    pruebas::morirConLaPrueba(otraOrca);
    otraOrca.start(carpetaOrca.filePath(QStringLiteral("orca")), {QStringLiteral("600")});
    ASSERT_TRUE(otraOrca.waitForStarted(5000));
    pruebas::Orca orca;
    ASSERT_TRUE(orca.arrancar(carpetaOrca.path())) << "Orca no arrancó";
    EXPECT_EQ(otraOrca.state(), QProcess::Running) << "la otra Orca murió";

    ProgramaConDemo programaDemo;
    const QString arranque = programaDemo.arrancar();
    ASSERT_TRUE(arranque.isEmpty()) << arranque.toStdString();
    std::optional<Referencia> programa;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (programa = lector.aplicacion(programaDemo.app.processId())).has_value(); },
                                      20000));
    auto enfocado = [&] {
        QString nombre;
        lector.recorrer(*programa, [&](const Nodo& n) {
            if (n.tiene(kEnfocado) && kControles.contains(n.rol)) nombre = n.nombre;
        });
        return nombre;
    };

    // The chat opens with the keyboard in its composer.
    const QString falloChat = programaDemo.orden(QStringLiteral("--abrir-chat"));
    ASSERT_TRUE(falloChat.isEmpty()) << falloChat.toStdString();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return enfocado().startsWith("Escríbele a "); }, 20000)) << enfocado().toStdString();
    const QString composer = enfocado();

    // Its messages are the items of the list «Mensajes».
    QStringList mensajes;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !(mensajes = AccesoInstalado::mensajes(*programa)).isEmpty(); }, 20000));
    EXPECT_TRUE(mensajes.join('\n').contains("¡Buenos días! Hoy van 14 conversaciones")) << mensajes.join(" | ").toStdString();

    // "/" opens the agent picker; the arrow moves its selection, told over the bus, the keyboard
    // staying in the composer.
    qsizetype antes = orca.dicho().size();
    teclear({"type", "/"});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !elegidos.puestos.isEmpty(); }, 15000))
        << elegidos.vistos.join(" ").toStdString() << "\n" << orca.dicho().join(" | ").toStdString();
    elegidos.puestos.clear();
    teclear({"key", "Down"});
    QStringList nombresElegidos;
    ASSERT_TRUE(pruebas::esperarHasta([&] {
        nombresElegidos.clear();
        for (const Referencia& r : elegidos.puestos) nombresElegidos << lector.leer(r).nombre;
        return !nombresElegidos.isEmpty();
    }, 15000));
    EXPECT_EQ(nombresElegidos.last(), "Zentu, asistente") << nombresElegidos.join(" | ").toStdString();
    // Orca follows the selection as it moves.
    EXPECT_TRUE(orca.esperarDicho(QStringLiteral("Zentu, asistente"), antes)) << orca.dicho().mid(antes).join(" | ").toStdString();
    EXPECT_EQ(enfocado(), composer);
    teclear({"key", "BackSpace"});

    // An agent calls while the owner types: Orca says so, and the keyboard stays in the composer.
    antes = orca.dicho().size();
    programaDemo.demo.orden(QStringLiteral("llamar"));
    EXPECT_TRUE(orca.esperarDicho(QStringLiteral("te está llamando"), antes)) << orca.dicho().mid(antes).join(" | ").toStdString();
    EXPECT_EQ(enfocado(), composer);
    // The agent withdraws it: the chat stays with the keyboard in its composer, and Orca hears the
    // island back at rest, never a ring that is over.
    antes = orca.dicho().size();
    programaDemo.demo.orden(QStringLiteral("colgar"));
    EXPECT_TRUE(orca.esperarDicho(QStringLiteral("En reposo, en el chat con"), antes)) << orca.dicho().mid(antes).join(" | ").toStdString();
    EXPECT_FALSE(orca.dicho().mid(antes).join(" | ").contains(QStringLiteral("Sonando"))) << orca.dicho().mid(antes).join(" | ").toStdString();
    EXPECT_EQ(enfocado(), composer);

    // Another program has the keyboard: a call is heard all the same.
    QProcess otro;
    pruebas::morirConLaPrueba(otro);
    otro.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), QStringLiteral("Otro programa"), QStringLiteral("Hola")});
    ASSERT_TRUE(otro.waitForStarted(5000));
    QString idOtro;
    ASSERT_TRUE(pruebas::esperarHasta([&] {
        idOtro = ejecutar(QStringLiteral("xdotool"), {"search", "--name", "^Otro programa$"}, QProcessEnvironment::systemEnvironment())
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
        return !idOtro.isEmpty();
    }, 10000));
    teclear({"windowactivate", "--sync", idOtro});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return enfocado() != composer; }, 10000));
    antes = orca.dicho().size();
    programaDemo.demo.orden(QStringLiteral("llamar"));
    EXPECT_TRUE(orca.esperarDicho(QStringLiteral("te está llamando"), antes)) << orca.dicho().mid(antes).join(" | ").toStdString();
    programaDemo.demo.orden(QStringLiteral("colgar"));
    otro.terminate();
    otro.waitForFinished(5000);

    // The waiting question's card: Orca says its question as it opens; over the bus it is a dialog
    // whose description is the question, its texts static text.
    const QString pregunta = QStringLiteral("¿Le hago 10 % de descuento a un cliente que pide 40 bolillos para mañana?");
    antes = orca.dicho().size();
    const QString falloDuda = programaDemo.orden(QStringLiteral("zuzadari://duda/17"));
    ASSERT_TRUE(falloDuda.isEmpty()) << falloDuda.toStdString();
    EXPECT_TRUE(orca.esperarDicho(pregunta, antes)) << orca.dicho().mid(antes).join(" | ").toStdString();
    QString descripcion;
    QStringList textos;
    ASSERT_TRUE(pruebas::esperarHasta([&] {
        lector.recorrer(*programa, [&](const Referencia& r, const Nodo& n) {
            if (n.rol == "dialog" && n.nombre == "Duda de Ventas") descripcion = lector.descripcion(r);
            if (n.rol == "label") textos << n.nombre;
        });
        return !descripcion.isEmpty();
    }, 20000));
    EXPECT_EQ(descripcion, pregunta);
    EXPECT_TRUE(textos.contains(pregunta)) << textos.join(" | ").toStdString();

    // The agents card: as it opens Orca reads each row's state with whose it is.
    antes = orca.dicho().size();
    const QString falloAgentes = programaDemo.orden(QStringLiteral("zuzadari://agentes"));
    ASSERT_TRUE(falloAgentes.isEmpty()) << falloAgentes.toStdString();
    EXPECT_TRUE(orca.esperarDicho(QStringLiteral("Ventas, 5 conversaciones ahora"), antes)) << orca.dicho().mid(antes).join(" | ").toStdString();
    EXPECT_EQ(otraOrca.state(), QProcess::Running) << "la otra Orca murió";
    otraOrca.kill();
    otraOrca.waitForFinished(5000);
}

// A screen-reader user typing to the agent hears each new message of the agent's, with who wrote
// it, once, and the agent starting to write, while the keyboard stays in the composer; the owner's
// own message is not read back to him.
TEST_F(AccesoInstalado, OrcaOyeLosMensajesDelAgenteMientrasSeEscribe) {
    if (!pruebas::Orca::disponible()) GTEST_SKIP() << "sin orca (el paquete orca de Debian, en scripts/paquetes.txt)";
    QTemporaryDir carpetaOrca;
    pruebas::Orca orca;
    ASSERT_TRUE(orca.arrancar(carpetaOrca.path())) << "Orca no arrancó";
    ProgramaConDemo programaDemo;
    const QString arranque = programaDemo.arrancar();
    ASSERT_TRUE(arranque.isEmpty()) << arranque.toStdString();
    std::optional<Referencia> programa;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (programa = lector_->aplicacion(programaDemo.app.processId())).has_value(); },
                                      20000));
    const QString falloChat = programaDemo.orden(QStringLiteral("--abrir-chat"));
    ASSERT_TRUE(falloChat.isEmpty()) << falloChat.toStdString();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return enfocado(*programa).startsWith("Escríbele a "); }, 20000));
    const QString composer = enfocado(*programa);
    auto oido = [&](qsizetype desde) { return orca.dicho().mid(desde).join(" | ").toStdString(); };

    // The owner writes and sends: his message is in the conversation, and the service has it.
    const qsizetype antes = orca.dicho().size();
    teclear({"type", "hola"});
    teclear({"key", "Return"});
    ASSERT_TRUE(programaDemo.demo.esperarLinea(QStringLiteral("Chat: «hola»")));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return mensajes(*programa).contains("Tú: hola"); }, 20000));

    // The agent writes twice: each message heard with its sender, after its typing.
    for (const char* texto : {"Te dejo la lista de precios que me pediste.", "Marta confirmó su pedido de 40 bolillos"}) {
        SCOPED_TRACE(texto);
        const qsizetype desde = orca.dicho().size();
        programaDemo.demo.orden(QStringLiteral("mensaje"));
        EXPECT_TRUE(orca.esperarDicho(QStringLiteral("Zentu está escribiendo"), desde)) << oido(desde);
        EXPECT_TRUE(orca.esperarDicho(QStringLiteral("Zentu: ") + QString::fromUtf8(texto), desde)) << oido(desde);
    }
    // Once each, and never the owner's own.
    EXPECT_EQ(orca.cuantas(QStringLiteral("Te dejo la lista de precios"), antes), 1) << oido(antes);
    EXPECT_EQ(orca.cuantas(QStringLiteral("Tú: hola"), antes), 0) << oido(antes);
    EXPECT_EQ(enfocado(*programa), composer);
    EXPECT_TRUE(orca.malDicho().isEmpty()) << orca.malDicho().join('\n').toStdString();
}

// A pairing made while the program runs is said before anything of the welcome call it starts.
TEST_F(AccesoInstalado, OrcaOyeQueQuedoEnlazadoAntesDeLaLlamada) {
    if (!pruebas::Orca::disponible()) GTEST_SKIP() << "sin orca (el paquete orca de Debian, en scripts/paquetes.txt)";
    QTemporaryDir carpetaOrca;
    pruebas::Orca orca;
    ASSERT_TRUE(orca.arrancar(carpetaOrca.path())) << "Orca no arrancó";
    ProgramaConDemo programaDemo;
    const QString arranque = programaDemo.arrancar(false);
    ASSERT_TRUE(arranque.isEmpty()) << arranque.toStdString();
    const qsizetype antes = orca.dicho().size();
    const QString fallo = programaDemo.enlazar();
    ASSERT_TRUE(fallo.isEmpty()) << fallo.toStdString();
    const QString dicho = QStringLiteral("Zentu AI quedó enlazado con Panadería La Espiga.");
    ASSERT_TRUE(orca.esperarDicho(dicho, antes)) << orca.dicho().mid(antes).join(" | ").toStdString();
    // The welcome call's island comes after it.
    ASSERT_TRUE(orca.esperarDicho(QStringLiteral("en la llamada"), antes)) << orca.dicho().mid(antes).join(" | ").toStdString();
    const QStringList oido = orca.dicho().mid(antes);
    qsizetype enlace = -1, llamada = -1;
    for (qsizetype i = 0; i < oido.size(); ++i) {
        if (enlace < 0 && oido[i].contains(dicho)) enlace = i;
        if (llamada < 0 && oido[i].contains(QStringLiteral("en la llamada"))) llamada = i;
    }
    EXPECT_LT(enlace, llamada) << oido.join(" | ").toStdString();
}

}  // namespace

