#include "zentu/isla/Ventana.h"

#include "compartido/EstadoVoz.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/ventanas/Compositor.h"
#include "plataforma/ventanas/Pantallas.h"
#include "plataforma/ventanas/VentanaFlotante.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Pildora.h"
#include "zentu/controles/Vidrio.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QApplication>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {
const QString claveSitio = QStringLiteral("zentu.isla.sitio");
}

PanelIsla::PanelIsla(QWidget* contenido) : Flotante(contenido, true) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The island rarely has the keyboard (a ringing call leaves it with the window the owner types
    // in), yet its buttons' tips must show on hover.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAutoFillBackground(false);
    setWindowTitle(QStringLiteral("Zentu"));
    // Made key, the island itself takes the keys (Enter, Esc, M: the shell's), not its first
    // button; Tab then reaches the buttons.
    setFocus(Qt::OtherFocusReason);
    moviendoYo_ = true;
    recorte_ = recorte(QSize(int(GeometriaIsla::ancho), int(GeometriaIsla::alto)));
    setGeometry(QRect(recorte_.topLeft(), recorte_.size()));
    moviendoYo_ = false;
    ajustarContenido();
    if (auto* raiz = qobject_cast<RaizIsla*>(contenido_.data())) {
        connect(raiz, &RaizIsla::formaCambio, this, [this] {
            ajustarRecorte();
            darForma();
        });
        // A notice is read above whatever the program showed since the island came up.
        connect(raiz, &RaizIsla::avisoCambio, this, &PanelIsla::alFrente);
    }
    // The settings or the pairing window that the owner works in are not covered by the island.
    VentanaFlotante::cederALasPropias(this);
    Pantallas::seguir(this, [this] { pantallasCambiaron(); });
    // Presses reach the pill and its buttons, not the window: watched on the way to them.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

std::optional<Flotante::Contorno> PanelIsla::contorno() const {
    auto* raiz = qobject_cast<RaizIsla*>(contenido_.data());
    if (!raiz) return std::nullopt;
    // Nothing but the pill and its bubble, and nothing at all while the island is hidden.
    const QRegion forma = raiz->forma().translated(raiz->pos());
    // Around the pill is its own shadow: a compositor adds none and places the window by the pill.
    // Measured on the size the island asked for, not the one the window has: a window manager
    // that keeps the visible part and grows the window by a larger margin (mutter does) would
    // otherwise grow it again on every answer.
    return Contorno{forma, forma.isEmpty() || !Compositor::sombraPropia() ? QMargins()
                                                                           : alrededor(forma, recorte_.size())};
}

void PanelIsla::alCambiarCompositor() {
    // With the shadow's margin or only the pill.
    ajustarRecorte();
}

QRect PanelIsla::marcoEnVentana() const { return QRect(-recorte_.topLeft(), tamanoMarco()); }

QSize PanelIsla::tamanoMarco() const {
    return QSize(int(std::lround(GeometriaIsla::ancho * escala_)), altoConContenido(GeometriaIsla::alto * escala_));
}

QRect PanelIsla::recorte(QSize marco) const {
    const QRect todo(QPoint(0, 0), marco);
    auto* raiz = qobject_cast<RaizIsla*>(contenido_.data());
    if (!raiz) return todo;
    // The shadow and the orb's glow only where the window may keep a margin around the pill.
    const QRect r = (Compositor::sinMargen() ? raiz->contorno() : raiz->dibujo()).intersected(todo);
    return r.isEmpty() ? todo : r;
}

QRect PanelIsla::marco() const { return QRect(pos() - recorte_.topLeft(), tamanoMarco()); }

void PanelIsla::ajustarRecorte() {
    const QPoint origen = marco().topLeft();
    const QSize tam = tamanoMarco();
    const QRect nuevo = recorte(tam);
    if (nuevo == recorte_ && size() == nuevo.size()) return;
    recorte_ = nuevo;
    moviendoYo_ = true;
    esperado_ = origen + recorte_.topLeft();
    setGeometry(QRect(*esperado_, recorte_.size()));
    moviendoYo_ = false;
    ajustarContenido();
}

QRectF PanelIsla::principal() {
    QScreen* p = QGuiApplication::primaryScreen();
    return p ? QRectF(p->geometry()) : QRectF(0, 0, 0, 0);
}

void PanelIsla::aplicar(const QRectF& marcoQt) {
    const QRect r(QPoint(int(std::lround(marcoQt.x())), int(std::lround(marcoQt.y()))),
                  QSize(int(std::lround(marcoQt.width())), altoConContenido(marcoQt.height())));
    recorte_ = recorte(r.size());
    esperado_ = r.topLeft() + recorte_.topLeft();
    setGeometry(QRect(*esperado_, recorte_.size()));
    if (contenido_) contenido_->setGeometry(QRect(-recorte_.topLeft(), r.size()));
}

int PanelIsla::altoConContenido(double altoEscalado) const {
    const int alto = int(std::lround(altoEscalado));
    if (!contenido_) return alto;
    return std::max(alto, contenido_->sizeHint().height());
}

void PanelIsla::ajustarAlto() {
    // The frame's top-left corner stays, and so its top centre and the stored place.
    ajustarRecorte();
}

bool PanelIsla::event(QEvent* evento) {
    if (evento->type() == QEvent::LayoutRequest) ajustarAlto();
    return QWidget::event(evento);
}

std::vector<GeometriaIsla::Pantalla> PanelIsla::pantallas(const QRectF& base, int* indicePrincipal) {
    std::vector<GeometriaIsla::Pantalla> lista;
    if (indicePrincipal) *indicePrincipal = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        if (indicePrincipal && s == QGuiApplication::primaryScreen()) *indicePrincipal = int(lista.size());
        lista.push_back({GeometriaIsla::deQt(QRectF(s->geometry()), base),
                         GeometriaIsla::deQt(QRectF(s->availableGeometry()), base)});
    }
    return lista;
}

