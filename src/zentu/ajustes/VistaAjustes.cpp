/*
 * Lays out and runs the settings window's content: a sidebar, a one-point divider and a scroll
 * area holding a title, a subtitle and five panes, of which mostrarSeccion shows one. construir
 * builds the whole tree and runs again on every scheme change, and colocar sizes it from
 * disposicion on every resize. The view owns two voice states, the sidebar's orb and the island
 * pane's sample. Timers from reloj_ wake them for a few seconds and then put them back to rest.
 * The background is computed pixel by pixel in fondo and cached until the size, pixel ratio or
 * scheme changes.
 */
#include "zentu/ajustes/VistaAjustes.h"

#include "plataforma/sesion/Privacidad.h"
#include "zentu/ajustes/BarraAjustes.h"
#include "zentu/ajustes/EquipoAgentes.h"
#include "zentu/ajustes/PanelAtajos.h"
#include "zentu/ajustes/PanelCuenta.h"
#include "zentu/ajustes/PanelEstado.h"
#include "zentu/ajustes/PanelLaIsla.h"
#include "zentu/ajustes/PanelLlamadas.h"
#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "compartido/Atajo.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Vidrio.h"
#include "zentu/controles/Acceso.h"
#include "compartido/Permisos.h"
#include "zentu/controles/BarraSuperpuesta.h"
#include "zentu/controles/Pildora.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using Colores::conOpacidad;
using Tipo::fuente;

namespace {

// The window's two small orbs start already in their listening pose.
void preparar(EstadoVoz& e, bool visible, bool quieto) {
    e.setVisible(visible);
    e.setQuieto(quieto);
    // With the listening phase and a raw level of 0.45 set, avanzar is called with i / 30 for i
    // from 0 to 44, 45 calls in all, so the orb already has a pose when it is first drawn.
    e.setFase(Fase::escuchando);
    e.nivelBruto = 0.45;
    for (int i = 0; i < 45; ++i) e.avanzar(i / 30.0);
}

class Divisor : public QWidget {
public:
    Divisor(Esquema esquema, QWidget* padre) : QWidget(padre), esquema_(esquema) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // 0.2 × 0.4 gives the one-point line the text colour at 8% opacity.
        p.fillRect(rect(), conOpacidad(Paleta(esquema_).texto, 0.2 * 0.4));
    }

private:
    Esquema esquema_;
};

}  // namespace

VistaAjustes::Disposicion VistaAjustes::disposicion(double ancho, double alto) {
    Disposicion d;
    // Above 640 points of height the layout grows with the window. At 1000 × 800 the preview is
    // 0.26 × 800 = 208 (held within 112…300), the top margin is max(80, 40) = 80, and the column
    // is min(920, 880) = 880 wide at x = 60.
    d.grande = alto > 640;
    if (d.grande) {
        d.altoPrevia = std::min(std::max(0.26 * alto, 112.0), 300.0);
        d.margenSuperior = std::max(0.1 * alto, 40.0);
        d.tamTitulo = 32;
        d.tamSubtitulo = 14.5;
        d.espacioCabecera = 26;
        d.ancho = std::max(0.0, std::min(ancho - 80, 880.0));
        d.x = (ancho - d.ancho) / 2;
    } else {
        // Smaller windows keep 34 on each side and leave the other fields of Disposicion at their
        // defaults.
        d.ancho = std::max(0.0, ancho - 68);
        d.x = 34;
    }
    return d;
}

QString VistaAjustes::subtitulo(SeccionAjustes s) {
    switch (s) {
    // The status pane has no subtitle; mostrarSeccion hides the label when the text is empty.
    case SeccionAjustes::estado: return {};
    case SeccionAjustes::atajos: return QStringLiteral("Llama a Zentu desde cualquier sitio, sin tocar el ratón.");
    case SeccionAjustes::isla: return QStringLiteral("Cómo se ve y se oye Zentu en tu escritorio.");
    case SeccionAjustes::llamadas: return QStringLiteral("Cuándo pueden sonar tus agentes en este equipo.");
    case SeccionAjustes::cuenta: return QStringLiteral("El negocio con el que trabaja este equipo.");
    }
    // This covers values outside the listed sections.
    return {};
}

