// The desktop notifications against a real notification server: dunst on the test X server.
#include "plataforma/sesion/Notificaciones.h"

#include "comun/Ayudas.h"
#include "comun/Dunst.h"
#include "comun/EscritorioPropio.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <gtest/gtest.h>
#include <csignal>

using pruebas::esperar;
using pruebas::esperarHasta;

TEST(X11Notificaciones, DunstMuestraReemplazaCierraYDevuelveElToque) {
    if (!pruebas::Dunst::instalado()) GTEST_SKIP() << "sin dunst";
    auto* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(bus);
    if (bus->isServiceRegistered(Notificaciones::kServicio)) GTEST_SKIP() << "ya hay un servidor de avisos";
    pruebas::Dunst dunst;
    ASSERT_TRUE(dunst.arrancar());

    Notificaciones n;
    EXPECT_EQ(esperar(n.autorizar()), std::nullopt);
    n.registrarCategorias({{"c", {Notificaciones::Accion{"escribir", "Escribir", true, "Mandar", "Algo", false},
                                  Notificaciones::Accion{"no", "No", false, {}, {}, true}}}});
    std::vector<Notificaciones::Respuesta> respuestas;
    n.alResponder = [&](const Notificaciones::Respuesta& r) { respuestas.push_back(r); };
    EXPECT_FALSE(esperar(n.respuestaEnLinea()));  // dunst has no reply field

    Notificaciones::Aviso a;
    a.identificador = "q";
    a.titulo = "Un cliente quiere hablar con una persona";
    a.subtitulo = "+1 555 123 4567";
    a.cuerpo = "Quiere <un> reembolso & más";
    a.categoria = "c";
    a.sonido = QString();
    a.datos = {{"tipo", "humano"}, {"id", "15551234567"}};
    ASSERT_TRUE(esperar(n.publicar(a)));
    a.cuerpo = "Otra vez";
    ASSERT_TRUE(esperar(n.publicar(a)));
    ASSERT_TRUE(esperarHasta([] { return pruebas::Dunst::ctl({"count", "displayed"}) == "1"; }, 5000));

    n.retirar("q");
    ASSERT_TRUE(esperarHasta([] { return pruebas::Dunst::ctl({"count", "displayed"}) == "0"; }, 5000));

    a.identificador = "r";
    ASSERT_TRUE(esperar(n.publicar(a)));
    ASSERT_TRUE(esperarHasta([] { return pruebas::Dunst::ctl({"count", "displayed"}) == "1"; }, 5000));
    pruebas::Dunst::ctl({"action", "0"});
    ASSERT_TRUE(esperarHasta([&] { return !respuestas.empty(); }, 5000));
    EXPECT_EQ(respuestas[0].identificador, "r");
    EXPECT_EQ(respuestas[0].accion, Notificaciones::kTocar);
    EXPECT_EQ(respuestas[0].datos.value("id"), "15551234567");
}

// A question as dunst keeps it: the body's first line is the question, and the icon it found is
// the program's picture, run from a build folder as this test is. The desktop is the test's own,
// so that an install of the program on this machine does not lend it the installed icon.
TEST(X11Notificaciones, DunstMuestraLaPreguntaPrimeroYElIconoDelPrograma) {
    if (!pruebas::Dunst::instalado()) GTEST_SKIP() << "sin dunst";
    auto* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(bus);
    if (bus->isServiceRegistered(Notificaciones::kServicio)) GTEST_SKIP() << "ya hay un servidor de avisos";
    pruebas::EscritorioPropio escritorio;
    const QIcon antes = QGuiApplication::windowIcon();
    QImage dibujo(48, 48, QImage::Format_ARGB32);
    dibujo.fill(QColor(30, 160, 90));
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(dibujo)));
    pruebas::Dunst dunst;
    ASSERT_TRUE(dunst.arrancar());

    Notificaciones n;
    Notificaciones::Aviso a;
    a.identificador = "duda-1";
    a.titulo = "ventas necesita tu decisión";
    a.subtitulo = "Abrimos a las 8. Jorge dice que es para un desayuno de cumpleaños";
    a.cuerpo = "¿Le digo que sí?";
    a.cuerpoDelante = true;
    ASSERT_TRUE(esperar(n.publicar(a)));
    ASSERT_TRUE(esperarHasta([] { return pruebas::Dunst::ctl({"count", "displayed"}) == "1"; }, 5000));
    pruebas::Dunst::ctl({"close"});
    ASSERT_TRUE(esperarHasta([] { return pruebas::Dunst::ctl({"count", "history"}) == "1"; }, 5000));
    const QJsonObject guardada = QJsonDocument::fromJson(pruebas::Dunst::ctl({"history"}).toUtf8())
                                     .object()["data"].toArray().at(0).toArray().at(0).toObject();
    const QString cuerpo = guardada["body"].toObject()["data"].toString();
    EXPECT_TRUE(cuerpo.startsWith("¿Le digo que sí?\n")) << cuerpo.toStdString();
    const QString icono = guardada["icon_path"].toObject()["data"].toString();
    const QImage leida(icono);
    ASSERT_FALSE(leida.isNull()) << icono.toStdString();
    EXPECT_EQ(leida.pixelColor(leida.width() / 2, leida.height() / 2), QColor(30, 160, 90));
    QGuiApplication::setWindowIcon(antes);
}

