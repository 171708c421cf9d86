#include "zentu/conexion/CanalEnVivo.h"

#include "comun/Ayudas.h"
#include "comun/Red.h"
#include "comun/ServicioSimulado.h"
#include "plataforma/base/Registro.h"
#include "plataforma/base/Reloj.h"
#include "zentu/conexion/SocketCanal.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using pruebas::esperarHasta;

namespace {

// An argument that is not a JSON object, including text that does not parse, gives an empty
// QJsonObject. The expected values in the tables below are built with it.
QJsonObject objeto(const char* json) { return QJsonDocument::fromJson(json).object(); }

// The outcome of a request started now and finished later, on the event loop.
struct Resultado {
    // Set only after the awaited task has returned, so `valor` means something only once this is
    // true. Done with no value is how a failure, a refusal or a time-out shows.
    bool hecho = false;
    std::optional<QJsonObject> valor;
};

// Holds the Resultado through a shared_ptr, so the record outlives the test's own copy for as long
// as this coroutine still needs to write it.
QCoro::Task<void> completar(QCoro::Task<std::optional<QJsonObject>> tarea, std::shared_ptr<Resultado> r) {
    r->valor = co_await std::move(tarea);
    r->hecho = true;
}

std::shared_ptr<Resultado> lanzar(QCoro::Task<std::optional<QJsonObject>> tarea) {
    auto r = std::make_shared<Resultado>();
    // The task object is not kept. The tests rely on `completar` going on by itself and setting
    // `hecho` once the channel's task finishes on the event loop.
    [[maybe_unused]] auto t = completar(std::move(tarea), r);
    return r;
}

// The "[canal]" lines the channel writes during one test.
class Lineas {
public:
    Lineas() {
        // The observer captures `this`. The destructor replaces it with an empty function so
        // Registro stops calling into a Lineas that is gone.
        Registro::observar([this](const QString& l) {
            // Lines with any other tag are dropped, so a test's expectations see only the
            // channel's own log.
            if (l.startsWith(QLatin1String("[canal]"))) lineas_ << l;
        });
    }
    ~Lineas() { Registro::observar({}); }
    const QStringList& todas() const { return lineas_; }
    bool hay(const QString& l) const { return lineas_.contains(l); }
    // Counts exact matches. Tests use it to prove a line was written exactly once, for example one
    // "conectado" per connection.
    int cuantas(const QString& l) const { return static_cast<int>(lineas_.count(l)); }
    bool esperar(const QString& l, int ms = 5000) const {
        // Polls until the line appears, for 5 s by default. Returns false if it never does.
        return esperarHasta([&] { return hay(l); }, ms);
    }
    // Lets a test check only the lines written after this point, for example after a first round
    // of failures.
    void olvidar() { lineas_.clear(); }

private:
    QStringList lineas_;
};

// A scripted peer: one loopback port that answers the path lookup itself and hands WebSocket
// upgrades to a QWebSocketServer, so a test can play a broken or hostile service packet by packet.
class PuertoCrudo : public QObject {
public:
    struct Conexion {
        // ws is a QPointer, so it becomes null when the socket is deleted. textos and binarios
        // grow in arrival order. codigoCierre stays -1 until the socket disconnects.
        QPointer<QWebSocket> ws;
        QStringList textos;
        QList<QByteArray> binarios;
        int codigoCierre = -1;
        bool cerrada = false;
    };

    PuertoCrudo() : servidorWs_(QStringLiteral("prueba"), QWebSocketServer::NonSecureMode) {
        // Port 0 lets the system choose a free loopback port; url() reports whichever one it
        // chose.
        tcp_.listen(QHostAddress::LocalHost, 0);
        connect(&tcp_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = tcp_.nextPendingConnection()) {
                // Every readyRead calls leer again, so a request that arrives in pieces is only
                // handled once its headers are complete.
                connect(s, &QTcpSocket::readyRead, this, [this, s] { leer(s); });
            }
        });
        connect(&servidorWs_, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* ws = servidorWs_.nextPendingConnection()) nueva(ws);
        });
    }

    // The channel is given a plain http URL. The path lookup and the WebSocket upgrade both reach
    // this one port.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(tcp_.serverPort()); }

    // What the path lookup answers.
    int estado = 200;
    // The default body names a path, as a working service does. Tests change `estado` and `cuerpo`
    // to play a failing or malformed lookup.
    QByteArray cuerpo = R"({"path":"/socket.io"})";
    bool retener = false;  // hold lookups until liberar()
    // Counts plain HTTP lookups only; upgrades are never counted.
    int consultas = 0;
    // Sent as soon as a socket opens (nothing when empty).
    QString apertura = QStringLiteral(R"(0{"sid":"s1","upgrades":[],"pingInterval":25000,"pingTimeout":20000})");

    // unique_ptr keeps each Conexion at a fixed address as the vector grows, because the lambdas
    // in `nueva` hold raw pointers to them. Entries are never removed, so closed connections stay
    // listed.
    std::vector<std::unique_ptr<Conexion>> conexiones;

    // Needs at least one connection: calling back() on an empty vector is undefined.
    Conexion& ultima() { return *conexiones.back(); }
    // Sends on the most recent connection, whose socket must still exist.
    void enviar(const QString& texto) { ultima().ws->sendTextMessage(texto); }
    bool esperarConexiones(size_t n, int ms = 5000) {
        // Counts every connection ever opened, closed ones included, so after a reconnection a
        // test waits for n + 1.
        return esperarHasta([&] { return conexiones.size() >= n; }, ms);
    }
    // Waits until the last connection has received `n` text messages.
    bool esperarTextos(int n, int ms = 5000) {
        // The emptiness check guards `ultima()` while no socket has opened yet.
        return esperarHasta([&] { return !conexiones.empty() && ultima().textos.size() >= n; }, ms);
    }
    void liberar() {
        // Each held lookup gets the `estado` and `cuerpo` in force now, not those in force when it
        // arrived. The QPointer skips sockets deleted in the meantime.
        for (auto& s : retenidas_) {
            if (s) responder(s);
        }
        retenidas_.clear();
    }

private:
    void leer(QTcpSocket* s) {
        // peek leaves the bytes in the socket, so for an upgrade the WebSocket server can read the
        // whole handshake itself. Until the blank line that ends the headers has arrived, nothing
        // is done.
        const QByteArray visto = s->peek(s->bytesAvailable());
        if (!visto.contains("\r\n\r\n")) return;
        // The header match is made case-insensitive by lowering the text. readyRead is
        // disconnected first so leer never runs again on a socket the WebSocket server now reads.
        if (visto.toLower().contains("upgrade: websocket")) {
            QObject::disconnect(s, nullptr, this, nullptr);
            servidorWs_.handleConnection(s);
            return;
        }
        // The lookup request is consumed whole and counted; its path and body are not looked at.
        s->readAll();
        ++consultas;
        if (retener) {
            retenidas_.push_back(s);
        } else {
            responder(s);
        }
    }

    void responder(QTcpSocket* s) {
        // The reason phrase is always "X", and Content-Length is cuerpo's size in bytes. With
        // "Connection: close" and disconnectFromHost, each lookup gets exactly one answer.
        const QByteArray http = "HTTP/1.1 " + QByteArray::number(estado) +
                                " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                QByteArray::number(cuerpo.size()) + "\r\n\r\n" + cuerpo;
        s->write(http);
        s->disconnectFromHost();
    }

    void nueva(QWebSocket* ws) {
        auto c = std::make_unique<Conexion>();
        Conexion* p = c.get();
        p->ws = ws;
        // Parenting to the peer makes the socket go when the peer goes, at the end of each test.
        ws->setParent(this);
        connect(ws, &QWebSocket::textMessageReceived, this, [p](const QString& t) { p->textos << t; });
        connect(ws, &QWebSocket::binaryMessageReceived, this, [p](const QByteArray& b) { p->binarios << b; });
        // The close code is read as the socket disconnects. A test then checks 1000 for the
        // channel's own close and 1001 when it gives the connection up.
        connect(ws, &QWebSocket::disconnected, this, [p, ws] {
            p->cerrada = true;
            p->codigoCierre = ws->closeCode();
        });
        conexiones.push_back(std::move(c));
        // The open packet goes out at once unless `apertura` is empty, which lets a test withhold
        // it and watch the watchdog.
        if (!apertura.isEmpty()) ws->sendTextMessage(apertura);
    }

    QTcpServer tcp_;
    QWebSocketServer servidorWs_;
    std::vector<QPointer<QTcpSocket>> retenidas_;
};

