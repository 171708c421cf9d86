/*
 * Implements the program's small controls. Most of them paint themselves with `QPainter` and
 * register with `Acceso` for focus rings and screen-reader names. A disabled state is shown by
 * lowering opacity, with `conOpacidad` or the painter. The two turning rings, `Girador` and the
 * busy `Interruptor`, drive themselves by asking the `Reloj` for a call one frame later, each
 * frame asking for the next, and by reading the clock's seconds to find the angle. `CampoTexto`
 * can grow with its text between a least and a greatest number of lines, tells its owner of each
 * change of height through `alCrecer`, and tells of a change of width through `alCambiarAncho`
 * once, on the next turn of the event loop. `FondoCampo::conCampo` puts such a field inside a
 * painted rounded background.
 */
#include "zentu/controles/Controles.h"

#include "apariencia/Colores.h"
#include "compartido/Iconos.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/BarraSuperpuesta.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/Vidrio.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using Colores::conAlfa;
using Colores::conOpacidad;

namespace {
// At 30 frames a second, one frame every 0.033 seconds.
constexpr double kCuadro = 1.0 / 30;  // seconds between frames of a turning ring
}

// ---------------------------------------------------------------------------------------------

BotonPintado::BotonPintado(QSize tam, Pintor pintor, QWidget* padre)
    : QPushButton(padre), tam_(tam), pintor_(std::move(pintor)) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // An invalid size leaves the button's size to its layout.
    if (tam.isValid()) setFixedSize(tam);
}

// For a circular button a click counts only inside the circle inscribed in the shorter side. On a
// 34 × 34 button a click at (1, 1) is (-16, -16) from the centre; 512 exceeds 17² = 289, so it
// misses.
bool BotonPintado::hitButton(const QPoint& p) const {
    if (!circular) return rect().contains(p);
    const QPointF d = QPointF(p) - QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void BotonPintado::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The painter is passed the button itself, so it can read `isEnabled` or `encima` at paint
    // time.
    pintor_(p, QRectF(rect()), *this);
}

