// GNOME without a tray (mutter with XWayland, no StatusNotifierWatcher) while another program's
// Wayland window has the keyboard: the menu that a second start opens comes with a window of the
// program that the window manager gives the keyboard to, and closes with Esc and with a click
// elsewhere; «Abrir el chat» from it leaves the keyboard in the chat's composer, and Enter sends
// without hiding the chat. In GNOME Shell, the program's icon in the app grid is such a second
// start even while a window of the program is open. Keys and clicks go through the compositor,
// as a person's do.
#include "comun/Ayudas.h"
#include "comun/BusAccesible.h"
#include "comun/PanelBandeja.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <utility>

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
    virtual SesionCompositor::Cual compositor() const { return SesionCompositor::Cual::mutter; }
    virtual void antesDeArrancar() {}
    // The program, started as the test's own child; ready once it says so.
    virtual void arrancarPrograma() {
        app_.arrancar(entornoPrograma(), zentu());
        ASSERT_TRUE(app_.dijo("[app] lista · cuenta=" + servicio_.url())) << app_.registro.toStdString();
    }

    // The program's environment: the session's, with the program on the accessibility bus, where
    // the test reads which of its controls has the keyboard.
    QProcessEnvironment entornoPrograma() const {
        QProcessEnvironment e = sesion_->entorno();
        e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return e;
    }

    void SetUp() override {
        ASSERT_TRUE(SesionCompositor::disponible(compositor())) << SesionCompositor::nombre(compositor());
        ASSERT_TRUE(accesible_.arrancar());
        lector_ = std::make_unique<pruebas::Lector>(accesible_.bus());
        sesion_ = std::make_unique<SesionCompositor>(compositor());
        antesDeArrancar();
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
        otra_.arrancar(sesion_->entornoWayland(), testigo());
        ASSERT_TRUE(otra_.dijo(QStringLiteral("lista"))) << otra_.registro.toStdString();
        // GNOME Shell gives a new window the keyboard only when it was started from the shell
        // itself; a person then clicks in it.
        if (!otra_.dijo(QStringLiteral("activa 1"), 3000)) {
            ASSERT_TRUE(sesion_->clic(zonaLibre()));
        }
        ASSERT_TRUE(otra_.dijo(QStringLiteral("activa 1"))) << otra_.registro.toStdString();

        arrancarPrograma();
        if (HasFatalFailure()) return;
        // The keyboard back in the other program, by a click in it.
        ASSERT_TRUE(sesion_->clic(zonaLibre()));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return otraActiva(); }, pruebas::conCarga(20000))) << otra_.salida.toStdString();
        ASSERT_TRUE(sesion_->teclas({KEY_Z}));
        ASSERT_TRUE(otra_.dijo(QStringLiteral("tecla z"), pruebas::conCarga(10000))) << "las teclas no llegan: " << otra_.salida.toStdString();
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
        ASSERT_TRUE(segundo.p.waitForFinished(pruebas::conCarga(20000)));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return menuAbierto(); }, pruebas::conCarga(20000)))
            << app_.registro.toStdString();
    }

    pruebas::BusAccesible accesible_;
    std::unique_ptr<pruebas::Lector> lector_;
    std::unique_ptr<SesionCompositor> sesion_;
    ServicioSimulado servicio_;
    Programa otra_, app_;
};

// The same under GNOME Shell, whose app grid holds the program's desktop entry as installed: it
// starts the program on this test's bus, where the running copy and the keyring are.
class MenuSinBandejaGnome : public MenuSinBandeja {
protected:
    SesionCompositor::Cual compositor() const override { return SesionCompositor::Cual::gnome; }

    void antesDeArrancar() override {
        QFile plantilla(QStringLiteral(ZENTU_DIR_SERVICIO "/../../src/zentu/app/ai.zentu.voz.desktop.in"));
        ASSERT_TRUE(plantilla.open(QIODevice::ReadOnly));
        QString texto = QString::fromUtf8(plantilla.readAll());
        texto.replace(QStringLiteral("@ZENTU_PROGRAMA@"),
                      QStringLiteral("env DBUS_SESSION_BUS_ADDRESS=%1 %2")
                          .arg(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QFileInfo(zentu()).canonicalFilePath()));
        QFile entrada(sesion_->aplicaciones() + QStringLiteral("/ai.zentu.voz.desktop"));
        ASSERT_TRUE(entrada.open(QIODevice::WriteOnly));
        entrada.write(texto.toUtf8());
    }

