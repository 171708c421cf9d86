#include "zentu/chat/ListaMensajes.h"

#include "apariencia/Colores.h"
#include "zentu/chat/Burbujas.h"
#include "zentu/chat/Escribiendo.h"
#include "zentu/chat/SelectorAgentes.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/BarraSuperpuesta.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Vidrio.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <utility>

namespace {

using Colores::conAlfa;

// The conversation's content: as tall as its bubbles are at the width it has (they wrap), so
// the list scrolls exactly to the last one.
class ContenidoLista : public QWidget {
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override {
        const int h = layout() ? layout()->heightForWidth(std::max(1, width())) : 0;
        return QSize(0, std::max(0, h));
    }
    QSize sizeHint() const override { return minimumSizeHint(); }
    bool hasHeightForWidth() const override { return false; }
    // Always exactly as wide as the view (its scroll bar is laid over it and takes no room). The
    // scroll area, used to bars that do, also asks its height at the view's width less a bar's
    // whenever it is resized (each batch of a burst): measured there, every new bubble whose text
    // breaks differently at that width would be laid out for it, then again when painted.
    int heightForWidth(int ancho) const override {
        if (parentWidget()) ancho = parentWidget()->width();
        return layout() ? layout()->totalHeightForWidth(std::max(1, ancho)) : -1;
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (e->oldSize().width() != e->size().width()) updateGeometry();
    }
};

}  // namespace

