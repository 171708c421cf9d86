#include "comun/SesionCompositor.h"

#include "comun/Ayudas.h"
#include "comun/ProcesosDePrueba.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <optional>
#include <utility>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#ifdef ZENTU_ENTRADA_KWIN
#include <wayland-client.h>
#include "fake-input-client-protocol.h"
#endif

namespace pruebas {

namespace {

const QString servicioEscritorioRemoto = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString interfazSesionRemota = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
const QString servicioPantallas = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString rutaPantallas = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
const QString socketWayland = QStringLiteral("zentu-compositor");
// How long a desktop may take to come up, waited for step by step: on a loaded machine (a whole
// test run beside it) what takes seconds on an idle one may take minutes, and longer the more
// loaded it is.
int esperaArranque() { return pruebas::conCarga(180000); }

// mutter's display settings take a layout as logical monitors, each the monitors it shows, each
// named by its connector and the mode it runs.
struct MonitorDeMutter {
    QString conector, modo;
    QVariantMap propiedades;
};
struct LogicoDeMutter {
    int x = 0, y = 0;
    double escala = 1;
    uint giro = 0;
    bool principal = false;
    QList<MonitorDeMutter> monitores;
};

}  // namespace

}  // namespace pruebas

Q_DECLARE_METATYPE(pruebas::MonitorDeMutter)
Q_DECLARE_METATYPE(pruebas::LogicoDeMutter)

namespace pruebas {

namespace {

QDBusArgument& operator<<(QDBusArgument& a, const MonitorDeMutter& m) {
    a.beginStructure();
    a << m.conector << m.modo << m.propiedades;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, MonitorDeMutter& m) {
    a.beginStructure();
    a >> m.conector >> m.modo >> m.propiedades;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const LogicoDeMutter& l) {
    a.beginStructure();
    a << l.x << l.y << l.escala << l.giro << l.principal << l.monitores;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, LogicoDeMutter& l) {
    a.beginStructure();
    a >> l.x >> l.y >> l.escala >> l.giro >> l.principal >> l.monitores;
    a.endStructure();
    return a;
}

}  // namespace

struct SesionCompositor::Datos {
    // First, so that it goes last: what is still running then is its to end.
    ProcesosDePrueba procesos;
    Cual cual;
    double escala = 1;
    int cuantasPantallas = 1;
    // The screen turned off, to turn on again: mutter's whole layout before, KWin's output name.
    QList<LogicoDeMutter> disposicion;
    QString salidaQuitada;
    QList<QRect> todasLasPantallas;  // as XWayland listed them before
    QTemporaryDir carpeta{QDir::tempPath() + QStringLiteral("/zentu-compositor-XXXXXX")};
    std::unique_ptr<QProcess> bus, llavero, compositor, portal, portalEscritorio;
    QString direccionBus, nombreConexion, display, xauthority, registro;
    // GNOME Shell came up but never answered its first script.
    bool shellMudo = false;

    // mutter: the remote desktop session and where its pointer stands (it moves relatively).
    QString sesionRemota;

#ifdef ZENTU_ENTRADA_KWIN
    wl_display* wayland = nullptr;
    org_kde_kwin_fake_input* entradaFalsa = nullptr;
#endif

    void leer() {
        for (QProcess* p : {llavero.get(), compositor.get(), portal.get(), portalEscritorio.get()})
            if (p) registro += QString::fromUtf8(p->readAll());
    }

    std::unique_ptr<QProcess> lanzar(const QString& programa, const QStringList& argumentos,
                                     const QProcessEnvironment& entorno) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(entorno);
        p->setProcessChannelMode(QProcess::MergedChannels);
        procesos.lanzar(*p, programa, argumentos);
        return p;
    }

    void parar(std::unique_ptr<QProcess>& p) {
        if (p) procesos.parar(*p);
    }

    // Ends everything the session started, also what a program of it started in a group of its
    // own; after a failed start as when the session goes.
    void pararTodo() {
#ifdef ZENTU_ENTRADA_KWIN
        if (entradaFalsa) org_kde_kwin_fake_input_destroy(entradaFalsa);
        if (wayland) wl_display_disconnect(wayland);
        entradaFalsa = nullptr;
        wayland = nullptr;
#endif
        if (!sesionRemota.isEmpty() && compositor && compositor->state() == QProcess::Running)
            llamarSesion(QStringLiteral("Stop"), {});
        sesionRemota.clear();
        if (!nombreConexion.isEmpty()) QDBusConnection::disconnectFromBus(nombreConexion);
        nombreConexion.clear();
        // The last started first: the portal, the compositor, the buses last.
        procesos.pararTodo();
    }

    QDBusConnection conexion() const { return QDBusConnection(nombreConexion); }

    bool llamarSesion(const QString& metodo, const QVariantList& argumentos) {
        QDBusMessage m = QDBusMessage::createMethodCall(servicioEscritorioRemoto, sesionRemota, interfazSesionRemota, metodo);
        m.setArguments(argumentos);
        const QDBusMessage r = conexion().call(m, QDBus::Block, 10000);
        if (r.type() == QDBusMessage::ErrorMessage) {
            registro += QStringLiteral("\n[prueba] %1: %2").arg(metodo, r.errorMessage());
            return false;
        }
        return true;
    }

