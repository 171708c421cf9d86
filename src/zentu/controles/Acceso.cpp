#include "zentu/controles/Acceso.h"

#include "apariencia/AnilloTeclado.h"
#include "plataforma/sesion/PuenteAccesible.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusFrame>
#include <QHash>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

const char* const kNombreDatos = "zentu-acceso";
const char* const kEsquema = "zentuEsquema";     // on a view's root: the ring's scheme
const char* const kTeclado = "zentuTeclado";     // on a window: the owner works with the keyboard

// How far the ring reaches past the control, and where its line runs: a gap of 1.5 between the
// control and the line, 2 wide, so that it never touches a control's own fill or outline.
constexpr int kAlcance = 4;
constexpr qreal kHueco = 2.5;  // from the control's edge to the middle of the line

// What the view told about one of its parts; a child of the part, so it goes with it.
class Datos : public QObject {
public:
    explicit Datos(QWidget* w) : QObject(w) { setObjectName(QString::fromLatin1(kNombreDatos)); }
    std::optional<FormaVidrio> forma;
    QPointer<QWidget> contorno;
    qreal dentro = 0;
    std::function<void()> activar;
    std::shared_ptr<std::vector<QPointer<QWidget>>> grupo;
    std::optional<QAccessible::Role> rol;
    std::shared_ptr<Acceso::Elementos> elementos;
    std::function<QString()> descripcion;
    std::optional<bool> alterna;  // a button that stays pressed while on, and whether it is
    std::function<QString()> valorDicho;
    bool ocupado = false;
};

Datos* datos(const QWidget* w) {
    return w ? w->findChild<Datos*>(QString::fromLatin1(kNombreDatos), Qt::FindDirectChildrenOnly) : nullptr;
}

void rehacerInterfaz(QWidget* w);
void ponerFabrica();

// The first word a view says about a part makes its interface again: one made earlier (showing a
// widget, or a change it told, asks for it) would be the toolkit's, blind to what follows.
Datos* datosCreando(QWidget* w) {
    if (Datos* d = datos(w)) return d;
    ponerFabrica();
    auto* d = new Datos(w);
    rehacerInterfaz(w);
    return d;
}

// A widget's interface may have been made already (showing a widget asks for it): made again, it
// takes the role now given.
void rehacerInterfaz(QWidget* w) {
    if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
}

// A part the program describes: its description is only what it was given (the key that does the
// same), never its tooltip again, and never a repetition of its name; busy while told so.
class AccesibleNuestro : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description) {
            const QString d = widget()->accessibleDescription();
            return d == text(QAccessible::Name) ? QString() : d;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const Datos* d = datos(widget())) s.busy = d->ocupado;
        return s;
    }
};

// A part that acts as a button: a screen reader's press reaches it too. While it cannot take the
// keyboard it does nothing and is left out of what a screen reader walks. Its role stays what it
// is: a screen reader keeps the role it first read, so a part read as a picture while it rested
// would still be a picture once it can be pressed.
class AccesibleActivable : public AccesibleNuestro {
public:
    AccesibleActivable(QWidget* w, QAccessible::Role rol) : AccesibleNuestro(w, rol) {}
    bool esControl() const { return widget()->focusPolicy() & Qt::TabFocus; }
    QAccessible::State state() const override {
        QAccessible::State s = AccesibleNuestro::state();
        if (!esControl()) s.invisible = true;
        return s;
    }
    QStringList actionNames() const override {
        return esControl() ? AccesibleNuestro::actionNames() << pressAction() : QStringList();
    }
    void doAction(const QString& accion) override {
        if (accion == pressAction()) {
            if (const Datos* d = datos(widget()); d && d->activar && esControl() && widget()->isEnabled()) d->activar();
            return;
        }
        AccesibleNuestro::doAction(accion);
    }
};

