/*
 * Runs the first installed screenshot tool from a fixed list so the owner can select a screen
 * zone, saved to `archivo`. `herramienta` builds each candidate's arguments around the target file
 * and returns the first one found on the executable search path. `porHerramienta` starts that tool
 * as a child of `dueno` and, once it finishes, reports whether the file exists with content.
 */
#include "plataforma/captura/CapturaZonaVias.h"

// The X11 way: an installed screenshot tool lets the owner pick the zone.

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

std::optional<CapturaZona::Herramienta> CapturaZona::herramienta(const QString& archivo) {
    const struct {
        const char* nombre;
        QStringList argumentos;
    } orden[] = {
        {"gnome-screenshot", {QStringLiteral("-a"), QStringLiteral("-f"), archivo}},
        {"spectacle", {QStringLiteral("-r"), QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("-o"), archivo}},
        {"maim", {QStringLiteral("-s"), archivo}},
        {"scrot", {QStringLiteral("-s"), archivo}},
    };
    // The list order is the preference: with both gnome-screenshot and maim installed,
    // gnome-screenshot is chosen. None found gives nullopt.
    for (const auto& h : orden) {
        const QString ruta = QStandardPaths::findExecutable(QString::fromLatin1(h.nombre));
        if (!ruta.isEmpty()) return Herramienta{ruta, h.argumentos};
    }
    return std::nullopt;
}

bool CapturaZonaVias::porHerramienta(const QString& archivo, QObject* dueno, std::function<void(bool)> alTerminar) {
    const auto h = CapturaZona::herramienta(archivo);
    if (!h) return false;
    auto* proceso = new QProcess(dueno);
    proceso->setProgram(h->programa);
    proceso->setArguments(h->argumentos);
    proceso->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(proceso, &QProcess::finished, proceso, [proceso, archivo, alTerminar] {
        proceso->deleteLater();
        // Success is judged only by a non-empty file at `archivo`, not by the tool's exit code.
        if (alTerminar) alTerminar(QFileInfo(archivo).size() > 0);
    });
    proceso->start();
    // Waits up to 5 s for the tool to launch; if it does not, the process is dropped and false is
    // returned, as when no tool exists.
    if (!proceso->waitForStarted(5000)) {
        proceso->deleteLater();
        return false;
    }
    return true;
}

