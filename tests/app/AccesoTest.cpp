// Every window the program shows, walked as a screen reader and a keyboard user walk it: each
// control that shows named in Spanish with the role it has, every window a window named by its
// title, and Tab from the first control through every control and back to it (Shift+Tab the other
// way round); then what the keys do where it matters (the island's keys and buttons, a card's
// options, the hot-key recorder), the island's state told as it changes, and the focus ring drawn
// on glass in both schemes.
#include "comun/Ayudas.h"
#include "comun/TeclasFalsas.h"
#include "escritorio/FalsoAlmacen.h"
#include "plataforma/sesion/Privacidad.h"
#include "plataforma/teclado/TeclasGlobales.h"
#include "zentu/ajustes/EquipoAgentes.h"
#include "zentu/ajustes/ModeloAjustes.h"
#include "zentu/ajustes/PanelAtajos.h"
#include "zentu/ajustes/VistaAjustes.h"
#include "zentu/app/MenuBandeja.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/chat/PanelChat.h"
#include "zentu/chat/VistaChat.h"
#include "zentu/conexion/CanalEnVivo.h"
#include "zentu/conexion/ModeloEnlace.h"
#include "zentu/escritorio/VentanaRespuesta.h"
#include "zentu/escritorio/VistaAgentesFlotante.h"
#include "zentu/escritorio/VistaDudasFlotante.h"
#include "zentu/controles/Acceso.h"
#include "compartido/EstadoVoz.h"
#include "compartido/Permisos.h"
#include "zentu/controles/Pildora.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/isla/Ventana.h"
#include "zentu/isla/VistaCreditosFlotante.h"
#include "zentu/isla/VistaDiaFlotante.h"
#include "zentu/isla/VistaEnlace.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

namespace {

// ------------------------------------------------------------------ what a screen reader meets

// The roles of what a person operates.
bool esControl(QAccessible::Role r) {
    switch (r) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::Link:
    case QAccessible::List:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

struct Arbol {
    QStringList sinNombre;        // controls that show without a name
    std::set<QWidget*> alcance;   // controls that show, enabled, that take the keyboard
    std::map<QWidget*, QString> nombres;
    QStringList repetidos;        // controls whose description says their name again
    int conTeclado = 0;           // objects that say they have the keyboard
};

void recorrer(QAccessibleInterface* i, Arbol& a) {
    for (int n = 0; n < i->childCount(); ++n) {
        QAccessibleInterface* hijo = i->child(n);
        if (!hijo || hijo->state().invisible) continue;
        const QAccessible::Role rol = hijo->role();
        // A row of a list that follows the field typing into it (the picker's highlighted row, an
        // item that is no widget) says it has the keyboard beside that field, as an autocomplete
        // list does: a screen reader follows it there. Any other pair is one object too many.
        if (hijo->state().focused && hijo->object()) ++a.conTeclado;
        if (esControl(rol)) {
            auto* w = qobject_cast<QWidget*>(hijo->object());
            const QString nombre = hijo->text(QAccessible::Name).trimmed();
            if (!nombre.isEmpty() && hijo->text(QAccessible::Description).trimmed() == nombre) a.repetidos << nombre;
            if (nombre.isEmpty())
                a.sinNombre << QStringLiteral("%1 (rol %2)").arg(w ? w->metaObject()->className() : "?").arg(int(rol));
            if (w && !hijo->state().disabled && hijo->state().focusable) {
                a.alcance.insert(w);
                a.nombres[w] = nombre;
            }
        }
        recorrer(hijo, a);
    }
}

Arbol arbol(QWidget* ventana) {
    Arbol a;
    recorrer(QAccessible::queryAccessibleInterface(ventana), a);
    return a;
}

// The controls the keyboard stops at from where it is now, pressing `tecla` until it comes back
// to the first of them (or gives up after `maximo`).
QList<QWidget*> recorrerConTab(QWidget* ventana, Qt::Key tecla, int maximo) {
    QList<QWidget*> vistos;
    for (int i = 0; i < maximo; ++i) {
        QWidget* foco = QApplication::focusWidget();
        QTest::keyClick(foco ? foco : ventana, tecla);
        QWidget* ahora = QApplication::focusWidget();
        if (!ahora) break;
        if (!vistos.isEmpty() && ahora == vistos.first()) return vistos;
        vistos << ahora;
    }
    vistos << nullptr;  // never came back
    return vistos;
}

QString describir(const QList<QWidget*>& lista, const std::map<QWidget*, QString>& nombres) {
    QStringList t;
    for (QWidget* w : lista) {
        const auto it = nombres.find(w);
        t << (!w ? QStringLiteral("(no vuelve)")
                 : it != nombres.end() ? it->second
                                       : QStringLiteral("%1 «%2»").arg(w->metaObject()->className(), w->accessibleName()));
    }
    return t.join(QStringLiteral(" → "));
}

void activar(QWidget* ventana) {
    ventana->show();
    ventana->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ventana));
}

