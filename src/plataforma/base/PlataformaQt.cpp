/*
 * Chooses Qt's platform from environment variables read through a passed-in function, so tests can
 * supply their own. `Argumentos` keeps copies of the arguments with the choice inserted, and
 * `SinPuenteGtk` sets NO_AT_BRIDGE and later removes it.
 */
#include "plataforma/base/PlataformaQt.h"

namespace PlataformaQt {

QByteArray delProceso(const char* variable) { return qgetenv(variable); }

bool sesionWayland(const Entorno& entorno) {
    // Either variable is enough; XDG_SESSION_TYPE is compared without regard to case.
    return !entorno("WAYLAND_DISPLAY").isEmpty() || entorno("XDG_SESSION_TYPE").toLower() == "wayland";
}

std::optional<QByteArray> elegir(const Entorno& entorno) {
    if (!entorno("QT_QPA_PLATFORM").isEmpty()) return std::nullopt;
    // Without DISPLAY the session offers no XWayland: Qt's own choice is the only one left.
    if (!sesionWayland(entorno) || entorno("DISPLAY").isEmpty()) return std::nullopt;
    // Qt tries the entries in order: X11 first, Wayland if that fails.
    return QByteArrayLiteral("xcb;wayland");
}

bool hayEscritorio(const Entorno& entorno) {
    // A platform named by the owner counts even when no display variable is set.
    return !entorno("DISPLAY").isEmpty() || !entorno("WAYLAND_DISPLAY").isEmpty() ||
           !entorno("QT_QPA_PLATFORM").isEmpty();
}

Argumentos::Argumentos(int argc, char** argv, const Entorno& entorno) {
    for (int i = 0; i < argc; ++i) {
        textos_.emplace_back(argv[i]);
        // The pair goes right after the program's name: "zentu --x" becomes "zentu -platform
        // xcb;wayland --x".
        if (i == 0) {
            if (const auto plataforma = elegir(entorno)) {
                textos_.emplace_back("-platform");
                textos_.push_back(*plataforma);
            }
        }
    }
    for (QByteArray& t : textos_) punteros_.push_back(t.data());
    // `argc` counts the texts only; the trailing null that ends `argv` is added after it.
    argc_ = static_cast<int>(punteros_.size());
    punteros_.push_back(nullptr);
}

SinPuenteGtk::SinPuenteGtk() {
    // An owner who set it either way keeps their choice.
    if (qEnvironmentVariableIsSet("NO_AT_BRIDGE")) return;
    qputenv("NO_AT_BRIDGE", "1");
    // This records that the variable was put here, so `soltar` removes only a value this object
    // set.
    puesto_ = true;
}

void SinPuenteGtk::soltar() {
    if (!puesto_) return;
    qunsetenv("NO_AT_BRIDGE");
    puesto_ = false;
}

}  // namespace PlataformaQt
