#pragma once

#include "compartido/EstadoVoz.h"
#include "compartido/Sonidos.h"
#include "plataforma/base/Reloj.h"
#include "zentu/conexion/Cuenta.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The ring of a call an agent places to the owner: the live channel's three call events, the
// ringing island's name and phase, the cue again and again until the time limit, answering and
// declining, and the reports of a query nobody answered. One for the whole run, on the main
// thread; the shell decides what a ring may interrupt and what follows it, through the functions
// it installs.
class Timbre : public QObject {
    Q_OBJECT
public:
    // The call that rings.
    struct Sonando {
        QString agente;        // as the service sent it
        qint64 consulta = 0;   // the query the agent calls about
        Cuenta cuenta;         // the account the ring came from: the only one ever told about it
    };
    // How a ring that nobody answered here ended.
    enum class Fin {
        retirada,     // the agent withdrew it, or it was taken elsewhere
        rechazada,    // the owner declined it
        sinContestar  // nobody answered within the time limit
    };
    // A report nobody waits for: the account, the path, the method and the body; its reply and
    // its errors are dropped.
    using Avisar = std::function<void(const Cuenta&, const QString& ruta, const QString& metodo,
                                      std::optional<QJsonObject> cuerpo)>;

    static constexpr double kCada = 2.2;   // seconds between two cues
    static constexpr double kTope = 45;    // seconds a call rings at most

    Timbre(EstadoVoz& voz, Reloj& reloj, Avisar avisar, QObject* padre = nullptr);

    // The live channel's events of the call family, each with its listener. A listener checks its
    // payload at once and acts on a later turn of the loop; it holds the ring weakly.
    std::vector<std::pair<QString, std::function<void(std::optional<QJsonValue>)>>> oyentes();

    // An agent calls ("llamada:entrante"): it rings unless the payload lacks something, a call
    // already rings, the shell is busy or no account is paired.
    void entrante(const QJsonObject& datos);
    // The owner's answer: the ring stops and alContestar starts the call.
    void contestar();
    // The owner declines: reported to the service.
    void rechazar();
    // Stops ringing with no report and nothing after it (the account it came from is going).
    void dejarDeSonar();

    const std::optional<Sonando>& sonando() const { return sonando_; }

    // The report of an answered call whose voice did not open. It needs nothing of the ring, which
    // the call may outlive.
    std::function<void()> informeSiLaVozFalla(const Sonando& s) const;

    // Installed by the shell.
    std::function<std::optional<Cuenta>()> cuenta;  // the account paired now
    std::function<bool()> libre;                    // no call and no voice conversation
    std::function<bool()> enLlamada;                // a realtime call runs
    std::function<void(Sonidos::Cual)> alSonar;
    std::function<void()> alEmpezar;                // it rings: the island shows
    std::function<void(Sonando)> alContestar;       // answered: the call with that agent starts
    std::function<void(Fin)> alAcabar;              // it stopped ringing, unanswered

private:
    void sonarOtraVez();
    void callar(Fin fin, const std::optional<QString>& motivo);

    EstadoVoz& voz_;
    Reloj& reloj_;
    Avisar avisar_;
    std::optional<Sonando> sonando_;
    Temporizador timbreTimer_;
    Temporizador timbreTope_;
};
