/*
 * Exercises ChatZentu against a simulated chat service that runs as a separate process and is
 * reached through a live channel that shares a virtual clock with the model. The fixture starts
 * the service, then builds the channel, and `arrancar` configures the service's chat and builds
 * and connects the model. Coroutines are started with `lanzar` and report into a shared
 * `Resultado`, which the test polls while it turns the event loop or moves the clock. Log lines
 * that start with "[chat]", sound cues and the service's record of received events are the
 * evidence the tests check. The stored agent preference is cleared before and after each test so
 * that no value carries over.
 */
#include "zentu/chat/ChatZentu.h"

#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"
#include "plataforma/base/Reloj.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
#include <memory>

using pruebas::esperarHasta;
using pruebas::girar;
using Cual = Sonidos::Cual;

namespace {

// Parses a JSON literal into an object; text that is not valid JSON, or is not an object, gives an
// empty QJsonObject.
QJsonObject objeto(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Preferences key under which the model keeps the chosen agent; SetUp and TearDown both remove it,
// so each test starts without a stored agent.
const QString kClave = QStringLiteral("zentu.chatConAgente");

// Shared between a running coroutine and the test that polls it; the shared_ptr keeps it alive
// whichever side finishes last.
template <typename T>
struct Resultado {
    // Set only after `valor` is filled, so a test that sees `hecho` true can read `valor` at once.
    bool hecho = false;
    std::optional<T> valor;
};

// Awaits the task and records its result; the test sees completion only through `r`, never through
// the task object.
template <typename T>
QCoro::Task<void> completar(QCoro::Task<T> tarea, std::shared_ptr<Resultado<T>> r) {
    r->valor = co_await std::move(tarea);
    r->hecho = true;
}

// Overload for tasks with no value: completion is recorded as `true`, so void and valued tasks
// share one `Resultado<bool>` shape.
QCoro::Task<void> completar(QCoro::Task<void> tarea, std::shared_ptr<Resultado<bool>> r) {
    co_await std::move(tarea);
    r->valor = true;
    r->hecho = true;
}

// Starts a void task; the caller polls the returned flag while it turns the loop or advances the
// virtual clock.
std::shared_ptr<Resultado<bool>> lanzar(QCoro::Task<void> tarea) {
    auto r = std::make_shared<Resultado<bool>>();
    // Only `r` is returned; the test learns of completion through it after the local task handle
    // has gone out of scope.
    [[maybe_unused]] auto t = completar(std::move(tarea), r);
    return r;
}

// Starts a task now; the test drives the loop (and the virtual clock) until it is done.
template <typename T>
std::shared_ptr<Resultado<T>> lanzar(QCoro::Task<T> tarea) {
    auto r = std::make_shared<Resultado<T>>();
    // The explicit `<T>` selects the template `completar`, so a `QCoro::Task<bool>` does not match
    // the void overload by mistake.
    [[maybe_unused]] auto t = completar<T>(std::move(tarea), r);
    return r;
}

// Builds a chat message with the service's field names. "sender" is added only when it is
// non-empty, so messages without an author carry no such key at all.
QJsonObject mensaje(const QString& id, const QString& texto, bool deZentu, const QString& fecha,
                    const QString& sender = {}) {
    QJsonObject m{{"messageId", id}, {"text", texto}, {"fromMe", deZentu}, {"timestamp", fecha}};
    if (!sender.isEmpty()) m.insert("sender", sender);
    return m;
}

// An image push with empty text; two photos are then told apart only by their ids, which the
// duplicate cases rely on.
QJsonObject foto(const QString& id, const QString& fecha) {
    QJsonObject m = mensaje(id, QString(), false, fecha);
    m.insert("type", "image");
    m.insert("hasMedia", true);
    return m;
}

// Fixture that owns the service process, the virtual clock, the channel and the model; derived
// fixtures add helpers that measure virtual time.
class ChatServicio : public ::testing::Test {
protected:
    // Order matters: the preference is cleared before anything can read it, the log is watched
    // before the service starts, and the channel is built only after the service has started.
    void SetUp() override {
        Preferencias::almacen().remove(kClave);
        // Keeps only the model's own lines, so tests can compare whole lists such as
        // `QStringList({"[chat] ahora hablas con Zentu"})` without noise from the channel.
        Registro::observar([this](const QString& l) {
            if (l.startsWith(QLatin1String("[chat]"))) lineas << l;
        });
        // The channel watches the service's heartbeat on the virtual clock: a long heartbeat lets
        // the tests move that clock by minutes without the channel giving the connection up.
        ASSERT_TRUE(servicio.arrancar(0, {"--ping-intervalo", "300000", "--ping-espera", "300000"}));
        // The channel is built once per test from the service's account; later restarts reuse the
        // same port so that this channel can reach the service again.
        canal = std::make_unique<CanalEnVivo>(servicio.cuenta(), reloj);
    }
    // The observer is cleared first because its lambda captures `this`. The model is reset before
    // the channel because it was built from `*canal`.
    void TearDown() override {
        Registro::observar({});
        chat.reset();
        canal.reset();
        Preferencias::almacen().remove(kClave);
    }
    // Turns the service's chat on with a history, builds the model and connects: the connection
    // itself loads the history.
    void arrancar(const QJsonArray& historia = {}, const QJsonValue& agente = {}, bool conIds = true) {
        // With `conMessageIds` false the service answers multi-file sends without "messageIds",
        // which sends the model down its file-by-file path.
        QJsonObject d{{"mensajes", historia}, {"conMessageIds", conIds}};
        // An agent is inserted only when it is a string, so the default `QJsonValue` configures a
        // chat with no agent.
        if (agente.isString()) d.insert("agente", agente);
        servicio.control("POST", "chat", d);
        // The model exists before `conectar`, so the connection's own history load reaches it.
        // Waiting only for `cargado` is not enough, because the history log line can come later.
        chat = std::make_unique<ChatZentu>(*canal, reloj);
        chat->alSonar = [this](Cual c) { cues << c; };
        canal->conectar();
        ASSERT_TRUE(esperarHasta([&] { return chat->cargado(); }, 10000));
        ASSERT_TRUE(esperarHasta([&] { return hayLinea("[chat] historial:"); }));
    }
    // Matches by prefix, because lines such as the history summary end with counts.
    bool hayLinea(const QString& prefijo) const {
        for (const auto& l : lineas)
            if (l.startsWith(prefijo)) return true;
        return false;
    }
    // Returns, in arrival order, the first argument of every event with that name that the service
    // received since the last `olvidarEventos`.
    QJsonArray eventosDe(const QString& nombre) {
        QJsonArray r;
        for (const auto& e : servicio.eventos())
            if (e.toObject().value("evento").toString() == nombre) r.append(e.toObject().value("args").toArray().at(0));
        return r;
    }
    // "dashboard" is the phone of the conversation the model follows; a push for any other phone
    // is expected to be dropped.
    void empujar(const QJsonObject& m, const QString& phone = "dashboard") {
        servicio.emitir("messages:new", QJsonArray{QJsonObject{{"phone", phone}, {"message", m}}});
    }
    // A pushed message is handled after the listener returns: wait until the count settles.
    void esperarMensajes(int n) { ASSERT_TRUE(esperarHasta([&] { return chat->mensajes().size() == n; })) << n; }
    // Lets the service's pushes and acknowledgements arrive, when nothing is expected to change.
    void asentar() {
        // A ping through the service proves every earlier push was delivered.
        const int antes = static_cast<int>(eventosDe("chat:agente").size());
        // The reply itself is never read; the 8 is the request's time-out argument on the channel,
        // and the result handle is dropped.
        [[maybe_unused]] auto t = lanzar(canal->pedir("chat:agente", {}, 8));
        ASSERT_TRUE(esperarHasta([&] { return eventosDe("chat:agente").size() > antes; }));
        // A few more loop turns let any handler queued behind the probe's reply run before the
        // test checks state.
        girar(50);
    }
    QStringList textos() const {
        QStringList r;
        for (const auto& m : chat->mensajes()) r << m.texto;
        return r;
    }
    // With `contenido` the file gets exactly those bytes and `tam` is ignored; without it the file
    // is only resized, so sizes like `64LL << 30` cost no disk space.
    QString archivo(const QString& nombre, qint64 tam, const QByteArray& contenido = {}) {
        const QString ruta = dir.path() + "/" + nombre;
        QFile f(ruta);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        if (!contenido.isEmpty()) f.write(contenido);
        else EXPECT_TRUE(f.resize(tam));  // sparse: nothing is written
        return ruta;
    }

    // Every "[chat]" line logged since SetUp, in order; tests clear it to check only what one step
    // produced.
    QStringList lineas;
    // Sound cues in the order `alSonar` reported them; `arrancar` sets that callback to append
    // here.
    QList<Cual> cues;
    // The one clock the channel and the model both read: time-outs and answer waits move only when
    // a test calls `avanzar`.
    RelojVirtual reloj;
    ServicioSimulado servicio;
    QTemporaryDir dir;
    // Declared after the service and the clock, so on destruction they go before what they were
    // built from.
    std::unique_ptr<CanalEnVivo> canal;
    std::unique_ptr<ChatZentu> chat;
};

}  // namespace

// ------------------------------------------------------------------ history and agent

TEST_F(ChatServicio, HistorialOrdenadoYAgente) {
    // The history comes in out of order. "m1" and "m2" share a timestamp and come out in input
    // order. The empty-text message without media is dropped, while the image with no text is
    // kept, giving 4 messages and 1 attachment.
    const QJsonArray historia{
        mensaje("m3", "tercero", true, "2025-03-01T12:00:05Z", "Agente_Ventas"),
        mensaje("m1", "primero", false, "2025-03-01T12:00:00Z"),
        mensaje("m2", "segundo", true, "2025-03-01T12:00:00Z", "Zentu"),
        QJsonObject{{"messageId", "vacío"}, {"text", ""}},
        QJsonObject{{"messageId", "img"}, {"type", "image"}, {"mediaUrl", "/u/a.png"}, {"timestamp", "2025-03-01T12:00:09Z"}},
    };
    arrancar(historia, "Ventas");
    EXPECT_EQ(textos(), QStringList({"primero", "segundo", "tercero", ""}));
    // The sender "Agente_Ventas" is shown with its underscore as a space.
    EXPECT_EQ(chat->mensajes().at(2).autor, "Agente Ventas");
    EXPECT_EQ(chat->conAgente(), std::optional<QString>("Ventas"));
    EXPECT_EQ(Preferencias::almacen().value(kClave).toString(), "Ventas");
    EXPECT_TRUE(lineas.contains("[chat] ahora hablas con Ventas"));
    EXPECT_TRUE(lineas.contains("[chat] historial: 4 mensajes · 1 adjuntos (1 imágenes)"));
    // The first history request asks for the "dashboard" conversation with a limit of 60 messages.
    EXPECT_EQ(eventosDe("chats:messages").at(0).toObject(), objeto(R"({"phone":"dashboard","limit":60})"));
}

TEST_F(ChatServicio, RespuestasInutilesNoCambianNada) {
    // One message loaded at connect; every useless reply below must leave exactly it in place.
    arrancar(QJsonArray{mensaje("m1", "hola", false, "2025-03-01T12:00:00Z")});
    struct Caso {
        const char* nombre;
        QJsonArray acuse;  // empty: no acknowledgement at all
    };
    const std::vector<Caso> casos = {
        {"sin messages", QJsonArray{objeto(R"({"ok":true})")}},
        {"messages no lista", QJsonArray{objeto(R"({"messages":{"a":1}})")}},
        {"lista con algo que no es diccionario", QJsonArray{objeto(R"({"messages":[{"text":"x"},3]})")}},
        {"sin acuse", QJsonArray{}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Clears the event record so that `eventosDe` sees only this case's request.
        servicio.olvidarEventos();
        if (c.acuse.isEmpty()) servicio.callarAck("chats:messages");
        else servicio.guionAck("chats:messages", c.acuse);
        // `cargar` is asked again directly, outside the connection's own load.
        auto r = lanzar(chat->cargar());
        ASSERT_TRUE(esperarHasta([&] { return !eventosDe("chats:messages").isEmpty(); }));
        // With the acknowledgement silenced and the clock still, 50 turns must not finish the
        // load; 12 virtual seconds then pass its time-out.
        if (c.acuse.isEmpty()) {
            girar(50);
            EXPECT_FALSE(r->hecho);
            reloj.avanzar(12);
        }
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
        EXPECT_EQ(textos(), QStringList({"hola"}));
        EXPECT_TRUE(chat->cargado());
        // A load whose reply was useless must not go on to ask for the agent.
        EXPECT_TRUE(eventosDe("chat:agente").isEmpty());
    }
    // An empty list empties the conversation.
    servicio.guionAck("chats:messages", QJsonArray{objeto(R"({"messages":[]})")});
    auto r = lanzar(chat->cargar());
    ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    EXPECT_TRUE(chat->mensajes().isEmpty());
}

// An older reply never takes the conversation back, and a push that lands while a load is under
// way survives that load's reply.
// A history reply over the live channel's limit is refused once: the connection stays, nothing is
// asked again on its own, the conversation held stays, and the chat says why it did not load.
TEST_F(ChatServicio, UnHistorialDemasiadoGrandeSeRechazaUnaVez) {
    arrancar(QJsonArray{mensaje("m1", "hola", false, "2025-03-01T12:00:00Z")});
    EXPECT_EQ(chat->aviso(), std::nullopt);
    int avisos = 0;
    QObject::connect(chat.get(), &ChatZentu::avisoCambio, [&] { ++avisos; });
    // Text of exactly the channel's maximum message size, so the reply around it, with its JSON
    // overhead, goes over the limit.
    const QString enorme(CanalEnVivo::kMaximoMensaje, QLatin1Char('a'));
    servicio.guionAck("chats:messages",
                      QJsonArray{QJsonObject{{"ok", true}, {"messages", QJsonArray{QJsonObject{{"messageId", "g"}, {"text", enorme}}}}}});
    servicio.olvidarEventos();
    auto r = lanzar(chat->cargar());
    ASSERT_TRUE(esperarHasta([&] { return r->hecho; }, 30000));  // at once, not at the request's time-out
    EXPECT_EQ(chat->aviso(), ChatZentu::kHistorialGrande);
    // The notice changes once and its signal fires once for the one refused reply.
    EXPECT_EQ(avisos, 1);
    EXPECT_EQ(textos(), QStringList{"hola"});
    // Asserts that refusing the reply did not cost the connection: still ready, no retries, one
    // client, and no second history request.
    asentar();
    EXPECT_TRUE(canal->listo());
    EXPECT_EQ(canal->reintentos(), 0);
    EXPECT_EQ(servicio.conectados(), 1);
    EXPECT_EQ(eventosDe("chats:messages").size(), 1);
    // A history that fits loads again, and the notice goes.
    servicio.guionAck("chats:messages", QJsonArray{QJsonObject{{"ok", true}, {"messages", QJsonArray{mensaje("m2", "ya", false, "2025-03-01T12:00:01Z")}}}});
    auto otra = lanzar(chat->cargar());
    ASSERT_TRUE(esperarHasta([&] { return otra->hecho; }, 10000));
    EXPECT_EQ(chat->aviso(), std::nullopt);
    EXPECT_EQ(textos(), QStringList{"ya"});
}

TEST_F(ChatServicio, CargasEnOrdenYEmpujesQueSobreviven) {
    arrancar();
    const QJsonObject viejo = objeto(R"({"messages":[{"messageId":"a","text":"a","timestamp":"2025-03-01T12:00:00Z"}]})");
    const QJsonObject nuevo = objeto(
        R"({"messages":[{"messageId":"a","text":"a","timestamp":"2025-03-01T12:00:00Z"},{"messageId":"b","text":"b","timestamp":"2025-03-01T12:00:01Z"}]})");
    // Scripts the next two history replies: the first comes 600 later with only "a", the second
    // comes at once with "a" and "b".
    servicio.control("POST", "ack",
                     QJsonObject{{"evento", "chats:messages"},
                                 {"cola", QJsonArray{QJsonObject{{"respuesta", QJsonArray{viejo}}, {"retraso", 600}},
                                                     QJsonObject{{"respuesta", QJsonArray{nuevo}}, {"retraso", 0}}}}});
    auto primera = lanzar(chat->cargar());
    // Two requests: the connection's own load from `arrancar` plus `primera`, which receives the
    // delayed reply.
    ASSERT_TRUE(esperarHasta([&] { return eventosDe("chats:messages").size() == 2; }));
    // `segunda` gets the fast reply and finishes first; the later reply to `primera` is older and
    // must not take the list back to "a".
    auto segunda = lanzar(chat->cargar());
    ASSERT_TRUE(esperarHasta([&] { return segunda->hecho; }));
    EXPECT_EQ(textos(), QStringList({"a", "b"}));
    ASSERT_TRUE(esperarHasta([&] { return primera->hecho; }));
    EXPECT_EQ(textos(), QStringList({"a", "b"}));

    // A push while a (slow) load is under way is kept when the load's reply lacks it.
    servicio.control("POST", "ack",
                     QJsonObject{{"evento", "chats:messages"},
                                 {"cola", QJsonArray{QJsonObject{{"respuesta", QJsonArray{viejo}}, {"retraso", 600}}}}});
    auto tercera = lanzar(chat->cargar());
    // Four requests so far: the connection's, `primera`, `segunda` and `tercera`, the last of
    // which waits 600 for its reply.
    ASSERT_TRUE(esperarHasta([&] { return eventosDe("chats:messages").size() == 4; }));
    empujar(mensaje("c", "empujado", true, "2025-03-01T12:00:03Z", "Zentu"));
    esperarMensajes(3);
    ASSERT_TRUE(esperarHasta([&] { return tercera->hecho; }));
    // The reply replaces the list, so "b" is gone, yet the push that arrived during the load is
    // kept after "a".
    EXPECT_EQ(textos(), QStringList({"a", "empujado"}));
}

// The model says how its list changed: a load replaces it (one signal, however many messages
// came), a push appends one message at its end (the other), and a push it drops says nothing.
TEST_F(ChatServicio, UnaCargaReemplazaYUnEmpujeAgrega) {
    QStringList senales;
    // Connected after `arrancar`, so the connection's own load is not counted. Each signal records
    // the size or the last text at the moment it fires.
    const auto observar = [&] {
        QObject::connect(chat.get(), &ChatZentu::mensajesReemplazados, chat.get(), [&] {
            senales << QString("reemplazados %1").arg(chat->mensajes().size());
        });
        QObject::connect(chat.get(), &ChatZentu::mensajeAgregado, chat.get(), [&] {
            senales << "agregado " + chat->mensajes().last().texto;
        });
    };
    arrancar(QJsonArray{mensaje("m1", "hola", false, "2025-03-01T12:00:00Z"),
                        mensaje("m2", "qué tal", true, "2025-03-01T12:00:01Z", "Zentu")});
    observar();
    empujar(mensaje("m3", "nuevo", true, "2025-03-01T12:00:09Z", "Zentu"));
    esperarMensajes(3);
    // A repeat with the same id must add nothing and emit nothing.
    empujar(mensaje("m3", "nuevo", true, "2025-03-01T12:00:09Z", "Zentu"));  // the same again
    asentar();
    EXPECT_EQ(senales, QStringList{"agregado nuevo"});

    // A load whose reply holds more and other messages replaces the list in one go.
    senales.clear();
    // Reconfigures the service so the next load returns four different messages.
    servicio.control("POST", "chat",
                     QJsonObject{{"mensajes", QJsonArray{mensaje("x1", "otra", false, "2025-03-02T12:00:00Z"),
                                                         mensaje("x2", "historia", true, "2025-03-02T12:00:01Z"),
                                                         mensaje("x3", "entera", false, "2025-03-02T12:00:02Z"),
                                                         mensaje("x4", "aquí", true, "2025-03-02T12:00:03Z")}},
                                 {"conMessageIds", true}});
    auto r = lanzar(chat->cargar());
    ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    EXPECT_EQ(senales, QStringList{"reemplazados 4"});
    // The same history again changes nothing and says nothing.
    senales.clear();
    // A reply identical to the current list is expected to leave the signals silent.
    auto otra = lanzar(chat->cargar());
    ASSERT_TRUE(esperarHasta([&] { return otra->hecho; }));
    EXPECT_TRUE(senales.isEmpty()) << senales.join(", ").toStdString();
}

TEST_F(ChatServicio, EmpujesDuplicadosYAvisos) {
    // Millisecond timestamp, so the duplicate window can be checked at 4.9 s and 5.0 s.
    arrancar(QJsonArray{mensaje("m1", "hola", false, "2025-03-01T12:00:00.000Z")});
    QStringList orden;
    // Both callbacks append to one list, so the test checks their relative order: the message
    // callback comes before the "llego" cue.
    chat->alMensajeDeZentu = [&](const ChatZentu::Mensaje& m) { orden << "mensaje:" + m.texto; };
    // Replaces the fixture's cue recorder; only `llego` is told apart, any other cue shows as
    // "otro".
    chat->alSonar = [&](Cual c) { orden << (c == Cual::llego ? "llego" : "otro"); };
    struct Caso {
        const char* nombre;
        QJsonObject m;
        QString phone;
        bool entra;
    };
    // Same id rejects even with other text. Same text and side is rejected within 4.9 s before or
    // after and accepted at 5.0 s. The other side's same text 3 s later is accepted.
    const std::vector<Caso> casos = {
        {"mismo id", mensaje("m1", "otra cosa", true, "2025-03-01T13:00:00Z"), "dashboard", false},
        {"mismo texto y lado a 4.9 s", mensaje("n1", "hola", false, "2025-03-01T12:00:04.900Z"), "dashboard", false},
        {"mismo texto y lado 4.9 s antes", mensaje("n2", "hola", false, "2025-03-01T11:59:55.100Z"), "dashboard", false},
        {"otro phone", mensaje("n3", "fuera", true, "2025-03-01T12:00:00Z"), "5215550000", false},
        {"sin texto ni adjunto", mensaje("n4", "  ", true, "2025-03-01T12:00:00Z"), "dashboard", false},
        {"mismo texto a 5 s", mensaje("n5", "hola", false, "2025-03-01T12:00:05.000Z"), "dashboard", true},
        {"mismo texto del otro lado", mensaje("n6", "hola", true, "2025-03-01T12:00:03Z", "Zentu"), "dashboard", true},
        // An empty id names nothing: such messages are told apart like messages without one.
        {"messageId vacío", mensaje("", "sin id uno", false, "2025-03-01T12:01:00Z"), "dashboard", true},
        {"otro messageId vacío", mensaje("", "sin id dos", false, "2025-03-01T12:02:00Z"), "dashboard", true},
        {"el mismo otra vez", mensaje("", "sin id dos", false, "2025-03-01T12:02:00Z"), "dashboard", false},
        // Photos sent one after another share their (empty) text: each is its own message, told
        // apart by its id, and the same photo pushed again is still one.
        {"una foto", foto("f1", "2025-03-01T12:03:00Z"), "dashboard", true},
        {"otra foto 1 s después", foto("f2", "2025-03-01T12:03:01Z"), "dashboard", true},
        {"la misma foto otra vez", foto("f2", "2025-03-01T12:03:01Z"), "dashboard", false},
    };
    // Starts at 1 for the history's "hola"; it grows only for cases that enter.
    int esperados = 1;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        orden.clear();
        empujar(c.m, c.phone);
        if (c.entra) {
            ++esperados;
            esperarMensajes(esperados);
        } else {
            // A rejected push leaves nothing to wait for, so the probe in `asentar` proves it was
            // delivered and handled.
            asentar();
            EXPECT_EQ(chat->mensajes().size(), esperados);
        }
        // Only an accepted agent message ("fromMe" true) triggers the callback and the cue. Among
        // these cases only "mismo texto del otro lado" qualifies, and its text is "hola".
        const bool agente = c.entra && c.m.value("fromMe").toBool();
        EXPECT_EQ(orden, agente ? QStringList({"mensaje:hola", "llego"}) : QStringList());
    }
    // A payload that is not an object is ignored too.
    servicio.emitir("messages:new", QJsonArray{QJsonValue("texto")});
    asentar();
    EXPECT_EQ(chat->mensajes().size(), esperados);
}

TEST_F(ChatServicio, EstadoDelAgente) {
    arrancar();
    int turnos = 0;
    chat->alTerminarTurno = [&] { ++turnos; };
    struct Caso {
        QJsonValue carga;
        bool escribiendo;
        int turnos;
    };
    // "dashboard" must be exactly `true`: 1 or absent is ignored, leaving the earlier
    // "processing". Each accepted status that is not "processing", missing or non-string included,
    // clears typing and counts a turn, even when typing was already off.
    const std::vector<Caso> casos = {
        {objeto(R"({"dashboard":true,"status":"processing"})"), true, 0},
        {objeto(R"({"dashboard":1,"status":"idle"})"), true, 0},
        {objeto(R"({"status":"idle"})"), true, 0},
        {objeto(R"({"dashboard":true,"status":"idle"})"), false, 1},
        {objeto(R"({"dashboard":true})"), false, 2},
        {objeto(R"({"dashboard":true,"status":"processing"})"), true, 2},
        {objeto(R"({"dashboard":true,"status":5})"), false, 3},
    };
    for (const auto& c : casos) {
        servicio.emitir("agent:status", QJsonArray{c.carga});
        asentar();
        EXPECT_EQ(chat->escribiendo(), c.escribiendo) << QJsonDocument(c.carga.toObject()).toJson().toStdString();
        EXPECT_EQ(turnos, c.turnos);
    }
}

TEST_F(ChatServicio, CambioDeAgenteYHablarCon) {
    // A stored agent that the service's answer at connect must replace.
    Preferencias::almacen().setValue(kClave, "Guardado");
    arrancar(QJsonArray{}, "Ventas");  // the service's answer replaces the stored agent
    EXPECT_EQ(chat->conAgente(), std::optional<QString>("Ventas"));

    lineas.clear();
    // The agent already in use again: no change is logged.
    servicio.emitir("chat:agente", QJsonArray{objeto(R"({"agente":"Ventas"})")});
    asentar();
    EXPECT_TRUE(lineas.isEmpty());
    // An empty agent means talking to Zentu again: the stored key is removed and the change is
    // logged.
    servicio.emitir("chat:agente", QJsonArray{objeto(R"({"agente":""})")});
    ASSERT_TRUE(esperarHasta([&] { return !chat->conAgente(); }));
    EXPECT_FALSE(Preferencias::almacen().contains(kClave));
    EXPECT_EQ(lineas, QStringList({"[chat] ahora hablas con Zentu"}));

    // hablarCon: the text sent, and the agent only after the service accepted.
    servicio.olvidarEventos();
    // `hablarCon` is expected to send "@" plus the name; `std::nullopt` is expected to send
    // "/zentu".
    EXPECT_TRUE(pruebas::esperar(chat->hablarCon(QString("Soporte"))));
    EXPECT_EQ(chat->conAgente(), std::optional<QString>("Soporte"));
    EXPECT_TRUE(pruebas::esperar(chat->hablarCon(std::nullopt)));
    EXPECT_EQ(chat->conAgente(), std::nullopt);
    // A refusal from the service leaves the agent as it was and logs "falló".
    servicio.guionAck("chat:send", QJsonArray{objeto(R"({"ok":false})")});
    EXPECT_FALSE(pruebas::esperar(chat->hablarCon(QString("Ventas"))));
    EXPECT_EQ(chat->conAgente(), std::nullopt);
    const QJsonArray enviados = eventosDe("chat:send");
    ASSERT_EQ(enviados.size(), 3);
    EXPECT_EQ(enviados.at(0).toObject(), objeto(R"({"text":"@Soporte"})"));
    EXPECT_EQ(enviados.at(1).toObject(), objeto(R"({"text":"/zentu"})"));
    EXPECT_TRUE(lineas.contains("[chat] hablar con Soporte: ok"));
    EXPECT_TRUE(lineas.contains("[chat] hablar con Ventas: falló"));
    // Switching agents makes no sound, whether it works or fails.
    EXPECT_TRUE(cues.isEmpty());

    // No reply within 15 s: not accepted.
    servicio.callarAck("chat:send");
    // With the acknowledgement silenced, the request ends only on its 15 s time-out: at 14.9 s it
    // is still open, at 15.1 s it reports `false`.
    auto r = lanzar(chat->hablarCon(QString("Lento")));
    ASSERT_TRUE(esperarHasta([&] { return eventosDe("chat:send").size() == 4; }));
    reloj.avanzar(14.9);
    girar(30);
    EXPECT_FALSE(r->hecho);
    reloj.avanzar(0.2);
    ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    EXPECT_EQ(r->valor, false);
}

TEST_F(ChatServicio, AgenteGuardadoSeLeeAlCrear) {
    Preferencias::almacen().setValue(kClave, "Cobranza");
    // Built without connecting: the stored agent is read in the constructor.
    ChatZentu otro(*canal, reloj);
    EXPECT_EQ(otro.conAgente(), std::optional<QString>("Cobranza"));
}

// ------------------------------------------------------------------ sending

TEST_F(ChatServicio, EnviarTexto) {
    arrancar();
    // Text of only whitespace is refused before anything is sent, with no cue.
    EXPECT_FALSE(pruebas::esperar(chat->enviar(" \n\t ")));
    EXPECT_TRUE(eventosDe("chat:send").isEmpty());
    EXPECT_TRUE(cues.isEmpty());

    // Sent trimmed, and the "enviado" cue plays as soon as the service accepts it.
    EXPECT_TRUE(pruebas::esperar(chat->enviar("  hola  \n")));
    EXPECT_EQ(eventosDe("chat:send").at(0).toObject(), objeto(R"({"text":"hola"})"));
    EXPECT_EQ(cues, QList<Cual>({Cual::enviado}));
    esperarMensajes(1);  // the service echoes the owner's message

    // The service's error text is logged verbatim, and the send reports `false`.
    servicio.guionAck("chat:send", QJsonArray{objeto(R"({"ok":false,"error":"Sin saldo"})")});
    EXPECT_FALSE(pruebas::esperar(chat->enviar("otra")));
    EXPECT_TRUE(lineas.contains("[chat] no se pudo enviar: Sin saldo"));

    servicio.callarAck("chat:send");
    auto r = lanzar(chat->enviar("nadie"));
    ASSERT_TRUE(esperarHasta([&] { return eventosDe("chat:send").size() == 3; }));
    // 20.1 virtual seconds pass the send's time-out; each of the two failures added an "error"
    // cue.
    reloj.avanzar(20.1);
    ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    EXPECT_EQ(r->valor, false);
    EXPECT_TRUE(lineas.contains("[chat] no se pudo enviar: sin respuesta"));
    EXPECT_EQ(cues, QList<Cual>({Cual::enviado, Cual::error, Cual::error}));
}

TEST_F(ChatServicio, FormasDeLosEnvios) {
    arrancar();
    // The explicit length 13 keeps the embedded zero byte and the \x01 in the content, so the
    // binary round trip is really checked.
    const QByteArray a("contenido A\x00\x01", 13), b("segundo B"), c("tercero");
    const QUrl ua = QUrl::fromLocalFile(archivo("informe.pdf", 0, a));
    const QUrl ub = QUrl::fromLocalFile(archivo("foto.png", 0, b));
    const QUrl uc = QUrl::fromLocalFile(archivo("sin_extension", 0, c));

    // One file with text: the payload has exactly "file" and "text", the text trimmed, the MIME
    // type taken from the ".pdf" extension.
    EXPECT_EQ(pruebas::esperar(chat->enviarArchivo(ua, "  mira  ")), std::nullopt);
    // Several files go as one "files" array in the given order; a name without an extension gets
    // "application/octet-stream".
    EXPECT_EQ(pruebas::esperar(chat->enviarArchivos({ub, uc, ua}, " tres ")), std::nullopt);
    EXPECT_EQ(pruebas::esperar(chat->enviarArchivos({uc}, "")), std::nullopt);  // one alone goes as "file"

    const QJsonArray enviados = eventosDe("chat:send");
    ASSERT_EQ(enviados.size(), 3);
    const QJsonObject uno = enviados.at(0).toObject();
    EXPECT_EQ(uno.value("text").toString(), "mira");
    EXPECT_EQ(uno.value("file").toObject().value("name").toString(), "informe.pdf");
    EXPECT_EQ(uno.value("file").toObject().value("mimeType").toString(), "application/pdf");
    EXPECT_EQ(ServicioSimulado::deBinario(uno.value("file").toObject().value("buffer")), a);
    EXPECT_EQ(uno.keys(), QStringList({"file", "text"}));

    const QJsonObject varios = enviados.at(1).toObject();
    EXPECT_EQ(varios.value("text").toString(), "tres");
    const QJsonArray lista = varios.value("files").toArray();
    ASSERT_EQ(lista.size(), 3);
    const QList<QByteArray> bytes{b, c, a};
    const QStringList nombres{"foto.png", "sin_extension", "informe.pdf"};
    const QStringList mimes{"image/png", "application/octet-stream", "application/pdf"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject e = lista.at(i).toObject();
        EXPECT_EQ(e.value("name").toString(), nombres[i]);
        EXPECT_EQ(e.value("mimeType").toString(), mimes[i]);
        EXPECT_EQ(ServicioSimulado::deBinario(e.value("buffer")), bytes[i]) << i;
    }
    EXPECT_EQ(enviados.at(2).toObject().value("file").toObject().value("name").toString(), "sin_extension");
    EXPECT_EQ(cues, QList<Cual>({Cual::enviado, Cual::enviado, Cual::enviado}));
}

// The service going away while a file is on its way: the sender learns it as the connection
// drops, with the cause, not after the upload's two minutes (the clock here does not move). An
// upload started while the service is away waits for it and goes once it is back.
TEST_F(ChatServicio, ElServicioQueSeVaAMitadDeUnaSubidaSeDiceEnSeguida) {
    arrancar();
    // 300000 bytes, so the upload is large while the connection drops.
    const QUrl uno = QUrl::fromLocalFile(archivo("factura.pdf", 0, QByteArray(300000, 'f')));
    const QUrl otro = QUrl::fromLocalFile(archivo("foto.png", 0, "png"));
    struct Caso {
        const char* como;
        std::function<QCoro::Task<std::optional<QString>>()> enviar;
        QString aviso;
    };
    const Caso casos[] = {
        {"un archivo", [&] { return chat->enviarArchivo(uno, "la de marzo"); }, ChatZentu::kConexionCortada},
        {"varios", [&] { return chat->enviarArchivos({uno, otro}, ""); }, ChatZentu::kConexionCortadaVarios},
    };
    const int puerto = servicio.puerto();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.como);
        servicio.olvidarEventos();
        // The service accepts but never answers "chat:send", so the send is still pending when the
        // service dies.
        servicio.control("POST", "ack", QJsonObject{{"evento", "chat:send"}, {"sinRespuesta", true}});
        cues.clear();
        auto r = lanzar(c.enviar());
        ASSERT_TRUE(esperarHasta([&] { return eventosDe("chat:send").size() == 1; }, 10000));
        ::kill(static_cast<pid_t>(servicio.pid()), SIGKILL);
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }, 10000));
        // Single and multiple sends report different texts for the same cut, each with one "error"
        // cue.
        EXPECT_EQ(*r->valor, std::optional<QString>(c.aviso));
        EXPECT_EQ(cues, QList<Cual>{Cual::error});
        servicio.detener();
        // Restarted on the port it had, and its chat reconfigured, because a new process starts
        // without the earlier configuration.
        ASSERT_TRUE(servicio.arrancar(puerto, {"--ping-intervalo", "300000", "--ping-espera", "300000"}));
        servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}, {"conMessageIds", true}});
        // Virtual seconds move one at a time, up to 40, so the channel's reconnect schedule can
        // run.
        for (int i = 0; i < 40 && !canal->listo(); ++i) {
            reloj.avanzar(1);
            esperarHasta([&] { return canal->listo(); }, 1500);
        }
        ASSERT_TRUE(canal->listo());
    }

    // Sent while the service is away: held, and sent when it comes back within the time-out.
    servicio.detener();
    ASSERT_TRUE(esperarHasta([&] { return !canal->listo(); }));
    // Started while the service is down: the channel queues it rather than failing it.
    auto r = lanzar(chat->enviarArchivo(otro, ""));
    ASSERT_TRUE(esperarHasta([&] { return canal->enCola() > 0; }));  // held
    ASSERT_TRUE(servicio.arrancar(puerto, {"--ping-intervalo", "300000", "--ping-espera", "300000"}));
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}, {"conMessageIds", true}});
    // The clock is moved only until the held upload completes, which stays within its time-out.
    for (int i = 0; i < 40 && !r->hecho; ++i) {
        reloj.avanzar(1);
        esperarHasta([&] { return r->hecho; }, 1500);
    }
    ASSERT_TRUE(r->hecho);
    EXPECT_EQ(*r->valor, std::nullopt);
}