    // With the chat open, and then the settings window too, the program's icon in the app grid
    // opens the menu, and what was open stays.
    void conUnaVentanaAbierta();

    // The centre of the program's icon in the app grid, once the grid has opened and stands
    // still; a null point if it never does.
    QPoint iconoEnLaCuadricula() {
        if (!sesion_->evaluar(QStringLiteral("Main.overview.showApps()"))) return {};
        const QString donde = QStringLiteral(R"((() => {
            const c = Main.overview._overview._controls;
            const i = c._appDisplay._orderedItems.find(x => x.id === 'ai.zentu.voz.desktop');
            if (!i || !i.mapped || Main.overview.animationInProgress || c._stateAdjustment.value !== 2) return '';
            const [x, y] = i.get_transformed_position();
            const [w, h] = i.get_transformed_size();
            return `${Math.round(x + w / 2)},${Math.round(y + h / 2)}`;
        })())");
        QPoint centro, anterior(-1, -1);
        pruebas::esperarHasta(
            [&] {
                const QStringList xy = sesion_->evaluar(donde).value_or(QString()).remove(u'"').split(u',');
                if (xy.size() != 2) return false;
                anterior = std::exchange(centro, QPoint(xy[0].toInt(), xy[1].toInt()));
                return centro == anterior;
            },
            pruebas::conCarga(20000));
        return centro == anterior ? centro : QPoint();
    }

    // The pointer goes to the program's icon in the app grid and clicks it once the shell has the
    // icon under the pointer, taking it: a click the shell has not yet routed to the icon lands on
    // the grid around it, which closes the overview and only shows the window that was open. A
    // window of the program that comes to the front meanwhile (the one just opened) closes the
    // overview too: the grid is opened again, as a person would.
    bool clicEnElIcono() {
        const QString bajoElPuntero = QStringLiteral(R"((() => {
            if (!Main.overview.visible) return 'sin vista general';
            const i = Main.overview._overview._controls._appDisplay._orderedItems.find(x => x.id === 'ai.zentu.voz.desktop');
            const [x, y] = global.get_pointer();
            const a = global.stage.get_actor_at_pos(imports.gi.Clutter.PickMode.REACTIVE, x, y);
            if (!i || !i.hover || !a || !(a === i || i.contains(a)) || Main.overview.animationInProgress)
                return `fuera: ${x},${y} ${a ? a.toString() : 'nada'}`;
            return 'listo';
        })())");
        QDeadlineTimer limite(pruebas::conCarga(60000));
        while (!limite.hasExpired()) {
            const QPoint icono = iconoEnLaCuadricula();
            if (icono.isNull() || !sesion_->mover(icono)) continue;
            pruebas::esperarHasta(
                [&] {
                    estadoIcono_ = sesion_->evaluar(bajoElPuntero).value_or(QString()).remove(u'"');
                    return estadoIcono_ == QLatin1String("listo") || estadoIcono_ == QLatin1String("sin vista general");
                },
                pruebas::conCarga(20000));
            if (estadoIcono_ == QLatin1String("listo")) return sesion_->clic(icono);
        }
        return false;
    }
    QString estadoIcono_;
};

// The same, with the program first started from the app grid, as an owner starts it: the shell
// then knows its process.
class MenuSinBandejaGnomeDesdeLaCuadricula : public MenuSinBandejaGnome {
protected:
    void arrancarPrograma() override {
        ASSERT_TRUE(clicEnElIcono()) << estadoIcono_.toStdString() << "\n" << sesion_->registro().toStdString();
        // Started and past its start-up once its name is on the bus.
        auto* bus = QDBusConnection::sessionBus().interface();
        ASSERT_TRUE(pruebas::esperarHasta([&] { return bus->isServiceRegistered(QStringLiteral("ai.zentu.voz")).value(); }, pruebas::conCarga(30000)));
        proceso_ = bus->servicePid(QStringLiteral("ai.zentu.voz")).value();
        ASSERT_GT(proceso_, 0u);
        // Its start-up is over once it answers an automation call.
        Programa pendientes;
        pendientes.arrancar(sesion_->entorno(), zentu(), {QStringLiteral("--pendientes")});
        ASSERT_TRUE(pendientes.p.waitForFinished(30000));
    }
    void TearDown() override {
        // Not the test's child: it goes by its process number.
        if (proceso_ > 0) {
            ::kill(pid_t(proceso_), SIGTERM);
            pruebas::esperarHasta([&] { return ::kill(pid_t(proceso_), 0) != 0; }, pruebas::conCarga(10000));
        }
        MenuSinBandejaGnome::TearDown();
    }
    uint proceso_ = 0;
};

