// What a screen reader is told without the keyboard moving: the island's announcements as its
// state changes, the pairing window's errors, the cards' texts and descriptions, the agent picker's
// selection and the chat's messages as items, read in process through QAccessible and its events.
// The toolkit tells its accessibility events only while an assistive technology's bus is there (a
// desktop's accessibility bus, and the program asked to serve it): the run starts one.
#include "comun/Ayudas.h"
#include "comun/BusAccesible.h"
#include "comun/Orca.h"
#include "comun/TeclasFalsas.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/ajustes/ModeloAjustes.h"
#include "zentu/ajustes/PanelAtajos.h"
#include "zentu/ajustes/PanelLaIsla.h"
#include "zentu/ajustes/VistaAjustes.h"
#include "escritorio/FalsoAlmacen.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/chat/VistaChat.h"
#include "zentu/conexion/CanalEnVivo.h"
#include "zentu/conexion/ModeloEnlace.h"
#include "zentu/escritorio/ModeloDudas.h"
#include "zentu/escritorio/VentanaRespuesta.h"
#include "zentu/escritorio/VistaDudasFlotante.h"
#include "zentu/controles/Acceso.h"
#include "compartido/EstadoVoz.h"
#include "zentu/controles/Pildora.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/isla/Ventana.h"
#include "zentu/isla/VistaCreditosFlotante.h"
#include "zentu/isla/VistaDiaFlotante.h"
#include "zentu/isla/VistaEnlace.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <future>

// Texts as they read in a failure's message.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Before the application starts: it serves the accessibility bus whether or not the desktop asks.
const bool siempreAccesible = qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

class ConBusAccesible : public ::testing::Environment {
public:
    void SetUp() override {
        bus_ = std::make_unique<pruebas::BusAccesible>();
        activo_ = siempreAccesible && bus_->arrancar() && pruebas::esperarHasta([] { return QAccessible::isActive(); }, 20000);
    }
    void TearDown() override { bus_.reset(); }
    static bool activo() { return activo_; }
    // The bus itself, to read the program's objects as a screen reader reads them.
    static pruebas::BusAccesible& bus() { return *bus_; }

private:
    inline static std::unique_ptr<pruebas::BusAccesible> bus_;
    inline static bool activo_ = false;
};
[[maybe_unused]] const auto* const entorno = ::testing::AddGlobalTestEnvironment(new ConBusAccesible);

// An accessibility event as a screen reader would get it: its kind, and the role, name and state
// of what it is about.
struct Oido {
    QAccessible::Event tipo;
    QAccessible::Role rol;
    QString nombre;
    bool enfocado, elegido;
};

std::vector<Oido>& oidos() {
    static std::vector<Oido> lista;
    return lista;
}

void oir(QAccessibleEvent* e) {
    if (QAccessibleInterface* i = e->accessibleInterface())
        oidos().push_back({e->type(), i->role(), i->text(QAccessible::Name), bool(i->state().focused), bool(i->state().selected)});
}

// Listens to every accessibility event of the process while it lives; then whoever listened
// before (the program's own bridge to the bus) listens again.
struct Escucha {
    Escucha() {
        oidos().clear();
        antes_ = QAccessible::installUpdateHandler(oir);
    }
    ~Escucha() { QAccessible::installUpdateHandler(antes_); }
    QAccessible::UpdateHandler antes_ = nullptr;
    // What was announced: the notifications that showed.
    QStringList anuncios() const {
        QStringList r;
        for (const Oido& o : oidos())
            if (o.tipo == QAccessible::ObjectShow && o.rol == QAccessible::Notification) r << o.nombre;
        return r;
    }
    // Items that got the focus or the selection, as "Foco «nombre»" and "Elegido «nombre»".
    QStringList elegidos() const {
        QStringList r;
        for (const Oido& o : oidos()) {
            if (o.rol != QAccessible::ListItem) continue;
            if (o.tipo == QAccessible::Focus && o.enfocado) r << "Foco «" + o.nombre + "»";
            if (o.tipo == QAccessible::Selection && o.elegido) r << "Elegido «" + o.nombre + "»";
        }
        return r;
    }
    void olvidar() { oidos().clear(); }
};

