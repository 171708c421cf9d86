// The start's trim of a cache folder: a week's files stay, older ones go, then the oldest while
// the rest holds over the bound; a link goes without what it points at.
#include "plataforma/base/CarpetaCache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file of `kb` KiB last written `dias` days before `ahora`.
void poner(const QString& ruta, int kb, double dias, const QDateTime& ahora) {
    QDir().mkpath(ruta.section('/', 0, -2));
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(kb * 1024, 'x'));
    f.flush();  // before the time is set: a later write would set it again
    ASSERT_TRUE(f.setFileTime(ahora.addSecs(qint64(-dias * 86400)), QFileDevice::FileModificationTime));
}

}  // namespace

TEST(CarpetaCache, UnaSemanaYUnTope) {
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    QTemporaryDir dir, fuera;
    const QString c = dir.path() + "/zentu-adjuntos";
    poner(c + "/vieja.pdf", 4, 8, ahora);
    poner(c + "/sub/vieja también.txt", 4, 30, ahora);
    poner(c + "/.oculta", 4, 9, ahora);
    poner(c + "/ayer.pdf", 40, 1, ahora);
    poner(c + "/anteayer.pdf", 40, 2, ahora);
    poner(c + "/hoy.pdf", 40, 0, ahora);
    poner(fuera.path() + "/del dueño.txt", 4, 60, ahora);
    ASSERT_TRUE(QFile::link(fuera.path() + "/del dueño.txt", c + "/enlace"));

    // Only the old files and the link go while the rest is within the bound.
    CarpetaCache::Recorte r = CarpetaCache::recortar(c, ahora, 7, 1024 * 1024);
    EXPECT_EQ(r.archivos, 4);
    EXPECT_EQ(r.bytes, 3 * 4 * 1024);
    EXPECT_EQ(QDir(c).entryList(QDir::Files | QDir::Hidden), (QStringList{"anteayer.pdf", "ayer.pdf", "hoy.pdf"}));
    EXPECT_TRUE(QFile::exists(fuera.path() + "/del dueño.txt"));

    // Over the bound, the oldest go first until the rest fits.
    r = CarpetaCache::recortar(c, ahora, 7, 90 * 1024);
    EXPECT_EQ(r.archivos, 1);
    EXPECT_EQ(QDir(c).entryList(QDir::Files), (QStringList{"ayer.pdf", "hoy.pdf"}));
    r = CarpetaCache::recortar(c, ahora, 7, 0);
    EXPECT_EQ(r.archivos, 2);
    EXPECT_TRUE(QDir(c).entryList(QDir::Files).isEmpty());

    // A folder that is not there, or a link in its place, is left alone.
    EXPECT_EQ(CarpetaCache::recortar(dir.path() + "/no-está", ahora).archivos, 0);
    ASSERT_TRUE(QFile::link(fuera.path(), dir.path() + "/enlace-a-carpeta"));
    EXPECT_EQ(CarpetaCache::recortar(dir.path() + "/enlace-a-carpeta", ahora, 0, 0).archivos, 0);
    EXPECT_TRUE(QFile::exists(fuera.path() + "/del dueño.txt"));
}
