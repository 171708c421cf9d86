#include "zentu/ajustes/PiezasAjustes.h"

#include "zentu/controles/Acceso.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Piezas {

QColor primario(Esquema e) { return Paleta(e).texto; }
QColor secundario(Esquema e) { return conOpacidad(primario(e), e == Esquema::oscuro ? 0.62 : 0.62); }
QColor terciario(Esquema e) { return conOpacidad(primario(e), e == Esquema::oscuro ? 0.40 : 0.44); }
QColor naranja(Esquema e) { return e == Esquema::oscuro ? QColor(255, 159, 10) : QColor(230, 120, 0); }

QStringList teclas(const Combinacion& comb) { return comb.piezas(); }

// ---------------------------------------------------------------------------------------------

Tarjeta::Tarjeta(Esquema esquema, QWidget* padre) : QWidget(padre), columna_(new QVBoxLayout(this)) {
    columna_->setContentsMargins(16, 6, 16, 6);
    columna_->setSpacing(0);
    Vidrio(FormaVidrio::redondeada(14), esquema).aplicar(this);
}

Separador::Separador(Esquema esquema, QWidget* padre) : QWidget(padre), esquema_(esquema) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Separador::paintEvent(QPaintEvent*) {
    QPainter p(this);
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
    Acceso::nombrar(interruptor_, interruptor_->accessibleName(), texto);
    QPalette pal = descripcion_->palette();
    pal.setColor(QPalette::WindowText, aviso ? naranja(esquema_) : secundario(esquema_));
    descripcion_->setPalette(pal);
}

Tecla::Tecla(const QString& texto, bool mini, Esquema esquema, QWidget* padre)
    : QWidget(padre), texto_(texto), mini_(mini), esquema_(esquema) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSizeF Tecla::medida(const QString& texto, bool mini) {
    const QFont f = mini ? fuente(9.5, QFont::DemiBold, true) : fuente(12, QFont::DemiBold, true);
    const bool largo = texto.toUcs4().size() > 1;
    const qreal margen = largo ? (mini ? 5 : 9) : 0;
    const qreal minimo = mini ? 17 : 26;
    return {std::max(minimo, std::ceil(QFontMetricsF(f).horizontalAdvance(texto)) + 2 * margen), minimo};
}

QSize Tecla::sizeHint() const {
    const QSizeF m = medida(texto_, mini_);
    // The raised cap's shadow falls 1.5 below it.
    return QSize(int(std::ceil(m.width())), int(m.height()) + (mini_ ? 0 : 2));
}

void Tecla::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSizeF m = medida(texto_, mini_);
    pintar(p, QRectF(QPointF(0, 0), QSizeF(width(), m.height())), texto_, mini_, esquema_);
}

void Tecla::pintar(QPainter& p, const QRectF& r, const QString& texto, bool mini, Esquema esquema) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool oscuro = esquema == Esquema::oscuro;
    const qreal radio = mini ? 4 : 6;
    if (mini) {
        p.setPen(Qt::NoPen);
        p.setBrush(conOpacidad(primario(esquema), 0.07));
        p.drawRoundedRect(r, radio, radio);
        p.setPen(QPen(conOpacidad(primario(esquema), 0.10), 0.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.3, 0.3, -0.3, -0.3), radio, radio);
        p.setFont(fuente(9.5, QFont::DemiBold, true));
        p.setPen(secundario(esquema));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, oscuro ? 0.5 : 0.12));
        p.drawRoundedRect(r.translated(0, 1.5), radio, radio);
        p.setBrush(oscuro ? QColor(52, 54, 58) : QColor(255, 255, 255));
        p.drawRoundedRect(r, radio, radio);
        p.setPen(QPen(conOpacidad(primario(esquema), 0.12), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.4, 0.4, -0.4, -0.4), radio, radio);
        p.setFont(fuente(12, QFont::DemiBold, true));
        p.setPen(primario(esquema));
    }
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, texto);
    p.restore();
}

}  // namespace Piezas
