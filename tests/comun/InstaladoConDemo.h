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

}  // namespace pruebas
