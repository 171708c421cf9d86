#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The desktop panel's tray as the session bus shows it: the items the StatusNotifierWatcher lists,
// and which process owns a name on the bus, so that one program can tell when another one's icon
// is in the panel.
namespace ElementosBandeja {

// The process that owns `nombre` on the session bus; none when nobody owns it or there is no bus.
std::optional<uint> procesoDe(const QString& nombre);

// Asks the panel for its items ("service" or "service/path", or a path alone), without starting a
// watcher that is not running, waiting 2 s at most. `respuesta` runs on the main thread with the
// list, or with none when the panel does not answer (no watcher: an older tray); never once
// `contexto` is gone.
void pedir(QObject* contexto, std::function<void(std::optional<QStringList>)> respuesta);

}  // namespace ElementosBandeja
