/*
 * Sets up the box's zero-spacing column of rows, then lays rounded glass over the widget itself.
 */
#include "zentu/controles/Recuadro.h"

#include "zentu/controles/Vidrio.h"

#include <QVBoxLayout>

Recuadro::Recuadro(Esquema esquema, QWidget* padre) : QWidget(padre), columna_(new QVBoxLayout(this)) {
    columna_->setContentsMargins(16, 6, 16, 6);
    columna_->setSpacing(0);
    Vidrio(FormaVidrio::redondeada(14), esquema).aplicar(this);
}
