// Every control of the common library as a keyboard user and a screen reader meet it: Tab gives it
// the keyboard and the ring goes round it; it has its role and its name (and a description that
// is not its name again); a change of its state is told with the event a screen reader follows,
// and the keyboard stays on it. Then pictures of each, light and dark, with and without the ring.
#include "apariencia/BotonTexto.h"
#include "zentu/controles/BotonAccion.h"
#include "zentu/controles/BotonEnviar.h"
#include "zentu/controles/BotonPrimario.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/FilaInterruptor.h"
#include "zentu/controles/PuntoEstado.h"

#include "comun/Ayudas.h"
#include "comun/BusAccesible.h"
#include "apariencia/Colores.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Seccion.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/Vidrio.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace {

// What the program tells a screen reader, caught by the test's own update handler.
struct Dicho {
    QObject* objeto;
    QAccessible::Event tipo;
    QAccessible::State cambio;
};
std::vector<Dicho>* oidos = nullptr;

void oir(QAccessibleEvent* e) {
    if (!oidos) return;
    QAccessible::State cambio;
    if (e->type() == QAccessible::StateChanged) cambio = static_cast<QAccessibleStateChangeEvent*>(e)->changedStates();
    oidos->push_back({e->object(), e->type(), cambio});
}

class Oyente {
public:
    // Events are told only while accessibility is on (the test runs with it on, as a screen
    // reader would have it).
    Oyente() : antes_(QAccessible::installUpdateHandler(oir)) { oidos = &dichos; }
    ~Oyente() {
        oidos = nullptr;
        QAccessible::installUpdateHandler(antes_);
    }
    // How many times `o` told a change of type `tipo` (that `que` accepts).
    int veces(QObject* o, QAccessible::Event tipo, const std::function<bool(const QAccessible::State&)>& que = {}) const {
        int n = 0;
        for (const Dicho& d : dichos)
            if (d.objeto == o && d.tipo == tipo && (!que || que(d.cambio))) ++n;
        return n;
    }
    std::vector<Dicho> dichos;

private:
    QAccessible::UpdateHandler antes_;
};