    // What a bus of the session hands the services it starts on demand: the session's own runtime
    // folder, and no display of the test run's. The accessibility bus's launcher, started there
    // when the desktop or a program asks for it, names its socket after the runtime folder and the
    // display: with the run's, it would take the path of the run's own accessibility bus, and
    // leave that bus without a socket when the session ends.
    QProcessEnvironment entornoDeBus() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"}) e.remove(QString::fromLatin1(v));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), carpeta.path());
        return e;
    }

    bool arrancarBus() {
        bus = lanzar(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"}, entornoDeBus());
        if (!esperarHasta([&] { return bus->canReadLine() || bus->state() == QProcess::NotRunning; }, 20000) ||
            !bus->canReadLine()) {
            registro += QStringLiteral("\n[prueba] dbus-daemon no dio su dirección");
            return false;
        }
        direccionBus = QString::fromUtf8(bus->readLine()).trimmed();
        nombreConexion = QStringLiteral("compositor-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QDBusConnection::connectToBus(direccionBus, nombreConexion).isConnected();
    }

    // GNOME's keyring, its secrets alone, on the session's bus. It reads the password that
    // unlocks its login keyring from its standard input: an empty one, as the test run's own.
    // Its keyrings and its control socket stay in the session's folder.
    bool conLlavero = false;

    bool arrancarLlavero() {
        const QString datos = carpeta.filePath(QStringLiteral("llavero"));
        QDir().mkpath(datos);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), direccionBus);
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), carpeta.path());
        e.insert(QStringLiteral("XDG_DATA_HOME"), datos);
        e.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        llavero = lanzar(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"}, e);
        llavero->write("\n");
        llavero->closeWriteChannel();
        const QString servicio = QStringLiteral("org.freedesktop.secrets");
        esperarHasta([&] {
            return conexion().interface()->isServiceRegistered(servicio).value() || llavero->state() == QProcess::NotRunning;
        }, 30000);
        if (conexion().interface()->isServiceRegistered(servicio).value()) return true;
        leer();
        registro += QStringLiteral("\n[prueba] el llavero no arrancó");
        return false;
    }

    QProcessEnvironment entornoCompositor() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}) e.remove(QString::fromLatin1(v));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), carpeta.path());
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), direccionBus);
        if (cual == Cual::gnome) {
            // The shell asks the system bus for the session, the accounts and the network: one of
            // its own, where none of them answers, as on a machine without those services.
            e.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), direccionSistema);
            // Its settings stay in memory, and its applications are the machine's and the test's.
            e.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
            const QString sistema = e.value(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
            e.insert(QStringLiteral("XDG_DATA_DIRS"), carpeta.filePath(QStringLiteral("datos")) + ':' + sistema);
            // What a GNOME session tells the programs it starts.
            e.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
            e.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        }
        return e;
    }

    // GNOME Shell: the second bus and its scripting interface.
    std::unique_ptr<QProcess> busSistema;
    QString direccionSistema;
    bool atajosGlobales = false;

    bool arrancarBusSistema() {
        busSistema = lanzar(QStringLiteral("dbus-daemon"),
                            {"--config-file=/usr/share/dbus-1/session.conf", "--nofork", "--print-address=1"}, entornoDeBus());
        if (!esperarHasta([&] { return busSistema->canReadLine() || busSistema->state() == QProcess::NotRunning; }, 20000) ||
            !busSistema->canReadLine()) {
            registro += QStringLiteral("\n[prueba] el bus de sistema no dio su dirección");
            return false;
        }
        direccionSistema = QString::fromUtf8(busSistema->readLine()).trimmed();
        return true;
    }

    // The shell's answer to a script, waited for as long as `ms` while the shell runs: on a
    // loaded machine a shell that is starting may take far longer than D-Bus's usual 25 s.
    std::optional<QString> evaluar(const QString& codigo, int ms = 120000) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                        QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
        m.setArguments({codigo});
        QDBusPendingCall llamada = conexion().asyncCall(m, ms);
        const auto vivo = [&] { return compositor && compositor->state() != QProcess::NotRunning; };
        esperarHasta([&] { return llamada.isFinished() || !vivo(); }, ms + 1000);
        if (!llamada.isFinished()) {
            registro += QStringLiteral("\n[prueba] Eval: el shell terminó sin responder");
            return std::nullopt;
        }
        const QDBusMessage r = llamada.reply();
        if (r.type() == QDBusMessage::ErrorMessage || r.arguments().size() < 2) {
            registro += QStringLiteral("\n[prueba] Eval: ") + r.errorMessage();
            return std::nullopt;
        }
        if (!r.arguments().at(0).toBool()) {
            registro += QStringLiteral("\n[prueba] Eval falló: ") + r.arguments().at(1).toString();
            return std::nullopt;
        }
        return r.arguments().at(1).toString();
    }

    // mutter's screen casts go through a PipeWire of the session's own (and its session manager,
    // which links the stream to whoever reads it).
    std::unique_ptr<QProcess> pipewire, wireplumber;

    bool arrancarPipewire() {
        if (QStandardPaths::findExecutable(QStringLiteral("pipewire")).isEmpty()) return false;
        pipewire = lanzar(QStringLiteral("pipewire"), {}, entornoCompositor());
        if (!esperarHasta([&] { return QFileInfo::exists(carpeta.filePath(QStringLiteral("pipewire-0"))); }, 20000))
            return false;
        wireplumber = lanzar(QStringLiteral("wireplumber"), {}, entornoCompositor());
        return true;
    }

    bool arrancarMutter(QSize tam) {
        // Without PipeWire the session still runs; only its screen cannot be pictured.
        if (!arrancarPipewire()) registro += QStringLiteral("\n[prueba] sin PipeWire: no habrá fotos de la pantalla");
        const QSize reales = tam * escala;
        QStringList argumentos{"--headless", "--wayland"};
        for (int i = 0; i < cuantasPantallas; ++i)
            argumentos << QStringLiteral("--virtual-monitor") << QStringLiteral("%1x%2").arg(reales.width()).arg(reales.height());
        argumentos << QStringLiteral("--wayland-display") << socketWayland;
        const bool shell = cual == Cual::gnome;
        if (shell) {
            if (!arrancarBusSistema()) return false;
            // Its scripting interface answers only in this mode.
            argumentos << QStringLiteral("--unsafe-mode");
        }
        compositor = lanzar(QString::fromLatin1(shell ? "gnome-shell" : "mutter"), argumentos, entornoCompositor());
        const QRegularExpression publico(QStringLiteral("Using public X11 display (:\\d+)"));
        const bool listo = esperarHasta(
            [&] {
                leer();
                if (const auto m = publico.match(registro); m.hasMatch()) display = m.captured(1);
                return (!display.isEmpty() && QFileInfo::exists(carpeta.filePath(socketWayland)) &&
                        conexion().interface()->isServiceRegistered(servicioEscritorioRemoto) &&
                        (!shell || conexion().interface()->isServiceRegistered(QStringLiteral("org.gnome.Shell")))) ||
                       compositor->state() == QProcess::NotRunning;
            },
            esperaArranque());
        if (!listo || compositor->state() == QProcess::NotRunning) return false;
        // The shell opens on its overview once it has started, and ignores being told to leave it
        // while it slides in; on a first start (its settings are new each time) it also greets
        // with a dialog that holds every click. The session begins on the desktop, neither shown.
        const auto enElEscritorio = [&] {
            const QString estado = evaluar(QStringLiteral("[Main.layoutManager._startingUp, Main.overview.visible, "
                                                          "Main.overview.animationInProgress, Main.modalCount > 0].join()"),
                                                  60000)
                                       .value_or(QString());
            if (estado == QStringLiteral("\"false,false,false,false\"")) return true;
            if (estado.startsWith(QStringLiteral("\"false,"))) {
                evaluar(QStringLiteral("Main.layoutManager.modalDialogGroup.get_children().forEach(d => d.close && d.close())"));
                if (estado.startsWith(QStringLiteral("\"false,true,false"))) evaluar(QStringLiteral("Main.overview.hide()"));
            }
            return false;
        };
        // The pointer is placed from the screen's top-left corner, where the shell's hot corner
        // would open the overview each time. This is the first script the shell runs: a shell
        // still starting on a loaded machine may leave it unanswered a while, so it is asked again;
        // one that never answers (seen now and then on a busy machine) is started anew.
        const auto fuera = [&] { return compositor->state() == QProcess::NotRunning; };
        const QString sinEsquina = QStringLiteral("new Gio.Settings({schema_id: 'org.gnome.desktop.interface'})"
                                                  ".set_boolean('enable-hot-corners', false)");
        if (shell && (!esperarHasta([&] { return evaluar(sinEsquina, pruebas::conCarga(30000)).has_value() || fuera(); },
                                    pruebas::conCarga(120000)) ||
                      fuera())) {
            registro += QStringLiteral("\n[prueba] el shell no contestó");
            shellMudo = !fuera();
            return false;
        }
        if (shell && (!esperarHasta([&] { return enElEscritorio() || fuera(); }, esperaArranque()) || fuera())) {
            registro += QStringLiteral("\n[prueba] el shell no dejó su vista general");
            return false;
        }
        const QStringList autorizacion =
            QDir(carpeta.path()).entryList({QStringLiteral(".mutter-Xwaylandauth.*")}, QDir::Files | QDir::Hidden);
        if (!autorizacion.isEmpty()) xauthority = carpeta.filePath(autorizacion.first());
        if (escala != 1 && !escalarMonitor()) return false;

        // A remote desktop session with no screen cast: its pointer moves by relative steps, which
        // the compositor keeps inside the screens, so a long step to the top-left corner tells
        // where it stands.
        QDBusMessage crear = QDBusMessage::createMethodCall(servicioEscritorioRemoto, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                                            servicioEscritorioRemoto, QStringLiteral("CreateSession"));
        const QDBusMessage r = conexion().call(crear, QDBus::Block, 10000);
        if (r.type() == QDBusMessage::ErrorMessage || r.arguments().isEmpty()) {
            registro += QStringLiteral("\n[prueba] CreateSession: ") + r.errorMessage();
            return false;
        }
        sesionRemota = r.arguments().first().value<QDBusObjectPath>().path();
        if (!llamarSesion(QStringLiteral("Start"), {})) return false;
        if (!llamarSesion(QStringLiteral("NotifyPointerMotionRelative"), {-100000.0, -100000.0})) return false;
        // The session's virtual keyboard exists only after its first key: made now, before any
        // program binds the seat, since one that bound it without a keyboard is never told of a
        // keyboard made later and gets no keys.
        constexpr quint32 mayusculaIzquierda = 42;  // KEY_LEFTSHIFT
        return llamarSesion(QStringLiteral("NotifyKeyboardKeycode"), {mayusculaIzquierda, true}) &&
               llamarSesion(QStringLiteral("NotifyKeyboardKeycode"), {mayusculaIzquierda, false});
    }

    // A tool run on the session's bus and its XWayland; its standard output.
    QString correr(const QString& herramienta, const QStringList& argumentos) {
        QProcessEnvironment e = entornoCompositor();
        e.insert(QStringLiteral("DISPLAY"), display);
        if (!xauthority.isEmpty()) e.insert(QStringLiteral("XAUTHORITY"), xauthority);
        QProcess p;
        p.setProcessEnvironment(e);
        p.start(herramienta, argumentos);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // mutter's only monitor at `escala`, as GNOME's display settings apply it (its layout in real
    // pixels, the default without fractional scaling); GNOME Shell's session then has its X
    // settings daemon tell X11 clients the scale in "Xft.dpi", as a GNOME session starts it.
    std::unique_ptr<QProcess> ajustesX;

    bool escalarMonitor() {
        const auto antes = leerMutter();
        if (!antes) return false;
        QList<LogicoDeMutter> escalados = antes->logicos;
        for (LogicoDeMutter& l : escalados) l.escala = escala;
        if (!aplicarMutter(antes->serie, escalados)) return false;
        const auto tomada = [&] {
            const auto ahora = leerMutter();
            return ahora && ahora->propiedades.value(QStringLiteral("legacy-ui-scaling-factor")).toInt() == int(escala);
        };
        if (!esperarHasta(tomada, 30000)) {
            registro += QStringLiteral("\n[prueba] mutter no tomó la escala %1").arg(escala);
            return false;
        }
        if (cual != Cual::gnome) return true;
        const QString demonio = QStringLiteral("/usr/libexec/gsd-xsettings");
        if (!QFileInfo::exists(demonio)) {
            registro += QStringLiteral("\n[prueba] sin gsd-xsettings (gnome-settings-daemon)");
            return false;
        }
        QProcessEnvironment e = entornoCompositor();
        e.insert(QStringLiteral("DISPLAY"), display);
        if (!xauthority.isEmpty()) e.insert(QStringLiteral("XAUTHORITY"), xauthority);
        e.insert(QStringLiteral("WAYLAND_DISPLAY"), socketWayland);
        ajustesX = lanzar(demonio, {}, e);
        const QString dpi = QStringLiteral("Xft.dpi:\t%1").arg(int(96 * escala));
        if (!esperarHasta([&] { return correr(QStringLiteral("xrdb"), {"-query"}).contains(dpi) || ajustesX->state() == QProcess::NotRunning; },
                          60000) ||
            ajustesX->state() == QProcess::NotRunning) {
            registro += QStringLiteral("\n[prueba] gsd-xsettings no puso %1: ").arg(dpi) + QString::fromUtf8(ajustesX->readAll());
            return false;
        }
        return true;
    }

    bool arrancarKwin(QSize tam) {
        // The installed binary carries a file capability that a container may not grant, and then
        // it cannot be started at all: a copy has none.
        const QString original = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
        const QString copia = carpeta.filePath(QStringLiteral("kwin_wayland"));
        if (original.isEmpty() || !QFile::copy(original, copia)) {
            registro += QStringLiteral("\n[prueba] sin kwin_wayland");
            return false;
        }
        QProcessEnvironment e = entornoCompositor();
        // Its own settings, as a Plasma desktop has them: the blur behind windows that ask for it on.
        const QString configuracion = carpeta.filePath(QStringLiteral("config"));
        QDir().mkpath(configuracion);
        QFile kwinrc(configuracion + QStringLiteral("/kwinrc"));
        QByteArray ajustes = "[Plugins]\nblurEnabled=true\n";
        if (escala != 1) ajustes += "[Xwayland]\nScale=" + QByteArray::number(escala) + "\n";
        if (!kwinrc.open(QIODevice::WriteOnly) || kwinrc.write(ajustes) < 0) return false;
        kwinrc.close();
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), configuracion);
        // Its fake input and its screen pictures are offered to any client, not only to those its
        // desktop files name.
        e.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
        e.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
        // The session's own program tells which display XWayland took, and ends with KWin.
        const QString aviso = carpeta.filePath(QStringLiteral("display"));
        const QString sesion = QStringLiteral("/bin/sh -c 'echo \"$DISPLAY\" > %1.tmp && mv %1.tmp %1 && exec tail --pid=$PPID -f /dev/null'").arg(aviso);
        QString programa = copia;
        QStringList argumentos = {"--virtual", "--xwayland", "--width", QString::number(tam.width()), "--height",
                                  QString::number(tam.height()), "--scale", QString::number(escala), "--socket", socketWayland,
                                  "--output-count", QString::number(cuantasPantallas), "--no-lockscreen", "--no-kactivities",
                                  "--exit-with-session", sesion};
        if (!atajosGlobales) argumentos.insert(argumentos.size() - 3, QStringLiteral("--no-global-shortcuts"));
        // KWin looks for a free X display by its lock file, which an X server started with
        // -displayfd (the tests' own Xvfb, other runs' on the same machine) does not leave, and so
        // replaces and then removes that server's socket file. With a folder of sockets of its own
        // (a private mount, where the system allows one) it touches nobody's; programs reach its
        // XWayland through the abstract socket, which every X server also offers.
        if (::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
            argumentos.prepend(copia);
            argumentos = QStringList{"-m", "--propagation", "private", "sh", "-c",
                                     "mount -t tmpfs -o mode=1777 none /tmp/.X11-unix && exec \"$0\" \"$@\""} +
                         argumentos;
            programa = QStringLiteral("unshare");
        }
        compositor = lanzar(programa, argumentos, e);
        const bool listo = esperarHasta(
            [&] {
                leer();
                return QFileInfo::exists(aviso) || compositor->state() == QProcess::NotRunning;
            },
            esperaArranque());
        if (!listo || compositor->state() == QProcess::NotRunning) return false;
        QFile f(aviso);
        if (f.open(QIODevice::ReadOnly)) display = QString::fromUtf8(f.readAll()).trimmed();
        if (display.isEmpty()) {
            registro += QStringLiteral("\n[prueba] KWin no dijo su display");
            return false;
        }
        return conectarEntradaFalsa();
    }