// The Socket.IO connect packet the channel must send first on every socket. It carries the token
// that SetUp puts in the Cuenta.
const QString kConecta = QStringLiteral(R"(40{"token":"token-bueno"})");

// A channel against the scripted peer, in virtual time.
class CanalCrudo : public ::testing::Test {
protected:
    // A new channel for each test, against this test's peer, with the token kConecta expects, on
    // the virtual clock. It does not connect yet.
    void SetUp() override { canal = std::make_unique<CanalEnVivo>(Cuenta{peer.url(), "token-bueno", "d@n.mx", "N"}, reloj); }

    // Connects and waits for the connect packet (and, when `aceptar`, makes the channel ready).
    void conectar(bool aceptar = true) {
        // Counting from the connections already made lets `conectar` be used again after a
        // reconnection.
        const size_t antes = peer.conexiones.size();
        canal->conectar();
        ASSERT_TRUE(peer.esperarConexiones(antes + 1));
        ASSERT_TRUE(peer.esperarTextos(1));
        // The connect packet must be the first text on the new socket: a queued event sent ahead
        // of it would fail here.
        ASSERT_EQ(peer.ultima().textos.back(), kConecta);
        if (aceptar) {
            // The peer's connect acknowledgement. `listo()` turns true only after this; with
            // `aceptar` false the channel stays connected but not ready.
            peer.enviar(QStringLiteral(R"(40{"sid":"abc"})"));
            ASSERT_TRUE(esperarHasta([&] { return canal->listo(); }));
        }
    }

    // Delivers one packet and lets the channel handle it (a ping after it proves it was read).
    void paquete(const QString& texto) {
        peer.enviar(texto);
        // Sending alone does not prove the channel has read the packet, so a ping follows.
        latido();
    }
    // A ping and its answer: what the channel had handled and sent before it has then arrived.
    void latido() {
        // Messages on one socket are handled in order. So once the pong "3" is the last text, the
        // packet sent before the ping has been handled, and whatever the channel sent in answer to
        // it has arrived.
        const int antes = static_cast<int>(peer.ultima().textos.size());
        peer.enviar(QStringLiteral("2"));
        ASSERT_TRUE(esperarHasta([&] { return peer.ultima().textos.size() > antes && peer.ultima().textos.back() == "3"; }));
        // The pong is dropped, so tests can compare `textos` as if no ping had been exchanged.
        peer.ultima().textos.removeLast();
    }

    Lineas lineas;
    RelojVirtual reloj;
    PuertoCrudo peer;
    std::unique_ptr<CanalEnVivo> canal;
};

// A channel against the real Socket.IO 4 server of the stand-in service.
class CanalServicio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servicio.arrancar());
        canal = std::make_unique<CanalEnVivo>(servicio.cuenta(), reloj);
    }
    void conectar() {
        canal->conectar();
        // Up to 10 s, since the real server may take longer to accept than the scripted peer.
        ASSERT_TRUE(esperarHasta([&] { return canal->listo(); }, 10000));
    }
    QJsonArray eventosDe(const QString& nombre) {
        // Keeps the entries of the service's record whose "evento" matches, in the order the
        // service received them.
        QJsonArray r;
        for (const auto& e : servicio.eventos()) {
            if (e.toObject().value("evento").toString() == nombre) r.append(e);
        }
        return r;
    }
    // A request the service acknowledges: everything the channel sent before it has then arrived.
    bool alDia() { return pruebas::esperar(canal->pedir(QStringLiteral("prueba:al-dia"), {}, 8)).has_value(); }

    Lineas lineas;
    RelojVirtual reloj;
    ServicioSimulado servicio;
    std::unique_ptr<CanalEnVivo> canal;
};

}  // namespace

// ------------------------------------------------------------------ against the real server

// The stand-in's record of what it received can keep only its last entries, or nothing.
TEST_F(CanalServicio, ElRegistroDelServicioSeLimita) {
    // The limit applies to the records of the events that follow, so the channel connects first.
    conectar();
    struct Caso {
        std::optional<int> maximo;
        QList<int> quedan;
    };
    // Five requests in each case: a limit of 2 keeps only the last two (4 and 5), 0 keeps none,
    // and no limit keeps all five.
    const Caso casos[] = {{2, {4, 5}}, {0, {}}, {std::nullopt, {1, 2, 3, 4, 5}}};
    for (const Caso& c : casos) {
        // Clears the record and sets the limit before each case's five requests, so the cases do
        // not mix.
        servicio.olvidarEventos();
        servicio.registrar(c.maximo);
        for (int n = 1; n <= 5; ++n) {
            auto r = lanzar(canal->pedir("registro:n", QJsonObject{{"n", n}}, 8));
            // Each request is awaited before the next, so the service records n = 1 to 5 in order.
            ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
            EXPECT_TRUE(r->valor);
        }
        QList<int> quedan;
        for (const auto& e : eventosDe("registro:n")) quedan << e.toObject()["args"][0]["n"].toInt();
        // The trace prints -1 for the case with no limit.
        EXPECT_EQ(quedan, c.quedan) << (c.maximo ? *c.maximo : -1);
    }
}

TEST_F(CanalServicio, ConectaConElTokenYAvisaConectado) {
    int conectado = 0;
    // "_conectado" is a pseudo-event the channel gives its listeners, with no value.
    canal->on("_conectado", [&](std::optional<QJsonValue> v) {
        EXPECT_FALSE(v.has_value());
        ++conectado;
    });
    conectar();
    EXPECT_TRUE(lineas.hay("[canal] conectado"));
    EXPECT_EQ(conectado, 1);
    EXPECT_EQ(servicio.conectados(), 1);
    EXPECT_DOUBLE_EQ(canal->sinLatido(), 50.0);  // (25000 + 20000) / 1000 + 5
    // Small requests are not held back by Nagle's algorithm.
    // The socket lives on the channel's socket thread, and its options are set there on connecting.
    const auto* ws = canal->sockets()->findChild<SocketCanal*>();
    ASSERT_NE(ws, nullptr);
    // Every QTcpSocket under the SocketCanal is checked, whichever of them carries the connection.
    const auto tcp = ws->findChildren<QTcpSocket*>();
    ASSERT_FALSE(tcp.isEmpty());
    for (QTcpSocket* t : tcp) EXPECT_EQ(t->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    // The first request the service received is the channel's path lookup, a GET on
    // /api/dudas/canal.
    const QJsonObject lookup = servicio.peticiones().at(0).toObject();
    EXPECT_EQ(lookup.value("ruta").toString(), "/api/dudas/canal");
    EXPECT_EQ(lookup.value("metodo").toString(), "GET");
}

TEST_F(CanalServicio, TokenRechazadoSoloSeAnota) {
    servicio.responder("GET", "/api/dudas/canal", 200, QJsonObject{{"path", "/socket.io"}});
    // The channel from SetUp is replaced before it ever connected, now with a token the service
    // refuses.
    canal = std::make_unique<CanalEnVivo>(Cuenta{servicio.url(), "token-malo", "d@n.mx", "N"}, reloj);
    canal->conectar();
    // The refusal's body is logged after the tag, word for word.
    ASSERT_TRUE(lineas.esperar(R"([canal] rechazado: {"message":"Token inválido"})"));
    // Decided as the refusal is read: no reconnection is on its way either.
    EXPECT_FALSE(canal->listo());
    EXPECT_TRUE(canal->conSocket());  // no reconnection: the socket stays
    // No retry has been counted, which agrees with the socket staying open.
    EXPECT_EQ(canal->reintentos(), 0);
    EXPECT_EQ(servicio.conectados(), 0);
}

TEST_F(CanalServicio, PeticionesConAcuse) {
    conectar();
    struct Caso {
        const char* evento;
        std::optional<QJsonArray> acuse;  // none: the server's default echo
        std::optional<QJsonObject> esperado;
    };
    // With no script the server echoes the event and its first argument. A scripted object comes
    // back as it is. A first argument that is not an object (true), or no argument at all, gives
    // no value.
    const std::vector<Caso> casos = {
        {"chat:agente", std::nullopt, objeto(R"({"ok":true,"evento":"chat:agente","eco":{"n":1}})")},
        {"chats:reply", QJsonArray{objeto(R"({"ok":false,"error":"No"})")}, objeto(R"({"ok":false,"error":"No"})")},
        {"chats:takeover", QJsonArray{true}, std::nullopt},
        {"chats:messages", QJsonArray{}, std::nullopt},
    };
    for (const auto& c : casos) {
        // The acknowledgement is scripted before its request is sent.
        if (c.acuse) servicio.guionAck(c.evento, *c.acuse);
        const qint64 id = canal->proximoId();
        auto r = lanzar(canal->pedir(c.evento, QJsonObject{{"n", 1}}, 8));
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; })) << c.evento;
        EXPECT_EQ(r->valor, c.esperado) << c.evento;
        // Each request takes exactly one id, whatever its answer was.
        EXPECT_EQ(canal->proximoId(), id + 1);
    }
    const QJsonObject recibido = eventosDe("chat:agente").at(0).toObject();
    // The service saw the request as one that wants an acknowledgement, with its first argument as
    // sent.
    EXPECT_TRUE(recibido.value("conAck").toBool());
    EXPECT_EQ(recibido.value("args").toArray().at(0).toObject(), QJsonObject({{"n", 1}}));
    // Every request of the table was answered, so none is left waiting.
    EXPECT_EQ(canal->esperando(), 0);
}