ListaMensajes::ListaMensajes(ChatZentu& chat, Esquema esquema, Reloj& reloj, Abrir abrir, QWidget* padre)
    : QScrollArea(padre), chat_(&chat), esquema_(esquema), reloj_(reloj), abrir_(std::move(abrir)) {
    const Paleta p(esquema_);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A thin handle over the glass, drawn only while the owner scrolls or points at it; the
    // bubbles keep their width whether it shows or not.
    BarraSuperpuesta::poner(this, Qt::Vertical, conAlfa(p.tinta, 0.3), QMargins(2, 2, 2, 2), reloj_);
    verticalScrollBar()->setAccessibleName(QStringLiteral("Desplazar los mensajes"));
    viewport()->setAutoFillBackground(false);
    // Reached with Tab (not with a click, which leaves the keyboard in the composer), the arrow and
    // page keys scroll it.
    setFocusPolicy(Qt::TabFocus);
    Acceso::rol(this, QAccessible::List);
    Acceso::nombrar(this, QStringLiteral("Mensajes"));
    Acceso::anillo(this, FormaVidrio::redondeada(10), nullptr, 6);
    // Its items are the conversation's messages, built or not; the arrows go from one to the next.
    // The bubbles built stay in it too, with what can be pressed in them (an attachment).
    Acceso::elementos(this, {[this] { return chat_ ? int(chat_->mensajes().size()) : 0; },
                             [this](int i) { return chat_ ? nombreMensaje(chat_->mensajes().value(i)) : QString(); },
                             [this] { return mensajeActual(); }, [this] { return hasFocus(); },
                             QAccessible::ListItem, true});
    contenidoLista_ = new ContenidoLista;
    contenidoLista_->setAutoFillBackground(false);
    capaLista_ = new QVBoxLayout(contenidoLista_);
    capaLista_->setContentsMargins(12, 6, 12, 6);
    capaLista_->setSpacing(8);
    // The content's height is worked out for the list's width (bubbles wrap); the layout must not
    // also impose the sum of the bubbles' unwrapped heights as a minimum.
    capaLista_->setSizeConstraint(QLayout::SetNoConstraint);
    {
        auto* fila = new QWidget(contenidoLista_);
        auto* c = new QHBoxLayout(fila);
        c->setContentsMargins(0, 40, 0, 0);
        c->addStretch();
        c->addWidget(new Girador(18, conAlfa(p.tinta, 0.6), conAlfa(p.tinta, 0.15), 2, fila, reloj_));
        c->addStretch();
        cargando_ = fila;
    }
    capaLista_->addWidget(cargando_);
    filaEscribiendo_ = new QWidget(contenidoLista_);
    {
        auto* c = new QHBoxLayout(filaEscribiendo_);
        c->setContentsMargins(0, 0, 0, 0);
        escribiendo_ = new Escribiendo(esquema_, reloj_, filaEscribiendo_);
        c->addWidget(escribiendo_);
        c->addStretch();
    }
    capaLista_->addWidget(filaEscribiendo_);
    auto* fondo = new QWidget(contenidoLista_);
    fondo->setFixedHeight(1);
    capaLista_->addWidget(fondo);
    capaLista_->addStretch(1);
    setWidget(contenidoLista_);
    contenidoLista_->setAutoFillBackground(false);  // the scroll area turns it on
    QPalette pl = palette();
    pl.setColor(QPalette::Window, Qt::transparent);
    setPalette(pl);
    contenidoLista_->setPalette(pl);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ListaMensajes::completarVista);

    recorte_ = new QTimer(this);
    recorte_->setSingleShot(true);
    recorte_->setInterval(0);
    connect(recorte_, &QTimer::timeout, this, &ListaMensajes::recortar);
    completar_ = new QTimer(this);
    completar_->setSingleShot(true);
    completar_->setInterval(0);
    connect(completar_, &QTimer::timeout, this, &ListaMensajes::completarVista);

    connect(&chat, &ChatZentu::mensajesReemplazados, this, [this] {
        listaNueva_ = true;
        ponerAlDia();
    });
    connect(&chat, &ChatZentu::mensajeAgregado, this, &ListaMensajes::alAgregarMensaje);
    connect(&chat, &ChatZentu::cargadoCambio, this, &ListaMensajes::ponerAlDia);
    connect(&chat, &ChatZentu::escribiendoCambio, this, &ListaMensajes::alCambiarEscribiendo);
    // What the agent says is told to a screen reader as it arrives, wherever the keyboard is in the
    // chat (typing in the composer, most often): each new message of the agent's once, with who
    // wrote it, and the agent starting to write. Neither the owner's own messages nor a history
    // that loads again are news.
    connect(&chat, &ChatZentu::mensajeAgregado, this, [this] {
        if (!chat_ || chat_->mensajes().isEmpty() || !window()->isVisible()) return;
        const ChatZentu::Mensaje& m = chat_->mensajes().last();
        if (m.deZentu) Acceso::anunciar(this, nombreMensaje(m));
    });
    // The typing is said by its own row: a screen reader reads an announcement's words when it gets
    // to it, and one object saying both would have the typing read out as the message after it.
    connect(&chat, &ChatZentu::escribiendoCambio, this, [this] {
        if (chat_ && chat_->escribiendo() && window()->isVisible())
            Acceso::anunciar(filaEscribiendo_, SelectorAgentes::nombreVisible(chat_->conAgente()) +
                                                   QStringLiteral(" está escribiendo"));
    });

    ponerAlDia();
    if (!chat.mensajes().isEmpty()) ultimoId_ = chat.mensajes().last().id;
    alCambiarEscribiendo();
}

ListaMensajes::~ListaMensajes() = default;

void ListaMensajes::keyPressEvent(QKeyEvent* k) {
    if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) &&
        !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        moverMensaje(k->key() == Qt::Key_Down ? 1 : -1);
        return;
    }
    QScrollArea::keyPressEvent(k);
}

void ListaMensajes::alAgregarMensaje() {
    if (!chat_) return;
    if (tanda_.activo()) return prepararNuevas();
    // While the list glides to its end, the glide's next step takes them (see alFondo).
    const bool deslizando = animacion_ && animacion_->state() == QAbstractAnimation::Running;
    const double pasado = deslizando ? 0 : desdeTanda_ ? (reloj_.segundos() - *desdeTanda_) * 1000 : kRafagaMs;
    if (pasado < kRafagaMs) {
        rafaga_ = true;
        tanda_ = reloj_.programar((kRafagaMs - pasado) / 1000, this, [this] { ponerAlDia(); });
        prepararNuevas();
        return;
    }
    ponerAlDia();
}