// The children of a widget as a screen reader reads them: role and name, in order.
QStringList hijos(QWidget* w, QAccessible::Role rol) {
    QStringList r;
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    for (int n = 0; i && n < i->childCount(); ++n)
        if (QAccessibleInterface* h = i->child(n); h && h->role() == rol) r << h->text(QAccessible::Name);
    return r;
}

// The static texts under `w`, in the order a screen reader walks them.
void textosLeidos(QAccessibleInterface* i, QStringList& r) {
    for (int n = 0; i && n < i->childCount(); ++n)
        if (QAccessibleInterface* h = i->child(n)) {
            if (h->role() == QAccessible::StaticText) r << h->text(QAccessible::Name);
            textosLeidos(h, r);
        }
}
QStringList textosLeidos(QWidget* w) {
    QStringList r;
    textosLeidos(QAccessible::queryAccessibleInterface(w), r);
    return r;
}

QString descripcion(QWidget* ventana) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(ventana);
    return i ? i->text(QAccessible::Description) : QString();
}

// ------------------------------------------------------------------ the island

TEST(AccesoOido, LaIslaAnunciaCadaEstadoYElTimbreSinTomarElTeclado) {
    ASSERT_TRUE(ConBusAccesible::activo()) << "sin bus de accesibilidad";
    EstadoVoz voz;
    PanelIsla isla(new RaizIsla(voz, new Pildora(voz)));
    Escucha escucha;
    struct Paso {
        const char* que;
        std::function<void()> hacer;
        QStringList dicho;
    };
    const std::vector<Paso> pasos = {
        {"un cambio con la isla oculta no se dice", [&] { voz.setFase(Fase::conectando); }, {}},
        {"al mostrarse dice dónde está", [&] { voz.setVisible(true); }, {"Conectando"}},
        {"escucha", [&] { voz.setFase(Fase::escuchando); }, {"Escuchando"}},
        {"piensa", [&] { voz.setFase(Fase::pensando); }, {"Pensando"}},
        {"habla", [&] { voz.setFase(Fase::hablando); }, {"Hablando"}},
        {"lo mismo otra vez no se repite", [&] { voz.setFase(Fase::hablando); }, {}},
        {"silenciada", [&] { voz.setSilencio(true); }, {"Hablando, silenciado"}},
        {"un agente llama", [&] { voz.setTimbre(QStringLiteral("Ventas")); }, {"Ventas te está llamando"}},
        {"deja de sonar", [&] { voz.setTimbre(std::nullopt); }, {"Hablando, silenciado"}},
        {"vuelve al reposo", [&] {
             voz.setSilencio(false);
             voz.setFase(Fase::reposo);
         }, {"Hablando", "En reposo"}},
        {"suena con la isla a la vista", [&] {
             voz.setTimbre(QStringLiteral("Ventas"));
             voz.setFase(Fase::timbrando);
         }, {"Ventas te está llamando"}},
        // The ring withdrawn or answered: the phase is still ringing for a moment, which is no
        // state of its own to tell.
        {"deja de sonar y no dice que suena", [&] { voz.setTimbre(std::nullopt); }, {}},
        {"contestada, conecta", [&] { voz.setFase(Fase::conectando); }, {"Conectando"}},
        {"de vuelta al reposo", [&] { voz.setFase(Fase::reposo); }, {"En reposo"}},
        {"ocultarla no dice nada", [&] { voz.setVisible(false); }, {}},
        {"oculta, una llamada sí", [&] { voz.setTimbre(QStringLiteral("Cobros")); }, {"Cobros te está llamando"}},
        {"visible, un aviso se dice", [&] {
             voz.setTimbre(std::nullopt);
             voz.setVisible(true);
             escucha.olvidar();
             voz.setAviso(QStringLiteral("No se pudo conectar."));
         }, {"No se pudo conectar."}},
    };
    for (const Paso& p : pasos) {
        SCOPED_TRACE(p.que);
        escucha.olvidar();
        p.hacer();
        EXPECT_EQ(escucha.anuncios(), p.dicho) << escucha.anuncios().join(" | ").toStdString();
    }
    // The announcement is an object of the island's own, never the keyboard's.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST(AccesoOido, LaPildoraDeMuestraNoAnuncia) {
    ASSERT_TRUE(ConBusAccesible::activo()) << "sin bus de accesibilidad";
    // The settings show a pill over a state of their own: it is a picture, not the island.
    EstadoVoz voz;
    Pildora muestra(voz);
    Escucha escucha;
    voz.setVisible(true);
    voz.setTimbre(QStringLiteral("Ventas"));
    EXPECT_TRUE(escucha.anuncios().isEmpty()) << escucha.anuncios().join(" | ").toStdString();
}

