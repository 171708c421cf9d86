#pragma once

// A Wayland compositor of the test's own, headless, with XWayland: GNOME's mutter (alone, or as
// GNOME Shell with its overview, app grid and window tracking) or KDE's KWin,
// in a runtime folder and on a session bus of its own. The pointer and the keys reach it as a
// person's would, through the compositor itself: mutter's RemoteDesktop session over its bus,
// KWin's fake-input protocol. The compositor then decides which window a click lands in and
// which one takes the focus; xdotool's events would reach XWayland straight and skip exactly that.
//
// Programs of the test start in it with `entorno()` (DISPLAY on its XWayland, WAYLAND_DISPLAY on
// its socket); X11 tools read its windows through `x()`. Everything it starts ends with it, or
// with the test process, however that ends; a start that fails ends it at once.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <linux/input-event-codes.h>
#include <functional>
#include <memory>
#include <optional>

namespace pruebas {

class SesionCompositor {
public:
    enum class Cual { mutter, kwin, gnome };

    explicit SesionCompositor(Cual cual);
    ~SesionCompositor();
    SesionCompositor(const SesionCompositor&) = delete;
    SesionCompositor& operator=(const SesionCompositor&) = delete;

    // Whether the compositor is installed.
    static bool disponible(Cual cual);
    static const char* nombre(Cual cual);
    Cual cual() const;

    // KWin: its global-shortcut service runs (asked before `arrancar`); without it, the default, no
    // combination of KWin's own takes the keys a test types.
    void conAtajosGlobales();
    // A keyring of the session's own on its private bus (GNOME's Secret Service, unlocked), its
    // files in the session's folder (asked for before `arrancar`): a program that runs on that
    // bus keeps its secrets there, never in the test run's keyring.
    void conLlavero();
    // The session starts with `cuantas` screens of the same size side by side, left to right
    // (asked before `arrancar`); one, the default, otherwise.
    void conPantallas(int cuantas);

    // Starts the bus, the compositor with one screen of `pantalla` and its XWayland, and the way
    // input reaches it; false (and `registro()` says why) if any of it did not come up in time.
    // At an `escala` other than 1 the screen is `pantalla` times it in real pixels, and `pantalla`
    // in the desktop's own. KWin leaves its X11 clients to scale themselves (as Plasma's "apply
    // scaling themselves" sets it, in a kwinrc that the session's programs find among
    // XDG_CONFIG_DIRS). mutter and GNOME Shell take a whole `escala` for their monitor, as GNOME's
    // settings set it without fractional scaling: XWayland's screen keeps the real pixels, and
    // GNOME Shell's session also runs GNOME's X settings daemon, which tells X11 clients the scale
    // through the X resources' "Xft.dpi" (mutter alone tells them nothing).
    bool arrancar(QSize pantalla = QSize(1920, 1080), double escala = 1);
    // The desktop portal (xdg-desktop-portal with the desktop's own backend: KDE's under KWin,
    // GNOME's under GNOME Shell; mutter alone has none) on the compositor's bus, where its backend
    // reaches the compositor; false (and `registro()` says why) if it did not come up. Its
    // screenshots are written to a folder of the session's own.
    bool arrancarPortal();
    // The compositor's private bus: a program that talks to the portal runs on it.
    QString direccionBus() const;

    // GNOME Shell: the folder whose desktop entries are the shell's applications beside the
    // machine's (written before `arrancar`, or the shell finds them a moment later), and a
    // script run inside the shell, its result as JSON text; none elsewhere or when it failed.
    QString aplicaciones() const;
    std::optional<QString> evaluar(const QString& codigo);

    // What the compositor printed, and what went wrong in `arrancar`.
    QString registro() const;

    // A condition of the test's, checked once everything is up as the last step of `arrancar`:
    // false makes the start fail there. However a start fails, it ends everything it started.
    std::function<bool()> ademasListo;
    // Every live process of the session: the programs it started, each in a process group of its
    // own, and whatever those started (the compositor's XWayland).
    QList<qint64> procesos() const;

    // What a program started in this session finds: the Wayland socket, the XWayland display, the
    // desktop's name (XDG_CURRENT_DESKTOP "GNOME" or "KDE"), a Wayland session. The session bus
    // stays the test's own (the compositor's bus is private to it and to the input).
    QProcessEnvironment entorno() const;
    // The same for a native Wayland client (another program's window, such as the tests' witness).
    QProcessEnvironment entornoWayland() const;
    QString display() const;

    // Runs an X11 tool (xprop, xwininfo, xdotool search…) on the XWayland display and returns its
    // standard output.
    QString x(const QString& herramienta, const QStringList& argumentos, int ms = 20000) const;

    // The screens as XWayland's RandR lists them to its X11 clients, left to right.
    QList<QRect> pantallas() const;
    // The rightmost screen turned off as the desktop's own display settings turn one off, and
    // turned on again where it was: through mutter's DisplayConfig (a temporary configuration,
    // as its settings apply one before the owner keeps it) or KWin's output management (through
    // kscreen-doctor, KDE's own tool). True once XWayland's RandR lists the screens without it,
    // or with it again; false (and `registro()` says why) if that did not happen.
    bool quitarPantalla();
    bool volverPantalla();

    // The pointer goes to `p` (screen pixels); a click there with `boton` (BTN_LEFT, BTN_RIGHT…).
    bool mover(QPoint p);
    bool clic(QPoint p, quint32 boton = BTN_LEFT);
    // Keys by their kernel codes (KEY_A, KEY_LEFTCTRL…): pressed in order, released in reverse,
    // as a person types a combination.
    bool teclas(const QList<quint32>& codigos);
    // One key goes down, or comes up: a key held as long as the test wants.
    bool tecla(quint32 codigo, bool abajo);

    // What the screen shows, composed by the compositor itself (KWin's ScreenShot2 interface,
    // mutter's screen cast read through PipeWire); a null picture where it cannot be had.
    QImage pantalla();

private:
    QImage pantallaMutter();
    struct Datos;
    std::unique_ptr<Datos> d_;
};

}  // namespace pruebas