namespace {
// How far above the list's content a bubble built ahead waits for its batch.
constexpr int kFuera = 100000;
}

void ListaMensajes::prepararNuevas() {
    // Only while the built stretch reaches the end (else the batch builds nothing) and the list
    // is the one grouped; a message that joins the one before it (an album) is built with it, by
    // the batch.
    const QList<ChatZentu::Mensaje>& lista = chat_->mensajes();
    const bool hastaElFinal = inicio_ + int(filas_.size()) >= int(grupos_.size());
    if (!hastaElFinal || listaNueva_) {
        preparados_ = lista.size();
        return;
    }
    for (qsizetype i = std::max(preparados_, agrupados_); i < lista.size(); ++i) {
        const ChatZentu::Mensaje& m = lista[i];
        if (i > 0 && Burbuja::seUne(lista[i - 1], m)) continue;
        if (hechas_.contains(m.id)) continue;
        const QList<ChatZentu::Mensaje> g{m};
        Burbuja* b = nuevaBurbuja(g);
        // Shown now, far above the list's content where nothing shows it, so that the batch only
        // has to place it: showing a widget asks the display where the pointer is, a question
        // better asked once per message than five times in one turn. Showing a child also lays
        // its parent out: the list's layout rests until the batch, which lays it out once.
        b->move(0, -kFuera);
        b->setUpdatesEnabled(false);  // nothing of it shows there: no repaint until it is placed
        capaLista_->setEnabled(false);
        b->show();
        hechas_.insert(m.id, Fila{b, g});
    }
    preparados_ = lista.size();
}

Burbuja* ListaMensajes::nuevaBurbuja(const QList<ChatZentu::Mensaje>& g) {
    Burbuja* b = nullptr;
    while (!b && !libres_.empty()) {
        b = libres_.back();
        libres_.pop_back();
    }
    if (b) {
        // Its painting stays held until it is placed: let go of, it waited out of sight.
        b->poner(g.first(), g);
    } else {
        b = new Burbuja(
            g.first(), g,
            [this](const ChatZentu::Adjunto& a) {
                if (abrir_) abrir_(a);
            },
            esquema_, contenidoLista_);
    }
    // Sized for the list before it is shown: its text is then laid out once, at that width.
    const QMargins margenes = capaLista_->contentsMargins();
    const int anchoLista = contenidoLista_->width() - margenes.left() - margenes.right();
    if (anchoLista > 0) b->resize(anchoLista, b->heightForWidth(anchoLista));
    ++burbujasCreadas_;
    return b;
}

void ListaMensajes::ponerAlDia() {
    if (!chat_) return;
    tanda_.cancelar();
    desdeTanda_ = reloj_.segundos();
    const bool rafaga = std::exchange(rafaga_, false);
    cargando_->setVisible(!chat_->cargado());
    const QList<ChatZentu::Mensaje>& lista = chat_->mensajes();
    const int totalAntes = int(grupos_.size());
    const bool hastaElFinal = inicio_ + int(filas_.size()) >= totalAntes;

    if (listaNueva_) {
        // A new list: group it afresh, keep the stretch the owner was looking at if it is still
        // there (bubbles whose group did not change are kept), else show the newest.
        const QString primera = filas_.empty() ? QString() : filas_.front().grupo.first().id;
        const int construidas = int(filas_.size());
        agrupar(true);
        const int total = int(grupos_.size());
        int desde = -1;
        if (!hastaElFinal && !primera.isEmpty())
            for (int j = 0; j < total; ++j)
                if (lista[grupos_[size_t(j)].desde].id == primera) {
                    desde = j;
                    break;
                }
        if (desde >= 0) {
            ventana(desde, std::min(total, desde + std::max(kTanda, construidas)));
        } else {
            const int n = std::clamp(construidas, kTanda, kMaximo);
            ventana(std::max(0, total - n), total);
        }
    } else if (lista.size() > agrupados_) {
        // Appended: only the new messages are grouped. While the built stretch reaches the end it
        // takes the new bubbles; past the most it may hold (or, stuck to the end, past what the
        // margin above the view needs) it lets go of its oldest ones, a batch at a time (every
        // bubble below moves up when one goes). After a message that came alone, in a turn of its
        // own: building the new bubble and releasing the old in one go would hold the program up
        // twice as long. A burst's batch finds its bubbles built ahead, and lets go at once (below).
        agrupar(false);
        if (hastaElFinal) {
            const int total = int(grupos_.size());
            alargar(total);
            if (total - inicio_ > kMaximo / 2) recorte_->start();
        }
    }

    // What was built ahead and not taken is for groups that changed or are not shown.
    for (Fila& f : hechas_) soltar(f.vista);
    hechas_.clear();
    preparados_ = lista.size();

    const QString ultimo = lista.isEmpty() ? QString() : lista.last().id;
    if (ultimo != ultimoId_) {
        ultimoId_ = ultimo;
        // One message glides into view; a burst jumps to its end, batch after batch, laid out and
        // at the end in the batch's own turn, so that one paint shows it.
        if (rafaga) {
            asentarLista();
            alFondo(false);
            // Letting go of the oldest bubbles moves every other one, and the batch's paint is
            // about to repaint the whole list anyway: done now, one paint shows both, where in
            // a turn of its own it cost a second whole repaint of the list.
            if (recorte_->isActive()) recortar();
        }
        bajar(!rafaga);
    }
}

