#include "zentu/chat/PanelChat.h"

#include "plataforma/ventanas/Compositor.h"

#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"
#include "plataforma/sesion/Escritorio.h"
#include "plataforma/ventanas/Pantallas.h"
#include "plataforma/ventanas/RegresoFoco.h"
#include "plataforma/ventanas/VentanaFlotante.h"
#include "compartido/GeometriaIsla.h"

#include <QApplication>
#include <QEvent>
#include <utility>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {
const QString claveTamano = QStringLiteral("zentu.chat.tam");
}

namespace GeometriaChat {
namespace {
double arriba(const QRectF& r) { return r.y() + r.height(); }
bool seTocan(const QRectF& a, const QRectF& b) {
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < arriba(b) && b.y() < arriba(a);
}
bool izquierda(Esquina c) { return c == Esquina::arribaIzquierda || c == Esquina::abajoIzquierda; }
bool deArriba(Esquina c) { return c == Esquina::arribaIzquierda || c == Esquina::arribaDerecha; }
}  // namespace

// Written and read as a point is: "{ancho, alto}".
QString textoDeTamano(QSizeF tam) { return GeometriaIsla::textoDePunto(QPointF(tam.width(), tam.height())); }

std::optional<QSizeF> tamanoDeTexto(const QString& texto) {
    const std::optional<QPointF> p = GeometriaIsla::puntoDeTexto(texto);
    if (!p) return std::nullopt;
    return QSizeF(p->x(), p->y());
}

QSizeF tamanoGuardado(const std::optional<QString>& texto) {
    const std::optional<QSizeF> t = texto ? tamanoDeTexto(*texto) : std::nullopt;
    if (!t || t->width() < minimoGuardadoAncho || t->height() < minimoGuardadoAlto)
        return QSizeF(anchoContenido, altoContenido);
    return QSizeF(std::min(t->width(), tamanoMaximoX), std::min(t->height(), tamanoMaximoX));
}

std::optional<QRectF> colocar(QSizeF panel, const QRectF& a, const std::vector<Pantalla>& pantallas, int principal) {
    const Pantalla* elegida = nullptr;
    for (const Pantalla& p : pantallas)
        if (seTocan(p.marco, a)) {
            elegida = &p;
            break;
        }
    if (!elegida && principal >= 0 && principal < int(pantallas.size())) elegida = &pantallas[size_t(principal)];
    if (!elegida) return std::nullopt;
    const QRectF& v = elegida->visible;
    const double w = panel.width(), h = panel.height();
    double x = a.x() + a.width() / 2 - w / 2;
    x = std::max(x, v.x());
    x = std::min(x, v.x() + v.width() - w);
    // The window, margin and all, stays off the anchor (the island's pill): its see-through
    // margin would lie over the pill, darkened by the card's shadow and taking its clicks.
    double y = arriba(a);
    if (y + h > arriba(v)) y = a.y() - h;
    y = std::max(y, v.y());
    return QRectF(x, y, w, h);
}

QRectF redimensionar(const QRectF& b, Esquina c, QSizeF d) {
    double w = izquierda(c) ? b.width() - d.width() : b.width() + d.width();
    double h = deArriba(c) ? b.height() - d.height() : b.height() + d.height();
    w = std::clamp(w, anchoMin, anchoMax);
    h = std::clamp(h, altoMin, altoMax);
    const double x = izquierda(c) ? b.x() + b.width() - w : b.x();
    const double y = deArriba(c) ? b.y() : arriba(b) - h;
    return QRectF(x, y, w, h);
}

}  // namespace GeometriaChat

// ---------------------------------------------------------------------------------------------

PanelChat::PanelChat(QWidget* contenido) : Flotante(contenido, true) {
    setAutoFillBackground(false);
    setWindowTitle(QStringLiteral("Zentu"));
    // A card closed while the chat shows gives the keyboard back to the chat; the chat closed gives
    // it back to the window the owner was in before.
    RegresoFoco::preferir(this);
    RegresoFoco::seguir(this);
    std::optional<QString> guardado;
    const QVariant v = Preferencias::almacen().value(claveTamano);
    if (v.typeId() == QMetaType::QString) guardado = v.toString();
    const QSizeF tam = GeometriaChat::tamanoGuardado(guardado);
    recorte_ = recorteAhora();
    resize(QSize(int(std::lround(tam.width() + 2 * GeometriaChat::margen)),
                 int(std::lround(tam.height() + 2 * GeometriaChat::margen)))
               .shrunkBy(recorte_));
    ajustarContenido();
    // What the owner opens from the chat (or anywhere in the program) shows above it.
    Escritorio::alAbrirParaElDueno(this, [this] { cederElFrente(); });
    // So does a window of our own that the owner brings forward (the settings): it is not kept
    // half hidden under the chat.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &PanelChat::otraActiva);
    // Beside the island, which follows the screens itself; this covers the panel wherever it is.
    Pantallas::mantenerDentro(this);
}