// ------------------------------------------------------------------ the world the windows show

class SesionConTeclas : public Privacidad {
public:
    void consultarMicrofono(QObject*, std::function<void(std::optional<QString>)> alSaber) override {
        alSaber(std::nullopt);
    }
    bool pantallaPermitida() override { return true; }
    bool teclasGlobalesPermitidas() override { return true; }
    QCoro::Task<Captura> probarPantalla() override { co_return Captura::funciona; }
    bool abrirAjustes(Ajuste) override { return true; }
};

QString isoHace(qint64 segundos) { return QDateTime::currentDateTimeUtc().addSecs(-segundos).toString(Qt::ISODate); }

Instantanea::Agente agente(qint64 id, const char* nombre, bool activo, qint64 conversaciones, bool coordina = false) {
    Instantanea::Agente a;
    a.id = id;
    a.nombre = QString::fromUtf8(nombre);
    a.categoria = QStringLiteral("ventas");
    a.activo = activo;
    a.conversaciones = conversaciones;
    a.coordinador = coordina;
    return a;
}

Instantanea foto() {
    Instantanea f = Instantanea::ejemplo();
    f.agentes = std::vector<Instantanea::Agente>{agente(1, "zentu", true, 2, true), agente(2, "ventas", true, 3),
                                                 agente(3, "soporte_tecnico", false, 0), agente(4, "cobros", true, 0)};
    return f;
}

QJsonObject duda() {
    return QJsonObject{{"id", 17},
                       {"agent_name", "ventas"},
                       {"question", "¿Le hago el descuento a Marta?"},
                       {"context", "Compra cada semana."},
                       {"cliente", "Marta Ruiz"},
                       {"options", QJsonArray{"Sí, el 10 %", "Solo el 5 %", "No"}},
                       {"created_at", isoHace(1500)}};
}

QJsonObject permiso() {
    return QJsonObject{{"id", 40},
                       {"agent_name", "cobros"},
                       {"created_at", isoHace(900)},
                       {"destinatario", "Laura Méndez"},
                       {"texto", "Hola Laura, te escribo por tu pedido pendiente de pago."},
                       {"motivo", "La factura 118 venció."},
                       {"proposito", "Que pague o diga una fecha."},
                       {"limites", ""}};
}

// Everything the windows read, alive for the whole run.
struct Mundo {
    Mundo() {
        Privacidad::usar(&sesion);
        Permiso::ponerPantallaFunciona(true);
        archivo(QStringLiteral("presupuesto.pdf"));
        archivo(QStringLiteral("menu.txt"));
        almacen.dudas = {duda(), QJsonObject{{"id", 18}, {"agent_name", "soporte"}, {"question", "¿Abro el sábado?"}}};
        almacen.permisos = {permiso()};
        atajos = std::make_unique<Atajos>(teclas);
        ajustes = std::make_unique<ModeloAjustes>(*atajos, voz, true, [] { return std::optional<Cuenta>(); }, [] {},
                                                  [](bool) {}, [] {});
        ajustes->encenderFnControl = [](bool) {};
        ajustes->estadoInicioSesion = [] { return false; };
        ajustes->abrirAlIniciarSesion = [](bool) {};
    }
    ~Mundo() {
        ajustes.reset();
        atajos.reset();
        Privacidad::usar(nullptr);
    }
    QUrl archivo(const QString& nombre) {
        QFile f(carpeta.filePath(nombre));
        f.open(QIODevice::WriteOnly);
        f.write("contenido");
        return QUrl::fromLocalFile(f.fileName());
    }
    // The chat with a conversation that holds a file, two staged files and the agent picker open.
    std::unique_ptr<ChatZentu> chat() {
        auto c = std::make_unique<ChatZentu>(canal);
        ChatZentu::Mensaje hola;
        hola.id = QStringLiteral("1");
        hola.deZentu = true;
        hola.autor = QStringLiteral("Ventas");
        hola.texto = QStringLiteral("Te dejo el presupuesto de la semana.");
        hola.fecha = QDateTime::currentDateTimeUtc();
        ChatZentu::Adjunto pdf;
        pdf.nombre = QStringLiteral("presupuesto.pdf");
        pdf.url = archivo(pdf.nombre);
        hola.adjunto = pdf;
        c->setMensajes({hola});
        c->setPendientes({archivo(QStringLiteral("presupuesto.pdf")), archivo(QStringLiteral("menu.txt"))});
        c->setBorrador(QStringLiteral("/"));
        return c;
    }

