/*
 * Trims a cache folder in two passes: first every symbolic link and every file older than `dias`
 * days, then the oldest remaining files until their total size is at most `bytes`; removed files
 * and bytes are tallied in the returned Recorte.
 */
#include "plataforma/base/CarpetaCache.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace CarpetaCache {

Recorte recortar(const QString& carpeta, const QDateTime& ahora, int dias, qint64 bytes) {
    Recorte r;
    const QFileInfo raiz(carpeta);
    // Empty path, linked or missing folder: nothing is touched and the tally stays empty.
    if (carpeta.isEmpty() || raiz.isSymLink() || !raiz.isDir()) return r;
    std::vector<QFileInfo> quedan;
    const QDateTime limite = ahora.addDays(-dias);
    QDirIterator it(carpeta, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const auto quitar = [&r](const QFileInfo& f) {
        const qint64 tam = f.isSymLink() ? 0 : f.size();
        if (!QFile::remove(f.filePath())) return false;
        ++r.archivos;
        r.bytes += tam;
        return true;
    };
    while (it.hasNext()) {
        it.next();
        const QFileInfo f = it.fileInfo();
        // A link is ours to remove, never to follow: what it points at is not the cache's.
        if (f.isSymLink() || f.lastModified() < limite) {
            // Files that cannot be removed stay listed and keep counting toward the size total.
            if (!quitar(f)) quedan.push_back(f);
        } else {
            quedan.push_back(f);
        }
    }
    qint64 total = 0;
    for (const QFileInfo& f : quedan) total += f.isSymLink() ? 0 : f.size();
    std::sort(quedan.begin(), quedan.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo& f : quedan) {
        // Oldest first: with `bytes` 100 and files of 60, 50, 30, removing the 60 leaves 80 and
        // stops.
        if (total <= bytes) break;
        const qint64 tam = f.size();
        if (quitar(f)) total -= tam;
    }
    return r;
}

}  // namespace CarpetaCache