BotonPintado* BotonPintado::cerrar(double lado, double icono, QColor tinta, QWidget* padre) {
    const int l = int(std::ceil(lado));
    // The icon's side `icono` is taken as given and centred in the disc; it is not scaled with
    // `lado`.
    auto* b = new BotonPintado(QSize(l, l), [icono, tinta](QPainter& p, const QRectF& r, const BotonPintado&) {
        p.setPen(Qt::NoPen);
        p.setBrush(conOpacidad(tinta, 0.08));
        p.drawEllipse(r);
        QPen pluma(conOpacidad(tinta, 0.7), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        // The high miter limit keeps the corners of the icon's path pointed rather than bevelled.
        pluma.setMiterLimit(10);
        p.setPen(pluma);
        p.setBrush(Qt::NoBrush);
        p.drawPath(Iconos::forma(Icono::cerrar, QRectF(r.center().x() - icono / 2, r.center().y() - icono / 2, icono, icono)));
    }, padre);
    b->circular = true;
    b->setToolTip(QStringLiteral("Cerrar (Esc)"));
    // The name comes from the tooltip set just above, so the tooltip has to be set first.
    Acceso::controlSegunAyuda(b, FormaVidrio::capsula());
    return b;
}

BotonPintado* BotonPintado::texto(const QString& texto, const QFont& fuente, QColor color, QWidget* padre) {
    const QFontMetricsF fm(fuente);
    // For an advance of 40.3 and a line height of 15.2, the size is 41 + 2 by 16 + 2, that is 43 ×
    // 18.
    const QSize tam(int(std::ceil(fm.horizontalAdvance(texto))) + 2, int(std::ceil(fm.height())) + 2);
    auto* b = new BotonPintado(tam, [texto, fuente, color](QPainter& p, const QRectF& r, const BotonPintado& yo) {
        p.setFont(fuente);
        // The text is drawn at full opacity under the pointer, at 0.92 otherwise, and at 0.45 when
        // disabled.
        p.setPen(conOpacidad(color, yo.isEnabled() ? (yo.encima() ? 1.0 : 0.92) : 0.45));
        p.drawText(r, Qt::AlignCenter, texto);
    }, padre);
    Acceso::control(b, texto);
    return b;
}

BotonPintado* BotonPintado::capsula(const QString& texto, const QFont& fuente, double mx, double my,
                                    std::optional<QColor> relleno, std::optional<QColor> borde, QColor colorTexto,
                                    QWidget* padre) {
    const QFontMetricsF fm(fuente);
    // `mx` and `my` are added on both sides, so an advance of 50, `mx` 10, a height of 16 and `my`
    // 4 give 70 × 24.
    const QSize tam(int(std::ceil(fm.horizontalAdvance(texto) + 2 * mx)), int(std::ceil(fm.height() + 2 * my)));
    auto* b = new BotonPintado(tam, [texto, fuente, relleno, borde, colorTexto](QPainter& p, const QRectF& r,
                                                                               const BotonPintado& yo) {
        p.setOpacity(yo.isEnabled() ? 1.0 : 0.45);
        // Insetting by half a pixel puts a 1-pixel border on pixel centres, inside the widget.
        const QRectF c = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(borde ? QPen(*borde, 1) : Qt::NoPen);
        p.setBrush(relleno ? QBrush(*relleno) : Qt::NoBrush);
        p.drawRoundedRect(c, c.height() / 2, c.height() / 2);
        p.setFont(fuente);
        p.setPen(colorTexto);
        p.drawText(r, Qt::AlignCenter, texto);
    }, padre);
    Acceso::control(b, texto, QString(), FormaVidrio::capsula());
    return b;
}

// `encima_` is what the painting functions read as "under the pointer", hence the repaint on each
// change.
void BotonPintado::enterEvent(QEnterEvent* e) {
    encima_ = true;
    update();
    QPushButton::enterEvent(e);
}

void BotonPintado::leaveEvent(QEvent* e) {
    encima_ = false;
    update();
    QPushButton::leaveEvent(e);
}

// ---------------------------------------------------------------------------------------------

BotonEnlace::BotonEnlace(const QString& texto, const QColor& color, qreal puntos, QWidget* padre)
    : BotonEnlace(texto, Tipo::fuente(puntos), color, QMargins(0, 2, 0, 2), Qt::AlignHCenter, padre) {}

// The three-argument constructor comes here with a margin of 2 above and below and centred text.
BotonEnlace::BotonEnlace(const QString& texto, const QFont& fuente, const QColor& color, QMargins holgura,
                         Qt::Alignment alineacion, QWidget* padre)
    : QPushButton(padre), color_(color), holgura_(holgura), alineacion_(alineacion) {
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(fuente);
    Acceso::anillo(this, FormaVidrio::redondeada(4));
    // The font is set before the text, because `setTexto` sizes the button with it.
    setTexto(texto);
}

void BotonEnlace::setTexto(const QString& texto) {
    setText(texto);
    // The button is fixed to the size of each new text, so it never keeps the size of the old one.
    setFixedSize(sizeHint());
}

QSize BotonEnlace::sizeHint() const {
    const QFontMetricsF fm(font());
    // An advance of 60.2 and a height of 15.4 give 61 × 16 plus the margins; with the defaults
    // that is 61 × 20.
    return QSize(int(std::ceil(fm.horizontalAdvance(text()))) + holgura_.left() + holgura_.right(),
                 int(std::ceil(fm.height())) + holgura_.top() + holgura_.bottom());
}

void BotonEnlace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    QColor tinta = isDown() ? conOpacidad(color_, 0.6) : color_;
    // Disabled wins over pressed: a disabled button is always drawn at 0.45.
    if (!isEnabled()) tinta = conOpacidad(color_, 0.45);
    p.setPen(tinta);
    // The text is drawn on one line inside the margins, centred vertically and aligned across by
    // `alineacion_`.
    p.drawText(rect().marginsRemoved(holgura_), alineacion_ | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

BotonBordeado::BotonBordeado(const QString& texto, Paleta::Rol rol, qreal puntos, Esquema esquema, QWidget* padre)
    : QPushButton(texto, padre) {
    setCursor(Qt::PointingHandCursor);
    setFont(Tipo::fuente(puntos, QFont::Medium));
    Acceso::anillo(this, FormaVidrio::redondeada(6));
    const bool oscuro = esquema == Esquema::oscuro;
    // `rol` is a pointer to a colour member of `Paleta`, so it chooses which colour of this scheme
    // tints the button.
    const QColor tinte = Paleta(esquema).*rol;
    // The toolkit's own button, pressed and disabled looks included, given its colours here: the
    // sheet is this control's, never its window's.
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                                 " padding: 3px 10px; outline: none; }"
                                 "QPushButton:pressed { background: %4; }"
                                 "QPushButton:disabled { color: %5; border-color: %6; }")
                      .arg(tinte.name(QColor::HexArgb), conOpacidad(tinte, oscuro ? 0.16 : 0.10).name(QColor::HexArgb),
                           conOpacidad(tinte, 0.45).name(QColor::HexArgb), conOpacidad(tinte, 0.28).name(QColor::HexArgb),
                           conOpacidad(tinte, 0.45).name(QColor::HexArgb), conOpacidad(tinte, 0.2).name(QColor::HexArgb)));
}

