#pragma once

#include "apariencia/Colores.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/controles/Controles.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QWidget>

class QLabel;
class QPainter;
struct Paleta;

// Small pieces the floating cards share, made of the common controls.
namespace PiezasTarjeta {

// The cards' progress spinner, `lado` wide in `color` over a faint track of it.
Girador* girador(QWidget* padre, double lado, QColor color);

// A plain-text label of the card in its face at `puntos`, in `color`. With `envolver` it wraps
// and its height follows its width (the card measures itself from that); `seleccionable` lets
// the mouse select its text.
QLabel* etiqueta(QWidget* padre, const QString& texto, double puntos, QFont::Weight peso, const QColor& color,
                 bool envolver = false, bool seleccionable = false);

// An agent's initial in its lime disc `disco`, as a question's header and its folded row show the
// agent (`s`: the card's scale).
void pintarInicial(QPainter& p, const QRectF& disco, const QString& letra, const Paleta& pal, double s, const QWidget* w);

// A card's surface: the glass of `esquema` rounded by `radio`, with its shadow if `sombra`. Named
// so that the card's window takes its shape from it.
class Superficie : public QWidget {
public:
    Superficie(QWidget* padre, Esquema esquema, double radio, bool sombra);
};

// A colour bar `ancho` wide down a card's left edge, inside the card's rounded corners (`radio`).
class Barra : public QWidget {
public:
    Barra(QWidget* padre, double ancho, QColor color, double radio);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
    double radio_;
};

}  // namespace PiezasTarjeta
