/*
 * Tests of Pendientes, the desk's store of pending questions and permission requests: how it loads
 * both over REST when the live channel connects or says the inbox changed, how it publishes its
 * counts through its callbacks, how it announces each new item once as a notification, and how it
 * acts on what the owner does with those notifications. The Mesa fixture wires a simulated
 * service, a notification server, a live channel on a virtual clock and the store; crear must run
 * before a test touches the store, and alDia serves as a barrier proving earlier events were
 * handled. The TextosDeAvisos tests check the static notification builders and parsers with no
 * fixture. EnLaDemo runs the store against the demo program, paired through its code, where the
 * service's figures arrive on the channel before the REST answer that changed them.
 */
#include "zentu/escritorio/Pendientes.h"

#include "comun/Ayudas.h"
#include "comun/Demo.h"
#include "comun/MarcaDelCanal.h"
#include "comun/Red.h"
#include "comun/ServicioSimulado.h"
#include "comun/ServidorAvisos.h"
#include "plataforma/sesion/Escritorio.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"
#include "plataforma/base/Reloj.h"
#include "zentu/conexion/Enlazar.h"
#include "zentu/escritorio/LecturaPendientes.h"
#include "zentu/escritorio/ModeloDudas.h"
#include "compartido/Renglon.h"
#include "compartido/Sonidos.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using pruebas::esperar;
using pruebas::esperarHasta;

namespace {

// Parses JSON text to an object; text that does not parse, or parses to an array, gives an empty
// object, since QJsonDocument::fromJson returns a null document on error.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }
// Same as obj, for JSON arrays; an object or invalid text gives an empty array.
QJsonArray arr(const char* json) { return QJsonDocument::fromJson(json).array(); }

class EscritorioFalso : public Escritorio {
public:
    // Always reports success, so the store never takes its failure path for opening a link.
    bool abrirUrl(const QUrl& url) override {
        abiertas << url;
        return true;
    }
    QList<QUrl> abiertas;
};

// The store on a live channel to the stand-in service, posting to our own notification server.
class Mesa : public ::testing::Test {
protected:
    // Builds everything except the store, which crear makes once the test has scripted its first
    // load. The service and the server must be running before the notifications are built on the
    // server's service, hence the assertions in between.
    void SetUp() override {
        // Forgets the announced items saved by earlier tests; without this a question announced in
        // another test would stay silent here.
        Preferencias::almacen().remove("zentu.avisados");
        // Collects every log line so tests can look for the "[pendientes]" and "[avisos]" lines.
        Registro::observar([this](const QString& l) { lineas << l; });
        // Routes the store's link opening to the recording desktop; TearDown undoes it.
        Escritorio::usar(&escritorio);
        ASSERT_TRUE(servicio.arrancar());
        ASSERT_TRUE(servidor->enMarcha());
        avisos = std::make_unique<Notificaciones>(servidor->servicio());
        // The channel runs on the virtual clock, so its waits, such as for an acknowledgement,
        // only end when a test calls reloj.avanzar.
        canal = std::make_unique<CanalEnVivo>(cuenta(), reloj);
        // The marker emits its events through the simulated service; tests call marca->pasar() to
        // know that events sent before it have been handled.
        marca = std::make_unique<MarcaDelCanal>(*canal, [this](const QString& e) { servicio.emitir(e); });
    }
    // The log observer captures this fixture and the desktop is one of its members, so both are
    // unhooked before the fixture is destroyed.
    void TearDown() override {
        Registro::observar({});
        Escritorio::usar(nullptr);
    }
    // The account of the simulated service; its token is the one checked as "Bearer token-bueno".
    Cuenta cuenta() const { return servicio.cuenta(); }

    // Creates the store, connects and waits for the first full load.
    void crear(const char* dudas = R"({"dudas":[]})", const char* permisos = "[]") {
        // Questions are scripted as a JSON object with status 200.
        servicio.responder("GET", "/api/dudas", 200, QJsonDocument::fromJson(dudas).object());
        // Permissions are scripted as a status and a raw body text, so a test can also send bodies
        // that are not JSON at all.
        servicio.responder("GET", "/api/pendientes/permisos", QJsonObject{{"estado", 200}, {"texto", permisos}});
        // relojDelAlmacen is the system clock unless the test points it at the virtual clock
        // before calling crear.
        store = std::make_unique<Pendientes>(cuenta(), *canal, *avisos, *relojDelAlmacen);
        // Each publication is kept as its total, the length of the list passed and the permission
        // count, compared through Publicado.
        store->alCambiar = [this](int total, const QList<QJsonObject>& lista, int nPermisos) {
            publicados.push_back({total, static_cast<int>(lista.size()), nPermisos});
        };
        store->alCambiarTotal = [this](int t) { totales << t; };
        store->alSonar = [this](Sonidos::Cual c) { sonidos.push_back(c); };
        store->alAbrirChat = [this] { ++chatsAbiertos; };
        store->alAbrirPermiso = [this](qint64 id) { permisosAbiertos << id; };
        store->alAbrirDuda = [this](qint64 id) { dudasAbiertas << id; };
        // The channel connects only after every callback is set, so the first load's publication
        // is recorded.
        canal->conectar();
        // primeraCarga stays true until the first full load has been told; up to 10 seconds are
        // allowed.
        ASSERT_TRUE(esperarHasta([&] { return !store->primeraCarga(); }, 10000));
    }
    // Drops the answers scripted so far, then scripts the next permissions load, so that load
    // meets this answer.
    void guionPermisos(int estado, const QString& texto) {
        servicio.control("DELETE", "respuestas");
        servicio.responder("GET", "/api/pendientes/permisos", QJsonObject{{"estado", estado}, {"texto", texto}});
    }
    // REST requests to one path, oldest first.
    QList<QJsonObject> peticionesA(const QString& metodo, const QString& ruta) {
        // Scans every request the service recorded; each carries its method, path, headers and
        // body as JSON fields.
        QList<QJsonObject> r;
        for (const auto& p : servicio.peticiones())
            if (p.toObject().value("metodo") == metodo && p.toObject().value("ruta") == ruta) r << p.toObject();
        return r;
    }
    // The events the store sent on the live channel with a given name, oldest first; each entry
    // carries its arguments under "args".
    QList<QJsonObject> eventosDe(const QString& nombre) {
        QList<QJsonObject> r;
        for (const auto& e : servicio.eventos())
            if (e.toObject().value("evento").toString() == nombre) r << e.toObject();
        return r;
    }
    // The confirmation texts the owner has been shown, in order.
    QStringList confirmaciones() const {
        // Confirmations are the notifications titled "Zentu", the title avisoConfirmacion gives.
        QStringList r;
        for (const auto& n : servidor->recibidas())
            if (n.titulo == "Zentu") r << n.cuerpo;
        return r;
    }
    // Waits up to 10 seconds for that text to appear among the confirmations shown so far.
    bool esperarConfirmacion(const QString& texto) {
        return esperarHasta([&] { return confirmaciones().contains(texto); }, 10000);
    }
    // Everything the service sent so far has been handled, and every notification it caused has
    // reached the server: a new question sent after it is announced after them. That marker's own
    // notification is then forgotten.
    void alDia() {
        // Each marker gets a fresh number, so its id 100000 + n and its agent "marcaN" have never
        // been announced and cannot meet a test's own ids.
        const int n = ++marcas_;
        const QString agente = QStringLiteral("marca%1").arg(n);
        // New questions are announced in the order they arrive, so once this marker's notification
        // is last, every earlier notification has already reached the server.
        servicio.emitir("consultas:nueva", QJsonArray{QJsonObject{{"id", 100000 + n}, {"agente", agente}}});
        const QString titulo = agente + " necesita tu decisión";
        // With the numbers of the first call, n is 1, the agent "marca1" and the awaited title
        // "marca1 necesita tu decisión".
        ASSERT_TRUE(esperarHasta([&] { return !servidor->recibidas().empty() && servidor->recibidas().back().titulo == titulo; }));
        // Drops the marker's own notification so counts of received notifications stay as the test
        // left them.
        servidor->olvidarUltima();
    }
    // Posts one of the desk's notifications and returns the server's id of it.
    uint mostrar(const Notificaciones::Aviso& aviso) {
        // Publishes straight through the notifications, without the store; the server's count
        // before is kept to check that one arrived.
        const size_t antes = servidor->recibidas().size();
        // esperar runs the publishing task to its end before the checks.
        EXPECT_TRUE(esperar(avisos->publicar(aviso)));
        EXPECT_GT(servidor->recibidas().size(), antes);
        // The last notification received is the one just published, and its server id is what
        // tests invoke actions on.
        return servidor->recibidas().back().id;
    }

    // One alCambiar call; the defaulted == lets EXPECT_EQ compare a whole publication at once.
    struct Publicado {
        int total, lista, permisos;
        bool operator==(const Publicado&) const = default;
    };

