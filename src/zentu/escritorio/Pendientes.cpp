/*
 * Keeps the owner's open questions and permission requests in step with the service and turns them
 * into desktop notifications and actions. Questions arrive as channel tellings and as a full load
 * on each connection; permissions are fetched over HTTP on connection and on inbox changes.
 * Changes reach listeners through publicar, paced by publicarConPausa so that a burst is told
 * once. New items notify once each; they are remembered across runs in the settings and queued
 * through anunciarEnOrden, which folds bursts into a summary. atender routes the owner's answers
 * from notifications to the service.
 */
#include "zentu/escritorio/Pendientes.h"

#include "compartido/LecturaJson.h"

#include "plataforma/sesion/Escritorio.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QCoroNetworkReply>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using lecturaJson::entero;
using lecturaJson::listaDeObjetos;

// Settings key of the identifiers already announced; read at construction and rewritten by
// recordar.
const QString kClaveAvisados = QStringLiteral("zentu.avisados");

// The largest count the store holds and publishes.
constexpr int kMayorCuenta = std::numeric_limits<int>::max();

// The text of an id as it appears in identifiers and user info: 42 gives "42".
QString textoId(const QJsonValue& v) {
    if (const auto n = entero(v)) return QString::number(*n);
    if (v.isString()) return v.toString();
    // A number that is not an integer, such as 2.5, is written by QString::number.
    if (v.isDouble()) return QString::number(v.toDouble());
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isNull()) return QStringLiteral("null");
    // Arrays and objects are written as compact JSON.
    return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
}

// What the owner sees as characters (a letter with its accent, a whole emoji).
QStringList caracteres(const QString& texto) {
    QStringList fuera;
    // Splits at grapheme boundaries, so an "e" followed by a combining accent is one entry. Counts
    // and cuts below are therefore in visible characters, not UTF-16 units.
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, texto);
    qsizetype desde = 0;
    while (f.toNextBoundary() != -1) {
        fuera << texto.mid(desde, f.position() - desde);
        desde = f.position();
    }
    return fuera;
}

QString textoODefecto(const QJsonObject& o, const char* clave, const QString& defecto = {}) {
    const QJsonValue v = o.value(QLatin1String(clave));
    // Any value that is not a string, a number included, gives the default.
    return v.isString() ? v.toString() : defecto;
}

QString descripcion(const std::exception& e) {
    // Service failures carry their own readable description; other exceptions fall back to what().
    if (const auto* f = dynamic_cast<const FalloZentu*>(&e)) return f->descripcion();
    return QString::fromUtf8(e.what());
}

// The reason of a channel request that did not go through.
QString motivo(const std::optional<QJsonObject>& acuse) {
    // Only a string "error" is used. A missing acuse, or an "error" of another type, gives the
    // generic reason.
    if (acuse && acuse->value(QLatin1String("error")).isString()) return acuse->value(QLatin1String("error")).toString();
    return QStringLiteral("sin respuesta del servidor");
}

// `v` read as listaDeObjetos reads it, but an entry equal to the one `sabida` holds at its place
// is taken from there, bounded as it was when it came: the service tells its whole list at every
// change, and most of its entries are the ones already held.
std::optional<QList<QJsonObject>> listaConSabida(const QJsonValue& v, const QList<QJsonObject>& sabida) {
    // A non-array, or any element that is not an object, makes the whole list unreadable.
    if (!v.isArray()) return std::nullopt;
    const QJsonArray a = v.toArray();
    QList<QJsonObject> fuera;
    fuera.reserve(a.size());
    // Entries are compared by position: one question inserted at the front makes every later entry
    // differ from the held one at its index, so all of them are bounded again.
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QJsonValue e = a.at(i);
        if (!e.isObject()) return std::nullopt;
        // Held entries are bounded: one equal to the entry that came has no text to cut.
        if (const QJsonObject o = e.toObject(); i < sabida.size() && sabida.at(i) == o)
            fuera << sabida.at(i);
        else
            fuera << Renglon::acotado(e, Renglon::kTexto).toObject();
    }
    return fuera;
}

// Whether `v`, read as listaConSabida reads it, gives `sabida` itself: a list told again
// unchanged is recognised without making a new one.
bool daLaSabida(const QJsonValue& v, const QList<QJsonObject>& sabida) {
    if (!v.isArray()) return false;  // read the long way: it may still come to the same
    const QJsonArray a = v.toArray();
    // A different length can never give the held list.
    if (a.size() != sabida.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QJsonValue e = a.at(i);
        // The held entries are already bounded, so an incoming entry whose text would be cut
        // differs from its held copy and takes the long way.
        if (!e.isObject() || !(sabida.at(i) == e.toObject())) return false;
    }
    return true;
}

bool aceptado(const std::optional<QJsonObject>& acuse) {
    // Only a boolean "ok" that is true counts; "ok": 1 or "ok": "true" do not.
    return acuse && acuse->value(QLatin1String("ok")).isBool() && acuse->value(QLatin1String("ok")).toBool();
}

}  // namespace

// ------------------------------------------------------------------ creation

