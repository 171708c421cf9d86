// The notification servers of Debian's desktops, each on the test X server: a person clicks a
// button of our notification once (through the X server, where the accessibility bus says the
// button is) and the program hears that action once.
#include "plataforma/sesion/Notificaciones.h"

#include "comun/Ayudas.h"
#include "comun/BusAccesible.h"
#include "comun/EscritorioX11.h"
#include "comun/ProcesoNode.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <gtest/gtest.h>

using pruebas::esperar;
using pruebas::esperarHasta;

namespace {

struct Caso {
    const char* nombre;
    const char* programa;  // the server's binary
    const char* paquete;   // the Debian package that ships it
    const char* accion;    // the action's id the click must give
    // What is clicked: a button with this title, or (empty) the bubble's text, which is where
    // servers that draw no button for the tap take it.
    const char* boton;
};

std::ostream& operator<<(std::ostream& o, const Caso& c) { return o << c.nombre; }

const char* const kCuerpo = "Abrimos a las 8, ¿le digo que sí?";

// Where the accessibility bus says the server shows `nombre` (a push button, or the label that
// reads it), in screen coordinates.
std::optional<QRect> lugar(pruebas::BusAccesible& a11y, qint64 pid, const QString& rol, const QString& nombre) {
    pruebas::Lector lector(a11y.bus());
    const auto app = lector.aplicacion(pid);
    if (!app) return std::nullopt;
    std::optional<pruebas::Referencia> hallado;
    lector.recorrer(*app, [&](const pruebas::Referencia& r, const pruebas::Nodo& n) {
        if (!hallado && n.rol == rol && n.nombre == nombre) hallado = r;
    });
    if (!hallado) return std::nullopt;
    QDBusMessage m = QDBusMessage::createMethodCall(hallado->servicio, hallado->ruta.path(),
                                                    QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"));
    m << uint(0);  // the screen's coordinates
    const QDBusMessage r = a11y.bus().call(m, QDBus::Block, 5000);
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return std::nullopt;
    const QDBusArgument arg = r.arguments().at(0).value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    if (w <= 0 || h <= 0) return std::nullopt;
    return QRect(x, y, w, h);
}

}  // namespace

// Each server alone on the display, and under a window manager (openbox, LXQt's), as a desktop runs it.
class ServidoresDeAvisos : public testing::TestWithParam<std::tuple<Caso, bool>> {};

TEST_P(ServidoresDeAvisos, UnClicEnElBotonLlegaUnaVez) {
    const Caso& c = std::get<0>(GetParam());
    const bool conGestor = std::get<1>(GetParam());
    if (!QFileInfo(QString::fromUtf8(c.programa)).isExecutable() &&
        QStandardPaths::findExecutable(QString::fromUtf8(c.programa)).isEmpty())
        GTEST_SKIP() << "sin " << c.programa << " (paquete " << c.paquete << ")";
    auto* sesion = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(sesion);
    if (sesion->isServiceRegistered(Notificaciones::kServicio)) GTEST_SKIP() << "ya hay un servidor de avisos";
    if (conGestor && !pruebas::EscritorioX11::disponible(false)) GTEST_SKIP() << "sin openbox (paquete openbox)";
    pruebas::EscritorioX11 escritorio;
    if (conGestor) {
        ASSERT_TRUE(escritorio.arrancar(false));
    }
    pruebas::BusAccesible a11y;
    ASSERT_TRUE(a11y.arrancar());

    // Made before the server runs, as at a login where the program starts before the desktop's
    // server, or where the server is started by the bus for the first post.
    Notificaciones n;
    QProcess servidor;
    pruebas::morirConLaPrueba(servidor);
    auto entorno = QProcessEnvironment::systemEnvironment();
    entorno.remove(QStringLiteral("NO_AT_BRIDGE"));
    entorno.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    servidor.setProcessEnvironment(entorno);
    n.registrarCategorias({{"duda", {Notificaciones::Accion{"responder", "Responder", true, "Enviar", "Tu respuesta", false}}}});
    std::vector<Notificaciones::Respuesta> respuestas;
    n.alResponder = [&](const Notificaciones::Respuesta& r) { respuestas.push_back(r); };

    // Twice: MATE's server ends when it has been idle a while and the bus starts a new one for the
    // next post, with a new name on the bus and its ids counted from the start again.
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        SCOPED_TRACE(vuelta);
        servidor.start(QString::fromUtf8(c.programa), {});
        ASSERT_TRUE(servidor.waitForStarted(5000));
        ASSERT_TRUE(esperarHasta([&] { return sesion->isServiceRegistered(Notificaciones::kServicio).value(); }, 20000));

        Notificaciones::Aviso a;
        a.identificador = QStringLiteral("duda-%1").arg(7 + vuelta);
        a.titulo = "ventas necesita tu decisión";
        a.cuerpo = QString::fromUtf8(kCuerpo);
        a.categoria = "duda";
        a.datos = {{"tipo", "duda"}, {"id", QString::number(7 + vuelta)}};
        ASSERT_TRUE(esperar(n.publicar(a)));

        const bool boton = *c.boton != '\0';
        const QString rol = boton ? QStringLiteral("push button") : QStringLiteral("label");
        const QString nombre = QString::fromUtf8(boton ? c.boton : kCuerpo);
        std::optional<QRect> donde;
        ASSERT_TRUE(esperarHasta([&] { return (donde = lugar(a11y, servidor.processId(), rol, nombre)).has_value(); }, 20000))
            << "no se ve «" << nombre.toStdString() << "»";
        const QPoint centro = donde->center();
        ASSERT_TRUE(pruebas::teclearEnVivo({"mousemove", QString::number(centro.x()), QString::number(centro.y()),
                                            "click", "1"}));

        ASSERT_TRUE(esperarHasta([&] { return respuestas.size() > size_t(vuelta); }, 20000));
        // A call answered by the server after the click: whatever the server said about the click
        // came before its answer.
        const auto sonda = QDBusMessage::createMethodCall(Notificaciones::kServicio, "/org/freedesktop/Notifications",
                                                          "org.freedesktop.Notifications", "GetServerInformation");
        QDBusPendingCall ida = QDBusConnection::sessionBus().asyncCall(sonda);
        ASSERT_TRUE(esperarHasta([&] { return ida.isFinished(); }, 20000));
        pruebas::asentar();
        ASSERT_EQ(respuestas.size(), size_t(vuelta + 1));
        EXPECT_EQ(respuestas.back().identificador, a.identificador);
        EXPECT_EQ(respuestas.back().accion, c.accion);
        EXPECT_EQ(respuestas.back().datos.value("id"), a.datos.value("id"));

        pruebas::terminar(servidor);
        ASSERT_TRUE(esperarHasta([&] { return !sesion->isServiceRegistered(Notificaciones::kServicio).value(); }, 20000));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Debian, ServidoresDeAvisos,
    testing::Combine(testing::Values(
        Caso{"XfceResponder", "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd", "xfce4-notifyd", "responder", "Responder"},
        Caso{"XfceAbrir", "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd", "xfce4-notifyd", "default", "Abrir"},
        Caso{"MateResponder", "/usr/lib/mate-notification-daemon/mate-notification-daemon", "mate-notification-daemon",
             "responder", "Responder"},
        Caso{"MateAbrir", "/usr/lib/mate-notification-daemon/mate-notification-daemon", "mate-notification-daemon",
             "default", ""},
        Caso{"GnomeFlashbackResponder", "/usr/lib/notification-daemon/notification-daemon", "notification-daemon",
             "responder", "Responder"},
        Caso{"GnomeFlashbackAbrir", "/usr/lib/notification-daemon/notification-daemon", "notification-daemon", "default", ""},
        Caso{"LxqtResponder", "lxqt-notificationd", "lxqt-notificationd", "responder", "Responder"},
        Caso{"LxqtAbrir", "lxqt-notificationd", "lxqt-notificationd", "default", "Abrir"}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Caso, bool>>& i) {
        return std::string(std::get<0>(i.param).nombre) + (std::get<1>(i.param) ? "ConOpenbox" : "Solo");
    });