// The program can end in the very pass of its loop that handles an acknowledgement (a quit from
// the menu, SIGTERM): the caller's turn, posted to the application object, never comes. As the
// application object goes, that caller is resumed with its answer, and one whose request the
// closing channel cut short with its failure; none stays suspended.
TEST_F(CanalServicio, AlTerminarElProgramaNingunLlamadorQuedaSuspendido) {
    conectar();
    // What the loop's last pass posts to the application object is never delivered.
    struct UltimaVuelta : QObject {
        int perdidos = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            // Only queued calls (MetaCall events) posted to the application object are swallowed:
            // returning true drops them, as the program's last pass would. Everything else passes.
            if (o != QCoreApplication::instance() || e->type() != QEvent::MetaCall) return false;
            ++perdidos;
            return true;
        }
    } ultima;
    // The service never acknowledges chats:messages, so that request stays waiting until the
    // channel goes.
    servicio.callarAck("chats:messages");
    auto contestada = lanzar(canal->pedir("chat:agente", QJsonObject{{"n", 1}}, 8));
    auto cortada = lanzar(canal->pedir("chats:messages", {}, 8));
    QCoreApplication::instance()->installEventFilter(&ultima);
    // Waits until chat:agente's answer has come in (one request left waiting) and at least one
    // queued call has been swallowed: the one that would have resumed `contestada`.
    ASSERT_TRUE(esperarHasta([&] { return canal->esperando() == 1 && ultima.perdidos > 0; }));
    QCoreApplication::instance()->removeEventFilter(&ultima);
    // Its answer came, but the call that would resume its caller was dropped.
    EXPECT_FALSE(contestada->hecho);

    canal.reset();  // the program's objects go, then the application object
    // Stands in for what happens as the application object goes. Both callers are resumed here:
    // `contestada` with its answer, `cortada` with no value.
    CanalEnVivo::reanudarPendientes();
    ASSERT_TRUE(contestada->hecho);
    ASSERT_TRUE(contestada->valor);
    EXPECT_EQ(contestada->valor->value("evento").toString(), "chat:agente");
    EXPECT_TRUE(cortada->hecho);
    EXPECT_EQ(cortada->valor, std::nullopt);
}

TEST_F(CanalServicio, AdjuntosBinariosLleganIntactos) {
    conectar();
    QByteArray uno(300000, '\0');
    // 300 000 bytes of i * 7 truncated to char, so every byte value recurs throughout a large
    // attachment.
    for (int i = 0; i < uno.size(); ++i) uno[i] = static_cast<char>(i * 7);
    // The explicit length of 10 keeps the leading zero byte, which the literal alone would end at:
    // 3 escaped bytes plus the 7 letters of "segundo".
    const QByteArray dos("\x00\xff\x01segundo", 10);
    servicio.guionAck("chat:send", QJsonArray{objeto(R"({"ok":true})")});
    servicio.guionAck("voice:audio", QJsonArray{objeto(R"({"ok":true,"texto":"hola"})")});

    // The placeholders num 0 and num 1 mark where the two binaries go, in the order passed.
    const QJsonObject datos = objeto(R"({"texto":"mira","archivos":[{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}]})");
    EXPECT_EQ(pruebas::esperar(canal->pedirConBinarios("chat:send", datos, {uno, dos}, 120)), objeto(R"({"ok":true})"));
    // The "audio" field ("viejo") is replaced by the recording's bytes: the service receives `dos`
    // there, as the check below shows.
    EXPECT_EQ(pruebas::esperar(canal->pedirConAudio("voice:audio", dos, objeto(R"({"mimeType":"audio/m4a","audio":"viejo"})"), 45)),
              objeto(R"({"ok":true,"texto":"hola"})"));

    const QJsonObject envio = eventosDe("chat:send").at(0).toObject().value("args").toArray().at(0).toObject();
    EXPECT_EQ(envio.value("texto").toString(), "mira");
    // deBinario turns the service's recorded form of an attachment back into bytes, for comparison
    // with what was sent.
    EXPECT_EQ(ServicioSimulado::deBinario(envio.value("archivos").toArray().at(0)), uno);
    EXPECT_EQ(ServicioSimulado::deBinario(envio.value("archivos").toArray().at(1)), dos);
    const QJsonObject audio = eventosDe("voice:audio").at(0).toObject().value("args").toArray().at(0).toObject();
    EXPECT_EQ(audio.value("mimeType").toString(), "audio/m4a");
    EXPECT_EQ(ServicioSimulado::deBinario(audio.value("audio")), dos);
}

// The channel reads text packets only: binary events and acknowledgements of the server are
// dropped whole, and what follows them still parses.
TEST_F(CanalServicio, BinariosDelServidorSeIgnoran) {
    conectar();
    std::vector<std::optional<QJsonValue>> vistos;
    canal->on("chat:nuevo", [&](std::optional<QJsonValue> v) { vistos.push_back(v); });
    bool atendido = false;
    canal->atender("mac:accion", [&](std::optional<QJsonValue>, CanalEnVivo::Respondedor r) {
        atendido = true;
        r(QJsonObject{{"ok", true}});
    });
    // The acknowledgement carries a binary, so it comes as a binary acknowledgement packet, which
    // the channel drops.
    servicio.guionAck("voice:tts-stream", QJsonArray{QJsonObject{{"audio", ServicioSimulado::binario("abc")}}});
    auto r = lanzar(canal->pedir("voice:tts-stream", {}, 30));
    servicio.emitir("chat:nuevo", QJsonArray{QJsonObject{{"foto", ServicioSimulado::binario("xyz")}}});
    // The server's request carries a binary, so it is dropped and its handler never runs. With no
    // acknowledgement within 500 ms, the service reports ok false.
    const QJsonObject pedido = servicio.pedir("mac:accion", QJsonArray{QJsonObject{{"datos", ServicioSimulado::binario("q")}}}, 500);
    EXPECT_FALSE(pedido.value("ok").toBool());
    EXPECT_FALSE(atendido);
    // A plain event after the dropped packets still reaches its listener: parsing goes on after
    // them.
    servicio.emitir("chat:nuevo", QJsonArray{QJsonObject{{"n", 2}}});
    ASSERT_TRUE(esperarHasta([&] { return vistos.size() == 1; }));
    EXPECT_EQ(vistos[0], QJsonValue(QJsonObject{{"n", 2}}));
    EXPECT_FALSE(r->hecho);
    // The dropped acknowledgement leaves the request waiting; it ends only at its 30 s time-out,
    // with no value.
    reloj.avanzar(30);
    ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    EXPECT_EQ(r->valor, std::nullopt);
    EXPECT_TRUE(canal->listo());
}