// A view made before it is put in its window is a window only until then: its role follows.
class AccesibleVentana : public QAccessibleWidget {
public:
    explicit AccesibleVentana(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}
    QAccessible::Role role() const override { return widget()->isWindow() ? QAccessible::Window : QAccessible::Client; }
};

QAccessibleInterface* fabricaAnuncios(QObject* objeto);
QAccessibleInterface* fabricaElementos(QWidget* w, const Datos& d);
// A button of ours: a push button, a switch (said as a check box), a toggle that stays pressed
// while on, or a button shown with another role (a section of a window as a tab, whose checked
// state reads as chosen). A screen reader's press clicks it.
class AccesibleBoton : public AccesibleNuestro {
public:
    AccesibleBoton(QAbstractButton* b, std::optional<QAccessible::Role> rol)
        : AccesibleNuestro(b, rol.value_or(b->isCheckable() ? QAccessible::CheckBox : QAccessible::Button)),
          seleccion_(rol.has_value()) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return boton()->text().remove(QLatin1Char('&'));
        return AccesibleNuestro::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = AccesibleNuestro::state();
        const QAbstractButton* b = boton();
        s.checkable = b->isCheckable();
        s.checked = b->isChecked();
        s.pressed = b->isDown();
        if (seleccion_) {
            s.selectable = s.checkable;
            s.selected = s.checked;
        }
        if (const Datos* d = datos(b); d && d->alterna) {
            s.checkable = true;
            s.checked = s.pressed = *d->alterna;
        }
        return s;
    }
    QStringList actionNames() const override { return AccesibleNuestro::actionNames() << pressAction(); }
    void doAction(const QString& accion) override {
        if (accion == pressAction()) boton()->click();
        else AccesibleNuestro::doAction(accion);
    }

private:
    QAbstractButton* boton() const { return static_cast<QAbstractButton*>(widget()); }
    bool seleccion_;
};

// A slider read with the words its screen shows for its value.
class AccesibleDeslizador : public AccesibleNuestro, public QAccessibleValueInterface {
public:
    explicit AccesibleDeslizador(QAbstractSlider* s) : AccesibleNuestro(s, QAccessible::Slider) {}
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return AccesibleNuestro::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            if (const Datos* d = datos(widget()); d && d->valorDicho) return d->valorDicho();
        return AccesibleNuestro::text(t);
    }
    QVariant currentValue() const override { return deslizador()->value(); }
    void setCurrentValue(const QVariant& v) override { deslizador()->setValue(v.toInt()); }
    QVariant maximumValue() const override { return deslizador()->maximum(); }
    QVariant minimumValue() const override { return deslizador()->minimum(); }
    QVariant minimumStepSize() const override { return deslizador()->singleStep(); }

private:
    QAbstractSlider* deslizador() const { return static_cast<QAbstractSlider*>(widget()); }
};

// The viewport inside a text field: the field itself is the one object a screen reader meets (it
// holds the text and the keyboard); its inner drawing surface is not a second one.
class AccesibleInterior : public QAccessibleWidget {
public:
    explicit AccesibleInterior(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
};

bool esInteriorDeCampo(const QWidget* w) {
    const QWidget* padre = w->parentWidget();
    return padre && w->objectName() == QLatin1String("qt_scrollarea_viewport") && datos(padre) &&
           (qobject_cast<const QPlainTextEdit*>(padre) || qobject_cast<const QTextEdit*>(padre));
}

QAccessibleInterface* fabrica(const QString& clase, QObject* objeto) {
    auto* w = qobject_cast<QWidget*>(objeto);
    if (!w) return fabricaAnuncios(objeto);
    if (const Datos* d = datos(w)) {
        if (QAccessibleInterface* i = fabricaElementos(w, *d)) return i;
        if (d->activar) return new AccesibleActivable(w, d->rol.value_or(QAccessible::Button));
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return new AccesibleBoton(b, d->rol);
        if (auto* s = qobject_cast<QAbstractSlider*>(w); s && d->valorDicho) return new AccesibleDeslizador(s);
        if (d->rol) return new AccesibleNuestro(w, *d->rol);
    }
    if (esInteriorDeCampo(w)) return new AccesibleInterior(w);
    // A top-level window made of a plain widget would be a mere "filler": it is a window, named
    // by its title.
    if (clase == QLatin1String("QWidget") && w->isWindow()) return new AccesibleVentana(w);
    return nullptr;
}

// The ring takes the room its line needs around the control and stays above it.
class EstiloAnillo : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metrica, const QStyleOption* opcion, const QWidget* widget) const override {
        if (metrica == PM_FocusFrameHMargin || metrica == PM_FocusFrameVMargin) return kAlcance;
        return QProxyStyle::pixelMetric(metrica, opcion, widget);
    }
    int styleHint(StyleHint pista, const QStyleOption* opcion, const QWidget* widget,
                  QStyleHintReturn* vuelta) const override {
        if (pista == SH_FocusFrame_AboveWidget) return 1;
        if (pista == SH_FocusFrame_Mask) return 0;
        return QProxyStyle::styleHint(pista, opcion, widget, vuelta);
    }
};

