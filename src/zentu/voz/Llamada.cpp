/*
 * Runs one realtime voice call. It asks the Zentu service for a token and model, starts the local
 * audio, opens a websocket to the realtime server, and routes each JSON event it receives to
 * playback, transcript turns, tool calls or usage totals. Owner hang-ups, lost channels, guardian
 * time-outs and failed starts all end in cerrar. cerrar runs once, tears down the socket and
 * audio, posts the seconds, usage and turns to the service, and then calls alTerminar. terminada_
 * stops every handler after the end, and ws_ marks the live socket so that signals from an old one
 * are ignored.
 */
#include "zentu/voz/Llamada.h"

#include "plataforma/base/Buzon.h"
#include "plataforma/sonido/ConvertidorMuestras.h"
#include "plataforma/base/Registro.h"
#include "zentu/voz/Caracteres.h"
#include "zentu/voz/Pantalla.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cmath>

namespace {

// Renders any JSON value as one line for the log: objects and arrays compact, strings without
// quotes, numbers through QString::number, and anything else (null, undefined) as "null".
QString compacto(const QJsonValue& v) {
    if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isString()) return v.toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) return QString::number(v.toDouble());
    return QStringLiteral("null");
}

// Blanks are spaces and tabs; line breaks stay.
QString sinBlancos(const QString& s) {
    // Trims each end on its own, so " \tHola\n " becomes "Hola\n", and an all-blank string ends
    // with a equal to b and gives an empty string.
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
    return s.mid(a, b - a);
}

// What went wrong with a socket, in the network layer's own words where it has some.
QString descripcionDeCierre(const QWebSocket& s) {
    // Tries the socket error's text first, then the peer's close reason, then a generic text
    // carrying the numeric close code.
    if (s.error() != QAbstractSocket::UnknownSocketError) return s.errorString();
    if (!s.closeReason().isEmpty()) return s.closeReason();
    return QStringLiteral("Socket closed (%1)").arg(static_cast<int>(s.closeCode()));
}

// The other side closed with its closing handshake, rather than the link breaking under us.
bool cerradoPorElOtroLado(const QWebSocket& s) {
    // True only when there is no socket error and the close code is anything but an abnormal
    // disconnection.
    return s.error() == QAbstractSocket::UnknownSocketError &&
           s.closeCode() != QWebSocketProtocol::CloseCodeAbnormalDisconnection;
}

// Token counts go back to the service as JSON numbers: whole and no larger than a double holds
// exactly. A figure that is no such count (a text, a fraction, a negative, 1e300) counts as 0, and
// a sum stops at the largest one.
constexpr qint64 kMayorCuenta = qint64(1) << 53;

// The negated range test also rejects NaN, since every comparison with NaN is false. Examples:
// 12.0 gives 12, while 12.5, -3 and the string "12" give 0.
qint64 entero(const QJsonValue& v) {
    if (!v.isDouble()) return 0;
    const double d = v.toDouble();
    if (!(d >= 0 && d <= double(kMayorCuenta)) || d != std::trunc(d)) return 0;
    return static_cast<qint64>(d);
}

// Both inputs come from entero and are at most 2^53, so a + b cannot overflow qint64 before the
// cap. For example, 2^53 plus 5 stays at 2^53.
qint64 sumar(qint64 a, qint64 b) { return std::min(a + b, kMayorCuenta); }

// Largest incoming websocket message, 16 MiB, applied to the socket in abrir.
constexpr qint64 maximoMensaje = 16 * 1024 * 1024;

}  // namespace

// Screenshots default to Pantalla::capturar and can be replaced. The audio and voice timestamps
// start at construction and are reset when the session is created.
Llamada::Llamada(Cuenta cuenta, std::optional<QString> agente, std::optional<qint64> consulta, Reloj& reloj,
                 std::unique_ptr<AudioLlamada> audio, QObject* padre)
    : QObject(padre),
      cuenta_(std::move(cuenta)),
      reloj_(reloj),
      audio_(std::move(audio)),
      uso_(usoVacio()),
      agente_(std::move(agente)),
      consulta_(consulta),
      buzon_(new Buzon(this)) {
    capturarPantalla = [] { return Pantalla::capturar(); };
    ultimoBloque_ = reloj_.segundos();
    ultimaVoz_ = ultimoBloque_;
}

