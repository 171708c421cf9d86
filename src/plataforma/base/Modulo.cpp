/*
 * Opens each module's library at most once per file name and keeps the outcome, either its table
 * or the reason it failed, in a process-wide hash behind a mutex. Later calls only read that
 * record.
 */
#include "plataforma/base/Modulo.h"

#include "plataforma/base/Biblioteca.h"
#include "plataforma/base/Registro.h"

#include <QHash>
#include <mutex>

namespace Modulo {
namespace {

struct Carga {
    const void* tabla = nullptr;
    QString fallo;
};

Carga cargar(const QByteArray& archivo) {
    Carga c;
    void* h = Biblioteca::abrir(QString::fromUtf8(archivo), &c.fallo);
    if (!h) return c;
    using Entrada = const void* (*)();
    // A library without the entry symbol is one that opened but is not a module.
    auto entrada = reinterpret_cast<Entrada>(Biblioteca::simbolo(h, "zentu_modulo"));
    if (!entrada) {
        c.fallo = QStringLiteral("%1 no es un módulo de Zentu").arg(QString::fromUtf8(archivo));
        return c;
    }
    c.tabla = entrada();
    // A module that returns a null table counts as a failure too.
    if (!c.tabla) c.fallo = QStringLiteral("%1 no entregó sus funciones").arg(QString::fromUtf8(archivo));
    return c;
}

}  // namespace

const void* abrir(const char* nombre, QString* error) {
    static std::mutex cerrojo;
    static QHash<QByteArray, Carga> cargas;
    // For example "pdf" becomes "libpdf.so".
    const QByteArray archivo = QByteArray("lib") + nombre + ".so";
    Carga c;
    bool primera = false;
    {
        std::lock_guard<std::mutex> bloqueo(cerrojo);
        auto it = cargas.find(archivo);
        primera = it == cargas.end();
        // `cargar` runs under the lock, so two threads asking at once still load the file once.
        if (primera) it = cargas.insert(archivo, cargar(archivo));
        // A copy, so logging and the answer below need no lock.
        c = *it;
    }
    // Told once, when first found missing; callers only say what the owner can do without it.
    if (primera && !c.tabla) Registro::escribir(QStringLiteral("[modulo] ") + c.fallo);
    if (!c.tabla && error) *error = c.fallo;
    return c.tabla;
}

}  // namespace Modulo
