// GNOME without a tray (mutter with XWayland, no StatusNotifierWatcher) while another program's
// Wayland window has the keyboard: the menu that a second start opens comes with a window of the
// program that the window manager gives the keyboard to, and closes with Esc and with a click
// elsewhere; «Abrir el chat» from it leaves the keyboard in the chat's composer, and Enter sends
// without hiding the chat. Keys and clicks go through the compositor, as a person's do.
#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

namespace {

using pruebas::SesionCompositor;

QString zentu() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/zentu/app/zentu"); }
QString testigo() { return QCoreApplication::applicationDirPath() + QStringLiteral("/zentu-testigo"); }

// A program of the session, its output read as it comes.
struct Programa {
    QProcess p;
    QString salida, registro;

    void arrancar(const QProcessEnvironment& entorno, const QString& ruta, const QStringList& argumentos = {}) {
        p.setProcessEnvironment(entorno);
        p.start(ruta, argumentos);
        EXPECT_TRUE(p.waitForStarted(10000)) << ruta.toStdString();
    }
    bool dijo(const QString& linea, int ms = 30000) {
        return pruebas::esperarHasta(
            [&] {
                leer();
                return salida.contains(linea) || registro.contains(linea);
            },
            ms);
    }
    void leer() {
        salida += QString::fromUtf8(p.readAllStandardOutput());
        registro += QString::fromUtf8(p.readAllStandardError());
    }
    ~Programa() { pruebas::terminar(p); }
};

class MenuSinBandeja : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SesionCompositor::disponible(SesionCompositor::Cual::mutter)) << "mutter";
        sesion_ = std::make_unique<SesionCompositor>(SesionCompositor::Cual::mutter);
        ASSERT_TRUE(sesion_->arrancar()) << sesion_->registro().toStdString();
        Llavero::borrar();
        // The program shares the test's folders: no morning summary starts a spoken question
        // (and changes the island and its menu) while the test runs.
        Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
        Preferencias::almacen().sync();
        ASSERT_TRUE(servicio_.arrancar());
        servicio_.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
        Llavero::guardar(Cuenta{servicio_.url(), QStringLiteral("token-bueno"), QStringLiteral("dueno@negocio.mx"),
                                QStringLiteral("Negocio")});

        // Another program's window, a Wayland one, maximized and with the keyboard.
        QProcessEnvironment wayland = sesion_->entorno();
        wayland.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        otra_.arrancar(wayland, testigo());
        ASSERT_TRUE(otra_.dijo(QStringLiteral("activa 1"))) << otra_.registro.toStdString();

        app_.arrancar(sesion_->entorno(), zentu());
        ASSERT_TRUE(app_.dijo("[app] lista · cuenta=" + servicio_.url())) << app_.registro.toStdString();
        // The keyboard back in the other program, by a click in it.
        ASSERT_TRUE(sesion_->clic(zonaLibre()));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return otraActiva(); }, 20000)) << otra_.salida.toStdString();
        ASSERT_TRUE(sesion_->teclas({KEY_Z}));
        ASSERT_TRUE(otra_.dijo(QStringLiteral("tecla z"), 10000)) << "las teclas no llegan: " << otra_.salida.toStdString();
    }
    void TearDown() override { Llavero::borrar(); }

    // A point of the other program's window that no window of ours covers (the island stands at
    // the top centre, menus open mid-screen or beside the island).
    static QPoint zonaLibre() { return QPoint(120, 900); }

    bool otraActiva() {
        otra_.leer();
        return otra_.salida.lastIndexOf(QStringLiteral("activa 1")) > otra_.salida.lastIndexOf(QStringLiteral("activa 0"));
    }

    // Whether a menu of the program shows on the XWayland display: a shown window of its own
    // that no window manager manages (Qt's menus; the program shows no tooltip meanwhile).
    bool menuAbierto() {
        const QString ids = sesion_->x(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "zentu"});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
            if (sesion_->x(QStringLiteral("xwininfo"), {"-id", id.trimmed()})
                    .contains(QStringLiteral("Override Redirect State: yes")))
                return true;
        return false;
    }

    // The program's shown windows that the window manager manages (its menu is not one), as
    // xdotool names them.
    QStringList gestionadas() {
        QStringList r;
        const QString ids = sesion_->x(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "zentu"});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
            if (!sesion_->x(QStringLiteral("xwininfo"), {"-id", id.trimmed()})
                     .contains(QStringLiteral("Override Redirect State: yes")))
                r << id.trimmed();
        return r;
    }
    // Before the chat opens, the island is the one such window.
    QString isla() { return gestionadas().value(0); }
    // Whether the window manager has given `id` the keyboard.
    bool activa(const QString& id) {
        if (id.isEmpty()) return false;
        const QString raiz = sesion_->x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"});
        return raiz.trimmed().endsWith(QStringLiteral("0x") + QString::number(id.toULongLong(), 16));
    }

    // A plain second start, as from the desktop's menu: the running program opens its menu.
    void segundoArranque() {
        Programa segundo;
        segundo.arrancar(sesion_->entorno(), zentu());
        ASSERT_TRUE(segundo.p.waitForFinished(20000));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return menuAbierto(); }, 20000))
            << app_.registro.toStdString();
    }

    std::unique_ptr<SesionCompositor> sesion_;
    ServicioSimulado servicio_;
    Programa otra_, app_;
};

}  // namespace

