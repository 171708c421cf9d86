#pragma once

#include "comun/Ayudas.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

// What the sound tests ask of the run's own sound server through pactl, and a microphone they
// can unplug from it.

// Runs a program while the main loop goes on turning; its output.
inline QByteArray correr(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.start(programa, argumentos);
    pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 60000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// The source our recording is on right now (its index on the server), or none.
inline std::optional<QString> fuenteDeLaGrabacion() {
    const QString salida = QString::fromUtf8(correr("pactl", {"list", "source-outputs"}));
    const QString nuestro = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    for (const QString& bloque : salida.split(QStringLiteral("Source Output #"))) {
        if (!bloque.contains(nuestro)) continue;
        const auto m = QRegularExpression(QStringLiteral("\\n\\s*Source: (\\d+)")).match(bloque);
        if (m.hasMatch()) return m.captured(1);
    }
    return std::nullopt;
}

// A microphone that can be unplugged from the run's own sound server (PulseAudio, or PipeWire's
// pulse server): a null sink loaded for this test, whose monitor is the source. Unplugged with
// its module, at the latest when it goes.
class MicrofonoQuitable {
public:
    MicrofonoQuitable() : nombre_(QStringLiteral("quitable_%1").arg(QCoreApplication::applicationPid())) {
        modulo_ = QString::fromUtf8(correr("pactl", {"load-module", "module-null-sink", "sink_name=" + nombre_,
                                                    "channels=1"})).trimmed();
    }
    ~MicrofonoQuitable() { quitar(); }
    // Its source's index, once the server lists it.
    std::optional<QString> indice() const {
        const QString salida = QString::fromUtf8(correr("pactl", {"list", "short", "sources"}));
        for (const QString& linea : salida.split('\n')) {
            const QStringList campos = linea.split('\t');
            if (campos.size() > 1 && campos[1] == fuente()) return campos[0];
        }
        return std::nullopt;
    }
    QString fuente() const { return nombre_ + QStringLiteral(".monitor"); }
    bool cargado() const { return !modulo_.isEmpty(); }
    bool quitar() {
        if (modulo_.isEmpty()) return true;
        QProcess p;
        p.start("pactl", {"unload-module", modulo_});
        modulo_.clear();
        return pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 20000) && p.exitCode() == 0;
    }

private:
    QString nombre_;
    QString modulo_;
};
