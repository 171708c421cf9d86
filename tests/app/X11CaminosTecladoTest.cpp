// The roads a person who works with the keyboard alone and hears the screen through Orca takes to
// what the program shows only in its cards and on the desktop's widgets, in the installed program
// paired with the demo, on openbox, GNOME Shell and KWin, keys sent through each desktop: the menu
// the program draws (opened by a start of the program, as a launcher or a hot key of the desktop
// starts it) lists the waiting question; chosen, its card opens with the keyboard in it and Orca
// says the question; an option chosen with Tab and Space reaches the service. «Ir a los widgets»
// in the same menu gives the first widget the keyboard, and Orca reads what each widget shows as
// Tab goes through them; Esc gives the keyboard back to the window the person was in (another
// program's, or the chat's composer). With the keyboard in the chat's composer the agent's
// messages are heard as they come, and in a call answered from the keyboard «Silenciar» is heard
// pressed and not pressed.
#include "comun/Ayudas.h"
#include "comun/BusAccesible.h"
#include "comun/Demo.h"
#include "comun/EscritorioDePrueba.h"
#include "comun/Instalado.h"
#include "comun/InstaladoConDemo.h"
#include "comun/Orca.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using pruebas::Escritorio;
using pruebas::Orca;

class CaminosTeclado : public ::testing::TestWithParam<Escritorio> {
protected:
    void SetUp() override {
        if (!pruebas::disponible(GetParam())) GTEST_SKIP() << "sin " << pruebas::nombre(GetParam());
        if (!Orca::disponible()) GTEST_SKIP() << "sin orca (el paquete orca de Debian, en scripts/paquetes.txt)";
        escritorio_ = std::make_unique<pruebas::EscritorioDePrueba>(GetParam());
        ASSERT_TRUE(escritorio_->arrancar()) << escritorio_->registro().toStdString();
        ASSERT_TRUE(bus_.arrancar());
        ASSERT_TRUE(orca_.arrancar(carpetaOrca_.path(), escritorio_->entorno())) << "Orca no arrancó";

        const QString instalado = pruebas::instalarYEnlazar(tmp_.path(), demo_, &zentu_);
        ASSERT_TRUE(instalado.isEmpty()) << instalado.toStdString();

        // The widgets the owner placed: the pending one above the credits one.
        const QString disposicion =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/zentu/widgets.json");
        QDir().mkpath(QFileInfo(disposicion).absolutePath());
        QFile f(disposicion);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"widgets": [{"tipo": "creditos", "familia": "systemSmall", "x": 1500, "y": 500},
                                {"tipo": "pendientes", "familia": "systemSmall", "x": 1500, "y": 100}]})");
        f.close();

        app_.setProcessEnvironment(entorno());
        pruebas::morirConLaPrueba(app_);
        app_.start(zentu_, {});
        ASSERT_TRUE(app_.waitForStarted(5000));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return vio("[pendientes] 1 dudas + 0 permisos"); }, 30000)) << registro_.toStdString();
        anfitrion_.setProcessEnvironment(entorno());
        pruebas::morirConLaPrueba(anfitrion_);
        anfitrion_.start(QFileInfo(zentu_).absolutePath() + QStringLiteral("/zentu-widgets"), {});
        ASSERT_TRUE(anfitrion_.waitForStarted(5000));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return !escritorio_->x("xdotool", {"search", "--onlyvisible", "--name", "^Créditos$"}).trimmed().isEmpty(); }, 20000));

        // Another program's window, where the person works.
        const QString testigo = testigo_.arrancar(*escritorio_);
        ASSERT_TRUE(testigo.isEmpty()) << testigo.toStdString();
    }
    void TearDown() override {
        testigo_.terminar();
        for (QProcess* p : {&anfitrion_, &app_})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000)) p->kill();
            }
        Llavero::borrar();
    }

    QProcessEnvironment entorno() const { return pruebas::entornoConDemo(escritorio_->entorno(), demo_); }
    bool vio(const QString& linea) { return pruebas::registroDice(app_, registro_, linea); }
    bool otroActivo() { return testigo_.activo(); }
    QString oido(qsizetype desde) const { return orca_.dicho().mid(desde).join(QStringLiteral(" | ")); }
    // Where the keyboard went, as the program, the widget host and the window manager tell it.
    QString rastro() {
        testigo_.activo();  // what the witness said since it was last asked
        vio(QString());
        const auto lineas = [](const QString& texto) {
            return texto.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("\\[(ventanas|widgets|isla|menu)"))).join(QLatin1Char('\n')).right(3000);
        };
        anfitrionDijo_ += QString::fromUtf8(anfitrion_.readAllStandardError());
        return QStringLiteral("\n · programa:\n") + lineas(registro_) + QStringLiteral("\n · anfitrión:\n") + lineas(anfitrionDijo_) +
               QStringLiteral("\n · testigo: ") + testigo_.dijo().right(200) + QStringLiteral("\n · activa: ") +
               escritorio_->x("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    }

    // A plain start of the program, as a launcher starts it: the running one opens its menu, which
    // Orca announces with the keyboard in it.
    void abrirMenu() {
        const qsizetype antes = orca_.dicho().size();
        int estado = -1;
        const QString dijo = pruebas::ejecutar(zentu_, {}, entorno(), &estado);
        ASSERT_EQ(estado, 0) << dijo.toStdString();
        ASSERT_TRUE(pruebas::esperarHasta([&] { return otroActivo() == false; }, 20000)) << testigo_.dijo().toStdString();
        // The first arrow stands on the first item: Orca says it once the menu has the keys.
        ASSERT_TRUE(pruebas::esperarHasta([&] {
            escritorio_->tecla(QStringLiteral("Down"));
            return orca_.esperarDicho(QStringLiteral("Llamar a Zentu"), antes, 2000);
        }, 30000)) << oido(antes).toStdString();
    }
    // `tecla` until Orca says `texto` (said already once the keys began: no key). The next key
    // goes only once Orca has spoken of the last one: on a loaded machine it can take longer than
    // any fixed wait, and a key sent meanwhile would go past the item (Space then presses the next
    // button).
    bool llegarA(const QString& texto, const QString& tecla, qsizetype antes) {
        if (orca_.esperarDicho(texto, antes, 1500)) return true;
        for (int i = 0; i < 20; ++i) {
            const qsizetype desde = orca_.dicho().size();
            escritorio_->tecla(tecla);
            pruebas::esperarHasta([&] { return orca_.dicho().size() > desde; }, pruebas::conCarga(15000));
            // What it says of the item comes with, or just after, the echo of the key.
            if (orca_.esperarDicho(texto, desde, pruebas::conCarga(1500))) return true;
        }
        return false;
    }
    // Down through the menu until Orca says `texto`, then Intro.
    void elegir(const QString& texto) {
        const qsizetype antes = orca_.dicho().size();
        ASSERT_TRUE(llegarA(texto, QStringLiteral("Down"), antes)) << "«" << texto.toStdString() << "» no llegó: " << oido(antes).toStdString();
        escritorio_->tecla(QStringLiteral("Return"));
    }
    // A second start that opens the chat, as the desktop's hot key runs it: its composer takes the
    // keyboard, and Orca names it.
    void abrirChat() {
        const qsizetype antes = orca_.dicho().size();
        int estado = -1;
        const QString dijo = pruebas::ejecutar(zentu_, {QStringLiteral("--abrir-chat")}, entorno(), &estado);
        ASSERT_EQ(estado, 0) << dijo.toStdString();
        ASSERT_TRUE(orca_.esperarDicho(QStringLiteral("Escríbele a"), antes, 30000)) << oido(antes).toStdString();
    }

    std::unique_ptr<pruebas::EscritorioDePrueba> escritorio_;
    pruebas::BusAccesible bus_;
    QTemporaryDir carpetaOrca_;
    Orca orca_;
    QTemporaryDir tmp_;
    QString zentu_, registro_, anfitrionDijo_;
    Demo demo_;
    QProcess app_, anfitrion_;
    pruebas::Testigo testigo_;
};