    QStringList lineas;
    EscritorioFalso escritorio;
    // The virtual clock of the channel, and of the store when a test sets relojDelAlmacen to it.
    RelojVirtual reloj;
    Reloj* relojDelAlmacen = &Reloj::sistema();  // the store's pause between tellings
    ServicioSimulado servicio;
    // Held by pointer so a test can replace it with a server built differently, as the one without
    // inline reply does.
    std::unique_ptr<ServidorAvisos> servidor = std::make_unique<ServidorAvisos>();
    std::unique_ptr<Notificaciones> avisos;
    std::unique_ptr<CanalEnVivo> canal;
    std::unique_ptr<MarcaDelCanal> marca;
    // Declared last, so the store is destroyed before the channel, marker and notifications it was
    // built with.
    std::unique_ptr<Pendientes> store;
    // Every publication seen, in order.
    std::vector<Publicado> publicados;
    QList<int> totales;
    std::vector<Sonidos::Cual> sonidos;
    int chatsAbiertos = 0;
    QList<qint64> permisosAbiertos;
    QList<qint64> dudasAbiertas;
    // Counter for alDia's markers.
    int marcas_ = 0;
};

}  // namespace

// ------------------------------------------------------------------ loads

TEST_F(Mesa, LaPrimeraCargaSoloRecuerdaYLaSiguienteAvisaLoNuevo) {
    // First load: two questions and one permission, all remembered, none announced.
    crear(R"({"dudas":[{"id":1,"question":"a"},{"id":2,"question":"b"}]})",
          R"([{"id":9,"agent_name":"ventas_norte","destinatario":"Ana","motivo":"Seguimiento","texto":"Hola"}])");
    // The first load only remembers what is pending, so the server received no notification.
    EXPECT_TRUE(servidor->recibidas().empty());
    ASSERT_FALSE(publicados.empty());
    // Total 3 is 2 questions plus 1 permission; the list passed holds the 2 questions.
    EXPECT_EQ(publicados.back(), (Publicado{3, 2, 1}));
    EXPECT_EQ(totales.back(), 3);
    EXPECT_TRUE(lineas.contains("[pendientes] 2 dudas + 1 permisos"));
    // Remembered keys are "duda-" or "permiso-" followed by the id, in load order.
    EXPECT_EQ(store->avisados(), (QStringList{"duda-1", "duda-2", "permiso-9"}));

    // The permission request carries the bearer token and nothing of the REST client's own.
    const auto pedidas = peticionesA("GET", "/api/pendientes/permisos");
    // The first load made exactly one permissions request.
    ASSERT_EQ(pedidas.size(), 1);
    const QJsonObject cab = pedidas.at(0).value("cabeceras").toObject();
    EXPECT_EQ(cab.value("authorization").toString(), "Bearer token-bueno");
    EXPECT_FALSE(cab.contains("x-zentu-cliente"));
    EXPECT_FALSE(cab.contains("content-type"));

    // "inbox" present, even null, reloads: the new request is announced once, the old one not.
    guionPermisos(200, R"([{"id":9},{"id":10,"agent_name":"cobros","telefono":"5215512345678","texto":""}])");
    // "inbox" set to null still counts as present and triggers the reload.
    servicio.emitir("dashboard:patch", arr(R"([{"inbox":null}])"));
    // Only permission 10 is announced, so exactly one notification arrives.
    ASSERT_TRUE(esperarHasta([&] { return servidor->recibidas().size() == 1; }));
    const auto& n = servidor->recibidas().front();
    // With no recipient, the title names the phone number.
    EXPECT_EQ(n.titulo, "¿Escribirle a 5215512345678?");
    EXPECT_EQ(n.cuerpo, "cobros pide permiso");
    // Besides the default tap, a permission offers approving and rejecting.
    EXPECT_EQ(n.claves(), (QStringList{"default", "aprobar", "rechazar"}));
    EXPECT_EQ(n.etiqueta("aprobar"), "Aprobar");
    EXPECT_EQ(n.etiqueta("rechazar"), "Rechazar");
    EXPECT_TRUE(lineas.contains("[avisos] permiso 10 notificado"));
    // Now 2 questions plus 2 permissions give 4.
    EXPECT_EQ(publicados.back(), (Publicado{4, 2, 2}));

    // Without "inbox" nothing loads.
    const int cargas = static_cast<int>(peticionesA("GET", "/api/pendientes/permisos").size());
    servicio.emitir("dashboard:patch", arr(R"([{"creditos":{"usados":1}}])"));
    // The marker passing proves the patch was handled before the counts are checked.
    ASSERT_TRUE(marca->pasar());
    // No request is left in flight.
    EXPECT_EQ(pruebas::pedidosEnVuelo(), 0);
    EXPECT_EQ(peticionesA("GET", "/api/pendientes/permisos").size(), cargas);
    EXPECT_EQ(servidor->recibidas().size(), 1u);
}

// A permissions answer that cannot be read keeps the list it had and tells nobody.
TEST_F(Mesa, UnaRespuestaDePermisosQueNoSirveNoVaciaLaLista) {
    crear(R"({"dudas":[]})", R"([{"id":1},{"id":2}])");
    // Two permissions held before the bad answers.
    ASSERT_EQ(store->permisos.size(), 2);
    struct Caso {
        int estado;
        const char* cuerpo;
    };
    // Statuses other than 200 (201, 204, 500), a body that is not JSON, an object instead of an
    // array, and an array with a non-object entry are each refused whole.
    for (const Caso& c : {Caso{201, "[]"}, Caso{204, ""}, Caso{500, "[]"}, Caso{200, "no es json"},
                          Caso{200, R"({"permisos":[]})"}, Caso{200, R"([{"id":3}, 4])"}}) {
        SCOPED_TRACE(std::string(c.cuerpo) + " " + std::to_string(c.estado));
        guionPermisos(c.estado, c.cuerpo);
        // The publication count before, which must not grow.
        const size_t antes = publicados.size();
        servicio.emitir("dashboard:patch", arr(R"([{"inbox":1}])"));
        // The load starts as the event is handled; its answer is read as soon as it comes.
        ASSERT_TRUE(marca->pasar());
        // Waiting for no request in flight means the refused answer has already been read.
        ASSERT_TRUE(esperarHasta([&] { return pruebas::pedidosEnVuelo() == 0; }));
        EXPECT_EQ(store->permisos.size(), 2);
        EXPECT_EQ(publicados.size(), antes);
    }
    // An empty list is a real answer: the requests were settled.
    guionPermisos(200, "[]");
    servicio.emitir("dashboard:patch", arr(R"([{"inbox":1}])"));
    // The empty list replaces the two held permissions.
    ASSERT_TRUE(esperarHasta([&] { return store->permisos.isEmpty(); }));
    // Nothing pending is told as all zeros.
    EXPECT_EQ(publicados.back(), (Publicado{0, 0, 0}));
}

// The first load of questions fails, yet the permissions are loaded, told and remembered.
TEST_F(Mesa, UnaCargaDeDudasFallidaSigueConLosPermisos) {
    servicio.responder("GET", "/api/dudas", 500, obj(R"({"error":"caído"})"));
    servicio.responder("GET", "/api/pendientes/permisos", QJsonObject{{"estado", 200}, {"texto", R"([{"id":5}])"}});
    // Built directly rather than through crear, since the questions answer must be the 500
    // scripted above; no clock is passed.
    store = std::make_unique<Pendientes>(cuenta(), *canal, *avisos);
    store->alCambiar = [this](int t, const QList<QJsonObject>& l, int p) {
        publicados.push_back({t, static_cast<int>(l.size()), p});
    };
    canal->conectar();
    ASSERT_TRUE(esperarHasta([&] { return !store->primeraCarga(); }, 10000));
    // Total 1 comes from the one permission alone; the list of questions is empty.
    EXPECT_EQ(publicados.back(), (Publicado{1, 0, 1}));
    // The permission was remembered even though the questions failed.
    EXPECT_TRUE(store->avisados().contains("permiso-5"));
}