QStyle* estiloAnillo() {
    static QPointer<QStyle> estilo;
    if (!estilo) {
        estilo = new EstiloAnillo;
        estilo->setParent(qApp);
    }
    return estilo;
}

// The ring: a focus frame (which follows its control through moves, scrolling and hiding, and
// which screen readers do not see) drawn as one line around the control's shape.
class AnilloFoco : public QFocusFrame {
public:
    AnilloFoco() {
        setStyle(estiloAnillo());
        setObjectName(QStringLiteral("zentu-anillo"));
    }
    void seguir(QWidget* control, QWidget* contorno, const FormaVidrio& forma, qreal dentro, Esquema esquema) {
        control_ = control;
        forma_ = forma;
        dentro_ = dentro;
        esquema_ = esquema;
        if (widget() != contorno) setWidget(contorno);
        raise();
        show();
        update();
    }
    void soltar() {
        control_ = nullptr;
        setWidget(nullptr);
    }
    QWidget* control() const { return isVisible() && widget() ? control_.data() : nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF dentro = QRectF(rect()).adjusted(kAlcance, kAlcance, -kAlcance, -kAlcance);
        const qreal fuera = kHueco - dentro_;
        const QRectF linea = dentro.adjusted(-fuera, -fuera, fuera, fuera);
        const FormaVidrio forma =
            forma_.esCapsula() ? forma_ : FormaVidrio::redondeada(std::max<qreal>(0, forma_.radio() + fuera));
        AnilloTeclado::pintar(p, forma.camino(linea), esquema_);
    }

private:
    QPointer<QWidget> control_;
    FormaVidrio forma_ = FormaVidrio::redondeada(6);
    qreal dentro_ = 0;
    Esquema esquema_ = Esquema::claro;
};

void ponerFabrica() {
    static const bool puesta = [] {
        QAccessible::installFactory(fabrica);
        PuenteAccesible::instalar();
        return true;
    }();
    Q_UNUSED(puesta);
}

bool esRaiz(const QWidget* w) { return w && w->property(kEsquema).isValid(); }

// The view `w` belongs to: its nearest registered ancestor; for a window (or a part above the
// view, such as the island's window holding its pill) the view inside it.
QWidget* raizDe(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (esRaiz(p)) return p;
        if (p->isWindow()) break;
    }
    if (!w) return nullptr;
    for (QWidget* hijo : w->findChildren<QWidget*>())
        if (esRaiz(hijo) && !hijo->isHidden() && hijo->window() == w->window()) return hijo;
    return nullptr;
}

void deCapa(QLayout* capa, QList<QWidget*>& hijos) {
    for (int i = 0; i < capa->count(); ++i) {
        QLayoutItem* item = capa->itemAt(i);
        if (QWidget* w = item->widget()) hijos << w;
        else if (QLayout* sub = item->layout()) deCapa(sub, hijos);
    }
}

