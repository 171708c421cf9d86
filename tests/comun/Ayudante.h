#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace pruebas {

// A second part a test binary can play: started again by one of its own tests with the helper's
// name in ZENTU_AYUDANTE, it runs that helper instead of its tests (a window of another process, a
// call made on another session bus). A helper is no test: the run never lists it.
class Ayudante {
public:
    using Cuerpo = int (*)();
    // Registered at start-up; declare one at namespace scope.
    Ayudante(const char* nombre, Cuerpo cuerpo);

    // The exit status of the helper this process was started as, if it was started as one.
    static std::optional<int> correr();
    // Starts this same binary as the helper `nombre`, with `entorno` as its environment.
    static void lanzar(QProcess& proceso, const char* nombre,
                       QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment());
    // A line on the helper's standard output, at once: what the test that started it waits for.
    static void decir(const QString& linea);
};

}  // namespace pruebas
