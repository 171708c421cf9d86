#include "comun/ProcesosDePrueba.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pruebas {

namespace {

// What /proc tells of one process: its parent, its group, whether it is a zombie.
struct Estado {
    qint64 padre = 0, grupo = 0;
    bool zombi = false;
};

std::optional<Estado> estadoDe(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray linea = f.readAll();
    // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
    const QList<QByteArray> campos = linea.mid(linea.lastIndexOf(')') + 2).split(' ');
    if (campos.size() < 3) return std::nullopt;
    return Estado{campos[1].toLongLong(), campos[2].toLongLong(), campos[0] == "Z" || campos[0] == "X"};
}

// The guardian: a process of its own, forked before anything is started, that keeps the groups'
// numbers, read from a pipe whose writing end only the test process holds, and kills every group
// still on its list when that end closes. The kernel's death signal alone would not do: it
// reaches a started program only, not what that program starts, and not at all a program that
// carries a file capability (the kernel clears it when such a program starts).
//
// It runs in the forked copy of a process with threads, where only what is safe after fork()
// may run: read, kill, close, _exit.
[[noreturn]] void vigilar(int lectura, int escritura) {
    ::close(escritura);
    // Nothing of the test stays open here but the pipe: a pipe's end held here would keep whoever
    // reads that pipe from seeing it close.
    if (lectura != 3) ::dup2(lectura, 3);
    if (::close_range(4, ~0U, 0) != 0)
        for (int fd = 4; fd < 4096; ++fd) ::close(fd);
    constexpr int kMaximo = 256;
    pid_t grupos[kMaximo] = {};
    pid_t n = 0;
    for (;;) {
        const ssize_t leido = ::read(3, &n, sizeof n);
        if (leido < 0 && errno == EINTR) continue;
        if (leido != sizeof n) break;
        // A positive number is a group to watch, a negative one a group stopped by its owner.
        for (pid_t& g : grupos)
            if (n > 0 ? g == 0 : g == -n) {
                g = n > 0 ? n : 0;
                break;
            }
    }
    for (pid_t g : grupos)
        if (g > 0) ::kill(-g, SIGKILL);
    ::_exit(0);
}

}  // namespace

ProcesosDePrueba::ProcesosDePrueba() {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) vigilar(tubo[0], tubo[1]);
    ::close(tubo[0]);
    if (pid < 0) {
        ::close(tubo[1]);
        return;
    }
    guardian_ = tubo[1];
    pidGuardian_ = pid;
}

ProcesosDePrueba::~ProcesosDePrueba() {
    pararTodo();
    if (guardian_ >= 0) ::close(guardian_);
    if (pidGuardian_ > 0) ::waitpid(pidGuardian_, nullptr, 0);
}

void ProcesosDePrueba::decir(pid_t n) {
    if (guardian_ >= 0 && n != 0) [[maybe_unused]] const auto escrito = ::write(guardian_, &n, sizeof n);
}

void ProcesosDePrueba::lanzar(QProcess& p, const QString& programa, const QStringList& argumentos) {
    p.setChildProcessModifier([] {
        ::setpgid(0, 0);
        // A program that does not carry a file capability dies with the test process at once.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    p.start(programa, argumentos);
    const auto pid = static_cast<pid_t>(p.processId());
    lanzados_.push_back(&p);
    if (pid <= 0) return;
    // Made here as well: whichever side comes first, the group exists once `start` is back.
    ::setpgid(pid, pid);
    p.setProperty("grupo", qint64(pid));
    grupos_.push_back(pid);
    decir(pid);
}

void ProcesosDePrueba::parar(QProcess& p, int ms) {
    const auto g = static_cast<pid_t>(p.property("grupo").toLongLong());
    if (g > 0) ::kill(-g, SIGTERM);
    else if (p.state() != QProcess::NotRunning) p.terminate();
    if (p.state() != QProcess::NotRunning) p.waitForFinished(ms);
    if (g > 0) {
        ::kill(-g, SIGKILL);
        decir(-g);
        p.setProperty("grupo", QVariant());
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
}

void ProcesosDePrueba::pararTodo() {
    // Known while their parents still run: what a program started in a group of its own.
    const QList<qint64> antes = procesos();
    for (auto it = lanzados_.rbegin(); it != lanzados_.rend(); ++it)
        if (*it) parar(**it);
    lanzados_.clear();
    for (qint64 pid : antes)
        if (vivo(pid)) ::kill(pid_t(pid), SIGKILL);
}

QList<qint64> ProcesosDePrueba::procesos() const {
    QHash<qint64, Estado> todos;
    for (const QString& n : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numero = false;
        const qint64 pid = n.toLongLong(&numero);
        if (!numero) continue;
        if (const auto e = estadoDe(pid); e && !e->zombi) todos.insert(pid, *e);
    }
    QList<qint64> r;
    for (auto it = todos.cbegin(); it != todos.cend(); ++it)
        if (std::find(grupos_.begin(), grupos_.end(), pid_t(it->grupo)) != grupos_.end()) r << it.key();
    for (qsizetype i = 0; i < r.size(); ++i)  // their descendants, as the list grows
        for (auto it = todos.cbegin(); it != todos.cend(); ++it)
            if (it->padre == r[i] && !r.contains(it.key())) r << it.key();
    return r;
}

bool ProcesosDePrueba::vivo(qint64 pid) {
    const auto e = estadoDe(pid);
    return e && !e->zombi;
}

QString ProcesosDePrueba::programaDe(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

}  // namespace pruebas
