/*
 * Turns an account into compact JSON and back, and rejects data unless all four fields are
 * strings. It also builds the user-facing texts of the service's errors. It sends authenticated
 * JSON requests to the account's base address and maps each non-2xx status onto a typed error. It
 * keeps the account in the system secret store under one fixed service and key. On a 401, the
 * single observer set through observarSesionVencida runs before the error is thrown.
 * Llavero::guardar returns a message for the user only when the store reports a failure.
 */
#include "zentu/conexion/Cuenta.h"

#include "plataforma/sesion/AlmacenSecreto.h"
#include "plataforma/base/Registro.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------- Cuenta

QJsonObject Cuenta::aJson() const {
    return QJsonObject{{"url", url}, {"token", token}, {"correo", correo}, {"nombre", nombre}};
}

QByteArray Cuenta::codificar() const { return QJsonDocument(aJson()).toJson(QJsonDocument::Compact); }

std::optional<Cuenta> Cuenta::desdeJson(const QJsonObject& o) {
    // All four keys must hold strings, so an account with a missing or numeric field is refused
    // whole rather than filled with empty text.
    for (const char* clave : {"url", "token", "correo", "nombre"}) {
        if (!o.value(QLatin1String(clave)).isString()) return std::nullopt;
    }
    return Cuenta{o.value("url").toString(), o.value("token").toString(), o.value("correo").toString(),
                  o.value("nombre").toString()};
}

std::optional<Cuenta> Cuenta::decodificar(const QByteArray& datos) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(datos, &error);
    // Malformed JSON and a top-level array both yield no account.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return desdeJson(doc.object());
}

// ---------------------------------------------------------------- errors

const char* FalloZentu::what() const noexcept {
    // The text is kept in a member so the returned pointer stays valid until the next call or the
    // object's end. If building it throws, a fixed text is returned instead, so what() keeps its
    // noexcept promise.
    try {
        utf8_ = descripcion().toStdString();
    } catch (...) {
        return "error";
    }
    return utf8_.c_str();
}

ErrorZentu ErrorZentu::servidor(QString mensaje) {
    ErrorZentu e(Caso::servidor);
    e.mensaje_ = std::move(mensaje);
    return e;
}

ErrorZentu ErrorZentu::consultaVieja(double horas, std::optional<QString> pista, bool fueraDeVentana) {
    ErrorZentu e(Caso::consultaVieja);
    e.horas_ = horas;
    e.pista_ = std::move(pista);
    e.fueraDeVentana_ = fueraDeVentana;
    return e;
}

namespace {
// Hours rounded half away from zero, as a plain integer. Values that fit no 64-bit integer
// (infinite, NaN, huge) are shown as "muchas" rather than a wrapped number.
QString horasEnTexto(double horas) {
    const double redondeado = std::round(horas);
    // 9.2e18 lies just below the largest qint64, so the cast below cannot overflow. For example,
    // 2.5 rounds to 3, -2.5 to -3, and 1e19 gives "muchas".
    if (!std::isfinite(redondeado) || redondeado >= 9.2e18 || redondeado <= -9.2e18) {
        return QStringLiteral("muchas");
    }
    return QString::number(static_cast<qint64>(redondeado));
}
}  // namespace

QString ErrorZentu::errorDescription() const {
    switch (caso_) {
        case Caso::servidor:
            return mensaje_;
        case Caso::consultaVieja:
            return QStringLiteral("Esta duda tiene ") + horasEnTexto(horas_) +
                   QStringLiteral(" horas: ábrela en Zentu AI para elegir si se le responde al cliente o "
                                  "solo se guarda.");
        case Caso::sesionVencida:
            return QStringLiteral("Tu enlace con Zentu venció. Vuelve a escanear el código del panel.");
        case Caso::sinCreditos:
            return QStringLiteral("No te quedan créditos para hablar con Zentu.");
        case Caso::soloDueno:
            return QStringLiteral("Solo el dueño de la cuenta puede hablar con Zentu.");
        case Caso::noEsDeZentu:
            return QStringLiteral(
                "Ese código no es de Zentu AI. Usa el de Configuración → Conexiones en el panel.");
    }
    // Reached only for a case value outside the listed enumerators.
    return mensaje_;
}