TEST_F(CanalServicio, PeticionDelServidorYEventos) {
    conectar();
    std::vector<std::optional<QJsonValue>> oyente;
    canal->on("mac:accion", [&](std::optional<QJsonValue> v) { oyente.push_back(v); });
    canal->on("chat:agente", [&](std::optional<QJsonValue> v) { oyente.push_back(v); });
    // With a handler for mac:accion, the server's request goes to the handler, and the handler's
    // answer becomes the acknowledgement.
    canal->atender("mac:accion", [](std::optional<QJsonValue> v, CanalEnVivo::Respondedor r) {
        r(QJsonObject{{"ok", true}, {"vi", v.value_or(QJsonValue())}});
    });
    // The service's result holds the acknowledgement's arguments under "respuesta".
    const QJsonObject r = servicio.pedir("mac:accion", QJsonArray{QJsonObject{{"tipo", "abrir"}}});
    EXPECT_TRUE(r.value("ok").toBool());
    EXPECT_EQ(r.value("respuesta").toArray().at(0).toObject(),
              objeto(R"({"ok":true,"vi":{"tipo":"abrir"}})"));
    servicio.emitir("chat:agente", QJsonArray{QJsonObject{{"agente", 3}}});
    ASSERT_TRUE(esperarHasta([&] { return oyente.size() == 1; }));
    EXPECT_EQ(oyente[0], QJsonValue(QJsonObject{{"agente", 3}}));  // the handler's request never reached it
}

TEST_F(CanalServicio, ResponderAlLatidoDelServidor) {
    // The service restarts with pings 200 ms apart and a 2000 ms wait: the watchdog becomes (200 +
    // 2000) / 1000 + 5 = 7.2 s.
    ASSERT_TRUE(servicio.arrancar(0, {"--ping-intervalo", "200", "--ping-espera", "2000"}));
    canal = std::make_unique<CanalEnVivo>(servicio.cuenta(), reloj);
    conectar();
    EXPECT_DOUBLE_EQ(canal->sinLatido(), 7.2);
    // A dozen pings, 200 ms apart: an unanswered one would have ended the connection 2 s later.
    const auto* ws = canal->sockets()->findChild<SocketCanal*>();
    ASSERT_NE(ws, nullptr);
    int pings = 0;
    QObject contexto;
    // Counts the pings the socket receives. The connection ends when `contexto` goes, at the end
    // of the test.
    QObject::connect(ws, &SocketCanal::textoRecibido, &contexto, [&](const QString& t) { pings += t == "2"; });
    // 13 pings take about 2.6 s, longer than the server's 2 s wait, so every ping must have been
    // answered.
    ASSERT_TRUE(esperarHasta([&] { return pings >= 13; }, 20000));
    EXPECT_EQ(servicio.conectados(), 1);
    EXPECT_TRUE(canal->listo());
    // One "conectado" in the whole run: the connection was never dropped and remade.
    EXPECT_EQ(lineas.cuantas("[canal] conectado"), 1);
}

TEST_F(CanalServicio, ReconectaAlVolverElServidorYEntregaLaColaUnaVez) {
    conectar();
    // Keeps the port so the service can come back at the URL the channel already knows.
    const int puerto = servicio.puerto();
    servicio.detener();
    // The first reconnection waits 2 s on the virtual clock.
    ASSERT_TRUE(lineas.esperar("[canal] reconecto en 2 s"));
    EXPECT_FALSE(canal->listo());
    EXPECT_TRUE(std::any_of(lineas.todas().begin(), lineas.todas().end(),
                            [](const QString& l) { return l.startsWith("[canal] cerrado: "); }));

    canal->emitir("mac:hola", {});
    auto r = lanzar(canal->pedir("chat:send", QJsonObject{{"texto", "hola"}}, 20));
    // Both the event and the request are queued while the service is down.
    EXPECT_EQ(canal->enCola(), 2);
    ASSERT_TRUE(servicio.arrancar(puerto));
    // Moves the clock past the 2 s delay, so the channel tries again against the restarted
    // service.
    reloj.avanzar(2);
    ASSERT_TRUE(esperarHasta([&] { return canal->listo(); }, 10000));
    ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    EXPECT_EQ(r->valor->value("eco").toObject().value("texto").toString(), "hola");
    // The retry count goes back to 0 once a connection succeeds.
    EXPECT_EQ(canal->reintentos(), 0);
    ASSERT_TRUE(alDia());
    // After `alDia`, the service has everything the channel sent: each queued item arrived exactly
    // once.
    EXPECT_EQ(eventosDe("chat:send").size(), 1);
    EXPECT_EQ(eventosDe("mac:hola").size(), 1);
    EXPECT_EQ(canal->enCola(), 0);
}

TEST_F(CanalServicio, DesconexionDelServidorReconecta) {
    conectar();
    servicio.desconectarTodos();
    // A disconnect sent by the server is logged with its own line and leads to the usual 2 s
    // delay.
    ASSERT_TRUE(lineas.esperar("[canal] el servidor cerró el canal"));
    EXPECT_TRUE(lineas.hay("[canal] reconecto en 2 s"));
    reloj.avanzar(2);
    ASSERT_TRUE(esperarHasta([&] { return canal->listo(); }, 10000));
    // Two "conectado" lines: the first connection and the one after the delay.
    EXPECT_EQ(lineas.cuantas("[canal] conectado"), 2);
}

// A request that timed out while the channel was down must not reach the service later: its
// caller already reported it as failed.
TEST_F(CanalServicio, PeticionVencidaNoSeEnviaAlConectar) {
    // Both requests are queued before any connection. One expires after 5 s, the other after 60 s.
    auto vencida = lanzar(canal->pedir("chat:send", QJsonObject{{"texto", "vieja"}}, 5));
    auto viva = lanzar(canal->pedir("chat:send", QJsonObject{{"texto", "nueva"}}, 60));
    canal->emitir("mac:hola", {});
    reloj.avanzar(5);
    ASSERT_TRUE(esperarHasta([&] { return vencida->hecho; }));
    EXPECT_EQ(vencida->valor, std::nullopt);
    // The expired request leaves the queue; `viva` and mac:hola are still in it.
    EXPECT_EQ(canal->enCola(), 2);
    conectar();
    ASSERT_TRUE(esperarHasta([&] { return viva->hecho; }));
    ASSERT_TRUE(alDia());
    const QJsonArray enviados = eventosDe("chat:send");
    // Only the live request reached the service; the expired one was never sent.
    ASSERT_EQ(enviados.size(), 1);
    EXPECT_EQ(enviados.at(0).toObject().value("args").toArray().at(0).toObject().value("texto").toString(), "nueva");
    EXPECT_EQ(eventosDe("mac:hola").size(), 1);
}

// ------------------------------------------------------------------ against a scripted peer

TEST_F(CanalCrudo, PaqueteDeAperturaFijaElLatido) {
    struct Caso {
        QString apertura;
        double sinLatido;
    };
    // Only a JSON object with a positive numeric pingInterval and pingTimeout sets the watchdog:
    // 10000 + 5000 ms gives 10 + 5 + 5 = 20 s. A missing field, a non-object, zero, a negative
    // number, an infinite number or a string keeps the default 50 s.
    const std::vector<Caso> casos = {
        {R"(0{"sid":"a","pingInterval":10000,"pingTimeout":5000})", 20.0},
        {R"(0{"pingInterval":25000,"pingTimeout":20000})", 50.0},
        {R"(0{"pingTimeout":20000})", 50.0},
        {"0", 50.0},
        {"0[1,2]", 50.0},
        {R"(0{"pingInterval":0,"pingTimeout":20000})", 50.0},
        {R"(0{"pingInterval":-25000,"pingTimeout":20000})", 50.0},
        {R"(0{"pingInterval":1e999,"pingTimeout":20000})", 50.0},
        {R"(0{"pingInterval":"25000","pingTimeout":20000})", 50.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.apertura.toStdString());
        peer.apertura = c.apertura;
        // Assigning destroys the previous case's channel. The new one connects to the peer with
        // this case's open packet.
        canal = std::make_unique<CanalEnVivo>(Cuenta{peer.url(), "token-bueno", "d@n.mx", "N"}, reloj);
        // Only the open packet is in play, so the channel is never made ready.
        conectar(false);
        EXPECT_DOUBLE_EQ(canal->sinLatido(), c.sinLatido);
        EXPECT_FALSE(canal->listo());
    }
}