// ------------------------------------------------------------------ pairing

TEST(AccesoOido, EnlazarDiceSusErroresYElPortapapelesVacio) {
    ASSERT_TRUE(ConBusAccesible::activo()) << "sin bus de accesibilidad";
    ModeloEnlace modelo;
    VistaEnlace vista(modelo);
    Escucha escucha;
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(pruebas::esperarHasta([] {
        const QMimeData* d = QGuiApplication::clipboard()->mimeData();
        return !d || (!d->hasText() && !d->hasImage());
    }));
    auto* pegar = vista.findChild<QPushButton*>();
    ASSERT_NE(pegar, nullptr);
    pegar->click();
    EXPECT_EQ(escucha.anuncios(), QStringList{ModeloEnlace::kNadaQuePegar});
    EXPECT_TRUE(ModeloEnlace::kNadaQuePegar.contains("portapapeles"));
    // Pressed again, it says so again.
    escucha.olvidar();
    pegar->click();
    EXPECT_EQ(escucha.anuncios(), QStringList{ModeloEnlace::kNadaQuePegar});

    // A text that is not a code of ours: the error line is said as it shows.
    escucha.olvidar();
    QGuiApplication::clipboard()->setText(QStringLiteral("hola"));
    ASSERT_TRUE(pruebas::esperarHasta([] { return QGuiApplication::clipboard()->text() == "hola"; }));
    pegar->click();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !escucha.anuncios().isEmpty(); }));
    EXPECT_EQ(escucha.anuncios().last(), modelo.mensaje().value_or(QString()));
    EXPECT_TRUE(escucha.anuncios().last().contains("Zentu")) << escucha.anuncios().last().toStdString();
}

// ------------------------------------------------------------------ cards

Instantanea conCreditos(std::optional<qint64> cupo, std::optional<qint64> restantes, std::vector<Instantanea::Creditos::Dia> dias) {
    Instantanea f = Instantanea::ejemplo();
    Instantanea::Creditos c;
    c.cupo = cupo;
    c.restantes = restantes;
    if (!dias.empty()) c.porDia = std::move(dias);
    f.creditos = c;
    return f;
}

TEST(AccesoOido, LasCifrasSeAgrupanComoSeLeen) {
    const std::vector<std::pair<qint64, QString>> casos = {{0, "0"},         {980, "980"},           {1320, "1.320"},
                                                           {5000, "5.000"},  {1234567, "1.234.567"}, {-1500, "-1.500"}};
    for (const auto& [n, texto] : casos) EXPECT_EQ(VistaCreditosFlotante::cifra(n), texto) << n;
}

