/*
 * Rings an agent's incoming call and ends it. The listeners from oyentes() check each payload at
 * once and defer the real work to a later turn of the event loop. entrante() stores the call in
 * sonando_ and arms two timers: one replays the cue every kCada seconds, the other ends the ring
 * after kTope. contestar() and callar() both copy sonando_ first, because dejarDeSonar() clears it
 * and cancels both timers, and then hand that copy or the ending to the shell's callbacks.
 */
#include "zentu/voz/Timbre.h"

#include "compartido/LecturaJson.h"
#include "plataforma/base/Registro.h"

#include <QPointer>

namespace {

// The report of a query whose call nobody answered here, with the reason the service keeps.
void informarSinContestar(const Timbre::Avisar& avisar, const Timbre::Sonando& s, const QString& motivo) {
    if (!avisar) return;
    avisar(s.cuenta, QStringLiteral("/api/dudas/%1/sin-contestar").arg(s.consulta), QStringLiteral("POST"),
           QJsonObject{{QStringLiteral("motivo"), motivo}});
}

}  // namespace

Timbre::Timbre(EstadoVoz& voz, Reloj& reloj, Avisar avisar, QObject* padre)
    : QObject(padre), voz_(voz), reloj_(reloj), avisar_(std::move(avisar)) {}

std::vector<std::pair<QString, std::function<void(std::optional<QJsonValue>)>>> Timbre::oyentes() {
    // The QPointer lets a queued action see that the Timbre was destroyed before it ran, and skip
    // it.
    QPointer<Timbre> yo(this);
    auto diferir = [yo](std::function<void(Timbre&)> accion) {
        QMetaObject::invokeMethod(
            yo.data(), [yo, accion] { if (yo) accion(*yo); }, Qt::QueuedConnection);
    };
    return {
        {QStringLiteral("llamada:entrante"),
         [diferir](std::optional<QJsonValue> v) {
             if (!v || !v->isObject()) return;
             const QJsonObject d = v->toObject();
             diferir([d](Timbre& t) { t.entrante(d); });
         }},
        {QStringLiteral("llamada:cancelada"),
         [diferir](std::optional<QJsonValue> v) {
             if (!v || !v->isObject()) return;
             // A missing or non-integer consultaId makes the event be ignored.
             const auto id = lecturaJson::entero(v->toObject().value(QStringLiteral("consultaId")));
             if (!id) return;
             diferir([id](Timbre& t) {
                 // A cancel for any query other than the one ringing now is dropped.
                 if (!t.sonando_ || t.sonando_->consulta != *id) return;
                 t.callar(Fin::retirada, std::nullopt);
             });
         }},
        {QStringLiteral("llamada:estado"),
         [diferir](std::optional<QJsonValue> v) {
             if (!v || !v->isObject()) return;
             const QJsonValue enCurso = v->toObject().value(QStringLiteral("enCurso"));
             // Only an explicit true for enCurso counts; false, absent or non-bool does nothing.
             if (!enCurso.isBool() || !enCurso.toBool()) return;
             diferir([](Timbre& t) {
                 // The ring is withdrawn only when no realtime call runs here, as enLlamada
                 // reports.
                 if (!t.sonando_ || (t.enLlamada && t.enLlamada())) return;
                 t.callar(Fin::retirada, std::nullopt);
             });
         }},
    };
}

void Timbre::entrante(const QJsonObject& d) {
    const auto consulta = lecturaJson::entero(d.value(QStringLiteral("consultaId")));
    const QJsonValue agenteV = d.value(QStringLiteral("agente"));
    // An unset cuenta callback counts as no paired account.
    const std::optional<Cuenta> de = cuenta ? cuenta() : std::nullopt;
    // A second call while one rings is dropped, not queued, and an unset libre counts as busy.
    if (!consulta || !d.contains(QStringLiteral("pregunta")) || !agenteV.isString() || sonando_ ||
        !(libre && libre()) || !de) {
        Registro::escribir(QStringLiteral("[entrante] ignorada (ocupado o incompleta)"));
        return;
    }
    const QString agente = agenteV.toString();
    Registro::escribir(QStringLiteral("[entrante] suena: ") + agente + QStringLiteral(" · duda ") +
                       QString::number(*consulta));
    sonando_ = Sonando{agente, *consulta, *de};
    // Only the displayed name has its underscores turned into spaces; sonando_ keeps the agent as
    // sent.
    voz_.setTimbre(QString(agente).replace(QLatin1Char('_'), QLatin1Char(' ')));
    voz_.setFase(Fase::timbrando);
    if (alEmpezar) alEmpezar();
    if (alSonar) alSonar(Sonidos::Cual::timbre);
    timbreTimer_ = reloj_.programar(kCada, this, [this] { sonarOtraVez(); });
    // Hitting the limit passes a reason, so the unanswered query is reported.
    timbreTope_ = reloj_.programar(kTope, this, [this] { callar(Fin::sinContestar, QStringLiteral("dejó de sonar")); });
}

void Timbre::sonarOtraVez() {
    if (!sonando_) return;
    if (alSonar) alSonar(Sonidos::Cual::timbre);
    timbreTimer_ = reloj_.programar(kCada, this, [this] { sonarOtraVez(); });
}

void Timbre::dejarDeSonar() {
    timbreTimer_.cancelar();
    timbreTope_.cancelar();
    sonando_.reset();
    voz_.setTimbre(std::nullopt);
}

void Timbre::contestar() {
    if (!sonando_ || !(cuenta && cuenta())) return;
    // The copy is taken because dejarDeSonar() resets sonando_ on the next line.
    const Sonando s = *sonando_;
    dejarDeSonar();
    Registro::escribir(QStringLiteral("[entrante] contestada"));
    if (alContestar) alContestar(s);
}

void Timbre::rechazar() { callar(Fin::rechazada, QStringLiteral("rechazada")); }

void Timbre::callar(Fin fin, const std::optional<QString>& motivo) {
    // The ring stops whatever else holds: its timers never outlive it.
    if (!sonando_) return;
    const Sonando s = *sonando_;
    dejarDeSonar();
    if (motivo) {
        Registro::escribir(QStringLiteral("[entrante] ") + *motivo);
        // Only the account the ring came from, and only while it is still the one paired.
        if (cuenta && cuenta() == s.cuenta) informarSinContestar(avisar_, s, *motivo);
    }
    // Runs for every unanswered ending, including a withdrawal that sent no report.
    if (alAcabar) alAcabar(fin);
}

std::function<void()> Timbre::informeSiLaVozFalla(const Sonando& s) const {
    // Captures copies of avisar_ and the call, so the report still works after this Timbre is
    // gone.
    return [avisar = avisar_, s] { informarSinContestar(avisar, s, QStringLiteral("la voz no se abrió")); };
}