// Raises the audio flag before stopping the audio, the same order cerrar uses. The destructor does
// not call cerrar, so nothing is reported to the service from here.
Llamada::~Llamada() {
    terminadaAudio_.store(true);
    if (audio_) audio_->detener();
}

void Llamada::registrar(const QString& linea) const { Registro::escribir(linea); }

QString Llamada::servidorRealtime() {
    const QString configurado = qEnvironmentVariable("ZENTU_REALTIME").trimmed();
    if (!configurado.isEmpty()) return configurado.endsWith(u'/') ? configurado.chopped(1) : configurado;
    return QStringLiteral("wss://api.openai.com");
}

// StrictMode leaves a malformed address invalid instead of repairing it, so the isValid check in
// abrir refuses it.
QUrl Llamada::direccionRealtime(const QString& modelo) {
    // The model is encoded: a name with "&", "#" or spaces must not break the address.
    return QUrl(servidorRealtime() + QStringLiteral("/v1/realtime?model=") +
                    QString::fromLatin1(QUrl::toPercentEncoding(modelo)),
                QUrl::StrictMode);
}

// ---------------------------------------------------------------- start

QCoro::Task<void> Llamada::abrir() {
    // Once only, and never after a hang-up.
    if (abierta_ || terminada_) co_return;
    // Set before the first await, so a second abrir started during the wait returns at once.
    abierta_ = true;
    // yo turns null if the call object is destroyed during an await. Each resume checks it before
    // touching any member.
    QPointer<Llamada> yo(this);
    fase(Fase::conectando);

    // The agent and the query go into the token request only when both are present, and the agent
    // is percent-encoded apart from -._~. For example, agente "a b" with consulta 7 gives
    // "?agente=a%20b&consulta=7".
    QString ruta = QStringLiteral("/api/v1/llamada/realtime/token");
    if (agente_ && consulta_) {
        ruta += QStringLiteral("?agente=") +
                QString::fromLatin1(QUrl::toPercentEncoding(*agente_, QByteArray(), "-._~")) +
                QStringLiteral("&consulta=") + QString::number(*consulta_);
    }

    // Failures are gathered here instead of thrown, so every one below reaches the same cerrar
    // call. An unknown FalloZentu kind becomes a transport error that carries its description.
    std::shared_ptr<const FalloZentu> error;
    QJsonObject respuesta;
    try {
        respuesta = co_await API::pedir(cuenta_, ruta, QStringLiteral("GET"), std::nullopt, 20);
    } catch (const ErrorZentu& e) {
        error = std::make_shared<ErrorZentu>(e);
    } catch (const ErrorTransporte& e) {
        error = std::make_shared<ErrorTransporte>(e);
    } catch (const FalloZentu& e) {
        error = std::make_shared<ErrorTransporte>(e.descripcion());
    }
    if (!yo || terminada_) co_return;  // hung up while waiting: nothing more starts

    QString token, modelo;
    if (!error) {
        const QJsonValue t = respuesta.value("token"), m = respuesta.value("modelo");
        // A reply without a string token and a string model counts as a server failure. llamadaId
        // is optional, but without it cerrar posts neither usage nor turns.
        if (!t.isString() || !m.isString()) {
            error = std::make_shared<ErrorZentu>(ErrorZentu::servidor(QStringLiteral("Zentu no pudo preparar la llamada.")));
        } else {
            token = t.toString();
            modelo = m.toString();
            if (respuesta.value("llamadaId").isString()) llamadaId_ = respuesta.value("llamadaId").toString();
            registrar(QStringLiteral("[llamada] token listo · modelo=") + modelo + QStringLiteral(" · llamada=") +
                      llamadaId_.value_or(QStringLiteral("-")));
        }
    }
    if (!error) {
        // The awaited result is a failure text, and nullopt means the audio started.
        auto arranque = arrancarAudio();
        const std::optional<QString> fallo = co_await std::move(arranque);
        if (!yo || terminada_) co_return;  // hung up while the audio started: it was stopped
        if (fallo) error = std::make_shared<ErrorAudio>(*fallo);
    }
    QUrl direccion;
    if (!error) {
        direccion = direccionRealtime(modelo);
        if (!direccion.isValid() || (direccion.scheme() != u"wss" && direccion.scheme() != u"ws")) {
            error = std::make_shared<ErrorTransporte>(QStringLiteral("La dirección de la voz no es válida."));
        }
    }
    // Every failure before the socket ends here. inicio_ is still unset, so cerrar reports 0
    // seconds.
    if (error) {
        registrar(QStringLiteral("[llamada] no se pudo abrir: ") + error->descripcion());
        co_await cerrar(error);
        co_return;
    }

    QNetworkRequest peticion(direccion);
    peticion.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // The socket is parented to this object. ws_ is assigned before escuchar because each handler
    // compares its socket with ws_.
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(maximoMensaje);
    ws_ = socket;
    // Handlers are connected before open, so no early signal is missed.
    escuchar();
    socket->open(peticion);
    // The request's time-out: a handshake that hangs ends like a failed one.
    esperaSocket_ = reloj_.programar(60, this, [this, socket] {
        // Checking ws_ == socket makes a late timer harmless once cerrar has cleared ws_. The
        // timer is also cancelled as soon as the socket connects.
        if (ws_ == socket && socket->state() != QAbstractSocket::ConnectedState) {
            alPerderCanal(QStringLiteral("La conexión con la voz no respondió a tiempo."));
        }
    });
}

