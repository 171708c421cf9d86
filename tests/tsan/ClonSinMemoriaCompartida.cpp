// Preloaded (LD_PRELOAD) into every process of the ThreadSanitizer run, built without the race
// detector so that any program can load it.
//
// Qt starts a child process with clone(CLONE_VM | CLONE_VFORK): the child runs on its parent's
// memory until it execs. The race detector does not expect a second process inside its own
// memory; afterwards it has lost track of the parent's locks, reports races that are not there,
// and can hang or crash. Without CLONE_VM the child runs on a copy of that memory, and the parent
// still sleeps until the child execs or ends (CLONE_VFORK), so the parent sees the same as before.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*funcion)(void*), void* pila, int banderas, void* argumento, ...) {
    // The optional arguments are read as glibc's own clone reads them: always, whatever the flags.
    va_list resto;
    va_start(resto, argumento);
    pid_t* tidPadre = va_arg(resto, pid_t*);
    void* tls = va_arg(resto, void*);
    pid_t* tidHijo = va_arg(resto, pid_t*);
    va_end(resto);

    using Clon = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clon siguiente = reinterpret_cast<Clon>(dlsym(RTLD_NEXT, "clone"));
    if ((banderas & CLONE_VFORK) && (banderas & CLONE_VM) && !(banderas & CLONE_THREAD)) banderas &= ~CLONE_VM;
    return siguiente(funcion, pila, banderas, argumento, tidPadre, tls, tidHijo);
}
