/*
 * Checks that Cifras::conPuntos puts a dot before every third digit from the right only once the
 * number has at least `desde` digits. So 3999 from 5 stays bare while 12345 becomes 12.345. A
 * leading minus is kept and is not counted as a digit.
 */
#include "compartido/Cifras.h"

#include <gtest/gtest.h>

TEST(Cifras, PuntosCadaTresDigitosDesdeDondeSePide) {
    struct Caso {
        qint64 n;
        int desde;
        const char* texto;
    } casos[] = {
        {0, 4, "0"},          {999, 4, "999"},       {1320, 4, "1.320"},          {5000, 4, "5.000"},
        {3999, 5, "3999"},    {12345, 5, "12.345"},  {4999999, 5, "4.999.999"},   {5000000, 4, "5.000.000"},
        {-1320, 4, "-1.320"}, {-999, 4, "-999"},     {1234567890123, 4, "1.234.567.890.123"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(Cifras::conPuntos(c.n, c.desde).toStdString(), c.texto) << c.n << " desde " << c.desde;
}
