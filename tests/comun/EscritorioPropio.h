#pragma once

// A desktop of a test's own, for xdg-mime and the desktop's opener.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace pruebas {

// A desktop of the test's own: its data and configuration folders hold only what the test puts
// there, so that xdg-mime and the desktop's opener see nothing of the machine's applications.
class EscritorioPropio {
public:
    EscritorioPropio() {
        for (const char* v : kVariables) antes_.emplace_back(v, qgetenv(v), qEnvironmentVariableIsSet(v));
        qputenv("XDG_DATA_HOME", (dir_.path() + "/datos").toUtf8());
        qputenv("XDG_DATA_DIRS", (dir_.path() + "/sistema").toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (dir_.path() + "/etc").toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DE");
        qunsetenv("BROWSER");
        // The types of files stay the machine's; only its applications are left out.
        QDir().mkpath(dir_.path() + "/sistema");
        QFile::link("/usr/share/mime", dir_.path() + "/sistema/mime");
    }
    ~EscritorioPropio() {
        for (const auto& [v, valor, estaba] : antes_) {
            if (estaba) qputenv(v, valor);
            else qunsetenv(v);
        }
    }
    QString ruta(const QString& nombre) const { return dir_.path() + "/" + nombre; }

    // An application that opens `tipos`: it writes what it was given to its log.
    QString visor(const QString& nombre, const QStringList& tipos) {
        const QString programa = ruta(nombre);
        QFile p(programa);
        EXPECT_TRUE(p.open(QIODevice::WriteOnly));
        p.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(ruta(nombre + ".log")).toUtf8());
        p.close();
        p.setPermissions(p.permissions() | QFile::ExeOwner);
        QDir().mkpath(dir_.path() + "/datos/applications");
        QFile e(dir_.path() + "/datos/applications/" + nombre + ".desktop");
        EXPECT_TRUE(e.open(QIODevice::WriteOnly));
        e.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %f\nMimeType=%3;\n")
                    .arg(nombre, programa, tipos.join(';'))
                    .toUtf8());
        return ruta(nombre + ".log");
    }
    QString archivo(const QString& nombre, const QByteArray& datos) const {
        QFile f(ruta(nombre));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(datos);
        return ruta(nombre);
    }

private:
    static constexpr const char* kVariables[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                                 "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "DE", "BROWSER"};
    QTemporaryDir dir_;
    std::vector<std::tuple<const char*, QByteArray, bool>> antes_;
};

}  // namespace pruebas