TEST_F(CanalCrudo, LatidoContestadoAntesYDespuesDeEstarListo) {
    conectar(false);
    // A ping is answered even before the connect acknowledgement.
    peer.enviar("2");
    ASSERT_TRUE(peer.esperarTextos(2));
    EXPECT_EQ(peer.ultima().textos.at(1), "3");
    // A bare "40", with no sid, is enough to make the channel ready.
    peer.enviar("40");
    ASSERT_TRUE(esperarHasta([&] { return canal->listo(); }));
    // "2probe" is answered with a plain "3" as well.
    peer.enviar("2probe");
    ASSERT_TRUE(peer.esperarTextos(3));
    EXPECT_EQ(peer.ultima().textos.at(2), "3");
}

TEST_F(CanalCrudo, LaColaSaleEnOrdenAntesDeConectado) {
    QStringList orden;
    canal->on("_conectado", [&](std::optional<QJsonValue>) {
        orden << "primero";
        // An event emitted from a "_conectado" listener goes out after everything that was already
        // queued.
        canal->emitir("desde:conectado", {});
    });
    canal->on("_conectado", [&](std::optional<QJsonValue>) { orden << "segundo"; });
    canal->emitir("mac:hola", {});
    auto r = lanzar(canal->pedir("chat:agente", {}, 8));
    canal->emitir("otro", QJsonObject{{"a", 1}});
    conectar(false);
    // The latido proves the channel has handled the open packet and still sent nothing but the
    // connect packet.
    latido();
    EXPECT_EQ(peer.ultima().textos, QStringList{kConecta});  // nothing before "40"
    peer.enviar("40");
    ASSERT_TRUE(peer.esperarTextos(5));
    // In queue order: the request takes id 1 ("421"), and the event from the first listener comes
    // last.
    EXPECT_EQ(peer.ultima().textos.mid(1), (QStringList{R"(42["mac:hola",{}])", R"(421["chat:agente",{}])",
                                                        R"(42["otro",{"a":1}])", R"(42["desde:conectado",{}])"}));
    // Both "_conectado" listeners run, in the order they were registered.
    EXPECT_EQ(orden, (QStringList{"primero", "segundo"}));
    // The acknowledgement for id 1 ("431") completes the queued request with its first argument.
    peer.enviar(R"(431[{"ok":true,"agente":"Zentu"}])");
    ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    EXPECT_EQ(r->valor, objeto(R"({"ok":true,"agente":"Zentu"})"));
}

TEST_F(CanalCrudo, EventosYPaquetesMalformados) {
    conectar();
    std::vector<std::optional<QJsonValue>> vistos;
    canal->on("chat:agente", [&](std::optional<QJsonValue> v) { vistos.push_back(v); });
    // A listener on "5" checks that a numeric event name is not turned into the text "5".
    canal->on("5", [&](std::optional<QJsonValue> v) { vistos.push_back(v); });
    struct Caso {
        QString paquete;
        std::vector<std::optional<QJsonValue>> esperado;
    };
    // Only the first argument reaches a listener, and a missing one gives no value. A non-string
    // name, a non-array, a namespaced, binary or truncated packet, and the other packet types here
    // reach no listener. An "acknowledgement" without an id, or with an id too long, is read as an
    // event.
    const std::vector<Caso> casos = {
        {R"(42["chat:agente",{}])", {QJsonValue(QJsonObject{})}},
        {R"(42["chat:agente"])", {std::nullopt}},
        {R"(42["chat:agente",1,2])", {QJsonValue(1)}},
        {R"(42["chat:agente",null])", {QJsonValue(QJsonValue::Null)}},
        {R"(42[5,{}])", {}},
        {R"(42{})", {}},
        {R"(43[{}])", {}},
        {R"(43["chat:agente",7])", {QJsonValue(7)}},  // no id: an event
        {R"(42[])", {}},
        {R"(42["chat:agente",{)", {}},
        {"42", {}},
        {"4", {}},
        {"", {}},
        {"no es json", {}},
        {R"(451-0["chat:agente",{"_placeholder":true,"num":0}])", {}},
        {R"(42/otro,["chat:agente",{}])", {}},
        {R"(499999999999999999999999["chat:agente",3])", {}},
        {R"(4299999999999999999999["chat:agente",3])", {QJsonValue(3)}},  // id too long: not a request
        {R"(6)", {}},
        {R"(1)", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.paquete.toStdString());
        // Cleared for each case, so every expectation covers that one packet only.
        vistos.clear();
        paquete(c.paquete);
        EXPECT_EQ(vistos, c.esperado);
    }
    // After every case only the connect packet remains (each latido removes its pong): no
    // malformed packet got an answer.
    EXPECT_EQ(peer.ultima().textos.size(), 1);  // nothing was ever answered
    EXPECT_TRUE(canal->listo());
}

TEST_F(CanalCrudo, PeticionDelServidorConAtendedor) {
    conectar();
    std::vector<std::optional<QJsonValue>> oyente;
    canal->on("mac:accion", [&](std::optional<QJsonValue> v) { oyente.push_back(v); });
    CanalEnVivo::Respondedor guardado;
    std::optional<QJsonValue> recibido;
    canal->atender("mac:accion", [&](std::optional<QJsonValue> v, CanalEnVivo::Respondedor r) {
        recibido = v;
        guardado = r;
    });
    // Id 11: the request goes to the handler and not to the mac:accion listener.
    paquete(R"(4211["mac:accion",{"tipo":"abrir"}])");
    EXPECT_EQ(recibido, QJsonValue(QJsonObject{{"tipo", "abrir"}}));
    EXPECT_TRUE(oyente.empty());
    // Answered twice, once from another thread: one acknowledgement only.
    std::thread hilo([&] { guardado(QJsonObject{{"ok", true}}); });
    hilo.join();
    guardado(QJsonObject{{"ok", false}});
    ASSERT_TRUE(peer.esperarTextos(2));
    latido();
    EXPECT_EQ(peer.ultima().textos.mid(1), QStringList{R"(4311[{"ok":true}])"});

    // The same request without a handler goes to the listeners and is never acknowledged.
    paquete(R"(4212["otra:cosa",{}])");
    canal->on("otra:cosa", [&](std::optional<QJsonValue> v) { oyente.push_back(v); });
    // Once a listener exists, the next request reaches it as an event with its first argument. It
    // is still never acknowledged, so the texts stay at two.
    paquete(R"(4213["otra:cosa",{"x":1}])");
    EXPECT_EQ(oyente, (std::vector<std::optional<QJsonValue>>{QJsonValue(QJsonObject{{"x", 1}})}));
    EXPECT_EQ(peer.ultima().textos.size(), 2);

    // A responder outliving its channel does nothing: the socket closes with nothing more sent.
    canal.reset();
    // The stored responder is called after its channel is gone. The socket only closes, and no
    // acknowledgement follows.
    guardado(QJsonObject{{"ok", true}});
    ASSERT_TRUE(esperarHasta([&] { return peer.ultima().cerrada; }));
    EXPECT_EQ(peer.ultima().textos.size(), 2);
}

TEST_F(CanalCrudo, AcusesYTiempos) {
    conectar();
    struct Caso {
        QString acuse;  // %1 is the id
        std::optional<QJsonObject> valor;
    };
    // A first argument that is missing, not an object, or a string followed by an object gives no
    // value. An object first gives that object, whatever follows it.
    const std::vector<Caso> casos = {
        {"43%1[]", std::nullopt},
        {"43%1[true]", std::nullopt},
        {R"(43%1["texto",{"ok":true}])", std::nullopt},
        {R"(43%1[{"ok":true},2])", objeto(R"({"ok":true})")},
    };
    for (const auto& c : casos) {
        const qint64 id = canal->proximoId();
        auto r = lanzar(canal->pedir("chat:agente", {}, 8));
        ASSERT_TRUE(peer.esperarTextos(2));
        // The request carries the id that `proximoId` reported before it was made.
        EXPECT_EQ(peer.ultima().textos.back(), QStringLiteral(R"(42%1["chat:agente",{}])").arg(id));
        // Removed so that the next case's esperarTextos(2) waits for that case's own request.
        peer.ultima().textos.removeLast();
        paquete(c.acuse.arg(id));
        ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
        EXPECT_EQ(r->valor, c.valor) << c.acuse.toStdString();
    }

    // Two acknowledgements: the first one counts.
    auto doble = lanzar(canal->pedir("x", {}, 8));
    // The id this request took is the one before the counter now.
    const qint64 idDoble = canal->proximoId() - 1;
    paquete(QStringLiteral(R"(43%1[{"n":1}])").arg(idDoble));
    paquete(QStringLiteral(R"(43%1[{"n":2}])").arg(idDoble));
    ASSERT_TRUE(esperarHasta([&] { return doble->hecho; }));
    EXPECT_EQ(doble->valor, objeto(R"({"n":1})"));

    // No acknowledgement within 8 s: none; a late one is ignored.
    auto tarde = lanzar(canal->pedir("chat:agente", {}, 8));
    const qint64 idTarde = canal->proximoId() - 1;
    // At 7.9 s the request is still waiting.
    reloj.avanzar(7.9);
    EXPECT_EQ(canal->esperando(), 1);  // expiring is decided as the clock moves
    EXPECT_FALSE(tarde->hecho);
    // Reaching 8 s ends it, with no value.
    reloj.avanzar(0.1);
    ASSERT_TRUE(esperarHasta([&] { return tarde->hecho; }));
    EXPECT_EQ(tarde->valor, std::nullopt);
    // An acknowledgement for an id already expired is ignored, and nothing is left waiting.
    paquete(QStringLiteral(R"(43%1[{"ok":true}])").arg(idTarde));
    EXPECT_EQ(canal->esperando(), 0);
}