// Whether `a` comes before `b` when read: on the same line (their heights overlap by half the
// smaller one) the leftmost, else the upper one.
bool antesAlLeer(const QWidget* a, const QWidget* b) {
    const QRect ra = a->geometry(), rb = b->geometry();
    const int comun = std::min(ra.bottom(), rb.bottom()) - std::max(ra.top(), rb.top());
    if (2 * comun > std::min(ra.height(), rb.height())) return ra.left() < rb.left();
    return ra.top() < rb.top();
}

// Reading order: at every level the layout's items as laid out (rows, then what is in them), then
// the children no layout places, by where they stand.
void recorrer(QWidget* w, QList<QWidget*>& fuera, bool esLaRaiz) {
    if (!esLaRaiz && (w->isWindow() || w->isHidden())) return;
    if (!esLaRaiz && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) fuera << w;
    QList<QWidget*> hijos;
    if (QLayout* capa = w->layout()) deCapa(capa, hijos);
    const qsizetype colocados = hijos.size();
    for (QObject* o : w->children())
        if (auto* h = qobject_cast<QWidget*>(o); h && !h->isWindow() && !h->isHidden() && !hijos.contains(h)) {
            // Placed by hand: inserted by position among the others placed by hand (insertion keeps
            // its footing whatever the overlaps).
            qsizetype i = hijos.size();
            while (i > colocados && antesAlLeer(h, hijos[i - 1])) --i;
            hijos.insert(i, h);
        }
    for (QWidget* h : std::as_const(hijos))
        if (h->parentWidget() == w) recorrer(h, fuera, false);
}

bool alcanzable(const QWidget* w) { return w->isVisible() && w->isEnabled(); }

// The control of `lista` that is `w`, else the innermost that holds it (a field's inner parts);
// -1 when none.
qsizetype indiceDe(const QList<QWidget*>& lista, const QWidget* w) {
    qsizetype dentro = -1;
    for (qsizetype i = 0; i < lista.size(); ++i) {
        if (lista[i] == w) return i;
        if (lista[i]->isAncestorOf(w)) dentro = i;  // those that hold others come first
    }
    return dentro;
}

void aLaVista(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(w))
            area->ensureWidgetVisible(w, 8, 8);
}

