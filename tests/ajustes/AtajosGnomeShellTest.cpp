// GNOME on Wayland hands no global keys to programs and offers no shortcuts portal: the shortcuts
// pane adds the call and the chat to GNOME's own custom shortcuts. Under GNOME Shell with its
// settings daemon's media-keys part, every part real: the entries the pane writes are taken by the
// desktop, the chat's combination typed through mutter's input while another program's Wayland
// window has the keyboard runs the pane's command with the chat's link, and removing the entries
// leaves the desktop's list as it was.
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

#include <QCoreApplication>
#include <QFile>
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
    testigo.p.setProcessEnvironment(sesion.entornoWayland());
    testigo.p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    testigo.p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zentu-testigo"), {});
    QString salida;
    ASSERT_TRUE(pruebas::esperarHasta(
        [&] { return (salida += QString::fromUtf8(testigo.p.readAllStandardOutput())).contains("lista"); }, 60000));

    // The desktop's media-keys daemon on the session's bus; what it starts runs as the test's helper.
    const QString ordenes = ajustes.carpeta() + "/ordenes";
    Proceso demonio;
    QProcessEnvironment e = ajustes.entorno(sesion.entorno());
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sesion.direccionBus());
    e.insert(QStringLiteral("ZENTU_AYUDANTE"), QStringLiteral("orden-de-gnome"));
    e.insert(QString::fromLatin1(kArchivo), ordenes);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    demonio.p.setProcessEnvironment(e);
    demonio.p.setProcessChannelMode(QProcess::MergedChannels);
    demonio.p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    demonio.p.start(mediaKeys, {});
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
