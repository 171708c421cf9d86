#pragma once

#include <QSettings>
#include <QString>
#include <functional>
#include <optional>

// The owner's preferences: flat "zentu.*" keys in ~/.config/zentu/zentu.ini. Every component
// reads and writes through this one store, on the main thread.
namespace Preferencias {

QSettings& almacen();

// A stored switch: a Boolean, or the word "true" or "false" the settings file keeps it as.
// Anything else (absent, "0", a number, another word) is `ausente`.
bool booleano(const QString& clave, bool ausente);

// Writes what the owner just changed to disk now, rather than at some later turn of the event
// loop where a failure would go unseen. None once it is on disk; else why not, in Spanish, also
// told to `alNoGuardar`. Until it is on disk it is written again every few seconds, so that a
// disk with room again keeps it.
std::optional<QString> guardar();
// Told each time a change could not be written (the application shows it to the owner).
void alNoGuardar(std::function<void(const QString&)> aviso);

}  // namespace Preferencias