    QTemporaryDir carpeta;
    SesionConTeclas sesion;
    pruebas::TeclasFalsas teclas;
    EstadoVoz voz;
    CanalEnVivo canal{Cuenta{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t"), QStringLiteral("d@n.mx"),
                             QStringLiteral("Panadería")}};
    FalsoAlmacen almacen;
    std::unique_ptr<Atajos> atajos;
    std::unique_ptr<ModeloAjustes> ajustes;
    ModeloEnlace enlace;
};

// A window the program shows, built over the world (and what it needs kept alive with it).
struct Abierta {
    std::unique_ptr<QWidget> ventana;
    std::vector<std::shared_ptr<QObject>> modelos;
    Abierta(std::unique_ptr<QWidget> v, std::vector<std::shared_ptr<QObject>> m = {})
        : ventana(std::move(v)), modelos(std::move(m)) {}
    Abierta(Abierta&&) = default;
    // Hidden while still whole, as the program closes its windows (the settings stop their model
    // on hiding).
    ~Abierta() {
        if (ventana) ventana->hide();
    }
};

Abierta enPanelFlotante(QSizeF tam, QWidget* tarjeta) { return {std::make_unique<PanelFlotante>(tam, tarjeta), {}}; }

// The settings window as the program frames it: its view in a plain window named "Zentu AI".
Abierta ajustes(Mundo& m, SeccionAjustes seccion, Esquema esquema = Esquema::claro) {
    auto ventana = std::make_unique<QWidget>();
    ventana->setWindowTitle(QStringLiteral("Zentu AI"));
    auto* capa = new QVBoxLayout(ventana.get());
    capa->setContentsMargins(0, 0, 0, 0);
    auto* vista = new VistaAjustes(*m.ajustes, seccion, esquema);
    vista->leerFoto = [] { return foto(); };
    vista->probarPantalla = []() -> QCoro::Task<bool> { co_return true; };
    capa->addWidget(vista);
    ventana->resize(760, 600);
    return {std::move(ventana), {}};
}

struct Caso {
    const char* nombre;
    std::function<Abierta(Mundo&)> abrir;
};

