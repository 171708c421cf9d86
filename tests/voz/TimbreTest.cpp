// The ring of an agent's call in virtual time: the live channel's call events as the channel hands
// them over, the cue and the time limit, every way a ring ends and the reports each sends.
#include "zentu/voz/Timbre.h"

#include "plataforma/base/Registro.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

const Cuenta kNegocio{"http://127.0.0.1:9", "token-bueno", "dueno@negocio.mx", "Negocio"};
const Cuenta kOtra{"http://127.0.0.1:9", "token-otro", "otra@negocio.mx", "Otra"};

QJsonObject llamada(qint64 consulta, const QString& agente = QStringLiteral("agente_ventas")) {
    return {{"consultaId", consulta}, {"pregunta", "¿Le hago descuento?"}, {"agente", agente}};
}

struct Fijo {
    RelojVirtual reloj;
    EstadoVoz voz;
    QStringList informes;  // "POST <path> <body> → <account's token>"
    std::optional<Cuenta> cuenta = kNegocio;
    bool libre = true;
    bool enLlamada = false;
    int cues = 0;
    int empezadas = 0;
    std::vector<Timbre::Sonando> contestadas;
    std::vector<Timbre::Fin> fines;
    QStringList lineas;
    std::unique_ptr<Timbre> timbre;

    Fijo() {
        Registro::observar([this](const QString& l) { if (l.startsWith("[entrante]")) lineas << l; });
        crear();
    }
    ~Fijo() { Registro::observar({}); }

    void crear() {
        timbre = std::make_unique<Timbre>(
            voz, reloj, [this](const Cuenta& c, const QString& ruta, const QString& metodo, std::optional<QJsonObject> cuerpo) {
                informes << metodo + " " + ruta + " " +
                                QString::fromUtf8(QJsonDocument(cuerpo.value_or(QJsonObject{})).toJson(QJsonDocument::Compact)) +
                                " → " + c.token;
            });
        timbre->cuenta = [this] { return cuenta; };
        timbre->libre = [this] { return libre; };
        timbre->enLlamada = [this] { return enLlamada; };
        timbre->alSonar = [this](Sonidos::Cual c) {
            if (c == Sonidos::Cual::timbre) ++cues;
        };
        timbre->alEmpezar = [this] { ++empezadas; };
        timbre->alContestar = [this](Timbre::Sonando s) { contestadas.push_back(s); };
        timbre->alAcabar = [this](Timbre::Fin f) { fines.push_back(f); };
    }

    // An event as the live channel hands it to its listener; what the listener leaves for a later
    // turn runs before this returns.
    void evento(const QString& nombre, std::optional<QJsonValue> valor) {
        for (auto& [e, oyente] : timbre->oyentes())
            if (e == nombre) oyente(valor);
        QCoreApplication::sendPostedEvents();
    }
    bool sonar(qint64 consulta) {
        evento("llamada:entrante", llamada(consulta));
        return timbre->sonando().has_value();
    }
    void avanzar(double s) { reloj.avanzar(s); }
};

TEST(Timbre, SuenaCadaDosSegundosYMedioHastaLosCuarentaYCincoYLoInforma) {
    Fijo f;
    ASSERT_TRUE(f.sonar(7));
    EXPECT_TRUE(f.lineas.contains("[entrante] suena: agente_ventas · duda 7"));
    EXPECT_EQ(f.voz.timbre(), QStringLiteral("agente ventas"));
    EXPECT_EQ(f.voz.fase(), Fase::timbrando);
    EXPECT_EQ(f.empezadas, 1);
    EXPECT_EQ(f.cues, 1);
    f.avanzar(2.2);
    EXPECT_EQ(f.cues, 2);
    f.avanzar(2.2);
    EXPECT_EQ(f.cues, 3);

    // A second call while this one rings is only logged.
    f.lineas.clear();
    f.evento("llamada:entrante", llamada(8, "soporte"));
    EXPECT_EQ(f.lineas, QStringList{"[entrante] ignorada (ocupado o incompleta)"});
    EXPECT_EQ(f.timbre->sonando()->consulta, 7);
    EXPECT_EQ(f.empezadas, 1);

    f.avanzar(45 - 4.4 - 0.1);
    EXPECT_TRUE(f.voz.timbre());
    EXPECT_TRUE(f.informes.isEmpty());
    f.avanzar(0.2);
    EXPECT_FALSE(f.timbre->sonando());
    EXPECT_FALSE(f.voz.timbre());
    EXPECT_TRUE(f.lineas.contains("[entrante] dejó de sonar"));
    EXPECT_EQ(f.informes, QStringList{"POST /api/dudas/7/sin-contestar {\"motivo\":\"dejó de sonar\"} → token-bueno"});
    EXPECT_EQ(f.fines, std::vector{Timbre::Fin::sinContestar});
    // Its timers are gone with it.
    const int antes = f.cues;
    f.avanzar(60);
    EXPECT_EQ(f.cues, antes);
    EXPECT_EQ(f.informes.size(), 1);
}