// The list counts as known only once its count has been told: asked while the permissions are
// still on their way, "known, nothing pending" would be a wrong answer. A permission load that
// fails still lets the questions read be told.
TEST_F(Mesa, LaListaSeDaPorConocidaCuandoSuCuentaSeHaDicho) {
    // A named scenario, the permissions answer scripted for it, and the last publication expected.
    struct Caso {
        const char* nombre;
        QJsonObject permisos;
        Publicado esperado;
    };
    // Both scenarios delay the permissions answer by 1.5 seconds; one answers one permission, the
    // other fails with 500.
    const Caso casos[] = {
        {"permisos tardíos", QJsonObject{{"estado", 200}, {"texto", R"([{"id":7}])"}, {"retraso", 1500}}, {2, 1, 1}},
        {"permisos caídos", QJsonObject{{"estado", 500}, {"texto", "[]"}, {"retraso", 1500}}, {1, 1, 0}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Clears the previous scenario's scripted answers before scripting this one.
        servicio.control("DELETE", "respuestas");
        servicio.responder("GET", "/api/dudas", 200, obj(R"({"dudas":[{"id":1,"question":"¿Sí?"}]})"));
        servicio.responder("GET", "/api/pendientes/permisos", c.permisos);
        publicados.clear();
        // The store is dropped before the channel it was built with is replaced.
        store.reset();
        // A fresh channel and store, so connecting starts a fresh first load.
        canal = std::make_unique<CanalEnVivo>(cuenta(), reloj);
        store = std::make_unique<Pendientes>(cuenta(), *canal, *avisos, *relojDelAlmacen);
        store->alCambiar = [this](int t, const QList<QJsonObject>& l, int p) {
            publicados.push_back({t, static_cast<int>(l.size()), p});
        };
        canal->conectar();
        // The question count arrives while the permissions are still delayed.
        ASSERT_TRUE(esperarHasta([&] { return store->dudas() == 1; }, 10000));
        // Still unknown at this point, since the permissions have not been told.
        EXPECT_FALSE(store->listaConocida());
        ASSERT_TRUE(esperarHasta([&] { return !store->primeraCarga(); }, 10000));
        // Known once the first load has been told, also when the permissions failed.
        EXPECT_TRUE(store->listaConocida());
        ASSERT_FALSE(publicados.empty());
        EXPECT_EQ(publicados.back(), c.esperado);
    }
}

// One permission is held throughout, so each total below is the question count plus 1.
TEST_F(Mesa, DudasCambiaronFijaLaCuentaYLaLista) {
    crear(R"({"dudas":[]})", R"([{"id":1}])");
    struct Caso {
        const char* payload;
        Publicado esperado;
    };
    for (const Caso& c : {
             // Total 5 plus 1 gives 6. With no total, the list's 2 entries plus 1 give 3. An empty
             // object gives 0 plus 1. The text "7" is no count, so the list's 2 entries count, 2
             // plus 1 is 3, while the list itself, holding "x", is not kept and 0 is passed.
             // Totals of -3, 4294967298, 1e300 and 2.5 are likewise read as missing.
             Caso{R"({"total":5,"dudas":[{"id":1},{"id":2},{"id":3}]})", {6, 3, 1}},
             Caso{R"({"dudas":[{"id":1},{"id":2}]})", {3, 2, 1}},
             Caso{R"({})", {1, 0, 1}},
             Caso{R"({"total":"7","dudas":[{"id":1},"x"]})", {3, 0, 1}},  // a list with a foreign entry
             // A total that is no count is read as a missing one: the list's length counts.
             Caso{R"({"total":-3,"dudas":[{"id":1},{"id":2}]})", {3, 2, 1}},
             Caso{R"({"total":4294967298,"dudas":[{"id":1}]})", {2, 1, 1}},
             Caso{R"({"total":1e300,"dudas":[{"id":1},{"id":2}]})", {3, 2, 1}},
             Caso{R"({"total":2.5})", {1, 0, 1}},
             // The largest count plus one permission stays the largest count.
             Caso{R"({"total":2147483647})", {2147483647, 0, 1}},
         }) {
        // The payload names the case in failures.
        SCOPED_TRACE(c.payload);
        const size_t antes = publicados.size();
        // The payload goes as the event's single argument.
        servicio.emitir("dudas:cambiaron", QJsonArray{obj(c.payload)});
        // Each case must cause a publication.
        ASSERT_TRUE(esperarHasta([&] { return publicados.size() > antes; }));
        EXPECT_EQ(publicados.back(), c.esperado);
    }
    const size_t antes = publicados.size();
    // An array as the argument is not an object, so it changes nothing.
    servicio.emitir("dudas:cambiaron", arr(R"([[1,2]])"));  // not an object: ignored
    // The count and the list told again as they are: nobody is told, nothing is logged.
    const qsizetype lineasAntes = lineas.filter("[pendientes]").size();
    // The last case left total 2147483647 and an empty list held; both events repeat exactly that,
    // with and without an explicit empty list.
    servicio.emitir("dudas:cambiaron", QJsonArray{obj(R"({"total":2147483647})")});
    servicio.emitir("dudas:cambiaron", QJsonArray{obj(R"({"total":2147483647,"dudas":[]})")});
    // The barrier proves all three events were handled before the counts are checked.
    alDia();
    EXPECT_EQ(publicados.size(), antes);
    EXPECT_EQ(lineas.filter("[pendientes]").size(), lineasAntes);
    EXPECT_TRUE(servidor->recibidas().empty());  // counts never announce questions
}

// A burst of the service's changes is told as it starts, then with its newest figures once per
// pause; every telling is logged, figures told again by a load too.
TEST_F(Mesa, UnaRafagaDeCambiosSeDiceAlEmpezarYLuegoUnaVezPorPausa) {
    // The store uses the virtual clock, so the test decides when each pause ends.
    relojDelAlmacen = &reloj;
    crear(R"({"dudas":[]})", R"([{"id":9}])");
    // A full pause after the first load, so the burst starts with nothing held back.
    reloj.avanzar(Pendientes::kPausa);
    const size_t antes = publicados.size();
    // Five changes with totals 1 to 5 arrive back to back.
    for (int n = 1; n <= 5; ++n)
        servicio.emitir("dudas:cambiaron", QJsonArray{QJsonObject{{"total", n}, {"dudas", QJsonArray{}}}});
    alDia();
    // Only the first change is told at once: 1 question plus 1 permission gives 2.
    ASSERT_EQ(publicados.size(), antes + 1);
    EXPECT_EQ(publicados.back(), (Publicado{2, 0, 1}));
    EXPECT_EQ(store->dudas(), 5);  // held already, told at the pause's end
    // Nine tenths of a pause is not enough for the held figures to be told.
    reloj.avanzar(Pendientes::kPausa * 0.9);
    EXPECT_EQ(publicados.size(), antes + 1);
    // Once the pause is over, the newest total 5 is told: 5 plus 1 gives 6.
    reloj.avanzar(Pendientes::kPausa);
    ASSERT_EQ(publicados.size(), antes + 2);
    EXPECT_EQ(publicados.back(), (Publicado{6, 0, 1}));
    EXPECT_EQ(totales.back(), 6);
    // One log line per telling: the first load, the start of the burst, and its end.
    EXPECT_EQ(lineas.filter("[pendientes]"),
              (QStringList{"[pendientes] 0 dudas + 1 permisos", "[pendientes] 1 dudas + 1 permisos",
                           "[pendientes] 5 dudas + 1 permisos"}));

    // The same figures told again by a load: everyone hears them, the log too.
    reloj.avanzar(Pendientes::kPausa);
    guionPermisos(200, R"([{"id":9}])");
    servicio.emitir("dashboard:patch", arr(R"([{"inbox":1}])"));
    // The load tells the same figures once more.
    ASSERT_TRUE(esperarHasta([&] { return publicados.size() == antes + 3; }));
    EXPECT_EQ(publicados.back(), (Publicado{6, 0, 1}));
    // The repeat is logged too, making four lines.
    EXPECT_EQ(lineas.filter("[pendientes]").size(), 4);
    EXPECT_EQ(lineas.filter("[pendientes]").last(), "[pendientes] 5 dudas + 1 permisos");

    // A burst that is back, at the pause's end, to what was told tells nothing more.
    reloj.avanzar(Pendientes::kPausa);
    // The first 7 is told at once as 8; when the pause ends the newest figure is 7 again, equal to
    // what was told, so nothing more is said.
    for (int n : {7, 4, 7})
        servicio.emitir("dudas:cambiaron", QJsonArray{QJsonObject{{"total", n}, {"dudas", QJsonArray{}}}});
    alDia();
    ASSERT_EQ(publicados.size(), antes + 4);
    EXPECT_EQ(publicados.back(), (Publicado{8, 0, 1}));
    reloj.avanzar(Pendientes::kPausa);
    // No telling at the pause's end.
    EXPECT_EQ(publicados.size(), antes + 4);
    EXPECT_EQ(lineas.filter("[pendientes]").last(), "[pendientes] 7 dudas + 1 permisos");
}

// The service's lists come in batches: a list told again unchanged is dropped at once, but never
// ahead of a change that came before it and is still being taken in. A burst that ends on the
// list held before it leaves that list held, however its events were batched.
TEST_F(Mesa, UnaListaRepetidaNoAdelantaAUnCambioQueLlegoAntes) {
    // The held list has questions 1 and 2.
    crear(R"({"dudas":[{"id":1},{"id":2}]})");
    const QJsonObject sabida = obj(R"({"total":2,"dudas":[{"id":1},{"id":2}]})");
    const QJsonObject otra = obj(R"({"total":1,"dudas":[{"id":1}]})");
    // At 100000 events per second and at 2000, the same burst reaches the store batched
    // differently.
    for (const int porSegundo : {100000, 2000}) {
        SCOPED_TRACE(porSegundo);
        QJsonArray lista;
        // Even indexes send the other list and odd ones the held list, so the last of 200 events,
        // index 199, is the held list.
        for (int i = 0; i < 200; ++i) lista.append(QJsonArray{i % 2 == 0 ? otra : sabida});
        // The service emits the burst on its own at the given rate.
        servicio.control("POST", "rafaga",
                         QJsonObject{{"evento", "dudas:cambiaron"}, {"lista", lista}, {"porSegundo", porSegundo}});
        // Waits until the service reports all 200 events emitted.
        ASSERT_TRUE(esperarHasta(
            [&] { return servicio.control("GET", "rafaga").toObject().value("emitidos").toInt() == lista.size(); }));
        alDia();
        // Both the count and the list end as they were before the burst.
        EXPECT_EQ(store->dudas(), 2);
        EXPECT_EQ(store->listaDudas.size(), 2);
    }
}

// Every list the service tells is held with its texts bounded, whether its entries are new, held
// already, or changed in place.
TEST_F(Mesa, CadaListaQueLlegaSeGuardaConSusTextosAcotados) {
    // Both lists start empty.
    crear();
    // A question 500 characters longer than Renglon::kTexto allows.
    const QString larga(Renglon::kTexto + 500, QLatin1Char('x'));
    const auto duda = [](int id, const QString& pregunta) { return QJsonObject{{"id", id}, {"question", pregunta}}; };
    struct Caso {
        QJsonArray lista;
        std::vector<qsizetype> largos;  // of each held question
    };
    // A new short question; a new long one added; the same list told again; the short one changed
    // in place to a long text; one removed; then two short texts replacing it. Each long text is
    // held cut to Renglon::kTexto characters.
    for (const Caso& c : {Caso{{duda(1, "a")}, {1}},
                          Caso{{duda(1, "a"), duda(2, larga)}, {1, Renglon::kTexto}},
                          Caso{{duda(1, "a"), duda(2, larga)}, {1, Renglon::kTexto}},
                          Caso{{duda(1, larga), duda(2, larga)}, {Renglon::kTexto, Renglon::kTexto}},
                          Caso{{duda(2, larga)}, {Renglon::kTexto}},
                          Caso{{duda(2, "b"), duda(3, "cc")}, {1, 2}}}) {
        // The failure trace shows only the first 60 characters of the list.
        SCOPED_TRACE(QJsonDocument(c.lista).toJson(QJsonDocument::Compact).left(60).toStdString());
        servicio.emitir("dudas:cambiaron", QJsonArray{QJsonObject{{"dudas", c.lista}}});
        alDia();
        std::vector<qsizetype> largos;
        // Lengths of the held questions, in list order.
        for (const QJsonObject& d : store->listaDudas) largos.push_back(d.value("question").toString().size());
        EXPECT_EQ(largos, c.largos);
    }
}

// New questions announced from the channel, and remembered across a new store.
TEST_F(Mesa, UnaDudaNuevaSeAnunciaUnaSolaVezTambienTrasReiniciar) {
    crear();
    struct Caso {
        const char* payload;
        bool avisa;
    };
    for (const Caso& c : {
             // mostrarVentana false stays silent; true, a non-boolean "no", or no flag at all
             // announce; a question without id stays silent, and so does id 2 told again.
             Caso{R"({"id":1,"agente":"a","pregunta":"p","mostrarVentana":false})", false},
             Caso{R"({"id":2,"agente":"a","pregunta":"p","mostrarVentana":true})", true},
             Caso{R"({"id":3,"agente":"a","pregunta":"p","mostrarVentana":"no"})", true},
             Caso{R"({"id":4,"agente":"a","pregunta":"p"})", true},
             Caso{R"({"agente":"sin id"})", false},
             Caso{R"({"id":2,"agente":"otra vez"})", false},
         }) {
        SCOPED_TRACE(c.payload);
        // Each case counts notifications from zero.
        servidor->olvidar();
        servicio.emitir("consultas:nueva", QJsonArray{obj(c.payload)});
        if (c.avisa) {
            EXPECT_TRUE(esperarHasta([&] { return servidor->recibidas().size() == 1; }));
        } else {
            // A silent case still needs the barrier to prove the event was handled before
            // checking.
            alDia();
            EXPECT_TRUE(servidor->recibidas().empty());
        }
    }
    EXPECT_TRUE(lineas.contains("[avisos] duda 2 notificada"));

    // A new store (the next launch) remembers what was announced.
    store.reset();
    servidor->olvidar();
    store = std::make_unique<Pendientes>(cuenta(), *canal, *avisos);
    // Two questions sent in one event, then one in another.
    servicio.emitir("consultas:nueva", arr(R"([{"id":2,"agente":"a"},{"id":9}])"));
    servicio.emitir("consultas:nueva", arr(R"([{"id":5,"agente":"b"}])"));
    // Announced in the order they came: the one about 5 comes after any about 2 or 9.
    ASSERT_TRUE(esperarHasta([&] { return !servidor->recibidas().empty() && servidor->recibidas().back().titulo == "b necesita tu decisión"; }));
    // Only the notification about 5 reached the server.
    EXPECT_EQ(servidor->recibidas().size(), 1u);
}

// The first load holds 600 questions; all are remembered in memory, but only the newest 500 are
// saved.
TEST_F(Mesa, LosAvisadosGuardanLosQuinientosMasRecientesEnOrden) {
    QJsonArray muchas;
    for (int i = 1; i <= 600; ++i) muchas.append(QJsonObject{{"id", i}});
    // The serialized list lives until the end of this statement, long enough for crear to parse
    // it.
    crear(QJsonDocument(QJsonObject{{"dudas", muchas}}).toJson().constData());
    EXPECT_TRUE(servidor->recibidas().empty());
    EXPECT_EQ(store->avisados().size(), 600);
    const QStringList guardados = Preferencias::almacen().value("zentu.avisados").toStringList();
    ASSERT_EQ(guardados.size(), 500);
    // 600 minus 500 drops the oldest 100, so the saved list starts at 101 and ends at 600.
    EXPECT_EQ(guardados.front(), "duda-101");
    EXPECT_EQ(guardados.back(), "duda-600");
    // The running store still knows the oldest ones.
    servicio.emitir("consultas:nueva", arr(R"([{"id":1}])"));
    alDia();
    EXPECT_TRUE(servidor->recibidas().empty());
}

// Each request for a person rings and notifies, replacing the previous one for the same phone;
// clearing it withdraws the notification.
TEST_F(Mesa, UnClienteQueQuierePersonaSuenaCadaVezYSeRetiraAlDespejarse) {
    crear();
    // The first request carries a reason; the second, for the same phone, carries none.
    servicio.emitir("chats:needs-human", arr(R"([{"phone":"15551234567","reason":"Quiere un reembolso"}])"));
    servicio.emitir("chats:needs-human", arr(R"([{"phone":"15551234567"}])"));
    ASSERT_TRUE(esperarHasta([&] { return servidor->recibidas().size() == 2; }));
    EXPECT_EQ(servidor->visibles().size(), 1u);  // the second replaced the first
    const auto& n = servidor->recibidas().front();
    EXPECT_EQ(n.titulo, "Un cliente quiere hablar con una persona");
    // The phone is formatted and the reason is the second line.
    EXPECT_EQ(n.cuerpo, "+1 555 123 4567\nQuiere un reembolso");
    // Without a reason a fixed sentence takes its place.
    EXPECT_EQ(servidor->recibidas().back().cuerpo,
              "+1 555 123 4567\nEl agente le dijo que alguien del equipo le atiende.");
    EXPECT_EQ(sonidos, (std::vector<Sonidos::Cual>{Sonidos::Cual::timbre, Sonidos::Cual::timbre}));
    EXPECT_EQ(lineas.count("[avisos] cliente esperando a una persona"), 2);

    // A phone given as a number is ignored; "cleared" withdraws the visible notification.
    servicio.emitir("chats:needs-human", arr(R"([{"phone":15551234567}])"));  // no text phone
    servicio.emitir("chats:needs-human", arr(R"([{"phone":"15551234567","cleared":true}])"));
    ASSERT_TRUE(esperarHasta([&] { return servidor->visibles().empty(); }));
    alDia();
    // Neither event added a notification or a sound.
    EXPECT_EQ(servidor->recibidas().size(), 2u);
    EXPECT_EQ(sonidos.size(), 2u);
}

// ------------------------------------------------------------------ texts

TEST(TextosDeAvisos, CadaClaseDiceLoSuyo) {
    // 200 accented characters, to show the context is cut by characters, not bytes.
    const QString largo = QString(200, QChar(u'é'));
    // Underscores in the agent's name become spaces in the title.
    const auto duda = Pendientes::avisoDuda(
        obj(R"({"id":42,"agente":"ventas_norte","pregunta":"¿Le hago descuento?","contexto":"Cliente frecuente"})"));
    ASSERT_TRUE(duda);
    EXPECT_EQ(duda->identificador, "duda-42");
    EXPECT_EQ(duda->titulo, "ventas norte necesita tu decisión");
    EXPECT_EQ(duda->subtitulo, "Cliente frecuente");
    EXPECT_EQ(duda->cuerpo, "¿Le hago descuento?");
    // The question is the body; the context goes to the subtitle.
    EXPECT_TRUE(duda->cuerpoDelante);  // a one-line banner shows the question, not the context
    EXPECT_EQ(duda->categoria, "duda");
    // The data carry the kind and the id as text, read back when an action arrives.
    EXPECT_EQ(duda->datos, (QMap<QString, QString>{{"tipo", "duda"}, {"id", "42"}}));
    EXPECT_TRUE(duda->sonido.has_value());

    // A non-text agent falls back to "Un agente"; no question gives an empty body.
    QJsonObject conLargo{{"id", 1}, {"contexto", largo}, {"agente", 3}};
    const auto d2 = Pendientes::avisoDuda(conLargo);
    // The context is cut to 80 characters.
    EXPECT_EQ(d2->subtitulo, QString(80, QChar(u'é')));
    EXPECT_EQ(d2->titulo, "Un agente necesita tu decisión");
    EXPECT_EQ(d2->cuerpo, "");
    EXPECT_EQ(Pendientes::avisoDuda(obj(R"({"id":1,"contexto":""})"))->subtitulo, "");
    // A question without id gives no notification at all.
    EXPECT_FALSE(Pendientes::avisoDuda(obj(R"({"agente":"x"})")));

    struct CasoPermiso {
        const char* json;
        const char* titulo;
        const char* subtitulo;
        const char* cuerpo;
    };
    for (const CasoPermiso& c : {
             // The recipient's name wins over the phone; the subtitle joins agent and reason, the
             // body quotes the text. With an empty text the reason is the body; with nothing at
             // all the title says "alguien".
             CasoPermiso{R"({"id":7,"agent_name":"cobros_mx","destinatario":"Ana","telefono":"55","motivo":"Pago","texto":"Hola"})",
                         "¿Escribirle a Ana?", "cobros mx · Pago", "«Hola»"},
             CasoPermiso{R"({"id":7,"telefono":"5512","motivo":"Seguimiento","texto":""})", "¿Escribirle a 5512?",
                         "Un agente · Seguimiento", "Seguimiento"},
             CasoPermiso{R"({"id":7})", "¿Escribirle a alguien?", "Un agente pide permiso", ""},
         }) {
        SCOPED_TRACE(c.json);
        const auto p = Pendientes::avisoPermiso(obj(c.json));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->identificador, "permiso-7");
        EXPECT_EQ(p->titulo, QString::fromUtf8(c.titulo));
        EXPECT_EQ(p->subtitulo, QString::fromUtf8(c.subtitulo));
        EXPECT_EQ(p->cuerpo, QString::fromUtf8(c.cuerpo));
        EXPECT_EQ(p->datos.value("tipo"), "permiso");
    }

    struct CasoHoras {
        double horas;
        const char* titulo;
    };
    // Hours are rounded to the nearest whole: 23.5 gives 24 and 23.4 gives 23.
    for (const CasoHoras& c : {CasoHoras{23.5, "Esta consulta tiene 24 horas"}, CasoHoras{23.4, "Esta consulta tiene 23 horas"},
                               CasoHoras{30, "Esta consulta tiene 30 horas"}}) {
        // The data carry the answer's text, so the action chosen later can send it again.
        const auto a = Pendientes::avisoDecidir("5", c.horas, std::nullopt, "mi respuesta");
        EXPECT_EQ(a.titulo, QString::fromUtf8(c.titulo));
        EXPECT_EQ(a.cuerpo, "¿Le escribimos ahora al cliente con tu respuesta, o solo la guardamos?");
        // The decision notification has no sound of its own.
        EXPECT_FALSE(a.sonido.has_value());
        EXPECT_EQ(a.datos, (QMap<QString, QString>{{"tipo", "decidirDuda"}, {"id", "5"}, {"texto", "mi respuesta"}}));
    }
    EXPECT_EQ(Pendientes::avisoDecidir("5", 2, QString(), "x").cuerpo, "");  // an empty hint is still the hint

    // A confirmation has the fixed title, no category and no data, so no action is read from it.
    const auto c = Pendientes::avisoConfirmacion("Listo");
    EXPECT_EQ(c.titulo, "Zentu");
    EXPECT_TRUE(c.categoria.isEmpty());
    EXPECT_TRUE(c.datos.isEmpty());
    // Two confirmations with the same text get different identifiers, so one never replaces
    // another.
    EXPECT_NE(c.identificador, Pendientes::avisoConfirmacion("Listo").identificador);
}