TEST_P(CaminosTeclado, LaDudaDesdeElMenuSeOyeYSeContestaConElTeclado) {
    abrirMenu();
    ASSERT_FALSE(HasFatalFailure());
    const QString pregunta = QStringLiteral("¿Le hago 10 % de descuento a un cliente que pide 40 bolillos para mañana?");
    qsizetype antes = orca_.dicho().size();
    elegir(QStringLiteral("Duda de Ventas"));
    ASSERT_FALSE(HasFatalFailure());
    // The card opens saying what it asks, with the keyboard in it.
    EXPECT_TRUE(orca_.esperarDicho(pregunta, antes)) << oido(antes).toStdString();
    escritorio_->foto(QStringLiteral("duda-desde-el-menu-") + pruebas::nombre(GetParam()));
    // Tab to an option, heard; Space chooses it, and the service has the answer.
    antes = orca_.dicho().size();
    bool llego = false;
    for (int i = 0; i < 12 && !llego; ++i) {
        escritorio_->tecla(QStringLiteral("Tab"));
        llego = orca_.esperarDicho(QStringLiteral("Solo el 5 %"), antes, 3000);
    }
    ASSERT_TRUE(llego) << oido(antes).toStdString();
    escritorio_->tecla(QStringLiteral("space"));
    QJsonArray respuestas;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !(respuestas = demo_.recibidas("POST", "/api/dudas/17/responder")).isEmpty(); }, 20000));
    EXPECT_EQ(QJsonDocument::fromJson(respuestas.at(0)["cuerpo"].toString().toUtf8()).object()["respuesta"].toString(),
              "Solo el 5 %");
    // The card gone, the keyboard back in the window the person was in.
    EXPECT_TRUE(pruebas::esperarHasta([&] { return otroActivo(); }, 10000)) << testigo_.dijo().toStdString();
}