Pendientes::Pendientes(Cuenta cuenta, CanalEnVivo& canal, Notificaciones& avisos, Reloj& reloj, QObject* padre)
    : QObject(padre), cuenta_(std::move(cuenta)), canal_(&canal), avisos_(&avisos), reloj_(reloj) {
    // Identifiers announced in earlier runs are loaded, so a restart does not announce them again.
    const QVariant guardados = Preferencias::almacen().value(kClaveAvisados);
    // The settings file gives a list of one back as a plain text.
    if (guardados.typeId() == QMetaType::QStringList) {
        avisados_ = guardados.toStringList();
    } else if (guardados.typeId() == QMetaType::QString) {
        avisados_ = QStringList{guardados.toString()};
    }
    // Duplicates are dropped before the identifiers go into the conocidos_ set, so the saved list
    // holds each identifier once.
    avisados_.removeDuplicates();
    for (const QString& a : avisados_) conocidos_.insert(a);

    QPointer<Pendientes> yo(this);
    // The callback holds only a QPointer, so an answer that comes after this store is gone is
    // dropped. The task is not awaited: atender runs on its own.
    avisos.alResponder = [yo](const Notificaciones::Respuesta& r) {
        if (yo) [[maybe_unused]] auto t = yo->atender(r);
    };
    // The category identifiers registered here must match each Aviso's categoria and the tipo and
    // accion strings that atender compares.
    avisos.registrarCategorias(categorias());
    // Invoked at once with avisos_ and left to run; only its outcome is logged.
    [[maybe_unused]] auto autorizacion = [](QPointer<Notificaciones> n) -> QCoro::Task<void> {
        const auto error = co_await n->autorizar();
        Registro::escribir(QStringLiteral("[avisos] permiso de notificaciones: ") +
                           (error ? QStringLiteral("no · ") + *error : QStringLiteral("sí")));
    }(avisos_);

    canal.on(QStringLiteral("dudas:cambiaron"), [yo](std::optional<QJsonValue> v) {
        if (!yo || !v || !v->isObject()) return;
        const QJsonObject o = v->toObject();
        // A "total" that is no count (negative, beyond what a count holds) is read as a missing one.
        int numero = 0;
        if (const auto total = entero(o.value(QLatin1String("total"))); total && *total >= 0 && *total <= kMayorCuenta) {
            numero = static_cast<int>(*total);
        } else if (o.value(QLatin1String("dudas")).isArray()) {
            numero = static_cast<int>(std::min<qsizetype>(o.value(QLatin1String("dudas")).toArray().size(), kMayorCuenta));
        }
        // cifras_ counts every telling of figures from the service, skipped ones included. quitar
        // compares it with the value taken at request time to decide whether its own decrement is
        // still due.
        ++yo->cifras_;
        const QJsonValue dudas = o.value(QLatin1String("dudas"));
        // Most of the service's tellings repeat the list held: with none of its own still on the
        // way (a later one must not overtake it), such a telling is done with here.
        if (yo->porLlegar_ == 0 && yo->publicadas_ > 0 && yo->listaConocida_ == yo->dudasLeidas_ &&
            yo->dudas_ == numero && daLaSabida(dudas, yo->listaDudas))
            return;
        // A list that cannot be read is taken as empty.
        const QList<QJsonObject> lista = listaConSabida(dudas, yo->listaDudas).value_or(QList<QJsonObject>{});
        // porLlegar_ counts tellings still waiting in the event loop. The fast path above is
        // refused while any is waiting, so a later telling is never dropped as a repeat of a list
        // that an earlier, unapplied one is about to replace.
        ++yo->porLlegar_;
        // Applied on a later turn of the event loop, after the channel's handler has returned.
        QTimer::singleShot(0, yo.data(), [yo, numero, lista] {
            --yo->porLlegar_;
            // The service tells its lists again at changes that leave them as they were: with the
            // count and the questions already told there is nothing to tell anyone again.
            if (yo->publicadas_ > 0 && yo->listaConocida_ == yo->dudasLeidas_ && yo->dudas_ == numero &&
                yo->listaDudas == lista)
                return;
            // Reached only when the count or the list differs from what was told, so only a real
            // change is published.
            yo->dudas_ = numero;
            yo->listaDudas = lista;
            yo->publicarConPausa();
        });
    });
    canal.on(QStringLiteral("consultas:nueva"), [yo](std::optional<QJsonValue> v) {
        if (!yo || !v || !v->isObject()) return;
        // Text fields are bounded before they are copied into the deferred notification.
        const QJsonObject o = Renglon::acotado(*v, Renglon::kTexto).toObject();
        const QJsonValue ventana = o.value(QLatin1String("mostrarVentana"));
        // Only an explicit false suppresses the notification; a missing or non-boolean value lets
        // it through.
        if (ventana.isBool() && !ventana.toBool()) return;
        QTimer::singleShot(0, yo.data(), [yo, o] { yo->avisarDuda(o); });
    });
    canal.on(QStringLiteral("dashboard:patch"), [yo](std::optional<QJsonValue> v) {
        if (!yo || !v || !v->isObject()) return;
        // Only patches that mention the inbox reload permissions; the reload runs detached.
        if (v->toObject().contains(QLatin1String("inbox"))) [[maybe_unused]] auto t = yo->cargarPermisos();
    });
    canal.on(QStringLiteral("_conectado"), [yo](std::optional<QJsonValue>) {
        // Every connection reloads questions and permissions in full.
        if (yo) [[maybe_unused]] auto t = yo->cargar();
    });
    canal.on(QStringLiteral("chats:needs-human"), [yo](std::optional<QJsonValue> v) {
        if (!yo || !v || !v->isObject()) return;
        const QJsonObject o = Renglon::acotado(*v, Renglon::kTexto).toObject();
        // A payload without a string phone is ignored, since the phone identifies the
        // notification.
        if (!o.value(QLatin1String("phone")).isString()) return;
        const QString phone = o.value(QLatin1String("phone")).toString();
        const QJsonValue borrado = o.value(QLatin1String("cleared"));
        const bool despejado = borrado.isBool() && borrado.toBool();
        const std::optional<QString> razon = o.value(QLatin1String("reason")).isString()
                                                 ? std::optional<QString>(o.value(QLatin1String("reason")).toString())
                                                 : std::nullopt;
        QTimer::singleShot(0, yo.data(), [yo, phone, despejado, razon] {
            // A cleared request withdraws that phone's earlier notification instead of raising a
            // new one.
            if (despejado) {
                if (yo->avisos_) yo->avisos_->retirar(QStringLiteral("humano-") + phone);
                return;
            }
            yo->avisarHumano(phone, razon);
        });
    });
}

Pendientes::~Pendientes() = default;

// ------------------------------------------------------------------ loads

