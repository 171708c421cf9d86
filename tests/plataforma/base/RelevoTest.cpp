// Work handed to the shared pool and waited for: it runs on one of the pool's threads, what it
// wrote is there when the wait ends, and with no thread free it runs in place instead of waiting
// behind the pool's other work.
#include "plataforma/base/Relevo.h"

#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

TEST(Relevo, ElTrabajoEsperadoCorreEnElPoolOAquiSiNoHayHiloLibre) {
    QThreadPool* pool = QThreadPool::globalInstance();
    std::vector<int> escrito;
    QThread* donde = nullptr;
    Relevo::aTrabajadorYEsperar([&] {
        donde = QThread::currentThread();
        escrito.assign(1000, 7);
    });
    EXPECT_NE(donde, QThread::currentThread());
    EXPECT_EQ(escrito, std::vector<int>(1000, 7));

    // Every thread of the pool held: the task runs on the caller at once.
    std::mutex cerrojo;
    std::condition_variable cambio;
    int ocupados = 0;
    bool soltar = false;
    const int hilos = pool->maxThreadCount();
    for (int i = 0; i < hilos; ++i)
        Relevo::aTrabajador([&] {
            std::unique_lock<std::mutex> l(cerrojo);
            ++ocupados;
            cambio.notify_all();
            cambio.wait(l, [&] { return soltar; });
        });
    {
        std::unique_lock<std::mutex> l(cerrojo);
        cambio.wait(l, [&] { return ocupados == hilos; });
    }
    Relevo::aTrabajadorYEsperar([&] { donde = QThread::currentThread(); });
    EXPECT_EQ(donde, QThread::currentThread());
    {
        std::lock_guard<std::mutex> l(cerrojo);
        soltar = true;
    }
    cambio.notify_all();
    pool->waitForDone();

    // And once they are free, the pool takes it again.
    Relevo::aTrabajadorYEsperar([&] { donde = QThread::currentThread(); });
    EXPECT_NE(donde, QThread::currentThread());
}
