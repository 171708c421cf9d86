#include "zentu/controles/TarjetasFlotantes.h"

#include "compartido/VistasWidgets.h"
#include "compartido/Iconos.h"
#include "plataforma/ventanas/Compositor.h"
#include "plataforma/ventanas/Pantallas.h"
#include "plataforma/ventanas/RegresoFoco.h"
#include "plataforma/ventanas/VentanaFlotante.h"
#include "plataforma/ventanas/VentanasEscritorio.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/BarraSuperpuesta.h"
#include "zentu/controles/Controles.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/Vidrio.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <tuple>

// ---------------------------------------------------------------------------------------------
// PanelFlotante

// A card is shown where it is meant to stand and then asks for its floating states (presentar).
PanelFlotante::PanelFlotante(QSizeF tam, QWidget* contenido) : Flotante(contenido, false) {
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    RegresoFoco::seguir(this);
    // The settings or the pairing window that the owner works in are not covered by a card.
    VentanaFlotante::cederALasPropias(this);
    const QSizeF ventana = tamanoVentana(tam, [contenido](double ancho) {
        // A separate measurement of the content at that width: the layout's height for it.
        const int w = static_cast<int>(std::ceil(ancho));
        if (contenido->hasHeightForWidth()) return double(contenido->heightForWidth(w));
        if (contenido->layout() && contenido->layout()->hasHeightForWidth())
            return double(contenido->layout()->totalHeightForWidth(w));
        return double(contenido->sizeHint().height());
    });
    tamanoMarco_ = QSize(static_cast<int>(std::ceil(ventana.width())), static_cast<int>(std::ceil(ventana.height())));
    seguirTitulo();
    // A card opens as a dialog whose description is what it asks or shows (its content's).
    Acceso::dialogo(this, [this] { return contenido_ ? contenido_->accessibleDescription() : QString(); });
    recortar();
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &PanelFlotante::cancelar);
    // Moved into a screen that is left: that is where it was asked to be from then on, or its
    // answer to a window manager's placement would take it back out.
    Pantallas::mantenerDentro(this, [this](QPoint donde) {
        if (pedido_) pedido_ = donde;
    });
    // Presses reach the card's own widgets, not the window: watched on the way to them.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

void PanelFlotante::alCambiarCompositor() {
    // The window with the card's shadow around it or the card alone, the card where it was.
    const QPoint origen = pos() - QPoint(recorte_.left(), recorte_.top());
    recortar();
    const QPoint nuevo = origen + QPoint(recorte_.left(), recorte_.top());
    // Our own move: where the window was asked to be moves with it.
    if (pedido_) pedido_ = nuevo;
    if (isVisible()) move(nuevo);
}

void PanelFlotante::recortar() {
    // The cards draw their glass inside a margin that holds its shadow; where the window may keep
    // no margin, the content reaches past the window's edges by it and the card fills the window.
    const int m = int(kMargenTarjeta);
    recorte_ = Compositor::sinMargen() && tamanoMarco_.width() > 2 * m && tamanoMarco_.height() > 2 * m
                   ? QMargins(m, m, m, m)
                   : QMargins();
    setFixedSize(tamanoMarco_.shrunkBy(recorte_));
    ajustarContenido();
}

void PanelFlotante::cambiarAlto(int alto) {
    if (alto == tamanoMarco_.height()) return;
    tamanoMarco_.setHeight(alto);
    recortar();
}

QRect PanelFlotante::marcoEnVentana() const {
    return QRect(QPoint(-recorte_.left(), -recorte_.top()), tamanoMarco_);
}

QRegion PanelFlotante::forma() const {
    QRegion region;
    for (const QWidget* s : findChildren<QWidget*>(QString::fromLatin1(kNombreSuperficie))) {
        if (s->isHidden()) continue;
        QPainterPath camino;
        camino.addRoundedRect(QRectF(s->mapTo(this, QPoint(0, 0)), QSizeF(s->size())), kRadioTarjeta, kRadioTarjeta);
        region += VentanaFlotante::region(camino);
    }
    return region;
}

std::optional<Flotante::Contorno> PanelFlotante::contorno() const {
    // Without a card the window keeps its whole rectangle. The margin around the cards is their
    // own shadow: a compositor adds none, and places the window by the cards.
    const QRegion r = forma();
    return Contorno{r.isEmpty() ? std::nullopt : std::optional<QRegion>(r),
                    r.isEmpty() || !recorte_.isNull() ? QMargins() : alrededor(r, size())};
}

void PanelFlotante::showEvent(QShowEvent* evento) {
    Flotante::showEvent(evento);
    pedido_ = pos();
    devuelto_ = false;
}