QStringList VistaAjustes::teclas(const Combinacion& comb) { return comb.piezas(); }

VistaAjustes::VistaAjustes(ModeloAjustes& modelo, SeccionAjustes seccion, Esquema esquema, Reloj& reloj, QWidget* padre)
    : QWidget(padre), m_(modelo), voz_(modelo.voz()), reloj_(reloj), esquema_(esquema), seccion_(seccion) {
    // The screen probe is a member so that it can be replaced; by default it calls
    // Permiso::probarPantalla.
    probarPantalla = [] { return Permiso::probarPantalla(); };
    foto_ = leerFoto();
    // The sidebar orb starts hidden and moving, and the sample starts visible and still; the
    // timers below change both.
    preparar(orbeBarra_, false, false);
    preparar(muestra_, true, true);
    setMinimumSize(760, 520);
    Acceso::vista(this, esquema_);
    construir();

    // When the window shows again, the snapshot is reread, the microphone checked and the orb kept
    // awake for 4 s. When it hides, the orb is hidden and the sample stilled, so nothing goes on
    // animating.
    connect(&m_, &ModeloAjustes::ventanaVisibleCambio, this, [this] {
        if (m_.ventanaVisible()) {
            releerFoto();
            probarMicrofono();
            despertarOrbe(4);
        } else {
            orbeBarra_.setVisible(false);
            muestra_.setQuieto(true);
        }
    });
    // A scale change wakes the sample for 2 s, so the preview's pill is seen moving at its new
    // size.
    connect(&voz_, &EstadoVoz::escalaCambio, this, [this] { despertarMuestra(2); });
    programarRefresco();
    probarMicrofono();
}

VistaAjustes::~VistaAjustes() = default;

