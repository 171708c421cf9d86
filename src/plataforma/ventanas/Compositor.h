#pragma once

#include <QObject>

// Whether windows can be translucent: a compositing manager runs. On X11 that is the owner of the
// "_NET_WM_CM_S<screen>" selection; Wayland always composites; offscreen rendering keeps its
// alpha channel. Without one, translucent surfaces must be painted opaque.
namespace Compositor {

bool activo();

// The same, as the observer below last saw it: no question to the display server, for code that
// runs at every frame. Where nothing follows the server's notices it asks, as `activo` does.
bool visto();

// Whether the running compositor blurs what lies behind a window that asks for it: KWin's blur
// effect announces it with a root-window property named "_KDE_NET_WM_BLUR_BEHIND_REGION" (also
// under XWayland); a window manager may instead list that hint among its supported ones.
bool desenfoca();

// Whether a window may paint its own shadow in a see-through margin around what it draws: an X11
// session whose compositor runs and whose window manager reads the hint that says the margin is
// the window's own shadow ("_GTK_FRAME_EXTENTS" among the supported hints of the root window:
// GNOME's, KDE's and Xfce's), so that it adds no shadow of its own there and lets the clicks in the
// margin through to the windows beneath (the X server routes them by the window's input shape).
// Elsewhere the window is only as large as what it draws and paints no shadow: a compositor that
// does not read the hint draws its own shadow of the whole window rectangle (picom -c, a dark box
// as large as the margin), and a Wayland compositor (XWayland's windows included) hands a click to
// the window whose rectangle holds it, whatever its input shape says.
bool sombraPropia();

// Whether a window must be only as large as what it draws, with no see-through margin around it:
// where the margin could hold no shadow of its own and would still show or take clicks (a
// Wayland session; an X11 compositor that does not read the hint above). With no compositor at
// all the margin stays, cut away by the window's shape, which the X server applies both to what
// shows and to where clicks land.
bool sinMargen();

// Whether the desktop session is a Wayland one, whatever platform the program itself runs on (an
// X11 client through XWayland included).
bool sesionWayland();

// Tells when a compositing manager starts or stops, or gives way to another, while the program
// runs (on X11 the server reports every change of that selection's owner). Windows that paint
// differently with and without one follow `cambio` at once: they take or leave the margin of
// their shadow, are cut to shape or given their whole rectangle back, and repainted.
class Observador : public QObject {
    Q_OBJECT
public:
    bool activo() const { return activo_; }
    // Whether it follows the server's notices (on X11 with the XFixes extension).
    bool sigue() const { return filtro_ != nullptr; }

signals:
    void cambio(bool activo);

private:
    friend Observador& observador();
    explicit Observador(QObject* padre);
    void revisar();
    bool activo_ = false;
    class Filtro;
    Filtro* filtro_ = nullptr;
};

// The one observer of the process, created on first use (after the application object).
Observador& observador();

}  // namespace Compositor