void enfocar(QWidget* w, bool adelante) {
    w->setFocus(adelante ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    aLaVista(w);
}

// The next (or previous) control that can take the keyboard now, going round.
QWidget* vecino(const QList<QWidget*>& lista, const QWidget* desde, bool adelante) {
    const qsizetype n = lista.size();
    if (n == 0) return nullptr;
    qsizetype i = indiceDe(lista, desde);
    if (i < 0) i = adelante ? -1 : n;
    for (qsizetype paso = 1; paso <= n; ++paso) {
        const qsizetype j = ((adelante ? i + paso : i - paso) % n + n) % n;
        if (alcanzable(lista[j])) return lista[j];
    }
    return nullptr;
}

class Guardian : public QObject {
public:
    static Guardian& uno() {
        static QPointer<Guardian> g;
        if (!g) {
            g = new Guardian;
            g->setParent(qApp);
        }
        return *g;
    }

    void actualizar(QWidget* foco) {
        QWidget* raiz = foco ? raizDe(foco) : nullptr;
        const bool teclado = raiz && foco->window()->property(kTeclado).toBool();
        if (!teclado || foco == raiz || foco->isWindow() || !raiz->isAncestorOf(foco)) {
            if (anillo_) anillo_->soltar();
            return;
        }
        if (!anillo_) anillo_ = new AnilloFoco;
        const Datos* d = datos(foco);
        QWidget* contorno = d && d->contorno ? d->contorno.data() : foco;
        const FormaVidrio forma = d && d->forma ? *d->forma : FormaVidrio::redondeada(6);
        anillo_->seguir(foco, contorno, forma, d ? d->dentro : 0, Esquema(raiz->property(kEsquema).toInt()));
    }

    QWidget* conAnillo() const { return anillo_ ? anillo_->control() : nullptr; }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        switch (evento->type()) {
        case QEvent::KeyPress: return tecla(static_cast<QKeyEvent*>(evento));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (objeto->isWidgetType()) {
                QWidget* ventana = static_cast<QWidget*>(objeto)->window();
                if (ventana->property(kTeclado).toBool()) {
                    ventana->setProperty(kTeclado, false);
                    actualizar(QApplication::focusWidget());
                }
            }
            break;
        case QEvent::Show:
            // A bubble opened from the keyboard takes it, on its first control.
            if (auto* w = qobject_cast<QWidget*>(objeto); w && w->windowType() == Qt::Popup && esRaiz(w)) {
                QWidget* antes = QApplication::focusWidget();
                if (antes && antes->window() != w && antes->window()->property(kTeclado).toBool()) {
                    w->setProperty(kTeclado, true);
                    QTimer::singleShot(0, w, [w] {
                        if (QWidget* primero = vecino(Acceso::enOrden(w), w, true)) enfocar(primero, true);
                    });
                }
            }
            break;
        case QEvent::FocusIn: {
            const Qt::FocusReason motivo = static_cast<QFocusEvent*>(evento)->reason();
            if (objeto->isWidgetType() && (motivo == Qt::TabFocusReason || motivo == Qt::BacktabFocusReason ||
                                           motivo == Qt::ShortcutFocusReason)) {
                auto* w = static_cast<QWidget*>(objeto);
                if (raizDe(w)) w->window()->setProperty(kTeclado, true);
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    Guardian() {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* ahora) { actualizar(ahora); });
        qApp->installEventFilter(this);
    }

    bool tecla(QKeyEvent* e) {
        QWidget* foco = QApplication::focusWidget();
        QWidget* raiz = foco ? raizDe(foco) : nullptr;
        if (!raiz) return false;
        const int k = e->key();
        const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const Datos* d = datos(foco);

        if ((k == Qt::Key_Tab || k == Qt::Key_Backtab) && !mods) {
            // A text field that takes tabs as text keeps them.
            if (auto* p = qobject_cast<QPlainTextEdit*>(foco); p && !p->tabChangesFocus()) return false;
            if (auto* t = qobject_cast<QTextEdit*>(foco); t && !t->tabChangesFocus()) return false;
            foco->window()->setProperty(kTeclado, true);
            const bool adelante = k == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier);
            if (QWidget* otro = vecino(Acceso::enOrden(raiz), foco, adelante)) enfocar(otro, adelante);
            actualizar(QApplication::focusWidget());
            return true;
        }
        if (mods) return false;
        const bool intro = k == Qt::Key_Return || k == Qt::Key_Enter;
        if (intro || k == Qt::Key_Space) {
            if (d && d->activar) {
                if (!e->isAutoRepeat() && foco->isEnabled()) d->activar();
                return true;
            }
            // Space is the button's own; Enter presses it too.
            if (auto* b = qobject_cast<QAbstractButton*>(foco); b && intro) {
                if (!e->isAutoRepeat() && b->isEnabled()) b->click();
                return true;
            }
            return false;
        }
        const bool antes = k == Qt::Key_Left || k == Qt::Key_Up;
        const bool despues = k == Qt::Key_Right || k == Qt::Key_Down;
        if (!antes && !despues) return false;
        if (d && d->grupo) {
            QList<QWidget*> miembros;
            for (const QPointer<QWidget>& m : *d->grupo)
                if (m) miembros << m.data();
            foco->window()->setProperty(kTeclado, true);
            if (QWidget* otro = vecino(miembros, foco, despues)) enfocar(otro, despues);
            return true;
        }
        // Left and right step through a window's buttons, as everywhere; up and down are the
        // scrolling of what holds them. In a field they are the field's.
        if (((d && d->activar) || qobject_cast<QAbstractButton*>(foco)) && (k == Qt::Key_Left || k == Qt::Key_Right)) {
            foco->window()->setProperty(kTeclado, true);
            if (QWidget* otro = vecino(Acceso::enOrden(raiz), foco, despues)) enfocar(otro, despues);
            return true;
        }
        return false;
    }

    QPointer<AnilloFoco> anillo_;
};

}  // namespace

