#pragma once

#include <QString>
#include <optional>

// The program's private folder for temporary files (recordings, screenshots): mode 0700, owned
// by this user, never a symbolic link. Under $XDG_RUNTIME_DIR when the session has one, else a
// per-user folder in the system temporary folder.
namespace CarpetaPrivada {

// Created when missing; none (with the reason in `motivo`) when no safe folder can be had.
std::optional<QString> ruta(QString* motivo = nullptr);

// Makes `carpeta` and every missing folder above it the owner's alone (0700, whatever the umask),
// and narrows `carpeta` itself to 0700 when it is there already and ours. What the program keeps
// of the owner's business goes into such a folder. False when it is not a folder in the end.
bool crear(const QString& carpeta);

}  // namespace CarpetaPrivada
