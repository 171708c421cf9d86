/*
 * Builds the account pane: it asks the model for the linked account and rebuilds its content only
 * when that account differs from the one last shown. With an account, a card shows a lettered
 * avatar with the name, e-mail and server host, and a red-outlined block holds "Desenlazar", which
 * `preguntar` swaps for a "Cancelar" / "Sí, desenlazar" pair. Without an account, the pane shows
 * one line instead. Esc and hiding the pane both return it to the unasked state, and confirming
 * calls the model's `alDesenlazar` when it is set.
 */
#include "zentu/ajustes/PanelCuenta.h"

#include "zentu/ajustes/ModeloAjustes.h"
#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "compartido/Atajo.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Vidrio.h"
#include "zentu/controles/Recuadro.h"

#include "zentu/controles/Acceso.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

using Colores::conOpacidad;
using Tipo::fuente;

namespace {

// A fixed 44-pixel disc in the palette's lima colour with the account's letter centred on it.
class Avatar : public QWidget {
public:
    Avatar(const QString& letra, Esquema esquema, QWidget* padre) : QWidget(padre), letra_(letra), esquema_(esquema) {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Paleta(esquema_).lima);
        p.drawEllipse(QRectF(rect()));
        p.setFont(fuente(18, QFont::DemiBold, true));
        p.setPen(Paleta(esquema_).sobreLima);
        p.drawText(rect(), Qt::AlignCenter, letra_);
    }

private:
    QString letra_;
    Esquema esquema_;
};

// The unlink block: outlined in red.
class BloqueRojo : public QWidget {
public:
    BloqueRojo(Esquema esquema, QWidget* padre) : QWidget(padre), esquema_(esquema) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(conOpacidad(Paleta(esquema_).rojo, 0.35), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
    }

private:
    Esquema esquema_;
};

}  // namespace

const QString PanelCuenta::kPregunta = QStringLiteral("¿Desenlazar este equipo?");
const QString PanelCuenta::kConsecuencia =
    QStringLiteral("Dejarán de llegarle las dudas, las llamadas y el chat hasta que lo enlaces otra vez.");

QString PanelCuenta::nombre(const Cuenta& c) { return c.nombre.isEmpty() ? QStringLiteral("Tu negocio") : c.nombre; }

// The letter comes from the name, or from the e-mail when the name is empty; when both are empty
// the result is an empty string.
QString PanelCuenta::inicial(const Cuenta& c) {
    const QString fuenteLetra = c.nombre.isEmpty() ? c.correo : c.nombre;
    if (fuenteLetra.isEmpty()) return {};
    // One whole character, even outside the basic plane.
    const int largo = fuenteLetra.at(0).isHighSurrogate() && fuenteLetra.size() > 1 ? 2 : 1;
    return fuenteLetra.left(largo).toUpper();
}

// Text that fails strict parsing, or parses without a host, comes back unchanged, so the card
// never shows an empty server line.
QString PanelCuenta::servidor(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return url;
    return u.host();
}

// The layout ends in a stretch, and `actualizar` inserts content at index 0 so it stays above that
// stretch. The first build happens here because `construido_` starts false.
PanelCuenta::PanelCuenta(ModeloAjustes& modelo, Esquema esquema, QWidget* padre)
    : QWidget(padre), modelo_(modelo), esquema_(esquema) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addStretch(1);
    actualizar();
}

// Refreshes on every show, so a link or unlink made while the pane was hidden appears. When the
// account is unchanged, the comparison in `actualizar` makes this a no-op.
void PanelCuenta::showEvent(QShowEvent* e) {
    actualizar();
    QWidget::showEvent(e);
}