TEST(TextosDeAvisos, LeerEnteroSoloTomaDecimalesLlanos) {
    // Only an optional sign and ASCII digits within qint64 are read; whitespace, a hex prefix, a
    // decimal point, other digit scripts, one past the maximum, or empty text give nothing.
    const std::pair<const char*, std::optional<qint64>> casos[] = {
        {"42", 42},
        {"-7", -7},
        {"+3", 3},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"42\n", std::nullopt},
        {" 42", std::nullopt},
        {"42 ", std::nullopt},
        {"4 2", std::nullopt},
        {"0x2A", std::nullopt},
        {"4.0", std::nullopt},
        {"\u0664\u0662", std::nullopt},  // Arabic-Indic digits
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
    };
    // The failing text is printed alongside the mismatch.
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(Pendientes::leerEntero(QString::fromUtf8(texto)), esperado) << texto;
}

TEST(TextosDeAvisos, TelefonoBonito) {
    // Text from the first '@' on is dropped; only an 11-digit number starting with 1 gains "+1"
    // and spaced groups; a leading "+", another country code, or a text that is not all digits
    // stays as it came.
    const std::vector<std::pair<QString, QString>> casos{
        {"5215512345678@s.whatsapp.net", "5215512345678"},
        {"15551234567", "+1 555 123 4567"},
        {"+15551234567", "+15551234567"},
        {"25551234567", "25551234567"},
        {"", ""},
        {"@@", "@@"},
        {"@15551234567@x", "+1 555 123 4567"},
        {"521 55", "521 55"},
    };
    for (const auto& [entrada, salida] : casos) EXPECT_EQ(Pendientes::telefonoBonito(entrada), salida) << entrada.toStdString();
}