TEST(AccesoOido, LaTarjetaDeCreditosSeLeeEnPalabras) {
    struct Caso {
        const char* que;
        Instantanea foto;
        QStringList dicho;
    };
    Instantanea sin = Instantanea::ejemplo();
    sin.creditos.reset();
    const std::vector<Caso> casos = {
        {"sin datos", sin, {"Todavía sin datos de créditos."}},
        {"con cupo y días", conCreditos(5000, 1320, {{"2026-10-29", 120}, {"2026-10-30", 1}, {"2026-11-01", 2400}}),
         {"Te quedan 1.320 de 5.000 créditos", "Últimos 3 días", "Día 29: 120 créditos", "Día 30: 1 crédito",
          "Día 1: 2.400 créditos"}},
        {"sin cupo ni restantes", conCreditos(std::nullopt, std::nullopt, {}), {"Te quedan 0 créditos"}},
        {"uno solo", conCreditos(std::nullopt, 1, {}), {"Te queda 1 crédito"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        EXPECT_EQ(VistaCreditosFlotante::dicho(c.foto), c.dicho);
        // The card opens as a dialog saying the first of them; the painted body holds them all as
        // static text, in that order.
        auto* tarjeta = new VistaCreditosFlotante(c.foto, [] {});
        PanelFlotante panel(VistaCreditosFlotante::tam, tarjeta);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&panel)->role(), QAccessible::Dialog);
        EXPECT_EQ(descripcion(&panel), c.dicho.first());
        EXPECT_EQ(textosLeidos(tarjeta), QStringList{"Créditos de este mes"} + c.dicho);
    }
}

TEST(AccesoOido, LaTarjetaDelDiaDiceSusCifras) {
    Instantanea f = Instantanea::ejemplo();
    ASSERT_TRUE(f.dia);
    f.dia->conversacionesHoy = 1;
    f.dia->conversacionesAyer = 1400;
    f.dia->solas = 83;
    EXPECT_EQ(VistaDiaFlotante::dichoDatos(*f.dia),
              QStringList({"1 conversación hoy", "1.400 conversaciones ayer", "83 % atendidas sin ti"}));
    f.dia->solas.reset();
    EXPECT_EQ(VistaDiaFlotante::dichoDatos(*f.dia).last(), "Atendidas sin ti: sin datos");

    auto* tarjeta = new VistaDiaFlotante(f, [] {});
    PanelFlotante panel(VistaDiaFlotante::tam, tarjeta);
    EXPECT_EQ(descripcion(&panel), "1 conversación hoy, 1.400 conversaciones ayer, Atendidas sin ti: sin datos.");
    // The title, the three figures in words, then the heading of what the agents did.
    const QStringList leidos = textosLeidos(tarjeta);
    EXPECT_EQ(leidos.mid(0, 5), QStringList{"El día de tu negocio"} + VistaDiaFlotante::dichoDatos(*f.dia) +
                                    QStringList{"Lo que hicieron tus agentes"});
}

TEST(AccesoOido, LasTarjetasDeDecisionAbrenConLoQuePreguntan) {
    FalsoAlmacen almacen;
    almacen.dudas = {QJsonObject{{"id", 17}, {"agent_name", "ventas"}, {"question", "¿Le hago el descuento a Marta?"},
                                 {"options", QJsonArray{"Sí", "No"}}}};
    almacen.permisos = {QJsonObject{{"id", 40},
                                    {"agent_name", "cobros"},
                                    {"destinatario", "Laura Méndez"},
                                    {"texto", "Hola Laura."},
                                    {"motivo", "La factura 118 venció."},
                                    {"proposito", "Que pague."},
                                    {"limites", ""}}};
    {
        ModeloDudas modelo(almacen.almacen(), 17, {});
        PanelFlotante panel(QSizeF(600, 0), new VistaDudasFlotante(modelo, [] {}, [] {}, true, 600));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&panel)->role(), QAccessible::Dialog);
        EXPECT_EQ(descripcion(&panel), "¿Le hago el descuento a Marta?");
    }
    {
        ModeloDudas modelo(almacen.almacen(), std::nullopt, {});
        modelo.setPermisoAbierto(40);
        PanelFlotante panel(QSizeF(600, 0), new VistaDudasFlotante(modelo, [] {}, [] {}, true, 600));
        EXPECT_EQ(descripcion(&panel), "Quiere escribirle a Laura Méndez. Por qué: La factura 118 venció. Conseguir: Que pague. "
                                       "Hasta dónde: nada: no ofrecerá descuentos ni plazos.");
    }
    {
        Pendientes::PedidoRespuesta pedido{QStringLiteral("Responder a Marta"), QStringLiteral("Tu respuesta"),
                                           QStringLiteral("Enviar"), [](QString) {}, QStringLiteral("Marta Ruiz"),
                                           QStringLiteral("¿Tienen pan sin gluten el sábado?")};
        PanelFlotante panel(QSizeF(VentanaRespuesta::kAncho, 0), new VentanaRespuesta(pedido, [] {}));
        EXPECT_EQ(descripcion(&panel), "Marta Ruiz: ¿Tienen pan sin gluten el sábado?");
    }
}

