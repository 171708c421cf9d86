#pragma once

#include "zentu/conexion/Cuenta.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace pruebas {

// Requests of the program's REST client still waiting for their answer. A caller awaiting one is
// resumed as its answer is read, so once none is left every answer has been handled.
inline int pedidosEnVuelo() {
    int n = 0;
    for (const QNetworkReply* r : API::red().findChildren<QNetworkReply*>()) n += r->isFinished() ? 0 : 1;
    return n;
}

}  // namespace pruebas
