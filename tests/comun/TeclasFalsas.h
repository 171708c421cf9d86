#pragma once

// The desktop's global keys as a test keeps them: what was taken, under which id, and which
// combinations another program holds.

#include "compartido/Atajo.h"
#include "plataforma/teclado/TeclasGlobales.h"

#include <map>
#include <set>
#include <utility>

namespace pruebas {

class TeclasFalsas : public TeclasGlobales {
public:
    int registrar(quint32 id, quint32 tecla, quint32 modificadores) override {
        quitar(id);
        ++registros;
        if (ocupadas.count({tecla, modificadores})) return ocupada;
        tomadas[id] = {tecla, modificadores};
        return 0;
    }
    void quitar(quint32 id) override { tomadas.erase(id); }

    std::map<quint32, Combinacion> tomadas;
    // Combinations another program holds: asking for one fails with `ocupada`.
    std::set<std::pair<quint32, quint32>> ocupadas;
    int registros = 0;
};

}  // namespace pruebas