TEST_F(MenuSinBandeja, ElMenuVieneConElTecladoYSeCierraConEscapeOUnClicFuera) {
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE(vez == 1 ? "la isla aparece con el menú" : "otra vez");
        segundoArranque();
        EXPECT_TRUE(pruebas::esperarHasta([&] { return activa(isla()); }, 10000))
            << sesion_->x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}).toStdString();
        const int teclasAntes = otra_.salida.count(QStringLiteral("tecla"));
        ASSERT_TRUE(sesion_->teclas({KEY_ESC}));
        EXPECT_TRUE(pruebas::esperarHasta([&] { return !menuAbierto(); }, 10000)) << "Esc no cerró el menú";
        otra_.leer();
        EXPECT_EQ(otra_.salida.count(QStringLiteral("tecla")), teclasAntes) << "Esc llegó al otro programa";

        segundoArranque();
        ASSERT_TRUE(sesion_->clic(zonaLibre()));
        EXPECT_TRUE(pruebas::esperarHasta([&] { return !menuAbierto(); }, 10000)) << "el clic fuera no cerró el menú";
        EXPECT_TRUE(pruebas::esperarHasta([&] { return otraActiva(); }, 10000)) << "el clic no llegó al otro programa";
    }
}

TEST_F(MenuSinBandeja, AbrirElChatDejaElTecladoEnElChat) {
    // XWayland hands keys to the window with the X server's input focus, which follows the
    // compositor's choice a moment later: keys wait for it.
    const auto conTeclado = [&](const QString& id) {
        return pruebas::esperarHasta(
            [&] { return sesion_->x(QStringLiteral("xdotool"), {"getwindowfocus"}).trimmed() == id; }, 10000);
    };
    QString chat;
    // With the pointer on a Wayland window, XWayland cancels the menu's pointer grab a moment
    // after it opens, and the menu, taking that for the pointer leaving, lets go of the item the
    // arrow keys had reached: a race a person's keys do not run, a test's sometimes do. When the
    // keys picked another item, the island is sent away with Esc and the menu opened again.
    for (int intento = 1; intento <= 4 && chat.isEmpty(); ++intento) {
        SCOPED_TRACE("intento " + std::to_string(intento));
        segundoArranque();
        ASSERT_TRUE(pruebas::esperarHasta([&] { return activa(isla()); }, 10000));
        const QString idIsla = isla();
        ASSERT_TRUE(conTeclado(idIsla));
        // «Llamar a Zentu», then «Abrir el chat».
        for (quint32 k : {KEY_DOWN, KEY_DOWN, KEY_ENTER}) ASSERT_TRUE(sesion_->teclas({k}));
        const auto hayChat = [&] {
            for (const QString& id : gestionadas())
                if (id != idIsla) chat = id;
            return !chat.isEmpty();
        };
        if (pruebas::esperarHasta(hayChat, 10000)) break;
        // Whatever the keys did instead (or a menu they never reached): Esc to the menu, then
        // to the island, until the island is gone.
        for (int vez = 0; vez < 4 && !isla().isEmpty(); ++vez) {
            if (conTeclado(isla())) {
                ASSERT_TRUE(sesion_->teclas({KEY_ESC}));
            }
            (void)pruebas::esperarHasta([&] { return isla().isEmpty(); }, 3000);
        }
        ASSERT_TRUE(isla().isEmpty()) << (app_.leer(), app_.registro.toStdString());
    }
    ASSERT_FALSE(chat.isEmpty());
    EXPECT_TRUE(pruebas::esperarHasta([&] { return activa(chat); }, 10000))
        << sesion_->x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}).toStdString();
    ASSERT_TRUE(conTeclado(chat));
    for (quint32 k : {KEY_H, KEY_O, KEY_L, KEY_A, KEY_ENTER}) ASSERT_TRUE(sesion_->teclas({k}));
    const auto enviado = [&] {
        for (const QJsonValue& e : servicio_.eventos()) {
            const QJsonObject o = e.toObject();
            if (o.value("evento").toString() == "chat:send" &&
                o.value("args").toArray().first().toObject().value("text").toString() == "hola")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(pruebas::esperarHasta(enviado, 20000)) << (app_.leer(), app_.registro.toStdString());
    otra_.leer();
    EXPECT_FALSE(otra_.salida.contains(QStringLiteral("tecla h")))
        << "el texto fue al otro programa";
    // Enter sent the message; the chat stays open.
    pruebas::girar(500);
    EXPECT_TRUE(gestionadas().contains(chat));
}
