#pragma once
// A program a test starts and listens to: its standard output gathered while the test waits for
// what it should say, and the program ended with the test.
#include "comun/Ayudas.h"

#include <QProcess>
#include <QString>
#include <functional>

namespace pruebas {

struct ProcesoEscuchado {
    QProcess p;
    QString salida;

    // Until `condicion` holds (false if the program ended or the time ran out first).
    bool espera(const std::function<bool()>& condicion, int ms = 60000) {
        return esperarHasta(
                   [&] {
                       salida += QString::fromUtf8(p.readAllStandardOutput());
                       return condicion() || p.state() == QProcess::NotRunning;
                   },
                   ms) &&
               condicion();
    }
    bool espera(const QString& texto, int ms = 60000) {
        return espera([&] { return salida.contains(texto); }, ms);
    }
    // The rest of the last line that begins with `clave` (empty if none does).
    QString linea(const QString& clave) const {
        const qsizetype i = salida.lastIndexOf(QLatin1Char('\n') + clave);
        const qsizetype desde = i >= 0 ? i + 1 : (salida.startsWith(clave) ? 0 : -1);
        return desde < 0 ? QString() : salida.mid(desde + clave.size()).section(QLatin1Char('\n'), 0, 0);
    }
    ~ProcesoEscuchado() { terminar(p); }
};

}  // namespace pruebas
