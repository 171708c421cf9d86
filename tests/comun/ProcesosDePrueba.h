#pragma once

// The programs a test's desktop starts (its buses, compositor, window manager, portal), each in a
// process group of its own, so that ending one ends whatever it started in turn (a compositor's
// XWayland). They end when their owner stops them or goes, and when the test process goes,
// however it goes: a crash, or a kill when the run's time is up.

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <vector>

namespace pruebas {

class ProcesosDePrueba {
public:
    ProcesosDePrueba();
    // Stops every program still running, as `parar` does.
    ~ProcesosDePrueba();
    ProcesosDePrueba(const ProcesosDePrueba&) = delete;
    ProcesosDePrueba& operator=(const ProcesosDePrueba&) = delete;

    // Starts `programa` in `p` (its environment and channels set by the caller) in a group of its
    // own, and keeps it in mind.
    void lanzar(QProcess& p, const QString& programa, const QStringList& argumentos);
    // Asks `p`'s whole group to end, gives it `ms` to do so, then kills what is left of it.
    void parar(QProcess& p, int ms = 10000);
    // Stops every program it started, and what those started, in a group of its own or not.
    void pararTodo();

    // Every live process it started, and whatever those started.
    QList<qint64> procesos() const;
    // Whether a process runs (a zombie does not), and its program's name, from /proc.
    static bool vivo(qint64 pid);
    static QString programaDe(qint64 pid);

private:
    void decir(pid_t n);

    int guardian_ = -1;  // the writing end of the guardian's pipe
    pid_t pidGuardian_ = -1;
    std::vector<pid_t> grupos_;
    std::vector<QPointer<QProcess>> lanzados_;  // in the order they were started
};

}  // namespace pruebas
