#pragma once
// The program as the README installs it, for the tests that drive it from outside: installed into
// a folder of the test's own, its commands run to their end, keys typed on the X server. The test
// target names the checkout and the build (ZENTU_RAIZ, ZENTU_COMPILACION).

#include "comun/Ayudas.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

#if !defined(ZENTU_RAIZ) || !defined(ZENTU_COMPILACION)
#error "the test target must define ZENTU_RAIZ and ZENTU_COMPILACION"
#endif

namespace pruebas {

// Runs `programa` to its end (two minutes at the most): what it wrote, and its exit status in
// `estado` (-1 when it did not end normally).
inline QString ejecutar(const QString& programa, const QStringList& argumentos, const QProcessEnvironment& entorno,
                        int* estado = nullptr) {
    QProcess p;
    p.setProcessEnvironment(entorno);
    p.start(programa, argumentos);
    p.waitForStarted(5000);
    esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 120000);
    if (estado) *estado = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// Keys typed on the X server, as xdotool sends them.
inline void teclear(const QStringList& argumentos) {
    ejecutar(QStringLiteral("xdotool"), argumentos, QProcessEnvironment::systemEnvironment());
}

// This build installed under `carpeta` by the README's start script: the installed `zentu`, or
// none (with what the script said in `salida`).
inline std::optional<QString> instalar(const QString& carpeta, QString* salida = nullptr) {
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("ZENTU_BUILD"), QStringLiteral(ZENTU_COMPILACION));
    entorno.insert(QStringLiteral("ZENTU_PREFIJO"), carpeta + QStringLiteral("/prefijo"));
    entorno.insert(QStringLiteral("XDG_CONFIG_HOME"), carpeta + QStringLiteral("/config-instalacion"));
    int estado = -1;
    const QString dijo = ejecutar(QStringLiteral("bash"), {QStringLiteral(ZENTU_RAIZ "/scripts/colocar.sh")}, entorno, &estado);
    if (salida) *salida = dijo;
    const QString zentu = carpeta + QStringLiteral("/prefijo/bin/zentu");
    if (estado != 0 || !QFile::exists(zentu)) return std::nullopt;
    return zentu;
}

}  // namespace pruebas
