#include "plataforma/base/Preferencias.h"

#include "plataforma/base/Registro.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QStorageInfo>
#include <QStringList>
#include <QTimer>

namespace Preferencias {

namespace {

std::function<void(const QString&)>& aviso() {
    static std::function<void(const QString&)> f;
    return f;
}

// A value as the settings file gives it back: a Boolean or a number comes back as its text.
QString comoTexto(const QVariant& v) {
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char('\n'));
    return v.toString();
}

// Whether the file on disk holds every value the store holds. The store's own status cannot
// tell: once a write failed it reports the failure for ever, also after a later write went well.
bool enDisco(QSettings& s) {
    // Read from a copy: every store opened on the same path shares its unwritten changes.
    QTemporaryDir carpeta;
    const QString copia = carpeta.filePath(QStringLiteral("copia.ini"));
    if (!carpeta.isValid() || !QFile::exists(s.fileName()) || !QFile::copy(s.fileName(), copia))
        return s.allKeys().isEmpty();
    QSettings leido(copia, QSettings::IniFormat);
    const QStringList claves = s.allKeys();
    if (leido.allKeys().size() != claves.size()) return false;
    for (const QString& clave : claves)
        if (!leido.contains(clave) || comoTexto(leido.value(clave)) != comoTexto(s.value(clave))) return false;
    return true;
}

QString motivo(const QSettings& s) {
    const QStorageInfo disco(QFileInfo(s.fileName()).absolutePath());
    // A few kilobytes free is a full disk for a file written whole.
    if (disco.isValid() && disco.bytesAvailable() < 64 * 1024)
        return QStringLiteral("No se pudo guardar el ajuste: el disco está lleno. Libera espacio o se perderá al "
                              "cerrar Zentu AI.");
    return QStringLiteral("No se pudo guardar el ajuste en ") + s.fileName() +
           QStringLiteral(": se perderá al cerrar Zentu AI.");
}

// Writes again what is still pending, every few seconds, until it is on disk.
QTimer& reintento() {
    static QTimer* t = [] {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(5000);
        QObject::connect(timer, &QTimer::timeout, timer, [timer] {
            QSettings& s = almacen();
            s.sync();
            if (!enDisco(s)) return;
            timer->stop();
            Registro::escribir(QStringLiteral("[ajustes] guardados por fin en ") + s.fileName());
        });
        return timer;
    }();
    return *t;
}

}  // namespace

QSettings& almacen() {
    // IniFormat in the user scope resolves to $XDG_CONFIG_HOME/zentu/zentu.ini.
    static QSettings ajustes(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("zentu"),
                             QStringLiteral("zentu"));
    return ajustes;
}

bool booleano(const QString& clave, bool ausente) {
    const QVariant v = almacen().value(clave);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        if (v.toString() == QLatin1String("true")) return true;
        if (v.toString() == QLatin1String("false")) return false;
    }
    return ausente;
}

std::optional<QString> guardar() {
    QSettings& s = almacen();
    s.sync();
    if (s.status() == QSettings::NoError || enDisco(s)) {
        if (QCoreApplication::instance()) reintento().stop();
        return std::nullopt;
    }
    const QString texto = motivo(s);
    Registro::escribir(QStringLiteral("[ajustes] no se pudieron guardar en ") + s.fileName());
    if (QCoreApplication::instance()) reintento().start();
    if (aviso()) aviso()(texto);
    return texto;
}

void alNoGuardar(std::function<void(const QString&)> f) { aviso() = std::move(f); }

}  // namespace Preferencias