// ---------------------------------------------------------------------------------------------

FondoCampo::FondoCampo(double radio, QColor relleno, QWidget* padre) : QWidget(padre), radio_(radio), relleno_(relleno) {}

void FondoCampo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps a 1-pixel border on pixel centres.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // `borde` is optional: without it only the fill is drawn.
    p.setPen(borde ? QPen(*borde, 1) : Qt::NoPen);
    p.setBrush(relleno_);
    p.drawRoundedRect(r, radio_, radio_);
}

FondoCampo::ConCampo FondoCampo::conCampo(double radio, QColor relleno, double mx, double my, int minimo, int maximo,
                                         const QFont& fuente, QColor tinta, QWidget* padre) {
    auto* fondo = new FondoCampo(radio, relleno, padre);
    auto* capa = new QVBoxLayout(fondo);
    // Each side's margin is rounded to whole pixels, so 7.5 gives 8.
    capa->setContentsMargins(int(std::round(mx)), int(std::round(my)), int(std::round(mx)), int(std::round(my)));
    auto* campo = new CampoTexto(minimo, maximo, fondo);
    campo->setFont(fuente);
    QPalette p = campo->palette();
    p.setColor(QPalette::Text, tinta);
    // The field's base is transparent, so the background's fill shows through it.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::PlaceholderText, conOpacidad(tinta, 0.45));
    campo->setPalette(p);
    // This is called after the font is set, because the height is the number of lines times the
    // font's line spacing.
    campo->ajustar();
    capa->addWidget(campo);
    Acceso::anillo(campo, FormaVidrio::redondeada(radio), fondo);
    return {fondo, campo};
}

// ---------------------------------------------------------------------------------------------

Dibujo::Dibujo(QSize tam, Pintor pintor, QAccessible::Role rol, const QString& nombre, QWidget* padre)
    : QWidget(padre), pintor_(std::move(pintor)) {
    setFixedSize(tam);
    // The drawing never takes the mouse, so clicks reach whatever is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Acceso::rol(this, rol);
    setAccessibleName(nombre);
}

void Dibujo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    pintor_(p, QRectF(rect()));
}

// ---------------------------------------------------------------------------------------------

Girador::Girador(double lado, QColor arco, QColor pista, double grosor, QWidget* padre, Reloj& reloj)
    : QWidget(padre), arco_(arco), pista_(pista), grosor_(grosor), reloj_(reloj) {
    const int l = int(std::ceil(lado));
    setFixedSize(l, l);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Acceso::rol(this, QAccessible::Animation);
    // The ring is marked busy for its whole life; it is shown or hidden rather than switched off.
    Acceso::ocupado(this, true);
    setAccessibleName(QStringLiteral("Trabajando"));
}

// The ring makes one turn a second: at 2.25 seconds, 810 mod 360 gives 90.
double Girador::angulo(double segundos) { return std::fmod(segundos * 360.0, 360.0); }

