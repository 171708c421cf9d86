/*
 * Finds or makes the program's private folder, and makes a chain of folders the owner's alone,
 * through POSIX calls on the file-system encoding of the path. `ruta` picks the folder and creates
 * it. It then uses `lstat` to check that what stands there is a directory of this user, and
 * narrows it to 0700. `crear` walks the path prefix by prefix, creating each missing folder, then
 * checks and narrows the last one.
 */
#include "plataforma/base/CarpetaPrivada.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace CarpetaPrivada {

std::optional<QString> ruta(QString* motivo) {
    // The reason is stored only when the caller gave somewhere to put it.
    const auto fallar = [&](const QString& m) -> std::optional<QString> {
        if (motivo) *motivo = m;
        return std::nullopt;
    };
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR "/run/user/1000" this is "/run/user/1000/zentu"; when it is unset or
    // relative, and the user id is 1000, it is the temporary folder plus "/zentu-1000".
    const QString carpeta = (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
                                ? runtime + QStringLiteral("/zentu")
                                : QDir::tempPath() + QStringLiteral("/zentu-%1").arg(::getuid());
    const QByteArray c = QFile::encodeName(carpeta);
    // EEXIST is accepted because whatever already stands there is checked below.
    if (::mkdir(c.constData(), 0700) != 0 && errno != EEXIST)
        return fallar(QStringLiteral("no se pudo crear %1: %2").arg(carpeta, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    // `lstat` rather than `stat`, so a symbolic link is seen as a link and fails the directory
    // test.
    if (::lstat(c.constData(), &st) != 0)
        return fallar(QStringLiteral("no se pudo leer %1").arg(carpeta));
    // Someone else's folder, or a link planted under our name, is never used.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return fallar(QStringLiteral("%1 no es una carpeta propia").arg(carpeta));
    // `chmod` runs only when the permission bits differ; a failed `chmod` refuses the folder.
    if ((st.st_mode & 0777) != 0700 && ::chmod(c.constData(), 0700) != 0)
        return fallar(QStringLiteral("no se pudo proteger %1").arg(carpeta));
    return carpeta;
}

bool crear(const QString& carpeta) {
    const QString limpia = QDir::cleanPath(carpeta);
    if (!QDir::isAbsolutePath(limpia)) return false;
    // The search starts at index 1 to skip the leading slash: "/a/b" gives "/a", then the whole
    // "/a/b" once no slash is left.
    for (qsizetype barra = limpia.indexOf(QLatin1Char('/'), 1);; barra = limpia.indexOf(QLatin1Char('/'), barra + 1)) {
        const QByteArray parte = QFile::encodeName(barra < 0 ? limpia : limpia.left(barra));
        if (::mkdir(parte.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (barra < 0) break;
    }
    const QByteArray c = QFile::encodeName(limpia);
    struct stat st {};
    // `stat` follows links here, so a link that leads to a directory passes.
    if (::stat(c.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Narrowing happens only for this user's folder with group or other bits set; owner bits are
    // kept and a failed `chmod` is not reported.
    if (st.st_uid == ::getuid() && (st.st_mode & 0077) != 0) ::chmod(c.constData(), st.st_mode & 0700);
    return true;
}

}  // namespace CarpetaPrivada