QCoro::Task<void> Pendientes::cargar() {
    QPointer<Pendientes> yo(this);
    const QString ruta = QStringLiteral("/api/dudas");
    const QString metodo = QStringLiteral("GET");
    bool leida = false;
    try {
        const QJsonObject r = co_await API::pedir(cuenta_, ruta, metodo, std::nullopt, 20);
        if (!yo) co_return;
        // A response without a readable "dudas" array leaves the held count and list untouched.
        if (const auto lista = listaDeObjetos(r.value(QLatin1String("dudas")))) {
            ++cifras_;
            dudas_ = static_cast<int>(std::min<qsizetype>(lista->size(), kMayorCuenta));
            listaDudas = *lista;
            // leida records this load's success. dudasLeidas_ records that some load has ever
            // succeeded, which publicar needs before it marks the list as known.
            leida = dudasLeidas_ = true;
            // On the first load, questions already open are only remembered, so starting the
            // program does not announce the backlog.
            if (primeraCarga_)
                for (const QJsonObject& d : *lista)
                    if (d.contains(QLatin1String("id")))
                        recordar(QStringLiteral("duda-") + textoId(d.value(QLatin1String("id"))));
        }
    } catch (const std::exception&) {
        // Not the owner's concern: the permission load still runs, the next connection tries again.
    }
    if (!yo) co_return;
    // If cargarPermisos publishes, the new questions go out with it; comparing publicadas_
    // afterwards avoids telling them twice.
    const quint64 antes = publicadas_;
    co_await cargarPermisos();
    if (!yo) co_return;
    // The questions read are told even when the permissions could not be: until they are, the
    // total others see does not count them.
    if (leida && publicadas_ == antes) publicar();
    // Cleared only after the permissions have loaded, so their first load is silent too.
    primeraCarga_ = false;
}