std::vector<Caso> casos() {
    return {
        {"isla", [](Mundo& m) {
             m.voz.setTimbre(std::nullopt);
             m.voz.setModoChat(false);
             m.voz.setFase(Fase::escuchando);
             m.voz.setVisible(true);
             return Abierta{std::make_unique<PanelIsla>(new RaizIsla(m.voz, new Pildora(m.voz))), {}};
         }},
        {"isla en el chat", [](Mundo& m) {
             m.voz.setModoChat(true);
             m.voz.setAgenteDelChat(QStringLiteral("Ventas"));
             m.voz.setVisible(true);
             return Abierta{std::make_unique<PanelIsla>(new RaizIsla(m.voz, new Pildora(m.voz))), {}};
         }},
        {"isla sonando", [](Mundo& m) {
             m.voz.setModoChat(false);
             m.voz.setTimbre(QStringLiteral("Ventas"));
             m.voz.setVisible(true);
             return Abierta{std::make_unique<PanelIsla>(new RaizIsla(m.voz, new Pildora(m.voz))), {}};
         }},
        {"chat", [](Mundo& m) {
             std::shared_ptr<ChatZentu> chat = m.chat();
             auto panel = std::make_unique<PanelChat>(new VistaChat(*chat, [] {}, {}, Esquema::claro));
             return Abierta{std::move(panel), {chat}};
         }},
        {"duda", [](Mundo& m) {
             auto modelo = std::make_shared<ModeloDudas>(m.almacen.almacen(), 17, QList<QJsonObject>{});
             return Abierta{std::make_unique<PanelFlotante>(QSizeF(600, 0), new VistaDudasFlotante(*modelo, [] {}, [] {}, true, 600)),
                            {modelo}};
         }},
        {"dudas", [](Mundo& m) {
             auto modelo = std::make_shared<ModeloDudas>(m.almacen.almacen(), 18, QList<QJsonObject>{});
             return Abierta{std::make_unique<PanelFlotante>(QSizeF(600, 0), new VistaDudasFlotante(*modelo, [] {}, [] {}, false, 600)),
                            {modelo}};
         }},
        {"permiso", [](Mundo& m) {
             auto modelo = std::make_shared<ModeloDudas>(m.almacen.almacen(), std::nullopt, QList<QJsonObject>{});
             modelo->setPermisoAbierto(40);
             return Abierta{std::make_unique<PanelFlotante>(QSizeF(600, 0), new VistaDudasFlotante(*modelo, [] {}, [] {}, true, 600)),
                            {modelo}};
         }},
        {"agentes", [](Mundo&) {
             auto modelo = std::make_shared<ModeloAgentes>(*foto().agentes, nullptr);
             return Abierta{std::make_unique<PanelFlotante>(QSizeF(VistaAgentesFlotante::ancho, VistaAgentesFlotante::alto),
                                                            new VistaAgentesFlotante(*modelo, [] {})),
                            {modelo}};
         }},
        {"créditos", [](Mundo&) { return enPanelFlotante(QSizeF(320, 300), new VistaCreditosFlotante(foto(), [] {})); }},
        {"día", [](Mundo&) { return enPanelFlotante(QSizeF(380, 440), new VistaDiaFlotante(foto(), [] {})); }},
        {"respuesta", [](Mundo&) {
             Pendientes::PedidoRespuesta pedido{QStringLiteral("Responder a Marta"), QStringLiteral("Tu respuesta"),
                                                QStringLiteral("Enviar"), [](QString) {}, QStringLiteral("Marta Ruiz"),
                                                QStringLiteral("¿Tienen pan sin gluten?")};
             return enPanelFlotante(QSizeF(VentanaRespuesta::kAncho, VentanaRespuesta::alto(pedido)),
                                    new VentanaRespuesta(pedido, [] {}));
         }},
        {"ajustes: estado", [](Mundo& m) { return ajustes(m, SeccionAjustes::estado); }},
        {"ajustes: atajos", [](Mundo& m) { return ajustes(m, SeccionAjustes::atajos); }},
        {"ajustes: la isla", [](Mundo& m) { return ajustes(m, SeccionAjustes::isla); }},
        {"ajustes: llamadas", [](Mundo& m) { return ajustes(m, SeccionAjustes::llamadas); }},
        {"ajustes: cuenta", [](Mundo& m) { return ajustes(m, SeccionAjustes::cuenta); }},
        {"enlace", [](Mundo& m) {
             auto ventana = std::make_unique<QWidget>();
             ventana->setWindowTitle(QStringLiteral("Zentu AI"));
             auto* capa = new QVBoxLayout(ventana.get());
             capa->setContentsMargins(0, 0, 0, 0);
             capa->addWidget(new VistaEnlace(m.enlace));
             return Abierta{std::move(ventana), {}};
         }},
    };
}

class Acceso_ : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mundo = new Mundo; }
    static void TearDownTestSuite() {
        delete mundo;
        mundo = nullptr;
    }
    static Mundo* mundo;
};
Mundo* Acceso_::mundo = nullptr;

// ------------------------------------------------------------------ the table of windows