TEST_F(ChatServicio, VariosSinMessageIdsVanUnoAUno) {
    // `conIds` false: acknowledgements of multi-file sends lack "messageIds".
    arrancar({}, {}, false);
    const QUrl u1 = QUrl::fromLocalFile(archivo("a.txt", 0, "A"));
    const QUrl u2 = QUrl::fromLocalFile(archivo("b.txt", 0, "B"));
    const QUrl u3 = QUrl::fromLocalFile(archivo("c.txt", 0, "C"));

    // "ok" true without "messageIds": every file alone, all with an empty text.
    EXPECT_EQ(pruebas::esperar(chat->enviarArchivos({u1, u2, u3}, "texto")), std::nullopt);
    EXPECT_TRUE(lineas.contains("[chat] el servidor no conoce `files`: van uno a uno (3)"));
    QJsonArray enviados = eventosDe("chat:send");
    // Four sends: index 0 is the combined "files" request with the text; 1 to 3 carry one file
    // each.
    ASSERT_EQ(enviados.size(), 4);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(enviados.at(i).toObject().value("text").toString(), "") << i;
        // `"ABC"[i - 1]` picks the single letter written into file i.
        EXPECT_EQ(ServicioSimulado::deBinario(enviados.at(i).toObject().value("file").toObject().value("buffer")),
                  QByteArray(1, "ABC"[i - 1]));
    }
    EXPECT_EQ(cues, QList<Cual>({Cual::enviado, Cual::enviado, Cual::enviado}));

    // "ok" false without "messageIds": the first file carries the text; the first failure stops.
    servicio.olvidarEventos();
    cues.clear();
    // Scripted acknowledgements for this round: the combined attempt gets `ok:false` without ids,
    // the first single file succeeds, and the second fails with "Muy raro".
    servicio.control("POST", "ack",
                     QJsonObject{{"evento", "chat:send"},
                                 {"cola", QJsonArray{QJsonArray{objeto(R"({"ok":false})")}, QJsonArray{objeto(R"({"ok":true})")},
                                                     QJsonArray{objeto(R"({"ok":false,"error":"Muy raro"})")}}}});
    // The first failure stops the round: the third file is never sent, and the error text is
    // returned.
    EXPECT_EQ(pruebas::esperar(chat->enviarArchivos({u1, u2, u3}, " hola ")), std::optional<QString>("Muy raro"));
    enviados = eventosDe("chat:send");
    ASSERT_EQ(enviados.size(), 3);
    // The text, trimmed, rides on the first single file; later files carry none.
    EXPECT_EQ(enviados.at(1).toObject().value("text").toString(), "hola");
    EXPECT_EQ(enviados.at(2).toObject().value("text").toString(), "");
    // One "enviado" for the file that went and one "error" for the failure that stopped the round.
    EXPECT_EQ(cues, QList<Cual>({Cual::enviado, Cual::error}));
}