#ifdef ZENTU_ENTRADA_KWIN
    static void anunciado(void* datos, wl_registry* registro, uint32_t nombre, const char* interfaz, uint32_t version) {
        auto* d = static_cast<Datos*>(datos);
        if (std::strcmp(interfaz, org_kde_kwin_fake_input_interface.name) == 0 && !d->entradaFalsa)
            d->entradaFalsa = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(registro, nombre, &org_kde_kwin_fake_input_interface, std::min<uint32_t>(version, 4)));
    }
    static void retirado(void*, wl_registry*, uint32_t) {}

    bool conectarEntradaFalsa() {
        wayland = wl_display_connect(carpeta.filePath(socketWayland).toLocal8Bit().constData());
        if (!wayland) {
            registro += QStringLiteral("\n[prueba] sin conexión Wayland con KWin");
            return false;
        }
        static const wl_registry_listener oyente{&Datos::anunciado, &Datos::retirado};
        wl_registry* r = wl_display_get_registry(wayland);
        wl_registry_add_listener(r, &oyente, this);
        wl_display_roundtrip(wayland);
        if (!entradaFalsa) {
            registro += QStringLiteral("\n[prueba] KWin no ofrece org_kde_kwin_fake_input");
            return false;
        }
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(entradaFalsa)) < 4) {
            registro += QStringLiteral("\n[prueba] la entrada falsa de KWin no llega a la versión 4");
            return false;
        }
        org_kde_kwin_fake_input_authenticate(entradaFalsa, "zentu-pruebas", "pruebas de ventanas");
        return wl_display_roundtrip(wayland) >= 0;
    }
    bool enviado() { return wl_display_roundtrip(wayland) >= 0; }
