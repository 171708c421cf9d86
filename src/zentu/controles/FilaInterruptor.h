#pragma once

#include "plataforma/ventanas/EsquemaColor.h"

#include <QString>
#include <QWidget>
#include <functional>

class Interruptor;
class QLabel;

// A row of a box: a title, a description under it and a small switch in the main accent at the
// right. The switch only asks: `alCambiar` gets the new value and the row shows what `setValor`
// says afterwards. A description that warns is in the warning colour. The switch is named by
// the title and described by the description.
class FilaInterruptor : public QWidget {
public:
    FilaInterruptor(const QString& titulo, const QString& descripcion, Esquema esquema, QWidget* padre = nullptr);

    void setValor(bool valor);
    bool valor() const;
    void setDescripcion(const QString& texto, bool aviso);
    QString descripcion() const;
    bool aviso() const { return aviso_; }
    Interruptor* interruptor() const { return interruptor_; }

    std::function<void(bool)> alCambiar;

private:
    Esquema esquema_;
    QLabel* descripcion_;
    Interruptor* interruptor_;
    bool aviso_ = false;
};