TEST_F(ChatServicio, FallosDeEnvioDeArchivos) {
    arrancar();
    const QUrl u1 = QUrl::fromLocalFile(archivo("a.txt", 0, "A"));
    const QUrl u2 = QUrl::fromLocalFile(archivo("b.txt", 0, "B"));
    struct Caso {
        const char* nombre;
        QJsonArray acuse;  // empty: none within the time-out
        bool varios;
        std::optional<QString> resultado;
        QString linea;
    };
    // A non-string "error" (7) is logged as "7", while the caller gets the generic text. For
    // several files, a missing "ok" with empty "messageIds" counts as no answer.
    const std::vector<Caso> casos = {
        {"uno con error", QJsonArray{objeto(R"({"ok":false,"error":"Formato no"})")}, false, "Formato no",
         "[chat] no se pudo enviar el archivo: Formato no"},
        {"uno sin error", QJsonArray{objeto(R"({"ok":false,"error":7})")}, false, ChatZentu::kNoSeEnvioArchivo,
         "[chat] no se pudo enviar el archivo: 7"},
        {"uno sin acuse", QJsonArray{}, false, ChatZentu::kNoSeEnvioArchivo,
         "[chat] no se pudo enviar el archivo: sin respuesta"},
        {"varios con error", QJsonArray{objeto(R"({"ok":false,"messageIds":[],"error":"Lleno"})")}, true, "Lleno",
         "[chat] no se pudieron enviar los archivos: Lleno"},
        {"varios sin error", QJsonArray{objeto(R"({"messageIds":[]})")}, true, ChatZentu::kNoSeEnviaron,
         "[chat] no se pudieron enviar los archivos: sin respuesta"},
        {"varios sin acuse", QJsonArray{}, true, ChatZentu::kNoSeEnviaron,
         "[chat] no se pudieron enviar los archivos: sin respuesta"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        cues.clear();
        lineas.clear();
        servicio.olvidarEventos();
        if (c.acuse.isEmpty()) servicio.callarAck("chat:send");
        else servicio.guionAck("chat:send", c.acuse);
        auto r = lanzar(c.varios ? chat->enviarArchivos({u1, u2}, "x") : chat->enviarArchivo(u1, "x"));
        ASSERT_TRUE(esperarHasta([&] { return !eventosDe("chat:send").isEmpty(); }));
        if (c.acuse.isEmpty()) {
            // Time-outs differ: 120 s for one file, 180 s for several; 0.1 s before each the send
            // must still be open.
            reloj.avanzar(c.varios ? 179.9 : 119.9);
            girar(30);
            EXPECT_FALSE(r->hecho);
            reloj.avanzar(0.2);
        }
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
        EXPECT_EQ(*r->valor, c.resultado);
        EXPECT_EQ(lineas, QStringList({c.linea}));
        // Each failure gives exactly one log line and one "error" cue.
        EXPECT_EQ(cues, QList<Cual>({Cual::error}));
    }
}

// Limits are taken from the file system (sparse files: nothing is written or read), so files far
// beyond the limit are refused without being read.
TEST_F(ChatServicio, LimitesDeTamano) {
    arrancar();
    const qint64 mib = 1024 * 1024;
    // Exactly the size limit, and one byte over it, both as sparse files.
    const QUrl justo = QUrl::fromLocalFile(archivo("justo.bin", ChatZentu::kLimiteBytes));
    const QUrl unoMas = QUrl::fromLocalFile(archivo("uno-mas.bin", ChatZentu::kLimiteBytes + 1));
    const QUrl veinte1 = QUrl::fromLocalFile(archivo("v1.bin", 20 * mib));
    const QUrl veinte2 = QUrl::fromLocalFile(archivo("v2.bin", 20 * mib));
    const QUrl veinte3 = QUrl::fromLocalFile(archivo("v3.bin", 20 * mib));
    const QUrl falta = QUrl::fromLocalFile(dir.path() + "/no-existe.txt");
    QList<QUrl> enormes;
    // Ten sparse 64 GiB files: refused by size alone, so their contents are never read.
    for (int i = 0; i < 10; ++i) enormes << QUrl::fromLocalFile(archivo(QString("enorme%1.bin").arg(i), 64LL << 30));

    struct Caso {
        const char* nombre;
        QList<QUrl> archivos;
        std::optional<QString> resultado;
    };
    // Three 20 MiB files exceed the joint limit, while 20 + 5 MiB fits below. A missing file alone
    // gives the generic text; among others it is named.
    const std::vector<Caso> casos = {
        {"uno de más", {unoMas}, ChatZentu::kArchivoGrande},
        {"uno enorme", {enormes[0]}, ChatZentu::kArchivoGrande},
        {"tres de 20 MiB", {veinte1, veinte2, veinte3}, ChatZentu::kJuntosGrandes},
        {"diez enormes", enormes, ChatZentu::kJuntosGrandes},
        {"falta uno solo", {falta}, ChatZentu::kNoSeLeyo},
        {"falta el segundo", {veinte1, falta}, ChatZentu::noSeLeyoNombre("no-existe.txt")},
        {"carpeta", {QUrl::fromLocalFile(dir.path())}, ChatZentu::kNoSeLeyo},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(pruebas::esperar(chat->enviarArchivos(c.archivos, "t")), c.resultado);
    }
    // No refusal above reached the service, played a sound or logged a send failure.
    EXPECT_TRUE(eventosDe("chat:send").isEmpty());
    EXPECT_TRUE(cues.isEmpty());
    EXPECT_TRUE(lineas.filter("no se pud").isEmpty());

    // Exactly the limit goes out, alone and as two files together.
    EXPECT_EQ(pruebas::esperar(chat->enviarArchivo(justo, "")), std::nullopt);
    // 20 MiB plus 5 MiB goes out as one "files" request in the given order.
    EXPECT_EQ(pruebas::esperar(chat->enviarArchivos({veinte1, QUrl::fromLocalFile(archivo("resto.bin", 5 * mib))}, "")),
              std::nullopt);
    const QJsonArray enviados = eventosDe("chat:send");
    ASSERT_EQ(enviados.size(), 2);
    EXPECT_EQ(ServicioSimulado::deBinario(enviados.at(0).toObject().value("file").toObject().value("buffer")).size(),
              ChatZentu::kLimiteBytes);
    const QJsonArray dos = enviados.at(1).toObject().value("files").toArray();
    EXPECT_EQ(dos.at(0).toObject().value("name").toString(), "v1.bin");
    EXPECT_EQ(dos.at(1).toObject().value("name").toString(), "resto.bin");
}

TEST_F(ChatServicio, Preparados) {
    arrancar();
    QList<QUrl> ocho, cuatro;
    // Eight files of 10 bytes each, staged below.
    for (int i = 0; i < 8; ++i) ocho << QUrl::fromLocalFile(archivo(QString("f%1").arg(i), 10));
    // `ocho[3]` is already staged, so of this list only n1 and n2 fit under ten; n3 is refused
    // with `kHastaDiez`.
    cuatro << ocho[3] << QUrl::fromLocalFile(archivo("n1", 10)) << QUrl::fromLocalFile(archivo("n2", 10))
           << QUrl::fromLocalFile(archivo("n3", 10));
    EXPECT_EQ(chat->agregar(ocho), std::nullopt);
    EXPECT_EQ(chat->agregar(cuatro), ChatZentu::kHastaDiez);
    ASSERT_EQ(chat->pendientes().size(), 10);
    EXPECT_EQ(chat->pendientes().mid(8), QList<QUrl>({cuatro[1], cuatro[2]}));

    // `std::nullopt` clears all staged files.
    chat->setPendiente(std::nullopt);
    EXPECT_TRUE(chat->pendientes().isEmpty());
    // A duplicate in the same call is staged once.
    EXPECT_EQ(chat->agregar({ocho[0], ocho[0]}), std::nullopt);
    EXPECT_EQ(chat->pendientes(), QList<QUrl>({ocho[0]}));
    int cambios = 0;
    QObject::connect(chat.get(), &ChatZentu::pendientesCambio, [&] { ++cambios; });
    // Re-staging a file already there emits no change signal; a new file is appended, not swapped
    // in.
    chat->setPendiente(ocho[0]);
    EXPECT_EQ(cambios, 0);
    chat->setPendiente(ocho[1]);
    EXPECT_EQ(chat->pendientes(), QList<QUrl>({ocho[0], ocho[1]}));
}

// What could never be sent is refused when it is staged, with the texts a send would give.
TEST_F(ChatServicio, LoQueNoSePuedeEnviarNoSePrepara) {
    arrancar();
    const QString fifo = dir.path() + "/tubo";
    // A named pipe: it exists but is not a regular file, so it must be refused.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("carpeta"));
    const QString ilegible = archivo("ilegible.txt", 10);
    // Write-only permission, so a non-root process cannot read the file.
    ASSERT_TRUE(QFile::setPermissions(ilegible, QFile::WriteOwner));
    const bool soyRoot = ::geteuid() == 0;  // root reads it anyway
    struct Caso {
        const char* que;
        QUrl url;
        std::optional<QString> solo;  // staged alone
        std::optional<QString> entreOtros;
    };
    const std::vector<Caso> casos = {
        {"dirección vacía", QUrl(), ChatZentu::kNoSeLeyo, ChatZentu::kNoSeLeyo},
        {"file:// sin ruta", QUrl("file://"), ChatZentu::kNoSeLeyo, ChatZentu::kNoSeLeyo},
        {"no es un archivo local", QUrl("https://x.example/a.pdf"), ChatZentu::kNoSeLeyo, ChatZentu::noSeLeyoNombre("a.pdf")},
        {"no existe", QUrl::fromLocalFile(dir.path() + "/no.pdf"), ChatZentu::kNoSeLeyo, ChatZentu::noSeLeyoNombre("no.pdf")},
        {"tubería", QUrl::fromLocalFile(fifo), ChatZentu::kNoSeLeyo, ChatZentu::noSeLeyoNombre("tubo")},
        {"carpeta", QUrl::fromLocalFile(dir.path() + "/carpeta"), ChatZentu::kNoSeLeyo,
         ChatZentu::noSeLeyoNombre("carpeta")},
        {"3 GB", QUrl::fromLocalFile(archivo("enorme.mov", 3LL << 30)), ChatZentu::kArchivoGrande, ChatZentu::kArchivoGrande},
        {"un byte de más", QUrl::fromLocalFile(archivo("justo+1.bin", ChatZentu::kLimiteBytes + 1)),
         ChatZentu::kArchivoGrande, ChatZentu::kArchivoGrande},
        {"sin permiso de lectura", QUrl::fromLocalFile(ilegible),
         soyRoot ? std::nullopt : std::optional<QString>(ChatZentu::kNoSeLeyo),
         soyRoot ? std::nullopt : std::optional<QString>(ChatZentu::noSeLeyoNombre("ilegible.txt"))},
        {"justo 45 MB", QUrl::fromLocalFile(archivo("justo.bin", ChatZentu::kLimiteBytes)), std::nullopt, std::nullopt},
    };
    const QUrl bueno = QUrl::fromLocalFile(archivo("bueno.txt", 10));
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        chat->setPendiente(std::nullopt);
        // The static check gives the same answer as staging does.
        EXPECT_EQ(ChatZentu::rechazo(c.url), c.solo);
        EXPECT_EQ(chat->agregar({c.url}), c.solo);
        EXPECT_EQ(chat->pendientes().contains(c.url), !c.solo);
        // Among others: the good ones are staged, the refused one named.
        chat->setPendiente(std::nullopt);
        // The good file is staged either way; the refused one is left out and reported.
        EXPECT_EQ(chat->agregar({bueno, c.url}), c.entreOtros);
        const QList<QUrl> quedan = c.entreOtros ? QList<QUrl>({bueno}) : QList<QUrl>({bueno, c.url});
        EXPECT_EQ(chat->pendientes(), quedan);
        // From outside, nothing is staged either.
        chat->setPendiente(std::nullopt);
        // `setPendiente` applies the same check, but it reports nothing.
        chat->setPendiente(c.url);
        EXPECT_EQ(chat->pendientes().isEmpty(), c.solo.has_value());
    }
}

