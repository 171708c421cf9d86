#pragma once

#include <QDateTime>
#include <QString>

// A folder of files the program keeps for itself only for a while: attachments and long texts it
// opened, files the service had it open. Nothing else removes them, so each start trims the folder:
// what was not written for a week goes, then the oldest while the rest holds over 100 MB. Any
// thread may call it; it only walks the folder itself (links are removed, never followed).
namespace CarpetaCache {

inline constexpr int kDias = 7;
inline constexpr qint64 kBytes = 100LL * 1024 * 1024;

struct Recorte {
    int archivos = 0;  // removed
    qint64 bytes = 0;  // their sizes added up
};

Recorte recortar(const QString& carpeta, const QDateTime& ahora, int dias = kDias, qint64 bytes = kBytes);

}  // namespace CarpetaCache