// Requests with different time-outs, sent in any order, each expire at their own time; an
// acknowledged one never expires, and a time that is not a number expires at once.
TEST_F(CanalCrudo, CadaPeticionVenceASuTiempo) {
    conectar();
    struct Caso {
        double espera;
        bool acusada;
        double vence;  // seconds from the start; negative: never
    };
    const std::vector<Caso> casos = {
        {5, false, 5}, {2, false, 2}, {8, true, -1}, {2, false, 2}, {0.5, false, 0.5}, {20, false, 20},
        {std::nan(""), false, 0}, {3, true, -1},
    };
    std::vector<std::shared_ptr<Resultado>> resultados;
    for (const Caso& c : casos) {
        const qint64 id = canal->proximoId();
        resultados.push_back(lanzar(canal->pedir("x", {}, c.espera)));
        // Acknowledged straight after being sent, before the clock moves at all.
        if (c.acusada) paquete(QStringLiteral(R"(43%1[{"ok":true}])").arg(id));
    }
    double ahora = 0;
    // Steps land just before and exactly at each expiry (1.9 then 2.0, 4.9 then 5.0, 19.9 then
    // 20.0), so the test catches one that ends early and one that ends late.
    for (const double hasta : {0.0, 0.5, 1.9, 2.0, 4.9, 5.0, 19.9, 20.0}) {
        // The clock moves by the difference from the last step, so each step sets an absolute
        // time.
        reloj.avanzar(hasta - ahora);
        ahora = hasta;
        // The callers of the requests that expired now are resumed in one turn of the loop, in
        // the same turn as any other the clock completed.
        ASSERT_TRUE(esperarHasta([&] {
            for (size_t i = 0; i < casos.size(); ++i)
                if (!casos[i].acusada && casos[i].vence <= hasta + 1e-9 && !resultados[i]->hecho) return false;
            return true;
        }));
        for (size_t i = 0; i < casos.size(); ++i) {
            if (casos[i].acusada) {
                EXPECT_TRUE(resultados[i]->hecho);
                EXPECT_TRUE(resultados[i]->valor) << i;
                continue;
            }
            // Each unacknowledged request must be done exactly when its expiry is at or before the
            // time reached.
            EXPECT_EQ(resultados[i]->hecho, casos[i].vence <= hasta + 1e-9) << "petición " << i << " a los " << hasta << " s";
        }
    }
    EXPECT_EQ(canal->esperando(), 0);
    // The requests' timers are all gone; only the watchdog is still scheduled.
    EXPECT_EQ(reloj.pendientes(), 1);  // only the heartbeat's watchdog is left
}

// Waiting requests survive a reconnection: ids keep counting, and an acknowledgement on the new
// socket still completes a request sent on the old one.
// A peer that repeats "40" on a live socket: the listeners reload once per connection, not once
// per packet; the next connection is news again.
TEST_F(CanalCrudo, ConectadoUnaVezPorConexion) {
    int conectado = 0;
    canal->on("_conectado", [&](std::optional<QJsonValue>) { ++conectado; });
    conectar();
    // Three more "40" packets on the live socket: none of them counts as a new connection.
    for (int i = 0; i < 3; ++i) paquete(QStringLiteral(R"(40{"sid":"otra"})"));
    EXPECT_EQ(conectado, 1);
    EXPECT_EQ(lineas.cuantas("[canal] conectado"), 1);
    EXPECT_TRUE(canal->listo());

    // "41" is the server's disconnect, which leads to the usual 2 s delay.
    peer.enviar("41");
    ASSERT_TRUE(lineas.esperar("[canal] reconecto en 2 s"));
    reloj.avanzar(2);
    ASSERT_TRUE(peer.esperarConexiones(2));
    ASSERT_TRUE(peer.esperarTextos(1));
    peer.enviar("40");
    // The new socket's first "40" counts.
    ASSERT_TRUE(esperarHasta([&] { return conectado == 2; }));
    // A repeated "40" on that socket does not count.
    paquete("40");
    EXPECT_EQ(conectado, 2);
}

TEST_F(CanalCrudo, PeticionesSobrevivenALaReconexion) {
    conectar();
    // The first request takes this id; the one made while the channel is down takes the next.
    const qint64 id = canal->proximoId();
    auto antes = lanzar(canal->pedir("chat:send", {}, 60));
    ASSERT_TRUE(peer.esperarTextos(2));
    // The server disconnects while the first request is still waiting.
    peer.enviar("41");
    ASSERT_TRUE(lineas.esperar("[canal] reconecto en 2 s"));
    auto durante = lanzar(canal->pedir("chat:agente", {}, 60));
    reloj.avanzar(2);
    ASSERT_TRUE(peer.esperarConexiones(2));
    ASSERT_TRUE(peer.esperarTextos(1));
    peer.enviar("40");
    ASSERT_TRUE(peer.esperarTextos(2));
    // On the new socket only the queued request goes out, with id + 1. The one sent on the old
    // socket is not sent again.
    EXPECT_EQ(peer.ultima().textos.at(1), QStringLiteral(R"(42%1["chat:agente",{}])").arg(id + 1));
    // An acknowledgement on the new socket completes the request sent on the old one.
    paquete(QStringLiteral(R"(43%1[{"ok":1}])").arg(id));
    paquete(QStringLiteral(R"(43%1[{"ok":2}])").arg(id + 1));
    ASSERT_TRUE(esperarHasta([&] { return antes->hecho && durante->hecho; }));
    EXPECT_EQ(antes->valor, objeto(R"({"ok":1})"));
    EXPECT_EQ(durante->valor, objeto(R"({"ok":2})"));
}

TEST_F(CanalCrudo, AdjuntosEnElCable) {
    conectar();
    const qint64 id = canal->proximoId();
    auto r = lanzar(canal->pedirConBinarios("chat:send", objeto(R"({"f":[{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}]})"),
                                            {QByteArray("uno"), QByteArray("dos")}, 120));
    auto a = lanzar(canal->pedirConAudio("voice:audio", QByteArray("m4a"), objeto(R"({"mimeType":"audio/m4a","audio":1})"), 45));
    auto v = lanzar(canal->pedirConBinarios("vacio", {}, {}, 10));
    ASSERT_TRUE(peer.esperarTextos(4));
    ASSERT_TRUE(esperarHasta([&] { return peer.ultima().binarios.size() == 3; }));
    const QStringList& t = peer.ultima().textos;
    // A request with attachments is sent as "45<count>-<id>" followed by its binary frames: two
    // here.
    EXPECT_EQ(t.at(1), QStringLiteral(R"(452-%1["chat:send",{"f":[{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}]}])").arg(id));
    // The audio request holds one attachment, with a placeholder where "audio" was.
    ASSERT_TRUE(t.at(2).startsWith(QStringLiteral("451-%1[").arg(id + 1)));
    const QJsonArray audio = QJsonDocument::fromJson(t.at(2).mid(QStringLiteral("451-%1").arg(id + 1).size()).toUtf8()).array();
    EXPECT_EQ(audio, QJsonArray({"voice:audio", objeto(R"({"mimeType":"audio/m4a","audio":{"_placeholder":true,"num":0}})")}));
    // Even with no attachments the request is sent in the binary form, with a count of 0.
    EXPECT_EQ(t.at(3), QStringLiteral(R"(450-%1["vacio",{}])").arg(id + 2));
    // Three binary frames in all, in the order of their requests.
    EXPECT_EQ(peer.ultima().binarios, (QList<QByteArray>{"uno", "dos", "m4a"}));
}

