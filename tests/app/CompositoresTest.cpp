// The program's floating windows under the desktops' own compositors, GNOME's mutter and KDE's
// KWin, with XWayland, and the pointer and the keys sent through the compositor as a person's
// arrive: the compositor decides where a click lands and which window takes the focus. Another
// program's window fills the screen beneath ours (a Wayland window, which gets only what the
// compositor hands it). A click beside the pill or a card reaches it and leaves it the focus; the
// chat and the card stay shown while it is active; showing and hiding the island ten times leaves
// it where it was. Where the compositor can picture its screen (KWin), the pictures are kept.
#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace {

using pruebas::SesionCompositor;

QString programa(const QString& relativa) { return QCoreApplication::applicationDirPath() + relativa; }

// A process of the test in the session, its output collected as it goes.
struct Proceso {
    QProcess p;
    QString salida, errores;

    void arrancar(const SesionCompositor& s, const QString& ruta, const QStringList& argumentos,
                  const QString& plataforma = {}) {
        QProcessEnvironment e = s.entorno();
        if (!plataforma.isEmpty()) e.insert(QStringLiteral("QT_QPA_PLATFORM"), plataforma);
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

VentanaX leer(const SesionCompositor& s, const QString& id) {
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
QStringList visibles(const SesionCompositor& s, qint64 pid) {
    return s.x(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)})
        .split('\n', Qt::SkipEmptyParts);
}

std::string describir(const VentanaX& v) {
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

class Compositores : public ::testing::TestWithParam<SesionCompositor::Cual> {
protected:
    void SetUp() override {
        ASSERT_TRUE(SesionCompositor::disponible(GetParam())) << SesionCompositor::nombre(GetParam());
        Llavero::borrar();
        // The programs share the test's folders: no morning summary starts a spoken question
        // (and keeps the island up) while the test runs.
        Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
        Preferencias::almacen().sync();
    }
    void TearDown() override { Llavero::borrar(); }
};

TEST_P(Compositores, LosClicsJuntoALasVentanasLleganALaDeDebajoYNadaSeEsconde) {
    SesionCompositor sesion(GetParam());
    ASSERT_TRUE(sesion.arrancar()) << sesion.registro().toStdString();
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    Llavero::guardar(Cuenta{servicio.url(), QStringLiteral("token-bueno"), QStringLiteral("dueno@negocio.mx"),
                            QStringLiteral("Negocio")});

    Testigo testigo;
    testigo.arrancar(sesion, programa(QStringLiteral("/zentu-testigo")), {}, QStringLiteral("wayland"));
    ASSERT_TRUE(testigo.espera([&] { return testigo.salida.contains("lista") && testigo.activo(); }))
        << testigo.salida.toStdString() << testigo.errores.toStdString();

    Proceso app;
    app.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"--solo-isla"});
    ASSERT_TRUE(app.espera([&] { return app.errores.contains("[app] lista · cuenta=" + servicio.url()); }))
        << app.errores.toStdString();
    QStringList ids;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == 1; }, 30000));
    const QString idIsla = ids.first();
    VentanaX isla;
    // The pill's springs settle before its place is read.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (isla = leer(sesion, idIsla)).vista; }, 20000));
    pruebas::girar(600);
    isla = leer(sesion, idIsla);
    SCOPED_TRACE("isla " + describir(isla));

    // A card of the program, centred. (It asks for the keyboard; a compositor that keeps the
    // focus from a program the owner is not using may leave it with the other window.)
    Proceso segunda;
    segunda.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"zuzadari://agentes"});
    ASSERT_TRUE(segunda.terminado());
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == 2; }, 30000));
    ids.removeAll(idIsla);
    const QString idTarjeta = ids.first();
    VentanaX tarjeta;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (tarjeta = leer(sesion, idTarjeta)).vista; }, 20000))
        << describir(tarjeta);
    SCOPED_TRACE("tarjeta " + describir(tarjeta));

    // What the owner sees, where the compositor shows it (where it can picture its screen): the
    // island and the card over the other program's text.
    const QString nombre = QString::fromLatin1(SesionCompositor::nombre(GetParam()));
    const auto retratar = [&](const char* que, const VentanaX& v) {
        const QImage foto = sesion.pantalla();
        if (foto.isNull()) return;
        const QString carpeta = pruebas::carpetaArtefactos(QStringLiteral("compositores"));
        foto.save(carpeta + QStringLiteral("/%1-pantalla-%2.png").arg(nombre, que));
        foto.copy(v.marco.adjusted(-40, -40, 40, 40)).save(carpeta + QStringLiteral("/%1-%2.png").arg(nombre, que));
    };
    retratar("isla", isla);
    retratar("tarjeta", tarjeta);

    // Beside the card, to its right and below it, where its shadow falls: the window beneath gets
    // the click, and with it the focus.
    const auto clicJunto = [&](QPoint donde, const char* que) {
        SCOPED_TRACE(que);
        const int antes = testigo.clics();
        ASSERT_TRUE(sesion.clic(donde)) << sesion.registro().toStdString();
        EXPECT_TRUE(testigo.espera([&] { return testigo.clics() > antes && testigo.activo(); }, 10000))
            << testigo.salida.toStdString() << " activa en X: "
            << sesion.x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}).toStdString();
        EXPECT_LE((testigo.ultimoClic() - donde).manhattanLength(), 2) << testigo.salida.toStdString();
    };
    const QRect vt = tarjeta.visible();
    clicJunto(QPoint(vt.right() + 10, vt.center().y()), "a la derecha de la tarjeta");
    clicJunto(QPoint(vt.center().x(), vt.bottom() + 12), "bajo la tarjeta");
    // Beside the pill, left of it and below it: the window beneath keeps the focus.
    const QRect vi = isla.visible();
    clicJunto(QPoint(vi.left() - 10, vi.center().y()), "a la izquierda de la píldora");
    clicJunto(QPoint(vi.center().x(), vi.bottom() + 12), "bajo la píldora");

    // The chat, asked for while another program is active: shown, and it stays so (as the card
    // does) when the owner clicks that program's window again.
    Proceso abrir;
    abrir.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"--abrir-chat"});
    ASSERT_TRUE(abrir.terminado());
    EXPECT_EQ(abrir.p.exitCode(), 0) << abrir.errores.toStdString();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == 3; }, 30000));
    ids.removeAll(idIsla);
    ids.removeAll(idTarjeta);
    const QString idChat = ids.first();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leer(sesion, idChat).vista; }, 20000));
    clicJunto(QPoint(40, 1040), "en la otra ventana, lejos");
    const auto algunaEscondida = [&] {
        return !leer(sesion, idChat).vista || !leer(sesion, idTarjeta).vista || !leer(sesion, idIsla).vista;
    };
    EXPECT_FALSE(pruebas::esperarHasta(algunaEscondida, 3000))
        << describir(leer(sesion, idChat)) << " / " << describir(leer(sesion, idTarjeta));

    // KWin blurs what lies behind a window that asks for it, and says so on XWayland's root
    // window: the glass of the chat, the island and the card asks for it.
    if (GetParam() == SesionCompositor::Cual::kwin) {
        const QString raiz = sesion.x(QStringLiteral("xprop"), {"-root", "_KDE_NET_WM_BLUR_BEHIND_REGION"});
        EXPECT_FALSE(raiz.contains(QStringLiteral("not found")) || raiz.contains(QStringLiteral("no such atom")))
            << raiz.toStdString();
        for (const QString& id : {idChat, idIsla, idTarjeta}) {
            const QString region = sesion.x(QStringLiteral("xprop"), {"-id", id, "_KDE_NET_WM_BLUR_BEHIND_REGION"});
            EXPECT_TRUE(region.contains(QStringLiteral(" = "))) << region.toStdString();
        }
    }

    // What the owner sees with the chat open over the other program's text.
    retratar("chat", leer(sesion, idChat));

    // Ten times the chat closed (the island goes with it) and opened again (the island comes
    // back): the island comes back where it was each time.
    const QPoint sitio = leer(sesion, idIsla).marco.topLeft();
    const auto alternar = [&] {
        Proceso otra;
        otra.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {"--chat"});
        app.leer();
        return otra.terminado() && otra.p.exitCode() == 0;
    };
    for (int vuelta = 0; vuelta < 10; ++vuelta) {
        SCOPED_TRACE("vuelta " + std::to_string(vuelta));
        ASSERT_TRUE(alternar());
        ASSERT_TRUE(pruebas::esperarHasta([&] { return !leer(sesion, idIsla).vista; }, 20000))
            << app.errores.toStdString();
        ASSERT_TRUE(alternar());
        ASSERT_TRUE(pruebas::esperarHasta([&] { return leer(sesion, idIsla).vista && leer(sesion, idChat).vista; }, 20000))
            << app.errores.toStdString();
        EXPECT_EQ(leer(sesion, idIsla).marco.topLeft(), sitio) << describir(leer(sesion, idIsla));
    }
}

INSTANTIATE_TEST_SUITE_P(Sesiones, Compositores,
                         ::testing::Values(SesionCompositor::Cual::mutter, SesionCompositor::Cual::kwin),
                         [](const ::testing::TestParamInfo<SesionCompositor::Cual>& i) {
                             return std::string(SesionCompositor::nombre(i.param));
                         });

}  // namespace
