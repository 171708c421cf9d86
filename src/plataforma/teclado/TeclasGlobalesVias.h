#pragma once

#include <functional>

class TeclasGlobales;

// The ways of TeclasGlobales other than X11, each in a file of its own.
namespace TeclasGlobalesVias {

// The desktop portal's global shortcuts, when the session's portal offers them (asked once, with
// a short wait); null otherwise. A portal may offer the interface and still refuse the program's
// session or its keys (a backend of another desktop that answers for this one): `alRechazar` is
// then called, once, on the main thread.
TeclasGlobales* portal(std::function<void()> alRechazar);

}  // namespace TeclasGlobalesVias