#else
    bool conectarEntradaFalsa() {
        registro += QStringLiteral("\n[prueba] compilado sin el cliente de la entrada falsa de KWin (libwayland-dev)");
        return false;
    }
#endif

    // The portal and its desktop's backend are started from where the bus's service files say.

    static QString ejecutableDeServicio(const QString& nombre) {
        const QString archivo = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                       QStringLiteral("dbus-1/services/%1.service").arg(nombre));
        QFile f(archivo.isEmpty() ? QStringLiteral("/usr/share/dbus-1/services/%1.service").arg(nombre) : archivo);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const auto m = QRegularExpression(QStringLiteral("^Exec=(\\S+)"), QRegularExpression::MultilineOption)
                           .match(QString::fromUtf8(f.readAll()));
        return m.hasMatch() ? m.captured(1) : QString();
    }

    bool arrancarPortal(const QProcessEnvironment& sesion) {
        // Each desktop's own backend: KDE's asks KWin for the picture, GNOME's asks the shell.
        const QString nombreBackend = QStringLiteral("org.freedesktop.impl.portal.desktop.") +
                                      QString::fromLatin1(cual == Cual::kwin ? "kde" : "gnome");
        const QString backend = ejecutableDeServicio(nombreBackend);
        const QString frente = ejecutableDeServicio(QStringLiteral("org.freedesktop.portal.Desktop"));
        if (cual == Cual::mutter || backend.isEmpty() || frente.isEmpty()) {
            registro += QStringLiteral("\n[prueba] sin xdg-desktop-portal o la parte de este escritorio");
            return false;
        }
        QProcessEnvironment e = sesion;
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), direccionBus);
        // The backend writes each picture into the user's pictures folder: one of the session's.
        const QString configuracion = carpeta.filePath(QStringLiteral("portal"));
        const QString fotos = carpeta.filePath(QStringLiteral("fotos"));
        QDir().mkpath(configuracion);
        QDir().mkpath(fotos);
        QFile dirs(configuracion + QStringLiteral("/user-dirs.dirs"));
        if (!dirs.open(QIODevice::WriteOnly) || dirs.write(QStringLiteral("XDG_PICTURES_DIR=\"%1\"\n").arg(fotos).toUtf8()) < 0)
            return false;
        dirs.close();
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), configuracion);
        portalEscritorio = lanzar(backend, {}, e);
        const auto registrado = [&](const QString& nombre) {
            return esperarHasta(
                [&] {
                    return conexion().interface()->isServiceRegistered(nombre).value() ||
                           portalEscritorio->state() == QProcess::NotRunning ||
                           (portal && portal->state() == QProcess::NotRunning);
                },
                30000) &&
                   conexion().interface()->isServiceRegistered(nombre).value();
        };
        if (!registrado(nombreBackend)) {
            registro += QStringLiteral("\n[prueba] la parte del escritorio del portal no arrancó: ") +
                        QString::fromUtf8(portalEscritorio->readAll());
            return false;
        }
        portal = lanzar(frente, {QStringLiteral("--replace")}, e);
        if (!registrado(QStringLiteral("org.freedesktop.portal.Desktop"))) {
            registro += QStringLiteral("\n[prueba] xdg-desktop-portal no arrancó: ") + QString::fromUtf8(portal->readAll());
            return false;
        }
        return true;
    }

    // Until XWayland lists `esperadas`.
    bool esperarPantallas(const SesionCompositor& s, const QList<QRect>& esperadas) {
        QList<QRect> ahora;
        if (esperarHasta([&] { return (ahora = s.pantallas()) == esperadas; }, 30000)) return true;
        registro += QStringLiteral("\n[prueba] XWayland no dio las pantallas esperadas:");
        for (const QRect& r : ahora) registro += QStringLiteral(" %1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        return false;
    }

    // mutter's layout as its display settings see it: its serial, its logical monitors (each
    // monitor in its current mode) and its properties ("legacy-ui-scaling-factor").
    struct EstadoMutter {
        uint serie = 0;
        QList<LogicoDeMutter> logicos;
        QVariantMap propiedades;
    };

    std::optional<EstadoMutter> leerMutter() {
        static const bool registrados = [] {
            qDBusRegisterMetaType<MonitorDeMutter>();
            qDBusRegisterMetaType<QList<MonitorDeMutter>>();
            qDBusRegisterMetaType<LogicoDeMutter>();
            qDBusRegisterMetaType<QList<LogicoDeMutter>>();
            return true;
        }();
        Q_UNUSED(registrados);
        const QDBusMessage estado = conexion().call(
            QDBusMessage::createMethodCall(servicioPantallas, rutaPantallas, servicioPantallas, QStringLiteral("GetCurrentState")),
            QDBus::Block, 10000);
        if (estado.type() == QDBusMessage::ErrorMessage || estado.arguments().size() < 4) {
            registro += QStringLiteral("\n[prueba] GetCurrentState: ") + estado.errorMessage();
            return std::nullopt;
        }
        EstadoMutter e;
        e.serie = estado.arguments().at(0).toUInt();
        // Each monitor's current mode, by its connector: a((ssss)a(siiddada{sv})a{sv}).
        QHash<QString, QString> modos;
        const QDBusArgument monitores = estado.arguments().at(1).value<QDBusArgument>();
        monitores.beginArray();
        while (!monitores.atEnd()) {
            QString conector, vendedor, producto, serieMonitor;
            monitores.beginStructure();
            monitores.beginStructure();
            monitores >> conector >> vendedor >> producto >> serieMonitor;
            monitores.endStructure();
            monitores.beginArray();
            while (!monitores.atEnd()) {
                QString id;
                int ancho = 0, alto = 0;
                double frecuencia = 0, escalaPreferida = 0;
                QList<double> escalas;
                QVariantMap propiedades;
                monitores.beginStructure();
                monitores >> id >> ancho >> alto >> frecuencia >> escalaPreferida >> escalas >> propiedades;
                monitores.endStructure();
                if (propiedades.value(QStringLiteral("is-current")).toBool()) modos.insert(conector, id);
            }
            monitores.endArray();
            QVariantMap propiedades;
            monitores >> propiedades;
            monitores.endStructure();
        }
        monitores.endArray();
        // The logical monitors: a(iiduba(ssss)a{sv}).
        const QDBusArgument logicos = estado.arguments().at(2).value<QDBusArgument>();
        logicos.beginArray();
        while (!logicos.atEnd()) {
            LogicoDeMutter l;
            logicos.beginStructure();
            logicos >> l.x >> l.y >> l.escala >> l.giro >> l.principal;
            logicos.beginArray();
            while (!logicos.atEnd()) {
                QString conector, vendedor, producto, serieMonitor;
                logicos.beginStructure();
                logicos >> conector >> vendedor >> producto >> serieMonitor;
                logicos.endStructure();
                l.monitores << MonitorDeMutter{conector, modos.value(conector), {}};
            }
            logicos.endArray();
            QVariantMap propiedades;
            logicos >> propiedades;
            logicos.endStructure();
            e.logicos << l;
        }
        logicos.endArray();
        e.propiedades = qdbus_cast<QVariantMap>(estado.arguments().at(3));
        return e;
    }

    // `logicos` applied for the session only (method 1: no confirmation asked, nothing stored), as
    // the settings' "Apply" does before the owner keeps it.
    bool aplicarMutter(uint serie, const QList<LogicoDeMutter>& logicos) {
        QDBusMessage aplicar =
            QDBusMessage::createMethodCall(servicioPantallas, rutaPantallas, servicioPantallas, QStringLiteral("ApplyMonitorsConfig"));
        constexpr uint temporal = 1;
        aplicar.setArguments({serie, temporal, QVariant::fromValue(logicos), QVariantMap{}});
        const QDBusMessage r = conexion().call(aplicar, QDBus::Block, 10000);
        if (r.type() == QDBusMessage::ErrorMessage) {
            registro += QStringLiteral("\n[prueba] ApplyMonitorsConfig: ") + r.errorMessage();
            return false;
        }
        return true;
    }

    // mutter: the layout without its rightmost logical monitor, or the layout from before it went.
    bool disposicionMutter(bool quitar) {
        const auto estado = leerMutter();
        if (!estado) return false;
        if (quitar) disposicion = estado->logicos;
        QList<LogicoDeMutter> nueva = disposicion;
        if (quitar) {
            const auto derecha = std::max_element(nueva.begin(), nueva.end(),
                                                  [](const LogicoDeMutter& a, const LogicoDeMutter& b) { return a.x < b.x; });
            if (derecha == nueva.end() || nueva.size() < 2 || derecha->principal) {
                registro += QStringLiteral("\n[prueba] mutter no tiene una segunda pantalla que quitar");
                return false;
            }
            nueva.erase(derecha);
        }
        if (!aplicarMutter(estado->serie, nueva)) return false;
        if (!quitar) disposicion.clear();
        return true;
    }

    // KWin: its rightmost output turned off, or the one turned off turned on again, by KDE's own
    // tool through KWin's output management. It runs on the session's bus, with a settings folder
    // of the session's (it stores what it changed there), and talks to KWin from its own process
    // rather than through a helper the bus would start and keep.
    QString kscreenDoctor(const QProcessEnvironment& wayland, const QStringList& argumentos) {
        QProcessEnvironment e = wayland;
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), direccionBus);
        e.insert(QStringLiteral("KSCREEN_BACKEND_INPROCESS"), QStringLiteral("1"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), carpeta.filePath(QStringLiteral("kscreen")));
        QProcess p;
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        procesos.lanzar(p, QStringLiteral("kscreen-doctor"), argumentos);
        if (!esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 30000)) procesos.parar(p);
        const QString salida = QString::fromUtf8(p.readAll());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            registro += QStringLiteral("\n[prueba] kscreen-doctor %1: %2").arg(argumentos.join(' '), salida);
        // Its listing is coloured for a terminal.
        return QString(salida).remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m")));
    }

    bool salidaKwin(bool quitar) {
        if (QStandardPaths::findExecutable(QStringLiteral("kscreen-doctor")).isEmpty()) {
            registro += QStringLiteral("\n[prueba] sin kscreen-doctor (libkf5screen-bin)");
            return false;
        }
        const QProcessEnvironment e = entornoWaylandDeKwin();
        if (quitar) {
            // "Output: 2 Virtual-1 enabled connected … Geometry: 1280,0 1280x800 …"
            static const QRegularExpression salida(QStringLiteral("^Output: \\d+ (\\S+) enabled .*Geometry: (-?\\d+),"),
                                                   QRegularExpression::MultilineOption);
            int masALaDerecha = 0;
            salidaQuitada.clear();
            for (const auto& m : salida.globalMatch(kscreenDoctor(e, {QStringLiteral("-o")})))
                if (m.captured(2).toInt() > masALaDerecha) {
                    masALaDerecha = m.captured(2).toInt();
                    salidaQuitada = m.captured(1);
                }
            if (salidaQuitada.isEmpty()) {
                registro += QStringLiteral("\n[prueba] KWin no tiene una segunda salida que apagar");
                return false;
            }
        }
        kscreenDoctor(e, {QStringLiteral("output.%1.%2").arg(salidaQuitada, QString::fromLatin1(quitar ? "disable" : "enable"))});
        if (!quitar) salidaQuitada.clear();
        return true;
    }

    // No X display: applying a layout, the tool also tells X11 programs the font resolution for
    // its scale, which is no part of what a test changes.
    QProcessEnvironment entornoWaylandDeKwin() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), carpeta.path());
        e.insert(QStringLiteral("WAYLAND_DISPLAY"), socketWayland);
        e.remove(QStringLiteral("DISPLAY"));
        return e;
    }

    ~Datos() { pararTodo(); }
};

