#pragma once

#include <functional>

#include <xcb/xcb.h>

class QObject;
class QSocketNotifier;

// The events of an X connection of our own, read on the main thread.
namespace LectorXcb {

// Hands each event of `conexion` to `alEvento` (the event is freed after it returns): as the
// connection's socket has data, and before the event loop sleeps, since the replies of our own
// round trips can bring events along that the socket never announces. A broken connection is
// watched no more. The reader is `dueno`'s child and goes with it; the connection must outlive it.
QSocketNotifier* leer(xcb_connection_t* conexion, QObject* dueno,
                      std::function<void(const xcb_generic_event_t&)> alEvento);

}  // namespace LectorXcb
