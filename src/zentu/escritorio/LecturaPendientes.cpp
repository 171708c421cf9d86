/*
 * Reads the id and the agent's name from a pending record, each with a fallback when the field is
 * missing or is not of the expected JSON type.
 */
#include "zentu/escritorio/LecturaPendientes.h"

#include "compartido/VistaDiaW.h"

#include <QJsonValue>
#include <cmath>

namespace lecturaPendientes {

std::optional<qint64> idDe(const QJsonObject& registro) {
    const QJsonValue v = registro.value(QStringLiteral("id"));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // A JSON number counts as an integer only when it is one.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.007199254740992e15) return std::nullopt;
    // After the checks above, 3.0 gives 3, while 3.5, NaN or a string "3" give none.
    return static_cast<qint64>(d);
}

QString nombreAgente(const QJsonObject& registro) {
    const QJsonValue n = registro.value(QLatin1String("agent_name"));
    if (!n.isString()) return QStringLiteral("Agente");
    return VistaDiaW::nombreVisible(n.toString());
}

QString inicial(const QJsonObject& registro) {
    const QJsonValue v = registro.value(QLatin1String("agent_name"));
    const QString n = v.isString() ? v.toString() : QString();
    if (n.isEmpty()) return QStringLiteral("?");
    // A character outside the basic plane takes two UTF-16 units, and both are kept before
    // upper-casing. A single unit would cut it in half; "ñandú" gives "Ñ".
    const int largo = n.at(0).isHighSurrogate() && n.size() > 1 ? 2 : 1;
    return n.left(largo).toUpper();
}

}  // namespace lecturaPendientes