// The reply window read over the accessibility bus, as a screen reader reads it: its field is
// the one object that says it has the keyboard, named by what it is for and described by
// something else than its name again; the window says what is answered.
TEST(AccesoOido, LaVentanaDeRespuestaTieneUnSoloCampoConElTeclado) {
    ASSERT_TRUE(ConBusAccesible::activo()) << "sin bus de accesibilidad";
    Pendientes::PedidoRespuesta pedido{QStringLiteral("Responder a Marta"), QStringLiteral("Tu respuesta"),
                                       QStringLiteral("Enviar"), [](QString) {}, QStringLiteral("Marta Ruiz"),
                                       QStringLiteral("¿Tienen pan sin gluten el sábado?")};
    auto* tarjeta = new VentanaRespuesta(pedido, [] {});
    PanelFlotante panel(QSizeF(VentanaRespuesta::kAncho, 0), tarjeta);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // The keyboard given to the card lands in its field.
    tarjeta->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return tarjeta->campo()->hasFocus(); }));

    struct Leido {
        QString ventana, descripcionVentana;
        QStringList enfocados;  // role and name of every object that says it has the keyboard
        QString campo, descripcionCampo;
    };
    pruebas::Lector lector(ConBusAccesible::bus().bus());
    // Read off the main thread: the program answers the bus on it meanwhile.
    auto lectura = std::async(std::launch::async, [&lector] {
        Leido l;
        const auto app = lector.aplicacion(QCoreApplication::applicationPid());
        if (!app) return l;
        for (const pruebas::Referencia& v : lector.hijos(*app)) {
            const pruebas::Nodo ventana = lector.leer(v);
            if (!ventana.tiene(pruebas::kMostrado)) continue;
            l.ventana = ventana.nombre;
            l.descripcionVentana = lector.descripcion(v);
            lector.recorrer(v, [&](const pruebas::Referencia& r, const pruebas::Nodo& n) {
                if (!n.tiene(pruebas::kEnfocado)) return;
                l.enfocados << n.rol + QStringLiteral(" «") + n.nombre + QStringLiteral("»");
                l.campo = n.nombre;
                l.descripcionCampo = lector.descripcion(r);
            });
        }
        return l;
    });
    ASSERT_TRUE(pruebas::esperarHasta([&] { return lectura.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                      30000));
    const Leido l = lectura.get();
    EXPECT_EQ(l.ventana, "Responder a Marta");
    EXPECT_EQ(l.descripcionVentana, "Marta Ruiz: ¿Tienen pan sin gluten el sábado?");
    ASSERT_EQ(l.enfocados.size(), 1) << l.enfocados.join(", ").toStdString();
    EXPECT_TRUE(l.enfocados.first().startsWith("entry") || l.enfocados.first().startsWith("text")) << l.enfocados.first().toStdString();
    EXPECT_EQ(l.campo, "Tu respuesta");
    EXPECT_FALSE(l.descripcionCampo.isEmpty());
    EXPECT_NE(l.descripcionCampo, l.campo);
}

// ------------------------------------------------------------------ the chat

Instantanea::Agente agente(qint64 id, const char* nombre, const char* categoria) {
    Instantanea::Agente a;
    a.id = id;
    a.nombre = QString::fromUtf8(nombre);
    a.categoria = QString::fromUtf8(categoria);
    a.activo = true;
    return a;
}

