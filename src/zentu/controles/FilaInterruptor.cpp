/*
 * Lays out a settings row with a title and a wrapping description stacked on the left and an
 * Interruptor on the right, and wires the switch so a click is reported, not shown. The owner
 * turns the request into the shown state with setValor; setDescripcion swaps the text, its colour
 * and the switch's accessible description together.
 */
#include "zentu/controles/FilaInterruptor.h"

#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using Tipo::fuente;

FilaInterruptor::FilaInterruptor(const QString& titulo, const QString& descripcion, Esquema esquema, QWidget* padre)
    : QWidget(padre), esquema_(esquema) {
    const Paleta pal(esquema);
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 8, 0, 8);
    fila->setSpacing(14);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(etiquetaPlana(titulo, fuente(13.5, QFont::Medium), pal.texto));
    descripcion_ = etiquetaPlana(descripcion, fuente(11.5), pal.textoSecundario, Lineas::varias);
    textos->addWidget(descripcion_);
    fila->addLayout(textos, 1);
    interruptor_ = new Interruptor(QSize(32, 18), pal.lima,
                                   Colores::conOpacidad(pal.texto, esquema == Esquema::oscuro ? 0.22 : 0.16), this);
    Acceso::nombrar(interruptor_, titulo, descripcion);
    fila->addWidget(interruptor_, 0, Qt::AlignVCenter);
    // The switch asks; the row shows only what it is told afterwards.
    interruptor_->setSoloPide(true);
    QObject::connect(interruptor_, &QAbstractButton::clicked, this, [this](bool mostrado) {
        // With setSoloPide the switch does not toggle, so `mostrado` is still the old state and
        // the wanted value is its negation: a click on an off switch passes true.
        if (alCambiar) alCambiar(!mostrado);
    });
}

void FilaInterruptor::setValor(bool valor) { interruptor_->setChecked(valor); }
bool FilaInterruptor::valor() const { return interruptor_->isChecked(); }
QString FilaInterruptor::descripcion() const { return descripcion_->text(); }

void FilaInterruptor::setDescripcion(const QString& texto, bool aviso) {
    aviso_ = aviso;
    descripcion_->setText(texto);
    // Keeps the switch's name and updates only its description, so a screen reader hears the new
    // text.
    Acceso::nombrar(interruptor_, interruptor_->accessibleName(), texto);
    const Paleta pal(esquema_);
    QPalette colores = descripcion_->palette();
    colores.setColor(QPalette::WindowText, aviso ? pal.aviso : pal.textoSecundario);
    descripcion_->setPalette(colores);
}
