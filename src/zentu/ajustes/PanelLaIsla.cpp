/*
 * Builds the island settings pane: a preview that paints a hidden pill, scaled, over a gradient,
 * and below it a card with the size slider, its percentage and three switch rows, then a link that
 * puts the island back. The slider writes the scale through the voice state's setEscala. Its
 * escalaCambio signal then springs the preview to the new scale and, through actualizar, moves the
 * slider and the label, so the model alone decides what is shown. The switch rows also only ask
 * the model, and actualizar shows the model's values whenever it signals cambio.
 */
#include "zentu/ajustes/PanelLaIsla.h"

#include "zentu/ajustes/ModeloAjustes.h"
#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "compartido/Atajo.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Vidrio.h"
#include "zentu/controles/Recuadro.h"
#include "zentu/controles/Separador.h"
#include "zentu/controles/FilaInterruptor.h"
#include "compartido/EstadoVoz.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Pildora.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

using Colores::conAlfa;
using Colores::conOpacidad;
using Tipo::fuente;

// ---------------------------------------------------------------------------------------------

PreviaIsla::PreviaIsla(EstadoVoz& muestra, EstadoVoz& voz, Esquema esquema, QWidget* padre)
    : QWidget(padre), muestra_(muestra), voz_(voz), esquema_(esquema), mostrada_(escala(112, voz.escala())) {
    // The pill is drawn into this view, scaled; it never takes clicks here.
    pildora_ = new Pildora(muestra_, nullptr);
    // The preview is the pill's parent, so the pill is deleted with it. Hidden, the pill is only
    // ever seen through render() in paintEvent.
    pildora_->setParent(this);
    pildora_->hide();
    pildora_->setEsquema(esquema);
    pildora_->setPuntoQuieto(true);
    // This size, taken once from the size hint, is the unscaled area that paintEvent renders;
    // multiplied by mostrada_ it gives the size drawn.
    pildora_->resize(pildora_->sizeHint());
    // Every action callback is an empty lambda, so anything the pill fires from inside the preview
    // does nothing.
    pildora_->alSilenciar = pildora_->alTerminar = pildora_->alVerEnChat = pildora_->alContestar =
        pildora_->alRechazar = pildora_->alNotaDeVoz = pildora_->alConversar = [] {};
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 112 is the base height that escala() divides by; alto_ starts at the same value and setAlto
    // changes both.
    setFixedHeight(112);
    // The spring runs for 350 ms with OutBack, which overshoots the target a little before
    // settling, so a new size bounces into place.
    resorte_.setDuration(350);
    resorte_.setEasingCurve(QEasingCurve::OutBack);
    connect(&resorte_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        mostrada_ = v.toDouble();
        update();
    });
    // stop() comes first and mostrada_ holds the last frame's value, so the spring restarts from
    // the scale shown at that moment, even mid-animation. The target uses the current height
    // alto_.
    connect(&voz_, &EstadoVoz::escalaCambio, this, [this] {
        resorte_.stop();
        resorte_.setStartValue(mostrada_);
        resorte_.setEndValue(escala(alto_, voz_.escala()));
        resorte_.start();
    });
    // The orb inside the hidden pill asks no one to redraw; this view does while it may move.
    cuadros_ = new QTimer(this);
    // 33 ms gives about 30 repaints a second; each one re-renders the pill and so picks up the
    // orb's motion.
    cuadros_->setInterval(33);
    connect(cuadros_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // The timer runs only while the sample is visible and not still. Either way one repaint
    // follows, so a frozen or hidden pose is drawn; the call at the end sets the timer's starting
    // state.
    auto seguir = [this] {
        if (muestra_.visible() && !muestra_.quieto())
            cuadros_->start();
        else
            cuadros_->stop();
        update();
    };
    connect(&muestra_, &EstadoVoz::quietoCambio, this, seguir);
    connect(&muestra_, &EstadoVoz::visibleCambio, this, seguir);
    seguir();
}

// The pill takes 62% of the island's scale at the base height of 112 and grows in proportion to
// the height: height 112 and scale 1.0 give 0.62; height 224 and scale 1.4 give 224 × 0.868 / 112
// = 1.736.
double PreviaIsla::escala(double alto, double escalaIsla) { return alto * (escalaIsla * 0.62) / 112.0; }

QPointF PreviaIsla::origenPildora() const {
    // Subtracting the scaled capsule centre from the preview's centre puts the capsule, not the
    // pill's whole frame, in the middle: a 400×112 preview (centre 200, 56), a capsule centred at
    // (100, 60) and scale 0.62 give an origin of (138, 18.8).
    return QRectF(rect()).center() - Pildora::marcoCapsula(muestra_).center() * mostrada_;
}

