// A burst of questions against a real notification server that takes its time: dunst, stalled
// (SIGSTOP) while the burst arrives, as a server busy with notifications would be.
#include "zentu/escritorio/Pendientes.h"

#include "comun/Ayudas.h"
#include "comun/Dunst.h"
#include "comun/ServicioSimulado.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"
#include "plataforma/base/Reloj.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <csignal>

using pruebas::esperar;
using pruebas::esperarHasta;

namespace {

// What dunst showed, each as its title and body, once closed into its history.
QStringList historia() {
    QStringList r;
    const QJsonArray lista =
        QJsonDocument::fromJson(pruebas::Dunst::ctl({"history"}).toUtf8()).object()["data"].toArray().at(0).toArray();
    for (const QJsonValue& v : lista)
        r << v["summary"]["data"].toString() + " | " + v["body"]["data"].toString();
    return r;
}

}  // namespace

// The newest question is shown as soon as the server can take it, the rest of the burst as one
// summary: the server is not left with a queue of minutes.
TEST(X11AvisosEnRafaga, LaPreguntaMasNuevaVaPrimeroYElRestoEnUnResumen) {
    if (!pruebas::Dunst::instalado()) GTEST_SKIP() << "sin dunst";
    auto* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(bus);
    if (bus->isServiceRegistered(Notificaciones::kServicio)) GTEST_SKIP() << "ya hay un servidor de avisos";
    Preferencias::almacen().remove("zentu.avisados");
    QStringList lineas;
    Registro::observar([&](const QString& l) { lineas << l; });
    pruebas::Dunst dunst;
    ASSERT_TRUE(dunst.arrancar());
    const pid_t pid = static_cast<pid_t>(dunst.pid());
    ASSERT_GT(pid, 0);

    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.responder("GET", "/api/dudas", 200, QJsonObject{{"dudas", QJsonArray{}}});
    servicio.responder("GET", "/api/pendientes/permisos", QJsonObject{{"estado", 200}, {"texto", "[]"}});
    RelojVirtual reloj;
    CanalEnVivo canal(servicio.cuenta(), reloj);
    Notificaciones avisos;
    Pendientes store(servicio.cuenta(), canal, avisos);
    canal.conectar();
    ASSERT_TRUE(esperarHasta([&] { return !store.primeraCarga(); }, 10000));
    esperar(avisos.respuestaEnLinea());  // its capabilities known before it stalls

    constexpr int kRafaga = 40;
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    for (int i = 1; i <= kRafaga; ++i)
        servicio.emitir("consultas:nueva", QJsonArray{QJsonObject{
                                               {"id", i}, {"agente", "ventas"}, {"pregunta", QStringLiteral("¿Pregunta %1?").arg(i)}}});
    const bool llegaron = esperarHasta([&] { return lineas.contains(QStringLiteral("[avisos] duda %1 notificada").arg(kRafaga)); }, 20000);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(llegaron);

    // The one the server was taking when it stalled, the newest of the burst, and the summary.
    ASSERT_TRUE(esperarHasta([] { return pruebas::Dunst::ctl({"count", "displayed"}).toInt() >= 3; }, 20000));
    // A question after the burst: shown once everything before it is.
    servicio.emitir("consultas:nueva", QJsonArray{QJsonObject{{"id", 1000}, {"agente", "marca"}, {"pregunta", "¿Última?"}}});
    ASSERT_TRUE(esperarHasta([] { return pruebas::Dunst::ctl({"count", "displayed"}).toInt() >= 4; }, 20000));
    pruebas::Dunst::ctl({"close-all"});
    ASSERT_TRUE(esperarHasta([] { return pruebas::Dunst::ctl({"count", "displayed"}) == "0"; }, 10000));
    const QStringList vistas = historia();
    EXPECT_EQ(vistas.size(), 4) << vistas.join('\n').toStdString();
    EXPECT_TRUE(vistas.contains("ventas necesita tu decisión | ¿Pregunta 1?")) << vistas.join('\n').toStdString();
    EXPECT_TRUE(vistas.contains(QStringLiteral("ventas necesita tu decisión | ¿Pregunta %1?").arg(kRafaga)));
    EXPECT_TRUE(vistas.contains(QStringLiteral("Zentu | %1 preguntas más esperan tu decisión.").arg(kRafaga - 2)))
        << vistas.join('\n').toStdString();
    EXPECT_TRUE(vistas.contains("marca necesita tu decisión | ¿Última?"));
    Registro::observar({});
    Preferencias::almacen().remove("zentu.avisados");
}