TEST(TextosDeAvisos, CategoriasYSusAcciones) {
    // Four categories; each action becomes "category/action/title", plus "/button/placeholder"
    // when it takes text and "/!" when destructive.
    const auto cs = Pendientes::categorias();
    ASSERT_EQ(cs.size(), 4u);
    QStringList resumen;
    for (const auto& c : cs)
        for (const auto& a : c.acciones)
            resumen << c.id + "/" + a.id + "/" + a.titulo + (a.conTexto ? "/" + a.boton + "/" + a.marcador : QString()) +
                           (a.destructiva ? "/!" : "");
    // Only rejecting a permission is destructive.
    EXPECT_EQ(resumen, (QStringList{"duda/responder/Responder/Enviar/Tu respuesta para el agente",
                                    "humano/responder/Responder/Enviar/Tu mensaje para el cliente",
                                    "humano/tomar/Lo atiendo yo", "decidirDuda/avisar/Responder al cliente",
                                    "decidirDuda/guardar/Solo guardar", "permiso/aprobar/Aprobar",
                                    "permiso/rechazar/Rechazar/!"}));
}

// ------------------------------------------------------------------ operations

TEST_F(Mesa, ResponderUnaDuda) {
    // Three held questions: the number 3, the text "7" and the number 7.0.
    crear(R"({"dudas":[{"id":3},{"id":"7"},{"id":7.0}]})");
    struct Caso {
        const char* texto;
        std::optional<bool> avisar;
        int estado;
        const char* respuesta;
        const char* cuerpoEnviado;  // null: nothing sent
        Pendientes::ResultadoDuda esperado;
    };
    using R = Pendientes::Respondida;
    using V = Pendientes::Vieja;
    using F = Pendientes::Fallo;
    // " a " trims to one character, so it fails before any request. Without avisar, no
    // avisarCliente is sent and the text goes untrimmed. sinPlantilla "x" is not true, so it reads
    // as false. A 409 asking for a decision gives Vieja with its hours; a plain 409 gives the
    // server's error; 402 gives the credits message.
    const std::vector<Caso> casos{
        {" a ", std::nullopt, 200, "{}", nullptr, F{"Escribe una respuesta."}},
        {" sí ", std::nullopt, 200, R"({"sinPlantilla":true})", R"({"respuesta":" sí "})", R{false, true}},
        {"ok", false, 200, R"({"porPlantilla":true,"sinPlantilla":"x"})", R"({"avisarCliente":false,"respuesta":"ok"})",
         R{true, false}},
        {"ok", true, 409, R"({"necesitaDecision":true,"horas":30})", R"({"avisarCliente":true,"respuesta":"ok"})",
         V{30, std::nullopt, false}},
        {"ok", std::nullopt, 409, R"({"error":"Ya respondida"})", R"({"respuesta":"ok"})", F{"Ya respondida"}},
        {"ok", std::nullopt, 402, "{}", R"({"respuesta":"ok"})", F{"No te quedan créditos para hablar con Zentu."}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        // Each case starts with no recorded requests and no scripted answers.
        servicio.olvidarPeticiones();
        servicio.control("DELETE", "respuestas");
        servicio.responder("POST", "/api/dudas/7/responder", c.estado, obj(c.respuesta));
        // The REST path is for id 7, whichever form the held entry has.
        const auto r = esperar(store->responderDuda(7, QString::fromUtf8(c.texto), c.avisar));
        // The kind of result must match before its fields are compared.
        ASSERT_EQ(r.index(), c.esperado.index());
        if (const auto* f = std::get_if<F>(&r)) {
            EXPECT_EQ(f->mensaje, std::get<F>(c.esperado).mensaje);
        }
        if (const auto* x = std::get_if<R>(&r)) {
            EXPECT_EQ(x->porPlantilla, std::get<R>(c.esperado).porPlantilla);
            EXPECT_EQ(x->sinPlantilla, std::get<R>(c.esperado).sinPlantilla);
        }
        if (const auto* v = std::get_if<V>(&r)) {
            EXPECT_EQ(v->horas, 30);
            EXPECT_FALSE(v->pista);
            EXPECT_FALSE(v->fueraDeVentana);
        }
        const auto enviadas = peticionesA("POST", "/api/dudas/7/responder");
        if (!c.cuerpoEnviado) {
            EXPECT_TRUE(enviadas.isEmpty());
        } else {
            ASSERT_EQ(enviadas.size(), 1);
            EXPECT_EQ(QJsonDocument::fromJson(enviadas.at(0).value("cuerpo").toString().toUtf8()).object(),
                      obj(c.cuerpoEnviado));
        }
    }
    // The two answers that went through removed the numeric 7 only, and lowered the count twice.
    EXPECT_EQ(store->dudas(), 1);
    ASSERT_EQ(store->listaDudas.size(), 2);
    // The text id "7" is the one left after 3.
    EXPECT_EQ(store->listaDudas.at(1).value("id").toString(), "7");
}

TEST_F(Mesa, DescartarYDecidirPermiso) {
    // One permission, 4, held.
    crear(R"({"dudas":[]})", R"([{"id":4}])");
    servicio.responder("POST", "/api/dudas/9/descartar", 200, obj("{}"));
    EXPECT_EQ(esperar(store->descartar(9)), std::nullopt);  // not in the list: still counted down
    // The count was already 0 and stays there; the total is the one permission.
    EXPECT_EQ(store->dudas(), 0);
    EXPECT_EQ(publicados.back(), (Publicado{1, 0, 1}));
    servicio.responder("POST", "/api/dudas/8/descartar", 401, obj("{}"));
    // A 401 reads as the expired link.
    EXPECT_EQ(esperar(store->descartar(8)), "Tu enlace con Zentu venció. Vuelve a escanear el código del panel.");

    guionPermisos(200, "[]");
    // The scripted answer serves two decisions.
    servicio.responder("POST", "/api/pendientes/permisos/4", QJsonObject{{"estado", 200}, {"cuerpo", obj("{}")}, {"veces", 2}});
    // An empty text is sent as "texto":""; nullopt leaves the field out, as the bodies below show.
    EXPECT_EQ(esperar(store->decidirPermiso(4, true, QString())), std::nullopt);
    // The reload scripted above gave an empty list.
    EXPECT_TRUE(store->permisos.isEmpty());  // reloaded after the decision
    EXPECT_EQ(esperar(store->decidirPermiso(4, false, std::nullopt)), std::nullopt);
    const auto enviadas = peticionesA("POST", "/api/pendientes/permisos/4");
    ASSERT_EQ(enviadas.size(), 2);
    EXPECT_EQ(enviadas.at(0).value("cuerpo").toString(), R"({"aprobar":true,"texto":""})");
    EXPECT_EQ(enviadas.at(1).value("cuerpo").toString(), R"({"aprobar":false})");
}

// ------------------------------------------------------------------ answers from the notifications

TEST_F(Mesa, ResponderUnaDudaDesdeElAviso) {
    // Question 42 held, so answering it removes it.
    crear(R"({"dudas":[{"id":42}]})");
    servicio.responder("POST", "/api/dudas/42/responder", 200, obj("{}"));
    // Shown directly, as the store would show it.
    const uint id = mostrar(*Pendientes::avisoDuda(obj(R"({"id":42,"agente":"a","pregunta":"¿?"})")));
    const auto& n = servidor->recibidas().back();
    // This server supports inline reply, so that action is offered.
    EXPECT_EQ(n.claves(), (QStringList{"default", "inline-reply"}));
    EXPECT_EQ(n.pistas.value("x-kde-reply-placeholder-text").toString(), "Tu respuesta para el agente");
    EXPECT_EQ(n.pistas.value("x-kde-reply-submit-button-text").toString(), "Enviar");

    // The reply is trimmed before sending: "  de acuerdo \n" becomes "de acuerdo".
    servidor->responder(id, "  de acuerdo \n");
    ASSERT_TRUE(esperarConfirmacion("Listo: el agente ya tiene tu respuesta."));
    const auto enviadas = peticionesA("POST", "/api/dudas/42/responder");
    ASSERT_EQ(enviadas.size(), 1);
    EXPECT_EQ(enviadas.at(0).value("cuerpo").toString(), R"({"respuesta":"de acuerdo"})");
    // Success plays the "hecho" sound once.
    EXPECT_EQ(sonidos, std::vector<Sonidos::Cual>{Sonidos::Cual::hecho});
    EXPECT_TRUE(store->listaDudas.isEmpty());

    // Too short: nothing is sent.
    const uint otra = mostrar(*Pendientes::avisoDuda(obj(R"({"id":43})")));
    // " y " trims to one character: too short, so only a confirmation follows.
    servidor->responder(otra, " y ");
    ASSERT_TRUE(esperarConfirmacion("La respuesta es muy corta. Ábrela en el chat."));
    EXPECT_TRUE(peticionesA("POST", "/api/dudas/43/responder").isEmpty());
}

TEST_F(Mesa, UnaRespuestaTardiaPideDecidirYLaDecisionLaReenvia) {
    crear();
    // The first two answers say the question is too old and needs a decision; the third accepts by
    // template.
    servicio.responder("POST", "/api/dudas/5/responder",
                       QJsonObject{{"estado", 409}, {"cuerpo", obj(R"({"necesitaDecision":true,"horas":23.5})")}, {"veces", 2}});
    servicio.responder("POST", "/api/dudas/5/responder", 200, obj(R"({"porPlantilla":true})"));
    const uint id = mostrar(*Pendientes::avisoDuda(obj(R"({"id":5})")));
    servidor->responder(id, "mándalo");
    // 23.5 hours rounds to 24 in the decision's title.
    ASSERT_TRUE(esperarHasta([&] { return servidor->visible("Esta consulta tiene 24 horas"); }));
    const auto decision = *servidor->visible("Esta consulta tiene 24 horas");
    EXPECT_EQ(decision.cuerpo, "¿Le escribimos ahora al cliente con tu respuesta, o solo la guardamos?");
    EXPECT_EQ(decision.claves(), (QStringList{"default", "avisar", "guardar"}));
    // The decision arrives silently.
    EXPECT_TRUE(decision.pistas.value("suppress-sound").toBool());
    // Nothing is confirmed or played while the decision is pending.
    EXPECT_TRUE(confirmaciones().isEmpty());
    EXPECT_TRUE(sonidos.empty());

    // "Solo guardar" is refused again as too old: the same identifier replaces the decision.
    servidor->invocar(decision.id, "guardar");
    // The second request is the saved-only answer.
    ASSERT_TRUE(esperarHasta([&] { return peticionesA("POST", "/api/dudas/5/responder").size() == 2; }));
    // The question, the first decision and its replacement make three.
    ASSERT_TRUE(esperarHasta([&] { return servidor->recibidas().back().titulo == "Esta consulta tiene 24 horas" &&
                                          servidor->recibidas().size() == 3; }));
    const auto nueva = *servidor->visible("Esta consulta tiene 24 horas");
    servidor->invocar(nueva.id, "avisar");
    // porPlantilla in the answer selects the template confirmation.
    ASSERT_TRUE(esperarConfirmacion("Listo: se le avisó al cliente con una plantilla."));
    const auto enviadas = peticionesA("POST", "/api/dudas/5/responder");
    ASSERT_EQ(enviadas.size(), 3);
    EXPECT_EQ(enviadas.at(1).value("cuerpo").toString(), R"({"avisarCliente":false,"respuesta":"mándalo"})");
    EXPECT_EQ(enviadas.at(2).value("cuerpo").toString(), R"({"avisarCliente":true,"respuesta":"mándalo"})");
}

TEST_F(Mesa, LosFallosDeLasAccionesSeConfirmanConSuMotivo) {
    crear();
    // The server's error text is appended to the confirmation.
    servicio.responder("POST", "/api/dudas/6/responder", 500, obj(R"({"error":"no existe"})"));
    servidor->responder(mostrar(*Pendientes::avisoDuda(obj(R"({"id":6})"))), "hola");
    ASSERT_TRUE(esperarConfirmacion("No se pudo enviar la respuesta: no existe"));

    // A 403 reads as the owner-only message.
    servicio.responder("POST", "/api/pendientes/permisos/3", 403, obj("{}"));
    servidor->invocar(mostrar(*Pendientes::avisoPermiso(obj(R"({"id":3})"))), "aprobar");
    ASSERT_TRUE(esperarConfirmacion("No se pudo decidir: Solo el dueño de la cuenta puede hablar con Zentu."));
    // Failures play no sound.
    EXPECT_TRUE(sonidos.empty());

    // Ids that are not decimal integers are never sent anywhere.
    Notificaciones::Aviso rara = Pendientes::avisoDecidir("5 OR 1", 30, std::nullopt, "hola");
    servidor->invocar(mostrar(rara), "avisar");
    ASSERT_TRUE(esperarConfirmacion("No se pudo enviar la respuesta: la consulta no tiene un número válido."));
    // A path-like id is refused the same way for a permission.
    Notificaciones::Aviso permiso = *Pendientes::avisoPermiso(obj(R"({"id":"../dudas/1"})"));
    servidor->invocar(mostrar(permiso), "rechazar");
    ASSERT_TRUE(esperarConfirmacion("No se pudo decidir: el permiso no tiene un número válido."));
    // An unreadable id is not sent as 0 either.
    for (const auto& p : servicio.peticiones())
        EXPECT_FALSE(p.toObject().value("ruta").toString().contains("/dudas/0/")) << p.toObject().value("ruta").toString().toStdString();
    EXPECT_TRUE(peticionesA("POST", "/api/pendientes/permisos/../dudas/1").isEmpty());
}

TEST_F(Mesa, DecidirUnPermisoDesdeElAviso) {
    // Permissions 7 and 8 held.
    crear(R"({"dudas":[]})", R"([{"id":7},{"id":8}])");
    struct Caso {
        const char* accion;
        const char* confirmacion;
        Sonidos::Cual sonido;
        const char* cuerpo;
    };
    // Approving plays "hecho", rejecting plays "descartado", each with its own confirmation and
    // body.
    for (const Caso& c : {Caso{"aprobar", "Aprobado: el agente ya puede escribir.", Sonidos::Cual::hecho, R"({"aprobar":true})"},
                          Caso{"rechazar", "Rechazado: el agente no escribirá.", Sonidos::Cual::descartado,
                               R"({"aprobar":false})"}}) {
        SCOPED_TRACE(c.accion);
        sonidos.clear();
        servicio.olvidarPeticiones();
        servicio.responder("POST", "/api/pendientes/permisos/7", 200, obj("{}"));
        // The action goes to a notification shown for permission 7.
        servidor->invocar(mostrar(*Pendientes::avisoPermiso(obj(R"({"id":7})"))), c.accion);
        ASSERT_TRUE(esperarConfirmacion(QString::fromUtf8(c.confirmacion)));
        // The decision is followed by a permissions reload, the one GET since requests were
        // forgotten.
        ASSERT_TRUE(esperarHasta([&] { return peticionesA("GET", "/api/pendientes/permisos").size() == 1; }));
        EXPECT_EQ(peticionesA("POST", "/api/pendientes/permisos/7").at(0).value("cuerpo").toString(), c.cuerpo);
        EXPECT_EQ(sonidos, std::vector<Sonidos::Cual>{c.sonido});
    }
}

TEST_F(Mesa, EscribirleAlClienteYTomarLaConversacion) {
    // A person-request notification answered inline or taken over, with the service acknowledging
    // or not.
    crear();
    struct Caso {
        const char* accion;  // "responder" types the text into the bubble
        const char* evento;
        QJsonArray acuse;    // empty: the service never acknowledges
        const char* confirmacion;
        std::vector<Sonidos::Cual> sonidos;
    };
    // An ok acknowledgement; a refusal with its error; no acknowledgement at all; a takeover
    // accepted; and ok given as 1, which is not true and reads as no answer.
    const std::vector<Caso> casos{
        {"responder", "chats:reply", arr(R"([{"ok":true}])"), "Enviado. Tú llevas ahora esa conversación.",
         {Sonidos::Cual::enviado}},
        {"responder", "chats:reply", arr(R"([{"ok":false,"error":"Fuera de ventana"}])"), "No se pudo enviar: Fuera de ventana.", {}},
        {"responder", "chats:reply", {}, "No se pudo enviar: sin respuesta del servidor.", {}},
        {"tomar", "chats:takeover", arr(R"([{"ok":true}])"),
         "Listo: esa conversación es tuya. El agente no contestará hasta que se la devuelvas.", {Sonidos::Cual::hecho}},
        {"tomar", "chats:takeover", arr(R"([{"ok":1}])"), "No se pudo tomar: sin respuesta del servidor.", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.accion) + " " + QJsonDocument(c.acuse).toJson().toStdString());
        sonidos.clear();
        // Each case reads only its own events.
        servicio.olvidarEventos();
        // Either the service stays silent on this event or answers it with the scripted
        // acknowledgement.
        if (c.acuse.isEmpty()) {
            servicio.callarAck(c.evento);
        } else {
            servicio.guionAck(c.evento, c.acuse);
        }
        // A person-request notification for this phone, without a reason.
        const uint id = mostrar(Pendientes::avisoHumano("5215512345678", std::nullopt));
        if (QString(c.accion) == "responder") {
            servidor->responder(id, " Ya le atiendo ");
        } else {
            servidor->invocar(id, c.accion);
        }
        // The event must have been sent before the clock is moved.
        ASSERT_TRUE(esperarHasta([&] { return !eventosDe(c.evento).isEmpty(); }));
        // With no acknowledgement, the virtual clock moves 30.5 seconds for a reply and 20.5 for a
        // takeover, enough to end the wait.
        if (c.acuse.isEmpty()) reloj.avanzar(QString(c.evento) == "chats:reply" ? 30.5 : 20.5);
        ASSERT_TRUE(esperarConfirmacion(QString::fromUtf8(c.confirmacion)));
        // The payload is the event's first argument.
        const QJsonObject payload = eventosDe(c.evento).at(0).value("args").toArray().at(0).toObject();
        if (QString(c.evento) == "chats:reply") {
            // The text is trimmed and the reply also takes the conversation.
            EXPECT_EQ(payload, obj(R"({"phone":"5215512345678","text":"Ya le atiendo","tomar":true})"));
        } else {
            EXPECT_EQ(payload, obj(R"({"phone":"5215512345678","on":true})"));
        }
        EXPECT_EQ(sonidos, c.sonidos);
    }
}

