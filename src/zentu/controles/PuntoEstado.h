#pragma once

#include <QColor>
#include <QLabel>

// A small round dot that tells a state by its colour (working, missing, paused), `lado` wide. To a
// screen reader it is what an empty label is: the text beside it says the state.
class PuntoEstado : public QLabel {
public:
    PuntoEstado(int lado, QColor color, QWidget* padre = nullptr);

    void setColor(QColor color);
};
