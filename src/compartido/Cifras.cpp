/*
 * Groups the magnitude's digits in threes from the right with points, then restores the sign:
 * -12345 gives "-12.345".
 */
#include "compartido/Cifras.h"

namespace Cifras {

QString conPuntos(qint64 n, int desde) {
    QString digitos = QString::number(n < 0 ? -n : n);
    if (digitos.size() >= desde)
        for (qsizetype i = digitos.size() - 3; i > 0; i -= 3) digitos.insert(i, QLatin1Char('.'));
    return n < 0 ? QLatin1Char('-') + digitos : digitos;
}

}  // namespace Cifras