ChatZentu::Mensaje mensaje(const char* id, bool deZentu, const char* autor, const char* texto) {
    ChatZentu::Mensaje m;
    m.id = QString::fromUtf8(id);
    m.deZentu = deZentu;
    m.autor = QString::fromUtf8(autor);
    m.texto = QString::fromUtf8(texto);
    m.fecha = QDateTime::currentDateTimeUtc();
    return m;
}

class ChatOido : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ConBusAccesible::activo()) << "sin bus de accesibilidad";
        Instantanea f = Instantanea::ejemplo();
        f.agentes = std::vector<Instantanea::Agente>{agente(1, "zentu", "asistente"), agente(2, "ventas", "ventas"),
                                                     agente(3, "atencion_cliente", "atencion")};
        ASSERT_TRUE(f.guardar());
        chat = std::make_unique<ChatZentu>(canal);
        chat->setMensajes({mensaje("1", false, "", "Hola, ¿cómo vamos hoy?"), mensaje("2", true, "Ventas", "Cinco pedidos nuevos."),
                           mensaje("3", false, "", "Gracias")});
        vista = std::make_unique<VistaChat>(*chat, [] {}, nullptr, Esquema::claro);
        vista->resize(428, 620);
        vista->show();
        vista->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(vista.get()));
    }
    void TearDown() override {
        vista.reset();
        chat.reset();
        if (auto f = Instantanea::archivo()) QFile::remove(*f);
    }
    CanalEnVivo canal{Cuenta{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t"), QStringLiteral("d@n.mx"),
                             QStringLiteral("Panadería")}};
    std::unique_ptr<ChatZentu> chat;
    std::unique_ptr<VistaChat> vista;
};

TEST_F(ChatOido, ElSelectorEligeConLasFlechasYCadaOpcionTieneSuNombre) {
    vista->campo()->setFocus();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return vista->campo()->hasFocus(); }));
    Escucha escucha;
    QTest::keyClicks(vista->campo(), "/");
    ASSERT_FALSE(vista->selector()->isHidden());
    // Every row a list item of its own name; the coordinator and the agent called zentu apart.
    const QStringList opciones = hijos(vista->selector(), QAccessible::ListItem);
    EXPECT_EQ(opciones, QStringList({"Zentu, tu asistente, ahora", "Zentu, asistente", "Ventas, ventas",
                                     "Atencion cliente, atención"}));
    EXPECT_EQ(opciones.size(), QSet<QString>(opciones.begin(), opciones.end()).size());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(vista->selector())->role(), QAccessible::List);
    EXPECT_TRUE(escucha.elegidos().contains("Foco «Zentu, tu asistente, ahora»")) << escucha.elegidos().join(", ").toStdString();

    // Each arrow moves the selection and the focus to the next row, the keyboard staying put.
    escucha.olvidar();
    QTest::keyClick(vista->campo(), Qt::Key_Down);
    QTest::keyClick(vista->campo(), Qt::Key_Down);
    QTest::keyClick(vista->campo(), Qt::Key_Up);
    EXPECT_EQ(escucha.elegidos(), QStringList({"Elegido «Zentu, asistente»", "Foco «Zentu, asistente»", "Elegido «Ventas, ventas»",
                                               "Foco «Ventas, ventas»", "Elegido «Zentu, asistente»", "Foco «Zentu, asistente»"}));
    EXPECT_TRUE(vista->campo()->hasFocus());

    // Closing the picker gives the focus back to the composer.
    escucha.olvidar();
    QTest::keyClick(vista->campo(), Qt::Key_Space);
    ASSERT_TRUE(vista->selector()->isHidden());
    bool vuelve = false;
    for (const Oido& o : oidos()) vuelve |= o.tipo == QAccessible::Focus && o.rol == QAccessible::EditableText;
    EXPECT_TRUE(vuelve);
}

