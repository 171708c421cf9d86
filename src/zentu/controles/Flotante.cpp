#include "zentu/controles/Flotante.h"

#include "plataforma/ventanas/VentanaFlotante.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

Flotante::Flotante(QWidget* contenido, bool fijarAlMostrar)
    : QWidget(nullptr, VentanaFlotante::tipo), contenido_(contenido), fijarAlMostrar_(fijarAlMostrar) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (contenido_) contenido_->setParent(this);
    // A compositor that comes or goes: the window with the shadow's margin around what it shows,
    // or that alone, cut again and painted again.
    VentanaFlotante::seguirCompositor(this, [this] {
        alCambiarCompositor();
        olvidarForma();
        darForma();
        update();
    });
}

void Flotante::ajustarContenido() {
    if (contenido_) contenido_->setGeometry(marcoEnVentana());
}

QMargins Flotante::alrededor(const QRegion& forma, QSize tam) {
    const QRect dentro = forma.boundingRect();
    return QMargins(dentro.left(), dentro.top(), tam.width() - 1 - dentro.right(), tam.height() - 1 - dentro.bottom());
}

void Flotante::darForma() {
    if (!isVisible()) return;
    const std::optional<Contorno> c = contorno();
    if (!c || (dado_ && *dado_ == *c)) return;
    dado_ = c;
    VentanaFlotante::darForma(this, c->forma);
    VentanaFlotante::marcarSombra(this, c->sombra);
}

void Flotante::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    if (QWindow* w = windowHandle()) {
        // The window manager forgets the states of a window that was withdrawn.
        if (fijarAlMostrar_) VentanaFlotante::fijar(w);
        w->removeEventFilter(this);
        w->installEventFilter(this);
    }
    // Looked at afresh on every showing: a compositor may have come or gone meanwhile.
    olvidarForma();
    darForma();
}

void Flotante::resizeEvent(QResizeEvent* evento) {
    QWidget::resizeEvent(evento);
    ajustarContenido();
    darForma();
}

bool Flotante::eventFilter(QObject* objeto, QEvent* evento) {
    // Given again once the window is on screen: a window manager that frames the window takes
    // the shape for its frame only from changes made after it took the window in.
    if (objeto == windowHandle() && evento->type() == QEvent::Expose && windowHandle()->isExposed()) {
        olvidarForma();
        darForma();
    }
    return QWidget::eventFilter(objeto, evento);
}

namespace {

// The text fields of a view, in the order its layout made them.
template <typename T> QList<T*> campos(QWidget* raiz) { return raiz ? raiz->findChildren<T*>() : QList<T*>(); }

// The fields of one kind of the old view carried over to the same fields of the new one: the
// text of those the owner types in (what a view only shows is made again from its data), and the
// keyboard. Whether the keyboard went over.
template <typename T, typename Leer, typename Poner>
bool pasarCampos(QWidget* viejo, QWidget* nuevo, QWidget* conTeclado, Leer leer, Poner poner) {
    const QList<T*> antes = campos<T>(viejo), despues = campos<T>(nuevo);
    if (antes.size() != despues.size()) return false;
    bool llevado = false;
    for (qsizetype i = 0; i < antes.size(); ++i) {
        if (!despues[i]->isReadOnly() && leer(antes[i]) != leer(despues[i])) poner(despues[i], leer(antes[i]));
        if (conTeclado && (conTeclado == antes[i] || antes[i]->isAncestorOf(conTeclado))) {
            despues[i]->setFocus(Qt::OtherFocusReason);
            llevado = true;
        }
    }
    return llevado;
}

// The first field of `vista` that takes text, in the order its layout made them.
QWidget* primerCampo(QWidget* vista) {
    for (QWidget* w : vista->findChildren<QWidget*>()) {
        if (auto* c = qobject_cast<QLineEdit*>(w); c && !c->isReadOnly()) return c;
        if (auto* c = qobject_cast<QPlainTextEdit*>(w); c && !c->isReadOnly()) return c;
        if (auto* c = qobject_cast<QTextEdit*>(w); c && !c->isReadOnly()) return c;
    }
    return nullptr;
}

}  // namespace

void Flotante::cambiarContenido(QWidget* nuevo) {
    if (!nuevo) return;
    QWidget* viejo = contenido_;
    QWidget* conTeclado = viejo && viejo->isAncestorOf(focusWidget()) ? focusWidget() : nullptr;
    nuevo->setParent(this);
    nuevo->setGeometry(marcoEnVentana());
    nuevo->show();
    bool llevado = false;
    if (viejo) {
        llevado |= pasarCampos<QLineEdit>(viejo, nuevo, conTeclado, [](QLineEdit* c) { return c->text(); },
                                          [](QLineEdit* c, const QString& t) { c->setText(t); });
        llevado |= pasarCampos<QPlainTextEdit>(
            viejo, nuevo, conTeclado, [](QPlainTextEdit* c) { return c->toPlainText(); },
            [](QPlainTextEdit* c, const QString& t) { c->setPlainText(t); });
        llevado |= pasarCampos<QTextEdit>(viejo, nuevo, conTeclado, [](QTextEdit* c) { return c->toPlainText(); },
                                          [](QTextEdit* c, const QString& t) { c->setPlainText(t); });
        viejo->hide();
        viejo->deleteLater();
    }
    contenido_ = nuevo;
    ajustarContenido();
    if (conTeclado && !llevado) {
        if (QWidget* campo = primerCampo(nuevo)) campo->setFocus(Qt::OtherFocusReason);
        else nuevo->setFocus(Qt::OtherFocusReason);
    }
    olvidarForma();
    darForma();
    update();
}
