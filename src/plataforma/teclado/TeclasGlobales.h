#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class MonitorTeclado;

// Key combinations taken for the whole desktop: they reach the program whichever window is in
// front. Keys and modifiers are in the stored vocabulary of Teclado.h.
class TeclasGlobales {
public:
    // The desktop's answer when another program already holds the combination (X's BadAccess).
    static constexpr int ocupada = 10;

    virtual ~TeclasGlobales() = default;

    // Takes the combination under `id` (dropping whatever `id` held before). 0 when it is ours;
    // otherwise the desktop's refusal code, and `id` then holds nothing.
    virtual int registrar(quint32 id, quint32 tecla, quint32 modificadores) = 0;
    // Gives back what `id` holds, if anything.
    virtual void quitar(quint32 id) = 0;

    // Each press and each release of a held combination, on the main thread: one press and one
    // release however long the key stays down.
    std::function<void(quint32 id, bool soltada)> alEvento;

    // Where the desktop, not the program, decides which keys fire (its global-shortcuts portal on
    // a Wayland session): `registrar` then only proposes the combination, and what the desktop
    // bound comes later, in its own words ("Alt+Shift+C"; empty: nothing bound), announced through
    // `alCambiarAsignadas`. `dondeSeCambian` says where the owner changes them.
    virtual bool decideElEscritorio() const { return false; }
    virtual QString asignada(quint32) const { return {}; }
    virtual QString dondeSeCambian() const { return {}; }
    std::function<void()> alCambiarAsignadas;
    // The way the keys are taken changed under the caller (the desktop's portal refused them, and
    // the program now takes them itself): every combination must be registered again.
    std::function<void()> alCambiarVia;
    // The hold-to-talk chord where the desktop reports it along with these keys (the portal: control
    // and Super held together, then let go); null where the keyboard is watched otherwise.
    virtual MonitorTeclado* acorde() { return nullptr; }

    // The desktop's own: its global-shortcuts portal on a Wayland session that offers one, else
    // X11 grabs on the root window, with a connection of its own.
    static TeclasGlobales& sistema();

    // Whether this is a Wayland session, where the compositor delivers no global keys to ordinary
    // programs (only what happens over X11 windows reaches them) unless it binds them itself, as
    // its portal does (`decideElEscritorio`).
    static bool sesionWayland();
};
