#pragma once

// A stand-in for the desktop's file manager: org.freedesktop.FileManager1 on the session bus, on a
// connection of its own so that calls really cross the bus. It notes which items it was asked to
// show.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace pruebas {

class GestorArchivos : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    GestorArchivos() : conexion_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("gestor"))) {
        listo_ = conexion_.isConnected() &&
                 conexion_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                          QDBusConnection::ExportAllSlots) &&
                 conexion_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~GestorArchivos() override {
        conexion_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        conexion_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("gestor"));
    }
    bool listo() const { return listo_; }
    QStringList vistos;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { vistos << uris; }

private:
    QDBusConnection conexion_;
    bool listo_ = false;
};

}  // namespace pruebas
