// GNOME on Wayland hands no global keys to programs and binds none for them through a shortcuts
// portal: the shortcuts pane adds the call and the chat to GNOME's own custom shortcuts. Under
// GNOME Shell with its settings daemon's media-keys part, every part real: the entries the pane
// writes are taken by the desktop, the chat's combination typed through mutter's input while
// another program's Wayland window has the keyboard runs the pane's command with the chat's link,
// and removing the entries leaves the desktop's list as it was. With the desktop portal running
// and KDE's backend installed beside GNOME's (the portal then answers for global shortcuts with
// KDE's), the program still offers GNOME's own; the pane says which combination GNOME keeps for
// itself (Alt+Espacio, its window menu), and another one recorded in the pane is the one GNOME
// fires.
#include "zentu/ajustes/ModeloAjustes.h"
#include "zentu/ajustes/PanelAtajos.h"

#include "comun/AjustesGnome.h"
#include "comun/Ayudante.h"
#include "comun/Ayudas.h"
#include "comun/SesionCompositor.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/teclado/AtajosGnome.h"
#include "plataforma/teclado/TeclasGlobales.h"
#include "compartido/EstadoVoz.h"

#include "comun/ProcesoEscuchado.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/FilaInterruptor.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QLabel>
#include <QWindow>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

namespace {

using pruebas::SesionCompositor;

const char kArchivo[] = "ZENTU_PRUEBA_ORDENES";

// What the desktop runs in place of the program: its arguments, one line per run, to a file.
const pruebas::Ayudante orden("orden-de-gnome", [] {
    QFile f(qEnvironmentVariable(kArchivo));
    if (!f.open(QIODevice::Append)) return 1;
    f.write(QCoreApplication::arguments().mid(1).join(' ').toUtf8() + "\n");
    return 0;
});

void decir(const QString& linea) {
    std::fputs((linea + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The program's shortcuts pane over the desktop's own keys, in a window of its own: says what it
// offers, adds the entries to GNOME as its button does, then records a combination for the call
// from the keys typed into it, saying what each row says at each step ("fila N: …").
const pruebas::Ayudante panel("panel-de-gnome", [] {
    // GNOME's settings where the test keeps them (every test binary starts in a home of its own).
    qputenv("XDG_CONFIG_HOME", qgetenv("ZENTU_PRUEBA_AJUSTES_GNOME"));
    Atajos atajos;
    EstadoVoz voz;
    ModeloAjustes modelo(atajos, voz, true, [] { return std::optional<Cuenta>(); }, [] {}, [](bool) {}, [] {});
    PanelAtajos panel(modelo, Esquema::claro);
    const auto filas = [&] {
        for (Atajos::Cual c : {Atajos::Cual::llamada, Atajos::Cual::chat})
            decir(QStringLiteral("fila %1: ").arg(static_cast<quint32>(c)) + panel.descripcion(c)->text());
        decir(QStringLiteral("tarjeta: ") + (panel.textoGnome() ? panel.textoGnome()->text() : QString()));
        decir(QStringLiteral("aviso: ") + (panel.botonGnome() ? panel.avisoConGnome() : QString()));
    };
    decir(atajos.decideElEscritorio() ? QStringLiteral("teclas del portal") : QStringLiteral("teclas propias"));
    if (!panel.botonGnome()) {
        decir(QStringLiteral("sin gnome"));
        return 1;
    }
    decir(QStringLiteral("gnome: ") + panel.botonGnome()->text());
    panel.botonGnome()->click();
    decir(QStringLiteral("gnome: ") + panel.botonGnome()->text());
    filas();
    // Another combination for the call, recorded as the row's button records it.
    QObject::connect(&modelo, &ModeloAjustes::combinacionesCambio, [&] {
        decir(QStringLiteral("llamada: ") + modelo.combinacion(Atajos::Cual::llamada).texto());
        filas();
    });
    panel.resize(640, 760);
    panel.show();
    QWindow* ventana = panel.windowHandle();
    QObject::connect(ventana, &QWindow::activeChanged, [&] { decir(ventana->isActive() ? "activa" : "inactiva"); });
    const QRect marco = panel.frameGeometry();
    decir(QStringLiteral("ventana %1 %2").arg(marco.center().x()).arg(marco.center().y()));
    panel.boton(Atajos::Cual::llamada)->click();
    decir(modelo.grabando() == Atajos::Cual::llamada ? QStringLiteral("grabando") : QStringLiteral("no graba"));
    pruebas::esperarHasta([] { return false; }, 240000);
    return 0;
});

class SinTeclas : public TeclasGlobales {
public:
    int registrar(quint32, quint32, quint32) override { return 0; }
    void quitar(quint32) override {}
};

QString leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct Proceso {
    QProcess p;
    ~Proceso() {
        p.terminate();
        if (!p.waitForFinished(5000)) p.kill();
        p.waitForFinished(5000);
    }
};

// GNOME's settings daemon's media-keys part on the session's bus, reading `ajustes`; what it starts
// for a shortcut runs as the helper above, which writes its arguments to `ordenes`.
void arrancarMediaKeys(QProcess& demonio, const SesionCompositor& sesion, const pruebas::AjustesGnome& ajustes,
                       const QString& ordenes) {
    QProcessEnvironment e = ajustes.entorno(sesion.entorno());
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sesion.direccionBus());
    e.insert(QStringLiteral("ZENTU_AYUDANTE"), QStringLiteral("orden-de-gnome"));
    e.insert(QString::fromLatin1(kArchivo), ordenes);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    demonio.setProcessEnvironment(e);
    demonio.setProcessChannelMode(QProcess::MergedChannels);
    demonio.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    demonio.start(QStringLiteral("/usr/libexec/gsd-media-keys"), {});
}

// Another program's Wayland window (the tests' witness), started the first time this is called;
// true once it has said `dicho` (its output gathered in `salida`).
bool arrancarTestigo(Proceso& testigo, const SesionCompositor& sesion, QString& salida, const char* dicho, int ms = 60000) {
    if (testigo.p.state() == QProcess::NotRunning) {
        testigo.p.setProcessEnvironment(sesion.entornoWayland());
        testigo.p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        testigo.p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zentu-testigo"), {});
    }
    return pruebas::esperarHasta(
        [&] { return (salida += QString::fromUtf8(testigo.p.readAllStandardOutput())).contains(QLatin1String(dicho)); }, ms);
}

}  // namespace

TEST(AtajosGnomeShell, ElEscritorioCorreLaOrdenDelPanelSobreUnaVentanaWayland) {
    const QString mediaKeys = QStringLiteral("/usr/libexec/gsd-media-keys");
    ASSERT_TRUE(SesionCompositor::disponible(SesionCompositor::Cual::gnome));
    ASSERT_TRUE(QFileInfo::exists(mediaKeys)) << "sin gnome-settings-daemon";
    SesionCompositor sesion(SesionCompositor::Cual::gnome);
    ASSERT_TRUE(sesion.arrancar(QSize(1280, 800))) << sesion.registro().toStdString();

    // GLib's settings in a file of the test's own, shared by gsettings, the pane and the daemon.
    pruebas::AjustesGnome ajustes;
    ASSERT_TRUE(ajustes.valida());
    ASSERT_TRUE(AtajosGnome::disponible());
    QProcess gsettings;
    const auto lista = [&] {
        gsettings.start("gsettings", {"get", "org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings"});
        gsettings.waitForFinished(10000);
        return QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed();
    };
    const QString antes = lista();

    // Another program's Wayland window, with the keyboard.
    Proceso testigo;
    QString salida;
    ASSERT_TRUE(arrancarTestigo(testigo, sesion, salida, "lista"));

    // The desktop's media-keys daemon on the session's bus; what it starts runs as the test's helper.
    const QString ordenes = ajustes.carpeta() + "/ordenes";
    Proceso demonio;
    arrancarMediaKeys(demonio.p, sesion, ajustes, ordenes);
    ASSERT_TRUE(demonio.p.waitForStarted(10000));

    // The pane's entries, as its button writes them.
    SinTeclas teclas;
    for (int i = 1; i <= 5; ++i) Preferencias::almacen().remove(QStringLiteral("zentu.atajo.%1").arg(i));
    Atajos atajos(teclas);
    EstadoVoz voz;
    ModeloAjustes modelo(atajos, voz, true, [] { return std::optional<Cuenta>(); }, [] {}, [](bool) {}, [] {});
    ASSERT_EQ(AtajosGnome::anadir(PanelAtajos::paraGnome(modelo)), std::nullopt);
    EXPECT_EQ(AtajosGnome::puestos().size(), 2);

    // The chat's combination, typed until the daemon has taken it from the shell.
    const bool corrida = pruebas::esperarHasta(
        [&] {
            sesion.teclas({KEY_LEFTALT, KEY_LEFTSHIFT, KEY_C});
            return leer(ordenes).contains("--chat");
        },
        60000);
    ASSERT_TRUE(corrida) << QString::fromUtf8(demonio.p.readAll()).toStdString() << sesion.registro().right(3000).toStdString();
    // The chat's own switch, which shows the chat or puts it away as its hot key does.
    EXPECT_EQ(leer(ordenes).split('\n', Qt::SkipEmptyParts).last(), "--chat");
    EXPECT_FALSE(leer(ordenes).contains("zuzadari://llamada"));

    ASSERT_EQ(AtajosGnome::quitar(), std::nullopt);
    EXPECT_EQ(lista(), antes);
    EXPECT_TRUE(AtajosGnome::puestos().isEmpty());
}

TEST(AtajosGnomeShell, ConElPortalDeKdeOfreceGnomeYDiceLaTeclaQueGnomeSeQueda) {
    ASSERT_TRUE(SesionCompositor::disponible(SesionCompositor::Cual::gnome));
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/libexec/gsd-media-keys"))) << "sin gnome-settings-daemon";
    SesionCompositor sesion(SesionCompositor::Cual::gnome);
    // GNOME's daemon asks the session's keyring for its environment before it runs a command.
    sesion.conLlavero();
    ASSERT_TRUE(sesion.arrancar(QSize(1280, 800))) << sesion.registro().toStdString();
    ASSERT_TRUE(sesion.arrancarPortal()) << sesion.registro().toStdString();
    // The portal answers for global shortcuts there: with KDE's backend, the only one that has them.
    {
        QDBusConnection bus = QDBusConnection::connectToBus(sesion.direccionBus(), QStringLiteral("portal-gnome"));
        auto pregunta = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        pregunta << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << QStringLiteral("version");
        const QDBusMessage r = bus.call(pregunta, QDBus::Block, 30000);
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << "el portal no ofrece atajos: " << r.errorMessage().toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-gnome"));

    pruebas::AjustesGnome ajustes;
    ASSERT_TRUE(ajustes.valida());
    const QString ordenes = ajustes.carpeta() + "/ordenes";
    Proceso demonio;
    arrancarMediaKeys(demonio.p, sesion, ajustes, ordenes);
    ASSERT_TRUE(demonio.p.waitForStarted(10000));

    // The program's pane, an XWayland client on the portal's bus in GNOME's session.
    for (int i = 1; i <= 5; ++i) Preferencias::almacen().remove(QStringLiteral("zentu.atajo.%1").arg(i));
    Preferencias::almacen().sync();
    pruebas::ProcesoEscuchado nuestro;
    QProcessEnvironment e = ajustes.entorno(sesion.entorno());
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sesion.direccionBus());
    e.insert(QStringLiteral("ZENTU_PRUEBA_AJUSTES_GNOME"), ajustes.carpeta());
    pruebas::Ayudante::lanzar(nuestro.p, "panel-de-gnome", e);
    ASSERT_TRUE(nuestro.espera(QStringLiteral("grabando"), 90000))
        << nuestro.salida.toStdString() << QString::fromUtf8(nuestro.p.readAllStandardError()).toStdString();
    EXPECT_TRUE(nuestro.salida.contains(QStringLiteral("teclas propias\n"))) << nuestro.salida.toStdString();
    EXPECT_TRUE(nuestro.salida.contains(QStringLiteral("gnome: Añadir a GNOME\ngnome: Quitar de GNOME\n")))
        << nuestro.salida.toStdString();
    // GNOME keeps Alt+Espacio for its window menu: the pane says so, and what still answers.
    EXPECT_EQ(nuestro.linea(QStringLiteral("fila 1: ")), PanelAtajos::retenidaPorGnome(Atajos::porDefecto(Atajos::Cual::llamada)));
    EXPECT_EQ(nuestro.linea(QStringLiteral("fila 5: ")), PanelAtajos::filas()[4].descripcion);
    EXPECT_EQ(nuestro.linea(QStringLiteral("tarjeta: ")),
              PanelAtajos::textoGnomeRetenidas({QStringLiteral("Alt+Espacio")}, {QStringLiteral("la llamada")}));
    EXPECT_EQ(nuestro.linea(QStringLiteral("aviso: ")), QStringLiteral("Aquí solo funciona abrir el chat, desde los atajos de GNOME."));
    // And GNOME's daemon, asked to grab the call's entry, was indeed refused it by the shell.
    const auto fallo = [&] { return demonio.p.readAll(); };
    QByteArray dicho;
    EXPECT_TRUE(pruebas::esperarHasta(
        [&] {
            dicho += fallo();
            for (const QByteArray& l : dicho.split('\n'))
                if (l.contains("Failed to grab accelerator") && l.contains("/zentu-llamada/")) return true;
            return false;
        },
        30000))
        << dicho.toStdString();

    // Another combination for the call, typed into the pane through the shell's input.
    if (!nuestro.espera(QStringLiteral("\nactiva"), 3000)) {
        const QStringList centro = nuestro.linea(QStringLiteral("ventana ")).split(' ');
        ASSERT_EQ(centro.size(), 2) << nuestro.salida.toStdString();
        ASSERT_TRUE(sesion.clic(QPoint(centro[0].toInt(), centro[1].toInt())));
        ASSERT_TRUE(nuestro.espera(QStringLiteral("\nactiva"))) << nuestro.salida.toStdString();
    }
    ASSERT_TRUE(sesion.teclas({KEY_LEFTALT, KEY_LEFTSHIFT, KEY_L}));
    ASSERT_TRUE(nuestro.espera(QStringLiteral("llamada: Alt+Mayús+L"))) << nuestro.salida.toStdString();
    ASSERT_TRUE(nuestro.espera([&] { return nuestro.linea(QStringLiteral("aviso: ")).contains(QStringLiteral("la llamada y abrir el chat")); }))
        << nuestro.salida.toStdString();
    EXPECT_EQ(nuestro.linea(QStringLiteral("fila 1: ")), PanelAtajos::filas()[0].descripcion);
    EXPECT_EQ(nuestro.linea(QStringLiteral("tarjeta: ")), PanelAtajos::textoGnomeCon);

    // Another program's Wayland window with the keyboard: both keys run their commands through GNOME
    // (the chat's, its switch; the call's, its link).
    Proceso testigo;
    QString salida;
    ASSERT_TRUE(arrancarTestigo(testigo, sesion, salida, "lista"));
    // GNOME Shell gives it the keyboard at once only when the shell started it; a person then clicks in it.
    if (!arrancarTestigo(testigo, sesion, salida, "activa 1", 3000)) {
        ASSERT_TRUE(sesion.clic(QPoint(120, 700)));
    }
    ASSERT_TRUE(arrancarTestigo(testigo, sesion, salida, "activa 1")) << salida.toStdString();
    for (const auto& [teclas, enlace] : {std::pair{QList<quint32>{KEY_LEFTALT, KEY_LEFTSHIFT, KEY_C}, "--chat"},
                                         std::pair{QList<quint32>{KEY_LEFTALT, KEY_LEFTSHIFT, KEY_L}, "zuzadari://llamada"}}) {
        SCOPED_TRACE(enlace);
        // Typed again until the daemon has taken the entry from the shell, each time given the
        // while the daemon takes to start a command.
        EXPECT_TRUE(pruebas::esperarHasta(
            [&] {
                sesion.teclas(teclas);
                return pruebas::esperarHasta([&] { return leer(ordenes).contains(QLatin1String(enlace)); }, 15000);
            },
            90000))
            << (dicho += fallo()).toStdString();
    }
    ASSERT_EQ(AtajosGnome::quitar(), std::nullopt);
}