namespace Acceso {

void vista(QWidget* raiz, Esquema esquema) {
    ponerFabrica();
    raiz->setProperty(kEsquema, int(esquema));
    if (qApp) Guardian::uno();
}

void nombrar(QWidget* w, const QString& nombre, const QString& tecla) {
    // Told as it changes (the toolkit sends the event, once): a screen reader follows a control
    // whose words change (the island's state, a button that now does something else).
    if (w->accessibleName() != nombre) w->setAccessibleName(nombre);
    if (w->accessibleDescription() != tecla) w->setAccessibleDescription(tecla);
}

void control(QWidget* w, const QString& nombre, const QString& tecla, const FormaVidrio& forma) {
    w->setFocusPolicy(Qt::TabFocus);
    nombrar(w, nombre, tecla);
    datosCreando(w)->forma = forma;
}

void controlSegunAyuda(QWidget* w, const FormaVidrio& forma) {
    const Ayuda ayuda = partir(w->toolTip());
    control(w, ayuda.nombre, ayuda.tecla, forma);
}

void activable(QWidget* w, std::function<void()> activar) {
    datosCreando(w)->activar = std::move(activar);
    rehacerInterfaz(w);
}

void anillo(QWidget* w, const FormaVidrio& forma, QWidget* contorno, qreal dentro) {
    Datos* d = datosCreando(w);
    d->forma = forma;
    d->contorno = contorno;
    d->dentro = dentro;
}

void grupo(const QList<QWidget*>& miembros) {
    auto lista = std::make_shared<std::vector<QPointer<QWidget>>>();
    for (QWidget* m : miembros) lista->emplace_back(m);
    for (QWidget* m : miembros) datosCreando(m)->grupo = lista;
}

void rol(QWidget* w, QAccessible::Role rol) {
    datosCreando(w)->rol = rol;
    rehacerInterfaz(w);
}

void alterna(QWidget* w, std::optional<bool> encendido) {
    Datos* d = datosCreando(w);
    if (d->alterna == encendido) return;
    // A plain button that becomes a toggle, or the other way: its role changes too.
    const bool otroRol = d->alterna.has_value() != encendido.has_value();
    d->alterna = encendido;
    QAccessible::State cambio;
    cambio.checked = cambio.pressed = true;
    cambio.checkable = otroRol;
    QAccessibleStateChangeEvent evento(w, cambio);
    QAccessible::updateAccessibility(&evento);
}

void valorDicho(QWidget* deslizador, std::function<QString()> texto) {
    datosCreando(deslizador)->valorDicho = std::move(texto);
    rehacerInterfaz(deslizador);
}

void ocupado(QWidget* w, bool ocupado) {
    Datos* d = datosCreando(w);
    if (d->ocupado == ocupado) return;
    d->ocupado = ocupado;
    QAccessible::State cambio;
    cambio.busy = true;
    QAccessibleStateChangeEvent evento(w, cambio);
    QAccessible::updateAccessibility(&evento);
}

Ayuda partir(const QString& ayuda) {
    const QString t = ayuda.trimmed();
    const qsizetype abre = t.lastIndexOf(QLatin1Char('('));
    if (!t.endsWith(QLatin1Char(')')) || abre <= 0) return {t, {}};
    QString tecla = t.mid(abre + 1, t.size() - abre - 2).trimmed();
    // A key is one short word ("Esc", "M", "Ctrl+V"); a remark in brackets is not.
    if (tecla.isEmpty() || tecla.contains(QLatin1Char(' ')) || tecla.size() > 12) return {t, {}};
    if (tecla == QStringLiteral("↵")) tecla = QStringLiteral("Intro");
    return {t.left(abre).trimmed(), tecla};
}

QList<QWidget*> enOrden(QWidget* raiz) {
    QList<QWidget*> lista;
    if (raiz) recorrer(raiz, lista, true);
    return lista;
}

QWidget* conAnillo() { return qApp ? Guardian::uno().conAnillo() : nullptr; }

}  // namespace Acceso

