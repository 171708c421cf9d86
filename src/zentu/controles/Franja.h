#pragma once

#include <QColor>
#include <QWidget>

// A colour stripe `ancho` wide down a card's left edge, inside the card's rounded corners
// (`radio`): the kind of what the card asks, told by colour beside its words.
class Franja : public QWidget {
public:
    Franja(QWidget* padre, double ancho, QColor color, double radio);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
    double radio_;
};