// A blank reply to a person's request sends nothing and shows nothing.
TEST_F(Mesa, UnaRespuestaVaciaAlClienteNoHaceNada) {
    crear();
    const uint id = mostrar(Pendientes::avisoHumano("55", std::nullopt));
    // The channel's next request id, which must not move.
    const qint64 pedidos = canal->proximoId();
    servidor->responder(id, "   ");
    // A click the server sends after the reply: once it has opened the chat, the reply was handled.
    servidor->invocar(mostrar(Pendientes::avisoConfirmacion("Listo")), "default");
    // Notifications so far, which must not grow.
    const size_t antes = servidor->recibidas().size();
    ASSERT_TRUE(esperarHasta([&] { return chatsAbiertos == 1; }));
    alDia();
    // No channel request was made.
    EXPECT_EQ(canal->proximoId(), pedidos);
    EXPECT_TRUE(eventosDe("chats:reply").isEmpty());
    EXPECT_EQ(servidor->recibidas().size(), antes);
}

// Default taps open the permission, the question, the chat or the conversation page.
TEST_F(Mesa, LosToquesAbrenLoQueCorresponde) {
    crear();
    // A permission's tap reports its id.
    servidor->invocar(mostrar(*Pendientes::avisoPermiso(obj(R"({"id":12})"))), "default");
    ASSERT_TRUE(esperarHasta([&] { return permisosAbiertos == QList<qint64>{12}; }));
    servidor->invocar(mostrar(*Pendientes::avisoPermiso(obj(R"({"id":"doce"})"))), "default");
    // A confirmation's tap opens the chat.
    servidor->invocar(mostrar(Pendientes::avisoConfirmacion("Listo")), "default");
    ASSERT_TRUE(esperarHasta([&] { return chatsAbiertos == 1; }));
    // A question's tap (its «Abrir» is that default action) opens the card on that question; one
    // whose id is no number has no card to open, and opens the chat.
    servidor->invocar(mostrar(*Pendientes::avisoDuda(obj(R"({"id":1})"))), "default");
    ASSERT_TRUE(esperarHasta([&] { return dudasAbiertas == QList<qint64>{1}; }));
    servidor->invocar(mostrar(*Pendientes::avisoDuda(obj(R"({"id":7})"))), "default");
    ASSERT_TRUE(esperarHasta([&] { return dudasAbiertas == QList<qint64>{1, 7}; }));
    servidor->invocar(mostrar(*Pendientes::avisoDuda(obj(R"({"id":"siete"})"))), "default");
    ASSERT_TRUE(esperarHasta([&] { return chatsAbiertos == 2; }));
    EXPECT_EQ(permisosAbiertos, QList<qint64>{12});
    EXPECT_EQ(dudasAbiertas, (QList<qint64>{1, 7}));

    // A person's tap opens the conversation page with the phone as a query value.
    servidor->invocar(mostrar(Pendientes::avisoHumano("+521 55&x=1", std::nullopt)), "default");
    ASSERT_TRUE(esperarHasta([&] { return escritorio.abiertas.size() == 1; }));
    // Encoded, "+521 55&x=1" becomes %2B521%2055%26x%3D1, so the '&' and '=' stay inside the
    // value.
    EXPECT_EQ(escritorio.abiertas.at(0).toString(QUrl::FullyEncoded),
              servicio.url() + "/conversations?chat=%2B521%2055%26x%3D1");
    EXPECT_EQ(escritorio.abiertas.at(0).query(QUrl::FullyDecoded), "chat=+521 55&x=1");
}

