#pragma once

#include "plataforma/ventanas/EsquemaColor.h"

#include <QRect>
#include <optional>

// The shade of the panel that shows the tray icon, as far as the desktop lets a program see it:
// a panel may be dark under a light desktop (Xfce's default) or the reverse, and an icon drawn in
// the desktop's ink then vanishes into it.
namespace FondoBandeja {

// On X11: from the colour an XEmbed tray asks its icons to draw in (_NET_SYSTEM_TRAY_COLORS),
// else from what the panel shows round the icon where it is docked (`icono`, its place on the
// screen in Qt's coordinates, when known), else (a StatusNotifierItem host draws the icon,
// somewhere on a panel) from what the desktop's panels (dock windows) show. None off X11, or
// where no panel shows.
std::optional<Esquema> esquema(const QRect& icono = {});

}  // namespace FondoBandeja