SesionCompositor::SesionCompositor(Cual cual) : d_(std::make_unique<Datos>()) { d_->cual = cual; }
SesionCompositor::~SesionCompositor() = default;

bool SesionCompositor::disponible(Cual cual) {
    const char* programa = cual == Cual::mutter ? "mutter" : cual == Cual::kwin ? "kwin_wayland" : "gnome-shell";
    return !QStandardPaths::findExecutable(QString::fromLatin1(programa)).isEmpty();
}

const char* SesionCompositor::nombre(Cual cual) {
    return cual == Cual::mutter ? "mutter" : cual == Cual::kwin ? "KWin" : "GNOME Shell";
}
SesionCompositor::Cual SesionCompositor::cual() const { return d_->cual; }

bool SesionCompositor::arrancar(QSize pantalla, double escala) {
    if (!d_->carpeta.isValid()) return false;
    d_->escala = escala;
    QFile::setPermissions(d_->carpeta.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    bool listo = false;
    QString antes;
    for (int intento = 1; intento <= 3; ++intento) {
        d_->shellMudo = false;
        if (!d_->arrancarBus()) return false;
        listo = (!d_->conLlavero || d_->arrancarLlavero()) &&
                (d_->cual == Cual::kwin ? d_->arrancarKwin(pantalla) : d_->arrancarMutter(pantalla));
        if (listo || !d_->shellMudo) break;
        // Everything of that start goes, and what it left in the session's folder that a new one
        // would take for its own (its Wayland socket, XWayland's authority file); its output is
        // kept apart, as the next start reads the display from its own.
        d_->leer();
        d_->pararTodo();
        const QDir carpeta(d_->carpeta.path());
        for (const QString& f : carpeta.entryList({socketWayland, socketWayland + QStringLiteral(".lock"),
                                                   QStringLiteral(".mutter-Xwaylandauth.*")},
                                                  QDir::Files | QDir::System | QDir::Hidden))
            QFile::remove(carpeta.filePath(f));
        antes += d_->registro + QStringLiteral("\n[prueba] se arranca otra vez\n");
        d_->registro.clear();
        d_->display.clear();
        d_->xauthority.clear();
    }
    d_->registro.prepend(antes);
    if (listo && ademasListo && !ademasListo()) {
        d_->registro += QStringLiteral("\n[prueba] la condición de la prueba no se cumplió");
        listo = false;
    }
    d_->leer();
    if (!listo) {
        d_->registro += QStringLiteral("\n[prueba] %1 no arrancó").arg(QString::fromLatin1(nombre(d_->cual)));
        // Nothing of a session that did not come up stays running, however long its owner lives.
        d_->pararTodo();
    }
    return listo;
}

bool SesionCompositor::arrancarPortal() {
    if (d_->arrancarPortal(entorno())) return true;
    d_->parar(d_->portal);
    d_->parar(d_->portalEscritorio);
    return false;
}

QList<qint64> SesionCompositor::procesos() const { return d_->procesos.procesos(); }

void SesionCompositor::conAtajosGlobales() { d_->atajosGlobales = true; }

void SesionCompositor::conLlavero() { d_->conLlavero = true; }
void SesionCompositor::conPantallas(int cuantas) { d_->cuantasPantallas = std::max(1, cuantas); }

QString SesionCompositor::direccionBus() const { return d_->direccionBus; }

QString SesionCompositor::aplicaciones() const {
    const QString carpeta = d_->carpeta.filePath(QStringLiteral("datos/applications"));
    QDir().mkpath(carpeta);
    return carpeta;
}

std::optional<QString> SesionCompositor::evaluar(const QString& codigo) {
    if (d_->cual != Cual::gnome) return std::nullopt;
    return d_->evaluar(codigo);
}

QString SesionCompositor::registro() const {
    d_->leer();
    return d_->registro;
}

QProcessEnvironment SesionCompositor::entornoWayland() const {
    QProcessEnvironment e = entorno();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return e;
}

QProcessEnvironment SesionCompositor::entorno() const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), d_->carpeta.path());
    e.insert(QStringLiteral("WAYLAND_DISPLAY"), socketWayland);
    e.insert(QStringLiteral("DISPLAY"), d_->display);
    if (!d_->xauthority.isEmpty()) e.insert(QStringLiteral("XAUTHORITY"), d_->xauthority);
    else e.remove(QStringLiteral("XAUTHORITY"));
    e.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    e.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString::fromLatin1(d_->cual == Cual::kwin ? "KDE" : "GNOME"));
    if (d_->cual == Cual::kwin && d_->escala != 1) e.insert(QStringLiteral("XDG_CONFIG_DIRS"), d_->carpeta.filePath(QStringLiteral("config")));
    return e;
}