TEST_F(Mesa, SinRespuestaEnLineaSeEscribeEnUnaVentana) {
    // A server without inline reply; the notifications are rebuilt on it before crear.
    servidor = std::make_unique<ServidorAvisos>(false);
    avisos = std::make_unique<Notificaciones>(servidor->servicio());
    crear();
    std::optional<Pendientes::PedidoRespuesta> pedido;
    // The store asks for a window instead, handing over what to show and how to send.
    store->alPedirRespuesta = [&](Pendientes::PedidoRespuesta p) { pedido = std::move(p); };
    servicio.responder("POST", "/api/dudas/3/responder", 200, obj("{}"));
    const uint id = mostrar(*Pendientes::avisoDuda(
        obj(R"({"id":3,"agente":"ventas","pregunta":"¿Le hago el 10 %?","contexto":"Pedido de 40 conchas"})")));
    // A "Responder" button replaces the inline reply.
    EXPECT_EQ(servidor->recibidas().back().claves(), (QStringList{"default", "responder"}));
    EXPECT_EQ(servidor->recibidas().back().etiqueta("responder"), "Responder");
    servidor->invocar(id, "responder");
    ASSERT_TRUE(esperarHasta([&] { return pedido.has_value(); }));
    EXPECT_EQ(pedido->marcador, "Tu respuesta para el agente");
    // What the owner answers, as the notification showed it: the question first.
    EXPECT_EQ(pedido->asunto, "ventas necesita tu decisión");
    // The question, then the context on the next line.
    EXPECT_EQ(pedido->texto, "¿Le hago el 10 %?\nPedido de 40 conchas");
    EXPECT_EQ(pedido->boton, "Enviar");
    EXPECT_TRUE(confirmaciones().isEmpty());  // no "too short" for a reply not yet written
    // The text from the window is trimmed before sending, like an inline reply.
    pedido->enviar(" vale ");
    ASSERT_TRUE(esperarConfirmacion("Listo: el agente ya tiene tu respuesta."));
    EXPECT_EQ(peticionesA("POST", "/api/dudas/3/responder").at(0).value("cuerpo").toString(), R"({"respuesta":"vale"})");
}