void Girador::pintar(QPainter& p, const QRectF& caja, double angulo, QColor arco, QColor pista, double grosor) {
    // The painter's state is saved and restored, so `Interruptor` can call this in the middle of
    // its own painting.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The ellipse is inset by the stroke width, so the stroke stays inside the box.
    const QRectF r = caja.adjusted(grosor, grosor, -grosor, -grosor);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pista, grosor));
    p.drawEllipse(r);
    p.setPen(QPen(arco, grosor, Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles in sixteenths of a degree. The negative start angle moves the arc
    // clockwise as time goes on, and the arc spans 100 degrees.
    p.drawArc(r, int(-angulo * 16), 100 * 16);
    p.restore();
}

void Girador::paintEvent(QPaintEvent*) {
    QPainter p(this);
    pintar(p, QRectF(rect()), angulo(reloj_.segundos()), arco_, pista_, grosor_);
}

// Frames run only while the ring is shown; hiding it cancels the pending frame, so a hidden ring
// costs nothing.
void Girador::showEvent(QShowEvent*) { paso(); }
void Girador::hideEvent(QHideEvent*) { cuadro_.cancelar(); }

void Girador::paso() {
    update();
    // Each frame asks for the next one, and the new handle replaces the old in `cuadro_`.
    cuadro_ = reloj_.programar(kCuadro, this, [this] { paso(); });
}

// ---------------------------------------------------------------------------------------------

Interruptor::Interruptor(QSize tam, QColor encendido, QColor apagado, QWidget* padre, Reloj& reloj)
    : QAbstractButton(padre), tam_(tam), encendido_(encendido), apagado_(apagado), giro_(conAlfa(apagado, 1)),
      reloj_(reloj) {
    // The switch is checkable, so a click toggles it through `nextCheckState` unless that is held
    // back below.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(tam);
    // A change of its state is told by the toolkit's button, once.
    Acceso::control(this, QString(), QString(), FormaVidrio::capsula());
}

void Interruptor::nextCheckState() {
    // While `soloPide_` is set, a click still emits its signals but leaves the checked state
    // alone.
    if (!soloPide_) QAbstractButton::nextCheckState();
}

void Interruptor::setOcupado(bool ocupado) {
    // Setting the same state again changes nothing, so a second frame loop is never started.
    if (ocupado == ocupado_) return;
    ocupado_ = ocupado;
    Acceso::ocupado(this, ocupado);
    // Becoming busy starts the frames; leaving that state cancels the pending one.
    if (ocupado) paso();
    else cuadro_.cancelar();
    update();
}

void Interruptor::paso() {
    update();
    // A visible busy switch repaints every frame. A hidden one keeps checking every fourth frame
    // (about 0.13 s), so it picks up again when it is shown.
    if (ocupado_ && isVisible()) cuadro_ = reloj_.programar(kCuadro, this, [this] { paso(); });
    else if (ocupado_) cuadro_ = reloj_.programar(kCuadro * 4, this, [this] { paso(); });
}

void Interruptor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (ocupado_) {
        // The ring where the knob was asked to go, the size the knob is.
        const double lado = std::min(r.height(), r.width());
        const QRectF caja(r.center().x() - lado / 2, r.center().y() - lado / 2, lado, lado);
        const double grosor = std::max(1.5, lado / 9.0);
        // The track is the ring's own colour at a quarter of its opacity.
        Girador::pintar(p, caja, Girador::angulo(reloj_.segundos()), giro_, conOpacidad(giro_, 0.25), grosor);
        return;
    }
    QColor fondo = isChecked() ? encendido_ : apagado_;
    // Disabled fades the track; the knob's colour is chosen separately below.
    if (!isEnabled()) fondo = conOpacidad(fondo, 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(fondo);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The knob: a white disc with a soft shadow, a little in from the ends.
    const double margen = r.height() >= 20 ? 2 : 1.5;
    const double d = r.height() - 2 * margen;
    const double x = isChecked() ? r.right() - margen - d : r.left() + margen;
    p.setBrush(Neutro::sombraTirador);
    // The shadow disc is drawn first, half a pixel lower, and the knob is drawn over it.
    p.drawEllipse(QRectF(x, r.top() + margen + 0.5, d, d));
    p.setBrush(isEnabled() ? Neutro::tirador : Neutro::tiradorApagado);
    p.drawEllipse(QRectF(x, r.top() + margen, d, d));
}

// ---------------------------------------------------------------------------------------------

CampoTexto::CampoTexto(int minimo, int maximo, QWidget* padre)
    : QPlainTextEdit(padre), minimo_(minimo), maximo_(maximo) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both bars are off to start with; `ajustar` turns the vertical one on once the text
    // overflows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A field grown to its limit scrolls; its bar shows only while the text moves, like every
    // other list and card of the program.
    BarraSuperpuesta::poner(this, Qt::Vertical, Neutro::barra);
    // Tab moves focus out of the field rather than typing a tab.
    setTabChangesFocus(true);
    // With no document margin, the field's height is exactly its lines times the line spacing plus
    // 2.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setBackgroundVisible(false);
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    // Registered, so that its viewport is no second object to a screen reader.
    Acceso::anillo(this, FormaVidrio::redondeada(6));
    // Only a field with a greatest line count is held to a fixed height and resized as its text
    // changes; otherwise its height is left to its layout.
    if (maximo_ > 0) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { ajustar(); });
    }
}

