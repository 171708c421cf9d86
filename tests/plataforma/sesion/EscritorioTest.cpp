// "Show in folder" asks the desktop's file manager over D-Bus; a stand-in file manager on the
// test session bus records what it was asked to show.
#include "plataforma/sesion/Escritorio.h"

#include "comun/Ayudas.h"
#include "comun/EscritorioPropio.h"
#include "comun/GestorArchivos.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QDir>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

TEST(Escritorio, MostrarEnCarpetaPideAlGestorDeArchivos) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "sin bus de sesión";
    pruebas::GestorArchivos gestor;
    ASSERT_TRUE(gestor.listo());

    const QString ruta = QStringLiteral("/tmp/carpeta con espacios/factura ñ.pdf");
    EXPECT_TRUE(Escritorio::actual().mostrarEnCarpeta(ruta));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !gestor.vistos.isEmpty(); }));
    EXPECT_EQ(gestor.vistos, QStringList{QUrl::fromLocalFile(ruta).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(QUrl(gestor.vistos.value(0)).toLocalFile(), ruta);
}

namespace {

using pruebas::EscritorioPropio;

QString leerTodo(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// Opens the file and waits for the answer, turning the event loop.
std::optional<bool> abrir(const QString& ruta) {
    QObject contexto;
    std::optional<bool> abierto;
    Escritorio::actual().abrirArchivo(ruta, &contexto, [&](bool a) { abierto = a; });
    pruebas::esperarHasta([&] { return abierto.has_value(); }, 20000);
    return abierto;
}

// A file opens with the application its type names, and the caller is told so; a file that no
// application opens starts nothing and the caller is told that.
TEST(Escritorio, AbrirArchivoDiceSiAlgoLoAbrio) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "el abridor del escritorio necesita una pantalla";
    EscritorioPropio escritorio;
    const QString registro = escritorio.visor("visor-prueba", {"application/pdf", "text/plain"});
    const QString pdf = escritorio.archivo("factura.pdf", "%PDF-1.4\n%%EOF\n");
    const QString csv = escritorio.archivo("ventas.csv", "dia,total\nlunes,3\n");  // a kind of text
    const QString raro = escritorio.archivo("modelo.blend", "BLENDER-v300");

    EXPECT_EQ(Escritorio::actual().aplicacionPara(pdf), std::optional<QString>("visor-prueba.desktop"));
    EXPECT_EQ(Escritorio::actual().aplicacionPara(csv), std::optional<QString>("visor-prueba.desktop"));
    EXPECT_EQ(Escritorio::actual().aplicacionPara(raro), std::nullopt);

    EXPECT_EQ(abrir(pdf), true);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leerTodo(registro).contains(pdf); }, 20000)) << leerTodo(registro).toStdString();
    EXPECT_EQ(abrir(raro), false);
    EXPECT_EQ(abrir(pdf), true);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leerTodo(registro).count('\n') == 2; }, 20000));
    EXPECT_FALSE(leerTodo(registro).contains(raro));
}

// The question of which application opens a file never holds the main thread: xdg-mime, asked,
// waits for a sign that the event loop turns while it runs, and only then answers.
TEST(Escritorio, AbrirArchivoNoEsperaAXdgMime) {
    EscritorioPropio escritorio;
    // An xdg-mime of the test's own, first on the PATH: it answers that no application opens the
    // file, once the main thread has acted.
    const QString bin = escritorio.ruta("bin");
    QDir().mkpath(bin);
    const QString preguntado = escritorio.ruta("preguntado"), seguir = escritorio.ruta("seguir"),
                  visto = escritorio.ruta("visto");
    QFile guion(bin + "/xdg-mime");
    ASSERT_TRUE(guion.open(QIODevice::WriteOnly));
    guion.write(QStringLiteral("#!/bin/sh\n: > '%1'\nwhile [ ! -e '%2' ]; do sleep 0.02; done\n: > '%3'\n")
                    .arg(preguntado, seguir, visto)
                    .toUtf8());
    guion.close();
    guion.setPermissions(guion.permissions() | QFile::ExeOwner);
    const QByteArray camino = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + camino);
    const QString pdf = escritorio.archivo("factura.pdf", "%PDF-1.4\n%%EOF\n");

    QObject contexto;
    std::optional<bool> abierto;
    Escritorio::actual().abrirArchivo(pdf, &contexto, [&](bool a) { abierto = a; });
    ASSERT_TRUE(pruebas::esperarHasta([&] { return QFile::exists(preguntado); }, 20000));
    EXPECT_FALSE(abierto);
    QFile(seguir).open(QIODevice::WriteOnly);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return abierto.has_value(); }, 20000));
    EXPECT_TRUE(QFile::exists(visto)) << "xdg-mime no vio al hilo principal mientras corría";
    EXPECT_EQ(abierto, false);
    qputenv("PATH", camino);
}