// ---------------------------------------------------------------- announcements, items, dialogs

namespace {

const char* const kNombreAnuncio = "zentu-anuncio";
const char* const kTextoAnuncio = "zentuTexto";

// The words an owner's announcement says: a notification that shows itself with them. It is no
// widget, so it shows whether or not its owner's window does, and takes no room and no keyboard.
class AccesibleAnuncio : public QAccessibleObject {
public:
    explicit AccesibleAnuncio(QObject* o) : QAccessibleObject(o) {}
    QAccessibleInterface* parent() const override {
        return object()->parent() ? QAccessible::queryAccessibleInterface(object()->parent()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? object()->property(kTextoAnuncio).toString() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
    QRect rect() const override {
        const auto* w = qobject_cast<const QWidget*>(object()->parent());
        return w ? QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) : QRect();
    }
};

QAccessibleInterface* fabricaAnuncios(QObject* objeto) {
    if (objeto && objeto->objectName() == QLatin1String(kNombreAnuncio)) return new AccesibleAnuncio(objeto);
    return nullptr;
}

QRect rectGlobal(const QWidget* w) { return w ? QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) : QRect(); }

const Acceso::Elementos* elementosDe(const QWidget* w) {
    const Datos* d = datos(w);
    return d ? d->elementos.get() : nullptr;
}

// One of the items of a widget's `elementos`, by its position. It reads its words and state from
// the widget when asked, so it follows what the widget shows.
class AccesibleElemento : public QAccessibleInterface {
public:
    AccesibleElemento(QWidget* w, int i) : w_(w), i_(i) {}
    int indice() const { return i_; }
    bool isValid() const override {
        const Acceso::Elementos* e = elementosDe(w_);
        return e && i_ < e->cuantos();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return w_ ? w_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return w_ ? QAccessible::queryAccessibleInterface(w_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const Acceso::Elementos* e = elementosDe(w_);
        return t == QAccessible::Name && e && i_ < e->cuantos() ? e->nombre(i_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return rectGlobal(w_); }
    QAccessible::Role role() const override {
        const Acceso::Elementos* e = elementosDe(w_);
        return e ? e->rol : QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const Acceso::Elementos* e = elementosDe(w_);
        if (!e || !w_) {
            s.invisible = true;
            return s;
        }
        s.invisible = !w_->isVisible();
        if (e->rol == QAccessible::StaticText) {
            s.readOnly = true;
            return s;
        }
        s.selectable = s.focusable = true;
        s.selected = e->actual() == i_;
        s.focused = s.selected && e->conFoco();
        return s;
    }

private:
    QPointer<QWidget> w_;
    int i_;
};

// A widget whose children, for a screen reader, are its `elementos`. Their interfaces are made
// when first asked for and live as long as this one.
class AccesibleConElementos : public QAccessibleWidget {
public:
    AccesibleConElementos(QWidget* w, QAccessible::Role rol) : QAccessibleWidget(w, rol) {}
    ~AccesibleConElementos() override {
        for (const QAccessible::Id id : std::as_const(hechos_))
            if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return cuantos() + partes(); }
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= childCount()) return nullptr;
        if (i >= cuantos()) return QAccessibleWidget::child(i - cuantos());
        if (const auto hecho = hechos_.find(i); hecho != hechos_.end())
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(*hecho)) return iface;
        auto* nuevo = new AccesibleElemento(widget(), i);
        hechos_.insert(i, QAccessible::registerAccessibleInterface(nuevo));
        return nuevo;
    }
    int indexOfChild(const QAccessibleInterface* hijo) const override {
        if (const auto* e = dynamic_cast<const AccesibleElemento*>(hijo))
            return e->parent() && e->parent()->object() == widget() ? e->indice() : -1;
        const int parte = partes() ? QAccessibleWidget::indexOfChild(hijo) : -1;
        return parte < 0 ? -1 : cuantos() + parte;
    }
    QAccessibleInterface* childAt(int x, int y) const override { return partes() ? QAccessibleWidget::childAt(x, y) : nullptr; }

private:
    int cuantos() const {
        const Acceso::Elementos* e = elementosDe(widget());
        return e ? e->cuantos() : 0;
    }
    int partes() const {
        const Acceso::Elementos* e = elementosDe(widget());
        return e && e->conPartes ? QAccessibleWidget::childCount() : 0;
    }

