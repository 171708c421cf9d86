#pragma once

#include <QString>

namespace Cifras {

// A whole number as a reader of Spanish writes it: a point between each group of three digits
// ("1.320", "4.999.999"), written by hand because the locale's grouping differs between Qt
// versions (6.4 writes "4999.999"). Numbers with fewer than `desde` digits stay together: prose
// keeps "3999" whole, while figures read aloud beside larger ones group from four ("1.320 de 5.000").
QString conPuntos(qint64 n, int desde = 4);

}  // namespace Cifras
