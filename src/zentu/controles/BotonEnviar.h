#pragma once

#include "plataforma/base/Reloj.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/controles/Controles.h"

// The round send button: the "enviar" arrow on a disc of the main accent while it can send, in a
// faint ink while it cannot. While `ocupado` (what it sent is on its way) a turning ring stands
// where the arrow was. Its disc is its hit shape; it is named by its tooltip, `ayuda` ("Enviar
// (↵)": the action and its key).
class BotonEnviar : public BotonPintado {
    Q_OBJECT
public:
    BotonEnviar(double lado, Esquema esquema, const QString& ayuda, QWidget* padre = nullptr,
                Reloj& reloj = Reloj::sistema());

    void setOcupado(bool ocupado);
    bool ocupado() const { return ocupado_; }

private:
    bool ocupado_ = false;
    Girador* giro_;
};
