/*
 * Defines the shared pieces of the settings panes: text colours derived from a scheme's text
 * colour, a glass card holding a column of rows, a hairline separator and a switch row. The row
 * puts its switch in asking mode. A click reports the requested value to alCambiar, and the switch
 * only moves on a later setValor, so the row always shows what its owner last set.
 */
#include "zentu/ajustes/PiezasAjustes.h"

#include "zentu/controles/Acceso.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Piezas {

QColor primario(Esquema e) { return Paleta(e).texto; }
// Secondary and tertiary text are the primary colour at lower opacity: 0.62 in both schemes for
// secondary, and 0.40 dark or 0.44 light for tertiary.
QColor secundario(Esquema e) { return conOpacidad(primario(e), e == Esquema::oscuro ? 0.62 : 0.62); }
QColor terciario(Esquema e) { return conOpacidad(primario(e), e == Esquema::oscuro ? 0.40 : 0.44); }
QColor naranja(Esquema e) { return e == Esquema::oscuro ? QColor(255, 159, 10) : QColor(230, 120, 0); }

QStringList teclas(const Combinacion& comb) { return comb.piezas(); }

// ---------------------------------------------------------------------------------------------

Tarjeta::Tarjeta(Esquema esquema, QWidget* padre) : QWidget(padre), columna_(new QVBoxLayout(this)) {
    columna_->setContentsMargins(16, 6, 16, 6);
    columna_->setSpacing(0);
    // The glass shape, with a corner radius of 14, is applied to the card itself.
    Vidrio(FormaVidrio::redondeada(14), esquema).aplicar(this);
}

Separador::Separador(Esquema esquema, QWidget* padre) : QWidget(padre), esquema_(esquema) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Separador::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // 0.1 × 0.5 × 2 works out to the primary text colour at 10% opacity.
    p.fillRect(rect(), conOpacidad(primario(esquema_), 0.1 * 0.5 * 2));
}

InterruptorDeFila::InterruptorDeFila(Esquema esquema, QWidget* padre)
    : Interruptor(QSize(32, 18), Paleta(esquema).lima,
                  conOpacidad(primario(esquema), esquema == Esquema::oscuro ? 0.22 : 0.16), padre) {}

FilaInterruptor::FilaInterruptor(const QString& titulo, const QString& descripcion, Esquema esquema, QWidget* padre)
    : QWidget(padre), esquema_(esquema) {
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 8, 0, 8);
    fila->setSpacing(14);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(etiqueta(titulo, fuente(13.5, QFont::Medium), primario(esquema)));
    descripcion_ = etiqueta(descripcion, fuente(11.5), secundario(esquema), true);
    textos->addWidget(descripcion_);
    fila->addLayout(textos, 1);
    interruptor_ = new InterruptorDeFila(esquema, this);
    Acceso::nombrar(interruptor_, titulo, descripcion);
    fila->addWidget(interruptor_, 0, Qt::AlignVCenter);
    // The switch asks; the row shows only what it is told afterwards.
    interruptor_->setSoloPide(true);
    // While the switch only asks, the clicked state is still the one shown, so the requested value
    // is its opposite: a click on an off switch passes true.
    QObject::connect(interruptor_, &QAbstractButton::clicked, this, [this](bool mostrado) {
        if (alCambiar) alCambiar(!mostrado);
    });
}

void FilaInterruptor::setValor(bool valor) { interruptor_->setChecked(valor); }
bool FilaInterruptor::valor() const { return interruptor_->isChecked(); }
QString FilaInterruptor::descripcion() const { return descripcion_->text(); }

void FilaInterruptor::setDescripcion(const QString& texto, bool aviso) {
    aviso_ = aviso;
    descripcion_->setText(texto);
    // The accessible name is kept; only the spoken description changes to the new text.
    Acceso::nombrar(interruptor_, interruptor_->accessibleName(), texto);
    QPalette pal = descripcion_->palette();
    // A warning is shown in orange; otherwise the description goes back to the secondary colour.
    pal.setColor(QPalette::WindowText, aviso ? naranja(esquema_) : secundario(esquema_));
    descripcion_->setPalette(pal);
}

}  // namespace Piezas