void ListaMensajes::agrupar(bool desdeCero) {
    const QList<ChatZentu::Mensaje>& lista = chat_->mensajes();
    if (desdeCero) {
        grupos_.clear();
        agrupados_ = 0;
        listaNueva_ = false;
    }
    for (qsizetype i = agrupados_; i < lista.size(); ++i) {
        if (!grupos_.empty()) {
            Grupo& u = grupos_.back();
            if (Burbuja::seUne(lista[u.desde + u.cuantos - 1], lista[i])) {
                ++u.cuantos;
                continue;
            }
        }
        grupos_.push_back({i, 1});
    }
    agrupados_ = lista.size();
}

QList<ChatZentu::Mensaje> ListaMensajes::grupo(int indice) const {
    const Grupo& g = grupos_[size_t(indice)];
    return chat_->mensajes().mid(g.desde, g.cuantos);
}

// A bubble let go leaves the layout at once. Up to kLibres of them stay, emptied, shown out of
// sight, for the next messages to show (showing a widget again asks the display where the
// pointer is); the others leave the screen and go with the next round of deferred deletions:
// taking them out of the widget tree first would resolve the fonts and palettes of everything in
// them again, for nothing.
namespace {
// A bubble's controls that Tab reaches, in the order they were made (the same for a bubble built
// again for the same message).
QList<QWidget*> controlesDe(Burbuja* b) {
    QList<QWidget*> r;
    for (QWidget* w : b->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus) r << w;
    return r;
}
}  // namespace

void ListaMensajes::soltar(Burbuja* b) {
    if (!b) return;
    // The keyboard on one of its controls stays in the conversation rather than going nowhere.
    if (QWidget* f = window()->focusWidget(); f && b->isAncestorOf(f)) {
        foco_ = {b->mensaje().id, int(controlesDe(b).indexOf(f))};
        setFocus(Qt::OtherFocusReason);
    }
    capaLista_->removeWidget(b);
    if (int(libres_.size()) < kLibres) {
        b->vaciar();
        b->move(0, -kFuera);
        b->setUpdatesEnabled(false);
        libres_.push_back(b);
        return;
    }
    b->hide();
    b->deleteLater();
}

void ListaMensajes::devolverFoco() {
    if (foco_.id.isEmpty()) return;
    if (window()->focusWidget() != this) {
        foco_ = {};
        return;
    }
    for (const Fila& f : filas_)
        if (f.vista && f.vista->mensaje().id == foco_.id) {
            const QList<QWidget*> controles = controlesDe(f.vista);
            if (foco_.orden >= 0 && foco_.orden < controles.size())
                controles[foco_.orden]->setFocus(Qt::OtherFocusReason);
            foco_ = {};
            return;
        }
}