// Each lambda captures its own socket and does nothing once ws_ points elsewhere. cerrar also
// disconnects them all.
void Llamada::escuchar() {
    QWebSocket* socket = ws_;
    if (!socket) return;
    connect(socket, &QWebSocket::connected, this, [this] { esperaSocket_.cancelar(); });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& texto) {
        if (socket != ws_) return;
        QJsonParseError e;
        // Messages that are not valid JSON, or that are not objects, are dropped without a log
        // entry.
        const QJsonDocument doc = QJsonDocument::fromJson(texto.toUtf8(), &e);
        if (e.error == QJsonParseError::NoError && doc.isObject()) recibir(doc.object());
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == ws_) alPerderCanal(descripcionDeCierre(*socket), cerradoPorElOtroLado(*socket));
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
        // A socket error always counts as not closed by the other side, so after a session started
        // the owner hears that the link was cut. An error followed by a disconnect still ends the
        // call once, through the terminada_ checks.
        if (socket == ws_) alPerderCanal(socket->errorString(), false);
    });
}

void Llamada::alPerderCanal(const QString& descripcion, bool cerradoPorLaVoz) {
    if (terminada_) return;
    registrar(QStringLiteral("[llamada] se cerró el canal: ") + descripcion);
    QString texto;
    // Before session.created, every loss reads as a failure to connect, whatever the close code.
    if (!inicio_) {
        texto = QStringLiteral("No se pudo conectar con la voz de Zentu.");
    } else if (cerradoPorLaVoz) {
        // Only this end hangs up a call that went well: a close from the other side ends it
        // without the owner asking, and the owner must hear why the island goes away.
        texto = QStringLiteral("La voz de Zentu cerró la llamada.");
    } else {
        texto = QStringLiteral("Se cortó la conexión con la voz de Zentu: la llamada terminó.");
    }
    terminarCon(std::make_shared<ErrorZentu>(ErrorZentu::servidor(texto)));
}

void Llamada::terminarCon(std::shared_ptr<const FalloZentu> error) {
    // The task is discarded on purpose: cerrar keeps going through its awaits without a caller.
    [[maybe_unused]] auto tarea = cerrar(std::move(error));  // runs on by itself
}

// An owner hang-up passes no error, so alTerminar receives null.
void Llamada::colgar() { terminarCon(nullptr); }

// ---------------------------------------------------------------- events

