#include "plataforma/base/Relevo.h"

#include "plataforma/base/Buzon.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Tasks waiting for a worker, by pool. The runnable a pool gets carries only the pool's address:
// the task itself is taken from here, under the mutex.
struct Pendientes {
    std::mutex cerrojo;
    std::map<QThreadPool*, std::deque<std::function<void()>>> tareas;
};

// The one task the main thread waits on (it waits, so there is never a second).
struct Encargo {
    std::mutex cerrojo;
    std::condition_variable hecho;
    std::function<void()> tarea;
    bool listo = false;
};

Encargo& encargo() {
    static Encargo e;
    return e;
}

Pendientes& pendientes() {
    static Pendientes p;
    return p;
}

// The mailbox of the main thread: made once, on whichever thread asks first, and moved to the main
// thread. It lives as long as the process, so a task handed over while the program ends finds it.
Buzon* principal() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    static Buzon* const buzon = [app] {
        auto* b = new Buzon;
        b->moveToThread(app->thread());
        return b;
    }();
    return buzon;
}

}  // namespace

void Relevo::aTrabajador(std::function<void()> tarea, QThreadPool* pool) {
    if (!pool) pool = QThreadPool::globalInstance();
    {
        std::lock_guard<std::mutex> l(pendientes().cerrojo);
        pendientes().tareas[pool].push_back(std::move(tarea));
    }
    // Each start takes one task, the oldest of its pool: as many runs as tasks, in order.
    pool->start([pool] {
        std::function<void()> siguiente;
        {
            std::lock_guard<std::mutex> l(pendientes().cerrojo);
            auto& cola = pendientes().tareas[pool];
            siguiente = std::move(cola.front());
            cola.pop_front();
        }
        siguiente();
    });
}

void Relevo::aPrincipal(std::function<void()> tarea) {
    if (Buzon* b = principal()) b->enviar(std::move(tarea));
}

bool Relevo::aPrincipalYEsperar(std::function<void()> tarea, int ms) {
    struct Espera {
        std::mutex cerrojo;
        std::condition_variable hecho;
        bool listo = false;
    };
    auto espera = std::make_shared<Espera>();
    aPrincipal([tarea = std::move(tarea), espera] {
        tarea();
        std::lock_guard<std::mutex> l(espera->cerrojo);
        espera->listo = true;
        espera->hecho.notify_all();
    });
    std::unique_lock<std::mutex> l(espera->cerrojo);
    return espera->hecho.wait_for(l, std::chrono::milliseconds(ms), [&] { return espera->listo; });
}

void Relevo::aTrabajadorYEsperar(std::function<void()> tarea) {
    Encargo& e = encargo();
    {
        std::lock_guard<std::mutex> l(e.cerrojo);
        e.tarea = std::move(tarea);
        e.listo = false;
    }
    const bool lanzado = QThreadPool::globalInstance()->tryStart([] {
        Encargo& en = encargo();
        std::function<void()> t;
        {
            std::lock_guard<std::mutex> l(en.cerrojo);
            t = std::move(en.tarea);
        }
        t();
        {
            std::lock_guard<std::mutex> l(en.cerrojo);
            en.listo = true;
        }
        en.hecho.notify_all();
    });
    std::unique_lock<std::mutex> l(e.cerrojo);
    if (!lanzado) {
        std::function<void()> t = std::move(e.tarea);
        l.unlock();
        t();
        return;
    }
    e.hecho.wait(l, [&] { return e.listo; });
}
