#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QCoroTask>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <csignal>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace pruebas {

// Runs the event loop until `condicion` holds or `ms` pass; returns whether it held.
inline bool esperarHasta(const std::function<bool()>& condicion, int ms = 5000) {
    QDeadlineTimer limite(ms);
    while (!condicion()) {
        if (limite.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// A deadline of `ms` on an idle machine, stretched by how loaded this one is (the load average
// per processor, up to four times): what does come takes longer on a busy machine, and a test
// that gives up too early reports a fault that is not there.
inline int conCarga(int ms) {
    double carga = 0;
    const long procesadores = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (::getloadavg(&carga, 1) != 1 || procesadores <= 0) return ms;
    return int(ms * std::clamp(carga / double(procesadores), 1.0, 4.0));
}

// Runs the event loop, without waiting, until nothing is left to handle right now: what was
// posted, and what that posted in turn (layouts, zero-time timers), has been handled.
inline void asentar() {
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    for (int i = 0; i < 1000 && d && d->processEvents(QEventLoop::AllEvents); ++i) {
    }
}

// Runs the event loop for `ms` milliseconds (to show that something does NOT happen).
inline void girar(int ms) {
    esperarHasta([] { return false; }, ms);
}

// Runs xdotool (keys typed through XTest) while the event loop keeps running, so that what the
// program sees arrives with its real timing: whether it ran to the end and succeeded.
inline bool teclearEnVivo(const QStringList& argumentos) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), argumentos);
    return esperarHasta([&] { return xdotool.state() == QProcess::NotRunning; }, 10000) &&
           xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// Ends a program of the test as the desktop would (SIGTERM) and waits for it, killing it if it
// does not end within `ms`.
inline void terminar(QProcess& p, int ms = 15000) {
    if (p.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    if (!esperarHasta([&] { return p.state() == QProcess::NotRunning; }, ms)) {
        p.kill();
        p.waitForFinished();
    }
}

namespace detalle {
template <typename T>
QCoro::Task<void> completar(QCoro::Task<T> tarea, std::optional<T>* valor, std::exception_ptr* error, bool* hecho) {
    try {
        valor->emplace(co_await std::move(tarea));
    } catch (...) {
        *error = std::current_exception();
    }
    *hecho = true;
}
}  // namespace detalle

// Runs a coroutine to completion on the event loop and returns its value; its exception is
// rethrown here. (QCoro::waitFor of this QCoro version never returns when the task throws.)
template <typename T>
T esperar(QCoro::Task<T>&& tarea, int ms = 600000) {
    std::optional<T> valor;
    std::exception_ptr error;
    bool hecho = false;
    auto envoltura = detalle::completar<T>(std::move(tarea), &valor, &error, &hecho);
    if (!esperarHasta([&] { return hecho; }, ms)) throw std::runtime_error("la tarea no terminó a tiempo");
    if (error) std::rethrow_exception(error);
    return std::move(*valor);
}

// Folder where tests leave pictures and other artefacts for people to look at.
inline QString carpetaArtefactos(const QString& sub = {}) {
    const QString ruta = QStringLiteral(ZENTU_DIR_ARTEFACTOS) + (sub.isEmpty() ? QString() : "/" + sub);
    QDir().mkpath(ruta);
    return ruta;
}

// Whether a shared object whose file name contains `nombre` is mapped into this process.
inline bool bibliotecaCargada(const char* nombre) {
    QFile f(QStringLiteral("/proc/self/maps"));
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(nombre);
}

// A runtime folder of the test's own while it lives, the old one back after. The program keeps
// its voice take under a fixed name in its private folder there, and the test programs running
// beside this one record and remove under that same name in the shared folder. The sound server
// is still found: the tests' environment names its socket through PULSE_RUNTIME_PATH.
class CarpetaDeEjecucionPropia {
public:
    CarpetaDeEjecucionPropia() : antes_(qgetenv("XDG_RUNTIME_DIR")) {
        if (!carpeta_.isValid()) throw std::runtime_error("no se pudo crear una carpeta temporal");
        qputenv("XDG_RUNTIME_DIR", carpeta_.path().toUtf8());
    }
    ~CarpetaDeEjecucionPropia() {
        if (antes_.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", antes_);
    }
    CarpetaDeEjecucionPropia(const CarpetaDeEjecucionPropia&) = delete;
    CarpetaDeEjecucionPropia& operator=(const CarpetaDeEjecucionPropia&) = delete;

private:
    QByteArray antes_;
    QTemporaryDir carpeta_;
};

}  // namespace pruebas
