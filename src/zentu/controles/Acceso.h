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

// A slider whose value the screen shows in words of its own ("140 %"): `texto()` is what a screen
// reader says of its value instead of the bare number.
void valorDicho(QWidget* deslizador, std::function<QString()> texto);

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

// Says `texto` to a screen reader without moving the keyboard: an object of `dueno`'s with the
// role of a notification shows itself with these words, which is what screen readers present of a
// window the person is not in (or of another program). `dueno`'s window need not be shown.
void anunciar(QWidget* dueno, const QString& texto);

// Items that are no widgets of their own (painted rows, messages of which only those near the
// screen are built, the figures of a painted chart): `w` is exposed with them as its children, in
// reading order, in place of its widgets. `nombre(i)` is what a screen reader says of item i;
// `actual()` is the item the arrows stand on (-1: none), selected, and focused while `conFoco()`
// holds (where the keyboard is while the arrows move among them).
struct Elementos {
    std::function<int()> cuantos;
    std::function<QString(int)> nombre;
    std::function<int()> actual = [] { return -1; };
    std::function<bool()> conFoco = [] { return false; };
    QAccessible::Role rol = QAccessible::ListItem;
    // The widget's own parts stay its children too, after the items (the controls drawn inside
    // them, such as a message's attachment).
    bool conPartes = false;
};
void elementos(QWidget* w, Elementos e);
// Fixed texts read in this order, exposed as static text (what a card shows by painting it).
void textos(QWidget* w, const QStringList& textos);
// The current item of `w`'s `elementos` changed: a screen reader is told it has the focus and
// the selection. With no current item the focus goes back to the widget that has the keyboard.
void elementoElegido(QWidget* w);

// A window exposed as a dialog whose description is `descripcion()`, read when it is asked for:
// a screen reader says it as the window opens (a card's question).
void dialogo(QWidget* ventana, std::function<QString()> descripcion);

}  // namespace Acceso