TEST_P(CaminosTeclado, LosWidgetsSeAlcanzanYSeOyenConElTeclado) {
    abrirMenu();
    ASSERT_FALSE(HasFatalFailure());
    qsizetype antes = orca_.dicho().size();
    elegir(QStringLiteral("Ir a los widgets"));
    ASSERT_FALSE(HasFatalFailure());
    // The first widget in reading order (the one on top) has the keyboard: Orca names it and says
    // what it shows.
    EXPECT_TRUE(orca_.esperarDicho(QStringLiteral("La primera, de Ventas"), antes)) << oido(antes).toStdString() << rastro().toStdString();
    escritorio_->foto(QStringLiteral("widgets-con-el-teclado-") + pruebas::nombre(GetParam()));
    // Tab goes on to the next one, and round again; the arrows too.
    struct Paso {
        const char* tecla;
        QString dicho;
    };
    const Paso pasos[] = {{"Tab", QStringLiteral("Te quedan 1.320 de 5.000 créditos este mes.")},
                          {"Tab", QStringLiteral("La primera, de Ventas")},
                          {"Up", QStringLiteral("Te quedan 1.320 de 5.000 créditos este mes.")}};
    for (const Paso& p : pasos) {
        SCOPED_TRACE(p.tecla);
        antes = orca_.dicho().size();
        escritorio_->tecla(QString::fromLatin1(p.tecla));
        EXPECT_TRUE(orca_.esperarDicho(p.dicho, antes)) << oido(antes).toStdString();
    }
    // Esc gives the keyboard back to the window the person was in.
    escritorio_->tecla(QStringLiteral("Escape"));
    EXPECT_TRUE(pruebas::esperarHasta([&] { return otroActivo(); }, 10000)) << rastro().toStdString();
    // The widgets stay on the desktop, below the other windows again, and the keyboard where it went.
    for (const QString& titulo : {QStringLiteral("Lo que espera por ti"), QStringLiteral("Créditos")}) {
        SCOPED_TRACE(titulo.toStdString());
        QString estado;
        EXPECT_TRUE(pruebas::esperarHasta([&] {
            const QString id = escritorio_->x("xdotool", {"search", "--onlyvisible", "--name", QLatin1Char('^') + titulo + QLatin1Char('$')}).trimmed();
            estado = id.isEmpty() ? QStringLiteral("no se ve") : escritorio_->x("xprop", {"-id", id, "_NET_WM_STATE"});
            return estado.contains(QStringLiteral("_NET_WM_STATE_BELOW"));
        }, 10000)) << estado.toStdString();
    }
    escritorio_->foto(QStringLiteral("widgets-tras-esc-") + pruebas::nombre(GetParam()));
    EXPECT_TRUE(otroActivo()) << testigo_.dijo().right(200).toStdString();
}

