#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>
#include <optional>

// One generic secret in the desktop's Secret Service (GNOME Keyring, KWallet), found by a
// service name and an account name. Synchronous calls, made from the main thread; while the
// keyring asks the person something (to unlock it), a local event loop turns until they answer.
namespace AlmacenSecreto {

struct Resultado {
    int estado = 0;   // 0 on success, else the service's error code (never 0)
    QString mensaje;  // the service's own words, for the log
    bool bloqueado = false;  // the keyring stayed locked (its unlock refused or dismissed)
};

// None when nothing can be read; then `bloqueado`, when given, says whether a secret under these
// names is there but the keyring stayed locked (its unlock refused or dismissed).
std::optional<QByteArray> leer(const QString& servicio, const QString& cuenta, bool* bloqueado = nullptr);
// Stores the secret in place of every copy under the same names, which go once it is stored.
Resultado guardar(const QString& servicio, const QString& cuenta, const QByteArray& datos,
                  const QString& etiqueta);
void borrar(const QString& servicio, const QString& cuenta);
// Whether a secret is stored under these names, locked or not, asked on `bus` without unlocking
// anything (so nobody is asked for a password); none when the service does not answer.
std::optional<bool> hay(const QString& servicio, const QString& cuenta, QDBusConnection bus);

}  // namespace AlmacenSecreto