void PanelIsla::cambiarEscala(double x) {
    const QRectF base = principal();
    const QRectF actual = GeometriaIsla::deQt(QRectF(marco()), base);
    std::optional<QRectF> pantalla;
    if (QScreen* s = screen(); s && s->geometry().intersects(marco()))
        pantalla = GeometriaIsla::deQt(QRectF(s->geometry()), base);
    const auto cambio = GeometriaIsla::cambiarEscala(actual, escala_, x, pantalla);
    if (!cambio) return;
    escala_ = cambio->escala;
    QRectF marco = cambio->marco;
    // Whole on screen: a window manager moves a window that asks to stand past the edges by its
    // own rules, and whatever stands there (the caption above the pill) cannot be seen.
    if (const auto visible = GeometriaIsla::visibleDe(marco, pantallas(base)))
        marco = GeometriaIsla::enVisible(marco, *visible);
    moviendoYo_ = true;
    devuelto_ = false;
    arrastrada_ = false;
    aplicar(GeometriaIsla::aQt(marco, base));
    moviendoYo_ = false;
}

void PanelIsla::colocar() {
    moviendoYo_ = true;
    devuelto_ = false;
    arrastrada_ = false;
    const QRectF base = principal();
    int indicePrincipal = -1;
    const auto lista = pantallas(base, &indicePrincipal);
    const QPointF puntero = GeometriaIsla::deQt(QPointF(QCursor::pos()), base);
    if (auto marco = GeometriaIsla::colocar(sitioGuardado(), lista, puntero, indicePrincipal, escala_)) {
        if (const auto visible = GeometriaIsla::visibleDe(*marco, lista))
            marco = GeometriaIsla::enVisible(*marco, *visible);
        aplicar(GeometriaIsla::aQt(*marco, base));
    }
    moviendoYo_ = false;
}

std::optional<QPointF> PanelIsla::sitioGuardado() const {
    const QVariant guardado = Preferencias::almacen().value(claveSitio);
    if (guardado.typeId() != QMetaType::QString) return std::nullopt;
    return GeometriaIsla::puntoDeTexto(guardado.toString());
}

void PanelIsla::pantallasCambiaron() {
    // What the window system does with the window from here on is its own doing, not a drag.
    arrastrada_ = false;
    pulsadaEn_.reset();
    if (!isVisible()) return;
    const QRectF base = principal();
    int indicePrincipal = -1;
    const auto lista = pantallas(base, &indicePrincipal);
    const QRectF actual = GeometriaIsla::deQt(QRectF(marco()), base);
    const QPointF puntero = GeometriaIsla::deQt(QPointF(QCursor::pos()), base);
    const auto nuevo = GeometriaIsla::recolocar(actual, sitioGuardado(), lista, puntero, indicePrincipal, escala_);
    if (!nuevo) return;
    const QRectF qt = GeometriaIsla::aQt(*nuevo, base);
    if (QPoint(int(std::lround(qt.x())), int(std::lround(qt.y()))) == marco().topLeft()) return;
    moviendoYo_ = true;
    devuelto_ = false;
    aplicar(qt);
    moviendoYo_ = false;
}