QAccessibleInterface* interfaz(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

// Accessibility on, as with a screen reader listening: the accessibility bus started (the toolkit
// watches for it) with accessibility asked to be always on.
bool accesibilidadEncendida() {
    if (QAccessible::isActive()) return true;
    QDBusConnection::sessionBus().interface()->startService(QStringLiteral("org.a11y.Bus"));
    return pruebas::esperarHasta([] { return QAccessible::isActive(); }, 15000);
}

// A window holding a first button and the control, its view registered in `esquema`.
struct Banco {
    explicit Banco(Esquema esquema) : raiz(std::make_unique<QWidget>()) {
        raiz->setWindowTitle(QStringLiteral("Controles"));
        raiz->setAutoFillBackground(true);
        QPalette p = raiz->palette();
        p.setColor(QPalette::Window, esquema == Esquema::oscuro ? QColor(38, 48, 70) : QColor(236, 238, 242));
        raiz->setPalette(p);
        capa = new QHBoxLayout(raiz.get());
        capa->setContentsMargins(16, 16, 16, 16);
        capa->setSpacing(16);
        antes = new BotonPintado(QSize(24, 24), [](QPainter& q, const QRectF& r, const BotonPintado&) {
            q.setBrush(QColor(128, 128, 128, 60));
            q.setPen(Qt::NoPen);
            q.drawEllipse(r);
        }, raiz.get());
        Acceso::control(antes, QStringLiteral("Antes"), QString(), FormaVidrio::capsula());
        capa->addWidget(antes);
        Acceso::vista(raiz.get(), esquema);
    }
    void poner(QWidget* control) {
        capa->addWidget(control, 1, Qt::AlignVCenter);
        raiz->resize(320, 72);
        raiz->show();
        QApplication::setActiveWindow(raiz.get());
        pruebas::esperarHasta([&] { return raiz->isActiveWindow(); });
        antes->setFocus(Qt::TabFocusReason);
    }
    void tecla(Qt::Key k) {
        QWidget* foco = QApplication::focusWidget();
        QTest::keyClick(foco ? foco : raiz.get(), k);
    }
    QImage retrato() {
        QImage img(raiz->size() * 2, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        img.fill(Qt::transparent);
        QPainter p(&img);
        raiz->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    }
    std::unique_ptr<QWidget> raiz;
    QHBoxLayout* capa;
    BotonPintado* antes;
};

BotonPintado* circulo(QSize tam = QSize(32, 32)) {
    return new BotonPintado(tam, [](QPainter& q, const QRectF& r, const BotonPintado& b) {
        q.setPen(Qt::NoPen);
        q.setBrush(b.isDown() ? QColor(120, 180, 40) : QColor(120, 180, 40, 120));
        q.drawEllipse(r);
    });
}

// Key caps as a window draws them: a raised rounded key with its text, at least square.
BotonAtajo::Teclas caps(Esquema e) {
    const QFont f = Tipo::fuente(12, QFont::DemiBold);
    return {[f](const QString& t) {
                return QSizeF(std::max(26.0, std::ceil(QFontMetricsF(f).horizontalAdvance(t)) + (t.size() > 1 ? 18 : 0)), 26);
            },
            [e, f](QPainter& q, const QRectF& r, const QString& t) {
                q.setPen(QPen(Colores::conOpacidad(Paleta(e).tinta, 0.2), 0.8));
                q.setBrush(e == Esquema::oscuro ? QColor(52, 54, 58) : QColor(255, 255, 255));
                q.drawRoundedRect(r.adjusted(0.4, 0.4, -0.4, -0.4), 6, 6);
                q.setFont(f);
                q.setPen(Paleta(e).tinta);
                q.drawText(r, Qt::AlignCenter, t);
            }};
}

struct Caso {
    const char* nombre;
    std::function<QWidget*(Esquema)> hacer;
    QAccessible::Role rol;
    QString dicho;                     // its name
    QString descripcion;               // its description
    std::function<void(Banco&, QWidget*)> cambiar;  // a change of its state, by the keyboard where it has one
    QAccessible::Event evento;         // what tells it
    std::function<bool(const QAccessible::State&)> antes, despues, cambio;
    // The part of what `hacer` made that takes the keyboard, where that is not all of it.
    std::function<QWidget*(QWidget*)> parte = {};
};

// Two sections of a settings window, the second chosen, as the sidebar draws them.
ListaSecciones* secciones(Esquema e) {
    const Paleta pal(e);
    const QColor tinta = Colores::conOpacidad(pal.tinta, 0.62);
    const Seccion::Aspecto aspecto{34, 10, Tipo::fuente(13.5), Tipo::fuente(13.5, QFont::DemiBold), tinta, pal.tinta,
                                   tinta, pal.lima, Colores::conOpacidad(pal.lima, 0.16), Colores::conOpacidad(pal.lima, 0.25)};
    auto* l = new ListaSecciones(3);
    l->anadir(new Seccion(QStringLiteral("Atajos"), Icono::teclado, aspecto, l));
    l->anadir(new Seccion(QStringLiteral("La isla"), Icono::isla, aspecto, l));
    l->elegir(1);
    return l;
}
QWidget* primeraSeccion(QWidget* lista) { return static_cast<ListaSecciones*>(lista)->secciones().first(); }

std::vector<Caso> casos() {
    using S = const QAccessible::State&;
    return {
        {"boton", [](Esquema) {
             auto* b = circulo();
             b->setToolTip(QStringLiteral("Adjuntar un archivo"));
             Acceso::controlSegunAyuda(b, FormaVidrio::capsula());
             return b;
         },
         QAccessible::Button, "Adjuntar un archivo", "",
         [](Banco&, QWidget* w) { Acceso::nombrar(w, QStringLiteral("Adjuntar otro archivo")); },
         QAccessible::NameChanged, [](S s) { return !s.checkable && s.focused; }, [](S s) { return s.focused; }, {}},
        {"descripcion", [](Esquema) {
             auto* b = circulo();
             Acceso::control(b, QStringLiteral("Hablar"), QStringLiteral("Espacio"), FormaVidrio::capsula());
             return b;
         },
         QAccessible::Button, "Hablar", "Espacio",
         [](Banco&, QWidget* w) { Acceso::nombrar(w, QStringLiteral("Hablar"), QStringLiteral("Intro")); },
         QAccessible::DescriptionChanged, [](S s) { return s.focused; }, [](S s) { return s.focused; }, {}},
        {"cerrar", [](Esquema e) { return BotonPintado::cerrar(24, 10, Paleta(e).tinta); },
         QAccessible::Button, "Cerrar", "Esc",
         [](Banco&, QWidget* w) { w->setEnabled(false); }, QAccessible::StateChanged,
         [](S s) { return !s.disabled; }, [](S s) { return s.disabled; }, [](S s) { return s.disabled; }},
        {"enviar", [](Esquema e) { return new BotonEnviar(34, e, QStringLiteral("Enviar (↵)")); },
         QAccessible::Button, "Enviar", "Intro",
         [](Banco&, QWidget* w) { w->setEnabled(false); }, QAccessible::StateChanged,
         [](S s) { return !s.disabled; }, [](S s) { return s.disabled; }, [](S s) { return s.disabled; }},
        // Its label follows what it will do, and a screen reader is told.
        {"primario", [](Esquema e) {
             return new BotonPrimario(QStringLiteral("Aprobar"), Tipo::fuente(13.5, QFont::DemiBold), e, 36, 16);
         },
         QAccessible::Button, "Aprobar", "",
         [](Banco&, QWidget* w) { static_cast<BotonPrimario*>(w)->setTexto(QStringLiteral("Aprobar con cambios")); },
         QAccessible::NameChanged, [](S s) { return s.focused; }, [](S s) { return s.focused; }, {}},
        {"alterna", [](Esquema) {
             auto* b = circulo();
             Acceso::control(b, QStringLiteral("Silenciar"), QStringLiteral("M"), FormaVidrio::capsula());
             Acceso::alterna(b, false);
             QObject::connect(b, &QAbstractButton::clicked, b, [b] {
                 Acceso::alterna(b, !QAccessible::queryAccessibleInterface(b)->state().checked);
             });
             return b;
         },
         QAccessible::Button, "Silenciar", "M", [](Banco& b, QWidget*) { b.tecla(Qt::Key_Space); },
         QAccessible::StateChanged, [](S s) { return s.checkable && !s.checked && !s.pressed; },
         [](S s) { return s.checked && s.pressed && s.focused; }, [](S s) { return s.pressed && s.checked; }},
        // A section of a window: a tab of a tab list, chosen with Space, said as selected.
        {"seccion", [](Esquema e) { return secciones(e); },
         QAccessible::PageTab, "Atajos", "", [](Banco& b, QWidget*) { b.tecla(Qt::Key_Space); },
         QAccessible::Selection, [](S s) { return s.selectable && !s.selected; },
         [](S s) { return s.selected && s.checked && s.focused; }, {}, primeraSeccion},
        {"interruptor", [](Esquema e) {
             auto* s = new Interruptor(QSize(38, 22), Paleta(e).lima, QColor(128, 128, 128, 80));
             Acceso::nombrar(s, QStringLiteral("Sonidos"), QStringLiteral("Al abrir y al terminar"));
             return s;
         },
         QAccessible::CheckBox, "Sonidos", "Al abrir y al terminar", [](Banco& b, QWidget*) { b.tecla(Qt::Key_Space); },
         QAccessible::StateChanged, [](S s) { return s.checkable && !s.checked; },
         [](S s) { return s.checked && s.focused; }, [](S s) { return s.checked; }},
        // A switch that asks: it stays as it was until it is told, busy meanwhile, keyboard kept.
        {"interruptor que pide", [](Esquema e) {
             auto* s = new Interruptor(QSize(38, 22), Paleta(e).lima, QColor(128, 128, 128, 80));
             s->setSoloPide(true);
             Acceso::nombrar(s, QStringLiteral("Ventas norte"), QStringLiteral("Reanudar a Ventas norte"));
             QObject::connect(s, &QAbstractButton::clicked, s, [s] { s->setOcupado(true); });
             return s;
         },
         QAccessible::CheckBox, "Ventas norte", "Reanudar a Ventas norte",
         [](Banco& b, QWidget*) { b.tecla(Qt::Key_Space); }, QAccessible::StateChanged,
         [](S s) { return !s.checked && !s.busy; }, [](S s) { return !s.checked && s.busy && s.focused; },
         [](S s) { return s.busy; }},
        // A settings row: its switch is named by the row's title and described by its
        // description, which may turn into a warning; the new words are told.
        {"fila interruptor", [](Esquema e) {
             return new FilaInterruptor(QStringLiteral("Sonidos"), QStringLiteral("Al abrir y al terminar"), e);
         },
         QAccessible::CheckBox, "Sonidos", "Al abrir y al terminar",
         [](Banco&, QWidget* w) {
             static_cast<FilaInterruptor*>(w->parentWidget())->setDescripcion(QStringLiteral("Sin micrófono"), true);
         },
         QAccessible::DescriptionChanged, [](S s) { return s.checkable && !s.checked; },
         [](S s) { return s.focused; }, {},
         [](QWidget* fila) -> QWidget* { return static_cast<FilaInterruptor*>(fila)->interruptor(); }},
        {"campo", [](Esquema e) {
             auto* c = new CampoTexto(1, 4);
             QPalette p = c->palette();
             p.setColor(QPalette::Text, Paleta(e).tinta);
             c->setPalette(p);
             c->setPlaceholderText(QStringLiteral("Escribe aquí"));
             Acceso::nombrar(c, QStringLiteral("Escríbele a Ventas"));
             return c;
         },
         QAccessible::EditableText, "Escríbele a Ventas", "",
         [](Banco&, QWidget* w) { Acceso::nombrar(w, QStringLiteral("Escríbele a Cobros")); },
         QAccessible::NameChanged, [](S s) { return s.focused; }, [](S s) { return s.focused; }, {}},
        {"deslizador", [](Esquema e) {
             auto* d = new Deslizador(1300, QColor(128, 128, 128, 60), Paleta(e).lima, QColor(0, 0, 0, 60));
             d->setAccessibleName(QStringLiteral("Tamaño"));
             return d;
         },
         QAccessible::Slider, "Tamaño", "", [](Banco& b, QWidget*) { b.tecla(Qt::Key_Right); },
         QAccessible::ValueChanged, [](S s) { return s.focused; }, [](S s) { return s.focused; }, {}},
        // A hot key's button: Space asks to record, and its owner shows it recording; said as
        // pressed then, and named after what it shows.
        {"atajo", [](Esquema e) {
             auto* b = new BotonAtajo(QStringLiteral("Abrir el chat"), caps(e), QStringLiteral("Pulsa la combinación…"),
                                      Tipo::fuente(12, QFont::Medium), Paleta(e).lima);
             b->setToolTip(QStringLiteral("Clic y pulsa la combinación nueva. Esc cancela."));
             b->mostrar({QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Z")}, false);
             QObject::connect(b, &QAbstractButton::clicked, b, [b] { b->mostrar(b->teclas(), !b->grabando()); });
             return b;
         },
         QAccessible::Button, "Abrir el chat: Ctrl+Alt+Z", "Clic y pulsa la combinación nueva. Esc cancela.",
         [](Banco& b, QWidget*) { b.tecla(Qt::Key_Space); }, QAccessible::StateChanged,
         [](S s) { return s.checkable && !s.checked && !s.pressed; },
         [](S s) { return s.checked && s.pressed && s.focused; }, [](S s) { return s.pressed && s.checked; }},
        {"enlace", [](Esquema e) { return new BotonEnlace(QStringLiteral("Restablecer atajos"), Paleta(e).lima, 12); },
         QAccessible::Button, "Restablecer atajos", "",
         [](Banco&, QWidget* w) { w->setEnabled(false); }, QAccessible::StateChanged,
         [](S s) { return s.focused; }, [](S s) { return s.disabled; }, [](S s) { return s.disabled; }},
        // A link whose words change once it has done its work.
        {"enlace que cambia", [](Esquema e) {
             QFont f = Tipo::fuente(11.5, QFont::DemiBold);
             f.setUnderline(true);
             return new BotonEnlace(QStringLiteral("Copiar entero"), f, Paleta(e).tinta, QMargins(0, 1, 2, 1));
         },
         QAccessible::Button, "Copiar entero", "",
         [](Banco&, QWidget* w) { static_cast<BotonEnlace*>(w)->setTexto(QStringLiteral("Copiado")); },
         QAccessible::NameChanged, [](S s) { return s.focused; }, [](S s) { return s.focused; }, {}},
        // A quick action: named by its title, its hot key its description; a new key is told.
        {"accion", [](Esquema e) {
             auto* b = new BotonAccion(QStringLiteral("Hablar"), Icono::microfono, BotonAccion::Disco::lleno, e);
             b->setTeclas({QStringLiteral("Alt"), QStringLiteral("Espacio")}, QStringLiteral("Alt+Espacio"));
             return b;
         },
         QAccessible::Button, "Hablar", "Alt+Espacio",
         [](Banco&, QWidget* w) {
             static_cast<BotonAccion*>(w)->setTeclas({QStringLiteral("Ctrl"), QStringLiteral("H")}, QStringLiteral("Ctrl+H"));
         },
         QAccessible::DescriptionChanged, [](S s) { return s.focused; }, [](S s) { return s.focused; }, {}},
        // The other actions' disc is a faint tint; without a key that works here, the title alone.
        {"accion tenue", [](Esquema e) {
             auto* b = new BotonAccion(QStringLiteral("Mi pantalla"), Icono::monitor, BotonAccion::Disco::tenue, e);
             b->setTeclas({}, std::nullopt);
             return b;
         },
         QAccessible::Button, "Mi pantalla", "",
         [](Banco&, QWidget* w) { w->setEnabled(false); }, QAccessible::StateChanged,
         [](S s) { return s.focused; }, [](S s) { return s.disabled; }, [](S s) { return s.disabled; }},
        {"bordeado", [](Esquema e) { return new BotonBordeado(QStringLiteral("Desenlazar"), &Paleta::rojo, 13, e); },
         QAccessible::Button, "Desenlazar", "",
         [](Banco&, QWidget* w) { w->setEnabled(false); }, QAccessible::StateChanged,
         [](S s) { return s.focused; }, [](S s) { return s.disabled; }, [](S s) { return s.disabled; }},
        // The plain window's small text button, on that window's palette; the window's ring goes round it.
        {"texto", [](Esquema e) {
             auto* b = new BotonTexto(QStringLiteral("Pegar el código"));
             b->anilloPropio = false;
             b->setPalette(paletaVentana(e));
             return b;
         },
         QAccessible::Button, "Pegar el código", "",
         [](Banco&, QWidget* w) { w->setEnabled(false); }, QAccessible::StateChanged,
         [](S s) { return s.focused; }, [](S s) { return s.disabled; }, [](S s) { return s.disabled; }},
    };
}

TEST(Controles, CadaControlTomaElTecladoTieneAnilloRolNombreYDiceCadaCambioDeEstado) {
    for (const Caso& c : casos()) {
        SCOPED_TRACE(c.nombre);
        Banco banco(Esquema::claro);
        QWidget* hecho = c.hacer(Esquema::claro);
        banco.poner(hecho);
        QWidget* w = c.parte ? c.parte(hecho) : hecho;
        // Tab reaches it from the control before it, and the ring goes round it.
        banco.tecla(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w);
        EXPECT_EQ(Acceso::conAnillo(), w);
        QAccessibleInterface* i = interfaz(w);
        ASSERT_TRUE(i);
        EXPECT_EQ(i->role(), c.rol);
        EXPECT_EQ(i->text(QAccessible::Name), c.dicho);
        EXPECT_EQ(i->text(QAccessible::Description), c.descripcion);
        EXPECT_TRUE(c.antes(i->state()));
        ASSERT_TRUE(accesibilidadEncendida());
        Oyente oyente;
        c.cambiar(banco, w);
        pruebas::asentar();
        // Told, and once: a screen reader says each event it gets.
        EXPECT_EQ(oyente.veces(w, c.evento, c.cambio), 1) << "the change is not told, or told twice";
        EXPECT_TRUE(c.despues(interfaz(w)->state()));
        // The keyboard stays where the owner put it.
        EXPECT_TRUE(QApplication::focusWidget() == w || !w->isEnabled());
    }
}

// A text field is one object to a screen reader: its inner drawing surface is no second,
// unnamed one that also says it has the keyboard.
TEST(Controles, UnCampoEsUnSoloObjeto) {
    Banco banco(Esquema::claro);
    auto* c = new CampoTexto(1, 4);
    Acceso::nombrar(c, QStringLiteral("Tu respuesta"));
    banco.poner(c);
    c->setFocus(Qt::TabFocusReason);
    QAccessibleInterface* i = interfaz(c);
    ASSERT_TRUE(i);
    for (int k = 0; k < i->childCount(); ++k) {
        const QAccessible::State s = i->child(k)->state();
        EXPECT_TRUE(s.invisible) << "child " << k << " shows";
        EXPECT_FALSE(s.focused) << "child " << k << " says it has the keyboard";
    }
    // It grows with its lines up to its maximum.
    const int uno = c->height();
    c->setPlainText(QStringLiteral("uno\ndos\ntres"));
    EXPECT_EQ(c->lineas(), 3);
    EXPECT_GT(c->height(), 2 * uno);
    c->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    EXPECT_EQ(c->lineas(), 4);
}

// The slider's keys move it by a useful amount: an arrow a twentieth, a page a fifth.
TEST(Controles, ElDeslizadorAvanzaAPasosQueSeNotan) {
    Banco banco(Esquema::claro);
    auto* d = new Deslizador(1300, Qt::gray, Qt::green, Qt::black);
    banco.poner(d);
    d->setFocus(Qt::TabFocusReason);
    banco.tecla(Qt::Key_Right);
    EXPECT_EQ(d->value(), 65);
    banco.tecla(Qt::Key_PageUp);
    EXPECT_EQ(d->value(), 65 + 260);
    // From one end to the middle in ten arrows.
    d->setValue(0);
    for (int k = 0; k < 10; ++k) banco.tecla(Qt::Key_Right);
    EXPECT_EQ(d->value(), 650);
}

// A part that acts only when it is a control (the orb, outside the chat) does nothing the rest of
// the time: no press, left out of what a screen reader walks. It keeps its role as a button all the
// while, since a screen reader keeps the role it first read and would otherwise go on calling the
// part a picture once it can be pressed.
TEST(Controles, UnaImagenQueNoEsControlNoOfreceAcciones) {
    Banco banco(Esquema::claro);
    auto* orbe = new QWidget;
    orbe->setFixedSize(44, 44);
    int pulsado = 0;
    Acceso::control(orbe, QString(), QString(), FormaVidrio::capsula());
    Acceso::activable(orbe, [&] { ++pulsado; });
    banco.poner(orbe);
    orbe->setFocusPolicy(Qt::NoFocus);
    QAccessibleInterface* i = interfaz(orbe);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->role(), QAccessible::Button);
    EXPECT_TRUE(i->state().invisible);
    ASSERT_TRUE(i->actionInterface());
    EXPECT_TRUE(i->actionInterface()->actionNames().isEmpty());
    i->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pulsado, 0);
    // As a control it is a named button again.
    orbe->setFocusPolicy(Qt::TabFocus);
    Acceso::nombrar(orbe, QStringLiteral("Hablar con Ventas por voz"));
    EXPECT_EQ(i->role(), QAccessible::Button);
    EXPECT_FALSE(i->state().invisible);
    i->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pulsado, 1);
}

// A status dot is drawn in the colour its role has in the scheme it stands in, and round: its
// middle that colour, its corners clear.
TEST(Controles, ElPuntoTomaElColorDeSuRolEnSuEsquema) {
    for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
        for (const auto& [rol, nombre] :
             {std::pair{&Paleta::lima, "lima"}, std::pair{&Paleta::aviso, "aviso"}, std::pair{&Paleta::apagado, "apagado"}}) {
            SCOPED_TRACE(std::string(nombre) + (e == Esquema::oscuro ? " oscuro" : " claro"));
            PuntoEstado punto(7, rol, e);
            QImage img(QSize(14, 14), QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(2);
            img.fill(Qt::transparent);
            punto.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
            // The role's colour as this picture stores it, translucency included.
            QImage color(1, 1, QImage::Format_ARGB32_Premultiplied);
            color.fill(Paleta(e).*rol);
            EXPECT_EQ(img.pixel(7, 7), color.pixel(0, 0));
            for (const QPoint esquina : {QPoint(0, 0), QPoint(13, 0), QPoint(0, 13), QPoint(13, 13)})
                EXPECT_EQ(qAlpha(img.pixel(esquina)), 0) << esquina.x() << "," << esquina.y();
        }
    }
}

// Pictures of each control in both schemes, with the ring and without it.
TEST(Controles, Retratos) {
    const QString carpeta = pruebas::carpetaArtefactos("controles");
    for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
        for (const Caso& c : casos()) {
            Banco banco(e);
            QWidget* hecho = c.hacer(e);
            banco.poner(hecho);
            QWidget* w = c.parte ? c.parte(hecho) : hecho;
            const QString base = carpeta + "/" + QString::fromUtf8(c.nombre).replace(' ', '-') +
                                 (e == Esquema::oscuro ? "-oscuro" : "-claro");
            banco.retrato().save(base + ".png");
            banco.tecla(Qt::Key_Tab);
            ASSERT_EQ(Acceso::conAnillo(), w) << c.nombre;
            pruebas::asentar();
            banco.retrato().save(base + "-anillo.png");
        }
        // A hot key's button while it records, with the ring.
        {
            Banco banco(e);
            auto* b = new BotonAtajo(QStringLiteral("Abrir el chat"), caps(e), QStringLiteral("Pulsa la combinación…"),
                                     Tipo::fuente(12, QFont::Medium), Paleta(e).lima);
            b->mostrar({QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Z")}, true);
            banco.poner(b);
            EXPECT_EQ(b->accessibleName(), "Abrir el chat: Pulsa la combinación…");
            banco.tecla(Qt::Key_Tab);
            pruebas::asentar();
            banco.retrato().save(carpeta + (e == Esquema::oscuro ? "/atajo-grabando-oscuro-anillo.png" : "/atajo-grabando-claro-anillo.png"));
        }
        // A switch at work and a spinning ring.
        Banco banco(e);
        auto* s = new Interruptor(QSize(38, 22), Paleta(e).lima, QColor(128, 128, 128, 80));
        s->setColorGiro(Paleta(e).tinta);
        s->setOcupado(true);
        banco.poner(s);
        banco.capa->addWidget(new Girador(18, Paleta(e).tinta, Colores::conOpacidad(Paleta(e).tinta, 0.25), 2));
        pruebas::asentar();
        banco.retrato().save(carpeta + (e == Esquema::oscuro ? "/ocupado-oscuro.png" : "/ocupado-claro.png"));
    }
}

// The sections as a screen reader reads them over the desktop's accessibility bus: tabs of a tab
// list, by their titles, the chosen one selected; choosing another from the keyboard moves the
// selection there.
TEST(Controles, LasSeccionesSonPestanasEnElBus) {
    ASSERT_TRUE(accesibilidadEncendida());
    pruebas::BusAccesible bus;
    ASSERT_TRUE(bus.arrancar()) << "sin bus de accesibilidad";
    Banco banco(Esquema::claro);
    ListaSecciones* lista = secciones(Esquema::claro);
    banco.poner(lista);
    pruebas::Lector lector(bus.bus());
    // Each tab list's tabs as "rol «nombre»", "+" after a selected one. Read off the main thread:
    // the program answers the bus on it meanwhile.
    auto leer = [&] {
        auto lectura = std::async(std::launch::async, [&lector] {
            QStringList r;
            const auto app = lector.aplicacion(QCoreApplication::applicationPid());
            if (!app) return r;
            lector.recorrer(*app, [&](const pruebas::Referencia& ref, const pruebas::Nodo& n) {
                if (n.rol != "page tab list") return;
                for (const pruebas::Referencia& h : lector.hijos(ref)) {
                    const pruebas::Nodo tab = lector.leer(h);
                    r << tab.rol + " «" + tab.nombre + "»" + (tab.tiene(pruebas::kElegido) ? "+" : "");
                }
            });
            return r;
        });
        pruebas::esperarHasta([&] { return lectura.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
        return lectura.get();
    };
    // The names of objects on the bus, read the same way.
    auto nombres = [&](const QList<pruebas::Referencia>& refs) {
        auto lectura = std::async(std::launch::async, [&lector, refs] {
            QStringList r;
            for (const pruebas::Referencia& ref : refs) r << lector.leer(ref).nombre;
            return r;
        });
        pruebas::esperarHasta([&] { return lectura.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
        return lectura.get();
    };
    // A screen reader listens for the selection; the program learns of it while the tree is read.
    pruebas::OyenteEstados elegidas(QStringLiteral("selected"));
    ASSERT_TRUE(bus.escuchar(QStringLiteral("object:state-changed:selected"), QStringLiteral("StateChanged"), &elegidas,
                             SLOT(cambio(QDBusMessage))));
    QStringList leido;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !(leido = leer()).isEmpty(); }, 20000));
    EXPECT_EQ(leido, QStringList({"page tab «Atajos»", "page tab «La isla»+"}));
    int elegida = -1;
    lista->alElegir = [&](int i) { elegida = i; };
    // With a screen reader listening, the toolkit hands each key to the accessibility bus first and
    // acts on it once it comes back: what a key does is waited for.
    banco.tecla(Qt::Key_Tab);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return QApplication::focusWidget() == lista->secciones().at(0); }));
    banco.tecla(Qt::Key_Space);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return elegida == 0; }));
    EXPECT_TRUE(pruebas::esperarHasta([&] {
        return (leido = leer()) == QStringList({"page tab «Atajos»+", "page tab «La isla»"});
    }, 20000)) << leido.join(", ").toStdString();
    // Told over the bus: the chosen one selected, the other no longer.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !elegidas.puestos.isEmpty() && !elegidas.quitados.isEmpty(); }, 20000))
        << elegidas.vistos.join(" ").toStdString();
    EXPECT_EQ(nombres(elegidas.puestos), QStringList({"Atajos"}));
    EXPECT_EQ(nombres(elegidas.quitados), QStringList({"La isla"}));
    // The arrows go to the next section without choosing it.
    banco.tecla(Qt::Key_Down);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return QApplication::focusWidget() == lista->secciones().at(1); }));
    EXPECT_EQ(lista->elegida(), 0);
}

}  // namespace
