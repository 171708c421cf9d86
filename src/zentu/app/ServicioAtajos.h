#pragma once

#include "zentu/app/Interruptores.h"

#include "zentu/app/PuenteAtajos.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <memory>
#include <optional>

class Automatizacion;
class ClienteAutomatizacion;

// The automation actions of the running program, offered on the session bus by the platform's
// automation service (plataforma/sesion/Automatizacion.h), one method per action: each runs
// through the shortcut bridge. Success answers the dialog text; a failure is an error reply
// named "ai.zentu.voz.Error.Fallo" whose message is the failure's text.
//
// It is on the bus before the program owns its name, so the first caller finds it; calls that
// come before the program has read its account and bound its parts (`listo()`) are answered as
// soon as it has, never with what a half-started program would say.
class ServicioAtajos {
public:
    static QString camino();
    static QString interfaz();
    static QString nombreError();

    explicit ServicioAtajos(PuenteAtajos& puente);
    ~ServicioAtajos();
    // On the session bus; false where there is none.
    bool registrar();
    // Off the bus again (a second start that hands its arguments over).
    void quitar();
    // Start-up is over: the calls that waited are answered, and later ones at once.
    void listo();

private:
    std::unique_ptr<Automatizacion> servicio_;
};

// The automation switches' side in the copy started with one (Interruptores::pedido): the call to
// the running program's automation interface, its answer printed. Exit status 0 with the dialog
// text on standard output, 1 with the failure's text on standard error, 2 when the switch lacks
// its value.
namespace ClienteAtajos {

// Carries out `pedido` against the interface that `cliente` reaches (under the bus name `servicio`).
int ejecutar(const Interruptores::Pedido& pedido, QTextStream& salida, QTextStream& error,
             ClienteAutomatizacion& cliente, const QString& servicio = QStringLiteral("ai.zentu.voz"));

}  // namespace ClienteAtajos
