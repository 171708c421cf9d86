#pragma once

#include "plataforma/ventanas/EsquemaColor.h"

#include <QWidget>

// A floating card's surface: the glass of `esquema` rounded by `radio`, with its shadow if
// `sombra`. Named as a card's surface, so that the card's window takes its shape from it.
class Superficie : public QWidget {
public:
    Superficie(QWidget* padre, Esquema esquema, double radio, bool sombra);
};