TEST_P(CaminosTeclado, EscEnLosWidgetsDevuelveElTecladoAlChat) {
    // The owner types in the chat, goes to the widgets from the menu, and Esc brings the keyboard
    // back to the composer: what he types next is sent.
    abrirChat();
    ASSERT_FALSE(HasFatalFailure());
    abrirMenu();
    ASSERT_FALSE(HasFatalFailure());
    qsizetype antes = orca_.dicho().size();
    elegir(QStringLiteral("Ir a los widgets"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(orca_.esperarDicho(QStringLiteral("La primera, de Ventas"), antes)) << oido(antes).toStdString();
    antes = orca_.dicho().size();
    escritorio_->tecla(QStringLiteral("Escape"));
    EXPECT_TRUE(orca_.esperarDicho(QStringLiteral("Escríbele a"), antes)) << oido(antes).toStdString();
    escritorio_->escribir(QStringLiteral("vale"));
    escritorio_->tecla(QStringLiteral("Return"));
    EXPECT_TRUE(demo_.esperarLinea(QStringLiteral("Chat: «vale»"))) << oido(antes).toStdString() << " · anfitrión: "
        << QString::fromUtf8(anfitrion_.readAllStandardError()).split(QLatin1Char('\n')).filter(QStringLiteral("[")).join(QLatin1Char('\n')).right(3000).toStdString();
}

TEST_P(CaminosTeclado, LosMensajesDelAgenteSeOyenConElTecladoEnElChat) {
    abrirChat();
    ASSERT_FALSE(HasFatalFailure());
    // The owner writes and sends: the service has it.
    const qsizetype antes = orca_.dicho().size();
    escritorio_->escribir(QStringLiteral("hola"));
    escritorio_->tecla(QStringLiteral("Return"));
    ASSERT_TRUE(demo_.esperarLinea(QStringLiteral("Chat: «hola»"))) << oido(antes).toStdString();
    // The agent writes twice: each message heard with its sender, after its typing.
    for (const char* texto : {"Te dejo la lista de precios que me pediste.", "Marta confirmó su pedido de 40 bolillos"}) {
        SCOPED_TRACE(texto);
        const qsizetype desde = orca_.dicho().size();
        demo_.orden(QStringLiteral("mensaje"));
        EXPECT_TRUE(orca_.esperarDicho(QStringLiteral("Zentu está escribiendo"), desde)) << oido(desde).toStdString();
        EXPECT_TRUE(orca_.esperarDicho(QStringLiteral("Zentu: ") + QString::fromUtf8(texto), desde)) << oido(desde).toStdString();
    }
    // Once each, and never the owner's own.
    EXPECT_EQ(orca_.cuantas(QStringLiteral("Te dejo la lista de precios"), antes), 1) << oido(antes).toStdString();
    EXPECT_EQ(orca_.cuantas(QStringLiteral("Tú: hola"), antes), 0) << oido(antes).toStdString();
    // The keyboard stayed in the composer: what the owner types next is sent.
    escritorio_->escribir(QStringLiteral("vale"));
    escritorio_->tecla(QStringLiteral("Return"));
    EXPECT_TRUE(demo_.esperarLinea(QStringLiteral("Chat: «vale»"))) << oido(antes).toStdString();
    EXPECT_TRUE(orca_.malDicho().isEmpty()) << orca_.malDicho().join('\n').toStdString();
}

TEST_P(CaminosTeclado, SilenciarSeOyePulsadoYNoPulsadoEnUnaLlamada) {
    // An agent calls while the owner types in the chat; Esc hands the ringing island the keyboard,
    // Intro answers.
    abrirChat();
    ASSERT_FALSE(HasFatalFailure());
    qsizetype antes = orca_.dicho().size();
    demo_.orden(QStringLiteral("llamar"));
    ASSERT_TRUE(orca_.esperarDicho(QStringLiteral("te está llamando"), antes)) << oido(antes).toStdString();
    antes = orca_.dicho().size();
    escritorio_->tecla(QStringLiteral("Escape"));
    ASSERT_TRUE(orca_.esperarDicho(QStringLiteral("Contestar"), antes)) << oido(antes).toStdString();
    escritorio_->tecla(QStringLiteral("Return"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return vio(QStringLiteral("[entrante] contestada")); }, 20000)) << registro_.toStdString();
    // Tab to «Silenciar»: a toggle, not pressed. Answered, the button that had the keyboard
    // («Contestar») becomes «Silenciar», and Orca may say that new name alone, without its role or
    // state, whenever it comes to it (on a loaded machine, well after the answer is in the log):
    // only the name with its role is the arrival.
    antes = orca_.dicho().size();
    ASSERT_TRUE(llegarA(QStringLiteral("Silenciar botón de activación"), QStringLiteral("Tab"), antes)) << oido(antes).toStdString();
    EXPECT_TRUE(orca_.esperarPulsado(false, antes)) << oido(antes).toStdString();
    escritorio_->foto(QStringLiteral("silenciar-con-el-teclado-") + pruebas::nombre(GetParam()));
    // Space turns it on and off again; each is heard as it happens.
    for (const bool pulsado : {true, false}) {
        SCOPED_TRACE(pulsado);
        antes = orca_.dicho().size();
        escritorio_->tecla(QStringLiteral("space"));
        EXPECT_TRUE(orca_.esperarPulsado(pulsado, antes)) << oido(antes).toStdString();
    }
    EXPECT_TRUE(orca_.malDicho().isEmpty()) << orca_.malDicho().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Escritorios, CaminosTeclado, ::testing::Values(Escritorio::openbox, Escritorio::gnome, Escritorio::kwin),
                         [](const ::testing::TestParamInfo<Escritorio>& i) { return std::string(pruebas::nombre(i.param)); });

}  // namespace