// ---------------------------------------------------------------- API

namespace API {

const QString& cliente() {
    // Built once, on the first call; an empty ZENTU_VERSION gives "mac/0".
    static const QString texto = [] {
        const QString version = QStringLiteral(ZENTU_VERSION);
        return QStringLiteral("mac/") + (version.isEmpty() ? QStringLiteral("0") : version);
    }();
    return texto;
}

namespace {
std::function<void(const Cuenta&)>& observadorVencida() {
    // A single slot: each observarSesionVencida replaces the earlier observer, and an empty
    // function means nothing is called on a 401.
    static std::function<void(const Cuenta&)> observador;
    return observador;
}
}  // namespace

void observarSesionVencida(std::function<void(const Cuenta&)> observador) {
    observadorVencida() = std::move(observador);
}

QNetworkAccessManager& red() {
    static QPointer<QNetworkAccessManager> gestor;
    // Through QPointer, a manager that was deleted is recreated on the next call instead of being
    // returned dangling.
    if (!gestor) gestor = new QNetworkAccessManager();  // lives as long as the process
    return *gestor;
}

QCoro::Task<QJsonObject> pedir(Cuenta cuenta, QString ruta, QString metodo,
                               std::optional<QJsonObject> cuerpo, double espera) {
    const QUrl direccion(cuenta.url + ruta, QUrl::StrictMode);
    // The address is parsed strictly and refused without a scheme, or with an http-like scheme but
    // no host, before any request is made.
    if (!direccion.isValid() || direccion.scheme().isEmpty() ||
        (direccion.scheme().startsWith(QLatin1String("http")) && direccion.host().isEmpty())) {
        throw ErrorTransporte(QStringLiteral("La dirección de Zentu no es válida."));
    }

    QNetworkRequest peticion(direccion);
    // Seconds become milliseconds, clamped so the int cast stays in range. For example, 30 gives
    // 30000 ms, zero or negative gives 1 ms, and NaN or infinity gives 2e9 ms.
    const double ms = std::isfinite(espera) ? std::clamp(espera * 1000.0, 1.0, 2.0e9) : 2.0e9;
    peticion.setTransferTimeout(static_cast<int>(ms));
    peticion.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    peticion.setRawHeader("Authorization", "Bearer " + cuenta.token.toUtf8());
    peticion.setRawHeader("X-Zentu-Cliente", cliente().toUtf8());

    QNetworkReply* respuesta = nullptr;
    // Only a GET without a body uses get(). A GET with a body and every other method go through
    // sendCustomRequest with the method's own verb.
    if (metodo == QLatin1String("GET") && !cuerpo) {
        respuesta = red().get(peticion);  // also serves non-HTTP schemes, whose status is 0
    } else if (cuerpo) {
        respuesta = red().sendCustomRequest(peticion, metodo.toUtf8(),
                                            QJsonDocument(*cuerpo).toJson(QJsonDocument::Compact));
    } else {
        respuesta = red().sendCustomRequest(peticion, metodo.toUtf8());
    }
    // Suspends until the reply has finished. deleteLater defers the deletion, so the reply can
    // still be read below.
    co_await respuesta;
    respuesta->deleteLater();

    const QVariant atributo = respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Non-HTTP schemes carry no status attribute, so any error they report is a transport failure.
    // Over HTTP, only connection-level errors are.
    const bool esHttp = atributo.isValid();
    // Errors that only restate an HTTP status (4xx, 5xx) leave the decision to the status; a
    // connection that broke or timed out after the status line arrived is still a transport
    // failure, never a reply.
    const QNetworkReply::NetworkError fallo = respuesta->error();
    const bool falloDeRed =
        (fallo >= QNetworkReply::ConnectionRefusedError && fallo <= QNetworkReply::UnknownNetworkError) ||
        fallo == QNetworkReply::ProtocolFailure;
    if ((!esHttp && fallo != QNetworkReply::NoError) || (esHttp && falloDeRed)) {
        throw ErrorTransporte(respuesta->errorString());
    }
    // A non-HTTP reply gets status 0. It then falls through to a server error such as "Zentu no
    // respondió (0)." unless its body names an error.
    const int estado = esHttp ? atributo.toInt() : 0;

    QJsonObject datos;
    // A body that is empty, invalid or not a JSON object leaves datos empty, so the checks below
    // find no fields.
    const QJsonDocument doc = QJsonDocument::fromJson(respuesta->readAll());
    if (doc.isObject()) datos = doc.object();

    if (estado >= 200 && estado <= 299) co_return datos;
    if (estado == 401) {
        if (const auto& observador = observadorVencida()) observador(cuenta);
        throw ErrorZentu::sesionVencida();
    }
    if (estado == 402) throw ErrorZentu::sinCreditos();
    if (estado == 403) throw ErrorZentu::soloDueno();
    // A 409 asks for a decision only when necesitaDecision is literally true; otherwise it falls
    // through to the error texts. A missing horas becomes 0, a non-string pista becomes none, and
    // a non-bool fueraDeVentana becomes false.
    if (estado == 409 && datos.value("necesitaDecision").isBool() && datos.value("necesitaDecision").toBool()) {
        const QJsonValue horas = datos.value("horas");
        const QJsonValue pista = datos.value("pista");
        const QJsonValue fuera = datos.value("fueraDeVentana");
        throw ErrorZentu::consultaVieja(horas.isDouble() ? horas.toDouble() : 0,
                                        pista.isString() ? std::optional<QString>(pista.toString())
                                                         : std::nullopt,
                                        fuera.isBool() && fuera.toBool());
    }
    // "error" is preferred over "message". With neither, the status is shown, e.g. a 500 with an
    // empty body gives "Zentu no respondió (500)."
    if (datos.value("error").isString()) throw ErrorZentu::servidor(datos.value("error").toString());
    if (datos.value("message").isString()) throw ErrorZentu::servidor(datos.value("message").toString());
    throw ErrorZentu::servidor(QStringLiteral("Zentu no respondió (") + QString::number(estado) +
                               QStringLiteral(")."));
}

}  // namespace API