TEST_F(Acceso_, CadaVentanaNombraSusControlesYElTabuladorLosRecorreTodos) {
    for (const Caso& c : casos()) {
        SCOPED_TRACE(c.nombre);
        Abierta a = c.abrir(*mundo);
        QWidget* ventana = a.ventana.get();
        activar(ventana);
        pruebas::girar(50);

        QAccessibleInterface* raiz = QAccessible::queryAccessibleInterface(ventana);
        ASSERT_TRUE(raiz);
        // A card is a dialog (it opens saying what it asks); the others are windows.
        EXPECT_TRUE(raiz->role() == QAccessible::Window || raiz->role() == QAccessible::Dialog) << int(raiz->role());
        EXPECT_FALSE(raiz->text(QAccessible::Name).isEmpty()) << "una ventana sin título";

        const Arbol t = arbol(ventana);
        EXPECT_TRUE(t.sinNombre.isEmpty()) << "sin nombre: " << t.sinNombre.join(", ").toStdString();
        EXPECT_TRUE(t.repetidos.isEmpty()) << "descripción que repite el nombre: " << t.repetidos.join(", ").toStdString();
        EXPECT_LE(t.conTeclado, 1) << "más de un objeto dice tener el teclado";
        ASSERT_FALSE(t.alcance.empty());

        const int maximo = int(t.alcance.size()) + 4;
        const QList<QWidget*> ida = recorrerConTab(ventana, Qt::Key_Tab, maximo);
        SCOPED_TRACE(describir(ida, t.nombres).toStdString());
        ASSERT_FALSE(ida.contains(nullptr)) << "el tabulador no vuelve al primer control";
        EXPECT_EQ(std::set<QWidget*>(ida.begin(), ida.end()), t.alcance) << "no llega a todos, o se para en algo que no es un control";
        EXPECT_EQ(Acceso::conAnillo(), QApplication::focusWidget()) << "el control con el teclado no lleva el anillo";

        // Shift+Tab goes the same way back.
        QList<QWidget*> vuelta = recorrerConTab(ventana, Qt::Key_Backtab, maximo);
        ASSERT_FALSE(vuelta.contains(nullptr));
        std::reverse(vuelta.begin(), vuelta.end());
        EXPECT_EQ(vuelta, ida) << describir(vuelta, t.nombres).toStdString();

        // A click takes the ring away: the owner works with the mouse.
        QTest::mouseClick(ventana, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(Acceso::conAnillo(), nullptr);
    }
}

TEST_F(Acceso_, ElMenuDeLaBandejaNombraCadaEntrada) {
    MenuBandeja::Datos datos;
    datos.cuenta = Cuenta{QStringLiteral("http://x"), QStringLiteral("t"), QStringLiteral("d@n.mx"), QStringLiteral("Panadería")};
    datos.agentes = *foto().agentes;
    QMenu menu;
    MenuBandeja::llenar(menu, MenuBandeja::construir(datos), {});
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const Arbol t = arbol(&menu);
    EXPECT_TRUE(t.sinNombre.isEmpty()) << t.sinNombre.join(", ").toStdString();
    menu.close();
}

// ------------------------------------------------------------------ what the keys do

TEST_F(Acceso_, LaIslaGuardaSusTeclasYSusBotonesSeAccionanConElTeclado) {
    Mundo& m = *mundo;
    m.voz.setModoChat(false);
    m.voz.setTimbre(std::nullopt);
    m.voz.setFase(Fase::escuchando);
    m.voz.setVisible(true);
    auto* pildora = new Pildora(m.voz);
    QStringList hechos;
    pildora->alSilenciar = [&] { hechos << "silenciar"; };
    pildora->alTerminar = [&] { hechos << "terminar"; };
    pildora->alVerEnChat = [&] { hechos << "ver en el chat"; };
    pildora->alContestar = [&] { hechos << "contestar"; };
    pildora->alRechazar = [&] { hechos << "rechazar"; };
    PanelIsla isla(new RaizIsla(m.voz, pildora));
    isla.alTeclear = [&](QKeyEvent* e) {
        hechos << QStringLiteral("tecla %1").arg(QKeySequence(e->key()).toString());
        return true;
    };
    activar(&isla);

    // Made key, the island takes Enter itself (the shell's key); Tab reaches the buttons, and
    // there Enter and Space press the one that has the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Silenciar");
    EXPECT_EQ(QApplication::focusWidget()->accessibleDescription(), "M");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Esc is the island's wherever the keyboard is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(hechos, (QStringList{"tecla Return", "silenciar", "terminar", "tecla Esc"}));

    // Ringing, the buttons are the ringing row's.
    hechos.clear();
    m.voz.setTimbre(QStringLiteral("Ventas"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Contestar");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Rechazar");
    EXPECT_EQ(QApplication::focusWidget()->accessibleDescription(), "Esc");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(hechos, QStringList{"rechazar"});
    m.voz.setTimbre(std::nullopt);
}

// What the island is doing is told in its words as it changes (the event that goes with every
// change is seen over the desktop's accessibility bus, X11AccesoTest: offscreen, Qt hands events
// to no bridge).
TEST_F(Acceso_, LaIslaDiceLoQueHace) {
    Mundo& m = *mundo;
    m.voz.setTimbre(std::nullopt);
    m.voz.setSilencio(false);
    m.voz.setModoChat(false);
    m.voz.setVozEnChat(false);
    m.voz.setEnLlamada(false);
    m.voz.setAgenteDelChat(QStringLiteral("Zentu"));
    m.voz.setFase(Fase::escuchando);
    Pildora pildora(m.voz);
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(&pildora);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->role(), QAccessible::StatusBar);
    struct Paso {
        std::function<void()> hacer;
        const char* dicho;
    };
    const Paso pasos[] = {
        {[&] { m.voz.setFase(Fase::pensando); }, "Pensando"},
        {[&] { m.voz.setFase(Fase::hablando); }, "Hablando"},
        {[&] { m.voz.setSilencio(true); }, "Hablando, silenciado"},
        {[&] { m.voz.setSilencio(false); }, "Hablando"},
        {[&] { m.voz.setTimbre(QStringLiteral("Ventas")); }, "Ventas te está llamando"},
        {[&] { m.voz.setTimbre(std::nullopt); }, "Hablando"},
        {[&] { m.voz.setFase(Fase::reposo); }, "En reposo"},
        // A call: the pill shows what it shows in a spoken question, the words say it is a call.
        {[&] { m.voz.setEnLlamada(true); }, "En reposo, en la llamada"},
        {[&] { m.voz.setFase(Fase::conectando); }, "Conectando, en la llamada"},
        {[&] { m.voz.setFase(Fase::escuchando); }, "Escuchando, en la llamada"},
        {[&] { m.voz.setSilencio(true); }, "Escuchando, en la llamada, silenciado"},
        {[&] { m.voz.setSilencio(false); }, "Escuchando, en la llamada"},
        {[&] { m.voz.setFase(Fase::hablando); }, "Hablando, en la llamada"},
        // The chat's agent is not the call's: nothing new to tell.
        {[&] { m.voz.setAgenteDelChat(QStringLiteral("Ventas")); }, "Hablando, en la llamada"},
        {[&] { m.voz.setEnLlamada(false); }, "Hablando"},
        {[&] { m.voz.setFase(Fase::reposo); }, "En reposo"},
        // The chat beside the island: its row is the chat's agent's, idle or in a conversation
        // by voice.
        {[&] { m.voz.setModoChat(true); }, "En reposo, en el chat con Ventas"},
        {[&] { m.voz.setVozEnChat(true); }, "En reposo, por voz con Ventas"},
        {[&] { m.voz.setFase(Fase::escuchando); }, "Escuchando, por voz con Ventas"},
        {[&] { m.voz.setAgenteDelChat(QStringLiteral("Cobros")); }, "Escuchando, por voz con Cobros"},
        {[&] { m.voz.setVozEnChat(false); }, "Escuchando, en el chat con Cobros"},
        {[&] { m.voz.setModoChat(false); }, "Escuchando"},
    };
    for (const Paso& p : pasos) {
        p.hacer();
        EXPECT_EQ(i->text(QAccessible::Name), QString::fromUtf8(p.dicho));
    }
    // The mute stays pressed while the microphone is off, under the same name.
    QAbstractButton* silenciar = nullptr;
    for (auto* b : pildora.findChildren<QAbstractButton*>())
        if (b->accessibleName() == "Silenciar") silenciar = b;
    ASSERT_TRUE(silenciar);
    QAccessibleInterface* boton = QAccessible::queryAccessibleInterface(silenciar);
    ASSERT_TRUE(boton);
    EXPECT_EQ(boton->role(), QAccessible::Button);
    EXPECT_FALSE(boton->state().pressed);
    m.voz.setSilencio(true);
    EXPECT_EQ(boton->text(QAccessible::Name), "Silenciar");
    EXPECT_EQ(boton->text(QAccessible::Description), "M");
    EXPECT_TRUE(boton->state().pressed);
    EXPECT_TRUE(boton->state().checked);
    m.voz.setSilencio(false);
    EXPECT_FALSE(boton->state().pressed);
    // A notice is told too, as the status's description.
    m.voz.setAviso(QStringLiteral("No se pudo usar el micrófono."));
    EXPECT_EQ(i->text(QAccessible::Description), "No se pudo usar el micrófono.");
    m.voz.setAviso(std::nullopt);
    m.voz.setAgenteDelChat(QStringLiteral("Zentu"));
}

TEST_F(Acceso_, UnaOpcionDeLaDudaSeEligeConTabLasFlechasYEspacio) {
    Mundo& m = *mundo;
    m.almacen.dudas = {duda()};
    m.almacen.llamadas.clear();
    ModeloDudas modelo(m.almacen.almacen(), 17, {});
    auto* vista = new VistaDudasFlotante(modelo, [] {}, [] {}, true, 600);
    PanelFlotante panel(QSizeF(600, 0), vista);
    activar(&panel);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return QApplication::focusWidget() == vista->campoRespuesta(); }));
    // In the field the arrows move the cursor, not the keyboard.
    QTest::keyClicks(vista->campoRespuesta(), "hola");
    QTest::keyClick(vista->campoRespuesta(), Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), vista->campoRespuesta());
    EXPECT_EQ(vista->campoRespuesta()->textCursor().position(), 3);
    vista->campoRespuesta()->clear();

    // From the answer field, Tab goes round to the first option.
    const QList<QAbstractButton*> opciones = vista->chips();
    ASSERT_EQ(opciones.size(), 3);
    for (int i = 0; i < 8 && QApplication::focusWidget() != opciones[0]; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), opciones[0]);
    // The arrows go along the options and round.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), opciones[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), opciones[2]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), opciones[1]);
    EXPECT_EQ(Acceso::conAnillo(), opciones[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !m.almacen.llamadas.isEmpty(); }));
    EXPECT_EQ(m.almacen.llamadas, QStringList{"responder 17 «Solo el 5 %»"});
}

