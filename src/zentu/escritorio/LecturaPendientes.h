#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// What every reader takes from one of the pending store's records (an open question or a
// permission request, as the service sent it): the card, its model and the tray menu read them
// alike.
namespace lecturaPendientes {

// The record's "id" when it is an integer.
std::optional<qint64> idDe(const QJsonObject& registro);

// The agent's name as the program shows it ("_" as spaces, first character upper-cased) and its
// initial (the stored name's first character, upper-cased).
QString nombreAgente(const QJsonObject& registro);
QString inicial(const QJsonObject& registro);

}  // namespace lecturaPendientes
