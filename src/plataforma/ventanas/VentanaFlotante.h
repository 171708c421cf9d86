#pragma once

#include <QMargins>
#include <Qt>
#include <QRegion>
#include <QStringList>
#include <functional>
#include <optional>

class QPainterPath;
class QWidget;
class QWindow;

// A small window that floats above the others on every workspace and stays out of the taskbar
// and the pager. On X11 these are the EWMH states ABOVE, STICKY, SKIP_TASKBAR and SKIP_PAGER and
// the workspace "all" (_NET_WM_DESKTOP 0xFFFFFFFF); elsewhere nothing beyond what the window
// flags already ask for.
namespace VentanaFlotante {

// The flags of a floating window: frameless, above the others, no shadow of the platform's. Its
// type is an ordinary window's, not a utility's: KDE's window manager hides the utility windows of
// a program while another program is active, and these must stay in view while the owner works
// in another one.
inline constexpr Qt::WindowFlags tipo =
    Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;

// Call before the window is mapped (from its show event) and again whenever it is shown: the
// window manager forgets the states of a withdrawn window. On a window already mapped the
// states are asked of the window manager instead.
void fijar(QWindow* ventana);

// Lets a shown floating window sink into the layer of ordinary windows (it keeps its place there
// and its other states), so that a window another program opens next comes above it; `fijar`
// floats it again. Off X11 nothing.
void ceder(QWindow* ventana);

// Whether `activa` is an ordinary window of this program that the owner works in (the settings,
// the pairing window, a dialog): not a floating one, a menu, a tip or a tool window.
bool ordinariaPropia(const QWindow* activa);

// Keeps the floating window `ventana` below the program's ordinary windows while one of them has
// the keyboard: it sinks into their layer (as `ceder`) and that window comes above it; it floats
// again as soon as the keyboard goes elsewhere (to it, another program or nowhere).
void cederALasPropias(QWidget* ventana);

// Puts a shown floating window on top of the other floating windows (the window manager keeps
// them all in one layer, above ordinary windows, in the order they were last raised).
void alFrente(QWindow* ventana);

// Gives a shown window the keyboard, also while another program (an X11 or a Wayland one) has
// it. The window manager is asked with the X server's time of now: a request stamped with the
// time of the last event the program saw, as Qt stamps it, is older than the owner's last click
// elsewhere, and the window manager then only flags the window instead. Off X11, Qt's request.
void activar(QWindow* ventana);

// The EWMH states the window carries now (atom names), for checks; empty off X11.
QStringList estados(QWindow* ventana);

// The shape of a translucent window that draws less than its rectangle (a pill, a card inside
// the margin of its shadow), in the window's own coordinates. Where no compositor runs, the
// transparent pixels would show black: the window is cut to `forma`; so it is where the
// compositor does not read the shadow hint (see Compositor::sombraPropia). Where one runs that
// does, the window keeps every pixel (soft edges, the shadow) and only its clicks are limited to
// `forma`, so the transparent rest lets them through to the windows beneath. Whether a compositor runs is looked
// up at each call: call it when the window is shown and whenever the shape changes. None gives
// the window its whole rectangle back; an empty region shows nothing and takes no clicks (on X11).
// In a Wayland session the compositor may still hand the window the clicks in its whole
// rectangle (XWayland does not pass the input shape on): under KWin a shaped window there takes
// the keyboard only when offered it with the pointer on `forma` (or outside the window), or
// after asking for it with `activar`.
void darForma(QWidget* ventana, const std::optional<QRegion>& forma);

// The pixels a path covers (their centres inside it), as the window's shape takes them.
QRegion region(const QPainterPath& camino);

// Tells compositors and window managers that the window's edges, by `sombra` (in the window's
// own coordinates), are a shadow it paints itself: they add none of their own, and place the
// window, keep it on screen and snap it by the part inside (the freedesktop
// "_GTK_FRAME_EXTENTS" hint). Empty margins take the hint away.
void marcarSombra(QWidget* ventana, const QMargins& sombra);

// Calls `alCambiar` (with `ventana` as its context) whenever a compositor starts or stops while
// the program runs; the window has then to be shaped and painted again.
void seguirCompositor(QWidget* ventana, std::function<void()> alCambiar);

// For checks: the window's "_GTK_FRAME_EXTENTS" (left, right, top, bottom); empty off X11 or
// when not set.
QMargins sombraMarcada(QWidget* ventana);

}  // namespace VentanaFlotante