void PanelChat::alCambiarCompositor() {
    // The window with the card's shadow around it or the card alone, the same card in the same
    // place.
    const QRect marcoQt = geometry().marginsAdded(recorte_);
    recorte_ = recorteAhora();
    setGeometry(marcoQt.marginsRemoved(recorte_));
    ajustarContenido();
}

QMargins PanelChat::recorteAhora() {
    const int m = int(GeometriaChat::margen);
    return Compositor::sinMargen() ? QMargins(m, m, m, m) : QMargins();
}

QSize PanelChat::tamanoMarco() const { return size().grownBy(recorte_); }

QRect PanelChat::marcoEnVentana() const {
    // The view draws the card inside the margin; where the window has none, the view reaches past
    // its edges by the margin and the card fills the window.
    return QRect(QPoint(-recorte_.left(), -recorte_.top()), tamanoMarco());
}

std::optional<Flotante::Contorno> PanelChat::contorno() const {
    const double m = GeometriaChat::margen;
    QPainterPath carta;
    carta.addRoundedRect(QRectF(QPointF(-recorte_.left(), -recorte_.top()), QSizeF(tamanoMarco())).adjusted(m, m, -m, -m),
                         GeometriaChat::radio, GeometriaChat::radio);
    // The margin, where the window keeps one, is the card's own shadow.
    const int mi = recorte_.isNull() ? int(m) : 0;
    return Contorno{VentanaFlotante::region(carta), QMargins(mi, mi, mi, mi)};
}

Qt::CursorShape PanelChat::cursor(Esquina c) {
    return c == Esquina::arribaIzquierda || c == Esquina::abajoDerecha ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
}

QRectF PanelChat::principal() {
    QScreen* p = QGuiApplication::primaryScreen();
    return p ? QRectF(p->geometry()) : QRectF(0, 0, 0, 0);
}

QRectF PanelChat::marco() const {
    return GeometriaIsla::deQt(QRectF(geometry().marginsAdded(recorte_)), principal());
}

void PanelChat::aplicar(const QRectF& m) {
    const QRectF q = GeometriaIsla::aQt(m, principal());
    setGeometry(QRect(QPoint(int(std::lround(q.x())), int(std::lround(q.y()))),
                      QSize(int(std::lround(q.width())), int(std::lround(q.height()))))
                    .marginsRemoved(recorte_));
    repaint();
}

void PanelChat::colocar(const QRectF& ancla) {
    const QRectF base = principal();
    std::vector<GeometriaChat::Pantalla> pantallas;
    int indicePrincipal = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        if (s == QGuiApplication::primaryScreen()) indicePrincipal = int(pantallas.size());
        pantallas.push_back({GeometriaIsla::deQt(QRectF(s->geometry()), base),
                             GeometriaIsla::deQt(QRectF(s->availableGeometry()), base)});
    }
    if (const auto m = GeometriaChat::colocar(QSizeF(tamanoMarco()), GeometriaIsla::deQt(ancla, base), pantallas,
                                              indicePrincipal))
        aplicar(*m);
}

void PanelChat::redimensionar(Esquina c, QSizeF d, bool terminado) {
    if (!alEmpezar_) alEmpezar_ = marco();
    const QRectF nuevo = GeometriaChat::redimensionar(*alEmpezar_, c, d);
    aplicar(nuevo);
    if (terminado) {
        alEmpezar_.reset();
        const QSizeF contenido(nuevo.width() - 2 * GeometriaChat::margen, nuevo.height() - 2 * GeometriaChat::margen);
        Preferencias::almacen().setValue(claveTamano, GeometriaChat::textoDeTamano(contenido));
    }
}

void PanelChat::mostrar() {
    // A window manager that minimised it (or hid it as a minimised one) gives it back.
    if (isMinimized()) showNormal();
    if (std::exchange(cedido_, false) && isVisible())
        if (QWindow* w = windowHandle()) VentanaFlotante::fijar(w);
    show();
    raise();
    // The composer takes what the owner types next, whichever window had the keyboard before.
    if (QWindow* w = windowHandle()) VentanaFlotante::activar(w);
}

void PanelChat::cederElFrente() {
    if (!isVisible() || !windowHandle()) return;
    cedido_ = true;
    VentanaFlotante::ceder(windowHandle());
}

