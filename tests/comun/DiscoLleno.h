#pragma once

// A folder turned into a small disk of its own (a tmpfs mounted over it) and filled to the last
// byte, as a full disk is for whatever writes there. Mounting needs root (the tests run as root
// in CI); elsewhere `motivo` says why there is none. The folder's earlier files are hidden while
// it is mounted and come back when it goes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace pruebas {

class DiscoLleno {
public:
    explicit DiscoLleno(const QString& carpeta) : carpeta_(QDir(carpeta).absolutePath()) {
        QDir().mkpath(carpeta_);
        if (::geteuid() != 0) {
            motivo_ = QStringLiteral("montar un disco propio pide ser root");
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(carpeta_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=256k,mode=0700") != 0) {
            motivo_ = QStringLiteral("no se pudo montar un tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        montado_ = true;
    }
    ~DiscoLleno() {
        if (montado_) ::umount2(QFile::encodeName(carpeta_).constData(), MNT_DETACH);
    }
    DiscoLleno(const DiscoLleno&) = delete;
    DiscoLleno& operator=(const DiscoLleno&) = delete;

    bool montado() const { return montado_; }
    const QString& motivo() const { return motivo_; }

    // Writes a filler file until the disk refuses a single byte more.
    bool llenar() {
        const QByteArray ruta = QFile::encodeName(relleno());
        const int fd = ::open(ruta.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0) return false;
        const QByteArray bloque(4096, 'x');
        while (::write(fd, bloque.constData(), bloque.size()) > 0) {
        }
        while (::write(fd, bloque.constData(), 1) > 0) {
        }
        const bool lleno = errno == ENOSPC;
        ::close(fd);
        return lleno;
    }
    // Space again, as when the owner deletes something.
    void liberar() { QFile::remove(relleno()); }

private:
    QString relleno() const { return carpeta_ + QStringLiteral("/.relleno"); }

    QString carpeta_;
    QString motivo_;
    bool montado_ = false;
};

}  // namespace pruebas
