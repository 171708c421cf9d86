#pragma once
// The program and another program's window in a compositor's session (comun/SesionCompositor.h):
// started there, their output gathered, and the program's X11 windows found and read on the
// session's XWayland.
#include "comun/Ayudante.h"
#include "comun/Ayudas.h"
#include "comun/ProcesoEscuchado.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMargins>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/prctl.h>

namespace encompositor {

using pruebas::SesionCompositor;

inline QString programa(const QString& relativa) { return QCoreApplication::applicationDirPath() + relativa; }

// A process of the test in the session, its output collected as it goes.
struct Proceso {
    QProcess p;
    QString salida, errores;

    // The session bus it runs on: the test's own, or this one (the compositor's, `direccionBus`).
    QString bus;
    // Other variables that differ from the session's.
    QProcessEnvironment ademas;

    void arrancar(const SesionCompositor& s, const QString& ruta, const QStringList& argumentos,
                  const QString& plataforma = {}) {
        QProcessEnvironment e = s.entorno();
        if (!plataforma.isEmpty()) e.insert(QStringLiteral("QT_QPA_PLATFORM"), plataforma);
        if (!bus.isEmpty()) e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        e.insert(ademas);
        // No accessibility bus: asked for on the test's session bus, one would be started there and
        // outlive the test, and a later test could not start its own.
        e.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/zentu-sin-accesibilidad"));
        p.setProcessEnvironment(e);
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        p.start(ruta, argumentos);
        EXPECT_TRUE(p.waitForStarted(10000)) << ruta.toStdString();
    }
    void leer() {
        salida += QString::fromUtf8(p.readAllStandardOutput());
        errores += QString::fromUtf8(p.readAllStandardError());
    }
    bool espera(const std::function<bool()>& condicion, int ms = 30000) {
        return pruebas::esperarHasta(
            [&] {
                leer();
                return condicion();
            },
            ms);
    }
    bool terminado(int ms = 30000) {
        return espera([&] { return p.state() == QProcess::NotRunning; }, ms);
    }
    ~Proceso() {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
        }
    }
};

// Another program's window filling the screen, telling what reaches it.
struct Testigo : Proceso {
    int clics() const { return int(salida.count(QStringLiteral("clic "))); }
    bool activo() const {
        const qsizetype si = salida.lastIndexOf(QStringLiteral("activa 1")), no = salida.lastIndexOf(QStringLiteral("activa 0"));
        return si >= 0 && si > no;
    }
    QPoint ultimoClic() const {
        const qsizetype fin = salida.lastIndexOf(QStringLiteral("clic "));
        if (fin < 0) return {-1, -1};
        const QStringList partes = salida.mid(fin).section('\n', 0, 0).split(' ');
        return partes.size() == 3 ? QPoint(partes[1].toInt(), partes[2].toInt()) : QPoint(-1, -1);
    }
};

// One X11 window of the program as the compositor keeps it.
struct VentanaX {
    QString id;
    QRect marco;        // the window's rectangle on the screen
    QMargins sombra;    // its _GTK_FRAME_EXTENTS
    bool vista = false; // mapped, and not hidden by the window manager
    QRect visible() const { return marco.marginsRemoved(sombra); }
};

inline VentanaX leer(const SesionCompositor& s, const QString& id) {
    VentanaX v;
    v.id = id;
    const QString info = s.x(QStringLiteral("xwininfo"), {"-id", id});
    const auto numero = [&](const QString& clave) {
        const auto m = QRegularExpression(QRegularExpression::escape(clave) + ":\\s*(-?\\d+)").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    v.marco = QRect(numero("Absolute upper-left X"), numero("Absolute upper-left Y"), numero("Width"), numero("Height"));
    const QString props = s.x(QStringLiteral("xprop"), {"-id", id, "-notype", "_GTK_FRAME_EXTENTS", "_NET_WM_STATE"});
    const auto m = QRegularExpression(QStringLiteral("_GTK_FRAME_EXTENTS = (\\d+), (\\d+), (\\d+), (\\d+)")).match(props);
    if (m.hasMatch())
        v.sombra = QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
    v.vista = info.contains(QStringLiteral("IsViewable")) && !props.contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
    return v;
}

// The program's windows on screen (menus and tips would count too; none shows here).
inline QStringList visibles(const SesionCompositor& s, qint64 pid) {
    return s.x(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)})
        .split('\n', Qt::SkipEmptyParts);
}

inline std::string describir(const VentanaX& v) {
    return QStringLiteral("%1 (%2,%3 %4×%5) sombra %6,%7,%8,%9 %10")
        .arg(v.id)
        .arg(v.marco.x())
        .arg(v.marco.y())
        .arg(v.marco.width())
        .arg(v.marco.height())
        .arg(v.sombra.left())
        .arg(v.sombra.top())
        .arg(v.sombra.right())
        .arg(v.sombra.bottom())
        .arg(v.vista ? "vista" : "oculta")
        .toStdString();
}

