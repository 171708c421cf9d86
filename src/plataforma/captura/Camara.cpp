#include "plataforma/captura/Camara.h"

#include "plataforma/base/Modulo.h"

std::unique_ptr<Camara> Camara::abrir(std::function<void(const CuadroCamara&)> alCuadro,
                                      std::function<void(bool)> alCambiarActiva) {
    const TablaCamara* tabla = Modulo::abrir<TablaCamara>("zentu_camara", nullptr);
    if (!tabla) return nullptr;
    void* camara = tabla->abrir(std::move(alCuadro), std::move(alCambiarActiva));
    if (!camara) return nullptr;
    return std::unique_ptr<Camara>(new Camara(*tabla, camara));
}

Camara::~Camara() {
    tabla_.cerrar(camara_);
}

void Camara::encender() {
    tabla_.encender(camara_);
}

void Camara::apagar() {
    tabla_.apagar(camara_);
}

bool Camara::activa() const {
    return tabla_.activa(camara_);
}