QRectF PanelIsla::marcoPildora() const {
    const QRectF base = principal();
    return GeometriaIsla::aQt(GeometriaIsla::marcoPildora(GeometriaIsla::deQt(QRectF(marco()), base), escala_),
                              base);
}

void PanelIsla::seMovio() {
    // A screen that went away takes no stored place with it: the move is the window system's.
    if (moviendoYo_ || !isVisible() || Pantallas::cambiando()) return;
    // The owner moves the island by dragging its pill: a press on it and the pointer carried
    // away with the button held (the window manager may carry the window from there). A press
    // alone (one of the pill's buttons) moves nothing. A move with no drag since the window was
    // last placed is the window system's own (a window manager placing the window by its rules
    // when it maps it, or answering a resize with another place): it is not the owner's place, and
    // the island goes back to its place, once, so that it never fights a window manager that
    // insists.
    if (!arrastrada_) {
        if (!devuelto_) {
            colocar();
            devuelto_ = true;
        }
        return;
    }
    const QRectF marco = GeometriaIsla::deQt(QRectF(this->marco()), principal());
    const QPointF arribaCentro(marco.x() + marco.width() / 2, marco.y() + marco.height());
    Preferencias::almacen().setValue(claveSitio, GeometriaIsla::textoDePunto(arribaCentro));
}

void PanelIsla::moveEvent(QMoveEvent* evento) {
    QWidget::moveEvent(evento);
    // The window system reports our own moves later, one by one; only other moves are the owner's.
    if (esperado_ && pos() == *esperado_) {
        esperado_.reset();
        return;
    }
    seMovio();
}

void PanelIsla::keyPressEvent(QKeyEvent* evento) {
    if (alTeclear && alTeclear(evento)) {
        evento->accept();
        return;
    }
    QWidget::keyPressEvent(evento);
}

void PanelIsla::showEvent(QShowEvent* evento) {
    ajustarAlto();
    Flotante::showEvent(evento);
}

void PanelIsla::alFrente() {
    if (isVisible() && windowHandle()) VentanaFlotante::alFrente(windowHandle());
}

void PanelIsla::hideEvent(QHideEvent* evento) {
    QWidget::hideEvent(evento);
    // A tip shown on hover would otherwise stay on screen, over nothing, until it times out.
    if (!QToolTip::isVisible()) return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) w->close();
}

bool PanelIsla::eventFilter(QObject* objeto, QEvent* evento) {
    // Tips show whether or not the island has the keyboard: not once it has gone, though, when a
    // hover that began before still comes due.
    if (evento->type() == QEvent::ToolTip && !isVisible() && objeto->isWidgetType() &&
        (objeto == this || isAncestorOf(static_cast<QWidget*>(objeto))))
        return true;
    const bool propio = objeto->isWidgetType() && (objeto == this || isAncestorOf(static_cast<QWidget*>(objeto)));
    if (propio && evento->type() == QEvent::MouseButtonPress) {
        const auto* e = static_cast<QMouseEvent*>(evento);
        if (e->button() == Qt::LeftButton) pulsadaEn_ = e->globalPosition().toPoint();
    } else if (propio && evento->type() == QEvent::MouseMove && pulsadaEn_) {
        const auto* e = static_cast<QMouseEvent*>(evento);
        if (!(e->buttons() & Qt::LeftButton)) pulsadaEn_.reset();
        else if ((e->globalPosition().toPoint() - *pulsadaEn_).manhattanLength() >= QApplication::startDragDistance())
            arrastrada_ = true;
    } else if (propio && evento->type() == QEvent::MouseButtonRelease) {
        pulsadaEn_.reset();
    }
    // The island stands above every other floating window of the program (the chat panel beside
    // it, a card): one shown later would otherwise cover the pill and its notices. Menus and
    // tooltips are the desktop's to stack, and an ordinary window the owner opens (the settings,
    // the pairing window) is the owner's to work in: the island gives way to it.
    if (evento->type() == QEvent::Show && objeto != this && objeto->isWidgetType() && isVisible()) {
        auto* otra = static_cast<QWidget*>(objeto);
        const Qt::WindowType tipo = otra->windowType();
        if (otra->isWindow() && tipo != Qt::Popup && tipo != Qt::ToolTip && tipo != Qt::Desktop &&
            !VentanaFlotante::ordinariaPropia(otra->windowHandle()))
            QTimer::singleShot(0, this, &PanelIsla::alFrente);
    }
    return Flotante::eventFilter(objeto, evento);
}