void PanelFlotante::pasarA(const QRect& libre) {
    if (!isVisible()) return;
    const QRect ahora = frameGeometry();
    const QScreen* suya = QGuiApplication::screenAt(ahora.center());
    const QRect desde = suya ? suya->availableGeometry() : libre;
    const QPoint nuevo = Pantallas::enZona(ahora.translated(libre.topLeft() - desde.topLeft()), libre).topLeft();
    if (nuevo == ahora.topLeft()) return;
    // Where it is asked to be from then on, as any move of the program's own.
    if (pedido_) pedido_ = nuevo;
    move(nuevo);
}

void PanelFlotante::moveEvent(QMoveEvent* evento) {
    QWidget::moveEvent(evento);
    if (!pedido_ || devuelto_ || !isVisible() || pos() == *pedido_) return;
    devuelto_ = true;
    move(*pedido_);
}

void PanelFlotante::seguirTitulo() {
    // The window is named as its card: what the desktop's window list and a screen reader say.
    if (!contenido_) return;
    contenido_->installEventFilter(this);
    setWindowTitle(contenido_->windowTitle());
}

bool PanelFlotante::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == contenido_ && evento->type() == QEvent::WindowTitleChange) setWindowTitle(contenido_->windowTitle());
    // The owner's press on the card (its title row drags the window): from then on the window
    // goes where it is taken.
    if (evento->type() == QEvent::MouseButtonPress && objeto->isWidgetType() &&
        (objeto == this || isAncestorOf(static_cast<QWidget*>(objeto))))
        pedido_.reset();
    return Flotante::eventFilter(objeto, evento);
}

void PanelFlotante::paintEvent(QPaintEvent*) {
    // A card that rebuilds or grows repaints the window: its surfaces may stand elsewhere now.
    // The shape changes after the painting, not during it.
    QMetaObject::invokeMethod(this, &PanelFlotante::darForma, Qt::QueuedConnection);
}

void PanelFlotante::cambiarContenido(QWidget* nuevo) {
    Flotante::cambiarContenido(nuevo);
    seguirTitulo();
}

void PanelFlotante::setVisible(bool visible) {
    // However it closes (Esc, its button, the window manager, an answer sent), the keyboard goes
    // back before the card does.
    if (!visible && isVisible()) RegresoFoco::antesDeOcultar(this);
    QWidget::setVisible(visible);
}

void PanelFlotante::cancelar() {
    hide();
    if (alCerrar) alCerrar();
}

void PanelFlotante::keyPressEvent(QKeyEvent* evento) {
    if (evento->key() == Qt::Key_Escape) {
        cancelar();
        return;
    }
    QWidget::keyPressEvent(evento);
}

QSizeF PanelFlotante::tamanoVentana(QSizeF tam, const std::function<double(double)>& altoAjustado) {
    if (tam.height() == 0) {
        // The card's shadow needs the same room as any card's, or the window's edge cuts it.
        const double ancho = tam.width() + 2 * kMargenTarjeta;
        return {ancho, std::min(altoAjustado ? altoAjustado(ancho) : 0.0, 760.0)};
    }
    return {tam.width() + 2 * kMargenTarjeta, tam.height() + 2 * kMargenTarjeta};
}

std::optional<PanelFlotante::Pantalla> PanelFlotante::pantallaDe(QPointF raton, const std::vector<Pantalla>& pantallas,
                                                                int principal) {
    for (const Pantalla& p : pantallas) {
        // A closed rectangle, as the pointer may rest on the last pixel row or column.
        const QRectF& m = p.marco;
        if (raton.x() >= m.left() && raton.x() <= m.right() && raton.y() >= m.top() && raton.y() <= m.bottom())
            return p;
    }
    if (principal >= 0 && principal < int(pantallas.size())) return pantallas[size_t(principal)];
    return std::nullopt;
}

QPointF PanelFlotante::origenCentrado(QRectF visible, QSizeF ventana) {
    // Raised by 5 % of the visible height: with y growing downwards that is a subtraction.
    return {visible.center().x() - ventana.width() / 2,
            visible.center().y() - ventana.height() / 2 - 0.05 * visible.height()};
}

QPointF PanelFlotante::origenJuntoAlRaton(QPointF raton, QRectF visible, QSizeF ventana) {
    double x = raton.x() - ventana.width() / 2;
    double y = raton.y() - ventana.height() / 2;
    x = std::max(x, visible.left());
    x = std::min(x, visible.right() - ventana.width());
    // The top edge wins over the bottom one, so that the title row (the drag handle) stays reachable.
    y = std::min(y, visible.bottom() - ventana.height());
    y = std::max(y, visible.top());
    return {x, y};
}

