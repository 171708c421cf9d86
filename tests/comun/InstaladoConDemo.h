#pragma once
// The build installed as the README installs it, the demo service started beside it, and the
// installed program paired with the demo, as a newcomer does before trying it.

#include "comun/Ayudas.h"
#include "comun/Demo.h"
#include "comun/Instalado.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace pruebas {

// Installs under `carpeta`, starts `demo` with its state there and pairs from the clipboard of the
// test's own display, whichever desktop the program then runs in (the keyring is the run's); no
// morning summary starts meanwhile. Empty once done, the installed `zentu` in `zentu`; otherwise
// what went wrong.
inline QString instalarYEnlazar(const QString& carpeta, Demo& demo, QString* zentu) {
    QString colocado;
    const std::optional<QString> instalado = instalar(carpeta, &colocado);
    if (!instalado) return colocado;
    *zentu = *instalado;
    if (!demo.arrancar(carpeta + QStringLiteral("/demo"))) return QStringLiteral("la demo no arrancó");
    Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
    Preferencias::almacen().sync();
    Llavero::borrar();
    QGuiApplication::clipboard()->setText(demo.codigo);
    if (!esperarHasta([&] { return QGuiApplication::clipboard()->text() == demo.codigo; }))
        return QStringLiteral("el portapapeles no tomó el código");
    int estado = -1;
    QProcessEnvironment aqui = QProcessEnvironment::systemEnvironment();
    aqui.insert(QStringLiteral("ZENTU_REALTIME"), demo.realtime);
    const QString enlazada = ejecutar(*zentu, {QStringLiteral("--enlazar-portapapeles")}, aqui, &estado);
    return estado == 0 ? QString() : enlazada;
}

// The environment of the installed program in a test desktop (`escritorio`'s): its calls go to the
// demo's voice, and it is on the accessibility bus, where the test reads its controls.
inline QProcessEnvironment entornoConDemo(QProcessEnvironment escritorio, const Demo& demo) {
    escritorio.insert(QStringLiteral("ZENTU_REALTIME"), demo.realtime);
    escritorio.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return escritorio;
}

// Whether the program's log (its standard error, gathered in `registro`) has said `linea` yet.
inline bool registroDice(QProcess& programa, QString& registro, const QString& linea) {
    registro += QString::fromUtf8(programa.readAllStandardError());
    return registro.contains(linea);
}

}  // namespace pruebas
