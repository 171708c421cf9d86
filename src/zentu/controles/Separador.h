#pragma once

#include "plataforma/ventanas/EsquemaColor.h"

#include <QWidget>

// The hairline between two rows of a box: one pixel of faint text colour, as wide as its row.
class Separador : public QWidget {
public:
    explicit Separador(Esquema esquema, QWidget* padre = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Esquema esquema_;
};
