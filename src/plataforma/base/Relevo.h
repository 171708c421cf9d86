#pragma once

#include <functional>

class QThreadPool;

// Work handed between the main thread and pools of worker threads. Every hand-over goes through a
// standard mutex or condition, which race detectors understand; Qt's own queue and pool locks they
// cannot see, so what a task captured would look shared without order.
namespace Relevo {

// Runs `tarea` on a worker of `pool` (the process's shared pool when none is named), after the
// tasks handed to that pool before it have started.
void aTrabajador(std::function<void()> tarea, QThreadPool* pool = nullptr);

// From the main thread: runs `tarea` on a worker of the process's shared pool and waits for it,
// or here when no worker is free at once. Qt's raster engine splits every fill of more than a few
// dozen spans over that pool unless it already runs on one of its threads: small pictures drawn
// there cost a fraction of the hand-overs they would cost here.
void aTrabajadorYEsperar(std::function<void()> tarea);

// Runs `tarea` on the main thread, after what was handed there before it; from any thread. Never
// runs once the application object is gone.
void aPrincipal(std::function<void()> tarea);

// From a worker: runs `tarea` on the main thread and waits for it to have run, at most `ms`
// milliseconds (a main loop that stopped turning at exit must not hold the worker). Whether it ran.
bool aPrincipalYEsperar(std::function<void()> tarea, int ms);

}  // namespace Relevo
