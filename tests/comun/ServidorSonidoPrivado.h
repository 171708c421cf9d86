#pragma once

#include "comun/Ayudas.h"

#include <QProcess>
#include <optional>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

// Whether the run's sound server answers (PulseAudio, or PipeWire's pulse server).
// What `pactl info` says of the run's sound server; none when no server answers.
inline std::optional<QString> infoServidorSonido() {
    QProcess p;
    p.start("pactl", {"info"});
    pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 20000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline bool hayServidorSonido() { return infoServidorSonido().has_value(); }

// Whether the run's sound server is PipeWire's pulse server.
inline bool servidorEsPipeWire() { return infoServidorSonido().value_or(QString()).contains(QStringLiteral("PipeWire")); }

// A PulseAudio daemon of one test's own (null sink "nulo", sine source "microfono"), for what
// must not touch the run's shared server: stopping it, killing it, listening to its speakers.
// While it lives, the streams this process opens go to it (PULSE_SERVER).
class ServidorSonidoPrivado {
public:
    bool arrancar() {
        if (!dir_.isValid()) return false;
        socket_ = dir_.path() + "/nativo";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_RUNTIME_PATH", dir_.path() + "/run");
        env.insert("PULSE_STATE_PATH", dir_.path() + "/estado");
        // The session's bus name belongs to the run's own server: this one must find no session
        // bus at all, neither by its address, nor in the runtime folder, nor through the display.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        proceso_ = std::make_unique<QProcess>();
        proceso_->setProcessEnvironment(env);
        proceso_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proceso_->start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                       "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
                                       "-L", "module-native-protocol-unix socket=" + socket_,
                                       "-L", "module-null-sink sink_name=nulo",
                                       "-L", "module-sine-source source_name=microfono frequency=440"});
        if (!proceso_->waitForStarted(10000)) return false;
        // Ready once it answers: its socket's file exists a moment before it listens on it.
        if (!pruebas::esperarHasta([&] { return QFile::exists(socket_) && contesta(); }, 15000)) return false;
        qputenv("PULSE_SERVER", ("unix:" + socket_).toUtf8());
        return true;
    }
    ~ServidorSonidoPrivado() {
        qunsetenv("PULSE_SERVER");
        if (proceso_ && proceso_->state() != QProcess::NotRunning) {
            ::kill(pid_t(proceso_->processId()), SIGCONT);
            proceso_->kill();
            proceso_->waitForFinished(10000);
        }
    }
    // Unloads one of its modules ("module-sine-source": the microphone; "module-null-sink": the
    // speakers and their monitor, the last source besides the microphone).
    bool descargar(const QString& modulo) {
        QProcess p;
        p.start("pactl", {"unload-module", modulo});
        return pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 20000) &&
               p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString socket() const { return socket_; }
    void detener() { ::kill(pid_t(proceso_->processId()), SIGSTOP); }  // hangs without going away
    void seguir() { ::kill(pid_t(proceso_->processId()), SIGCONT); }
    void matar() {
        proceso_->kill();
        proceso_->waitForFinished(10000);
    }

private:
    bool contesta() const {
        QProcess p;
        p.start("pactl", {"--server=unix:" + socket_, "info"});
        pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 10000);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir dir_;
    QString socket_;
    std::unique_ptr<QProcess> proceso_;
};