void Llamada::enviar(const QJsonObject& evento) {
    // With no socket, either before opening or after cerrar, the event is dropped silently.
    if (!ws_) return;
    const QString texto = QString::fromUtf8(QJsonDocument(evento).toJson(QJsonDocument::Compact));
    // A send that reports 0 bytes or fewer is logged with the socket's error text, or as a channel
    // that is not open.
    if (ws_->sendTextMessage(texto) <= 0 && !texto.isEmpty()) {
        registrar(QStringLiteral("[llamada] no se pudo enviar: ") +
                  (ws_->error() != QAbstractSocket::UnknownSocketError ? ws_->errorString()
                                                                       : QStringLiteral("el canal no está abierto")));
    }
}

void Llamada::fase(Fase f) {
    // Queued, so the shell's callback runs later from the event loop and never inside the handler
    // that changed the phase.
    QMetaObject::invokeMethod(
        this, [this, f] {
            if (alCambiarFase) alCambiarFase(f);
        },
        Qt::QueuedConnection);
}

void Llamada::recibir(const QJsonObject& evento) {
    // Dispatches on "type", ignores unknown types and ignores everything once the call has ended.
    if (terminada_) return;
    const QString tipo = evento.value("type").toString();
    if (tipo == u"session.created") {
        // A repeated session.created is ignored, so the start time and the guardian are not
        // restarted.
        if (inicio_) return;
        inicio_ = reloj_.segundos();
        sesionIniciada_.store(true);
        registrar(QStringLiteral("[llamada] conectada"));
        // Both clocks restart at the session start, so the guardian's 10 s and 120 s limits count
        // from the connection and not from construction.
        ultimoBloque_ = *inicio_;
        ultimaVoz_ = *inicio_;
        programarVigilancia();
        fase(Fase::escuchando);
        anadirVerPantalla(evento.value("session").toObject());
        if (consulta_) arrancarLlamadaEntrante();
    } else if (tipo == u"conversation.item.created") {
        const QJsonObject item = evento.value("item").toObject();
        // The system item created while a trigger is awaited is remembered, so response.done can
        // delete it from the conversation.
        if (esperandoDisparo_ && item.value("role").toString() == u"system" && item.value("role").isString()) {
            itemDelDisparo_.reset();
            if (item.value("id").isString()) itemDelDisparo_ = item.value("id").toString();
        }
    } else if (tipo == u"input_audio_buffer.speech_started") {
        ultimaVoz_ = reloj_.segundos();
        registrar(QStringLiteral("[llamada] OpenAI oyó voz (empezó a hablar)"));
        // The owner's speech cancels a pending trigger and a pending hang-up, leaves farewell mode
        // and cuts off current playback.
        disparo_.cancelar();
        colgadoPendiente_.cancelar();
        despidiendo_ = false;
        interrumpir();
        fase(Fase::escuchando);
    } else if (tipo == u"input_audio_buffer.speech_stopped") {
        registrar(QStringLiteral("[llamada] OpenAI: terminó de hablar"));
        fase(Fase::pensando);
    } else if (tipo == u"conversation.item.input_audio_transcription.completed") {
        const QString texto = evento.value("transcript").toString();
        const QString limpio = sinBlancos(texto);
        // Only non-blank transcripts become turns, but the untrimmed text is what gets stored.
        if (!limpio.isEmpty()) {
            registrar(QStringLiteral("[llamada] OpenAI transcribió lo tuyo (%1 caracteres)").arg(Caracteres::contar(limpio)));
            turnos_.append(QJsonObject{{"de", "tu"}, {"texto", texto}});
        }
    } else if (tipo == u"response.created") {
        ultimaVoz_ = reloj_.segundos();
        disparo_.cancelar();
        respuestaTerminada_ = false;
        fase(Fase::pensando);
    } else if (tipo == u"response.output_audio.delta") {
        const QJsonValue delta = evento.value("delta");
        if (!delta.isString()) return;
        const auto bytes = QByteArray::fromBase64Encoding(delta.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // A malformed base64 chunk aborts decoding and is skipped without a log entry.
        if (!bytes) return;
        std::optional<QString> item;
        if (evento.value("item_id").isString()) item = evento.value("item_id").toString();
        sonar(*bytes, item);
    } else if (tipo == u"response.output_audio_transcript.done") {
        const QString texto = evento.value("transcript").toString();
        if (!texto.isEmpty()) {
            turnos_.append(QJsonObject{{"de", "agente"}, {"texto", texto}});
            // During a farewell, each finished agent transcript reschedules the hang-up to suit
            // its length.
            if (despidiendo_) programarColgado(esperaDespedida(texto));
        }
    } else if (tipo == u"response.done") {
        respuestaTerminada_ = true;
        if (itemDelDisparo_) {
            enviar(QJsonObject{{"type", "conversation.item.delete"}, {"item_id", *itemDelDisparo_}});
            itemDelDisparo_.reset();
            esperandoDisparo_ = false;
        }
        const QJsonValue usoEvento = evento.value("response").toObject().value("usage");
        if (usoEvento.isObject()) sumarUso(uso_, usoEvento.toObject());
        // If audio buffers are still pending, hablando_ stays set and the phase is not changed
        // here.
        if (buffersPendientes_ == 0 && hablando_.load()) {
            hablando_.store(false);
            fase(Fase::escuchando);
        }
    } else if (tipo == u"response.function_call_arguments.done") {
        const QJsonValue a = evento.value("arguments");
        // Missing or non-string arguments are passed on as "{}".
        herramienta(evento.value("name").toString(), a.isString() ? a.toString() : QStringLiteral("{}"),
                    evento.value("call_id").toString());
    } else if (tipo == u"error") {
        // Service errors are only logged and do not end the call.
        registrar(QStringLiteral("[llamada] error de OpenAI: ") +
                  (evento.contains("error") ? compacto(evento.value("error")) : compacto(evento)));
    }
}

// ---------------------------------------------------------------- end

QCoro::Task<void> Llamada::cerrar(std::shared_ptr<const FalloZentu> error) {
    // Guarded so it runs once. The flag is set before any await, so a second end returns at once,
    // and all timers are cancelled so none fires later.
    if (terminada_) co_return;
    terminada_ = true;
    terminadaAudio_.store(true);
    guardian_.cancelar();
    disparo_.cancelar();
    colgadoPendiente_.cancelar();
    esperaSocket_.cancelar();
    if (QWebSocket* socket = ws_) {
        ws_ = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        // An unconnected socket is deleted on the next loop pass. Otherwise the close handshake is
        // sent and the socket is deleted on disconnect or after 10 s, whichever comes first.
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(10000, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodeNormal);
        }
    }
    if (audio_) audio_->detener();
    // Whole seconds, truncated, and 0 when the session never started.
    const qint64 segundos = inicio_ ? static_cast<qint64>(reloj_.segundos() - *inicio_) : 0;

    QPointer<Llamada> yo(this);
    // Reporting needs llamadaId. Usage is posted first, then the turns only if there are any.
    // Request failures become empty objects, so alTerminar still runs.
    if (llamadaId_) {
        QJsonObject r;
        QJsonObject cuerpoUso;
        cuerpoUso.insert(QStringLiteral("llamadaId"), *llamadaId_);
        cuerpoUso.insert(QStringLiteral("segundos"), segundos);
        cuerpoUso.insert(QStringLiteral("uso"), uso_);
        try {
            r = co_await API::pedir(cuenta_, QStringLiteral("/api/v1/llamada/realtime/uso"), QStringLiteral("POST"),
                                    cuerpoUso, 20);
        } catch (const FalloZentu&) {
            r = QJsonObject();
        }
        // If the object died during the post, it stops here and alTerminar is never called.
        if (!yo) co_return;
        registrar(QStringLiteral("[llamada] uso → ") + compacto(r));
        if (!turnos_.isEmpty()) {
            QJsonObject f;
            QJsonObject cuerpoFin;
            cuerpoFin.insert(QStringLiteral("llamadaId"), *llamadaId_);
            cuerpoFin.insert(QStringLiteral("agente"), agente_ ? QJsonValue(*agente_) : QJsonValue(QJsonValue::Null));
            cuerpoFin.insert(QStringLiteral("segundos"), segundos);
            cuerpoFin.insert(QStringLiteral("turnos"), turnos_);
            try {
                f = co_await API::pedir(cuenta_, QStringLiteral("/api/v1/llamada/fin"), QStringLiteral("POST"), cuerpoFin, 20);
            } catch (const FalloZentu&) {
                f = QJsonObject();
            }
            if (!yo) co_return;
            registrar(QStringLiteral("[llamada] fin → ") + compacto(f));
        }
    }
    if (alTerminar) alTerminar(error);
}