    mutable QHash<int, QAccessible::Id> hechos_;
};

// A window seen as a dialog, its description asked of the view when a screen reader reads it.
class AccesibleDialogo : public QAccessibleWidget {
public:
    explicit AccesibleDialogo(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            if (const Datos* d = datos(widget()); d && d->descripcion) return d->descripcion();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* fabricaElementos(QWidget* w, const Datos& d) {
    if (d.elementos) return new AccesibleConElementos(w, d.rol.value_or(QAccessible::List));
    if (d.descripcion && w->isWindow()) return new AccesibleDialogo(w);
    return nullptr;
}

}  // namespace

namespace Acceso {

void anunciar(QWidget* dueno, const QString& texto) {
    ponerFabrica();
    QObject* anuncio = dueno->findChild<QObject*>(QString::fromLatin1(kNombreAnuncio), Qt::FindDirectChildrenOnly);
    if (!anuncio) {
        anuncio = new QObject(dueno);
        anuncio->setObjectName(QString::fromLatin1(kNombreAnuncio));
    }
    anuncio->setProperty(kTextoAnuncio, texto);
    // Named anew, then shown anew: a screen reader presents a notification each time it shows.
    QAccessibleEvent nombre(anuncio, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nombre);
    QAccessibleEvent muestra(anuncio, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&muestra);
}

void elementos(QWidget* w, Elementos e) {
    ponerFabrica();
    Datos* d = datosCreando(w);
    d->elementos = std::make_shared<Elementos>(std::move(e));
    rehacerInterfaz(w);
}

void textos(QWidget* w, const QStringList& textos) {
    Elementos e;
    e.cuantos = [n = int(textos.size())] { return n; };
    e.nombre = [textos](int i) { return textos.value(i); };
    e.rol = QAccessible::StaticText;
    if (!datosCreando(w)->rol) datos(w)->rol = QAccessible::Grouping;
    elementos(w, std::move(e));
}

void elementoElegido(QWidget* w) {
    const Elementos* e = elementosDe(w);
    QAccessibleInterface* lista = QAccessible::queryAccessibleInterface(w);
    if (!e || !lista) return;
    const int i = e->actual();
    QAccessibleInterface* hijo = i >= 0 ? lista->child(i) : nullptr;
    if (!hijo) {
        // No item is current any more: the keyboard's own widget has the focus again.
        if (QWidget* foco = QApplication::focusWidget(); foco && foco->window() == w->window()) {
            QAccessibleEvent vuelta(foco, QAccessible::Focus);
            QAccessible::updateAccessibility(&vuelta);
        }
        return;
    }
    QAccessibleEvent seleccion(hijo, QAccessible::Selection);
    QAccessible::updateAccessibility(&seleccion);
    if (e->conFoco()) {
        QAccessibleEvent foco(hijo, QAccessible::Focus);
        QAccessible::updateAccessibility(&foco);
    }
}

void dialogo(QWidget* ventana, std::function<QString()> descripcion) {
    ponerFabrica();
    datosCreando(ventana)->descripcion = std::move(descripcion);
    rehacerInterfaz(ventana);
}

}  // namespace Acceso
