#pragma once

#include "zentu/escritorio/Pendientes.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QCoroTask>
#include <functional>
#include <optional>

// What the decision card works through of the pending store: its two lists and the owner's three
// decisions. A set of closures rather than the store itself, so that App hands it on without
// knowing the card's model, and tests stand in for the store.
struct AlmacenDudas {
    std::function<QList<QJsonObject>()> listaDudas;
    std::function<QList<QJsonObject>()> permisos;
    std::function<QCoro::Task<Pendientes::ResultadoDuda>(qint64 id, QString texto)> responder;
    std::function<QCoro::Task<std::optional<QString>>(qint64 id)> descartar;
    std::function<QCoro::Task<std::optional<QString>>(qint64 id, bool aprobar, std::optional<QString> texto)> decidir;

    // The real store, held weakly: a store released by unpairing answers nothing.
    static AlmacenDudas de(Pendientes& pendientes);
};