TEST_F(ChatOido, LaListaDeMensajesLosDaComoElementosYLasFlechasLosRecorren) {
    EXPECT_EQ(hijos(vista->lista(), QAccessible::ListItem),
              QStringList({"Tú: Hola, ¿cómo vamos hoy?", "Ventas: Cinco pedidos nuevos.", "Tú: Gracias"}));
    vista->lista()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return vista->lista()->hasFocus(); }));
    Escucha escucha;
    // The first arrow stands on the newest message; then up, and up again past the first stays.
    for (Qt::Key k : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}) QTest::keyClick(vista->lista(), k);
    QStringList focos;
    for (const QString& e : escucha.elegidos())
        if (e.startsWith("Foco")) focos << e;
    EXPECT_EQ(focos, QStringList({"Foco «Tú: Gracias»", "Foco «Ventas: Cinco pedidos nuevos.»", "Foco «Tú: Hola, ¿cómo vamos hoy?»",
                                  "Foco «Tú: Hola, ¿cómo vamos hoy?»", "Foco «Ventas: Cinco pedidos nuevos.»"}));
    EXPECT_EQ(vista->mensajeActual(), 1);
    EXPECT_TRUE(vista->lista()->hasFocus());
    // A new message is one more item.
    QList<ChatZentu::Mensaje> mas = chat->mensajes();
    mas << mensaje("4", true, "Ventas", "Otro más.");
    chat->setMensajes(mas);
    EXPECT_EQ(hijos(vista->lista(), QAccessible::ListItem).last(), "Ventas: Otro más.");
}

// ------------------------------------------------------------------ with Orca

// Orca, started beside the test as a person runs it, hears what changes on the control that has
// the keyboard, once and in words; nothing it is handed is an object where words belong.
class ConOrca : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ConBusAccesible::activo()) << "sin bus de accesibilidad";
        if (!pruebas::Orca::disponible()) GTEST_SKIP() << "sin orca (el paquete orca de Debian, en scripts/paquetes.txt)";
        ASSERT_TRUE(orca.arrancar(carpeta.path())) << "Orca no arrancó";
    }
    // `w` takes the keyboard in its window, and Orca says so with `nombre`.
    void enfocar(QWidget* w, const QString& nombre) {
        const qsizetype antes = orca.dicho().size();
        w->window()->show();
        w->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w->window()));
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(orca.esperarDicho(nombre, antes, 30000)) << oido(antes).toStdString();
    }
    // What Orca said after the first `desde` utterances, for a failure's message.
    QString oido(qsizetype desde) const { return orca.dicho().mid(desde).join(QStringLiteral(" | ")); }
    bool esperarEstado(bool pulsado, qsizetype desde) const { return orca.esperarPulsado(pulsado, desde); }

    QTemporaryDir carpeta;
    pruebas::Orca orca;
};

TEST_F(ConOrca, ElSilencioSeOyePulsadoYNoPulsado) {
    EstadoVoz voz;
    voz.setFase(Fase::hablando);
    voz.setVisible(true);
    Pildora pildora(voz);
    pildora.resize(320, 176);
    pildora.alSilenciar = [&] { voz.setSilencio(!voz.silencio()); };
    pildora.show();
    QWidget* silenciar = pildora.botonesVisibles().value(0);
    ASSERT_NE(silenciar, nullptr);
    ASSERT_EQ(silenciar->toolTip(), "Silenciar (M)");
    qsizetype antes = orca.dicho().size();
    enfocar(silenciar, QStringLiteral("Silenciar"));
    // A toggle, and off.
    EXPECT_TRUE(orca.esperarDicho(QStringLiteral("Silenciar botón de activación"), antes)) << oido(antes).toStdString();
    EXPECT_TRUE(esperarEstado(false, antes)) << oido(antes).toStdString();
    // Space turns it on and off again; each is heard as it happens.
    for (const bool pulsado : {true, false}) {
        SCOPED_TRACE(pulsado);
        antes = orca.dicho().size();
        QTest::keyClick(silenciar, Qt::Key_Space);
        EXPECT_TRUE(pruebas::esperarHasta([&] { return voz.silencio() == pulsado; }, 30000));
        EXPECT_TRUE(esperarEstado(pulsado, antes)) << oido(antes).toStdString();
    }
    EXPECT_TRUE(orca.malDicho().isEmpty()) << orca.malDicho().join('\n').toStdString();
}