TEST_F(CanalCrudo, CierreDelServidorYRechazo) {
    conectar(false);
    // The body is the 12 characters of `{"message":"`, 150 ñ and 100 emoji.
    const QString largo = QString(R"({"message":")") + QString("ñ").repeated(150) + QString("😀").repeated(100) + "\"}";
    paquete("44" + largo);
    // The log keeps 200 characters of the refusal, counting each emoji as one: 12 + 150 + 38.
    const QString esperado = "[canal] rechazado: " + QString(R"({"message":")") + QString("ñ").repeated(150) +
                             QString("😀").repeated(200 - 12 - 150);
    EXPECT_TRUE(lineas.hay(esperado)) << lineas.todas().join("\n").toStdString();
    EXPECT_FALSE(canal->listo());
    // The refusal schedules no reconnection; only the watchdog is on the clock.
    EXPECT_EQ(reloj.pendientes(), 1);  // only the watchdog: no reconnection

    peer.enviar("41");
    ASSERT_TRUE(lineas.esperar("[canal] el servidor cerró el canal"));
    EXPECT_TRUE(lineas.hay("[canal] reconecto en 2 s"));
    ASSERT_TRUE(esperarHasta([&] { return peer.ultima().cerrada; }));
    // The channel gives the socket up with close code 1001.
    EXPECT_EQ(peer.ultima().codigoCierre, 1001);
    reloj.avanzar(2);
    ASSERT_TRUE(peer.esperarConexiones(2));
    ASSERT_TRUE(peer.esperarTextos(1));
    // A second server disconnect, on the next socket, doubles the delay to 4 s.
    peer.enviar("41");
    ASSERT_TRUE(lineas.esperar("[canal] reconecto en 4 s"));
}