int CampoTexto::lineas() const {
    // The plain-text layout measures its document in lines, wrapped ones included.
    const int n = int(std::ceil(document()->documentLayout()->documentSize().height()));
    // With a least of 1 and a greatest of 5, seven lines of text give 5. With no greatest the
    // count is never below the least.
    return maximo_ > 0 ? std::clamp(n, minimo_, maximo_) : std::max(n, minimo_);
}

int CampoTexto::lineasMarcador() const {
    const double ancho = viewport()->width() - 2 * document()->documentMargin();
    // With no placeholder, or less than 40 pixels of width, the placeholder counts as one line.
    if (placeholderText().isEmpty() || ancho < 40) return 1;
    const QFontMetricsF fm(font());
    const QRectF r = fm.boundingRect(QRectF(0, 0, ancho, 1e6), Qt::TextWordWrap, placeholderText());
    // Taking 0.01 off stops a height that is a hair over a whole number of lines from counting one
    // line more: 2.004 lines gives 2.
    return std::max(1, int(std::ceil(r.height() / fm.lineSpacing() - 0.01)));
}

void CampoTexto::ajustar() {
    // A field without a greatest line count never changes height here.
    if (maximo_ <= 0) return;
    // Three lines at a spacing of 17 give 51 + 2 = 53.
    const int alto = int(std::ceil(lineas() * QFontMetricsF(font()).lineSpacing())) + 2;
    // The overflow is measured in lines, so the bar appears only once the text runs past the
    // greatest count.
    const bool desborda = document()->documentLayout()->documentSize().height() > maximo_;
    setVerticalScrollBarPolicy(desborda ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The height is also fixed again when the least height differs from it, for example after
    // something else resized the field.
    if (alto != height() || minimumHeight() != alto) {
        setFixedHeight(alto);
        // `alCrecer` is told only when the height is actually set here.
        if (alCrecer) alCrecer();
    }
}

void CampoTexto::insertFromMimeData(const QMimeData* fuente) {
    // A field of one line shows one line: text pasted or dropped into it has its line breaks
    // turned into spaces, as any one-line entry does, so nothing goes out that the owner did not see.
    if (maximo_ > 1 || !fuente || !fuente->hasText()) {
        QPlainTextEdit::insertFromMimeData(fuente);
        return;
    }
    QString texto = fuente->text();
    // CRLF is replaced first, so each Windows line break becomes one space rather than two.
    texto.replace(QLatin1String("\r\n"), QLatin1String(" "));
    texto.replace(QLatin1Char('\n'), QLatin1Char(' '));
    texto.replace(QLatin1Char('\r'), QLatin1Char(' '));
    insertPlainText(texto);
}

void CampoTexto::keyPressEvent(QKeyEvent* e) {
    const bool intro = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Enter goes to `alIntro` only without Shift; Shift+Enter, or any Enter when there is no
    // `alIntro`, reaches the editor and starts a new line.
    if (intro && alIntro && !(e->modifiers() & Qt::ShiftModifier)) {
        alIntro();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void CampoTexto::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    // The wrapping, and so the line count, depends on the width, so every resize adjusts the
    // height.
    ajustar();
    // Told on the next turn, once: adjusting the height from inside a resize would feed the
    // layout back into itself.
    if (e->oldSize().width() == e->size().width() || !alCambiarAncho || avisoPendiente_) return;
    // `avisoPendiente_` folds several resizes in one turn of the event loop into a single notice.
    avisoPendiente_ = true;
    QTimer::singleShot(0, this, [this] {
        avisoPendiente_ = false;
        if (alCambiarAncho) alCambiarAncho();
    });
}

// ---------------------------------------------------------------------------------------------

Deslizador::Deslizador(int pasos, QColor surco, QColor relleno, QColor bordeTirador, QWidget* padre)
    : QSlider(Qt::Horizontal, padre) {
    setRange(0, pasos);
    // 100 steps give a single step of 5 and a page of 20; 10 steps give 1 and 2, since each is at
    // least 1.
    setSingleStep(std::max(1, pasos / 20));
    setPageStep(std::max(1, pasos / 5));
    // A margin of -6px centres the 16-pixel handle on the 4-pixel groove: (16 - 4) / 2 = 6.
    setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }"
                                 "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }"
                                 "QSlider::handle:horizontal { width: 16px; height: 16px; margin: -6px 0;"
                                 " border-radius: 8px; background: %3; border: 1px solid %4; }")
                      .arg(surco.name(QColor::HexArgb), relleno.name(QColor::HexArgb),
                           Neutro::tirador.name(QColor::HexArgb), bordeTirador.name(QColor::HexArgb)));
    Acceso::anillo(this, FormaVidrio::redondeada(8));
}

