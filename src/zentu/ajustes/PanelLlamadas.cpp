/*
 * Builds the calls pane: a card with one switch row that asks the model to change the calls
 * preference, and a hint that takes its place while no account is linked. actualizar runs at
 * construction, on every model cambio and each time the pane is shown. It decides which of the two
 * is visible and what the switch shows.
 */
#include "zentu/ajustes/PanelLlamadas.h"

#include "zentu/ajustes/ModeloAjustes.h"
#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "compartido/Atajo.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Vidrio.h"
#include "zentu/controles/Recuadro.h"
#include "zentu/controles/FilaInterruptor.h"

#include <QVBoxLayout>

using Colores::conOpacidad;
using Tipo::fuente;

PanelLlamadas::PanelLlamadas(ModeloAjustes& modelo, Esquema esquema, QWidget* padre)
    : QWidget(padre), modelo_(modelo) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    auto* tarjeta = new Recuadro(esquema, this);
    fila_ = new FilaInterruptor(QStringLiteral("Recibir llamadas de tus agentes"),
                                QStringLiteral("Solo este equipo. El teléfono tiene su propio interruptor; el del panel los cambia todos."),
                                esquema, tarjeta);
    fila_->alCambiar = [this](bool v) { modelo_.cambiarLlamadas(v); };
    tarjeta->columna()->addWidget(fila_);
    sinCuenta_ = etiquetaPlana(QStringLiteral("Enlaza este equipo para recibir llamadas."), fuente(13), Paleta(esquema).textoSecundario, Lineas::varias);
    sinCuenta_->setContentsMargins(0, 8, 0, 8);
    tarjeta->columna()->addWidget(sinCuenta_);
    col->addWidget(tarjeta);
    col->addStretch(1);
    connect(&modelo_, &ModeloAjustes::cambio, this, &PanelLlamadas::actualizar);
    actualizar();
}

// The pane is refreshed before it shows, so it never appears with the state from its last showing.
void PanelLlamadas::showEvent(QShowEvent* e) {
    actualizar();
    QWidget::showEvent(e);
}

void PanelLlamadas::actualizar() {
    // There is no account when the model's cuenta callable is unset or returns an empty optional.
    const bool conCuenta = modelo_.cuenta && modelo_.cuenta().has_value();
    fila_->setVisible(conCuenta);
    sinCuenta_->setVisible(!conCuenta);
    // An unread preference shows as off.
    fila_->setValor(modelo_.llamadas().value_or(false));
    // Unknown preference: off and not usable.
    fila_->setEnabled(modelo_.llamadas().has_value());
}
