#include "zentu/controles/BarraSuperpuesta.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QVariantAnimation>
#include <algorithm>

namespace {

// The geometry every overlay bar is handled by: laid over the area (the style's transient bars,
// which the scroll area lays out over its viewport and hides while the content fits), a strip of
// kFranja, no arrow buttons, the track inside the bar's margins, a click on the track taking the
// handle there.
class EstiloBarra : public QProxyStyle {
public:
    int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override {
        switch (h) {
        case SH_ScrollBar_Transient:
        case SH_ScrollBar_LeftClickAbsolutePosition:
            return 1;
        default:
            return QProxyStyle::styleHint(h, o, w, r);
        }
    }

    int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
        switch (m) {
        case PM_ScrollBarExtent:
            return BarraSuperpuesta::kFranja;
        case PM_ScrollBarSliderMin:
            return BarraSuperpuesta::kAsaMinima;
        default:
            return QProxyStyle::pixelMetric(m, o, w);
        }
    }

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* o, SubControl sc, const QWidget* w) const override {
        const auto* barra = qobject_cast<const BarraSuperpuesta*>(w);
        const auto* op = qstyleoption_cast<const QStyleOptionSlider*>(o);
        if (cc != CC_ScrollBar || !barra || !op) return QProxyStyle::subControlRect(cc, o, sc, w);
        const bool vertical = op->orientation == Qt::Vertical;
        const QMargins m = barra->margenes();
        const QRect r = op->rect;
        // The track runs the bar's length inside the margins, across its whole thickness (the
        // pointer's strip); the handle is drawn thinner inside it.
        const QRect surco = vertical ? QRect(r.left(), r.top() + m.top(), r.width(), r.height() - m.top() - m.bottom())
                                     : QRect(r.left() + m.left(), r.top(), r.width() - m.left() - m.right(), r.height());
        const int largo = std::max(0, vertical ? surco.height() : surco.width());
        const qint64 rango = qint64(op->maximum) - op->minimum;
        int asa = largo;
        if (rango > 0)
            asa = std::clamp(int(qint64(largo) * op->pageStep / std::max<qint64>(1, rango + op->pageStep)),
                             std::min(largo, BarraSuperpuesta::kAsaMinima), largo);
        const int pos = sliderPositionFromValue(op->minimum, op->maximum, op->sliderPosition, largo - asa, op->upsideDown);
        const QRect mango = vertical ? QRect(surco.left(), surco.top() + pos, surco.width(), asa)
                                     : QRect(surco.left() + pos, surco.top(), asa, surco.height());
        switch (sc) {
        case SC_ScrollBarGroove:
            return surco;
        case SC_ScrollBarSlider:
            return mango;
        case SC_ScrollBarSubPage:
            return vertical ? QRect(surco.left(), surco.top(), surco.width(), mango.top() - surco.top())
                            : QRect(surco.left(), surco.top(), mango.left() - surco.left(), surco.height());
        case SC_ScrollBarAddPage:
            return vertical ? QRect(surco.left(), mango.bottom() + 1, surco.width(), surco.bottom() - mango.bottom())
                            : QRect(mango.right() + 1, surco.top(), surco.right() - mango.right(), surco.height());
        default:  // no arrow buttons, no first/last buttons
            return QRect();
        }
    }
};

EstiloBarra& estilo() {
    static QPointer<EstiloBarra> unico;
    if (!unico) {
        unico = new EstiloBarra;
        unico->setParent(qApp);
    }
    return *unico;
}

// Whether the owner's own input is being handled now: a key, the wheel, a click or a touch that
// came this turn of the loop. A scroll made meanwhile is theirs (the keyboard reaching a control
// out of view scrolls the area with no action of the bar); one made later by the program (a new
// message taking the list to its end) is not, and shows nothing.
class Entrada : public QObject {
public:
    static bool enCurso() { return vigilante() && vigilante()->activa_; }
    static void vigilar() { vigilante(); }

    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:  // a button's click, which may take the view somewhere
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
            if (!activa_) {
                activa_ = true;
                QMetaObject::invokeMethod(this, [this] { activa_ = false; }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }

private:
    static Entrada* vigilante() {
        static QPointer<Entrada> unica;
        if (!unica && qApp) {
            unica = new Entrada;
            unica->setParent(qApp);
            qApp->installEventFilter(unica);
        }
        return unica;
    }
    bool activa_ = false;
};

}  // namespace

BarraSuperpuesta* BarraSuperpuesta::poner(QAbstractScrollArea* area, Qt::Orientation o, QColor asa, QMargins margenes,
                                          Reloj& reloj) {
    auto* barra = new BarraSuperpuesta(o, asa, margenes, reloj);
    if (o == Qt::Vertical) area->setVerticalScrollBar(barra);
    else area->setHorizontalScrollBar(barra);
    barra->pintable(barra->mostrada());
    return barra;
}