QString SesionCompositor::display() const { return d_->display; }

QString SesionCompositor::x(const QString& herramienta, const QStringList& argumentos, int ms) const {
    QProcess p;
    p.setProcessEnvironment(entorno());
    p.start(herramienta, argumentos);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QList<QRect> SesionCompositor::pantallas() const {
    // " 1: +XWAYLAND1 1280/339x800/212+1280+0  XWAYLAND1" (KWin gives no size in millimetres: -1)
    static const QRegularExpression monitor(QStringLiteral("^\\s*\\d+: \\S+ (\\d+)/-?\\d+x(\\d+)/-?\\d+\\+(-?\\d+)\\+(-?\\d+)"),
                                            QRegularExpression::MultilineOption);
    QList<QRect> r;
    for (const auto& m : monitor.globalMatch(x(QStringLiteral("xrandr"), {"--listmonitors"})))
        r << QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    std::sort(r.begin(), r.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    return r;
}

bool SesionCompositor::quitarPantalla() {
    const QList<QRect> antes = pantallas();
    if (antes.size() < 2) {
        d_->registro += QStringLiteral("\n[prueba] no hay una segunda pantalla que quitar");
        return false;
    }
    const bool hecho = d_->cual == Cual::kwin ? d_->salidaKwin(true) : d_->disposicionMutter(true);
    if (hecho) d_->todasLasPantallas = antes;
    return hecho && d_->esperarPantallas(*this, antes.mid(0, antes.size() - 1));
}

bool SesionCompositor::volverPantalla() {
    if (d_->todasLasPantallas.isEmpty()) {
        d_->registro += QStringLiteral("\n[prueba] no se quitó ninguna pantalla");
        return false;
    }
    const bool hecho = d_->cual == Cual::kwin ? d_->salidaKwin(false) : d_->disposicionMutter(false);
    return hecho && d_->esperarPantallas(*this, std::exchange(d_->todasLasPantallas, {}));
}

bool SesionCompositor::mover(QPoint p) {
    if (d_->cual != Cual::kwin) {
        // From the top-left corner every time: a step the screen's edge cut short, or a pointer
        // the session moved itself, would otherwise leave every later step off by as much.
        if (!d_->llamarSesion(QStringLiteral("NotifyPointerMotionRelative"), {-100000.0, -100000.0}) ||
            !d_->llamarSesion(QStringLiteral("NotifyPointerMotionRelative"), {double(p.x()), double(p.y())}))
            return false;
        return true;
    }
#ifdef ZENTU_ENTRADA_KWIN
    if (!d_->entradaFalsa) return false;
    org_kde_kwin_fake_input_pointer_motion_absolute(d_->entradaFalsa, wl_fixed_from_int(p.x()), wl_fixed_from_int(p.y()));
    return d_->enviado();
#else
    return false;
#endif
}

bool SesionCompositor::clic(QPoint p, quint32 boton) {
    if (!mover(p)) return false;
    if (d_->cual != Cual::kwin)
        return d_->llamarSesion(QStringLiteral("NotifyPointerButton"), {int(boton), true}) &&
               d_->llamarSesion(QStringLiteral("NotifyPointerButton"), {int(boton), false});
#ifdef ZENTU_ENTRADA_KWIN
    org_kde_kwin_fake_input_button(d_->entradaFalsa, boton, WL_POINTER_BUTTON_STATE_PRESSED);
    org_kde_kwin_fake_input_button(d_->entradaFalsa, boton, WL_POINTER_BUTTON_STATE_RELEASED);
    return d_->enviado();
#else
    return false;
#endif
}

bool SesionCompositor::tecla(quint32 codigo, bool abajo) {
    if (d_->cual != Cual::kwin) return d_->llamarSesion(QStringLiteral("NotifyKeyboardKeycode"), {codigo, abajo});
#ifdef ZENTU_ENTRADA_KWIN
    if (!d_->entradaFalsa) return false;
    org_kde_kwin_fake_input_keyboard_key(d_->entradaFalsa, codigo,
                                         abajo ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    return d_->enviado();
#else
    return false;
#endif
}

bool SesionCompositor::teclas(const QList<quint32>& codigos) {
    for (quint32 c : codigos)
        if (!tecla(c, true)) return false;
    for (auto it = codigos.crbegin(); it != codigos.crend(); ++it)
        if (!tecla(*it, false)) return false;
    return true;
}

namespace {

// Receives the PipeWire node of a mutter screen cast stream.
class NodoDelFlujo : public QObject {
    Q_OBJECT
public:
    std::optional<uint> nodo;
public slots:
    void anadido(uint n) { nodo = n; }
};

}  // namespace

// mutter: a screen cast of the monitor, one frame of it read from PipeWire by GStreamer.
QImage SesionCompositor::pantallaMutter() {
    if (!d_->pipewire || QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty()) return {};
    const QString servicio = QStringLiteral("org.gnome.Mutter.ScreenCast");
    const auto llamar = [&](const QString& ruta, const QString& interfaz, const QString& metodo,
                            const QVariantList& argumentos) {
        QDBusMessage m = QDBusMessage::createMethodCall(servicio, ruta, interfaz, metodo);
        m.setArguments(argumentos);
        const QDBusMessage r = d_->conexion().call(m, QDBus::Block, 10000);
        if (r.type() == QDBusMessage::ErrorMessage) d_->registro += QStringLiteral("\n[prueba] %1: %2").arg(metodo, r.errorMessage());
        return r;
    };
    const QDBusMessage creada = llamar(QStringLiteral("/org/gnome/Mutter/ScreenCast"), servicio, QStringLiteral("CreateSession"),
                                       {QVariantMap{}});
    if (creada.arguments().isEmpty()) return {};
    const QString sesion = creada.arguments().first().value<QDBusObjectPath>().path();
    const QString interfazSesion = servicio + QStringLiteral(".Session");
    const QDBusMessage flujo = llamar(sesion, interfazSesion, QStringLiteral("RecordMonitor"), {QString(), QVariantMap{}});
    QImage foto;
    if (!flujo.arguments().isEmpty()) {
        NodoDelFlujo receptor;
        d_->conexion().connect(servicio, flujo.arguments().first().value<QDBusObjectPath>().path(),
                               servicio + QStringLiteral(".Stream"), QStringLiteral("PipeWireStreamAdded"), &receptor,
                               SLOT(anadido(uint)));
        llamar(sesion, interfazSesion, QStringLiteral("Start"), {});
        if (esperarHasta([&] { return receptor.nodo.has_value(); }, 20000)) {
            const QString archivo = d_->carpeta.filePath(QStringLiteral("pantalla.png"));
            QFile::remove(archivo);
            QProcess gst;
            gst.setProcessEnvironment(d_->entornoCompositor());
            gst.start(QStringLiteral("gst-launch-1.0"),
                      {"-q", "pipewiresrc", QStringLiteral("path=%1").arg(*receptor.nodo), "num-buffers=1", "!",
                       "videoconvert", "!", "pngenc", "!", "filesink", QStringLiteral("location=%1").arg(archivo)});
            if (!esperarHasta([&] { return gst.state() == QProcess::NotRunning; }, 30000)) {
                gst.kill();
                gst.waitForFinished();
            }
            foto = QImage(archivo);
        }
        llamar(sesion, interfazSesion, QStringLiteral("Stop"), {});
    }
    return foto;
}

QImage SesionCompositor::pantalla() {
    if (d_->cual != Cual::kwin) return pantallaMutter();
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC | O_NONBLOCK) != 0) return {};
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                                    QStringLiteral("org.kde.KWin.ScreenShot2"),
                                                    QStringLiteral("CaptureActiveScreen"));
    m << QVariantMap{{QStringLiteral("include-cursor"), false}, {QStringLiteral("native-resolution"), true}}
      << QVariant::fromValue(QDBusUnixFileDescriptor(tubo[1]));
    QDBusPendingCall pendiente = d_->conexion().asyncCall(m, 20000);
    ::close(tubo[1]);
    // KWin writes the pixels into the pipe as it answers; the answer tells how many there are.
    QByteArray datos;
    qsizetype faltan = -1;
    QVariantMap info;
    const bool leido = esperarHasta(
        [&] {
            char trozo[1 << 16];
            for (ssize_t n; (n = ::read(tubo[0], trozo, sizeof trozo)) > 0;) datos.append(trozo, n);
            if (faltan < 0 && pendiente.isFinished()) {
                const QDBusMessage r = pendiente.reply();
                if (r.type() == QDBusMessage::ErrorMessage || r.arguments().isEmpty()) {
                    d_->registro += QStringLiteral("\n[prueba] ScreenShot2: ") + r.errorMessage();
                    return true;
                }
                info = qdbus_cast<QVariantMap>(r.arguments().first());
                faltan = qsizetype(info.value(QStringLiteral("stride")).toInt()) * info.value(QStringLiteral("height")).toInt();
            }
            return faltan >= 0 && datos.size() >= faltan;
        },
        20000);
    ::close(tubo[0]);
    if (!leido || faltan <= 0) return {};
    return QImage(reinterpret_cast<const uchar*>(datos.constData()), info.value(QStringLiteral("width")).toInt(),
                  info.value(QStringLiteral("height")).toInt(), info.value(QStringLiteral("stride")).toInt(),
                  QImage::Format(info.value(QStringLiteral("format")).toInt()))
        .copy();
}

}  // namespace pruebas

#include "SesionCompositor.moc"