QPointF PanelFlotante::origenJunto(QRectF ancla, QRectF visible, QSizeF ventana) {
    constexpr double separacion = 8;
    double x = ancla.right() + separacion;
    double y = ancla.top();
    if (x + ventana.width() > visible.right()) {
        x = ancla.left() - separacion - ventana.width();
        if (x < visible.left()) {
            // No room on either side: under it, centred.
            x = ancla.center().x() - ventana.width() / 2;
            y = ancla.bottom() + separacion;
        }
    }
    x = std::min(std::max(x, visible.left()), visible.right() - ventana.width());
    y = std::min(y, visible.bottom() - ventana.height());
    y = std::max(y, visible.top());
    return {x, y};
}

void PanelFlotante::mostrarJunto(const QRectF& ancla) {
    int principal = -1;
    const auto pantalla = pantallaDe(ancla.center(), pantallasDelSistema(&principal), principal);
    if (!pantalla) return;
    presentar(origenJunto(ancla, pantalla->visible, tamanoMarco_), pantalla->visible, {});
}

std::optional<QPoint> PanelFlotante::apartado(const QRect& zona, const QRect& deseado, const std::vector<QRect>& ocupados,
                                              int hueco) {
    const auto area = [](const QRect& a, const QRect& b) {
        const QRect c = a.intersected(b);
        return c.isEmpty() ? 0LL : qint64(c.width()) * c.height();
    };
    std::vector<QRect> fuera;
    for (const QRect& o : ocupados) fuera.push_back(o.adjusted(-hueco, -hueco, hueco, hueco));
    const auto sobre = [&](const QRect& r, const std::vector<QRect>& lista) {
        qint64 n = 0;
        for (const QRect& o : lista) n += area(r, o);
        return n;
    };
    const qint64 enElDeseado = sobre(deseado, ocupados);
    if (enElDeseado == 0) return deseado.topLeft();
    // Each edge of the window put just clear of each edge of what it must not cover (the other
    // coordinate kept, or moved the same way for another of them), kept inside the area. The best
    // covers the least, then touches no gap round them if it can, then is the nearest.
    const QSize tam = deseado.size();
    std::vector<int> xs{deseado.x()}, ys{deseado.y()};
    for (const QRect& f : fuera) {
        xs.insert(xs.end(), {f.left() - tam.width(), f.right() + 1});
        ys.insert(ys.end(), {f.top() - tam.height(), f.bottom() + 1});
    }
    struct Sitio {
        QPoint p;
        qint64 cubierto;
        bool enHueco;
        int lejos;
        bool operator<(const Sitio& o) const {
            return std::tie(cubierto, enHueco, lejos) < std::tie(o.cubierto, o.enHueco, o.lejos);
        }
    };
    std::optional<Sitio> mejor;
    for (int x : xs)
        for (int y : ys) {
            QPoint p(std::clamp(x, zona.left(), std::max(zona.left(), zona.right() + 1 - tam.width())),
                     std::clamp(y, zona.top(), std::max(zona.top(), zona.bottom() + 1 - tam.height())));
            const QRect r(p, tam);
            const Sitio s{p, sobre(r, ocupados), sobre(r, fuera) > 0, (p - deseado.topLeft()).manhattanLength()};
            if (!mejor || s < *mejor) mejor = s;
        }
    // Not worth a place elsewhere if it covers as much as the one meant.
    if (!mejor || mejor->cubierto >= enElDeseado) return std::nullopt;
    return mejor->p;
}

std::vector<PanelFlotante::Pantalla> PanelFlotante::pantallasDelSistema(int* principal) {
    std::vector<Pantalla> lista;
    *principal = -1;
    const auto pantallas = QGuiApplication::screens();
    for (int i = 0; i < pantallas.size(); ++i) {
        lista.push_back({QRectF(pantallas[i]->geometry()), QRectF(pantallas[i]->availableGeometry())});
        if (pantallas[i] == QGuiApplication::primaryScreen()) *principal = i;
    }
    return lista;
}

void PanelFlotante::mostrarCentrado(std::optional<QPointF> sinPuntero, const std::vector<QRect>& ocupados) {
    int principal = -1;
    const auto pantalla = pantallaDe(Pantallas::dondeMira(sinPuntero), pantallasDelSistema(&principal), principal);
    if (!pantalla) return;
    presentar(origenCentrado(pantalla->visible, tamanoMarco_), pantalla->visible, ocupados);
}

