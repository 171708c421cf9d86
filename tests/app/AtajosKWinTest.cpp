// The program's hot keys in KDE Plasma's Wayland session, every part of it real: KWin with
// XWayland, the desktop portal and its KDE backend (which binds them in KWin's global-shortcut
// service), the run's sound server. The program runs on the session's bus, where the portal is,
// with its account in a keyring of that bus; another program's Wayland window has the keyboard.
// The chat's combination typed through KWin's own input opens the chat, and never reaches that
// window; control and Super held and let go record the microphone and ask the service by voice.
#include "EnCompositor.h"

#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

using namespace encompositor;

namespace {

// Whether a program records from the run's sound server right now.
bool grabaDelMicrofono(qint64 pid) {
    QProcess p;
    p.start(QStringLiteral("pactl"), {"list", "source-outputs"});
    pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 20000);
    return QString::fromUtf8(p.readAllStandardOutput())
        .contains(QStringLiteral("application.process.id = \"%1\"").arg(pid));
}

QJsonArray eventosDe(ServicioSimulado& servicio, const QString& nombre) {
    QJsonArray r;
    for (const auto& e : servicio.eventos())
        if (e.toObject().value("evento").toString() == nombre) r.append(e);
    return r;
}

}  // namespace

TEST_F(ConCuenta, EnKWinElPortalDaLosAtajosAlProgramaYElAcordePreguntaEnVoz) {
    ASSERT_TRUE(SesionCompositor::disponible(SesionCompositor::Cual::kwin));
    SesionCompositor sesion(SesionCompositor::Cual::kwin);
    sesion.conAtajosGlobales();
    sesion.conLlavero();
    ASSERT_TRUE(sesion.arrancar()) << sesion.registro().toStdString();
    ASSERT_TRUE(sesion.arrancarPortal()) << sesion.registro().toStdString();

    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    const QString pregunta = QStringLiteral("¿Cuánto vendí hoy?");
    servicio.control("POST", "voz", QJsonObject{{"transcripcion", QJsonObject{{"ok", true}, {"text", pregunta}}}});
    ASSERT_TRUE(guardarCuentaEnSesion(sesion, servicio.cuenta()));

    // Another program's Wayland window, with the keyboard.
    Testigo otro;
    otro.arrancar(sesion, programa(QStringLiteral("/zentu-testigo")), {}, QStringLiteral("wayland"));
    ASSERT_TRUE(otro.espera([&] { return otro.salida.contains("lista") && otro.activo(); }))
        << otro.salida.toStdString() << otro.errores.toStdString();

    Proceso app;
    app.bus = sesion.direccionBus();
    app.arrancar(sesion, programa(QStringLiteral("/../src/zentu/app/zentu")), {});
    ASSERT_TRUE(app.espera([&] { return app.errores.contains("[app] lista · cuenta=" + servicio.url()); }, 60000))
        << app.errores.toStdString();
    // What the desktop bound: the program's own combinations.
    ASSERT_TRUE(app.espera([&] { return app.errores.contains("[atajo] el escritorio asignó: "); }, 90000))
        << app.errores.toStdString() << sesion.registro().right(3000).toStdString();
    EXPECT_TRUE(app.errores.contains("5=Alt+Shift+C")) << app.errores.toStdString();
    EXPECT_TRUE(visibles(sesion, app.p.processId()).isEmpty());
    ASSERT_TRUE(otro.activo()) << otro.salida.toStdString();

    // The chat's combination: the chat opens beside the island, and the other window never
    // gets the key.
    ASSERT_TRUE(sesion.teclas({KEY_LEFTALT, KEY_LEFTSHIFT, KEY_C}));
    QStringList ids;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (ids = visibles(sesion, app.p.processId())).size() == 2; }, 30000))
        << app.errores.toStdString() << sesion.registro().right(3000).toStdString();
    app.leer();
    EXPECT_EQ(app.errores.count("[atajo] pulsado "), 1) << app.errores.toStdString();
    QList<VentanaX> ventanas;
    for (const QString& id : ids) {
        VentanaX v;
        EXPECT_TRUE(pruebas::esperarHasta([&] { return (v = leer(sesion, id)).vista; }, 20000)) << describir(v);
        ventanas << v;
    }
    // The chat is the tall one; the pill is a strip.
    const auto alta = [](const VentanaX& v) { return v.visible().height() > 300; };
    EXPECT_EQ(std::count_if(ventanas.begin(), ventanas.end(), alta), 1)
        << describir(ventanas.value(0)) << " · " << describir(ventanas.value(1));
    otro.leer();
    EXPECT_FALSE(otro.salida.contains("tecla C") || otro.salida.contains("tecla c")) << otro.salida.toStdString();

    // The owner works in the other window again, far from the program's windows.
    bool devuelta = false;
    for (int intento = 0; intento < 5 && !devuelta; ++intento) {
        const int antes = otro.clics();
        ASSERT_TRUE(sesion.clic(QPoint(40, 1040))) << sesion.registro().toStdString();
        devuelta = otro.espera([&] { return otro.clics() > antes && otro.activo(); }, 6000);
    }
    ASSERT_TRUE(devuelta) << otro.salida.toStdString();

    // The chord, held: the program listens on the microphone. The owner speaks for a second
    // and lets go: the take goes to the service, and its words as the question.
    ASSERT_TRUE(sesion.tecla(KEY_LEFTCTRL, true));
    ASSERT_TRUE(sesion.tecla(KEY_LEFTMETA, true));
    const bool grabando = pruebas::esperarHasta([&] { return grabaDelMicrofono(app.p.processId()); }, 30000);
    if (grabando) pruebas::girar(1000);
    ASSERT_TRUE(sesion.tecla(KEY_LEFTMETA, false));
    ASSERT_TRUE(sesion.tecla(KEY_LEFTCTRL, false));
    app.leer();
    ASSERT_TRUE(grabando) << app.errores.toStdString();
    EXPECT_TRUE(app.errores.contains("[atajo] control + Super")) << app.errores.toStdString();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !eventosDe(servicio, "chat:send").isEmpty(); }, 60000))
        << app.errores.toStdString();
    const QJsonArray audio = eventosDe(servicio, "voice:audio");
    ASSERT_EQ(audio.size(), 1);
    const QJsonObject toma = audio.at(0).toObject().value("args").toArray().at(0).toObject();
    EXPECT_EQ(toma.value("mimeType").toString(), "audio/m4a");
    EXPECT_GT(ServicioSimulado::deBinario(toma.value("audio")).size(), 1000);
    const QJsonArray envios = eventosDe(servicio, "chat:send");
    ASSERT_EQ(envios.size(), 1);
    EXPECT_EQ(envios.at(0).toObject().value("args").toArray().at(0).toObject().value("text").toString(), pregunta);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return !grabaDelMicrofono(app.p.processId()); }, 20000));
    app.leer();
    EXPECT_FALSE(app.errores.contains("[conversación] micrófono:")) << app.errores.toStdString();
}