// ------------------------------------------------------------------ ask and wait (virtual time)

class PreguntarYEsperar : public ChatServicio {
protected:
    // Starts the question and waits (in real time) until the service has it; the clock stands still.
    // Counts from what was sent and shown before: a second question in one test must not take the
    // first one's send and echo for its own, or its answer could come before it waits.
    std::shared_ptr<Resultado<std::optional<QString>>> preguntar(double tope) {
        // Baselines taken before the question, so that an earlier question's send or echo is not
        // read as this one's.
        const auto enviadas = eventosDe("chat:send").size();
        const auto vistos = chat->mensajes().size();
        auto r = lanzar(chat->preguntarYEsperar("¿Cómo vamos?", tope));
        EXPECT_TRUE(esperarHasta([&] { return r->hecho || eventosDe("chat:send").size() > enviadas; }));
        // The owner's question is echoed into the list; the wait is bounded because a question
        // that fails may never echo.
        esperarHasta([&] { return r->hecho || chat->mensajes().size() > vistos; }, 2000);  // the echo
        girar(30);
        // `t0` marks the virtual time at which the wait started, for measuring how long it took.
        t0 = reloj.segundos();
        return r;
    }
    // Half a second of virtual time, and the loop turned so that the wait takes its look.
    void paso() {
        reloj.avanzar(0.5);
        // Several turns give the wait's timer, and whatever it wakes, time to run.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void agente(const QString& id, const QString& texto) {
        const int n = static_cast<int>(chat->mensajes().size());
        // The agent's message is stamped with the virtual clock's current time, so it falls after
        // the question.
        empujar(mensaje(id, texto, true, reloj.ahora().toString(Qt::ISODateWithMs), "Zentu"));
        esperarMensajes(n + 1);
    }
    void estado(const char* s) {
        servicio.emitir("agent:status", QJsonArray{QJsonObject{{"dashboard", true}, {"status", s}}});
        asentar();
    }
    // Virtual seconds at which the current question began waiting.
    double t0 = 0;
};