void PanelFlotante::mostrarJuntoAlRaton(std::optional<QPointF> sinPuntero, const std::vector<QRect>& ocupados) {
    // Where the pointer's place is not known (it is over a window the desktop keeps from us), a
    // card beside a stale place would open far from the owner: the screen's middle is nearer.
    const auto donde = VentanasEscritorio::puntero();
    if (!donde) {
        mostrarCentrado(sinPuntero, ocupados);
        return;
    }
    const QPointF raton = *donde;
    int principal = -1;
    const auto pantalla = pantallaDe(raton, pantallasDelSistema(&principal), principal);
    if (!pantalla) return;
    presentar(origenJuntoAlRaton(raton, pantalla->visible, tamanoMarco_), pantalla->visible, ocupados);
}

namespace {
const QMargins margenVidrio{int(kMargenTarjeta), int(kMargenTarjeta), int(kMargenTarjeta), int(kMargenTarjeta)};
}

QRect PanelFlotante::vidrio() const { return marco().marginsRemoved(margenVidrio); }

void PanelFlotante::apartarDe(const std::vector<QRect>& ocupados) {
    if (!isVisible()) return;
    const QRect ahora = vidrio();
    QScreen* s = QGuiApplication::screenAt(ahora.center());
    if (!s) return;
    const auto p = apartado(s->availableGeometry().marginsRemoved(margenVidrio), ahora, ocupados);
    if (!p || *p == ahora.topLeft()) return;
    const QPoint nuevo = pos() + (*p - ahora.topLeft());
    // Where it is asked to be from then on, as any move of the program's own.
    if (pedido_) pedido_ = nuevo;
    move(nuevo);
}

void PanelFlotante::presentar(QPointF origen, const QRectF& visible, const std::vector<QRect>& ocupados) {
    // The glass is what must not cover the others (its shadow may fall on them).
    QPoint sitio = origen.toPoint();
    const QRect vidrio = QRect(sitio, tamanoMarco_).marginsRemoved(margenVidrio);
    if (const auto p = apartado(visible.toAlignedRect().marginsRemoved(margenVidrio), vidrio, ocupados))
        sitio += *p - vidrio.topLeft();
    move(sitio + QPoint(recorte_.left(), recorte_.top()));
    show();
    VentanasEscritorio::comoTarjetaFlotante(this);
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

// ---------------------------------------------------------------------------------------------
// Tarjeta

namespace {

// 14 logical units whatever the screen's dots per inch.
QFont fuenteTitulo(const QWidget* w) { return Tipo::fuente(14, QFont::DemiBold, false, false, w); }

}  // namespace

Tarjeta::Tarjeta(QString titulo, QSizeF tam, std::function<void()> cerrar, QWidget* contenido, Esquema esquema,
                 QWidget* padre)
    : QWidget(padre), titulo_(std::move(titulo)), tam_(tam), cerrar_(std::move(cerrar)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(titulo_);
    Acceso::vista(this, esquema);
    auto* exterior = new QVBoxLayout(this);
    const int m = int(kMargenTarjeta);
    exterior->setContentsMargins(m, m, m, m);
    exterior->setSpacing(0);

    superficie_ = new QWidget(this);
    superficie_->setObjectName(QString::fromLatin1(kNombreSuperficie));
    superficie_->setFixedSize(tam.toSize());
    exterior->addWidget(superficie_);
    const FormaVidrio forma = FormaVidrio::redondeada(kRadioTarjeta);
    Vidrio(forma, esquema).aplicar(superficie_);
    SombraVidrio(esquema, kRadioTarjeta).aplicar(superficie_, forma);

    auto* pila = new QVBoxLayout(superficie_);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);

    fila_ = new QWidget(superficie_);
    fila_->setObjectName(QStringLiteral("filaTitulo"));
    auto* filaLayout = new QHBoxLayout(fila_);
    filaLayout->setContentsMargins(16, 14, 16, 8);
    auto* etiqueta = new QLabel(titulo_, fila_);
    etiqueta->setFont(fuenteTitulo(this));
    etiqueta->setObjectName(QStringLiteral("titulo"));
    etiqueta->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = etiqueta->palette();
    pal.setColor(QPalette::WindowText, Paleta(esquema).plena);
    etiqueta->setPalette(pal);
    filaLayout->addWidget(etiqueta);
    filaLayout->addStretch(1);
    auto* boton = BotonPintado::cerrar(24, 10, Paleta(esquema).tinta, fila_);
    connect(boton, &QAbstractButton::clicked, this, [this] {
        if (cerrar_) cerrar_();
    });
    boton_ = boton;
    filaLayout->addWidget(boton);
    fila_->installEventFilter(this);
    pila->addWidget(fila_);
    if (contenido) {
        contenido->setParent(superficie_);
        pila->addWidget(contenido, 1);
    } else {
        pila->addStretch(1);
    }
    setFixedSize(sizeHint());
}

