#pragma once

#include "plataforma/ventanas/EsquemaColor.h"

#include <QColor>
#include <QPalette>

// The three process-wide accent colours of the dark scheme.
namespace Acento {
inline constexpr QColor lima{183, 255, 39};
inline constexpr QColor turquesa{45, 226, 200};
inline constexpr QColor rojo{255, 107, 107};
}  // namespace Acento

// The programs' marks as their icon files draw them, alike on any panel: the main accent's figure
// on a near-black tile.
namespace Marca {
inline constexpr QColor fondo{26, 26, 26};
inline constexpr QColor figura = Acento::lima;
// The tray icon's outline, which sets its figure off whatever the panel is: light round a dark
// panel ink, dark round a light one.
inline constexpr QColor contornoClaro{255, 255, 255, 235};
inline constexpr QColor contornoOscuro{0, 0, 0, 215};
// The count's figures on the tray icon's badge, whose tile is the danger colour.
inline constexpr QColor cifras{255, 255, 255};
}  // namespace Marca

// Parts drawn alike on the dark and the light glass.
namespace Neutro {
// The thin scroll bar shown while a list or a field moves: a grey that reads on either glass.
inline constexpr QColor barra{128, 128, 128, 150};
// A switch's knob and a slider's handle: white, a touch greyer when it cannot be moved, and the
// soft shade a switch's knob casts.
inline constexpr QColor tirador{255, 255, 255};
inline constexpr QColor tiradorApagado{235, 235, 235};
inline constexpr QColor sombraTirador{0, 0, 0, 40};
// The camera's viewer before its first frame: black, as a camera's dark frame is.
inline constexpr QColor visor{0, 0, 0};
}  // namespace Neutro

// The colours of a scheme by what they are for: every window and control takes its colours from
// here by role, so that a change of look is made once. The dark accents are the constants above.
struct Paleta {
    explicit Paleta(Esquema esquema);

    // One of the colours below by what it is for (`&Paleta::aviso`): how a control's caller names
    // its colour, which the control then takes from the scheme it is drawn in.
    using Rol = QColor Paleta::*;

    QColor lima;      // main accent
    QColor turquesa;  // second accent: the keyboard's ring and the selection
    QColor rojo;      // danger
    QColor tinta;     // ink: text, and faint fills and strokes over the glass
    QColor sobreLima; // a text or an icon on the main accent
    QColor plena;     // ink at full contrast: a title, or a hairline made faint from it
    QColor aviso;     // warning: what is missing or waits for the owner, in words and dots
    QColor apagado;   // what rests: the dot and the name of something paused or off
    // The main accent as a thin stroke straight on the glass: darker than `lima` in the light
    // scheme, where a lime line would not read.
    QColor limaTrazo;
    // The white veil that sets a side bar off the glass beside it.
    QColor velo;
    // A shade, black in both schemes: under a raised part, and the veil that dims a picture for
    // what is written on it, in `sobreSombra`.
    QColor sombra;
    QColor sobreSombra;
    // The backdrop a preview of the island stands on, as a desktop would: a diagonal from the
    // first colour to the second.
    QColor muestraDesde;
    QColor muestraHasta;
    // The glass's own tint, under all a floating window shows: opaque, or let through where the
    // compositor blurs what lies behind it.
    QColor vidrio;

    // A plain window (not glass): its background, the buttons raised on it and the fields sunk
    // into it, and its text.
    QColor superficie;
    QColor elevada;
    QColor hundida;
    QColor texto;
    // The plain window's text a step and two steps down: a description, a note.
    QColor textoSecundario;
    QColor textoTerciario;
};

// The palette of a plain window (not glass) in `esquema`: its background, text, buttons and
// fields, so that a window or a menu follows the desktop's dark or light scheme even where the
// toolkit's own palette does not.
QPalette paletaVentana(Esquema esquema);
