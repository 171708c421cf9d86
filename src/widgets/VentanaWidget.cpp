#include "widgets/VentanaWidget.h"

#include "apariencia/AnilloTeclado.h"
#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "plataforma/ventanas/Compositor.h"
#include "plataforma/ventanas/Pantallas.h"
#include "plataforma/ventanas/VentanaFlotante.h"
#include "plataforma/ventanas/VentanasEscritorio.h"
#include "widgets/Catalogo.h"
#include "widgets/Proveedores.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace {

// A widget is a window of its own to a screen reader, named by its title and described by what it
// shows (not the unnamed filler a plain widget is).
QAccessibleInterface* accesible(const QString&, QObject* objeto) {
    if (auto* v = qobject_cast<VentanaWidget*>(objeto)) return new QAccessibleWidget(v, QAccessible::Window);
    return nullptr;
}

}  // namespace

VentanaWidget::VentanaWidget(QString tipo, FamiliaW familia, Reloj& reloj, QWidget* padre)
    // An ordinary window's type, as the floating ones: KDE hides a program's utility windows
    // while another program is active.
    : QWidget(padre, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::NoDropShadowWindowHint),
      tipo_(std::move(tipo)), familia_(familia), reloj_(reloj) {
    static const bool fabrica = (QAccessible::installFactory(accesible), true);
    Q_UNUSED(fabrica);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(Catalogo::buscar(tipo_) ? Catalogo::buscar(tipo_)->nombre : tipo_);
    setAccessibleName(windowTitle());
    // The desktop keeps it below and out of the window cycling, but the keyboard can still be
    // given to it (a click, the desktop's own ways): then its menu and its link are keys away.
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(Catalogo::tamano(familia_).toSize());
    // A compositor that comes or goes: the corners cut or see-through, painted again.
    VentanaFlotante::seguirCompositor(this, [this] {
        darForma();
        update();
    });
    // Screens that come, go or change: whole on one that exists, back at the owner's place as
    // soon as a screen shows it again.
    Pantallas::seguir(this, [this] {
        if (sitio_) ponerSitio(*sitio_);
    });
    recargar();
}

void VentanaWidget::ponerSitio(QPoint sitio) {
    sitio_ = sitio;
    const QPoint donde = Pantallas::dentro(QRect(sitio, size())).topLeft();
    if (donde != pos()) move(donde);
}

void VentanaWidget::darForma() {
    if (!isVisible()) return;
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()), kRadio, kRadio);
    VentanaFlotante::darForma(this, VentanaFlotante::region(forma));
}

void VentanaWidget::cambiarFamilia(FamiliaW familia) {
    if (familia == familia_) return;
    familia_ = familia;
    setFixedSize(Catalogo::tamano(familia_).toSize());
    darForma();
    recargar();
}

void VentanaWidget::ponerOscuro(bool oscuro) {
    if (oscuro == oscuro_) return;
    oscuro_ = oscuro;
    update();
}

void VentanaWidget::recargar() {
    const QDateTime ahora = reloj_.ahora();
    const DefinicionWidget* def = Catalogo::buscar(tipo_);
    pasos_.clear();
    Recarga recarga;
    if (def && def->deAgentes) {
        auto linea = ProveedorAgentes::timeline(ahora);
        for (auto& e : linea.entradas) pasos_.push_back({e.date, std::move(e.foto), e.indice});
        recarga = linea.recarga;
    } else {
        auto linea = Proveedor::timeline(nombreFamilia(familia_), Catalogo::tamano(familia_), ahora);
        for (auto& e : linea.entradas) pasos_.push_back({e.date, std::move(e.foto), 0});
        recarga = linea.recarga;
    }
    ++recargas_;
    proximaRecarga_ = ::proximaRecarga(recarga, pasos_.empty() ? ahora : pasos_.back().date, ahora);
    siguienteRecarga_ = reloj_.programar(double(ahora.msecsTo(proximaRecarga_)) / 1000.0, this, [this] { recargar(); });
    seguir();
}

void VentanaWidget::seguir() {
    const QDateTime ahora = reloj_.ahora();
    actual_ = 0;
    for (size_t i = 0; i < pasos_.size(); ++i)
        if (pasos_[i].date <= ahora) actual_ = i;
    describir();
    siguientePaso_.cancelar();
    if (actual_ + 1 < pasos_.size()) {
        const double espera = double(ahora.msecsTo(pasos_[actual_ + 1].date)) / 1000.0;
        siguientePaso_ = reloj_.programar(espera, this, [this] { seguir(); });
    }
    update();
}

const Instantanea& VentanaWidget::foto() const {
    return pasos_.empty() ? Instantanea::vacia() : pasos_[actual_].foto;
}

qint64 VentanaWidget::indice() const { return pasos_.empty() ? 0 : pasos_[actual_].indice; }

void VentanaWidget::showEvent(QShowEvent*) {
    // Without a compositor there is no transparency: the rounded corners are cut out of the
    // window; with one they show what lies beneath and let its clicks through. Looked at afresh
    // on every showing.
    darForma();
    VentanasEscritorio::comoWidgetDeEscritorio(this);
}

void VentanaWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()), kRadio, kRadio);
    // Cut to shape, the window keeps exactly the pixels whose centres lie inside the outline: an
    // antialiased edge would blend them with nothing and leave a dark fringe, so the edge is then
    // drawn as the window's shape cuts it.
    p.setRenderHint(QPainter::Antialiasing, Compositor::visto());
    p.setClipPath(forma);
    p.setRenderHint(QPainter::Antialiasing);
    zonas_.clear();
    Catalogo::pintar(p, QRectF(rect()), tipo_, familia_, foto(), indice(), oscuro_, &zonas_, reloj_.ahora());
    if (anillo_ && hasFocus()) {
        // The keyboard's ring, just inside the edge.
        QPainterPath linea;
        linea.addRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), kRadio - 2.5, kRadio - 2.5);
        AnilloTeclado::pintar(p, linea, oscuro_ ? Esquema::oscuro : Esquema::claro);
    }
    if (aviso_.isEmpty()) return;
    // A card at the widget's foot in the widget's own ink, its words in the other scheme's ink, so
    // that it stands out of the widget in both.
    QFont f = font();
    f.setPointSizeF(10.5);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    const QRectF caja = QRectF(rect()).adjusted(10, 10, -10, -10);
    const int banderas = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter;
    const QRectF texto = p.boundingRect(caja.adjusted(12, 0, -12, 0), banderas, aviso_);
    const QRectF fondo(caja.left(), caja.bottom() - texto.height() - 20, caja.width(), texto.height() + 20);
    p.setPen(Qt::NoPen);
    const Esquema esquema = oscuro_ ? Esquema::oscuro : Esquema::claro;
    const Esquema otro = oscuro_ ? Esquema::claro : Esquema::oscuro;
    p.setBrush(Colores::conAlfa(Paleta(esquema).tinta, (oscuro_ ? 240 : 235) / 255.0));
    p.drawRoundedRect(fondo, 12, 12);
    p.setPen(Paleta(otro).tinta);
    p.drawText(fondo.adjusted(12, 10, -12, -10), banderas, aviso_);
}

void VentanaWidget::describir() {
    const QString texto = aviso_.isEmpty() ? Catalogo::enPalabras(tipo_, familia_, foto(), indice()) : aviso_;
    if (texto == accessibleDescription()) return;
    setAccessibleDescription(texto);
    QAccessibleEvent cambio(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&cambio);
}

void VentanaWidget::avisar(const QString& texto) {
    aviso_ = texto;
    describir();
    update();
    finAviso_ = reloj_.programar(kSegundosAviso, this, [this] {
        aviso_.clear();
        describir();
        update();
    });
}

void VentanaWidget::keyPressEvent(QKeyEvent* e) {
    // The menu where the widget stands, not where the pointer happens to be.
    if (e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier)) {
        Q_EMIT customContextMenuRequested(QPoint(width() / 2, height() / 3));
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (const auto url = Catalogo::enlace(tipo_); url && alAbrir) alAbrir(*url);
        return;
    }
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        // Each widget is a window of its own: the host moves the keyboard from one to the next.
        const int paso = e->key() == Qt::Key_Right || e->key() == Qt::Key_Down ? 1
                         : e->key() == Qt::Key_Left || e->key() == Qt::Key_Up  ? -1
                                                                                : 0;
        if (paso && alPasar) {
            alPasar(paso);
            return;
        }
        if (e->key() == Qt::Key_Escape && alSoltar) {
            alSoltar();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

bool VentanaWidget::focusNextPrevChild(bool siguiente) {
    if (!alPasar) return QWidget::focusNextPrevChild(siguiente);
    alPasar(siguiente ? 1 : -1);
    return true;
}

void VentanaWidget::focusInEvent(QFocusEvent* e) {
    anillo_ = e->reason() != Qt::MouseFocusReason;
    // Reached from the keyboard, it shows in front while it has it, with its ring.
    if (anillo_ && !delante_) {
        delante_ = true;
        VentanasEscritorio::widgetDelante(this, true);
    }
    update();
    QWidget::focusInEvent(e);
}

void VentanaWidget::focusOutEvent(QFocusEvent* e) {
    anillo_ = false;
    if (delante_) {
        delante_ = false;
        VentanasEscritorio::widgetDelante(this, false);
    }
    update();
    QWidget::focusOutEvent(e);
}

void VentanaWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pulsado_ = true;
    arrastrando_ = false;
    inicioPulsacion_ = e->globalPosition().toPoint();
    agarre_ = inicioPulsacion_ - pos();
}

void VentanaWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!pulsado_) return;
    const QPoint aqui = e->globalPosition().toPoint();
    if (!arrastrando_ && (aqui - inicioPulsacion_).manhattanLength() >= QApplication::startDragDistance())
        arrastrando_ = true;
    if (arrastrando_) move(aqui - agarre_);
}

void VentanaWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pulsado_) return QWidget::mouseReleaseEvent(e);
    pulsado_ = false;
    if (arrastrando_) {
        arrastrando_ = false;
        Q_EMIT movido();
        return;
    }
    if (const auto url = Catalogo::enlaceEn(zonas_, e->position()); url && alAbrir) alAbrir(*url);
}