TEST(Timbre, LasLlamadasQueNoPuedenSonar) {
    struct Caso {
        const char* que;
        std::optional<QJsonValue> valor;
        bool libre = true;
        bool conCuenta = true;
    };
    const Caso casos[] = {
        {"sin pregunta", QJsonObject{{"consultaId", 7}, {"agente", "ventas"}}},
        {"consulta en texto", QJsonObject{{"consultaId", "7"}, {"pregunta", "x"}, {"agente", "ventas"}}},
        {"agente que no es texto", QJsonObject{{"consultaId", 7}, {"pregunta", "x"}, {"agente", 3}}},
        {"consulta enorme", QJsonObject{{"consultaId", 1e300}, {"pregunta", "x"}, {"agente", "ventas"}}},
        {"consulta fuera de 64 bits", QJsonObject{{"consultaId", 9.3e18}, {"pregunta", "x"}, {"agente", "ventas"}}},
        {"consulta con decimales", QJsonObject{{"consultaId", 7.5}, {"pregunta", "x"}, {"agente", "ventas"}}},
        {"ocupado", llamada(7), false},
        {"sin cuenta", llamada(7), true, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        Fijo f;
        f.libre = c.libre;
        if (!c.conCuenta) f.cuenta.reset();
        f.evento("llamada:entrante", c.valor);
        EXPECT_EQ(f.lineas, QStringList{"[entrante] ignorada (ocupado o incompleta)"});
        EXPECT_FALSE(f.timbre->sonando());
        EXPECT_FALSE(f.voz.timbre());
        EXPECT_EQ(f.empezadas + f.cues, 0);
        EXPECT_EQ(f.reloj.pendientes(), 0);
    }
    // What is no object never reaches the ring, not even its log.
    for (const std::optional<QJsonValue>& v : {std::optional<QJsonValue>{}, std::optional<QJsonValue>{QJsonValue(7)},
                                               std::optional<QJsonValue>{QJsonValue("x")}}) {
        Fijo f;
        f.evento("llamada:entrante", v);
        EXPECT_TRUE(f.lineas.isEmpty());
        EXPECT_FALSE(f.timbre->sonando());
    }
}

// Each way a ring ends: what the service is told, what follows, and that nothing rings on.
TEST(Timbre, CadaFinalInformaSoloLoQueLeToca) {
    struct Caso {
        const char* que;
        std::function<void(Fijo&)> acabar;
        std::optional<Timbre::Fin> fin;  // none: answered or dropped, nothing follows
        QStringList informes;
        int contestadas = 0;
    };
    const Caso casos[] = {
        {"contestada a los 44 s", [](Fijo& f) { f.avanzar(44); f.timbre->contestar(); }, std::nullopt, {}, 1},
        {"rechazada", [](Fijo& f) { f.timbre->rechazar(); }, Timbre::Fin::rechazada,
         {"POST /api/dudas/7/sin-contestar {\"motivo\":\"rechazada\"} → token-bueno"}},
        {"retirada por el agente", [](Fijo& f) { f.evento("llamada:cancelada", QJsonObject{{"consultaId", 7}}); },
         Timbre::Fin::retirada, {}},
        {"contestada en otro sitio", [](Fijo& f) { f.evento("llamada:estado", QJsonObject{{"enCurso", true}}); },
         Timbre::Fin::retirada, {}},
        {"la cuenta se va", [](Fijo& f) { f.cuenta.reset(); f.timbre->dejarDeSonar(); }, std::nullopt, {}},
        // Declined after the owner paired another account: that one is never told of it.
        {"rechazada con otra cuenta", [](Fijo& f) { f.cuenta = kOtra; f.timbre->rechazar(); },
         Timbre::Fin::rechazada, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        Fijo f;
        ASSERT_TRUE(f.sonar(7));
        c.acabar(f);
        EXPECT_FALSE(f.timbre->sonando());
        EXPECT_FALSE(f.voz.timbre());
        EXPECT_EQ(f.informes, c.informes);
        EXPECT_EQ(f.fines, c.fin ? std::vector{*c.fin} : std::vector<Timbre::Fin>{});
        ASSERT_EQ(static_cast<int>(f.contestadas.size()), c.contestadas);
        if (c.contestadas) {
            // The call carries the agent's name as received, the query and the ring's account.
            EXPECT_EQ(f.contestadas[0].agente, QStringLiteral("agente_ventas"));
            EXPECT_EQ(f.contestadas[0].consulta, 7);
            EXPECT_EQ(f.contestadas[0].cuenta, kNegocio);
            EXPECT_TRUE(f.lineas.contains("[entrante] contestada"));
        }
        const int antes = f.cues;
        f.avanzar(60);
        EXPECT_EQ(f.cues, antes);
        EXPECT_EQ(f.informes, c.informes);
        // Once it is quiet, nothing ends it again.
        f.timbre->rechazar();
        f.timbre->contestar();
        EXPECT_EQ(f.informes, c.informes);
        EXPECT_EQ(static_cast<int>(f.contestadas.size()), c.contestadas);
    }
}

TEST(Timbre, LoQueNoParaElTimbre) {
    const std::pair<const char*, std::function<void(Fijo&)>> casos[] = {
        {"otra consulta retirada", [](Fijo& f) { f.evento("llamada:cancelada", QJsonObject{{"consultaId", 99}}); }},
        {"consulta retirada en texto", [](Fijo& f) { f.evento("llamada:cancelada", QJsonObject{{"consultaId", "7"}}); }},
        {"no está en curso", [](Fijo& f) { f.evento("llamada:estado", QJsonObject{{"enCurso", false}}); }},
        {"estado sin enCurso", [](Fijo& f) { f.evento("llamada:estado", QJsonObject{}); }},
        {"enCurso en texto", [](Fijo& f) { f.evento("llamada:estado", QJsonObject{{"enCurso", "true"}}); }},
        // The call in progress is the owner's own: its state is not this ring's.
        {"en curso durante una llamada", [](Fijo& f) {
             f.enLlamada = true;
             f.evento("llamada:estado", QJsonObject{{"enCurso", true}});
         }},
        {"contestar sin cuenta", [](Fijo& f) {
             f.cuenta.reset();
             f.timbre->contestar();
         }},
    };
    for (const auto& [que, accion] : casos) {
        SCOPED_TRACE(que);
        Fijo f;
        ASSERT_TRUE(f.sonar(7));
        accion(f);
        EXPECT_TRUE(f.timbre->sonando());
        EXPECT_TRUE(f.voz.timbre());
        EXPECT_TRUE(f.fines.empty());
        EXPECT_TRUE(f.contestadas.empty());
        f.avanzar(2.2);
        EXPECT_EQ(f.cues, 2);
    }
}

// An answered call may end after the ring (and the shell) are gone: its report still goes to the
// account and query the ring had.
TEST(Timbre, ElInformeDeUnaVozQueNoSeAbreNoNecesitaAlTimbre) {
    Fijo f;
    ASSERT_TRUE(f.sonar(9));
    f.timbre->contestar();
    ASSERT_EQ(f.contestadas.size(), 1u);
    const std::function<void()> informe = f.timbre->informeSiLaVozFalla(f.contestadas[0]);
    f.timbre.reset();
    f.cuenta = kOtra;
    informe();
    EXPECT_EQ(f.informes, QStringList{"POST /api/dudas/9/sin-contestar {\"motivo\":\"la voz no se abrió\"} → token-bueno"});
}

// The channel calls its listeners until it closes: one that outlives the ring does nothing.
TEST(Timbre, UnOyenteQueSobreviveAlTimbreNoHaceNada) {
    Fijo f;
    auto oyentes = f.timbre->oyentes();
    ASSERT_EQ(oyentes.size(), 3u);
    for (auto& [e, oyente] : oyentes) oyente(e == "llamada:entrante" ? QJsonValue(llamada(7)) : QJsonValue(QJsonObject{{"consultaId", 7}}));
    f.timbre.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.lineas.isEmpty());
    EXPECT_EQ(f.empezadas + f.cues, 0);
}

}  // namespace