// ---------------------------------------------------------------- guardian, hang-up, usage

void Llamada::programarVigilancia() {
    // Re-arms itself every 5 s before checking, and stops once the call has ended.
    guardian_ = reloj_.programar(5, this, [this] {
        if (terminada_) return;
        programarVigilancia();
        vigilar();
    });
}

// Checks run in order and the first hit wins. With no audio block for 12 s, the microphone message
// is given even if other limits also passed. The silence limit does not apply while the agent is
// speaking.
void Llamada::vigilar() {
    if (terminada_ || !inicio_) return;
    const double ahora = reloj_.segundos();
    QString texto;
    if (ahora - ultimoBloque_ > 10) {
        texto = QStringLiteral("El micrófono dejó de mandar audio: colgué la llamada.");
    } else if (!hablando_.load() && ahora - ultimaVoz_ > 120) {
        texto = QStringLiteral("Nadie habló en 2 minutos: colgué la llamada.");
    } else if (ahora - *inicio_ > 7200) {
        texto = QStringLiteral("La llamada llegó al tope de 2 horas: la colgué.");
    } else {
        return;
    }
    registrar(QStringLiteral("[llamada] guardián: ") + texto);
    terminarCon(std::make_shared<ErrorZentu>(ErrorZentu::servidor(texto)));
}