QSize Tarjeta::sizeHint() const {
    return QSize(int(tam_.width() + 2 * kMargenTarjeta), int(tam_.height() + 2 * kMargenTarjeta));
}

bool Tarjeta::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto != fila_) return QWidget::eventFilter(objeto, evento);
    switch (evento->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(evento);
        if (e->button() != Qt::LeftButton) break;
        // The window manager moves the window when it can; otherwise follow the pointer ourselves.
        if (QWindow* w = window()->windowHandle(); w && w->startSystemMove()) return true;
        arrastrando_ = true;
        agarre_ = e->globalPosition().toPoint() - window()->pos();
        return true;
    }
    case QEvent::MouseMove:
        if (arrastrando_) {
            window()->move(static_cast<QMouseEvent*>(evento)->globalPosition().toPoint() - agarre_);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        arrastrando_ = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(objeto, evento);
}

// ---------------------------------------------------------------------------------------------
// Desplazable

Desplazable::Desplazable(QWidget* contenido, QWidget* padre) : QWidget(padre) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    desplaza_ = !CapturaW::activa;
    if (!desplaza_) {
        contenido->setParent(this);
        l->addWidget(contenido);
        return;
    }
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("desplazamiento"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The keyboard goes to what it holds, which it scrolls into view; not to the area itself.
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);
    // A thin handle over the glass, drawn only while the owner scrolls or points at it, so that
    // the card's text keeps its width; its foot stays clear of the card's rounded bottom corner.
    BarraSuperpuesta::poner(area, Qt::Vertical, Neutro::barra, QMargins(2, 2, 3, 18));
    area->setWidget(contenido);
    // setWidget turns the content's own fill on; in a translucent window that fill would wipe the
    // card's glass beneath it, leaving the list over nothing.
    contenido->setAutoFillBackground(false);
    l->addWidget(area);
}

// ---------------------------------------------------------------------------------------------
// FlowLayout

FlowLayout::FlowLayout(double espacio_, QWidget* padre) : QLayout(padre), espacio(espacio_) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    for (QLayoutItem* i : items_) delete i;
}

QSizeF FlowLayout::medir(const std::vector<QSizeF>& ideales, std::optional<double> ancho, double espacio) {
    const double W = ancho.value_or(300);
    double x = 0, y = 0, r = 0;
    for (const QSizeF& t : ideales) {
        if (x + t.width() > W && x > 0) {
            y += r + espacio;
            r = 0;
            x = 0;
        }
        r = std::max(r, t.height());
        x += t.width() + espacio;
    }
    return {W, y + r};
}

std::vector<QPointF> FlowLayout::colocar(const std::vector<QSizeF>& ideales, QRectF b, double espacio) {
    std::vector<QPointF> sitios;
    sitios.reserve(ideales.size());
    // QRectF::right() is left + width, the far edge of the bounds.
    double x = b.left(), y = b.top(), r = 0;
    for (const QSizeF& t : ideales) {
        if (x + t.width() > b.right() && x > b.left()) {
            y += r + espacio;
            r = 0;
            x = b.left();
        }
        sitios.emplace_back(x, y);
        r = std::max(r, t.height());
        x += t.width() + espacio;
    }
    return sitios;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }
int FlowLayout::count() const { return int(items_.size()); }
QLayoutItem* FlowLayout::itemAt(int i) const { return i >= 0 && i < count() ? items_[size_t(i)] : nullptr; }
QLayoutItem* FlowLayout::takeAt(int i) {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* item = items_[size_t(i)];
    items_.erase(items_.begin() + i);
    return item;
}

std::vector<QSizeF> FlowLayout::ideales() const {
    std::vector<QSizeF> t;
    for (QLayoutItem* i : items_) t.emplace_back(i->sizeHint());
    return t;
}

QSize FlowLayout::sizeHint() const { return medir(ideales(), std::nullopt, espacio).toSize(); }
QSize FlowLayout::minimumSize() const { return QSize(0, 0); }
int FlowLayout::heightForWidth(int ancho) const {
    return int(std::ceil(medir(ideales(), double(ancho), espacio).height()));
}

void FlowLayout::setGeometry(const QRect& r) {
    QLayout::setGeometry(r);
    const auto t = ideales();
    const auto sitios = colocar(t, QRectF(r), espacio);
    for (size_t i = 0; i < items_.size(); ++i)
        items_[i]->setGeometry(QRect(sitios[i].toPoint(), t[i].toSize()));
}
