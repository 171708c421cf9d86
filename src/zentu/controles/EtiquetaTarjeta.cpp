/*
 * Builds a card label on etiquetaPlana, with the font sized for the parent's screen, then loosens
 * its size policy when it wraps and lets the mouse select its text when asked.
 */
#include "zentu/controles/EtiquetaTarjeta.h"

#include "apariencia/Tipo.h"
#include "zentu/controles/Etiquetas.h"

#include <QLabel>

QLabel* etiquetaTarjeta(QWidget* padre, const QString& texto, double puntos, QFont::Weight peso, const QColor& color,
                        bool envolver, bool seleccionable) {
    QLabel* l = etiquetaPlana(texto, Tipo::fuente(puntos, peso, false, false, padre), color,
                              envolver ? Lineas::varias : Lineas::una, padre);
    if (envolver) {
        // Minimum vertically with height-for-width lets the card's layout ask the wrapped height
        // at each width.
        QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Minimum);
        politica.setHeightForWidth(true);
        l->setSizePolicy(politica);
    }
    if (seleccionable) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}
