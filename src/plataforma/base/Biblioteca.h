#pragma once

#include <QString>
#include <optional>

// Libraries of the system opened at run time rather than linked (dlopen), so that the tray
// program does not load them before it needs them. Failures come back as reasons to log.
namespace Biblioteca {

// Opens `archivo` (a name the loader looks up, or a path) keeping its symbols to itself; null,
// with the reason in `fallo`, when it cannot be loaded.
void* abrir(const QString& archivo, QString* fallo);

// The address of `nombre` in `biblioteca`, else null.
void* simbolo(void* biblioteca, const char* nombre);

// Resolves `nombre` in `biblioteca` (opened from `archivo`) into `destino`; the reason when it is
// not there.
template <typename F>
std::optional<QString> resolver(void* biblioteca, const QString& archivo, const char* nombre, F& destino) {
    void* s = simbolo(biblioteca, nombre);
    if (!s) return QStringLiteral("falta la función %1 en %2").arg(QLatin1String(nombre), archivo);
    destino = reinterpret_cast<F>(s);
    return std::nullopt;
}

}  // namespace Biblioteca