// ---------------------------------------------------------------------------------------------

BotonAtajo::BotonAtajo(const QString& accion, Teclas teclas, const QString& aviso, const QFont& fuente, QColor acento,
                       QWidget* padre)
    : QAbstractButton(padre), accion_(accion), pintor_(std::move(teclas)), aviso_(aviso), fuente_(fuente),
      acento_(acento) {
    setCursor(Qt::PointingHandCursor);
    // Space or Enter on it starts recording, as a click does; its tooltip says the rest.
    Acceso::control(this, accion_, QString(), FormaVidrio::redondeada(8));
    Acceso::alterna(this, false);
    // The button starts with no keys and not recording, which also sets its first name and size.
    mostrar({}, false);
}

void BotonAtajo::mostrar(const QStringList& teclas, bool grabando) {
    teclas_ = teclas;
    grabando_ = grabando;
    // The row's action and what the button shows: its keys, or the prompt while it records.
    Acceso::nombrar(this, accion_ + QStringLiteral(": ") + (grabando ? aviso_ : teclas.join(u'+')), toolTip());
    Acceso::alterna(this, grabando);
    // The size follows what is shown, so the button grows for the prompt and shrinks back to the
    // keys.
    setFixedSize(sizeHint());
    update();
}

QSize BotonAtajo::sizeHint() const {
    // While recording, the width is the prompt's advance plus 24; the height is 28 in both states.
    if (grabando_) return QSize(int(std::ceil(QFontMetricsF(fuente_).horizontalAdvance(aviso_) + 24)), 28);
    qreal ancho = 0;
    for (const QString& t : teclas_) ancho += pintor_.medida(t).width();
    // Caps are 4 apart, so three caps 20 wide give 68. One key or none adds no gap.
    ancho += 4 * std::max<qsizetype>(teclas_.size() - 1, 0);
    return QSize(int(std::ceil(ancho)), 28);
}

bool BotonAtajo::event(QEvent* e) {
    // Its description is its tooltip, whenever that is given.
    if (e->type() == QEvent::ToolTipChange) Acceso::nombrar(this, accessibleName(), toolTip());
    return QAbstractButton::event(e);
}

void BotonAtajo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // While recording, the prompt replaces the caps inside an accent-outlined capsule, drawn
    // whether or not the button is enabled.
    if (grabando_) {
        const QRectF r = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
        p.setPen(QPen(conOpacidad(acento_, 0.7), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(fuente_);
        p.setPen(acento_);
        p.drawText(rect(), Qt::AlignCenter, aviso_);
        return;
    }
    // Keys that cannot work here are shown faded, as a switch that cannot be used.
    if (!isEnabled()) p.setOpacity(0.45);
    qreal x = 0;
    for (const QString& t : teclas_) {
        const QSizeF m = pintor_.medida(t);
        pintor_.pintar(p, QRectF(QPointF(x, 0), m), t);
        // The 4-pixel step matches the gaps counted in `sizeHint`, so the last cap ends at the
        // button's edge.
        x += m.width() + 4;
    }
}