void VistaAjustes::construir() {
    // Rebuilding deletes the previous tree with all its panes, and the connections whose receivers
    // were those panes go with them.
    delete raiz_;
    raiz_ = new QWidget(this);
    raiz_->setGeometry(rect());
    auto* fila = new QHBoxLayout(raiz_);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(0);

    // The sidebar is bound to orbeBarra_, which belongs to the view and so outlives each rebuild.
    barra_ = new BarraAjustes(m_, orbeBarra_, esquema_, reloj_, raiz_);
    barra_->setSeccion(seccion_);
    barra_->alElegir = [this](SeccionAjustes s) { setSeccion(s); };
    // Pointing at the orb shows it; leaving it keeps it awake for 1.5 s more.
    barra_->alEntrarOrbe = [this] { orbeBarra_.setVisible(true); };
    barra_->alSalirOrbe = [this] { despertarOrbe(1.5); };
    fila->addWidget(barra_);
    divisor_ = new Divisor(esquema_, raiz_);
    fila->addWidget(divisor_);

    auto* desplazable = new QScrollArea(raiz_);
    desplazable->setFrameShape(QFrame::NoFrame);
    desplazable->setWidgetResizable(true);
    // The keyboard goes to the pane's controls, which it scrolls into view; not to the area itself.
    desplazable->setFocusPolicy(Qt::NoFocus);
    desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    desplazable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A thin handle over the window's background, drawn only while the owner scrolls or points at
    // it, so that the pane keeps its width; none while the pane fits the window.
    BarraSuperpuesta::poner(desplazable, Qt::Vertical, conOpacidad(Paleta(esquema_).texto, 0.28), QMargins(2, 4, 2, 4), reloj_);
    desplazable->setAutoFillBackground(false);
    desplazable->viewport()->setAutoFillBackground(false);
    area_ = desplazable;
    auto* lienzo = new QWidget;
    lienzo->setAutoFillBackground(false);
    auto* exterior = new QVBoxLayout(lienzo);
    columna_ = new QWidget(lienzo);
    // The column is held at the top and the stretch below it takes the rest of the height, so a
    // short pane is not spread out.
    exterior->addWidget(columna_, 0, Qt::AlignTop);
    exterior->addStretch(1);
    auto* col = new QVBoxLayout(columna_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    titulo_ = etiquetaPlana(QString(), fuente(26, QFont::DemiBold, true), Paleta(esquema_).texto);
    col->addWidget(titulo_);
    // The column's items are, in order, the title, a 4-point gap, the subtitle and an 18-point
    // gap. colocar reaches that last gap as item 3 to resize it, so this order must be kept.
    col->addSpacing(4);
    subtitulo_ = etiquetaPlana(QString(), fuente(13), Paleta(esquema_).textoSecundario, Lineas::varias);
    col->addWidget(subtitulo_);
    col->addSpacing(18);
    capas_ = new QVBoxLayout;
    capas_->setSpacing(0);
    col->addLayout(capas_);

    estado_ = new PanelEstado(m_, esquema_, columna_);
    atajos_ = new PanelAtajos(m_, esquema_, columna_);
    connect(atajos_, &PanelAtajos::cambioGnome, this, &VistaAjustes::mostrarSeccion);
    // A portal that refuses the keys after all changes what the pane's subtitle can promise.
    connect(&m_.atajos(), &Atajos::registroCambio, this, &VistaAjustes::mostrarSeccion, Qt::UniqueConnection);
    isla_ = new PanelLaIsla(m_, muestra_, esquema_, columna_);
    llamadas_ = new PanelLlamadas(m_, esquema_, columna_);
    cuenta_ = new PanelCuenta(m_, esquema_, columna_);
    for (QWidget* p : std::initializer_list<QWidget*>{estado_, atajos_, isla_, llamadas_, cuenta_}) capas_->addWidget(p);
    // The new status pane gets the snapshot and the notice that the view keeps across rebuilds.
    estado_->setFoto(foto_);
    estado_->setAviso(aviso_);
    estado_->equipo()->alAviso = [this](const QString& t) { mostrarAviso(t); };
    estado_->equipo()->alReleer = [this] { releerFoto(); };
    desplazable->setWidget(lienzo);
    lienzo->setAutoFillBackground(false);  // the window's own background shows through
    fila->addWidget(desplazable, 1);
    raiz_->show();
    // The subtitle and pane visibility are set first, then colocar sizes everything.
    mostrarSeccion();
    colocar();
}

void VistaAjustes::setEsquema(Esquema esquema) {
    // Widgets take their colours when they are built, so a new scheme rebuilds the whole tree; the
    // same scheme does nothing.
    if (esquema == esquema_) return;
    esquema_ = esquema;
    Acceso::vista(this, esquema_);
    construir();
    update();
}

void VistaAjustes::setSeccion(SeccionAjustes seccion) {
    if (seccion == seccion_) return;
    seccion_ = seccion;
    barra_->setSeccion(seccion);
    mostrarSeccion();
    // Only the island section animates the sample, for 4 s; any other section stills it.
    if (seccion == SeccionAjustes::isla)
        despertarMuestra(4);
    else
        muestra_.setQuieto(true);
}

void VistaAjustes::mostrarSeccion() {
    titulo_->setText(BarraAjustes::titulo(seccion_));
    QString sub = subtitulo(seccion_);
    // Hot keys the session never delivers: the shortcuts pane's promise gives way to the reason.
    Privacidad& sistema = Privacidad::actual();
    const bool delEscritorio = seccion_ == SeccionAjustes::atajos && m_.atajos().decideElEscritorio();
    // The shortcuts subtitle can give way to one reason. Either the desktop decides the keys, or
    // the session does not allow global keys (with wording for wayland), and then
    // atajos_->avisoConGnome() takes over when conGnome() holds. Only the plain no-keys reason is
    // drawn in the warning colour.
    const bool sinTeclas = seccion_ == SeccionAjustes::atajos && !delEscritorio && !sistema.teclasGlobalesPermitidas();
    if (sinTeclas) sub = PanelAtajos::avisoSinTeclas(sistema.sesion() == Privacidad::Sesion::wayland);
    if (delEscritorio) sub = PanelAtajos::avisoDelEscritorio(m_.atajos().dondeSeCambian());
    const bool conGnome = sinTeclas && atajos_->conGnome();
    if (conGnome) sub = atajos_->avisoConGnome();
    QPalette pal = subtitulo_->palette();
    pal.setColor(QPalette::WindowText, sinTeclas && !conGnome ? Paleta(esquema_).aviso : Paleta(esquema_).textoSecundario);
    subtitulo_->setPalette(pal);
    subtitulo_->setText(sub);
    subtitulo_->setVisible(!sub.isEmpty());
    estado_->setVisible(seccion_ == SeccionAjustes::estado);
    atajos_->setVisible(seccion_ == SeccionAjustes::atajos);
    isla_->setVisible(seccion_ == SeccionAjustes::isla);
    llamadas_->setVisible(seccion_ == SeccionAjustes::llamadas);
    cuenta_->setVisible(seccion_ == SeccionAjustes::cuenta);
    // Spacing between a pane's items differs by pane; the panes carry their own.
    colocar();
}

void VistaAjustes::colocar() {
    if (raiz_) raiz_->setGeometry(rect());
    if (!area_) return;
    // The column's space is the width left after the sidebar and the one-point divider, never less
    // than zero.
    const double w = std::max(0, width() - BarraAjustes::ancho - 1);
    const double h = height();
    disp_ = disposicion(w, h);
    auto* exterior = static_cast<QVBoxLayout*>(columna_->parentWidget()->layout());
    const int izquierda = int(std::floor(disp_.x));
    // The margins place the column: floor(x) on the left, what remains of w on the right and 24 at
    // the bottom. At w = 1000 in the large layout that is 60 left and 1000 − 60 − 880 = 60 right.
    exterior->setContentsMargins(izquierda, int(std::round(disp_.margenSuperior)), int(w) - izquierda - int(disp_.ancho), 24);
    columna_->setFixedWidth(int(disp_.ancho));
    titulo_->setFont(fuente(disp_.tamTitulo, QFont::DemiBold, true));
    subtitulo_->setFont(fuente(disp_.tamSubtitulo));
    auto* col = static_cast<QVBoxLayout*>(columna_->layout());
    if (auto* espacio = col->itemAt(3)->spacerItem()) {
        espacio->changeSize(0, int(disp_.espacioCabecera), QSizePolicy::Minimum, QSizePolicy::Fixed);
        col->invalidate();
    }
    // The status pane turns large once the preview would exceed 112. The island preview takes the
    // computed height only in the large layout; otherwise it takes the base 112.
    estado_->setGrande(disp_.altoPrevia > 112);
    isla_->setAltoPrevia(disp_.grande ? disp_.altoPrevia : 112);
}

void VistaAjustes::resizeEvent(QResizeEvent*) { colocar(); }

QImage VistaAjustes::fondo(QSize logico, qreal dpr, Esquema esquema) {
    const QSize px = (QSizeF(logico) * dpr).toSize();
    QImage img(px, QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    // An empty size returns the image as it is, without going through the loops.
    if (px.isEmpty()) return img;
    const bool oscuro = esquema == Esquema::oscuro;
    struct Brillo {
        float r, g, b, alfa;
        float cx, cy, radio;  // in the view's units
    };
    const auto brillo = [&](QColor c, float alfa, QPointF unidad, float radio) {
        return Brillo{float(c.redF()), float(c.greenF()), float(c.blueF()), alfa,
                      float(unidad.x() * logico.width()), float(unidad.y() * logico.height()), radio};
    };
    // The glows are placed as fractions of the view: lime near the top-left at (8%, 5%) with
    // radius 420, and turquoise at the bottom-right (95%, 100%) with radius 460.
    const Brillo brillos[] = {brillo(Pildora::lima, oscuro ? 0.10f : 0.16f, {0.08, 0.05}, 420),
                              brillo(Pildora::turquesa, oscuro ? 0.09f : 0.12f, {0.95, 1.0}, 460)};
    const float base[3] = {oscuro ? 0.055f : 0.95f, oscuro ? 0.06f : 0.955f, oscuro ? 0.075f : 0.965f};
    // The glows are worked out in floating point and rounded with a little noise of their own
    // (two uniform draws: a triangle of ±1 step), so that the slow slopes of a light glow show no
    // rings where 8-bit colour steps would fall. The noise is a fixed tile, made once from a
    // hash: the same picture every time, and too faint for its repetition to show.
    constexpr int lado = 64;
    static const std::vector<float> ruido = [] {
        std::vector<float> r(size_t(lado) * lado * 3);
        for (size_t i = 0; i < r.size(); ++i) {
            uint32_t h = uint32_t(i) * 0x8da6b343u + 0x2545f491u;
            h ^= h >> 15;
            h *= 0x2c1b3c6du;
            h ^= h >> 12;
            h *= 0x297a2d39u;
            h ^= h >> 15;
            // Two uniform draws in [0, 1) minus 1 give a triangular value in [−1, 1); the added
            // 0.5 turns the later truncation into rounding to nearest.
            r[i] = float(h & 0xffff) / 65536.0f + float(h >> 16) / 65536.0f - 1.0f + 0.5f;  // + 0.5: rounding
        }
        return r;
    }();
    // paso converts device pixels to view units, and each pixel is sampled at its centre: at ratio
    // 2, pixel 3 sits at 1.75.
    const float paso = 1.0f / float(dpr);
    for (int y = 0; y < px.height(); ++y) {
        auto* fila = reinterpret_cast<QRgb*>(img.scanLine(y));
        const float ly = (float(y) + 0.5f) * paso;
        const float* ruidoFila = ruido.data() + size_t(y % lado) * lado * 3;
        float dy2[2];
        // Each glow's squared vertical distance is worked out once per row.
        for (int k = 0; k < 2; ++k) dy2[k] = (ly - brillos[k].cy) * (ly - brillos[k].cy);
        for (int x = 0; x < px.width(); ++x) {
            const float lx = (float(x) + 0.5f) * paso;
            float c[3] = {base[0], base[1], base[2]};
            for (int k = 0; k < 2; ++k) {
                const Brillo& b = brillos[k];
                const float d2 = (lx - b.cx) * (lx - b.cx) + dy2[k];
                if (d2 >= b.radio * b.radio) continue;
                // The glow falls off linearly with distance. In the dark scheme, a pixel 210 from
                // the lime centre gets 0.10 × (1 − 210/420) = 0.05, which moves its colour 5%
                // toward lime.
                const float a = b.alfa * (1.0f - std::sqrt(d2) / b.radio);
                c[0] += (b.r - c[0]) * a;
                c[1] += (b.g - c[1]) * a;
                c[2] += (b.b - c[2]) * a;
            }
            const float* n = ruidoFila + (x % lado) * 3;
            int v[3];
            // Adding 1 before the cast and subtracting it after makes int() floor values between
            // −1 and 0 instead of truncating them to zero, so the noise can move a channel down as
            // well as up; clamp keeps 0…255.
            for (int k = 0; k < 3; ++k) v[k] = std::clamp(int(c[k] * 255.0f + n[k] + 1.0f) - 1, 0, 255);
            fila[x] = qRgb(v[0], v[1], v[2]);
        }
    }
    return img;
}

void VistaAjustes::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The pixels really painted: the screen's, or those of a picture the view is rendered into.
    const qreal escala = std::abs(p.deviceTransform().m11());
    const qreal dpr = escala > 0 ? escala : devicePixelRatioF();
    // The cached picture is redrawn only when the size, pixel ratio or scheme differs from the one
    // it was made for.
    if (fondo_.isNull() || fondo_.deviceIndependentSize() != QSizeF(size()) || fondo_.devicePixelRatio() != dpr ||
        fondoEsquema_ != esquema_) {
        fondo_ = fondo(size(), dpr, esquema_);
        fondoEsquema_ = esquema_;
    }
    p.drawImage(QPointF(0, 0), fondo_);
}

void VistaAjustes::showEvent(QShowEvent*) {
    // Each showing reloads the calls preference, the snapshot and the sidebar's account, wakes the
    // orb for 4 s and probes the screen permission.
    m_.cargarLlamadas();
    releerFoto();
    barra_->actualizarCuenta();
    despertarOrbe(4);
    probarYContar();
    // Shown again, the window's keyboard comes back where it was; on a tab other than the page
    // shown (left there with the arrows), it would name one page while another shows: it goes to
    // the tab of the page shown.
    QPointer<VistaAjustes> yo(this);
    // Queued so it runs after the show has settled focus, and dropped through the QPointer if the
    // view is gone. Focus moves to the shown section's tab only when nothing has focus or a button
    // sharing that tab's parent has it, so focus elsewhere is kept.
    QMetaObject::invokeMethod(this, [yo] {
        if (!yo || !yo->barra_) return;
        QAbstractButton* elegida = yo->barra_->fila(yo->seccion_);
        QWidget* foco = yo->window()->focusWidget();
        if (elegida && foco != elegida && (!foco || (qobject_cast<QAbstractButton*>(foco) &&
                                                     foco->parentWidget() == elegida->parentWidget())))
            elegida->setFocus(Qt::OtherFocusReason);
    }, Qt::QueuedConnection);
}

void VistaAjustes::keyPressEvent(QKeyEvent* evento) {
    // Esc puts the settings away, as it does the chat and the cards; what takes Esc for itself
    // (the key recorder, a question being asked) has had it first.
    if (evento->key() == Qt::Key_Escape && !(evento->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        window()->close();
        evento->accept();
        return;
    }
    QWidget::keyPressEvent(evento);
}

// Hiding the view calls the model's parar.
void VistaAjustes::hideEvent(QHideEvent*) { m_.parar(); }

void VistaAjustes::releerFoto() {
    // Without a reader the snapshot is the empty one; the status pane only receives it once it
    // exists.
    foto_ = leerFoto ? leerFoto() : Instantanea::vacia();
    if (estado_) estado_->setFoto(foto_);
}

void VistaAjustes::mostrarAviso(const QString& texto) {
    aviso_ = texto;
    estado_->setAviso(aviso_);
    // The timer clears the notice only if it still has the same text, so a newer notice shown
    // meanwhile stays up for its own full time.
    borrarAviso_ = reloj_.programar(segundosAviso, this, [this, texto] {
        if (aviso_ != texto) return;
        aviso_.reset();
        estado_->setAviso(aviso_);
    });
}

void VistaAjustes::despertarOrbe(double segundos) {
    orbeBarra_.setVisible(true);
    dormirOrbe_ = reloj_.programar(segundos, this, [this] { orbeBarra_.setVisible(false); });
}

void VistaAjustes::despertarMuestra(double segundos) {
    muestra_.setQuieto(false);
    dormirMuestra_ = reloj_.programar(segundos, this, [this] { muestra_.setQuieto(true); });
}

void VistaAjustes::programarRefresco() {
    // Scheduling the next run before refreshing keeps the refresh repeating every
    // segundosRefresco, whatever refrescar does.
    refresco_ = reloj_.programar(segundosRefresco, this, [this] {
        programarRefresco();
        refrescar();
    });
}

void VistaAjustes::refrescar() {
    // Refreshing happens only while the status section is chosen and both the window and the view
    // are visible.
    if (seccion_ != SeccionAjustes::estado || !m_.ventanaVisible() || !isVisible()) return;
    releerFoto();
    probarMicrofono();
    probarYContar();
}

void VistaAjustes::probarMicrofono() {
    QPointer<VistaAjustes> vivo(this);
    // A late answer that arrives after the view is destroyed is ignored.
    Permiso::probarMicrofono(this, [vivo] {
        if (vivo && vivo->estado_) vivo->estado_->actualizarPermisos();
    });
}

QCoro::Task<void> VistaAjustes::probarYContar() {
    QPointer<VistaAjustes> vivo(this);
    if (probarPantalla) co_await probarPantalla();
    // The view may be gone once the probe finishes; only if it is still alive is the finished
    // probe counted and the status pane's permissions updated.
    if (!vivo) co_return;
    ++permisosVistos_;
    estado_->actualizarPermisos();
}