QRectF PreviaIsla::marcoCapsula() const {
    const QRectF c = Pildora::marcoCapsula(muestra_);
    // Uses the same mapping as the drawing in paintEvent, origin plus the scaled offset, so the
    // rectangle matches where the capsule really appears.
    return QRectF(origenPildora() + c.topLeft() * mostrada_, c.size() * mostrada_);
}

void PreviaIsla::setAlto(double alto) {
    alto_ = alto;
    setFixedHeight(int(std::round(alto)));
    // A height change jumps straight to its scale; the running spring is stopped so it cannot
    // later overwrite mostrada_ with a value for the old height.
    resorte_.stop();
    mostrada_ = escala(alto_, voz_.escala());
    update();
}

void PreviaIsla::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    QPainterPath forma;
    // The rounded clip of radius 16 shapes both the gradient and the pill drawn over it.
    forma.addRoundedRect(r, 16, 16);
    p.setClipPath(forma);
    const Paleta pal(esquema_);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, pal.muestraDesde);
    g.setColorAt(1, pal.muestraHasta);
    p.fillRect(r, g);
    // The pill, rendered at the device's resolution for its scale, with its capsule centred in
    // the frame (the pill's root frame keeps room above and below it for its bubbles).
    // The pixels really painted: the screen's, or those of a picture the view is rendered into.
    const qreal escalaPintada = std::abs(p.deviceTransform().m11());
    // m11 can be negative under a mirroring transform, hence abs; when it is zero, the widget's
    // own pixel ratio is used instead.
    const qreal dpr = escalaPintada > 0 ? escalaPintada : devicePixelRatioF();
    const QSize tam = pildora_->size();
    // The image covers the scaled pill in device pixels, rounded up so no edge is cut: a 300×120
    // pill at scale 0.62 and ratio 2 needs ceil(372) × ceil(148.8) = 372 × 149 pixels.
    QImage img(QSize(int(std::ceil(tam.width() * mostrada_ * dpr)), int(std::ceil(tam.height() * mostrada_ * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    // It starts transparent because the pill paints only its own shapes, and the gradient must
    // show around them.
    img.fill(Qt::transparent);
    {
        QPainter q(&img);
        q.setRenderHint(QPainter::Antialiasing);
        // Scaling inside the image's painter draws the pill's shapes at their final size, instead
        // of enlarging a bitmap afterwards.
        q.scale(mostrada_, mostrada_);
        pildora_->render(&q, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const QSizeF logico(tam.width() * mostrada_, tam.height() * mostrada_);
    // It is drawn at its logical size, which the image's pixel ratio maps one to one onto device
    // pixels.
    p.drawImage(QRectF(origenPildora(), logico), img);
    // Clipping is turned off so the rounded clip does not cut away the outer half of the border
    // line.
    p.setClipping(false);
    p.setPen(QPen(conOpacidad(pal.texto, 0.08), 1));
    p.setBrush(Qt::NoBrush);
    // Insetting by half a point, with a radius half a point smaller, puts the 1-point line on
    // whole pixels inside the 16-radius shape.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
}

// ---------------------------------------------------------------------------------------------

QString PanelLaIsla::porcentaje(double escala) {
    // std::round rounds halves away from zero: a scale of 1.375 becomes 137.5, then 138, shown as
    // "138 %".
    return QString::number(static_cast<long long>(std::round(escala * 100))) + QStringLiteral(" %");
}

PanelLaIsla::PanelLaIsla(ModeloAjustes& modelo, EstadoVoz& muestra, Esquema esquema, QWidget* padre)
    : QWidget(padre), modelo_(modelo) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // The preview draws the sample state but takes its scale from the model's voice state.
    previa_ = new PreviaIsla(muestra, modelo.voz(), esquema, this);
    col->addWidget(previa_);

    auto* tarjeta = new Recuadro(esquema, this);
    auto* filaTam = new QWidget(tarjeta);
    auto* h = new QHBoxLayout(filaTam);
    h->setContentsMargins(0, 6, 0, 6);
    h->setSpacing(14);
    h->addWidget(etiquetaPlana(QStringLiteral("Tamaño"), fuente(13.5, QFont::Medium), Paleta(esquema).texto));
    const bool oscuro = esquema == Esquema::oscuro;
    // The track's opacity and the shadow's alpha depend on the scheme: 0.22 and 120/255 when dark,
    // 0.14 and 50/255 when light; the filled part uses the accent.
    deslizador_ = new Deslizador(pasos, conOpacidad(Paleta(esquema).texto, oscuro ? 0.22 : 0.14), Paleta(esquema).lima,
                                 conAlfa(Paleta(esquema).sombra, (oscuro ? 120 : 50) / 255.0), filaTam);
    deslizador_->setAccessibleName(QStringLiteral("Tamaño"));
    // Screen readers hear the percentage label's text as the slider's value; the lambda returns
    // nothing while that label is not yet set.
    Acceso::valorDicho(deslizador_, [this] { return porcentaje_ ? porcentaje_->text() : QString(); });
    h->addWidget(deslizador_, 1);
    porcentaje_ = etiquetaPlana(QString(), fuente(12.5, QFont::Normal, true), Paleta(esquema).textoSecundario);
    porcentaje_->setFixedWidth(44);
    porcentaje_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(porcentaje_);
    tarjeta->columna()->addWidget(filaTam);
    connect(deslizador_, &QSlider::valueChanged, this, [this](int v) {
        // A slider position maps linearly onto the scale, 0 to escalaMinima and pasos to
        // escalaMaxima. Differences of at most 0.5 / pasos (about 0.00038) from the current scale
        // are dropped, so rounding between the two mappings cannot write back a scale the model
        // already has.
        const double e = EstadoVoz::escalaMinima + (EstadoVoz::escalaMaxima - EstadoVoz::escalaMinima) * v / pasos;
        if (std::abs(e - modelo_.voz().escala()) > 0.5 / pasos) modelo_.voz().setEscala(e);
    });
    // Scale changes from anywhere, the slider included, come back to the controls through
    // actualizar.
    connect(&modelo_.voz(), &EstadoVoz::escalaCambio, this, &PanelLaIsla::actualizar);

    // Each switch row comes after a hairline, which separates it from the row above; the first one
    // is separated from the size row.
    auto fila = [&](const QString& t, const QString& d) {
        tarjeta->columna()->addWidget(new Separador(esquema, tarjeta));
        auto* f = new FilaInterruptor(t, d, esquema, tarjeta);
        tarjeta->columna()->addWidget(f);
        return f;
    };
    sonidos_ = fila(QStringLiteral("Sonidos"), QStringLiteral("Al abrir, escuchar, enviar y terminar."));
    resumen_ = fila(QStringLiteral("Resumen de la mañana"),
                    QStringLiteral("Al abrir el equipo por la mañana, Zentu te cuenta cómo amaneció el negocio."));
    inicio_ = fila(QStringLiteral("Abrir al iniciar sesión"), QStringLiteral("Si está cerrada, no te llegan las dudas."));
    // The rows only ask; the model's answer returns through cambio and actualizar, which sets what
    // each switch shows.
    sonidos_->alCambiar = [this](bool v) { modelo_.cambiarSonidos(v); };
    resumen_->alCambiar = [this](bool v) { modelo_.cambiarResumen(v); };
    inicio_->alCambiar = [this](bool v) { modelo_.cambiarAlIniciar(v); };
    col->addWidget(tarjeta);

    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    auto* enlace = new BotonEnlace(QStringLiteral("Volver la isla arriba al centro"), Paleta(esquema).lima, 12, this);
    connect(enlace, &QPushButton::clicked, this, [this] {
        // The link does nothing while the model has no alVolverArriba callback.
        if (modelo_.alVolverArriba) modelo_.alVolverArriba();
    });
    volver_ = enlace;
    pie->addWidget(enlace);
    col->addLayout(pie);
    col->addStretch(1);

    connect(&modelo_, &ModeloAjustes::cambio, this, &PanelLaIsla::actualizar);
    actualizar();
}

void PanelLaIsla::setAltoPrevia(double alto) { previa_->setAlto(alto); }

void PanelLaIsla::actualizar() {
    const double e = modelo_.voz().escala();
    // The inverse of the slider's mapping, rounded to the nearest step: a scale a quarter of the
    // way through the range gives pasos / 4 = 325.
    const int v = int(std::round((e - EstadoVoz::escalaMinima) / (EstadoVoz::escalaMaxima - EstadoVoz::escalaMinima) * pasos));
    // The handle is left alone while the user drags it, so it does not jump under the pointer. The
    // blocker keeps setValue from firing valueChanged back into the model.
    if (!deslizador_->isSliderDown() && deslizador_->value() != v) {
        const QSignalBlocker b(deslizador_);
        deslizador_->setValue(v);
    }
    porcentaje_->setText(porcentaje(e));
    sonidos_->setValor(modelo_.sonidos());
    resumen_->setValor(modelo_.resumen());
    inicio_->setValor(modelo_.alIniciar());
}