ListaMensajes::Fila ListaMensajes::vistaDe(int indice, Fila f) {
    QList<ChatZentu::Mensaje> g = grupo(indice);
    if (!f.vista) f = hechas_.take(g.first().id);
    if (!f.vista || f.grupo != g) {
        if (f.vista) soltar(f.vista);
        f.vista = nuevaBurbuja(g);
        f.grupo = std::move(g);
    }
    // One built ahead or used again waited out of sight with its painting held: letting it paint
    // (which repaints it) waits until it is placed, with the rest of its batch.
    f.vista->setUpdatesEnabled(true);
    return f;
}

void ListaMensajes::alargar(int hasta) {
    const int fin = inicio_ + int(filas_.size());
    // Messages appended while the built stretch reaches the end only add bubbles after the last
    // one, unless they joined its group (an album that grew is built again, below).
    const bool ultimaIgual = !filas_.empty() && filas_.back().vista &&
                             filas_.back().grupo.size() == grupos_[size_t(fin - 1)].cuantos;
    if (!ultimaIgual) return ventana(inicio_, hasta);
    conCapaQuieta([&] {
        for (int j = fin; j < hasta; ++j) {
            Fila f = vistaDe(j, {});
            capaLista_->insertWidget(1 + int(filas_.size()), f.vista);
            f.vista->show();
            filas_.push_back(std::move(f));
        }
    });
    devolverFoco();
}

void ListaMensajes::ventana(int desde, int hasta) {
    // The views of the new stretch: kept where their group is the same, built where it is new or
    // changed (an album that grew is built again).
    QHash<QString, Fila> viejas;
    for (Fila& f : filas_)
        if (f.vista) {
            const QString clave = f.grupo.first().id;
            if (viejas.contains(clave)) soltar(f.vista);
            else viejas.insert(clave, std::move(f));
        }
    std::vector<Fila> nuevas;
    nuevas.reserve(size_t(std::max(0, hasta - desde)));
    for (int j = desde; j < hasta; ++j) {
        const QString& clave = chat_->mensajes()[grupos_[size_t(j)].desde].id;
        nuevas.push_back(vistaDe(j, viejas.take(clave)));
    }
    for (Fila& f : viejas) soltar(f.vista);

    // The layout holds the loading row, the bubbles, the typing row, the end anchor and a
    // stretch. Kept bubbles stay where they are when they are still in order; new ones go in
    // between. Anything else lays the bubbles out afresh.
    QList<QWidget*> enCapa;
    for (int i = 1; i < capaLista_->count() - 3; ++i) enCapa << capaLista_->itemAt(i)->widget();
    QList<QWidget*> quedan;
    for (const Fila& f : nuevas)
        if (enCapa.contains(f.vista.data())) quedan << f.vista.data();
    if (quedan != enCapa) {
        for (QWidget* w : std::as_const(enCapa)) capaLista_->removeWidget(w);
        enCapa.clear();
    }
    conCapaQuieta([&] {
        for (size_t i = 0; i < nuevas.size(); ++i) {
            QWidget* w = nuevas[i].vista.data();
            if (capaLista_->itemAt(int(1 + i))->widget() != w) capaLista_->insertWidget(int(1 + i), w);
            w->show();
        }
    });
    filas_ = std::move(nuevas);
    inicio_ = desde;
    devolverFoco();
}

void ListaMensajes::conCapaQuieta(const std::function<void()>& poner) {
    // Showing a child lays its parent out at once; with the layout held, the list is laid out
    // once for all the bubbles that came (its own request follows).
    capaLista_->setEnabled(false);
    poner();
    capaLista_->setEnabled(true);
    // The layout was asked for while it rested, and only asks once until it is laid out: asked
    // again, it lays the list out in a turn of its own.
    QCoreApplication::postEvent(contenidoLista_, new QEvent(QEvent::LayoutRequest));
}