RaizIsla::RaizIsla(EstadoVoz& voz, QWidget* contenido, QWidget* padre)
    : QWidget(padre), voz_(voz), contenido_(contenido) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (contenido_) contenido_->setParent(this);
    connect(&voz_, &EstadoVoz::escalaCambio, this, &RaizIsla::ajustar);
    // What changes the pill's outline: its row of buttons, its bubble and its scale.
    for (auto senal : {&EstadoVoz::timbreCambio, &EstadoVoz::avisoCambio, &EstadoVoz::modoChatCambio,
                       &EstadoVoz::escalaCambio, &EstadoVoz::visibleCambio})
        connect(&voz_, senal, this, &RaizIsla::formaCambio);
    connect(&voz_, &EstadoVoz::avisoCambio, this, [this] {
        if (voz_.aviso()) emit avisoCambio();
    });
    dicho_ = Pildora::estadoDicho(voz_);
    connect(&voz_, &EstadoVoz::cambio, this, &RaizIsla::decir);
    connect(&voz_, &EstadoVoz::avisoCambio, this, [this] {
        if (voz_.aviso() && voz_.visible()) Acceso::anunciar(this, *voz_.aviso());
    });
    ajustar();
}

void RaizIsla::decir() {
    // The island is heard wherever the keyboard is (typing in the chat, in another program): each
    // new state, a ringing call first of all, is announced in the words the pill is named with.
    // A change while the island is hidden is told when it shows.
    const QString ahora = Pildora::estadoDicho(voz_);
    if (ahora == dicho_ || !(voz_.visible() || voz_.timbre())) return;
    // A ring that stops leaves the phase on ringing until what follows sets it (the answered call
    // connecting, the island going away): said, it would tell of a ring that is over.
    if (voz_.fase() == Fase::timbrando && !voz_.timbre()) return;
    dicho_ = ahora;
    Acceso::anunciar(this, ahora);
}

QRegion RaizIsla::forma() const {
    if (!voz_.visible()) return {};
    const double e = voz_.escala();
    QPainterPath camino = FormaVidrio::capsula().camino(Pildora::marcoCapsula(voz_));
    if (const auto burbuja = Pildora::marcoBurbuja(voz_)) camino.addRoundedRect(*burbuja, 14, 14);
    camino.setFillRule(Qt::WindingFill);
    QRegion region;
    for (const QPolygonF& trozo : QTransform::fromScale(e, e).map(camino).toFillPolygons())
        region += QRegion(trozo.toPolygon(), Qt::WindingFill);
    return region;
}

QRect RaizIsla::contorno() const {
    const double e = voz_.escala();
    QRectF r = Pildora::marcoCapsula(voz_);
    if (const auto burbuja = Pildora::marcoBurbuja(voz_)) r |= *burbuja;
    return QTransform::fromScale(e, e).mapRect(r).toAlignedRect();
}

QRect RaizIsla::dibujo() const {
    const double e = voz_.escala();
    const QRectF capsula = Pildora::marcoCapsula(voz_);
    // The capsule's shadow, and the orb's canvas (22 points round the orb, 6 inside the capsule).
    const QMarginsF sombra = SombraVidrio(Esquema::oscuro, Pildora::radioSombra).margenes();
    QRectF r = capsula.marginsAdded(sombra);
    r |= QRectF(capsula.left() + 6 - 22, capsula.top() + 6 - 22, 44 + 44, 44 + 44);
    if (const auto burbuja = Pildora::marcoBurbuja(voz_)) r |= burbuja->adjusted(-1, -1, 1, 1);
    // A pixel more all round for antialiasing and the pill's spring.
    return QTransform::fromScale(e, e).mapRect(r).toAlignedRect().adjusted(-2, -2, 2, 2);
}

QSize RaizIsla::tamanoContenido() const {
    const double e = voz_.escala();
    double alto = GeometriaIsla::alto;
    if (contenido_) alto = std::max(alto, double(contenido_->sizeHint().height()));
    return QSize(int(std::lround(GeometriaIsla::ancho * e)), int(std::lround(alto * e)));
}

QSize RaizIsla::sizeHint() const { return tamanoContenido(); }

bool RaizIsla::event(QEvent* evento) {
    // The content's size hint changed (a notice came or went).
    if (evento->type() == QEvent::LayoutRequest) {
        ajustar();
        updateGeometry();
    }
    return QWidget::event(evento);
}

void RaizIsla::resizeEvent(QResizeEvent* evento) {
    QWidget::resizeEvent(evento);
    ajustar();
}

void RaizIsla::ajustar() {
    if (!contenido_) return;
    contenido_->setGeometry(QRect(QPoint(0, 0), tamanoContenido()));
    updateGeometry();
}