// The hot-key recorder from the keyboard: Tab to a key button, Space or Enter records, the next
// combination is the new one, Esc gives up.
TEST_F(Acceso_, UnAtajoSeGrabaConElTeclado) {
    Mundo& m = *mundo;
    Abierta a = ajustes(m, SeccionAjustes::atajos);
    activar(a.ventana.get());
    auto* vista = a.ventana->findChild<VistaAjustes*>();
    QAbstractButton* boton = vista->panelAtajos()->boton(Atajos::Cual::chat);
    for (int i = 0; i < 20 && QApplication::focusWidget() != boton; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), boton);
    EXPECT_TRUE(boton->accessibleName().startsWith("Abrir el chat: ")) << boton->accessibleName().toStdString();

    // A combination as the keyboard sends it: Alt+Shift and the K key (X key code 45).
    QKeyEvent abajo(QEvent::KeyPress, Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier, 45, 0x4b, 0, QStringLiteral("K"));
    const Combinacion esperada = Combinacion::desde(abajo);
    ASSERT_NE(m.ajustes->combinacion(Atajos::Cual::chat), esperada);

    QTest::keyClick(boton, Qt::Key_Space);
    ASSERT_EQ(m.ajustes->grabando(), Atajos::Cual::chat);
    EXPECT_TRUE(boton->accessibleName().endsWith("Pulsa la combinación…"));
    QApplication::sendEvent(boton, &abajo);
    EXPECT_EQ(m.ajustes->grabando(), std::nullopt);
    EXPECT_EQ(m.ajustes->combinacion(Atajos::Cual::chat), esperada);

    QTest::keyClick(boton, Qt::Key_Return);
    ASSERT_EQ(m.ajustes->grabando(), Atajos::Cual::chat);
    QTest::keyClick(boton, Qt::Key_Escape);
    EXPECT_EQ(m.ajustes->grabando(), std::nullopt);
    EXPECT_EQ(m.ajustes->combinacion(Atajos::Cual::chat), esperada);
    m.atajos->restablecer();
}