// The same under KWin, where a menu opened without the keyboard stays on the screen until clicked.
class MenuSinBandejaKWin : public MenuSinBandeja {
protected:
    SesionCompositor::Cual compositor() const override { return SesionCompositor::Cual::kwin; }
};

// KWin with a panel that shows the tray's icons (Plasma's, here its protocol's stand-in): a plain
// click on the icon, or Enter on it, asks the program for its menu.
class MenuBandejaKWin : public MenuSinBandejaKWin {
protected:
    void antesDeArrancar() override {
        panel_ = std::make_unique<pruebas::PanelBandeja>();
        ASSERT_TRUE(panel_->listo());
    }
    std::unique_ptr<pruebas::PanelBandeja> panel_;
};

// Opens the menu `veces` times by `abrir`: each time it comes with the keyboard (Esc, sent
// through the compositor, closes it and never reaches the other program's window).
void cadaVezConElTeclado(const std::function<void()>& abrir, const std::function<bool()>& abierto,
                         const std::function<bool(quint32)>& teclear, const std::function<int()>& teclasDelOtro, int veces) {
    for (int vez = 1; vez <= veces; ++vez) {
        SCOPED_TRACE("vez " + std::to_string(vez));
        abrir();
        ASSERT_TRUE(pruebas::esperarHasta(abierto, pruebas::conCarga(20000))) << "el menú no se abrió";
        const int antes = teclasDelOtro();
        ASSERT_TRUE(teclear(KEY_ESC));
        EXPECT_TRUE(pruebas::esperarHasta([&] { return !abierto(); }, pruebas::conCarga(10000)))
            << "el menú se quedó sin el teclado";
        EXPECT_EQ(teclasDelOtro(), antes) << "Esc llegó al otro programa";
        // A menu left without the keyboard would hold the next round up: on to the next failure.
        if (abierto()) return;
    }
}

}  // namespace

TEST_F(MenuSinBandejaKWin, ElMenuTomaElTecladoCadaVez) {
    cadaVezConElTeclado(
        [&] { segundoArranque(); }, [&] { return menuAbierto(); }, [&](quint32 k) { return sesion_->teclas({k}); },
        [&] {
            otra_.leer();
            return int(otra_.salida.count(QStringLiteral("tecla")));
        },
        6);
}

TEST_F(MenuBandejaKWin, ElClicEnElIconoAbreElMenuConElTecladoCadaVez) {
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !panel_->items().isEmpty(); }, pruebas::conCarga(20000)));
    const QString item = panel_->items().first();
    cadaVezConElTeclado(
        [&] { panel_->activar(item, 1900, 10); }, [&] { return menuAbierto(); },
        [&](quint32 k) { return sesion_->teclas({k}); },
        [&] {
            otra_.leer();
            return int(otra_.salida.count(QStringLiteral("tecla")));
        },
        6);
}

TEST_F(MenuSinBandeja, ElMenuVieneConElTecladoYSeCierraConEscapeOUnClicFuera) {
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE(vez == 1 ? "la isla aparece con el menú" : "otra vez");
        segundoArranque();
        EXPECT_TRUE(pruebas::esperarHasta([&] { return activa(isla()); }, pruebas::conCarga(10000)))
            << sesion_->x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}).toStdString();
        const int teclasAntes = otra_.salida.count(QStringLiteral("tecla"));
        ASSERT_TRUE(sesion_->teclas({KEY_ESC}));
        EXPECT_TRUE(pruebas::esperarHasta([&] { return !menuAbierto(); }, pruebas::conCarga(10000))) << "Esc no cerró el menú";
        otra_.leer();
        EXPECT_EQ(otra_.salida.count(QStringLiteral("tecla")), teclasAntes) << "Esc llegó al otro programa";

        // The menu closes on a click elsewhere once a window of the program holds the keyboard
        // (the island, as it shows with the menu): a click before that is the other program's.
        segundoArranque();
        ASSERT_TRUE(pruebas::esperarHasta([&] { return activa(isla()); }, pruebas::conCarga(10000)))
            << sesion_->x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}).toStdString();
        ASSERT_TRUE(sesion_->clic(zonaLibre()));
        EXPECT_TRUE(pruebas::esperarHasta([&] { return !menuAbierto(); }, pruebas::conCarga(10000))) << "el clic fuera no cerró el menú";
        EXPECT_TRUE(pruebas::esperarHasta([&] { return otraActiva(); }, pruebas::conCarga(10000))) << "el clic no llegó al otro programa";
    }
}