TEST_F(PreguntarYEsperar, DosRespuestasYSilencio) {
    // An agent answer that predates the question must not be taken as its reply.
    arrancar(QJsonArray{mensaje("viejo", "respuesta vieja", true, "2025-01-01T00:00:00Z", "Zentu")});
    auto r = preguntar(90);
    estado("processing");
    paso();
    agente("r1", "Primera **parte**");
    paso();
    paso();
    agente("r2", "Segunda parte: https://x.y/z");
    estado("idle");
    double fin = 0;
    for (int i = 0; i < 400 && !r->hecho; ++i) {
        paso();
        if (r->hecho) fin = reloj.segundos() - t0;
    }
    ASSERT_TRUE(r->hecho);
    // The two answers are joined with a blank line, the "**" marks are removed, and the link is
    // replaced by "el enlace".
    EXPECT_EQ(*r->valor, std::optional<QString>("Primera parte\n\nSegunda parte: el enlace"));
    // The look at 2 s saw the second answer; the first look more than 2.5 s later is at 5 s.
    EXPECT_DOUBLE_EQ(fin, 5.0);
}

TEST_F(PreguntarYEsperar, MientrasEscribeSigueHastaElTope) {
    arrancar();
    // A 10 s limit, with the agent left in "processing" throughout.
    auto r = preguntar(10);
    estado("processing");
    paso();
    agente("r1", "Voy a medias");
    while (!r->hecho && reloj.segundos() - t0 < 20) paso();
    ASSERT_TRUE(r->hecho);
    EXPECT_GE(reloj.segundos() - t0, 10.0);
    EXPECT_LE(reloj.segundos() - t0, 10.5);
    // The limit ends the wait, with 0.5 s steps landing it between 10 and 10.5 s, and the partial
    // answer is returned.
    EXPECT_EQ(*r->valor, std::optional<QString>("Voy a medias"));
}

