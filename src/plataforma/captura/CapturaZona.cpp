#include "plataforma/captura/CapturaZona.h"
#include "plataforma/captura/CapturaZonaVias.h"

#include "plataforma/sesion/Privacidad.h"

bool CapturaZona::capturar(const QString& archivo, QObject* dueno, std::function<void(bool)> alTerminar) {
    // A Wayland desktop lets only its portal read the screen: the X11 tools would see XWayland's
    // windows alone.
    if (Privacidad::actual().sesion() == Privacidad::Sesion::wayland)
        return CapturaZonaVias::porPortal(archivo, dueno, alTerminar);
    return CapturaZonaVias::porHerramienta(archivo, dueno, std::move(alTerminar));
}
