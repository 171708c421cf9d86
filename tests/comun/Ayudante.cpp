/*
 * Helpers are kept in a table by name, filled by namespace-scope Ayudante objects at start-up;
 * correr reads ZENTU_AYUDANTE and runs the matching one, lanzar restarts this binary with that
 * variable set, and decir sends lines back.
 */
#include "comun/Ayudante.h"

#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <string>

namespace pruebas {

namespace {

// A function-local static is built on first use, so helpers registered from other files' static
// initializers find it ready.
std::map<std::string, Ayudante::Cuerpo>& registro() {
    static std::map<std::string, Ayudante::Cuerpo> ayudantes;
    return ayudantes;
}

constexpr char kVariable[] = "ZENTU_AYUDANTE";

}  // namespace

// A repeated name replaces the earlier body.
Ayudante::Ayudante(const char* nombre, Cuerpo cuerpo) { registro()[nombre] = cuerpo; }

std::optional<int> Ayudante::correr() {
    const QByteArray nombre = qgetenv(kVariable);
    if (nombre.isEmpty()) return std::nullopt;
    const auto it = registro().find(nombre.toStdString());
    if (it == registro().end()) {
        std::fprintf(stderr, "no hay ayudante «%s» en esta prueba\n", nombre.constData());
        // An unknown name exits with status 2 rather than running the tests.
        return 2;
    }
    return it->second();
}

void Ayudante::lanzar(QProcess& proceso, const char* nombre, QProcessEnvironment entorno) {
    entorno.insert(QString::fromLatin1(kVariable), QString::fromLatin1(nombre));
    proceso.setProcessEnvironment(entorno);
    proceso.start(QCoreApplication::applicationFilePath(), {});
}

void Ayudante::decir(const QString& linea) {
    std::fputs((linea + QLatin1Char('\n')).toUtf8().constData(), stdout);
    // Flushed at once, since stdout to a pipe is fully buffered and the waiting test would miss
    // the line.
    std::fflush(stdout);
}

}  // namespace pruebas
