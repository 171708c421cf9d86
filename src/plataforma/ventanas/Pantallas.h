#pragma once

#include <QPointF>
#include <QRect>
#include <functional>
#include <optional>

class QObject;
class QWidget;

// The screens as they come, go and change their size or the part the desktop's panels leave free
// (RandR on X11, the compositor's outputs on Wayland), for the program's own windows, which must
// stay wholly inside a screen that exists.
namespace Pantallas {

// Calls `alCambiar` (with `contexto` as its context) once the screens have settled after a change:
// a screen added or removed, a screen's frame or free area changed. Several changes reported
// together give one call.
void seguir(QObject* contexto, std::function<void()> alCambiar);

// True from the moment a change of the screens is reported until the calls above have run: a
// window moved in between was moved by the window system, not by the owner.
bool cambiando();

// `r` (a window's frame in global coordinates) moved whole into the free area of the screen that
// shows most of it, or of the primary screen when none shows any; a frame larger than that area
// keeps its top and left edges inside.
QRect dentro(const QRect& r);
// `r` moved whole into `zona`, the same way.
QRect enZona(const QRect& r, const QRect& zona);

// Keeps a top-level window whole inside the free area of a screen whenever the screens change
// while it shows (a window the program places itself, with no stored place of its own).
// `alMover`, if given, is told the window's new position just before it is moved there, for a
// window that holds on to the place it was asked to be.
void mantenerDentro(QWidget* ventana, std::function<void(QPoint)> alMover = {});

// The point whose screen a window opened for the owner goes on: the pointer's place where the
// desktop tells it, else `sinPuntero` (where the owner looks, such as the island), else the
// pointer's last known place.
QPointF dondeMira(std::optional<QPointF> sinPuntero);

}  // namespace Pantallas
