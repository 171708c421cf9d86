#pragma once

// GNOME's settings (GLib's GSettings) in a file of the test's own, for as long as this lives: every
// gsettings run the test starts, and every program it starts with `entorno`, reads and writes that
// file; the session says it is GNOME's. The variables are put back as they were at the end.

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtGlobal>

namespace pruebas {

class AjustesGnome {
public:
    AjustesGnome()
        : configuracion_(qgetenv("XDG_CONFIG_HOME")), backend_(qgetenv("GSETTINGS_BACKEND")),
          escritorio_(qgetenv("XDG_CURRENT_DESKTOP")) {
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(carpeta_.path()));
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    }
    ~AjustesGnome() {
        poner("XDG_CONFIG_HOME", configuracion_);
        poner("GSETTINGS_BACKEND", backend_);
        poner("XDG_CURRENT_DESKTOP", escritorio_);
    }
    AjustesGnome(const AjustesGnome&) = delete;
    AjustesGnome& operator=(const AjustesGnome&) = delete;

    bool valida() const { return carpeta_.isValid(); }
    QString carpeta() const { return carpeta_.path(); }
    // `e` with the same settings.
    QProcessEnvironment entorno(QProcessEnvironment e) const {
        e.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), carpeta_.path());
        e.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        return e;
    }

private:
    static void poner(const char* variable, const QByteArray& valor) {
        if (valor.isNull())
            qunsetenv(variable);
        else
            qputenv(variable, valor);
    }
    QTemporaryDir carpeta_;
    QByteArray configuracion_, backend_, escritorio_;
};

}  // namespace pruebas
