/*
 * Turns a plain widget into a card surface with rounded glass and, if asked, a shadow.
 */
#include "zentu/controles/Superficie.h"

#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/controles/Vidrio.h"

Superficie::Superficie(QWidget* padre, Esquema esquema, double radio, bool sombra) : QWidget(padre) {
    // PanelFlotante::forma builds the window's shape from visible children with this name.
    setObjectName(QString::fromLatin1(kNombreSuperficie));
    const FormaVidrio forma = FormaVidrio::redondeada(radio);
    Vidrio(forma, esquema).aplicar(this);
    if (sombra) SombraVidrio(esquema, radio).aplicar(this, forma);
}