void ListaMensajes::recortar() {
    recorte_->stop();
    int n = int(filas_.size());
    const int fin = inicio_ + n;
    if (!chat_ || ampliando_ || n <= kMaximo / 2 || fin < int(grupos_.size())) return;
    if (n > kMaximo) {
        // A batch of more than the list may hold (a burst faster than its batches) first goes
        // down to what it may hold, then to its margin as any other.
        conservandoVista([&] { ventana(fin - (kMaximo - kTanda), fin); });
        n = int(filas_.size());
    }
    // Stuck to the end, the list needs no more than kReserva screenfuls above what shows: every
    // bubble it holds costs each batch's layout and repaint. Those wholly above that margin go,
    // when they are enough to be worth moving the rest (at least kTanda stay).
    const QScrollBar* barra = verticalScrollBar();
    if (barra->value() < barra->maximum()) return;
    const int limite = barra->value() - kReserva * viewport()->height();
    int fuera = 0;
    while (fuera < n - kTanda && filas_[size_t(fuera)].vista && filas_[size_t(fuera)].vista->geometry().bottom() < limite)
        ++fuera;
    if (fuera >= kTanda / 2) conservandoVista([&] { ventana(inicio_ + fuera, fin); });
}

void ListaMensajes::asentarLista() {
    // The height first, then the layout: laid out at the old height, the bubbles that came would
    // not fit, and every bubble of the list would be squeezed and moved, then moved back once the
    // list grew, each move a repaint.
    const int alto = std::max(viewport()->height(), contenidoLista_->minimumSizeHint().height());
    contenidoLista_->resize(contenidoLista_->width(), alto);
    capaLista_->activate();
}

void ListaMensajes::conservandoVista(const std::function<void()>& cambio) {
    // What the owner sees stays where it is: the first bubble at the top of the view keeps its
    // place on screen while bubbles come and go above it.
    QScrollBar* barra = verticalScrollBar();
    const int arriba = barra->value();
    QPointer<QWidget> ancla;
    int desfase = 0;
    for (const Fila& f : filas_)
        if (f.vista && f.vista->geometry().bottom() >= arriba) {
            ancla = f.vista.data();
            desfase = f.vista->y() - arriba;
            break;
        }
    const bool antes = ampliando_;
    ampliando_ = true;
    cambio();
    asentarLista();
    if (ancla && ancla->parentWidget() == contenidoLista_) barra->setValue(ancla->y() - desfase);
    ampliando_ = antes;
}

ListaMensajes::Falta ListaMensajes::falta() const {
    const QScrollBar* barra = verticalScrollBar();
    const int reserva = kReserva * viewport()->height();
    if (barra->value() < reserva && inicio_ > 0) return Falta::antiguas;
    if (barra->value() > barra->maximum() - reserva && inicio_ + int(filas_.size()) < int(grupos_.size()))
        return Falta::nuevas;
    return Falta::nada;
}

void ListaMensajes::completarVista() {
    completar_->stop();
    if (!chat_ || ampliando_) return;
    switch (falta()) {
        case Falta::antiguas: masAntiguas(); break;
        case Falta::nuevas: masNuevas(); break;
        case Falta::nada: return;
    }
    // A few bubbles a turn: a long scroll or a drag of the bar to its end is met over the next
    // turns, each short enough for the frames between them.
    if (falta() != Falta::nada) completar_->start();
}

void ListaMensajes::masAntiguas() {
    const int desde = std::max(0, inicio_ - kPaso);
    const int hasta = std::min(inicio_ + int(filas_.size()), desde + kMaximo);
    conservandoVista([&] { ventana(desde, hasta); });
}

void ListaMensajes::masNuevas() {
    const int hasta = std::min(int(grupos_.size()), inicio_ + int(filas_.size()) + kPaso);
    const int desde = std::max(inicio_, hasta - kMaximo);
    conservandoVista([&] { ventana(desde, hasta); });
}

void ListaMensajes::irAlFinal() {
    const int total = int(grupos_.size());
    if (!chat_ || inicio_ + int(filas_.size()) >= total) return;
    const bool antes = ampliando_;
    ampliando_ = true;
    ventana(std::max(0, total - kTanda), total);
    asentarLista();
    QScrollBar* barra = verticalScrollBar();
    barra->setValue(barra->maximum());
    ampliando_ = antes;
}

