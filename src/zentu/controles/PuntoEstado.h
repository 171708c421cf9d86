#pragma once

#include "apariencia/Paleta.h"

#include <QLabel>

// A small round dot that tells a state by its colour (working, missing, paused), `lado` wide, in
// the colour of `rol` in `esquema`. To a screen reader it is what an empty label is: the text
// beside it says the state.
class PuntoEstado : public QLabel {
public:
    PuntoEstado(int lado, Paleta::Rol rol, Esquema esquema, QWidget* padre = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
};