void PanelChat::otraActiva(QWindow* activa) {
    // An ordinary window of ours: not the chat, not another floating one (the island, a card, which
    // float beside the chat), not a menu or a tip that opens over it.
    if (activa == windowHandle() || !VentanaFlotante::ordinariaPropia(activa)) return;
    // Asked each time, whatever the chat did meanwhile: a chat still on its way to the screen
    // floats as it comes, and is left to.
    if (!isVisible() || !windowHandle() || !windowHandle()->isExposed()) return;
    Registro::escribir(QStringLiteral("[chat] deja el frente a ") + activa->title());
    cederElFrente();
    // Leaving the floating layer, the chat lands on top of the ordinary windows (mutter puts it
    // there): the window the owner brought forward goes above it again.
    VentanaFlotante::alFrente(activa);
    // Once that window is gone the chat floats again.
    disconnect(alOcultarse_);
    alOcultarse_ = connect(activa, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) return;
        disconnect(alOcultarse_);
        if (!std::exchange(cedido_, false) || !isVisible()) return;
        Registro::escribir(QStringLiteral("[chat] flota otra vez"));
        if (QWindow* w = windowHandle()) VentanaFlotante::fijar(w);
    });
}

std::optional<QRect> PanelChat::tarjetaEnPantalla() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const auto* panel = qobject_cast<PanelChat*>(w);
        if (!panel || !panel->isVisible() || panel->isMinimized()) continue;
        const int m = int(GeometriaChat::margen);
        return panel->geometry().marginsAdded(panel->recorte_).marginsRemoved(QMargins(m, m, m, m));
    }
    return std::nullopt;
}

void PanelChat::changeEvent(QEvent* evento) {
    QWidget::changeEvent(evento);
    // The owner is back in the chat: it floats again.
    if (evento->type() == QEvent::ActivationChange && isActiveWindow() && std::exchange(cedido_, false)) {
        Registro::escribir(QStringLiteral("[chat] flota otra vez"));
        if (QWindow* w = windowHandle()) VentanaFlotante::fijar(w);
    }
}

void PanelChat::showEvent(QShowEvent* evento) {
    cedido_ = false;
    Flotante::showEvent(evento);
}

// ---------------------------------------------------------------------------------------------

namespace {

class Agarre : public QWidget {
public:
    Agarre(PanelChat::Esquina c, Esquinas::Accion accion, QWidget* padre)
        : QWidget(padre), esquina_(c), accion_(std::move(accion)) {
        setFixedSize(18, 18);
        setCursor(PanelChat::cursor(c));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        inicio_ = e->globalPosition();
        moviendo_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!inicio_) return;
        const QPointF d = e->globalPosition() - *inicio_;
        if (!moviendo_ && std::hypot(d.x(), d.y()) < 1) return;
        moviendo_ = true;
        if (accion_) accion_(esquina_, QSizeF(d.x(), d.y()), false);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!inicio_ || e->button() != Qt::LeftButton) return;
        const QPointF d = e->globalPosition() - *inicio_;
        inicio_.reset();
        if (moviendo_ && accion_) accion_(esquina_, QSizeF(d.x(), d.y()), true);
        moviendo_ = false;
    }

private:
    PanelChat::Esquina esquina_;
    Esquinas::Accion accion_;
    std::optional<QPointF> inicio_;
    bool moviendo_ = false;
};

}  // namespace

Esquinas::Esquinas(QWidget* tarjeta, Accion redimensionar) : QObject(tarjeta), tarjeta_(tarjeta) {
    using E = PanelChat::Esquina;
    for (E c : {E::arribaIzquierda, E::arribaDerecha, E::abajoIzquierda, E::abajoDerecha})
        agarres_.push_back(new Agarre(c, redimensionar, tarjeta));
    tarjeta->installEventFilter(this);
    ajustar();
}

QWidget* Esquinas::agarre(PanelChat::Esquina c) const { return agarres_[size_t(c)]; }

bool Esquinas::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == tarjeta_ && (evento->type() == QEvent::Resize || evento->type() == QEvent::ChildAdded))
        ajustar();
    return QObject::eventFilter(objeto, evento);
}

void Esquinas::ajustar() {
    if (!tarjeta_) return;
    const int w = tarjeta_->width(), h = tarjeta_->height();
    const QPoint sitios[] = {{0, 0}, {w - 18, 0}, {0, h - 18}, {w - 18, h - 18}};
    for (size_t i = 0; i < agarres_.size(); ++i) {
        agarres_[i]->move(sitios[i]);
        agarres_[i]->raise();
    }
}