// A refusal's text may carry anything; each lands as one visible line with its tag.
TEST_F(CanalCrudo, RechazoConControlesQuedaEnUnaLinea) {
    conectar(false);
    const std::vector<std::pair<QString, QString>> casos = {
        {"x\n[app] línea falsa", "x\\n[app] línea falsa"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {QString("\x1b[31mrojo") + QChar(0x2028) + "fin" + QChar(0x85), "\\x1B[31mrojo\\u2028fin\\x85"},
    };
    for (const auto& [enviado, escrito] : casos) {
        paquete("44" + enviado);
        EXPECT_TRUE(lineas.esperar("[canal] rechazado: " + escrito)) << lineas.todas().join("|").toStdString();
    }
    // No captured line, refusals included, holds any control character.
    for (const QString& l : lineas.todas()) {
        EXPECT_FALSE(std::any_of(l.begin(), l.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
            << l.toStdString();
    }
}

TEST_F(CanalCrudo, CierresDeLaConexion) {
    conectar();
    // A normal close from the peer, with a reason. The reason is logged and the channel reconnects
    // after 2 s.
    peer.ultima().ws->close(QWebSocketProtocol::CloseCodeNormal, "adiós");
    ASSERT_TRUE(lineas.esperar("[canal] reconecto en 2 s"));
    EXPECT_TRUE(lineas.hay("[canal] cerrado: adiós")) << lineas.todas().join("\n").toStdString();
    EXPECT_FALSE(canal->listo());
    reloj.avanzar(2);
    ASSERT_TRUE(peer.esperarConexiones(2));
    // An abort with no close frame is also logged as closed, and it doubles the delay to 4 s.
    peer.ultima().ws->abort();
    ASSERT_TRUE(lineas.esperar("[canal] reconecto en 4 s"));
    EXPECT_EQ(lineas.todas().filter("[canal] cerrado: ").size(), 2);
}

TEST_F(CanalCrudo, SinLatidoReconecta) {
    // The peer withholds the open packet, so the default 50 s watchdog applies.
    peer.apertura.clear();
    canal->conectar();
    ASSERT_TRUE(peer.esperarConexiones(1));
    // The watchdog runs as the clock moves.
    reloj.avanzar(49.9);  // 50 s before the first open packet
    EXPECT_FALSE(lineas.hay("[canal] sin latido del servidor: reconecto"));
    // 1000 + 1000 ms gives 1 + 1 + 5 = 7 s.
    peer.enviar(R"(0{"pingInterval":1000,"pingTimeout":1000})");
    ASSERT_TRUE(peer.esperarTextos(1));
    EXPECT_DOUBLE_EQ(canal->sinLatido(), 7.0);
    reloj.avanzar(6.9);
    paquete("noop");  // any text re-arms the watchdog
    // Only 6.9 s have passed since the re-arming packet (13.8 s since the open packet), so the
    // watchdog has not fired.
    reloj.avanzar(6.9);
    EXPECT_FALSE(lineas.hay("[canal] sin latido del servidor: reconecto"));
    // Now 7.1 s have passed since the last text, and the watchdog fires.
    reloj.avanzar(0.2);
    ASSERT_TRUE(lineas.esperar("[canal] sin latido del servidor: reconecto"));
    EXPECT_TRUE(lineas.hay("[canal] reconecto en 2 s"));
    ASSERT_TRUE(esperarHasta([&] { return peer.ultima().cerrada; }));
    EXPECT_EQ(peer.ultima().codigoCierre, 1001);

    // The next socket is watched with the value learnt: 7 s, not 50.
    peer.apertura.clear();
    lineas.olvidar();
    reloj.avanzar(2);
    ASSERT_TRUE(peer.esperarConexiones(2));
    // No open packet on the new socket either, yet it fires after 7 s: the value learnt on the
    // first socket is kept.
    reloj.avanzar(7);
    ASSERT_TRUE(lineas.esperar("[canal] sin latido del servidor: reconecto"));
}

TEST_F(CanalCrudo, EsperasCrecenYVuelvenAlConectar) {
    // Every path lookup now fails with status 500 and an error message.
    peer.estado = 500;
    peer.cuerpo = R"({"error":"caído"})";
    canal->conectar();
    // The delay doubles from 2 s and stays at 30 s once it gets there.
    const std::vector<int> demoras = {2, 4, 8, 16, 30, 30};
    for (size_t i = 0; i < demoras.size(); ++i) {
        ASSERT_TRUE(esperarHasta([&] { return lineas.todas().filter("[canal] reconecto en ").size() == qsizetype(i + 1); }));
        EXPECT_EQ(lineas.todas().filter("[canal] reconecto en ").back(),
                  QStringLiteral("[canal] reconecto en %1 s").arg(demoras[i]));
        // The clock is not moved after the last delay, so the next attempt waits until the lookup
        // succeeds.
        if (i + 1 < demoras.size()) reloj.avanzar(demoras[i]);
    }
    // Each of the six failures logs the error text from the body.
    EXPECT_EQ(lineas.todas().filter("[canal] no se pudo abrir: caído").size(), 6);
    lineas.olvidar();
    peer.estado = 200;
    peer.cuerpo = R"({"path":"/socket.io"})";
    // The sixth delay of 30 s passes, and the next attempt gets status 200.
    reloj.avanzar(30);
    ASSERT_TRUE(peer.esperarConexiones(1));
    ASSERT_TRUE(peer.esperarTextos(1));
    peer.enviar("40");
    ASSERT_TRUE(lineas.esperar("[canal] conectado"));
    EXPECT_EQ(canal->reintentos(), 0);
    peer.enviar("41");
    // After a success, the next disconnect goes back to the first delay of 2 s.
    ASSERT_TRUE(lineas.esperar("[canal] reconecto en 2 s"));
}

TEST_F(CanalCrudo, FallosDeLaConsultaDelCamino) {
    peer.cuerpo = R"({"camino":"/socket.io"})";
    canal->conectar();
    // A body that names no path is a failure of its own, and the channel retries after 2 s.
    ASSERT_TRUE(lineas.esperar("[canal] no se pudo abrir: Sin canal en vivo"));
    EXPECT_TRUE(lineas.hay("[canal] reconecto en 2 s"));

    // 401: no further attempt at all.
    canal = std::make_unique<CanalEnVivo>(Cuenta{peer.url(), "token-bueno", "d@n.mx", "N"}, reloj);
    lineas.olvidar();
    peer.estado = 401;
    peer.cuerpo = R"({"error":"vencido"})";
    canal->conectar();
    ASSERT_TRUE(lineas.esperar("[canal] sesión vencida"));
    // A 401 schedules nothing, and no socket is ever opened.
    EXPECT_EQ(reloj.pendientes(), 0);
    reloj.avanzar(120);
    EXPECT_EQ(lineas.todas(), QStringList{"[canal] sesión vencida"});
    EXPECT_TRUE(peer.conexiones.empty());
    // A holder may try again.
    peer.estado = 200;
    // A path with a trailing slash is accepted when the holder calls conectar again.
    peer.cuerpo = R"({"path":"/socket.io/"})";
    canal->conectar();
    ASSERT_TRUE(peer.esperarConexiones(1));
}

TEST_F(CanalCrudo, CerrarDuranteLaConsulta) {
    // Holds the lookup, so cerrar() lands while it is still waiting for its answer.
    peer.retener = true;
    canal->conectar();
    ASSERT_TRUE(esperarHasta([&] { return peer.consultas == 1; }));
    canal->cerrar();
    peer.liberar();
    // The channel goes on as it reads the answer.
    ASSERT_TRUE(esperarHasta([&] { return pruebas::pedidosEnVuelo() == 0; }));
    EXPECT_TRUE(peer.conexiones.empty());
    EXPECT_FALSE(canal->conSocket());
    EXPECT_TRUE(lineas.todas().isEmpty());

    // After cerrar() the queue waits for the next conectar().
    canal->emitir("mac:hola", {});
    peer.retener = false;
    conectar();
    ASSERT_TRUE(peer.esperarTextos(2));
    EXPECT_EQ(peer.ultima().textos.at(1), R"(42["mac:hola",{}])");
    canal->cerrar();
    ASSERT_TRUE(esperarHasta([&] { return peer.ultima().cerrada; }));
    // The channel's own close uses code 1000.
    EXPECT_EQ(peer.ultima().codigoCierre, 1000);
    EXPECT_EQ(reloj.pendientes(), 0);  // no reconnection waits for its time
    // Even 100 s later no connection has been tried again.
    reloj.avanzar(100);
    EXPECT_EQ(peer.conexiones.size(), 1u);
}

TEST_F(CanalCrudo, ColaAcotada) {
    // The queue is filled with kMaximoEnCola - 1 events plus one request.
    for (int i = 0; i < CanalEnVivo::kMaximoEnCola - 1; ++i) canal->emitir("mac:hola", QJsonObject{{"i", i}});
    auto ultima = lanzar(canal->pedir("chat:send", {}, 20));
    EXPECT_EQ(canal->enCola(), CanalEnVivo::kMaximoEnCola);
    // Past the limit, the request fails at once and the event is dropped. Each logs one "cola
    // llena" line with its name.
    auto sobra = lanzar(canal->pedir("chat:send", {}, 20));
    canal->emitir("mac:hola", {});
    ASSERT_TRUE(esperarHasta([&] { return sobra->hecho; }));
    EXPECT_EQ(sobra->valor, std::nullopt);
    EXPECT_FALSE(ultima->hecho);
    EXPECT_EQ(canal->enCola(), CanalEnVivo::kMaximoEnCola);
    EXPECT_EQ(lineas.cuantas("[canal] cola llena: no se envía chat:send"), 1);
    EXPECT_EQ(lineas.cuantas("[canal] cola llena: no se envía mac:hola"), 1);
    // A timed-out request frees its place.
    reloj.avanzar(20);
    ASSERT_TRUE(esperarHasta([&] { return ultima->hecho; }));
    EXPECT_EQ(canal->enCola(), CanalEnVivo::kMaximoEnCola - 1);
}

TEST_F(CanalCrudo, ElCanalQueSeVaTerminaSusPeticiones) {
    conectar();
    auto r = lanzar(canal->pedir("chat:send", {}, 20));
    auto desdeHilo = std::make_shared<Resultado>();
    // Assigned inside the thread; join() comes before the main thread reads it.
    std::thread hilo([&] { desdeHilo = lanzar(canal->pedir("chat:agente", {}, 8)); });
    hilo.join();
    // Destroying the channel ends its waiting requests with no value, including the one started on
    // the other thread.
    canal.reset();
    ASSERT_TRUE(esperarHasta([&] { return r->hecho && desdeHilo->hecho; }));
    EXPECT_EQ(r->valor, std::nullopt);
    EXPECT_EQ(desdeHilo->valor, std::nullopt);
}

TEST_F(CanalCrudo, PeticionDesdeOtroHilo) {
    conectar();
    std::shared_ptr<Resultado> r;
    // A request made from another thread goes out on the socket as id 1 and is completed by its
    // acknowledgement.
    std::thread hilo([&] { r = lanzar(canal->pedir("chat:agente", QJsonObject{{"h", 1}}, 8)); });
    hilo.join();
    ASSERT_TRUE(peer.esperarTextos(2));
    EXPECT_EQ(peer.ultima().textos.at(1), R"(421["chat:agente",{"h":1}])");
    paquete(R"(431[{"ok":true}])");
    ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    EXPECT_EQ(r->valor, objeto(R"({"ok":true})"));
}

// A message over the limit is refused once, as an event or as the reply to a request (which
// then ends at once), and said to the listeners; the connection stays, so nothing is asked again.
TEST_F(CanalCrudo, MensajeDemasiadoGrandeSeRechazaYElCanalSigue) {
    conectar();
    QJsonArray avisos;
    canal->on("_demasiadoGrande", [&](std::optional<QJsonValue> v) { avisos.append(v.value_or(QJsonValue())); });
    // Filler of kMaximoMensaje characters, which puts every packet over the limit.
    const QString relleno(CanalEnVivo::kMaximoMensaje, 'a');
    const struct {
        QString paquete;
        QString evento;
    } casos[] = {
        {R"(42["chat:agente",")" + relleno + "\"]", "chat:agente"},
        {R"(43%1[{"ok":true,"messages":[{"text":")" + relleno + "\"}]}]", "chats:messages"},
        {R"(461-%1[{"_placeholder":true,"num":0},")" + relleno + "\"]", "voz:audio"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.evento.toStdString());
        std::shared_ptr<Resultado> r;
        QString paquete = c.paquete;
        // The acknowledgement cases need a request first; its id then fills %1.
        if (!paquete.startsWith("42")) {
            const int enviados = static_cast<int>(peer.ultima().textos.size());
            r = lanzar(canal->pedir(c.evento, QJsonObject{}, 600));
            ASSERT_TRUE(peer.esperarTextos(enviados + 1));
            // The id this request took is the one before the counter now.
            paquete = paquete.arg(canal->proximoId() - 1);
        }
        const auto antes = avisos.size();
        peer.enviar(paquete);
        ASSERT_TRUE(esperarHasta([&] { return avisos.size() > antes; }, 20000));
        EXPECT_EQ(avisos.last().toObject()["evento"].toString(), c.evento);
        // The notice gives the event's name and the length of the whole packet in characters.
        EXPECT_EQ(avisos.last().toObject()["caracteres"].toDouble(), double(paquete.size()));
        if (r) {
            ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));  // at once, not at its time-out
            EXPECT_EQ(r->valor, std::nullopt);
        }
        // The latido shows the connection still answers after each refusal.
        latido();
        EXPECT_TRUE(canal->listo());
    }
    EXPECT_EQ(avisos.size(), 3);
    EXPECT_EQ(peer.conexiones.size(), 1u);
    // One connection and no retries: the channel kept going after each refusal.
    EXPECT_EQ(canal->reintentos(), 0);
    // The channel carries on as before.
    const int enviados = static_cast<int>(peer.ultima().textos.size());
    auto r = lanzar(canal->pedir("chat:agente", QJsonObject{}, 8));
    ASSERT_TRUE(peer.esperarTextos(enviados + 1));
    paquete(QStringLiteral(R"(43%1[{"ok":true}])").arg(canal->proximoId() - 1));
    ASSERT_TRUE(esperarHasta([&] { return r->hecho; }));
    EXPECT_EQ(r->valor, objeto(R"({"ok":true})"));
}
