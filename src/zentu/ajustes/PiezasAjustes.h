#pragma once

#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "compartido/Atajo.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Tecla.h"
#include "zentu/controles/Vidrio.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QPainter;
class QVBoxLayout;

// The building blocks of every pane of the settings window: type, the text colours of a
// scheme, the glass card, the switch row and the link button. Sizes are in points,
// which are the window's units.
namespace Piezas {

using Tipo::fuente;

QColor primario(Esquema esquema);
QColor secundario(Esquema esquema);
QColor terciario(Esquema esquema);
// Fixed orange of the warnings (missing permissions, the permission note).
QColor naranja(Esquema esquema);

using Colores::conOpacidad;

// The panes' labels are plain text: names, addresses and messages show as written. `envolver`
// lets one take more lines. (One line cut at the end when short of room: `recortada`.)
inline QLabel* etiqueta(const QString& texto, const QFont& fuente, const QColor& color, bool envolver = false,
                        QWidget* padre = nullptr) {
    return etiquetaPlana(texto, fuente, color, envolver ? Lineas::varias : Lineas::una, padre);
}

// The key-cap texts of a combination: each modifier's name, then the key's name.
QStringList teclas(const Combinacion& comb);

// A glass card: a column of rows, 16 in from the sides and 6 from top and bottom.
class Tarjeta : public QWidget {
public:
    explicit Tarjeta(Esquema esquema, QWidget* padre = nullptr);
    QVBoxLayout* columna() const { return columna_; }

private:
    QVBoxLayout* columna_;
};

// The hairline between the rows of a card.
class Separador : public QWidget {
public:
    explicit Separador(Esquema esquema, QWidget* padre = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Esquema esquema_;
};

// The small on/off switch in the accent colour at the right of a settings row.
class InterruptorDeFila : public Interruptor {
public:
    explicit InterruptorDeFila(Esquema esquema, QWidget* padre = nullptr);
};

// A row of a title, a description under it and a switch at the right. The switch only asks:
// `alCambiar` gets the new value and the row shows what `setValor` says afterwards.
class FilaInterruptor : public QWidget {
public:
    FilaInterruptor(const QString& titulo, const QString& descripcion, Esquema esquema, QWidget* padre = nullptr);

    void setValor(bool valor);
    bool valor() const;
    void setDescripcion(const QString& texto, bool aviso);
    QString descripcion() const;
    bool aviso() const { return aviso_; }
    InterruptorDeFila* interruptor() const { return interruptor_; }

    std::function<void(bool)> alCambiar;

private:
    Esquema esquema_;
    QLabel* descripcion_;
    InterruptorDeFila* interruptor_;
    bool aviso_ = false;
};

using ::BotonBordeado;
using ::BotonEnlace;

}  // namespace Piezas