TEST_F(MenuSinBandeja, AbrirElChatDejaElTecladoEnElChat) {
    // XWayland hands keys to the window with the X server's input focus, which follows the
    // compositor's choice a moment later: keys wait for it.
    const auto conTeclado = [&](const QString& id) {
        return pruebas::esperarHasta(
            [&] { return sesion_->x(QStringLiteral("xdotool"), {"getwindowfocus"}).trimmed() == id; }, pruebas::conCarga(10000));
    };
    QString chat;
    // With the pointer on a Wayland window, XWayland cancels the menu's pointer grab a moment
    // after it opens, and the menu, taking that for the pointer leaving, lets go of the item the
    // arrow keys had reached: a race a person's keys do not run, a test's sometimes do. When the
    // keys picked another item, the island is sent away with Esc and the menu opened again.
    for (int intento = 1; intento <= 4 && chat.isEmpty(); ++intento) {
        SCOPED_TRACE("intento " + std::to_string(intento));
        segundoArranque();
        ASSERT_TRUE(pruebas::esperarHasta([&] { return activa(isla()); }, pruebas::conCarga(10000)));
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
    EXPECT_TRUE(pruebas::esperarHasta([&] { return activa(chat); }, pruebas::conCarga(10000)))
        << sesion_->x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}).toStdString();
    ASSERT_TRUE(conTeclado(chat));
    // The X server's focus is the chat's a moment before the program has taken it in: keys wait
    // until the program says its composer has the keyboard.
    std::optional<pruebas::Referencia> programa;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (programa = lector_->aplicacion(app_.p.processId())).has_value(); }, pruebas::conCarga(20000)));
    QString donde;
    EXPECT_TRUE(pruebas::esperarHasta(
        [&] {
            const auto f = lector_->foco(*programa);
            donde = f ? f->ventana + " · " + f->control.rol + " «" + f->control.nombre + "»" : QString();
            return f && f->ventana == QLatin1String("Zentu") && f->control.rol == QLatin1String("text");
        },
        pruebas::conCarga(10000)))
        << donde.toStdString();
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
    EXPECT_TRUE(pruebas::esperarHasta(enviado, 20000))
        << "lo que el servicio recibió: "
        << QJsonDocument(servicio_.eventos()).toJson(QJsonDocument::Compact).right(2000).toStdString() << "\n"
        << (app_.leer(), app_.registro.toStdString());
    otra_.leer();
    EXPECT_FALSE(otra_.salida.contains(QStringLiteral("tecla h")))
        << "el texto fue al otro programa";
    // Enter sent the message; the chat stays open.
    pruebas::girar(500);
    EXPECT_TRUE(gestionadas().contains(chat));
}

void MenuSinBandejaGnome::conUnaVentanaAbierta() {
    // The chat, as the automation switch opens it, and the settings window beside it, as a start
    // with its switch opens it.
    const struct {
        const char* ventana;
        QString interruptor;
    } casos[] = {{"el chat", QStringLiteral("--abrir-chat")}, {"los ajustes", QStringLiteral("--abrir-ventana")}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.ventana);
        const QStringList antes = gestionadas();
        Programa abrir;
        abrir.arrancar(sesion_->entorno(), zentu(), {caso.interruptor});
        ASSERT_TRUE(abrir.p.waitForFinished(20000));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return gestionadas().size() > antes.size(); }, pruebas::conCarga(20000))) << "no se abrió";
        // The menu a start opens goes first.
        if (menuAbierto()) {
            ASSERT_TRUE(sesion_->teclas({KEY_ESC}));
            ASSERT_TRUE(pruebas::esperarHasta([&] { return !menuAbierto(); }, pruebas::conCarga(10000)));
        }
        const QStringList abiertas = gestionadas();

        ASSERT_TRUE(clicEnElIcono()) << estadoIcono_.toStdString() << "\n" << sesion_->registro().toStdString();
        EXPECT_TRUE(pruebas::esperarHasta([&] { return menuAbierto(); }, pruebas::conCarga(20000)))
            << "la cuadrícula solo trajo la ventana al frente: " << (app_.leer(), app_.registro.toStdString());
        // What the owner sees then.
        sesion_->pantalla().save(pruebas::carpetaArtefactos("app") +
                                 QStringLiteral("/gnome-cuadricula-menu-%1.png").arg(caso.interruptor.mid(2)));
        ASSERT_TRUE(sesion_->teclas({KEY_ESC}));
        EXPECT_TRUE(pruebas::esperarHasta([&] { return !menuAbierto(); }, pruebas::conCarga(10000))) << "Esc no cerró el menú";
        // What was open is still there.
        for (const QString& id : abiertas) EXPECT_TRUE(gestionadas().contains(id)) << id.toStdString();
    }
}