// Keeps a single pending hang-up, and a new one replaces the old.
void Llamada::programarColgado(double segundos) {
    colgadoPendiente_.cancelar();
    colgadoPendiente_ = reloj_.programar(segundos, this, [this] { terminarCon(nullptr); });
}

// 0.4 s per space-separated word plus 3 s. For example, 10 words give 7 s and an empty transcript
// gives 3 s.
double Llamada::esperaDespedida(const QString& transcripcion) {
    const auto palabras = transcripcion.split(u' ', Qt::SkipEmptyParts).size();
    return std::max(0.4 * static_cast<double>(palabras) + 3.0, 3.0);
}

// The same keys and nesting that sumarUso walks.
QJsonObject Llamada::usoVacio() {
    return QJsonObject{
        {"input_tokens", 0},
        {"output_tokens", 0},
        {"input_token_details", QJsonObject{{"text_tokens", 0}, {"audio_tokens", 0}, {"cached_tokens", 0}}},
        {"output_token_details", QJsonObject{{"text_tokens", 0}, {"audio_tokens", 0}}},
    };
}

// Only keys already present in uso are summed. Extra keys in the event are ignored and missing
// ones count as 0. For example, input_tokens 100 plus 40 gives 140, and a string "40" adds 0.
void Llamada::sumarUso(QJsonObject& uso, const QJsonObject& evento) {
    for (const QString& clave : {QStringLiteral("input_tokens"), QStringLiteral("output_tokens")}) {
        uso[clave] = sumar(entero(uso.value(clave)), entero(evento.value(clave)));
    }
    for (const QString& clave : {QStringLiteral("input_token_details"), QStringLiteral("output_token_details")}) {
        QJsonObject propio = uso.value(clave).toObject();
        const QJsonObject suyo = evento.value(clave).toObject();
        for (auto it = propio.begin(); it != propio.end(); ++it) {
            it.value() = sumar(entero(it.value()), entero(suyo.value(it.key())));
        }
        uso[clave] = propio;
    }
}