BarraSuperpuesta::BarraSuperpuesta(Qt::Orientation o, QColor asa, QMargins margenes, Reloj& reloj, QWidget* padre)
    : QScrollBar(o, padre), asa_(asa), margenes_(margenes), reloj_(reloj) {
    setStyle(&estilo());
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setUpdatesEnabled(false);  // not drawn yet
    Entrada::vigilar();
    // The owner's moves: the wheel, the keys through the area, a click on the track, a drag.
    connect(this, &QAbstractSlider::actionTriggered, this, [this] { mostrar(); });
    connect(this, &QAbstractSlider::sliderPressed, this, [this] { mostrar(); });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] { descansar(); });
    connect(this, &QAbstractSlider::valueChanged, this, [this] {
        if (Entrada::enCurso()) mostrar();
    });
}

BarraSuperpuesta::~BarraSuperpuesta() = default;

void BarraSuperpuesta::mostrar() {
    if (maximum() <= minimum()) return;
    if (fundido_) fundido_->stop();
    ponerOpacidad(1);
    descansar();
}

void BarraSuperpuesta::descansar() {
    reposo_ = reloj_.programar(kReposo, this, [this] { desvanecer(); });
}

void BarraSuperpuesta::desvanecer() {
    // Not from under the pointer nor in a drag: leaving or letting go starts the quiet again.
    if (encima_ || isSliderDown() || opacidad_ <= 0) return;
    if (!fundido_) {
        fundido_ = new QVariantAnimation(this);
        fundido_->setDuration(kDesvanecerMs);
        fundido_->setEasingCurve(QEasingCurve::InQuad);
        connect(fundido_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { ponerOpacidad(v.toDouble()); });
    }
    fundido_->stop();
    fundido_->setStartValue(opacidad_);
    fundido_->setEndValue(0.0);
    fundido_->start();
}

void BarraSuperpuesta::ponerOpacidad(double o) {
    if (o == opacidad_) return;
    opacidad_ = o;
    if (o > 0) {
        pintable(true);
        update();
        return;
    }
    repaint();
    pintable(false);
}

void BarraSuperpuesta::pintable(bool si) {
    // Not drawn, it asks for no paints, nor does the strip the area holds it in: it is see-through,
    // and each change of its range or value, or the strip showing as the content comes to
    // overflow, would otherwise repaint what lies beneath it in a pass of its own (a second
    // repaint of a list for a batch of messages).
    QWidget* franja = parentWidget();
    const bool enArea = franja && franja->objectName().startsWith(QLatin1String("qt_scrollarea_")) &&
                        franja->objectName().endsWith(QLatin1String("container"));
    if (si) {
        if (enArea) franja->setUpdatesEnabled(true);
        setUpdatesEnabled(true);
    } else {
        setUpdatesEnabled(false);
        if (enArea) franja->setUpdatesEnabled(false);
    }
}

void BarraSuperpuesta::enterEvent(QEnterEvent* e) {
    encima_ = true;
    mostrar();
    QScrollBar::enterEvent(e);
}

void BarraSuperpuesta::leaveEvent(QEvent* e) {
    encima_ = false;
    if (mostrada()) descansar();
    update();
    QScrollBar::leaveEvent(e);
}

void BarraSuperpuesta::sliderChange(SliderChange cambio) {
    QScrollBar::sliderChange(cambio);
    // Nothing left to scroll: gone at once, and not drawn again when the content overflows
    // until the owner scrolls it.
    if (cambio == SliderRangeChange && maximum() <= minimum()) {
        if (fundido_) fundido_->stop();
        reposo_.cancelar();
        ponerOpacidad(0);
    }
}

void BarraSuperpuesta::paintEvent(QPaintEvent*) {
    if (opacidad_ <= 0 || maximum() <= minimum()) return;
    QStyleOptionSlider op;
    initStyleOption(&op);
    const QRect surco = style()->subControlRect(QStyle::CC_ScrollBar, &op, QStyle::SC_ScrollBarGroove, this);
    const QRect mango = style()->subControlRect(QStyle::CC_ScrollBar, &op, QStyle::SC_ScrollBarSlider, this);
    const bool ancha = encima_ || isSliderDown();
    const double grueso = ancha ? kAncho : kFino;
    const bool vertical = orientation() == Qt::Vertical;
    // Along the far edge, inside its margin; the handle's ends rounded.
    auto franja = [&](const QRect& r) {
        if (vertical) {
            const double x = width() - margenes_.right() - grueso;
            return QRectF(x, r.top(), grueso, r.height());
        }
        const double y = height() - margenes_.bottom() - grueso;
        return QRectF(r.left(), y, r.width(), grueso);
    };
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacidad_);
    p.setPen(Qt::NoPen);
    if (ancha) {
        // Under the pointer the track shows faintly, so that a click on it reads as a jump there.
        QColor pista = asa_;
        pista.setAlphaF(asa_.alphaF() * 0.35);
        p.setBrush(pista);
        p.drawRoundedRect(franja(surco), grueso / 2, grueso / 2);
    }
    p.setBrush(asa_);
    p.drawRoundedRect(franja(mango), grueso / 2, grueso / 2);
}
