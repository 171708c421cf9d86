#pragma once

#include <QByteArray>
#include <QString>

class QWindow;

// A window shown for a start the owner made elsewhere: a second start of the program, which hands
// its work to the running one and ends. A window manager that keeps windows from taking the
// keyboard from what the owner is using (GNOME's shows "… is ready" instead) gives it to a window
// only for a start it can tell the owner made: by the start's token (the startup-notification id
// a launcher hands over in DESKTOP_STARTUP_ID, or a Wayland activation token in
// XDG_ACTIVATION_TOKEN, both of which GNOME's mutter knows), or by the start's time. The second
// start hands its token over with its arguments; the running program shows the window with it.
namespace Activacion {

// Notes the token this process was started with. Called before the application object exists:
// Qt's X11 platform takes DESKTOP_STARTUP_ID out of the environment as it connects.
void guardarDelEntorno();

// The token to hand over with a second start's arguments: the one it was started with; else,
// where an X server is reachable, one of its own, announced to the window manager with the X
// server's time of now ("new:" of the startup-notification protocol, its id ending in
// "_TIME" and that time); empty otherwise.
QString paraEntregar();

// The running program keeps a handed-over token for the next window it brings forward, and ends
// the start (its "remove:") once that is done, or soon if no window comes.
void entregada(const QString& token);

// Brings `ventana` forward for the pending token, if there is one (spending it): marks the window
// with it (_NET_STARTUP_ID), which the window manager reads when the window shows, or at once if
// it already shows; and once it is on the screen asks for the keyboard with the token's time.
// False without a token (or off X11): the caller asks as it always does.
bool traer(QWindow* ventana);

// For checks: the time a token carries (its "_TIME" part), 0 when none.
quint32 tiempoDe(const QString& token);
// For checks: a message of the startup-notification protocol ("new: ID=… TIMESTAMP=…"), split
// into the 20-byte pieces of its client messages, the last one ending with its terminating zero.
QList<QByteArray> piezas(const QByteArray& mensaje);

}  // namespace Activacion