// The notification's sound goes as a file once that file exists, otherwise by name.
TEST_F(Mesa, ElSonidoDeAvisoVaComoArchivoCuandoExiste) {
    crear();
    const QString archivo = Sonidos::archivoDeAviso();
    // Starts without the file.
    QFile::remove(archivo);
    // Without the file there is no sound file to give.
    EXPECT_EQ(Pendientes::sonidoAviso(), "");
    mostrar(*Pendientes::avisoDuda(obj(R"({"id":1})")));
    // The named sound is used instead.
    EXPECT_EQ(servidor->recibidas().back().pistas.value("sound-name").toString(), "message-new-instant");
    Sonidos().escribirSonidoDeAviso();
    ASSERT_TRUE(QFile::exists(archivo));
    mostrar(*Pendientes::avisoDuda(obj(R"({"id":2})")));
    EXPECT_EQ(servidor->recibidas().back().pistas.value("sound-file").toString(), archivo);
    // A sound file does not silence the notification.
    EXPECT_FALSE(servidor->recibidas().back().pistas.contains("suppress-sound"));
}

// ------------------------------------------------------------------ against the demo

// The demo's business as a paired program sees it: its service sends the new figures of the
// questions on the live channel before it answers the REST request that changed them.
class EnLaDemo : public ::testing::Test {
protected:
    // Starts the demo in a temporary folder, pairs with it by its code, then builds the channel,
    // marker and store and waits up to 15 seconds for the first load.
    void SetUp() override {
        // Forgets announced items saved by other tests.
        Preferencias::almacen().remove("zentu.avisados");
        Registro::observar([this](const QString& l) { lineas << l; });
        ASSERT_TRUE(demo.arrancar(carpeta.path()));
        const auto codigo = API::leerCodigo(demo.codigo);
        // Redeems the pairing code for the account all the objects use.
        cuenta = esperar(API::canjear(codigo.url, codigo.codigo));
        ASSERT_TRUE(servidor.enMarcha());
        avisos = std::make_unique<Notificaciones>(servidor.servicio());
        // No clock is passed, unlike Mesa.
        canal = std::make_unique<CanalEnVivo>(cuenta);
        // The marker's events go to the demo through its control endpoint.
        marca = std::make_unique<MarcaDelCanal>(*canal, [this](const QString& e) {
            demo.control("POST", "emitir", QJsonObject{{"evento", e}, {"args", QJsonArray{}}});
        });
        store = std::make_unique<Pendientes>(cuenta, *canal, *avisos);
        canal->conectar();
        ASSERT_TRUE(esperarHasta([&] { return !store->primeraCarga(); }, 15000));
    }
    // Only the log observer needs unhooking, since it captures this fixture.
    void TearDown() override { Registro::observar({}); }

    // A new question the demo is told to ask: its notification is up and its figures are in. Its id.
    qint64 nuevaDuda() {
        // Waits for both the new notification and the count rising by one, up to 15 seconds.
        const size_t antes = servidor.recibidas().size();
        const int dudas = store->dudas();
        demo.orden("duda");
        EXPECT_TRUE(esperarHasta([&] { return servidor.recibidas().size() > antes && store->dudas() == dudas + 1; }, 15000));
        // The id of the last held question, or -1 when there is none or its id cannot be read.
        return store->listaDudas.isEmpty() ? -1 : lecturaPendientes::idDe(store->listaDudas.back()).value_or(-1);
    }
    // Whether the server closed the notification with this id.
    bool cerrada(uint id) {
        const auto c = servidor.cerradas();
        return std::find(c.begin(), c.end(), id) != c.end();
    }

    // Declared first, so the folder outlives the demo that runs in it.
    QTemporaryDir carpeta;
    Demo demo;
    Cuenta cuenta;
    QStringList lineas;
    ServidorAvisos servidor;
    std::unique_ptr<Notificaciones> avisos;
    std::unique_ptr<CanalEnVivo> canal;
    std::unique_ptr<MarcaDelCanal> marca;
    std::unique_ptr<Pendientes> store;
};

// Two new questions, then one answered on its card and one discarded.
TEST_F(EnLaDemo, UnaRespuestaBajaLaCuentaDeDudasEnUnaSola) {
    const int alEmpezar = store->dudas();
    const qint64 primera = nuevaDuda();
    const qint64 segunda = nuevaDuda();
    ASSERT_NE(primera, segunda);
    ASSERT_EQ(store->dudas(), alEmpezar + 2);

    // The card works on the live store, opened on the second question.
    ModeloDudas tarjeta(ModeloDudas::Almacen::de(*store), segunda, {});
    ASSERT_TRUE(esperar(tarjeta.contestar(segunda, "Sí, con el 10 %")));
    // The demo's event with its figures and the reply have both arrived; later turns change nothing.
    ASSERT_TRUE(demo.esperarLinea("Respondiste la duda " + QString::number(segunda)));
    // Later turns of the channel must change nothing more.
    ASSERT_TRUE(marca->pasar());
    // Both the event and the reply arrived, yet the count fell by one only.
    EXPECT_EQ(store->dudas(), alEmpezar + 1);
    EXPECT_EQ(lineas.filter("[pendientes]").last(), QString("[pendientes] %1 dudas + 0 permisos").arg(alEmpezar + 1));
    ASSERT_EQ(store->listaDudas.size(), alEmpezar + 1);
    // The first question is the one left last in the list.
    EXPECT_EQ(lecturaPendientes::idDe(store->listaDudas.back()), primera);

    // Discarding does the same.
    ASSERT_TRUE(esperar(store->descartar(primera)) == std::nullopt);
    // Lets the discard's channel events be handled before checking.
    ASSERT_TRUE(marca->pasar());
    // Back to the count at the start.
    EXPECT_EQ(store->dudas(), alEmpezar);
}

TEST_F(EnLaDemo, LoResueltoEnLaTarjetaRetiraSuNotificacion) {
    // A question answered on its card.
    const qint64 duda = nuevaDuda();
    // The question's notification is the last received.
    const auto& avisoDuda = servidor.recibidas().back();
    const uint idDuda = avisoDuda.id;
    ASSERT_TRUE(avisoDuda.titulo.endsWith("necesita tu decisión"));
    ModeloDudas tarjeta(ModeloDudas::Almacen::de(*store), duda, {});
    ASSERT_TRUE(esperar(tarjeta.contestar(duda, "Que sí")));
    // Answering on the card closes the question's notification.
    ASSERT_TRUE(esperarHasta([&] { return cerrada(idDuda); }));
    EXPECT_EQ(servidor.visibles().count(idDuda), 0u);

    // A permission decided on its card, approved and rejected.
    for (const bool aprobar : {true, false}) {
        SCOPED_TRACE(aprobar);
        const size_t antes = servidor.recibidas().size();
        // The demo raises a new permission, which must be announced.
        demo.orden("permiso");
        ASSERT_TRUE(esperarHasta([&] { return servidor.recibidas().size() > antes; }, 15000));
        const auto aviso = servidor.recibidas().back();
        ASSERT_TRUE(aviso.titulo.startsWith("¿Escribirle a ")) << aviso.titulo.toStdString();
        ASSERT_FALSE(store->permisos.isEmpty());
        // The newest held permission is the one just raised.
        const qint64 permiso = lecturaPendientes::idDe(store->permisos.back()).value_or(-1);
        // The card is refreshed to see the new permission.
        tarjeta.refrescar();
        ASSERT_TRUE(esperar(tarjeta.decidirPermiso(permiso, aprobar, std::nullopt)));
        // Deciding closes that permission's notification.
        ASSERT_TRUE(esperarHasta([&] { return cerrada(aviso.id); }));
        EXPECT_EQ(servidor.visibles().count(aviso.id), 0u);
    }
    // Nothing else was closed: the other notifications stay where they are.
    EXPECT_EQ(servidor.cerradas().size(), 3u);
}