TEST_F(PreguntarYEsperar, SinRespuestaYRespuestasVacias) {
    arrancar();
    {
        // No answer at all: the wait runs to its 90 s limit and returns nothing.
        auto r = preguntar(90);
        while (!r->hecho && reloj.segundos() - t0 < 100) paso();
        ASSERT_TRUE(r->hecho);
        EXPECT_GE(reloj.segundos() - t0, 90.0);
        EXPECT_LE(reloj.segundos() - t0, 90.5);
        EXPECT_EQ(*r->valor, std::nullopt);
    }
    {
        // Only Markdown marks: nothing to say. The owner's own messages never count.
        auto r = preguntar(90);
        // An answer of only Markdown marks ends the wait within 5 s, yet leaves nothing to return.
        agente("r9", "**");
        empujar(mensaje("yo2", "soy el dueño", false, reloj.ahora().toString(Qt::ISODateWithMs)));
        while (!r->hecho && reloj.segundos() - t0 < 100) paso();
        ASSERT_TRUE(r->hecho);
        EXPECT_LE(reloj.segundos() - t0, 5.0);
        EXPECT_EQ(*r->valor, std::nullopt);
    }
    {
        // A question that is not sent gives none at once.
        auto r = lanzar(chat->preguntarYEsperar("   ", 90));
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
        EXPECT_EQ(*r->valor, std::nullopt);
    }
    {
        // tope 0: the answer is taken right after the question was accepted.
        auto r = lanzar(chat->preguntarYEsperar("¿ya?", 0));
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
        EXPECT_EQ(*r->valor, std::nullopt);
    }
}

