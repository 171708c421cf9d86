#pragma once

#include "plataforma/ventanas/EsquemaColor.h"

#include <QWidget>

class QVBoxLayout;

// A glass box of rows, rounded by 14: a column 16 in from the sides and 6 from top and bottom,
// its rows parted by `Separador`s where they need it.
class Recuadro : public QWidget {
public:
    explicit Recuadro(Esquema esquema, QWidget* padre = nullptr);
    QVBoxLayout* columna() const { return columna_; }

private:
    QVBoxLayout* columna_;
};
