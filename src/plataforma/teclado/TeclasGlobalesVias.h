#pragma once

class TeclasGlobales;

// The ways of TeclasGlobales other than X11, each in a file of its own.
namespace TeclasGlobalesVias {

// The desktop portal's global shortcuts, when the session's portal offers them (asked once, with
// a short wait); null otherwise.
TeclasGlobales* portal();

}  // namespace TeclasGlobalesVias
