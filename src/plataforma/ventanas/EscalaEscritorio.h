#pragma once

#include "plataforma/base/PlataformaQt.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// The scale the desktop wants the program's windows drawn at, where Qt would not learn it itself.
// Qt's X11 platform draws at the scale the X resources' "Xft.dpi" names (192 is 2). A Wayland
// compositor that leaves its X11 clients to scale themselves gives them a screen of its real
// pixels, but may leave "Xft.dpi" unset (KWin alone, or a session that did not write it): the
// program would then draw at 1, half its size and its text too small, where the desktop's own
// windows are at 2. KWin keeps that choice in its own settings: "Scale" of the group "Xwayland" of
// kwinrc. (Where the compositor enlarges its X11 clients' pictures itself, KWin's other choice or
// mutter's fractional scaling, an X11 client's screen is at the desktop's own size and nothing the
// client draws can be sharper.)
namespace EscalaEscritorio {

// Reads a file's text; empty when it cannot be read.
using Leer = std::function<QByteArray(const QString& ruta)>;

// The factor to give Qt: for an X11 client of a KDE Wayland session whose X resources (read only
// when needed) name no "Xft.dpi", KWin's Xwayland scale when it is above 1 (the user's kwinrc
// first, then those of XDG_CONFIG_DIRS). None elsewhere, and wherever the owner set one of Qt's
// own scale variables.
std::optional<double> elegir(const PlataformaQt::Entorno& entorno, const std::function<QByteArray()>& recursosX,
                             const Leer& leer);

// The value of `clave` in `[grupo]` of a KDE settings file's text, if it is there.
std::optional<QByteArray> valorKde(const QByteArray& texto, const QByteArray& grupo, const QByteArray& clave);

// Before the application object: the factor chosen above for this process (its environment, the
// X resources of its display, its files), set as QT_SCALE_FACTOR, and said in the log.
void fijarAntesDeQt();

}  // namespace EscalaEscritorio
