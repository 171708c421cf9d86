#pragma once

#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/controles/Vidrio.h"

#include <QAccessible>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Keyboard reach and screen-reader names for the program's own views, whose controls are painted
// by hand. In a view: Tab and Shift+Tab walk its controls in reading order and go round within its
// window; Space and Enter activate the focused control; the arrow keys move within a group of
// options; and a ring in the glass's second accent follows the focused control while the owner
// works with the keyboard (the first click takes it away, the next key that moves the focus brings
// it back). The program's top-level windows are exposed as windows named by their titles.
namespace Acceso {

// `raiz` and everything in it follows the rules above; `esquema` gives the ring its colour.
void vista(QWidget* raiz, Esquema esquema);

// A control drawn by hand. Tab gives it the keyboard, a click does not (the field the owner types
// in keeps it); `nombre` is what a screen reader says, `tecla` the key that does the same (said as
// its description); the ring follows `forma` around it.
void control(QWidget* w, const QString& nombre, const QString& tecla = {},
             const FormaVidrio& forma = FormaVidrio::redondeada(6));

// The same, named by its tooltip as the program writes them ("Cerrar el chat (Esc)": the action,
// then the key in brackets; see `partir`).
void controlSegunAyuda(QWidget* w, const FormaVidrio& forma);

// Only the name and the key, for a control whose words change with what it does.
void nombrar(QWidget* w, const QString& nombre, const QString& tecla = {});

// A widget that is not a button but acts as one: Space or Enter while it has the keyboard (and a
// screen reader's press) calls `activar`. It is exposed as a button.
void activable(QWidget* w, std::function<void()> activar);

// The ring around `w` follows `contorno` instead (a field's rounded box, an orb's disc); with
// `dentro` it runs that far inside the edge (a row as wide as the card that holds it).
void anillo(QWidget* w, const FormaVidrio& forma, QWidget* contorno = nullptr, qreal dentro = 0);

// The arrow keys move the keyboard among these, going round.
void grupo(const QList<QWidget*>& miembros);

// A part that is not a control (a picture, the island's status), exposed with `rol`.
void rol(QWidget* w, QAccessible::Role rol);

// A button that stays pressed while its function is on (the microphone's mute): said as pressed
// (and checked) while `encendido`; nothing for a plain button. A change is told as it happens.
void alterna(QWidget* w, std::optional<bool> encendido);

// A part at work (a switch whose change is on its way, a turning ring): said as busy, told as it
// changes.
void ocupado(QWidget* w, bool ocupado);

// A tooltip as the program writes them, "Cerrar el chat (Esc)", split into the action and the
// key that does it, the key as a screen reader should say it ("↵" is "Intro"). Words in brackets
// that are not a key stay with the action.
struct Ayuda {
    QString nombre;
    QString tecla;
};
Ayuda partir(const QString& ayuda);

// For tests and pictures: the controls Tab reaches in `raiz`, in reading order (those hidden or
// disabled now included), and the control the ring surrounds now (none while it is hidden).
QList<QWidget*> enOrden(QWidget* raiz);
QWidget* conAnillo();

}  // namespace Acceso