// Once installed, the icon is named for the desktop's icon theme to find, in any of its sizes.
TEST(X11Notificaciones, ElIconoInstaladoSeNombra) {
    pruebas::EscritorioPropio escritorio;
    QImage dibujo(48, 48, QImage::Format_ARGB32);
    dibujo.fill(QColor(30, 160, 90));
    const QIcon antes = QGuiApplication::windowIcon();
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(dibujo)));
    EXPECT_TRUE(Notificaciones::icono().startsWith('/')) << Notificaciones::icono().toStdString();
    const QString apps = escritorio.ruta("sistema/icons/hicolor/scalable/apps");
    ASSERT_TRUE(QDir().mkpath(apps));
    escritorio.archivo("sistema/icons/hicolor/scalable/apps/ai.zentu.voz.svg", "<svg/>");
    EXPECT_EQ(Notificaciones::icono(), "ai.zentu.voz");
    QGuiApplication::setWindowIcon(antes);
}

// A server stalled for longer than the bus's default wait (25 s) shows the notification when it
// wakes, and a click on it still reaches the program: the post's answer, its id, was not given up.
TEST(X11Notificaciones, UnServidorDetenidoMasAllaDelPlazoDelBusAunDevuelveElClic) {
    if (!pruebas::Dunst::instalado()) GTEST_SKIP() << "sin dunst";
    auto* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(bus);
    if (bus->isServiceRegistered(Notificaciones::kServicio)) GTEST_SKIP() << "ya hay un servidor de avisos";
    pruebas::Dunst dunst;
    ASSERT_TRUE(dunst.arrancar());
    const pid_t pid = static_cast<pid_t>(dunst.pid());
    ASSERT_GT(pid, 0);

    Notificaciones n;
    std::vector<Notificaciones::Respuesta> respuestas;
    n.alResponder = [&](const Notificaciones::Respuesta& r) { respuestas.push_back(r); };
    EXPECT_FALSE(esperar(n.respuestaEnLinea()));  // its capabilities known before it stalls

    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    Notificaciones::Aviso a;
    a.identificador = "duda-5";
    a.titulo = "ventas necesita tu decisión";
    a.cuerpo = "¿Le hago descuento?";
    a.datos = {{"tipo", "duda"}, {"id", "5"}};
    std::optional<bool> publicada;
    auto publicar = [](Notificaciones& centro, Notificaciones::Aviso aviso, std::optional<bool>* r) -> QCoro::Task<void> {
        *r = co_await centro.publicar(std::move(aviso));
    };
    auto tarea = publicar(n, a, &publicada);
    // A call sent after the post with the bus's default wait: once the bus gives it up, so it
    // would have the post.
    const auto sonda = QDBusMessage::createMethodCall(Notificaciones::kServicio, "/org/freedesktop/Notifications",
                                                      "org.freedesktop.Notifications", "GetServerInformation");
    QDBusPendingCall espera = QDBusConnection::sessionBus().asyncCall(sonda);
    const bool vencida = esperarHasta([&] { return espera.isFinished(); }, 120000);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(vencida);
    ASSERT_TRUE(espera.isError());
    EXPECT_EQ(espera.error().type(), QDBusError::NoReply);
    EXPECT_FALSE(publicada.has_value());

    ASSERT_TRUE(esperarHasta([&] { return publicada.has_value(); }, 30000));
    EXPECT_TRUE(*publicada);
    ASSERT_TRUE(esperarHasta([] { return pruebas::Dunst::ctl({"count", "displayed"}) == "1"; }, 10000));
    pruebas::Dunst::ctl({"action", "0"});
    ASSERT_TRUE(esperarHasta([&] { return !respuestas.empty(); }, 10000));
    EXPECT_EQ(respuestas[0].identificador, "duda-5");
    EXPECT_EQ(respuestas[0].accion, Notificaciones::kTocar);
    EXPECT_EQ(respuestas[0].datos.value("id"), "5");
}