void PanelCuenta::actualizar() {
    const std::optional<Cuenta> c = modelo_.cuenta ? modelo_.cuenta() : std::nullopt;
    // `construido_` is needed because on the first call without an account both `c` and
    // `mostrada_` are empty, and the comparison alone would skip the build.
    if (construido_ && c == mostrada_) return;
    construido_ = true;
    mostrada_ = c;
    auto* col = static_cast<QVBoxLayout*>(layout());
    // The old content leaves the layout and hides at once, but it is deleted later, so it is not
    // destroyed while an event it sent is still being handled.
    if (contenido_) {
        col->removeWidget(contenido_);
        contenido_->hide();
        contenido_->deleteLater();
    }
    // These pointed into the old content. Without an account they stay null, and `preguntar` then
    // returns at its first check.
    desenlazar_ = cancelar_ = confirmar_ = nullptr;
    titulo_ = detalle_ = nullptr;
    preguntando_ = false;
    contenido_ = new QWidget(this);
    auto* v = new QVBoxLayout(contenido_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    if (!c) {
        auto* tarjeta = new Recuadro(esquema_, contenido_);
        auto* l = etiquetaPlana(QStringLiteral("Este equipo no está enlazado."), fuente(13), Paleta(esquema_).textoSecundario, Lineas::varias);
        l->setContentsMargins(0, 8, 0, 8);
        tarjeta->columna()->addWidget(l);
        v->addWidget(tarjeta);
    } else {
        auto* tarjeta = new Recuadro(esquema_, contenido_);
        auto* fila = new QWidget(tarjeta);
        auto* h = new QHBoxLayout(fila);
        h->setContentsMargins(0, 8, 0, 8);
        h->setSpacing(14);
        h->addWidget(new Avatar(inicial(*c), esquema_, fila), 0, Qt::AlignVCenter);
        auto* textos = new QVBoxLayout;
        textos->setSpacing(3);
        textos->addWidget(recortada(nombre(*c), fuente(15, QFont::DemiBold), Paleta(esquema_).texto));
        textos->addWidget(recortada(c->correo, fuente(12.5), Paleta(esquema_).textoSecundario));
        textos->addWidget(recortada(servidor(c->url), fuente(11.5), Paleta(esquema_).textoTerciario));
        h->addLayout(textos, 1);
        tarjeta->columna()->addWidget(fila);
        v->addWidget(tarjeta);

        auto* bloque = new BloqueRojo(esquema_, contenido_);
        auto* hb = new QHBoxLayout(bloque);
        hb->setContentsMargins(14, 14, 14, 14);
        hb->setSpacing(10);
        auto* tb = new QVBoxLayout;
        tb->setSpacing(2);
        titulo_ = etiquetaPlana(QString(), fuente(13, QFont::Medium), Paleta(esquema_).texto);
        detalle_ = etiquetaPlana(QString(), fuente(11.5), Paleta(esquema_).textoSecundario, Lineas::varias);
        tb->addWidget(titulo_);
        tb->addWidget(detalle_);
        hb->addLayout(tb, 1);
        // Unlinking is not undone with a key: the button asks first, in words, and the answer is
        // one of two buttons beside the question, the one that keeps the pairing first.
        auto* boton = new BotonBordeado(QStringLiteral("Desenlazar"), &Paleta::rojo, 13, esquema_, bloque);
        cancelar_ = new BotonBordeado(QStringLiteral("Cancelar"), &Paleta::texto, 13, esquema_, bloque);
        confirmar_ = new BotonBordeado(QStringLiteral("Sí, desenlazar"), &Paleta::rojo, 13, esquema_, bloque);
        connect(boton, &QPushButton::clicked, this, [this] { preguntar(true); });
        connect(cancelar_, &QPushButton::clicked, this, [this] { preguntar(false); });
        connect(confirmar_, &QPushButton::clicked, this, [this] {
            if (modelo_.alDesenlazar) modelo_.alDesenlazar();
        });
        desenlazar_ = boton;
        for (QWidget* b : {static_cast<QWidget*>(boton), static_cast<QWidget*>(cancelar_), static_cast<QWidget*>(confirmar_)})
            hb->addWidget(b, 0, Qt::AlignVCenter);
        v->addWidget(bloque);
        // Marking the state as asking first lets `preguntar(false, false)` pass its `si ==
        // preguntando_` guard. That call sets the initial title, detail and button visibility
        // without announcing anything.
        preguntando_ = true;
        preguntar(false, false);
    }
    col->insertWidget(0, contenido_);
    contenido_->setVisible(true);
}

void PanelCuenta::preguntar(bool si, bool decir) {
    // Nothing happens when there is no account, or when the requested state is already shown.
    if (!desenlazar_ || si == preguntando_) return;
    preguntando_ = si;
    // Focus is read before any button is hidden, because hiding the focused button moves focus
    // away. If a keyboard user was on one of the buttons, focus follows to the button now shown.
    const bool teclado = desenlazar_->hasFocus() || cancelar_->hasFocus() || confirmar_->hasFocus();
    titulo_->setText(si ? kPregunta : QStringLiteral("Desenlazar este equipo"));
    detalle_->setText(si ? kConsecuencia : QStringLiteral("La cuenta no se borra: solo deja de estar en este equipo."));
    desenlazar_->setVisible(!si);
    cancelar_->setVisible(si);
    confirmar_->setVisible(si);
    QAbstractButton* ahora = si ? cancelar_ : desenlazar_;
    // On asking, focus always goes to "Cancelar", so a stray Enter keeps the pairing instead of
    // unlinking.
    if (teclado || si) ahora->setFocus(Qt::OtherFocusReason);
    // Assistive technology hears the question and its consequence as one sentence. The resets from
    // `hideEvent` and `actualizar` pass `decir` false and stay silent.
    if (si && decir) Acceso::anunciar(this, kPregunta + QLatin1Char(' ') + kConsecuencia);
}

void PanelCuenta::keyPressEvent(QKeyEvent* e) {
    // Esc while it asks is "no", and leaves the settings open.
    if (preguntando_ && e->key() == Qt::Key_Escape) {
        preguntar(false);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void PanelCuenta::hideEvent(QHideEvent* e) {
    // A question left unanswered is not waiting when the page shows again.
    preguntar(false, false);
    QWidget::hideEvent(e);
}