TEST_F(ConOrca, ElGrabadorDiceSuAvisoCadaVezQueCambiaUnaSolaVez) {
    for (int i = 1; i <= 5; ++i) Preferencias::almacen().remove(QStringLiteral("zentu.atajo.%1").arg(i));
    pruebas::TeclasFalsas teclas;
    Atajos atajos(teclas);
    EstadoVoz voz;
    ModeloAjustes modelo(atajos, voz, true, [] { return std::optional<Cuenta>(); }, [] {}, [](bool) {}, [] {});
    modelo.encenderFnControl = [](bool) {};
    PanelAtajos panel(modelo, Esquema::claro);
    panel.resize(560, 420);
    QAbstractButton* boton = panel.boton(Atajos::Cual::chat);
    ASSERT_NE(boton, nullptr);
    const QString conTeclas =
        QStringLiteral("Abrir el chat: ") + VistaAjustes::teclas(modelo.combinacion(Atajos::Cual::chat)).join(u'+');
    enfocar(boton, conTeclas);

    // Space starts recording: the prompt is heard, as a pressed toggle.
    const QString aviso = QStringLiteral("Abrir el chat: Pulsa la combinación…");
    qsizetype antes = orca.dicho().size();
    QTest::keyClick(boton, Qt::Key_Space);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return modelo.grabando().has_value(); }, 30000));
    EXPECT_TRUE(orca.esperarDicho(aviso, antes)) << oido(antes).toStdString();
    EXPECT_TRUE(esperarEstado(true, antes)) << oido(antes).toStdString();
    // Esc stops it: the keys are heard again.
    const qsizetype grabando = orca.dicho().size();
    QTest::keyClick(boton, Qt::Key_Escape);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return !modelo.grabando(); }, 30000));
    EXPECT_TRUE(orca.esperarDicho(conTeclas, grabando)) << oido(grabando).toStdString();
    EXPECT_EQ(orca.cuantas(aviso, antes), 1) << oido(antes).toStdString();
    EXPECT_TRUE(orca.malDicho().isEmpty()) << orca.malDicho().join('\n').toStdString();
    for (int i = 1; i <= 5; ++i) Preferencias::almacen().remove(QStringLiteral("zentu.atajo.%1").arg(i));
}

TEST_F(ConOrca, ElTamanoSeOyeComoLoEscribeLaPantalla) {
    pruebas::TeclasFalsas teclas;
    Atajos atajos(teclas);
    EstadoVoz voz, muestra;
    ModeloAjustes modelo(atajos, voz, true, [] { return std::optional<Cuenta>(); }, [] {}, [](bool) {}, [] {});
    PanelLaIsla panel(modelo, muestra, Esquema::claro);
    panel.resize(560, 520);
    QSlider* tamano = panel.deslizador();
    enfocar(tamano, QStringLiteral("Tamaño"));
    // The value as the screen writes it, before and after a step of the arrow keys.
    for (int paso = 0; paso < 2; ++paso) {
        SCOPED_TRACE(paso);
        const qsizetype antes = paso ? orca.dicho().size() : 0;
        const QString previo = panel.etiquetaPorcentaje()->text();
        if (paso) {
            QTest::keyClick(tamano, Qt::Key_Right);
            ASSERT_TRUE(pruebas::esperarHasta([&] { return panel.etiquetaPorcentaje()->text() != previo; }, 30000));
        }
        const QString escrito = panel.etiquetaPorcentaje()->text();
        ASSERT_TRUE(escrito.endsWith(u'%')) << escrito.toStdString();
        EXPECT_TRUE(orca.esperarDicho(escrito, antes)) << escrito.toStdString() << ": " << oido(antes).toStdString();
        // Never the slider's bare position.
        const QString posicion = QString::number(tamano->value());
        if (!escrito.contains(posicion)) {
            EXPECT_EQ(orca.cuantas(posicion, antes), 0) << oido(antes).toStdString();
        }
    }
}

}  // namespace
