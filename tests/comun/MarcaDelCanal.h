#pragma once

#include "comun/Ayudas.h"
#include "zentu/conexion/CanalEnVivo.h"

#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A marker on the live channel: the service sends it after whatever it sent before, and the channel
// hands events over in the order they came, so once the marker has been heard every earlier event
// has been handled too. A test waits for it, instead of a fixed time, to show that an event
// changed nothing.
class MarcaDelCanal {
public:
    // `emitir` has the service send an event of that name to the program.
    MarcaDelCanal(CanalEnVivo& canal, std::function<void(const QString&)> emitir)
        : emitir_(std::move(emitir)), oidas_(std::make_shared<int>(0)) {
        canal.on(kEvento, [oidas = oidas_](std::optional<QJsonValue>) { ++*oidas; });
    }

    // Whether the marker came back (every event sent before it has then been handled).
    bool pasar(int ms = 10000) {
        const int antes = *oidas_;
        emitir_(kEvento);
        return pruebas::esperarHasta([&] { return *oidas_ > antes; }, ms);
    }

private:
    inline static const QString kEvento = QStringLiteral("prueba:marca");
    std::function<void(const QString&)> emitir_;
    std::shared_ptr<int> oidas_;
};