void ListaMensajes::alCambiarEscribiendo() {
    if (!chat_) return;
    const bool antes = filaEscribiendo_->isVisibleTo(contenidoLista_);
    filaEscribiendo_->setVisible(chat_->escribiendo());
    if (antes != chat_->escribiendo()) bajar(true);
}

QString ListaMensajes::nombreMensaje(const ChatZentu::Mensaje& m) {
    const QString quien = !m.deZentu ? QStringLiteral("Tú") : m.autor.isEmpty() ? QStringLiteral("Zentu") : m.autor;
    QString que = m.texto.simplified();
    if (m.adjunto) que = que.isEmpty() ? m.adjunto->nombre : que + QStringLiteral(" (") + m.adjunto->nombre + u')';
    return quien + QStringLiteral(": ") + que;
}

int ListaMensajes::mensajeActual() const {
    const int n = chat_ ? int(chat_->mensajes().size()) : 0;
    return mensajeActual_ < n ? mensajeActual_ : -1;
}

void ListaMensajes::moverMensaje(int paso) {
    const int n = chat_ ? int(chat_->mensajes().size()) : 0;
    if (n == 0) return;
    // The first arrow stands on the newest message, where the list opens.
    const int antes = mensajeActual();
    mensajeActual_ = antes < 0 ? n - 1 : std::clamp(antes + paso, 0, n - 1);
    // Its bubble in view when it is built; otherwise the list scrolls that way and builds more.
    const QString id = chat_->mensajes().at(mensajeActual_).id;
    bool visto = false;
    for (Burbuja* b : burbujas())
        if (b->mensaje().id == id) {
            ensureWidgetVisible(b, 0, 8);
            visto = true;
            break;
        }
    if (!visto)
        verticalScrollBar()->triggerAction(paso > 0 ? QAbstractSlider::SliderSingleStepAdd
                                                            : QAbstractSlider::SliderSingleStepSub);
    Acceso::elementoElegido(this);
}

void ListaMensajes::alFondo(bool animado) {
    irAlFinal();
    QScrollBar* barra = verticalScrollBar();
    if (!animado) {
        if (animacion_) animacion_->stop();
        barra->setValue(barra->maximum());
        return;
    }
    // Already gliding down: it glides on to the new end rather than starting over.
    if (animacion_ && animacion_->state() == QAbstractAnimation::Running) {
        animacion_->setEndValue(barra->maximum());
        return;
    }
    auto* a = new QVariantAnimation(this);
    a->setStartValue(barra->value());
    a->setEndValue(barra->maximum());
    a->setDuration(200);
    a->setEasingCurve(QEasingCurve::OutCubic);
    connect(a, &QVariantAnimation::valueChanged, barra, [this, barra](const QVariant& v) {
        // Messages waiting for their frame join this step of the glide: one repaint for both.
        if (tanda_.activo()) ponerAlDia();
        barra->setValue(v.toInt());
    });
    animacion_ = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void ListaMensajes::bajar(bool animado) {
    // Once on the next turn (layouts have settled by then) and once more 0.35 s later.
    std::erase_if(bajadas_, [](const Temporizador& t) { return !t.activo(); });
    bajadas_.push_back(reloj_.programar(0, this, [this, animado] { alFondo(animado); }));
    bajadas_.push_back(reloj_.programar(0.35, this, [this] { alFondo(false); }));
}

void ListaMensajes::alDia() const {
    // Messages waiting for the next frame are shown first, and the stretch let go of what it
    // would: the answer is about what the model holds.
    auto* yo = const_cast<ListaMensajes*>(this);
    if (tanda_.activo()) yo->ponerAlDia();
    if (recorte_->isActive()) yo->recortar();
    while (completar_->isActive()) yo->completarVista();
}

int ListaMensajes::burbujasCreadas() const {
    alDia();
    return burbujasCreadas_;
}

QList<Burbuja*> ListaMensajes::burbujas() const {
    alDia();
    QList<Burbuja*> r;
    for (const Fila& f : filas_)
        if (f.vista) r << f.vista.data();
    return r;
}