// The programs run with the test's folders and keyring, which hold the account they use (or
// with a keyring of the compositor's session, on its bus: `SesionCompositor::conLlavero`).
class ConCuenta : public ::testing::Test {
protected:
    void SetUp() override {
        Llavero::borrar();
        // The programs share the test's folders: no morning summary starts a spoken question
        // (and keeps the island up) while the test runs.
        Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
        Preferencias::almacen().sync();
    }
    void TearDown() override { Llavero::borrar(); }
};

// ConCuenta in a session of each compositor the test is instantiated with, where it runs here.
class ConCuentaEn : public ConCuenta, public ::testing::WithParamInterface<SesionCompositor::Cual> {
protected:
    void SetUp() override {
        ASSERT_TRUE(SesionCompositor::disponible(GetParam())) << SesionCompositor::nombre(GetParam());
        ConCuenta::SetUp();
    }
};

// Stores the account it is handed (ZENTU_PRUEBA_CUENTA, as the keyring's item holds it) in the
// keyring of the session bus it runs on; 0 once it reads back the same.
inline const pruebas::Ayudante guardarCuenta("guardar-cuenta", [] {
    const auto cuenta = Cuenta::decodificar(qgetenv("ZENTU_PRUEBA_CUENTA"));
    if (!cuenta) return 2;
    Llavero::guardar(*cuenta);
    return Llavero::leer() == cuenta ? 0 : 1;
});

// The account kept in the keyring of the session's own bus (`SesionCompositor::conLlavero`),
// where the program run on that bus (`Proceso::bus`) finds it: whether it was.
inline bool guardarCuentaEnSesion(const SesionCompositor& sesion, const Cuenta& cuenta) {
    pruebas::ProcesoEscuchado guardar;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sesion.direccionBus());
    e.insert(QStringLiteral("ZENTU_PRUEBA_CUENTA"), QString::fromUtf8(cuenta.codificar()));
    pruebas::Ayudante::lanzar(guardar.p, "guardar-cuenta", e);
    const bool hecho = pruebas::esperarHasta([&] { return guardar.p.state() == QProcess::NotRunning; }, 60000);
    if (!hecho || guardar.p.exitStatus() != QProcess::NormalExit || guardar.p.exitCode() != 0) {
        ADD_FAILURE() << "la cuenta no quedó en el llavero de la sesión: "
                      << guardar.p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// The program started in the session with its island alone, once it is ready: its island's window.
inline void arrancarConIsla(const SesionCompositor& sesion, const ServicioSimulado& servicio, Proceso& app, QString& idIsla) {
    app.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"--solo-isla"});
    ASSERT_TRUE(app.espera([&] { return app.errores.contains("[app] lista · cuenta=" + servicio.url()); }))
        << app.errores.toStdString();
    QStringList ids;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == 1; }, 30000));
    idIsla = ids.first();
}

// The stand-in service with an empty chat, its account in the test's keyring, and the program
// started in the session with its island alone, once the island shows: its window.
inline void arrancarConServicioEIsla(const SesionCompositor& sesion, ServicioSimulado& servicio, Proceso& app,
                                     QString& idIsla) {
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    Llavero::guardar(servicio.cuenta());
    arrancarConIsla(sesion, servicio, app, idIsla);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leer(sesion, idIsla).vista; }, 20000));
}

// GNOME Shell's own notices of a session without a display manager ("Screen Lock disabled")
// stay up while nobody touches the machine, over the top of the screen: gone, and none showing.
// Another start of the program hands the running one `que` (a link or a switch): the window that
// then shows. `ids` holds the program's windows shown before, and then those shown after.
inline QString abrirEnElPrograma(const SesionCompositor& sesion, const Proceso& app, const QString& que, QStringList& ids) {
    Proceso otra;
    otra.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {que});
    EXPECT_TRUE(otra.terminado());
    EXPECT_EQ(otra.p.exitCode(), 0) << otra.errores.toStdString();
    const QStringList antes = ids;
    if (!pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == antes.size() + 1; },
                               30000))
        return {};
    for (const QString& id : ids)
        if (!antes.contains(id)) return id;
    return {};
}

inline bool sinAvisosDelShell(SesionCompositor& sesion) {
    return pruebas::esperarHasta(
        [&] {
            return sesion.evaluar(QStringLiteral("Main.messageTray.getSources().forEach(s => s.destroy()); "
                                                 "Main.messageTray._notificationState"))
                       .value_or(QString()) == QStringLiteral("0");
        },
        30000);
}


}  // namespace encompositor