// A face of the team opens its bubble from the keyboard, with the keyboard in it.
TEST_F(Acceso_, LaBurbujaDeUnAgenteSeAbreConElTeclado) {
    Mundo& m = *mundo;
    Abierta a = ajustes(m, SeccionAjustes::estado);
    activar(a.ventana.get());
    auto* equipo = a.ventana->findChild<EquipoAgentes*>();
    QWidget* cara = nullptr;
    for (int i = 0; i < 30 && !cara; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget()->accessibleName() == "Ventas") cara = QApplication::focusWidget();
    }
    ASSERT_TRUE(cara);
    QTest::keyClick(cara, Qt::Key_Return);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return equipo->burbuja() && QApplication::focusWidget() &&
                                                   QApplication::focusWidget()->window() == equipo->burbuja(); }));
    EXPECT_EQ(qobject_cast<QAbstractButton*>(QApplication::focusWidget())->text(), "Pausar");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(equipo->burbuja())->text(QAccessible::Name), "Ventas");
    const Arbol t = arbol(equipo->burbuja());
    EXPECT_TRUE(t.sinNombre.isEmpty()) << t.sinNombre.join(", ").toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return !equipo->burbuja(); }));
}

// ------------------------------------------------------------------ the ring, seen

// The window with the keyboard on `objetivo` (reached with Tab), drawn over a desktop-like
// backdrop at twice the size.
void retratar(QWidget* ventana, const std::function<bool(QWidget*)>& objetivo, Esquema e, const QString& nombre) {
    activar(ventana);
    // At least one Tab: the keyboard is in use from then on (a field that has it from the start
    // shows no ring).
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : ventana, Qt::Key_Tab);
        if (QApplication::focusWidget() && objetivo(QApplication::focusWidget())) break;
    }
    ASSERT_TRUE(objetivo(QApplication::focusWidget())) << nombre.toStdString();
    ASSERT_EQ(Acceso::conAnillo(), QApplication::focusWidget());
    // The ring is a frame of its own that follows the control once its move and show have been
    // handled: the picture waits for it to stand around the control (or the outline it follows).
    QWidget* anillo = nullptr;
    const auto enSuSitio = [&] {
        anillo = nullptr;
        for (QWidget* w : ventana->findChildren<QWidget*>(QStringLiteral("zentu-anillo")))
            if (w->isVisible() && w->parentWidget() && !w->geometry().isEmpty()) anillo = w;
        if (!anillo) return false;
        const QRect marco(anillo->mapTo(ventana, QPoint()), anillo->size());
        const QWidget* foco = QApplication::focusWidget();
        return marco.intersects(QRect(foco->mapTo(ventana, QPoint()), foco->size()));
    };
    ASSERT_TRUE(pruebas::esperarHasta(enSuSitio)) << nombre.toStdString();
    QImage img(ventana->size() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(e == Esquema::oscuro ? QColor(38, 48, 70) : QColor(160, 184, 216));
    QPainter p(&img);
    ventana->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    img.save(pruebas::carpetaArtefactos("acceso") + "/" + nombre + (e == Esquema::oscuro ? "-oscuro" : "-claro") + ".png");

    // The ring's line is seen on the glass: within its frame, pixels of its colour along most of
    // its length (a line 2 points wide, drawn at twice the size, its corners rounded).
    const QColor color = Paleta(e).turquesa;
    const QRect marco(anillo->mapTo(ventana, QPoint()) * 2, anillo->size() * 2);
    int delColor = 0;
    for (int y = std::max(0, marco.top()); y <= std::min(img.height() - 1, marco.bottom()); ++y)
        for (int x = std::max(0, marco.left()); x <= std::min(img.width() - 1, marco.right()); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <= 60)
                ++delColor;
        }
    const int perimetro = 2 * (marco.width() + marco.height());
    EXPECT_GE(delColor, perimetro) << nombre.toStdString() << ": " << delColor << " píxeles del anillo en un contorno de "
                                   << perimetro;
}

