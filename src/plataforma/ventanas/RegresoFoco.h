#pragma once

#include <cstdint>

class QWidget;

// Where the keyboard goes when a window of ours that has it closes: back to the window the person
// was in before. That is the chosen window (the chat) while it shows, else the window of ours that
// had the keyboard when the closing one showed (the settings), else the other program's window
// that had the keyboard when ours took it. Left alone, a window manager hands it to
// whatever its own rules pick (openbox: the root window, where a screen reader says nothing), and
// the chat, kept out of the window cycling, could then only be reached through its hot key. On
// X11 the window is asked for as a pager asks (source indication 2, the server's time of now);
// elsewhere nothing is done: the compositor decides.
namespace RegresoFoco {

// Follows `ventana` for as long as it lives: on each showing it remembers the window that has the
// keyboard (unless that one is ours), and when it hides with the keyboard it gives the keyboard back.
void seguir(QWidget* ventana);

// A followed window about to hide gives the keyboard back first, while it still shows: a window
// manager that hands the keyboard to a window of its own choice when the one that had it goes
// (openbox: another program's, never the chat, which stays out of its cycling) would take the
// request that comes after that for the person's program stealing it back, and refuse it so
// soon after a key press. Called by the window itself (in its setVisible); the hide then gives
// nothing back again.
void antesDeOcultar(QWidget* ventana);

// The window that takes the keyboard back first whenever it shows (the chat); null: none.
void preferir(QWidget* ventana);

// Gives the keyboard to `ventana` (a shown window of ours) as the person's own choice would: after
// another program's window that had it (the desktop's file chooser) closes.
void activar(QWidget* ventana);

// For a window of ours that takes the keyboard without showing anew (a desktop widget): remembers
// the other program's window that has it now (one kept out of the window cycling, that program's
// chat, while it still shows; else the topmost ordinary one), and later gives it back there, as a
// followed window that closes would. False when there was none to ask for: in a Wayland session the window the
// person was in may be a Wayland program's, which the X display does not show.
void recordar();
bool devolverAhora();

// The program itself has just given the keyboard to one of its windows (the island, for a call
// that goes on after the chat closed): a window hiding at the same moment gives nothing back.
void tomada();

// For checks: the other program's window to return to (its X11 id), 0 when none is remembered.
uint32_t recordada();

// For checks: the window that has the keyboard on the X display (_NET_ACTIVE_WINDOW), 0 when none
// or off X11.
uint32_t activa();

}  // namespace RegresoFoco