// ---------------------------------------------------------------- Llavero

namespace Llavero {
namespace {
const QString kServicio = QStringLiteral("ai.zentu.voz");
const QString kCuenta = QStringLiteral("cuenta");
}  // namespace

std::optional<Cuenta> leer(bool* bloqueado) {
    // The bloqueado pointer goes to the secret store unchanged. A missing entry and an entry that
    // does not decode both yield no account.
    const auto datos = AlmacenSecreto::leer(kServicio, kCuenta, bloqueado);
    if (!datos) return std::nullopt;
    return Cuenta::decodificar(*datos);
}

std::optional<QString> guardar(const Cuenta& cuenta) {
    const auto r = AlmacenSecreto::guardar(kServicio, kCuenta, cuenta.codificar(), QStringLiteral("Zentu"));
    // Status 0 means saved. Any other status is logged and turned into one of the two messages
    // below, depending on whether the store was locked.
    if (r.estado == 0) return std::nullopt;
    Registro::escribir(QStringLiteral("[llavero] no se pudo guardar la cuenta (") + QString::number(r.estado) +
                       QStringLiteral(")"));
    // Said after the service took the code: the code is spent, so only a new one pairs again.
    if (r.bloqueado)
        return QStringLiteral("Zentu enlazó este equipo, pero el llavero está bloqueado y no guardó la cuenta. "
                              "Desbloquéalo y enlaza de nuevo con un código nuevo.");
    return QStringLiteral("Zentu enlazó este equipo, pero el llavero no guardó la cuenta. Enlaza de nuevo con un "
                          "código nuevo.");
}

// The store's result is discarded, so a failed delete goes unreported.
void borrar() { AlmacenSecreto::borrar(kServicio, kCuenta); }

const QString& servicio() { return kServicio; }
const QString& cuenta() { return kCuenta; }

}  // namespace Llavero