TEST_F(MenuSinBandejaGnome, ElIconoDeLaCuadriculaAbreElMenuConUnaVentanaAbierta) { conUnaVentanaAbierta(); }

TEST_F(MenuSinBandejaGnomeDesdeLaCuadricula, ElIconoDeLaCuadriculaAbreElMenuConUnaVentanaAbierta) {
    conUnaVentanaAbierta();
}

// A second start with its switch for the settings, typed while another program's window has the
// keyboard: the running program shows its settings in front with the keyboard, by the start the
// owner just made, and GNOME never flags the window instead ("… is ready"). Also when the
// settings were already open behind the other program's window.
TEST_F(MenuSinBandejaGnome, ElSegundoArranqueTraeLosAjustesConElTeclado) {
    // Every time mutter flags a window of the program as wanting attention, counted in the shell.
    ASSERT_TRUE(sesion_->evaluar(QStringLiteral(R"((() => {
        global._avisosZentu = [];
        global.display.connect('window-demands-attention', (d, w) => {
            if (w.get_wm_class() === 'zentu') global._avisosZentu.push(w.get_title());
        });
        return 0;
    })())")));
    const auto avisos = [&] { return sesion_->evaluar(QStringLiteral("global._avisosZentu.join('|')")).value_or("?"); };
    QString ajustes;
    for (const char* caso : {"cerrados", "detras de otra ventana"}) {
        SCOPED_TRACE(caso);
        const QStringList antes = gestionadas();
        ASSERT_TRUE(otraActiva());
        Programa abrir;
        abrir.arrancar(sesion_->entorno(), zentu(), {QStringLiteral("--abrir-ventana")});
        ASSERT_TRUE(abrir.p.waitForFinished(20000));
        if (ajustes.isEmpty()) {
            ASSERT_TRUE(pruebas::esperarHasta([&] { return gestionadas().size() > antes.size(); }, pruebas::conCarga(20000))) << "no se abrió";
            for (const QString& id : gestionadas())
                if (!antes.contains(id)) ajustes = id;
        }
        EXPECT_TRUE(pruebas::esperarHasta([&] { return activa(ajustes); }, pruebas::conCarga(20000)))
            << sesion_->x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}).toStdString() << " · "
            << (app_.leer(), app_.registro.toStdString());
        EXPECT_TRUE(pruebas::esperarHasta([&] { return !otraActiva(); }, pruebas::conCarga(10000))) << "el otro programa sigue con el teclado";
        // What the owner sees then.
        sesion_->pantalla().save(pruebas::carpetaArtefactos("app") +
                                 QStringLiteral("/gnome-segundo-arranque-ajustes-%1.png").arg(QString::fromLatin1(caso).replace(' ', '-')));
        // Keys typed now reach the settings, not the other program.
        ASSERT_TRUE(sesion_->teclas({KEY_Z}));
        pruebas::girar(300);
        otra_.leer();
        EXPECT_EQ(otra_.salida.count(QStringLiteral("tecla z")), 1) << "la tecla fue al otro programa";
        EXPECT_EQ(avisos(), QStringLiteral("\"\"")) << "GNOME marcó la ventana en vez de dársela al dueño";

        // The other program takes the keyboard back by a click; the settings stay open behind it.
        ASSERT_TRUE(sesion_->clic(zonaLibre()));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return otraActiva(); }, pruebas::conCarga(20000))) << otra_.salida.toStdString();
        ASSERT_TRUE(gestionadas().contains(ajustes));
    }
}
