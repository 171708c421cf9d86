#pragma once

#include "plataforma/sesion/Privacidad.h"

#include <QCoroTask>

// Privacidad's X11 and portal ways, each in a file of its own; only Privacidad's files include
// this, and choose between them by the session kind.
namespace PrivacidadVias {

// X11 (PrivacidadX11.cpp): whether the display named by DISPLAY answers at all.
bool pantallaX11Disponible();
// X11: really tries a 1x1 read of the root window.
Privacidad::Captura probarPantallaX11();

// Wayland (PrivacidadPortal.cpp): whether the desktop portal's Screenshot interface answers.
QCoro::Task<Privacidad::Captura> probarPantallaPortal();

}  // namespace PrivacidadVias
