#pragma once

#include "plataforma/captura/CapturaZona.h"

// CapturaZona's two ways, each in a file of its own; only CapturaZona's files include this, and
// `capturar` chooses between them by the session kind. Both answer as `capturar` does.
namespace CapturaZonaVias {

// X11 (CapturaZonaX11.cpp): the installed screenshot tool that `herramienta` finds.
bool porHerramienta(const QString& archivo, QObject* dueno, std::function<void(bool)> alTerminar);

// Wayland (CapturaZonaPortal.cpp): the desktop portal's interactive screenshot.
bool porPortal(const QString& archivo, QObject* dueno, std::function<void(bool)>& alTerminar);

}  // namespace CapturaZonaVias