TEST_F(Acceso_, ElAnilloSeVeSobreElVidrioEnLosDosEsquemas) {
    Mundo& m = *mundo;
    for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
        auto chat = m.chat();
        chat->setBorrador(QString());
        PanelChat panel(new VistaChat(*chat, [] {}, {}, e));
        retratar(&panel, [](QWidget* w) { return w->accessibleName().startsWith("Escríbele a"); },
                 e, "chat");

        m.almacen.dudas = {duda()};
        ModeloDudas modelo(m.almacen.almacen(), 17, {});
        PanelFlotante tarjeta(QSizeF(600, 0), new VistaDudasFlotante(modelo, [] {}, [] {}, true, 600, e));
        retratar(&tarjeta, [](QWidget* w) { return w->accessibleName() == "Solo el 5 %"; }, e, "duda");

        // The reply window: its field, then «Enviar» once something is written.
        Pendientes::PedidoRespuesta pedido{QStringLiteral("Responder a Marta"), QStringLiteral("Tu respuesta"),
                                           QStringLiteral("Enviar"), [](QString) {}, QStringLiteral("Marta Ruiz"),
                                           QStringLiteral("¿Tienen pan sin gluten?")};
        for (const bool escrita : {false, true}) {
            auto* respuesta = new VentanaRespuesta(pedido, [] {}, e);
            PanelFlotante ventana(QSizeF(VentanaRespuesta::kAncho, VentanaRespuesta::alto(pedido)), respuesta);
            if (escrita) respuesta->campo()->setPlainText(QStringLiteral("Sí, el sábado"));
            retratar(&ventana, [escrita](QWidget* w) { return w->accessibleName() == (escrita ? "Enviar" : "Tu respuesta"); },
                     e, escrita ? "respuesta-enviar" : "respuesta-campo");
        }

        Abierta a = ajustes(m, SeccionAjustes::atajos, e);
        retratar(a.ventana.get(), [](QWidget* w) { return w->accessibleName().startsWith("Notas de voz"); }, e, "ajustes");

        m.voz.setTimbre(std::nullopt);
        m.voz.setModoChat(false);
        m.voz.setFase(Fase::escuchando);
        m.voz.setVisible(true);
        auto* pildora = new Pildora(m.voz);
        pildora->setEsquema(e);
        PanelIsla isla(new RaizIsla(m.voz, pildora));
        isla.cambiarEscala(m.voz.escala());
        retratar(&isla, [](QWidget* w) { return w->accessibleName() == "Terminar"; }, e, "isla");
    }
}

}  // namespace
