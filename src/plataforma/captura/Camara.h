#pragma once

#include "plataforma/modulos/Tablas.h"

#include <QMetaType>
#include <functional>
#include <memory>

// The system's default camera. Qt Multimedia sits in a module opened when a camera is first
// asked for (see Modulo.h): the tray program does not load it, nor the sound server's client
// library it brings, until the pairing window looks for a camera.
class Camara {
public:
    // Sets the default camera up and starts it. Its frames go to `alCuadro` on the thread that
    // delivers them; its starting and stopping to `alCambiarActiva` on the calling thread. Null
    // when the system has no camera, or the module cannot be opened (the reason is in the log).
    static std::unique_ptr<Camara> abrir(std::function<void(const CuadroCamara&)> alCuadro,
                                         std::function<void(bool)> alCambiarActiva);
    // Stops it; no frame reaches `alCuadro` after this.
    ~Camara();
    Camara(const Camara&) = delete;
    Camara& operator=(const Camara&) = delete;

    void encender();
    void apagar();
    bool activa() const;

private:
    Camara(const TablaCamara& tabla, void* camara) : tabla_(tabla), camara_(camara) {}
    const TablaCamara& tabla_;
    void* camara_;
};

Q_DECLARE_METATYPE(CuadroCamara)