// A question asked while the service is away takes the road of a typed message: the channel
// holds it and sends it once the service is back within the send's 20 s; past them it was not
// sent, and the caller is told so, never that the answer is slow.
TEST_F(PreguntarYEsperar, ConElServicioFuera) {
    arrancar();
    const int puerto = servicio.puerto();
    servicio.detener();
    ASSERT_TRUE(esperarHasta([&] { return !canal->listo(); }));
    {
        // `preguntar` tells an unsent question apart from a missing answer through `noEnviada`.
        auto r = lanzar(chat->preguntar("¿Sigues ahí?", 90));
        ASSERT_TRUE(esperarHasta([&] { return canal->enCola() > 0; }));  // held
        // Past the send's 20 s the held question is given up.
        reloj.avanzar(20.1);
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
        EXPECT_EQ(r->valor->respuesta, std::nullopt);
        EXPECT_EQ(r->valor->noEnviada,
                  std::optional<QString>("Zentu AI no tiene conexión con el servicio; la pregunta no quedó en el chat."));
        EXPECT_TRUE(lineas.contains("[chat] no se pudo enviar: sin conexión con el servicio"));
    }
    // Back within the send's time: the question goes out and its answer comes back.
    auto r = lanzar(chat->preguntar("¿Y ahora?", 90));
    ASSERT_TRUE(esperarHasta([&] { return canal->enCola() > 0; }));  // held
    ASSERT_TRUE(servicio.arrancar(puerto, {"--ping-intervalo", "300000", "--ping-espera", "300000"}));
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}, {"conMessageIds", true}});
    // The channel tries again on its own schedule (a few seconds of the clock).
    for (int i = 0; i < 15 && !canal->listo(); ++i) {
        reloj.avanzar(1);
        esperarHasta([&] { return canal->listo(); }, 1500);
    }
    ASSERT_TRUE(canal->listo());
    ASSERT_TRUE(esperarHasta([&] { return !eventosDe("chat:send").isEmpty(); }));
    EXPECT_EQ(eventosDe("chat:send").at(0).toObject().value("text").toString(), "¿Y ahora?");
    // Sent but not yet answered, so the wait is still running.
    EXPECT_FALSE(r->hecho);
    asentar();
    // Time is measured from the moment the question actually went out.
    t0 = reloj.segundos();
    agente("r1", "Aquí sigo");
    estado("idle");
    while (!r->hecho && reloj.segundos() - t0 < 10) paso();
    ASSERT_TRUE(r->hecho);
    EXPECT_EQ(r->valor->respuesta, std::optional<QString>("Aquí sigo"));
    EXPECT_EQ(r->valor->noEnviada, std::nullopt);
}

