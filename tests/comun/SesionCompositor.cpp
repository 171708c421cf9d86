#include "comun/SesionCompositor.h"

#include "comun/Ayudas.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>

#ifdef ZENTU_ENTRADA_KWIN
#include <wayland-client.h>
#include "fake-input-client-protocol.h"
#endif

namespace pruebas {

namespace {

const QString servicioEscritorioRemoto = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString interfazSesionRemota = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
const QString socketWayland = QStringLiteral("zentu-compositor");

// A helper that the kernel ends when the test process goes, however it goes.
std::unique_ptr<QProcess> lanzar(const QString& programa, const QStringList& argumentos,
                                 const QProcessEnvironment& entorno) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(entorno);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    p->start(programa, argumentos);
    return p;
}

void parar(std::unique_ptr<QProcess>& p) {
    if (!p) return;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    p.reset();
}

}  // namespace

struct SesionCompositor::Datos {
    Cual cual;
    QTemporaryDir carpeta{QDir::tempPath() + QStringLiteral("/zentu-compositor-XXXXXX")};
    std::unique_ptr<QProcess> bus, compositor;
    QString direccionBus, nombreConexion, display, xauthority, registro;

    // mutter: the remote desktop session and where its pointer stands (it moves relatively).
    QString sesionRemota;
    QPoint puntero;

#ifdef ZENTU_ENTRADA_KWIN
    wl_display* wayland = nullptr;
    org_kde_kwin_fake_input* entradaFalsa = nullptr;
#endif

    void leer() {
        if (compositor) registro += QString::fromUtf8(compositor->readAll());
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

    bool arrancarBus() {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        bus = lanzar(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"}, e);
        if (!esperarHasta([&] { return bus->canReadLine() || bus->state() == QProcess::NotRunning; }, 20000) ||
            !bus->canReadLine()) {
            registro += QStringLiteral("\n[prueba] dbus-daemon no dio su dirección");
            return false;
        }
        direccionBus = QString::fromUtf8(bus->readLine()).trimmed();
        nombreConexion = QStringLiteral("compositor-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QDBusConnection::connectToBus(direccionBus, nombreConexion).isConnected();
    }

    QProcessEnvironment entornoCompositor() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}) e.remove(QString::fromLatin1(v));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), carpeta.path());
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), direccionBus);
        return e;
    }

    bool arrancarMutter(QSize tam) {
        compositor = lanzar(QStringLiteral("mutter"),
                            {"--headless", "--wayland", "--virtual-monitor",
                             QStringLiteral("%1x%2").arg(tam.width()).arg(tam.height()), "--wayland-display",
                             socketWayland},
                            entornoCompositor());
        const QRegularExpression publico(QStringLiteral("Using public X11 display (:\\d+)"));
        const bool listo = esperarHasta(
            [&] {
                leer();
                if (const auto m = publico.match(registro); m.hasMatch()) display = m.captured(1);
                return (!display.isEmpty() && QFileInfo::exists(carpeta.filePath(socketWayland)) &&
                        conexion().interface()->isServiceRegistered(servicioEscritorioRemoto)) ||
                       compositor->state() == QProcess::NotRunning;
            },
            60000);
        if (!listo || compositor->state() == QProcess::NotRunning) return false;
        const QStringList autorizacion =
            QDir(carpeta.path()).entryList({QStringLiteral(".mutter-Xwaylandauth.*")}, QDir::Files | QDir::Hidden);
        if (!autorizacion.isEmpty()) xauthority = carpeta.filePath(autorizacion.first());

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
        puntero = QPoint(0, 0);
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
        // Its fake input is offered to any client, not only to those its desktop files name.
        e.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
        // The session's own program tells which display XWayland took, and ends with KWin.
        const QString aviso = carpeta.filePath(QStringLiteral("display"));
        const QString sesion = QStringLiteral("/bin/sh -c 'echo \"$DISPLAY\" > %1.tmp && mv %1.tmp %1 && exec tail --pid=$PPID -f /dev/null'").arg(aviso);
        compositor = lanzar(copia,
                            {"--virtual", "--xwayland", "--width", QString::number(tam.width()), "--height",
                             QString::number(tam.height()), "--socket", socketWayland, "--no-lockscreen",
                             "--no-global-shortcuts", "--no-kactivities", "--exit-with-session", sesion},
                            e);
        const bool listo = esperarHasta(
            [&] {
                leer();
                return QFileInfo::exists(aviso) || compositor->state() == QProcess::NotRunning;
            },
            60000);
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

    ~Datos() {
#ifdef ZENTU_ENTRADA_KWIN
        if (entradaFalsa) org_kde_kwin_fake_input_destroy(entradaFalsa);
        if (wayland) wl_display_disconnect(wayland);
#endif
        if (!sesionRemota.isEmpty()) llamarSesion(QStringLiteral("Stop"), {});
        parar(compositor);
        if (!nombreConexion.isEmpty()) QDBusConnection::disconnectFromBus(nombreConexion);
        parar(bus);
    }
};

SesionCompositor::SesionCompositor(Cual cual) : d_(std::make_unique<Datos>()) { d_->cual = cual; }
SesionCompositor::~SesionCompositor() = default;

bool SesionCompositor::disponible(Cual cual) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(cual == Cual::mutter ? "mutter" : "kwin_wayland")).isEmpty();
}

const char* SesionCompositor::nombre(Cual cual) { return cual == Cual::mutter ? "mutter" : "KWin"; }
SesionCompositor::Cual SesionCompositor::cual() const { return d_->cual; }

bool SesionCompositor::arrancar(QSize pantalla) {
    if (!d_->carpeta.isValid()) return false;
    QFile::setPermissions(d_->carpeta.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!d_->arrancarBus()) return false;
    const bool listo = d_->cual == Cual::mutter ? d_->arrancarMutter(pantalla) : d_->arrancarKwin(pantalla);
    d_->leer();
    if (!listo) d_->registro += QStringLiteral("\n[prueba] %1 no arrancó").arg(QString::fromLatin1(nombre(d_->cual)));
    return listo;
}

QString SesionCompositor::registro() const {
    d_->leer();
    return d_->registro;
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
    e.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString::fromLatin1(d_->cual == Cual::mutter ? "GNOME" : "KDE"));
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

bool SesionCompositor::mover(QPoint p) {
    if (d_->cual == Cual::mutter) {
        const QPoint paso = p - d_->puntero;
        if (!d_->llamarSesion(QStringLiteral("NotifyPointerMotionRelative"), {double(paso.x()), double(paso.y())}))
            return false;
        d_->puntero = p;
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
    if (d_->cual == Cual::mutter)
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

bool SesionCompositor::teclas(const QList<quint32>& codigos) {
    const auto tecla = [&](quint32 codigo, bool abajo) {
        if (d_->cual == Cual::mutter)
            return d_->llamarSesion(QStringLiteral("NotifyKeyboardKeycode"), {codigo, abajo});
#ifdef ZENTU_ENTRADA_KWIN
        if (!d_->entradaFalsa) return false;
        org_kde_kwin_fake_input_keyboard_key(d_->entradaFalsa, codigo,
                                             abajo ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        return d_->enviado();
#else
        return false;
#endif
    };
    for (quint32 c : codigos)
        if (!tecla(c, true)) return false;
    for (auto it = codigos.crbegin(); it != codigos.crend(); ++it)
        if (!tecla(*it, false)) return false;
    return true;
}

}  // namespace pruebas
