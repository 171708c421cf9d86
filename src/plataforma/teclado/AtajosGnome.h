#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// GNOME's own custom keyboard shortcuts (its settings daemon runs each one's command), for a
// session where the desktop hands no global keys to programs and offers no shortcuts portal. The
// program adds its entries only when the owner asks, and removes exactly those: the owner's own
// custom shortcuts are never touched. Written through the `gsettings` tool, so they land where
// GNOME Settings shows them.
namespace AtajosGnome {

struct Entrada {
    QString id;       // part of the entry's path: one word, letters and digits
    QString nombre;   // what GNOME Settings shows
    QStringList orden;  // the command, as an argument list
    QString teclas;   // GNOME's accelerator syntax: "<Alt><Shift>c"
};

// Whether the session says it is GNOME's (XDG_CURRENT_DESKTOP).
bool escritorioGnome();
// Whether this session is GNOME's and its settings have custom shortcuts to add to.
bool disponible();

// The program's entries now in the desktop's list.
QStringList puestos();

// Adds (or rewrites) the entries; none on success, else what went wrong.
std::optional<QString> anadir(const std::vector<Entrada>& entradas);
// Removes every entry of the program; with none of the owner's left, the list is reset, as it
// was before any was added. None on success, else what went wrong.
std::optional<QString> quitar();

// Where GNOME itself already binds `acelerador` (its window manager's, its shell's and its settings
// daemon's own keys, or another custom shortcut of the owner's): the setting that holds it
// ("org.gnome.desktop.wm.keybindings activate-window-menu"), none when nothing does. GNOME then
// keeps the combination, and an entry of ours with it never fires.
std::optional<QString> quienUsa(const QString& acelerador);

// The same accelerator written two ways ("<Primary><Alt>T", "<Control><Alt>t") reads the same:
// its modifiers and its key, in one spelling; empty for an empty or disabled binding.
QString normalizar(const QString& acelerador);

// The accelerator GNOME reads for a key named as xkbcommon names it ("c", "space") and the
// stored modifier mask of Teclado.h.
QString acelerador(const QString& simbolo, quint32 modificadores);

}  // namespace AtajosGnome