// Asks that overlap: the agent's answers carry no mark of their question, so only one waits at a
// time and takes only the answer to its own question; the others are refused at once, unsent.
TEST_F(PreguntarYEsperar, UnaPreguntaALaVez) {
    arrancar();
    const QStringList preguntas{"¿uno?", "¿dos?", "¿tres?"};
    std::vector<std::shared_ptr<Resultado<std::optional<QString>>>> r;
    // All three start together; only the first is sent, and the other two are refused at once.
    for (const QString& p : preguntas) r.push_back(lanzar(chat->preguntarYEsperar(p, 90)));
    ASSERT_TRUE(esperarHasta([&] { return !eventosDe("chat:send").isEmpty(); }));
    girar(200);  // the other questions, if they went out, have arrived too
    const QJsonArray enviadas = eventosDe("chat:send");
    for (int i = 0; i < enviadas.size(); ++i)
        agente(QString("r%1").arg(i), "Respuesta a " + enviadas.at(i).toObject().value("text").toString());
    estado("idle");
    // At most 20 steps (10 s) for all three results.
    for (int i = 0; i < 20 && !(r[0]->hecho && r[1]->hecho && r[2]->hecho); ++i) paso();
    ASSERT_TRUE(r[0]->hecho && r[1]->hecho && r[2]->hecho);
    EXPECT_EQ(*r[0]->valor, std::optional<QString>("Respuesta a ¿uno?"));
    EXPECT_EQ(*r[1]->valor, std::nullopt);
    EXPECT_EQ(*r[2]->valor, std::nullopt);
    EXPECT_EQ(enviadas.size(), 1);
    // Two refusals, one for each question that arrived while another was waiting.
    EXPECT_EQ(lineas.count("[chat] pregunta rechazada: otra espera aún su respuesta"), 2);

    // Once the first has its answer, the next question is taken again.
    auto otra = preguntar(90);
    agente("r9", "Vamos bien");
    while (!otra->hecho && reloj.segundos() - t0 < 10) paso();
    ASSERT_TRUE(otra->hecho);
    EXPECT_EQ(*otra->valor, std::optional<QString>("Vamos bien"));
}

// The probe fetches the newest attachment and only logs what came back.
TEST_F(ChatServicio, PruebaDeAdjuntos) {
    // Of the two attachments, "nuevo.pdf" is the newer one; the text message after it has no
    // attachment.
    arrancar(QJsonArray{
        QJsonObject{{"messageId", "i1"}, {"type", "image"}, {"mediaUrl", "/u/viejo.png"}, {"timestamp", "2025-03-01T12:00:00Z"}},
        QJsonObject{{"messageId", "i2"}, {"type", "document"}, {"mediaUrl", "/u/nuevo.pdf"}, {"fileName", "nuevo.pdf"},
                    {"timestamp", "2025-03-01T12:00:05Z"}},
        mensaje("t", "texto al final", true, "2025-03-01T12:00:09Z", "Zentu")});
    // The service serves that path with status 200 and five bytes of body.
    servicio.responder("GET", "/u/nuevo.pdf", QJsonObject{{"estado", 200}, {"texto", "12345"}});
    const auto antes = chat->mensajes();
    {
        auto r = lanzar(chat->probarAdjuntos());
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    }
    EXPECT_TRUE(lineas.contains("[chat] prueba de adjunto «nuevo.pdf»: estado 200 · 5 bytes"));
    // The probe only logs; the conversation is left exactly as before.
    EXPECT_EQ(chat->mensajes(), antes);

    // A fetch that cannot connect logs status 0 and 0 bytes.
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{QJsonObject{
                                                      {"messageId", "x"}, {"type", "image"},
                                                      {"mediaUrl", "http://127.0.0.1:1/nada.png"}}}}});
    {
        auto r = lanzar(chat->cargar());
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    }
    {
        auto r = lanzar(chat->probarAdjuntos());
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    }
    EXPECT_TRUE(lineas.contains("[chat] prueba de adjunto «Imagen»: estado 0 · 0 bytes"));

    // Nothing to fetch without attachments.
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{mensaje("s", "solo texto", false, "2025-03-01T12:00:00Z")}}});
    {
        auto r = lanzar(chat->cargar());
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    }
    // Both records cleared, so the checks below see only what this probe did.
    servicio.olvidarPeticiones();
    lineas.clear();
    {
        auto r = lanzar(chat->probarAdjuntos());
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    }
    EXPECT_TRUE(lineas.isEmpty());
    // With no attachment, no log line is written and no request reaches the service.
    EXPECT_TRUE(servicio.peticiones().isEmpty());
}