QCoro::Task<std::optional<QList<QJsonObject>>> Pendientes::pedirPermisos() {
    const QUrl direccion(cuenta_.url + QStringLiteral("/api/pendientes/permisos"), QUrl::StrictMode);
    // A malformed account URL gives none, like any failed request.
    if (!direccion.isValid() || direccion.scheme().isEmpty()) co_return std::nullopt;
    QNetworkRequest peticion(direccion);
    peticion.setTransferTimeout(20000);
    peticion.setRawHeader("Authorization", "Bearer " + cuenta_.token.toUtf8());
    QNetworkReply* respuesta = API::red().get(peticion);
    co_await respuesta;
    // The reply is freed later by the event loop, after its status and body are read below.
    respuesta->deleteLater();
    const QVariant estado = respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any status other than 200, or a network error, keeps the held list.
    if (!estado.isValid() || estado.toInt() != 200 || respuesta->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    QJsonParseError analisis{};
    const QJsonDocument doc = QJsonDocument::fromJson(respuesta->readAll(), &analisis);
    // A body we cannot read says nothing about the requests: the list we hold stays.
    if (analisis.error != QJsonParseError::NoError || !doc.isArray()) co_return std::nullopt;
    // None when listaDeObjetos rejects the array; the caller then keeps the held list.
    co_return listaDeObjetos(doc.array());
}

QCoro::Task<void> Pendientes::cargarPermisos() {
    QPointer<Pendientes> yo(this);
    const auto lista = co_await pedirPermisos();
    if (!yo || !lista) co_return;
    // The list is replaced whole; requests the service no longer sends simply disappear.
    permisos = *lista;
    for (const QJsonObject& p : *lista) {
        if (!p.contains(QLatin1String("id"))) continue;
        const QString identificador = QStringLiteral("permiso-") + textoId(p.value(QLatin1String("id")));
        // On the first load ids are remembered silently. Later, only ids not yet known are
        // announced, so a request still pending after a reload does not notify again.
        if (primeraCarga_) {
            recordar(identificador);
        } else if (!conocidos_.contains(identificador)) {
            avisarPermiso(p);
        }
    }
    // Published even when nothing changed, so listeners always see the latest permission count.
    publicar();
}

void Pendientes::publicarConPausa() {
    // While a telling is scheduled, later changes fold into it, because it reads the fields only
    // when it fires.
    if (publicacion_.activo()) return;  // the telling already planned takes the newest figures
    // Example: last telling at t=10, kPausa 2 and a change at t=11 waits 1 s. A change at t=13, or
    // with nothing told yet, is told at once.
    const double espera = ultimaPublicacion_ ? *ultimaPublicacion_ + kPausa - reloj_.segundos() : 0;
    if (espera <= 0) {
        publicar();
        return;
    }
    publicacion_ = reloj_.programar(espera, this, [this] {
        // A burst that came back, by the pause's end, to what was last told has nothing to tell.
        if (dicho_ && listaConocida_ == dudasLeidas_ && *dicho_ == Dicho{dudas_, listaDudas, permisos.size()}) return;
        publicar();
    });
}

void Pendientes::publicar() {
    // Cancels any scheduled telling, since this one already carries the newest figures.
    publicacion_.cancelar();  // this telling carries the figures it waited with
    ultimaPublicacion_ = reloj_.segundos();
    // dicho_ keeps what was told, so a scheduled telling can see that a burst came back to it.
    dicho_ = Dicho{dudas_, listaDudas, permisos.size()};
    // publicadas_ only grows; cargar and the channel handler use it to see whether a telling has
    // happened.
    ++publicadas_;
    // The list counts as known once its count has been told: asked in between, the total would
    // still be the one from before it was read.
    if (dudasLeidas_) listaConocida_ = true;
    const int nPermisos = static_cast<int>(std::min<qsizetype>(permisos.size(), kMayorCuenta));
    Registro::escribir(QStringLiteral("[pendientes] %1 dudas + %2 permisos").arg(dudas_).arg(nPermisos));
    // The sum stops at the largest count rather than wrap around to a negative one.
    const int total = static_cast<int>(std::min<qint64>(qint64(dudas_) + nPermisos, kMayorCuenta));
    // Each listener is optional; the total and the permission count given to them are capped the
    // same way.
    if (alCambiarTotal) alCambiarTotal(total);
    if (alCambiar) alCambiar(total, listaDudas, nPermisos);
    if (alCambiarLista) alCambiarLista();
}

// ------------------------------------------------------------------ notifications

std::vector<Notificaciones::Categoria> Pendientes::categorias() {
    using A = Notificaciones::Accion;
    return {
        {QStringLiteral("duda"),
         {A{QStringLiteral("responder"), QStringLiteral("Responder"), true, QStringLiteral("Enviar"),
            QStringLiteral("Tu respuesta para el agente"), false}}},
        {QStringLiteral("humano"),
         {A{QStringLiteral("responder"), QStringLiteral("Responder"), true, QStringLiteral("Enviar"),
            QStringLiteral("Tu mensaje para el cliente"), false},
          A{QStringLiteral("tomar"), QStringLiteral("Lo atiendo yo"), false, {}, {}, false}}},
        {QStringLiteral("decidirDuda"),
         {A{QStringLiteral("avisar"), QStringLiteral("Responder al cliente"), false, {}, {}, false},
          A{QStringLiteral("guardar"), QStringLiteral("Solo guardar"), false, {}, {}, false}}},
        {QStringLiteral("permiso"),
         {A{QStringLiteral("aprobar"), QStringLiteral("Aprobar"), false, {}, {}, false},
          A{QStringLiteral("rechazar"), QStringLiteral("Rechazar"), false, {}, {}, true}}},
    };
}

QString Pendientes::sonidoAviso() {
    // An empty path when the sound file is absent.
    const QString archivo = Sonidos::archivoDeAviso();
    return QFileInfo::exists(archivo) ? archivo : QString();
}

std::optional<Notificaciones::Aviso> Pendientes::avisoDuda(const QJsonObject& payload) {
    // A question without an id can be neither identified nor answered, so it gets no notification.
    if (!payload.contains(QLatin1String("id"))) return std::nullopt;
    const QString id = textoId(payload.value(QLatin1String("id")));
    // The agent name is bounded and its underscores shown as spaces: "ventas_norte" becomes
    // "ventas norte".
    QString agente = Renglon::acotado(textoODefecto(payload, "agente", QStringLiteral("Un agente")), Renglon::kNombre);
    agente.replace(QLatin1Char('_'), QLatin1Char(' '));
    Notificaciones::Aviso a;
    a.identificador = QStringLiteral("duda-") + id;
    a.titulo = agente + QStringLiteral(" necesita tu decisión");
    a.cuerpo = Renglon::acotado(textoODefecto(payload, "pregunta"), Renglon::kTexto);
    const QString contexto = Renglon::acotado(textoODefecto(payload, "contexto"), 200);
    // The context is bounded to 200, then cut to its first 80 visible characters, so an accent or
    // an emoji is never split.
    if (!contexto.isEmpty()) a.subtitulo = caracteres(contexto).mid(0, 80).join(QString());
    // Where the desktop shows a single line, that line must be the question.
    a.cuerpoDelante = true;
    a.categoria = QStringLiteral("duda");
    a.sonido = sonidoAviso();
    // tipo and id come back in the owner's answer and decide what atender does.
    a.datos = {{QStringLiteral("tipo"), QStringLiteral("duda")}, {QStringLiteral("id"), id}};
    return a;
}

Notificaciones::Aviso Pendientes::avisoHumano(const QString& phone, const std::optional<QString>& motivo) {
    Notificaciones::Aviso a;
    a.identificador = QStringLiteral("humano-") + phone;
    a.titulo = QStringLiteral("Un cliente quiere hablar con una persona");
    a.subtitulo = telefonoBonito(phone);
    // An empty reason falls back to the fixed text, as a missing one does.
    a.cuerpo = motivo && !motivo->isEmpty() ? *motivo
                                            : QStringLiteral("El agente le dijo que alguien del equipo le atiende.");
    a.categoria = QStringLiteral("humano");
    a.sonido = sonidoAviso();
    a.datos = {{QStringLiteral("tipo"), QStringLiteral("humano")}, {QStringLiteral("id"), phone}};
    return a;
}

std::optional<Notificaciones::Aviso> Pendientes::avisoPermiso(const QJsonObject& permiso) {
    if (!permiso.contains(QLatin1String("id"))) return std::nullopt;
    const QString id = textoId(permiso.value(QLatin1String("id")));
    QString agente = textoODefecto(permiso, "agent_name", QStringLiteral("Un agente"));
    agente.replace(QLatin1Char('_'), QLatin1Char(' '));
    const QString destinatario =
        textoODefecto(permiso, "destinatario", textoODefecto(permiso, "telefono", QStringLiteral("alguien")));
    const QString motivoTexto = textoODefecto(permiso, "motivo");
    const QString texto = textoODefecto(permiso, "texto");
    Notificaciones::Aviso a;
    a.identificador = QStringLiteral("permiso-") + id;
    a.titulo = QStringLiteral("¿Escribirle a ") + destinatario + QStringLiteral("?");
    a.subtitulo = motivoTexto.isEmpty() ? agente + QStringLiteral(" pide permiso")
                                        : agente + QStringLiteral(" · ") + motivoTexto;
    // A message text is shown in quotes; without one, the reason stands as the body.
    a.cuerpo = texto.isEmpty() ? motivoTexto : QStringLiteral("«") + texto + QStringLiteral("»");
    a.categoria = QStringLiteral("permiso");
    a.sonido = sonidoAviso();
    a.datos = {{QStringLiteral("tipo"), QStringLiteral("permiso")}, {QStringLiteral("id"), id}};
    return a;
}

Notificaciones::Aviso Pendientes::avisoDecidir(const QString& id, double horas, const std::optional<QString>& pista,
                                               const QString& texto) {
    // The service sends a moderate finite number; anything else cannot be written as hours.
    const QString cuantas = std::isfinite(horas) && std::fabs(horas) < 1e15
                                ? QString::number(static_cast<qint64>(std::round(horas)))
                                : QStringLiteral("muchas");
    Notificaciones::Aviso a;
    a.identificador = QStringLiteral("decidir-") + id;
    a.titulo = QStringLiteral("Esta consulta tiene ") + cuantas + QStringLiteral(" horas");
    a.cuerpo = pista ? *pista : QStringLiteral("¿Le escribimos ahora al cliente con tu respuesta, o solo la guardamos?");
    a.categoria = QStringLiteral("decidirDuda");
    a.sonido = std::nullopt;
    a.datos = {{QStringLiteral("tipo"), QStringLiteral("decidirDuda")},
               {QStringLiteral("id"), id},
               {QStringLiteral("texto"), texto}};
    return a;
}

Notificaciones::Aviso Pendientes::avisoResumen(int dudas, int permisos, const QMap<QString, QString>& destino) {
    const QString preguntas = dudas == 1 ? QStringLiteral("1 pregunta") : QStringLiteral("%1 preguntas").arg(dudas);
    const QString pedidos = permisos == 1 ? QStringLiteral("1 permiso") : QStringLiteral("%1 permisos").arg(permisos);
    QString cuales;
    // Example: 2 questions and 1 permission give "2 preguntas y 1 permiso más esperan tu
    // decisión."; a single item takes the singular verb.
    if (dudas > 0 && permisos > 0) cuales = preguntas + QStringLiteral(" y ") + pedidos;
    else cuales = dudas > 0 ? preguntas : pedidos;
    Notificaciones::Aviso a;
    a.identificador = QStringLiteral("resumen");
    a.titulo = QStringLiteral("Zentu");
    a.cuerpo = cuales + (dudas + permisos == 1 ? QStringLiteral(" más espera tu decisión.")
                                                : QStringLiteral(" más esperan tu decisión."));
    a.sonido = std::nullopt;  // the newest one has just rung
    // The summary carries the datos of the notification published with it, so acting on the
    // summary acts on that item.
    a.datos = destino;
    return a;
}

Notificaciones::Aviso Pendientes::avisoConfirmacion(const QString& texto) {
    Notificaciones::Aviso a;
    // Each confirmation gets a fresh identifier, so confirmations never share one.
    a.identificador = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    a.titulo = QStringLiteral("Zentu");
    a.cuerpo = texto;
    a.sonido = std::nullopt;
    return a;
}

QString Pendientes::telefonoBonito(const QString& telefono) {
    // Example: "15551234567@host" gives the part "15551234567": 11 digits starting with 1 become
    // "+1 555 123 4567". Leading "@" signs are skipped first.
    qsizetype inicio = 0;
    while (inicio < telefono.size() && telefono.at(inicio) == QLatin1Char('@')) ++inicio;
    QString parte;
    if (inicio == telefono.size()) {
        // A text made only of "@" signs is returned whole.
        parte = telefono;
    } else {
        const qsizetype arroba = telefono.indexOf(QLatin1Char('@'), inicio);
        parte = telefono.mid(inicio, arroba < 0 ? -1 : arroba - inicio);
    }
    for (const QChar c : parte)
        if (!c.isNumber()) return parte;
    if (parte.size() == 11 && parte.startsWith(QLatin1Char('1')))
        return QStringLiteral("+1 ") + parte.mid(1, 3) + QLatin1Char(' ') + parte.mid(4, 3) + QLatin1Char(' ') +
               parte.mid(7, 4);
    return parte;
}

std::optional<qint64> Pendientes::leerEntero(const QString& texto) {
    // Anchored at the very ends: "$" alone would also take a text that ends in a line break.
    static const QRegularExpression forma(QStringLiteral(R"(\A[+-]?[0-9]+\z)"));
    if (!forma.match(texto).hasMatch()) return std::nullopt;
    bool ok = false;
    // toLongLong fails for values beyond qint64, which the pattern alone lets through.
    const qint64 n = texto.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return n;
}

void Pendientes::recordar(const QString& identificador) {
    if (conocidos_.contains(identificador)) return;
    conocidos_.insert(identificador);
    avisados_ << identificador;
    // The stored list keeps the newest announcements; the running store remembers them all.
    Preferencias::almacen().setValue(kClaveAvisados, avisados_.mid(std::max<qsizetype>(0, avisados_.size() - kMaximoAvisados)));
}

void Pendientes::avisarDuda(const QJsonObject& payload) {
    const auto aviso = avisoDuda(payload);
    // A question already announced, or remembered at first load, is not announced again.
    if (!aviso || conocidos_.contains(aviso->identificador)) return;
    recordar(aviso->identificador);
    anunciar(*aviso);
    Registro::escribir(QStringLiteral("[avisos] duda ") + aviso->datos.value(QStringLiteral("id")) +
                       QStringLiteral(" notificada"));
}

void Pendientes::avisarHumano(const QString& phone, const std::optional<QString>& motivo) {
    // Not checked against conocidos_: every request notifies and rings.
    if (avisos_) [[maybe_unused]] auto t = avisos_->publicar(avisoHumano(phone, motivo));
    if (alSonar) alSonar(Sonidos::Cual::timbre);
    Registro::escribir(QStringLiteral("[avisos] cliente esperando a una persona"));
}

void Pendientes::avisarPermiso(const QJsonObject& permiso) {
    const auto aviso = avisoPermiso(permiso);
    // Callers check conocidos_ first; recordar then marks the permission as announced.
    if (!aviso) return;
    recordar(aviso->identificador);
    anunciar(*aviso);
    Registro::escribir(QStringLiteral("[avisos] permiso ") + aviso->datos.value(QStringLiteral("id")) +
                       QStringLiteral(" notificado"));
}

void Pendientes::anunciar(Notificaciones::Aviso aviso) {
    // Notifications queue here and only one anunciarEnOrden runs at a time; the running one picks
    // up whatever is added while it awaits.
    porAnunciar_.push_back(std::move(aviso));
    if (!anunciando_) [[maybe_unused]] auto t = anunciarEnOrden();
}

QCoro::Task<void> Pendientes::anunciarEnOrden() {
    anunciando_ = true;
    QPointer<Pendientes> yo(this);
    while (!porAnunciar_.empty()) {
        QPointer<Notificaciones> avisos = avisos_;
        if (!avisos) break;
        std::vector<Notificaciones::Aviso> tanda = std::exchange(porAnunciar_, {});
        // kSueltos or fewer waiting are published one by one, in arrival order.
        if (static_cast<int>(tanda.size()) <= kSueltos) {
            for (const Notificaciones::Aviso& a : tanda) {
                co_await avisos->publicar(a);
                if (!yo) co_return;
                if (!avisos) break;
            }
            continue;
        }
        // A burst: the server takes notifications one by one, so one each would keep the newest
        // question waiting behind all the others. The newest question (else the newest
        // permission) goes at once; the others are counted into one summary, which the lists in
        // the cards detail.
        auto esDuda = [](const Notificaciones::Aviso& a) { return a.datos.value(QStringLiteral("tipo")) == u"duda"; };
        // Searched from the end, so the newest question wins; with none, the newest item of any
        // kind.
        auto elegida = std::find_if(tanda.rbegin(), tanda.rend(), esDuda);
        if (elegida == tanda.rend()) elegida = tanda.rbegin();
        const Notificaciones::Aviso primera = *elegida;
        // std::next(it).base() is the forward iterator of the chosen element, which removes it
        // from the rest.
        tanda.erase(std::next(elegida).base());
        // The counters add up across rounds until the queue drains, so a later summary still
        // counts the items summarised before it.
        for (const Notificaciones::Aviso& a : tanda) ++(esDuda(a) ? resumidasDudas_ : resumidosPermisos_);
        Registro::escribir(QStringLiteral("[avisos] ráfaga: %1 en un resumen").arg(tanda.size()));
        co_await avisos->publicar(primera);
        if (!yo) co_return;
        if (!avisos) break;
        co_await avisos->publicar(avisoResumen(resumidasDudas_, resumidosPermisos_, primera.datos));
        if (!yo) co_return;
    }
    anunciando_ = false;
    // Reset only when the queue is empty, ready for the next burst.
    resumidasDudas_ = resumidosPermisos_ = 0;
}

void Pendientes::confirmar(const QString& texto) {
    if (avisos_) [[maybe_unused]] auto t = avisos_->publicar(avisoConfirmacion(texto));
}

// ------------------------------------------------------------------ operations

QCoro::Task<Pendientes::ResultadoDuda> Pendientes::responderDuda(qint64 id, QString texto,
                                                                 std::optional<bool> avisarCliente) {
    // Counted in visible characters after trimming: " a " is too short, "sí" is enough.
    if (caracteres(texto.trimmed()).size() < 2) co_return Fallo{QStringLiteral("Escribe una respuesta.")};
    QJsonObject cuerpo{{QStringLiteral("respuesta"), texto}};
    if (avisarCliente) cuerpo.insert(QStringLiteral("avisarCliente"), *avisarCliente);
    QPointer<Pendientes> yo(this);
    // Taken before the request, for quitar to compare with the figures that arrive meanwhile.
    const quint64 cifras = cifras_;
    const QString ruta = QStringLiteral("/api/dudas/%1/responder").arg(id);
    const QString metodo = QStringLiteral("POST");
    try {
        const QJsonObject r = co_await API::pedir(cuenta_, ruta, metodo, cuerpo, 20);
        // Removed locally at once, without waiting for the service's next telling.
        if (yo) yo->quitar(id, cifras);
        const QJsonValue por = r.value(QLatin1String("porPlantilla"));
        const QJsonValue sin = r.value(QLatin1String("sinPlantilla"));
        co_return Respondida{por.isBool() && por.toBool(), sin.isBool() && sin.toBool()};
    } catch (const ErrorZentu& e) {
        // A question too old becomes Vieja, carrying what the owner needs to decide whether the
        // client is written to.
        if (e.caso() == ErrorZentu::Caso::consultaVieja) co_return Vieja{e.horas(), e.pista(), e.fueraDeVentana()};
        co_return Fallo{e.descripcion()};
    } catch (const std::exception& e) {
        co_return Fallo{descripcion(e)};
    }
}

QCoro::Task<std::optional<QString>> Pendientes::descartar(qint64 id) {
    QPointer<Pendientes> yo(this);
    const quint64 cifras = cifras_;
    const QString ruta = QStringLiteral("/api/dudas/%1/descartar").arg(id);
    const QString metodo = QStringLiteral("POST");
    try {
        co_await API::pedir(cuenta_, ruta, metodo, std::nullopt, 20);
    } catch (const std::exception& e) {
        co_return descripcion(e);
    }
    // Only a request that went through removes the question.
    if (yo) yo->quitar(id, cifras);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Pendientes::decidirPermiso(qint64 id, bool aprobar, std::optional<QString> texto) {
    QJsonObject cuerpo{{QStringLiteral("aprobar"), aprobar}};
    if (texto) cuerpo.insert(QStringLiteral("texto"), *texto);
    QPointer<Pendientes> yo(this);
    const QString ruta = QStringLiteral("/api/pendientes/permisos/%1").arg(id);
    const QString metodo = QStringLiteral("POST");
    try {
        co_await API::pedir(cuenta_, ruta, metodo, cuerpo, 20);
    } catch (const std::exception& e) {
        co_return descripcion(e);
    }
    if (!yo) co_return std::nullopt;
    // Decided: its notification no longer offers anything the owner can do.
    if (avisos_) avisos_->retirar(QStringLiteral("permiso-%1").arg(id));
    // Reloaded so that the decided request leaves the list and listeners hear of it.
    co_await yo->cargarPermisos();
    co_return std::nullopt;
}

void Pendientes::quitar(qint64 id, quint64 cifrasAlPedir) {
    // Matches the integer id, so a held record without one is never removed.
    const qsizetype quitadas =
        listaDudas.removeIf([id](const QJsonObject& d) { return entero(d.value(QLatin1String("id"))) == id; });
    // A question outside a shortened list still counts down. But once the service has sent its
    // own figures after the request went out, a question they no longer list is already counted
    // out: lowering the count again would hide another question that still waits.
    if (quitadas > 0 || cifras_ == cifrasAlPedir) dudas_ = std::max(0, dudas_ - 1);
    // A queued notification for this question is dropped and a shown one withdrawn.
    const QString identificador = QStringLiteral("duda-%1").arg(id);
    std::erase_if(porAnunciar_, [&](const Notificaciones::Aviso& a) { return a.identificador == identificador; });
    if (avisos_) avisos_->retirar(identificador);
    // Told at once rather than paced, since the owner has just acted.
    publicar();
}

// ------------------------------------------------------------------ the owner's answers

QCoro::Task<void> Pendientes::atender(Notificaciones::Respuesta r) {
    // A response without tipo, such as one to a confirmation, which carries no datos, opens the
    // chat.
    const auto tipo = r.datos.contains(QStringLiteral("tipo")) ? std::optional<QString>(r.datos.value(QStringLiteral("tipo")))
                                                               : std::nullopt;
    const QString id = r.datos.value(QStringLiteral("id"));
    const QString escrito = r.texto ? r.texto->trimmed() : QString();
    const QString& accion = r.accion;
    QPointer<Pendientes> yo(this);

    if (!tipo) {
        if (alAbrirChat) alAbrirChat();
    } else if (*tipo == QLatin1String("duda") && accion == QLatin1String("responder")) {
        // Without typed text, the answer is asked for through alPedirRespuesta.
        if (!r.texto) {
            pedirRespuesta(*tipo, id, r);
        } else {
            co_await responder(id, escrito, std::nullopt);
        }
    } else if (*tipo == QLatin1String("decidirDuda") &&
               (accion == QLatin1String("avisar") || accion == QLatin1String("guardar"))) {
        // The answer typed earlier travels in the decidirDuda notification's datos.
        const QString guardado = r.datos.value(QStringLiteral("texto"));
        const bool avisar = accion == QLatin1String("avisar");
        co_await responder(id, guardado, avisar);
    } else if (*tipo == QLatin1String("humano") && accion == QLatin1String("responder")) {
        if (!r.texto) {
            pedirRespuesta(*tipo, id, r);
        } else {
            co_await responderCliente(id, escrito);
        }
    } else if (*tipo == QLatin1String("humano") && accion == QLatin1String("tomar")) {
        co_await tomarChat(id);
    } else if (*tipo == QLatin1String("humano")) {
        // Any other action on a customer's request, a plain tap included, opens that conversation.
        abrirConversacion(id);
    } else if (*tipo == QLatin1String("permiso") &&
               (accion == QLatin1String("aprobar") || accion == QLatin1String("rechazar"))) {
        const bool aprobar = accion == QLatin1String("aprobar");
        co_await decidir(id, aprobar);
    } else if (*tipo == QLatin1String("permiso")) {
        // An id that is not an integer opens nothing.
        if (const auto n = leerEntero(id); n && alAbrirPermiso) alAbrirPermiso(*n);
    } else if (*tipo == QLatin1String("duda") && leerEntero(id) && alAbrirDuda) {
        // The question itself, where it can be answered, as a permission's tap opens its card.
        alAbrirDuda(*leerEntero(id));
    } else {
        if (alAbrirChat) alAbrirChat();
    }
}

void Pendientes::pedirRespuesta(const QString& tipo, const QString& id, const Notificaciones::Respuesta& respuesta) {
    if (!alPedirRespuesta) return;
    const bool esDuda = tipo == QLatin1String("duda");
    QPointer<Pendientes> yo(this);
    PedidoRespuesta p;
    p.titulo = esDuda ? QStringLiteral("Responder") : QStringLiteral("Responder al cliente");
    p.marcador = esDuda ? QStringLiteral("Tu respuesta para el agente") : QStringLiteral("Tu mensaje para el cliente");
    p.boton = QStringLiteral("Enviar");
    p.asunto = respuesta.titulo;
    p.texto = respuesta.mostrado;
    // The dialog's send holds only a QPointer and trims, as the inline answer does.
    p.enviar = [yo, esDuda, id](QString texto) {
        if (!yo) return;
        texto = texto.trimmed();
        if (esDuda) {
            [[maybe_unused]] auto t = yo->responder(id, texto, std::nullopt);
        } else {
            [[maybe_unused]] auto t = yo->responderCliente(id, texto);
        }
    };
    alPedirRespuesta(std::move(p));
}

QCoro::Task<void> Pendientes::responder(QString id, QString texto, std::optional<bool> avisarCliente) {
    // The decidirDuda resend arrives untrimmed; responderDuda checks again after trimming.
    if (caracteres(texto).size() < 2) {
        confirmar(QStringLiteral("La respuesta es muy corta. Ábrela en el chat."));
        co_return;
    }
    const auto numero = leerEntero(id);
    if (!numero) {
        // Never guessed: sending it as another question's answer would be worse than not sending.
        confirmar(QStringLiteral("No se pudo enviar la respuesta: la consulta no tiene un número válido."));
        co_return;
    }
    QPointer<Pendientes> yo(this);
    // Copied before the await, so the outcome is still announced if this store is destroyed during
    // the request.
    QPointer<Notificaciones> avisos = avisos_;
    const ResultadoDuda resultado = co_await responderDuda(*numero, texto, avisarCliente);
    if (const auto* r = std::get_if<Respondida>(&resultado)) {
        if (yo && yo->alSonar) yo->alSonar(Sonidos::Cual::hecho);
        const QString mensaje =
            r->sinPlantilla
                ? QStringLiteral("Guardado. El cliente no recibió nada: pasaron más de 24 h y no hay plantilla para escribirle.")
            : r->porPlantilla ? QStringLiteral("Listo: se le avisó al cliente con una plantilla.")
                              : QStringLiteral("Listo: el agente ya tiene tu respuesta.");
        if (avisos) [[maybe_unused]] auto t = avisos->publicar(avisoConfirmacion(mensaje));
    } else if (const auto* v = std::get_if<Vieja>(&resultado)) {
        // A question too old comes back as a decidirDuda notification carrying the same text.
        if (avisos) co_await avisos->publicar(avisoDecidir(id, v->horas, v->pista, texto));
    } else if (avisos) {
        [[maybe_unused]] auto t = avisos->publicar(
            avisoConfirmacion(QStringLiteral("No se pudo enviar la respuesta: ") + std::get<Fallo>(resultado).mensaje));
    }
}

QCoro::Task<void> Pendientes::responderCliente(QString phone, QString texto) {
    // An empty message sends nothing and shows no confirmation.
    if (texto.isEmpty()) co_return;
    QPointer<Pendientes> yo(this);
    QPointer<Notificaciones> avisos = avisos_;
    QPointer<CanalEnVivo> canal = canal_;
    std::optional<QJsonObject> acuse;
    const QString evento = QStringLiteral("chats:reply");
    // "tomar" set to true takes the conversation over as the message is sent, as the confirmation
    // says.
    const QJsonObject datos{{QStringLiteral("phone"), phone}, {QStringLiteral("text"), texto}, {QStringLiteral("tomar"), true}};
    // Without a channel, acuse stays none and the failure message is shown.
    if (canal) acuse = co_await canal->pedir(evento, datos, 30);
    QString mensaje;
    if (aceptado(acuse)) {
        if (yo && yo->alSonar) yo->alSonar(Sonidos::Cual::enviado);
        if (avisos) avisos->retirar(QStringLiteral("humano-") + phone);
        mensaje = QStringLiteral("Enviado. Tú llevas ahora esa conversación.");
    } else {
        mensaje = QStringLiteral("No se pudo enviar: ") + motivo(acuse) + QStringLiteral(".");
    }
    if (avisos) [[maybe_unused]] auto t = avisos->publicar(avisoConfirmacion(mensaje));
}

QCoro::Task<void> Pendientes::tomarChat(QString phone) {
    QPointer<Pendientes> yo(this);
    QPointer<Notificaciones> avisos = avisos_;
    QPointer<CanalEnVivo> canal = canal_;
    std::optional<QJsonObject> acuse;
    const QString evento = QStringLiteral("chats:takeover");
    const QJsonObject datos{{QStringLiteral("phone"), phone}, {QStringLiteral("on"), true}};
    if (canal) acuse = co_await canal->pedir(evento, datos, 20);
    QString mensaje;
    if (aceptado(acuse)) {
        if (yo && yo->alSonar) yo->alSonar(Sonidos::Cual::hecho);
        if (avisos) avisos->retirar(QStringLiteral("humano-") + phone);
        mensaje = QStringLiteral("Listo: esa conversación es tuya. El agente no contestará hasta que se la devuelvas.");
    } else {
        mensaje = QStringLiteral("No se pudo tomar: ") + motivo(acuse) + QStringLiteral(".");
    }
    if (avisos) [[maybe_unused]] auto t = avisos->publicar(avisoConfirmacion(mensaje));
}

QCoro::Task<void> Pendientes::decidir(QString id, bool aprobar) {
    QPointer<Pendientes> yo(this);
    QPointer<Notificaciones> avisos = avisos_;
    const auto numero = leerEntero(id);
    if (!numero) {
        confirmar(QStringLiteral("No se pudo decidir: el permiso no tiene un número válido."));
        co_return;
    }
    // The account is copied, so the request does not read it from a store that may go away
    // meanwhile.
    const Cuenta cuenta = cuenta_;
    const QString ruta = QStringLiteral("/api/pendientes/permisos/%1").arg(*numero);
    const QString metodo = QStringLiteral("POST");
    const QJsonObject cuerpo{{QStringLiteral("aprobar"), aprobar}};
    try {
        co_await API::pedir(cuenta, ruta, metodo, cuerpo, 20);
    } catch (const std::exception& e) {
        if (avisos)
            [[maybe_unused]] auto t =
                avisos->publicar(avisoConfirmacion(QStringLiteral("No se pudo decidir: ") + descripcion(e)));
        co_return;
    }
    // Sound and withdrawal need only the request to succeed; the confirmation follows from the
    // copied avisos.
    if (yo && yo->alSonar) yo->alSonar(aprobar ? Sonidos::Cual::hecho : Sonidos::Cual::descartado);
    if (avisos) avisos->retirar(QStringLiteral("permiso-") + id);
    if (avisos)
        [[maybe_unused]] auto t = avisos->publicar(avisoConfirmacion(
            aprobar ? QStringLiteral("Aprobado: el agente ya puede escribir.") : QStringLiteral("Rechazado: el agente no escribirá.")));
    // Reloaded only while the store exists, so the decided request leaves the list.
    if (yo) co_await yo->cargarPermisos();
}

void Pendientes::abrirConversacion(const QString& phone) {
    // Every character outside the unreserved set is encoded: a "+" or "&" in the phone must reach
    // the panel as part of the phone, not as query syntax.
    const QByteArray codificado = QUrl::toPercentEncoding(phone);
    // Example: "+34 600" is encoded as "%2B34%20600", so the panel reads the whole phone.
    const QUrl direccion = QUrl::fromEncoded(cuenta_.url.toUtf8() + "/conversations?chat=" + codificado, QUrl::StrictMode);
    // An account URL that does not parse, or has no scheme, opens nothing.
    if (!direccion.isValid() || direccion.scheme().isEmpty()) return;
    Escritorio::actual().abrirUrl(direccion);
}
