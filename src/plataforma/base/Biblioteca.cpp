#include "plataforma/base/Biblioteca.h"

#include <QFile>
#include <dlfcn.h>

namespace Biblioteca {

void* abrir(const QString& archivo, QString* fallo) {
    // RTLD_LOCAL: what the library brings stays out of the way of everything else in the process.
    void* h = dlopen(QFile::encodeName(archivo).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h && fallo) {
        const char* motivo = dlerror();
        *fallo = QStringLiteral("no se pudo cargar %1: %2").arg(archivo, QString::fromLocal8Bit(motivo ? motivo : ""));
    }
    return h;
}

void* simbolo(void* biblioteca, const char* nombre) {
    dlerror();
    return dlsym(biblioteca, nombre);
}

}  // namespace Biblioteca
