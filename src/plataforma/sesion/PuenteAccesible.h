#pragma once

// Two things the toolkit's bridge to the desktop's accessibility bus says wrongly in the Qt of
// Debian 12, said rightly where the bridge speaks, on its own connection:
// - a name or a description that changes is told with an object reference where a screen reader
//   expects the new text (Orca says nothing and logs an error): it is told with the text, once
//   per change (a button's text and its accessible name set together are one change);
// - a button that stays pressed while on (checkable, with the button role) is served as a push
//   button, which a screen reader reads with no state: it is served as a toggle button, read as
//   pressed or not pressed; a button that becomes such a toggle, or stops being one, is told
//   with its new role (a state change of its checkable state is the sign).
// Everything else the toolkit's bridge says and serves as it does. Harmless without a bus.
namespace PuenteAccesible {

// Once per process, before the first accessibility event (later calls do nothing).
void instalar();

}  // namespace PuenteAccesible
