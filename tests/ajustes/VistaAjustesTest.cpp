// The settings window: its layout arithmetic and texts as tables, its lifecycle in virtual time,
// and every pane drawn offscreen in both schemes, with and without an account.
#include "zentu/ajustes/VistaAjustes.h"

#include "comun/Ayudas.h"
#include "comun/TeclasFalsas.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/sesion/Privacidad.h"
#include "plataforma/teclado/TeclasGlobales.h"
#include "zentu/ajustes/BarraAjustes.h"
#include "zentu/ajustes/EquipoAgentes.h"
#include "zentu/ajustes/PanelAtajos.h"
#include "zentu/ajustes/PanelCuenta.h"
#include "zentu/ajustes/PanelEstado.h"
#include "zentu/ajustes/PanelLaIsla.h"
#include "zentu/ajustes/PanelLlamadas.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/FilaInterruptor.h"
#include "compartido/Permisos.h"
#include "zentu/controles/BarraSuperpuesta.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <QPushButton>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <map>

using Agente = Instantanea::Agente;

namespace {

// A session whose answers the tests set through its public fields. The microphone query calls back
// at once with faltaMicrofono. The screen and global-key checks return permitida and teclas. The
// screen probe reports it works or fails from permitida. Opening the system settings reports
// success.
class PrivacidadFalsa : public Privacidad {
public:
    // The note the status pane's microphone row shows; nullopt means nothing is missing and no
    // microphone row appears.
    std::optional<QString> faltaMicrofono;
    bool permitida = true;
    bool teclas = true;
    // Answers before returning, inside the call that asked, so the pane has the microphone's state
    // without waiting for a turn of the event loop.
    void consultarMicrofono(QObject*, std::function<void(std::optional<QString>)> alSaber) override {
        alSaber(faltaMicrofono);
    }
    bool pantallaPermitida() override { return permitida; }
    bool teclasGlobalesPermitidas() override { return teclas; }
    QCoro::Task<Captura> probarPantalla() override { co_return permitida ? Captura::funciona : Captura::noFunciona; }
    bool abrirAjustes(Ajuste) override { return true; }
};

// A snapshot agent in the fixed category "ventas". The name is read as UTF-8 so accented names in
// the tables arrive intact, as with "LUCÍA".
Agente agente(qint64 id, const char* nombre, bool activo, qint64 conversaciones) {
    Agente a;
    a.id = id;
    a.nombre = QString::fromUtf8(nombre);
    a.categoria = QStringLiteral("ventas");
    a.activo = activo;
    a.conversaciones = conversaciones;
    return a;
}

// n active, idle agents with ids 1 to n, all named "agente", for tests where only the count and
// the ids matter; n = 0 gives an empty team.
std::vector<Agente> muchos(int n) {
    std::vector<Agente> v;
    for (int i = 0; i < n; ++i) v.push_back(agente(i + 1, "agente", true, 0));
    return v;
}

// A model and its window over fakes; virtual time.
class Ventana : public ::testing::Test {
protected:
    // The fake session is installed first, so the model and every view built later ask it. The
    // five hot-key preferences are cleared so each test starts from the default combinations.
    void SetUp() override {
        Privacidad::usar(&privacidad);
        Permiso::ponerPantallaFunciona(true);
        for (int i = 1; i <= 5; ++i) Preferencias::almacen().remove(QStringLiteral("zentu.atajo.%1").arg(i));
        atajos = std::make_unique<Atajos>(teclas);
        // The account closure reads the fixture's cuenta on every call, so a test may set, rename
        // or clear cuenta after SetUp and the model and sidebar see the change. The other closures
        // count unlinks (desenlaces) and the island pane's back-to-top presses (arriba).
        m = std::make_unique<ModeloAjustes>(*atajos, voz, true, [this] { return cuenta; }, [this] { ++desenlaces; },
                                            [](bool) {}, [this] { ++arriba; });
        // The Fn, login-state and login-request closures are stubbed: the login switch always
        // reads off and a request goes nowhere.
        m->encenderFnControl = [](bool) {};
        m->estadoInicioSesion = [] { return false; };
        m->abrirAlIniciarSesion = [](bool) {};
    }
    // Torn down in reverse order of building: the view was made over the model, and the model over
    // the hot keys. The fake session is then uninstalled.
    void TearDown() override {
        vista.reset();
        m.reset();
        atajos.reset();
        Privacidad::usar(nullptr);
        // Keys the island slider and the summary switch may have written during a test; clearing
        // them keeps later tests from starting from a changed scale or summary.
        for (const char* k : {"zentu.isla.escala", "zentu.resumenManana"}) Preferencias::almacen().remove(QString::fromLatin1(k));
    }
    // Opens a new view on section s. Because make_unique is assigned, any earlier view is
    // destroyed only after the new one is built; loops that reuse abrir also reset vista
    // themselves after each pass.
    VistaAjustes& abrir(SeccionAjustes s, Esquema e = Esquema::claro, QSize tam = {760, 520}) {
        vista = std::make_unique<VistaAjustes>(*m, s, e, reloj);
        // Every snapshot read returns whatever foto holds at that moment and bumps lecturas. Tests
        // change foto, then advance the clock, to see a refresh pick it up.
        vista->leerFoto = [this] {
            ++lecturas;
            return foto;
        };
        // The screen probe always succeeds and is counted in sondas, so a test can tell when the
        // pane's periodic check ran.
        vista->probarPantalla = [this]() -> QCoro::Task<bool> {
            ++sondas;
            co_return true;
        };
        vista->resize(tam);
        // The snapshot is read once straight away, so the panes start with foto. This read counts
        // in lecturas, which is why tests take their baseline after abrir.
        vista->releerFoto();
        return *vista;
    }

    RelojVirtual reloj;
    PrivacidadFalsa privacidad;
    pruebas::TeclasFalsas teclas;
    EstadoVoz voz;
    std::unique_ptr<Atajos> atajos;
    std::unique_ptr<ModeloAjustes> m;
    std::unique_ptr<VistaAjustes> vista;
    std::optional<Cuenta> cuenta;
    // An empty snapshot unless a test sets one, as with no account.
    Instantanea foto = Instantanea::vacia();
    // Counters the fixture's closures bump; tests compare them before and after an action rather
    // than against fixed totals.
    int desenlaces = 0, arriba = 0, lecturas = 0, sondas = 0;
};

}  // namespace

// The layout as a pure function of the window's width and height. The table pins where it turns
// large: a height of 640 is still small, 641 is large.
TEST(VistaAjustes, DisposicionSegunElAlto) {
    struct Caso {
        double w, h;
        bool grande;
        double previa, margen, titulo, subtitulo, ancho;
    };
    // Small windows keep a 112 preview, a 40 margin and a width of w − 68 at x = 34. Large ones
    // take about 26 % of the height for the preview, capped at 300 (1154 gives 300.04 → 300). They
    // take a tenth of the height as top margin (641 → 64.1) and a width of at most 880, centred.
    const Caso casos[] = {
        {545, 520, false, 112, 40, 26, 13, 545 - 68},
        {700, 640, false, 112, 40, 26, 13, 700 - 68},
        {700, 641, true, 166.66, 64.1, 32, 14.5, 620},
        {700, 700, true, 182, 70, 32, 14.5, 620},
        {985, 900, true, 234, 90, 32, 14.5, 880},
        {1400, 1154, true, 300, 115.4, 32, 14.5, 880},
        {1400, 1300, true, 300, 130, 32, 14.5, 880},
    };
    // Each case is traced with its size, so a failing row names the window it came from.
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.w << "×" << c.h);
        const auto d = VistaAjustes::disposicion(c.w, c.h);
        EXPECT_EQ(d.grande, c.grande);
        EXPECT_NEAR(d.altoPrevia, c.previa, 0.01);
        EXPECT_NEAR(d.margenSuperior, c.margen, 0.01);
        EXPECT_EQ(d.tamTitulo, c.titulo);
        EXPECT_EQ(d.tamSubtitulo, c.subtitulo);
        EXPECT_NEAR(d.ancho, c.ancho, 0.01);
        // In the large layout the content is centred, e.g. 1400 wide with 880 of content gives x =
        // 260; in the small layout it sits 34 from the left.
        if (c.grande) EXPECT_NEAR(d.x, (c.w - c.ancho) / 2, 0.01) << "centrada";
        else EXPECT_EQ(d.x, 34);
    }
}

// The three day tiles made from a snapshot: today's conversations with a comparison to yesterday,
// the share handled without the owner, and the total waiting.
TEST(VistaAjustes, CifrasDelDia) {
    struct Caso {
        const char* nombre;
        std::optional<Instantanea::Dia> dia;
        qint64 pendientes;
        std::array<QString, 3> valores;
        std::optional<QString> nota;
        bool resaltar;
    };
    // Builds a day with today's and yesterday's counts; solas may be absent to show the dash.
    auto dia = [](qint64 hoy, qint64 ayer, std::optional<qint64> solas) {
        Instantanea::Dia d;
        d.conversacionesHoy = hoy;
        d.conversacionesAyer = ayer;
        d.solas = solas;
        return d;
    };
    // The note is today minus yesterday: 18 − 14 gives "4 más que ayer", 10 − 12 gives "2 menos",
    // equal counts give "igual". A missing day or share shows "—". The waiting tile is highlighted
    // for 1 and for 12000 but not for 0.
    const Caso casos[] = {
        {"más", dia(18, 14, 83), 0, {"18", "83 %", "0"}, QStringLiteral("4 más que ayer"), false},
        {"menos", dia(10, 12, 0), 1, {"10", "0 %", "1"}, QStringLiteral("2 menos que ayer"), true},
        {"igual", dia(7, 7, std::nullopt), 12000, {"7", "—", "12000"}, QStringLiteral("igual que ayer"), true},
        {"sin día", std::nullopt, 0, {"—", "—", "0"}, std::nullopt, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Instantanea f;
        f.dia = c.dia;
        f.totalPendientes = c.pendientes;
        const auto cifras = PanelEstado::cifras(f);
        // The values are the texts the tiles show, compared as text, so 12000 appears with no
        // thousands separator.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cifras[i].valor, c.valores[i]);
        EXPECT_EQ(cifras[0].nota, c.nota);
        EXPECT_EQ(cifras[1].nota, std::nullopt);
        EXPECT_EQ(cifras[2].resaltar, c.resaltar);
        EXPECT_EQ(cifras[0].titulo, "conversaciones hoy");
        EXPECT_EQ(cifras[1].titulo, "atendidas sin ti");
        EXPECT_EQ(cifras[2].titulo, "esperan por ti");
    }
}

// Helpers that turn a value into a short text, checked on their own without a window.
TEST(VistaAjustes, TextosPequenos) {
    struct Pct { double escala; const char* texto; };
    // The scale is rounded to a whole percent: 1.125 gives 113 % and 1.0149 gives 101 %.
    for (const Pct& c : {Pct{0.9, "90 %"}, Pct{1.4, "140 %"}, Pct{2.2, "220 %"}, Pct{1.125, "113 %"},
                         Pct{1.0149, "101 %"}, Pct{1.234, "123 %"}})
        EXPECT_EQ(PanelLaIsla::porcentaje(c.escala), QString::fromUtf8(c.texto)) << c.escala;

    struct Previa { double alto, escala, esperado; };
    // The table fits scale × 0.62 × height / 112: at height 112 and scale 1.0 that is 0.62; at 224
    // and 2.2 it is 2.2 × 0.62 × 2 = 2.728.
    for (const Previa& c : {Previa{112, 1.4, 0.868}, Previa{112, 1.0, 0.62}, Previa{224, 2.2, 2.728}, Previa{300, 0.9, 1.4946}})
        EXPECT_NEAR(PreviaIsla::escala(c.alto, c.escala), c.esperado, 1e-4);

    struct Host { const char* url; const char* host; };
    // Only the host is kept, with no scheme, port or path. Text that has none of these, or does
    // not read as an address, comes back unchanged, and empty stays empty.
    for (const Host& c : {Host{"https://zentu.app", "zentu.app"}, Host{"https://panel.zentu.app:8443/x", "panel.zentu.app"},
                          Host{"http://127.0.0.1:4000", "127.0.0.1"}, Host{"zentu", "zentu"}, Host{"", ""},
                          Host{"no es una url", "no es una url"}})
        EXPECT_EQ(PanelCuenta::servidor(QString::fromUtf8(c.url)), QString::fromUtf8(c.host)) << c.url;

    // With no business name the account is shown as "Tu negocio". Its initial then comes from the
    // e-mail address; a name's initial is upper-cased even when accented, ñandú → Ñ.
    EXPECT_EQ(PanelCuenta::nombre(Cuenta{"u", "t", "ana@tolmira.es", ""}), "Tu negocio");
    EXPECT_EQ(PanelCuenta::inicial(Cuenta{"u", "t", "ana@tolmira.es", ""}), "A");
    EXPECT_EQ(PanelCuenta::inicial(Cuenta{"u", "t", "ana@tolmira.es", "ñandú"}), "Ñ");

    struct Nombre { const char* nombre; const char* corto; const char* largo; };
    // The short name is the first word after any leading separators, capitalised: "-marta-luisa" →
    // "Marta", "LUCÍA" → "Lucía". A name that is only separators comes back as it is. The long
    // name turns each separator into a space and keeps a leading one, "_ventas" → " Ventas".
    for (const Nombre& c : {Nombre{"soporte_tecnico", "Soporte", "Soporte Tecnico"}, Nombre{"_ventas", "Ventas", " Ventas"},
                            Nombre{"-marta-luisa", "Marta", "-Marta-Luisa"}, Nombre{"LUCÍA", "Lucía", "Lucía"},
                            Nombre{"", "", ""}, Nombre{"___", "___", "   "}})
        EXPECT_EQ(EquipoAgentes::nombreCorto(QString::fromUtf8(c.nombre)), QString::fromUtf8(c.corto)) << c.nombre;
    EXPECT_EQ(EquipoAgentes::nombreLargo("soporte_tecnico"), "Soporte Tecnico");

    struct Estado { bool activo; qint64 n; const char* texto; };
    // A paused agent reads "En pausa" whatever its count; an active one with no chats reads
    // "Activo"; one chat takes the singular.
    for (const Estado& c : {Estado{false, 3, "En pausa"}, Estado{true, 0, "Activo"}, Estado{true, 1, "Atendiendo 1 chat"},
                            Estado{true, 4, "Atendiendo 4 chats"}})
        EXPECT_EQ(EquipoAgentes::estado(agente(1, "x", c.activo, c.n)), QString::fromUtf8(c.texto));

    // The sidebar's rows and the pane headers, in sidebar order.
    struct Seccion { SeccionAjustes s; const char* titulo; const char* subtitulo; };
    // Expected sidebar titles and pane subtitles, in the order Secciones::todas lists the
    // sections; the status pane has no subtitle.
    const Seccion secciones[] = {
        {SeccionAjustes::estado, "Estado", ""},
        {SeccionAjustes::atajos, "Atajos", "Llama a Zentu desde cualquier sitio, sin tocar el ratón."},
        {SeccionAjustes::isla, "La isla", "Cómo se ve y se oye Zentu en tu escritorio."},
        {SeccionAjustes::llamadas, "Llamadas", "Cuándo pueden sonar tus agentes en este equipo."},
        {SeccionAjustes::cuenta, "Cuenta", "El negocio con el que trabaja este equipo."},
    };
    // Indexes the table by position, so this checks the order of Secciones::todas as well as each
    // text.
    for (size_t i = 0; i < Secciones::todas.size(); ++i) {
        EXPECT_EQ(Secciones::todas[i], secciones[i].s);
        EXPECT_EQ(BarraAjustes::titulo(secciones[i].s), QString::fromUtf8(secciones[i].titulo));
        EXPECT_EQ(VistaAjustes::subtitulo(secciones[i].s), QString::fromUtf8(secciones[i].subtitulo));
    }
    EXPECT_TRUE(BarraAjustes::version().startsWith(QStringLiteral("Versión ")));

    struct Teclas { Combinacion c; QStringList caps; };
    // Each combination maps to its key caps, modifiers first in a fixed order and then the key,
    // whatever order its bits are set in.
    for (const Teclas& c : {Teclas{{49, 0x800}, {"Alt", "Espacio"}}, Teclas{{96, 0}, {"F5"}},
                            Teclas{{53, 0x1000 | 0x800 | 0x200 | 0x100}, {"Ctrl", "Alt", "Mayús", "Super", "Esc"}}})
        EXPECT_EQ(VistaAjustes::teclas(c.c), c.caps) << c.c.texto().toStdString();
}

// repartir splits a team into the faces shown in a given number of rows and the rest behind an
// overflow button.
TEST(VistaAjustes, RejillaDeAgentes) {
    struct Caso { int agentes, filas; size_t caras, resto; };
    // A row holds nine. When the team does not fit, one cell goes to the overflow button: 10 in
    // one row gives 8 faces and 2 left, 28 in three rows gives 26 and 2, 40 in one row gives 8 and
    // 32.
    for (const Caso& c : {Caso{0, 1, 0, 0}, Caso{9, 1, 9, 0}, Caso{10, 1, 8, 2}, Caso{27, 3, 27, 0}, Caso{28, 3, 26, 2},
                          Caso{40, 1, 8, 32}}) {
        const auto r = EquipoAgentes::repartir(muchos(c.agentes), c.filas);
        EXPECT_EQ(r.caras.size(), c.caras) << c.agentes << " en " << c.filas;
        EXPECT_EQ(r.resto.size(), c.resto) << c.agentes << " en " << c.filas;
    }
    // Busiest first; on equal counts the active one first; otherwise the snapshot's order.
    const std::vector<Agente> v = {agente(1, "a", false, 5), agente(2, "b", true, 5), agente(3, "c", true, 0),
                                   agente(4, "d", true, 0), agente(5, "e", true, 9)};
    // Expected order: 5 (9 chats), then 2 and 1 (5 each, active 2 before paused 1), then 3 and 4
    // (0 each) in snapshot order.
    std::vector<qint64> ids;
    for (const Agente& a : EquipoAgentes::ordenados(v)) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<qint64>{5, 2, 1, 3, 4}));
    // The count reads active of total; four of the five are active, and an empty team reads "0 de
    // 0".
    EXPECT_EQ(EquipoAgentes::cuenta(v), "4 de 5 activos");
    EXPECT_EQ(EquipoAgentes::cuenta({}), "0 de 0 activos");
}

// faltan turns the system's state into the rows of the missing-permissions block, in a fixed
// order: microphone, then screen recording, then keyboard shortcuts.
TEST(VistaAjustes, PermisosQueFaltan) {
    using F = PanelEstado::Falta;
    using B = F::Boton;
    using S = PanelEstado::Sistema;
    // The expected rows: a title, a note, which button it offers, and the permission the button
    // asks for, when it asks one.
    const QString sinMic = QStringLiteral("no hay ningún micrófono");
    const F microfono{"Micrófono", sinMic, B::ninguno, std::nullopt};
    const F pantalla{"Grabación de pantalla", "para ver tu pantalla", B::darPermiso, Permiso::pantalla};
    const F reabrir{"Grabación de pantalla", "dado: falta volver a abrir la app", B::reabrir, std::nullopt};
    const F sinCaptura{"Grabación de pantalla", "este escritorio no ofrece capturas", B::ninguno, std::nullopt};
    const F wayland{"Atajos de teclado", "no funcionan en una sesión Wayland", B::ninguno, std::nullopt};
    const F sinX{"Atajos de teclado", "no funcionan sin una sesión X11", B::ninguno, std::nullopt};
    struct Caso { const char* que; S s; std::vector<F> faltan; };
    // Each Sistema is built by position. Its first field is the microphone note and its last is
    // the list of combinations some other program holds. Three combinations are joined as "A, B y
    // C".
    const Caso casos[] = {
        {"todo listo", {{}, true, true, true, true, false, {}}, {}},
        {"sin micrófono", {sinMic, true, true, true, true, false, {}}, {microfono}},
        {"sin acceso a la pantalla", {{}, false, false, true, true, false, {}}, {pantalla}},
        {"dado, aún sin efecto", {{}, false, true, true, true, false, {}}, {reabrir}},
        // A Wayland desktop with no Screenshot portal: nothing to grant, nothing to reopen.
        {"Wayland sin portal", {{}, false, true, false, false, true, {}}, {sinCaptura, wayland}},
        {"sin sesión gráfica", {sinMic, false, false, false, false, false, {}}, {microfono, sinCaptura, sinX}},
        {"una tecla ocupada", {{}, true, true, true, true, false, {"Alt+Espacio"}},
         {F{"Atajos de teclado", "el escritorio u otra app ya usa Alt+Espacio", B::ninguno, std::nullopt}}},
        {"tres teclas ocupadas", {{}, true, true, true, true, false, {"Alt+Espacio", "Alt+Mayús+Espacio", "Alt+Mayús+C"}},
         {F{"Atajos de teclado", "el escritorio u otra app ya usa Alt+Espacio, Alt+Mayús+Espacio y Alt+Mayús+C",
            B::ninguno, std::nullopt}}},
        // Where no key reaches the program, which of them were grabbed says nothing.
        {"Wayland con teclas tomadas", {{}, true, true, true, false, true, {"Alt+Espacio"}}, {wayland}},
    };
    // Rows are compared whole and in order, so an extra, missing or reordered row fails; the
    // message names the case.
    for (const Caso& c : casos) EXPECT_EQ(PanelEstado::faltan(c.s), c.faltan) << c.que;
}

// A notice clears six seconds after it was shown, unless a newer text has replaced it.
TEST_F(Ventana, ElAvisoSeBorraALosSeisSegundos) {
    abrir(SeccionAjustes::estado);
    vista->mostrarAviso("Uno");
    // "Dos" is shown at 4 s; at 6.5 s the clearing set for "Uno" finds another text and leaves it
    // alone.
    reloj.avanzar(4);
    vista->mostrarAviso("Dos");
    reloj.avanzar(2.5);  // the first one's clearing finds another text and leaves it
    EXPECT_EQ(vista->aviso(), QStringLiteral("Dos"));
    EXPECT_FALSE(vista->panelEstado()->aviso()->isHidden());
    // At 9.9 s, six seconds after "Dos" have not passed; at 10.1 s they have, and the notice and
    // its label go.
    reloj.avanzar(3.4);
    EXPECT_EQ(vista->aviso(), QStringLiteral("Dos"));
    reloj.avanzar(0.2);
    EXPECT_EQ(vista->aviso(), std::nullopt);
    EXPECT_TRUE(vista->panelEstado()->aviso()->isHidden());
}

// A toggle the service answers with an error text: the text becomes the notice and the panes are
// refreshed anyway.
TEST_F(Ventana, CambiarUnAgenteQueFalla) {
    foto.agentes = std::vector<Agente>{agente(7, "soporte_tecnico", true, 2)};
    abrir(SeccionAjustes::estado);
    std::vector<std::pair<qint64, bool>> pedidos;
    m->cambiarAgente = [&](qint64 id, bool activo) -> QCoro::Task<std::optional<QString>> {
        pedidos.push_back({id, activo});
        co_return QStringLiteral("No quedó como se pidió.");
    };
    EquipoAgentes* equipo = vista->panelEstado()->equipo();
    // Opening the agent first gives the bubble the action comes from.
    equipo->abrirAgente(7);
    ASSERT_NE(equipo->burbuja(), nullptr);
    const int antes = lecturas;
    // pruebas::esperar is given a task that yields an int, so cambiar is wrapped in a coroutine
    // returning 0. The agent is passed in by value, since the coroutine may outlive the call
    // expression.
    pruebas::esperar([](EquipoAgentes* e, Agente a) -> QCoro::Task<int> {
        co_await e->cambiar(a);
        co_return 0;
    }(equipo, foto.agentes->front()));
    // Agent 7 is active, so the one request asks to pause it.
    EXPECT_EQ(pedidos, (std::vector<std::pair<qint64, bool>>{{7, false}}));
    EXPECT_EQ(vista->aviso(), QStringLiteral("No quedó como se pidió."));
    // One more snapshot read after the failure, counted from just before the action.
    EXPECT_EQ(lecturas, antes + 1) << "la foto se vuelve a leer pase lo que pase";
    EXPECT_EQ(equipo->agenteAbierto(), std::nullopt);
    EXPECT_FALSE(equipo->cambiandoAgente());
    // The error notice follows the six-second rule.
    reloj.avanzar(6);
    EXPECT_EQ(vista->aviso(), std::nullopt);
}

// Snapshot reads and screen probes run every five seconds, only while the window is visible and
// the status pane is shown.
TEST_F(Ventana, RefrescoSoloConEstadoVisible) {
    abrir(SeccionAjustes::estado);
    vista->show();
    // Lets queued work from showing run before the baseline is taken, so the first tick counts
    // alone.
    QCoreApplication::processEvents();
    const int l0 = lecturas, s0 = sondas;
    reloj.avanzar(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(lecturas, l0 + 1);
    EXPECT_EQ(sondas, s0 + 1);
    // permisosVistos counts how many times the pane took in the permissions state; it rises by one
    // on the next tick.
    const int p0 = vista->permisosVistos();
    reloj.avanzar(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(vista->permisosVistos(), p0 + 1);

    // Hiding stops the refresh and puts the sidebar's orb to sleep at once.
    m->setVentanaVisible(false);
    EXPECT_FALSE(vista->orbeBarra().visible());
    const int l1 = lecturas;
    reloj.avanzar(15);
    EXPECT_EQ(lecturas, l1) << "oculta: nada se lee";
    // Visible again: one read straight away, before any tick, and the orb wakes.
    m->setVentanaVisible(true);
    EXPECT_EQ(lecturas, l1 + 1) << "al volver se lee en el acto";
    EXPECT_TRUE(vista->orbeBarra().visible());
    // 4.01 s, just past the orb's four-second wake time.
    reloj.avanzar(4.01);
    EXPECT_FALSE(vista->orbeBarra().visible()) << "el orbe duerme a los 4 s";

    // The island pane's sample animates on entering and goes still within the ten seconds advanced
    // below; status reads stop meanwhile.
    vista->setSeccion(SeccionAjustes::isla);
    EXPECT_FALSE(vista->muestra().quieto());
    const int l2 = lecturas;
    reloj.avanzar(10);
    EXPECT_EQ(lecturas, l2) << "otros paneles no se refrescan";
    EXPECT_TRUE(vista->muestra().quieto());
    // A new island scale restarts the sample's motion, which settles within about two seconds.
    voz.setEscala(1.8);
    EXPECT_FALSE(vista->muestra().quieto());
    reloj.avanzar(2.01);
    EXPECT_TRUE(vista->muestra().quieto());
    // Leaving the island pane stops the sample at once.
    vista->setSeccion(SeccionAjustes::atajos);
    EXPECT_TRUE(vista->muestra().quieto());
}

// The pane reads the snapshot every few seconds: the agent whose face has the keyboard keeps it,
// told its new state, wherever the new order puts it; Tab then walks the faces in that order; an
// agent gone takes its face away.
TEST_F(Ventana, ElRefrescoDejaElFocoEnSuAgente) {
    // ventas is the busiest, so soporte starts second; cobros is paused.
    foto.agentes = std::vector<Agente>{agente(1, "ventas", true, 3), agente(2, "soporte", true, 1), agente(3, "cobros", false, 0)};
    abrir(SeccionAjustes::estado);
    vista->show();
    QApplication::setActiveWindow(vista.get());
    EquipoAgentes* equipo = vista->panelEstado()->equipo();
    // Finds an agent's face by its "agente" property among the shown widgets; hidden ones are
    // skipped so a face that left is not found.
    const auto cara = [&](qint64 id) -> QWidget* {
        for (QWidget* w : equipo->findChildren<QWidget*>())
            if (!w->isHidden() && w->property("agente").toLongLong() == id) return w;
        return nullptr;
    };
    QWidget* soporte = cara(2);
    ASSERT_TRUE(soporte);
    // TabFocusReason as if reached with Tab; the check below makes sure the window would take
    // keyboard focus.
    soporte->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(soporte->hasFocus());

    // Soporte now busiest: first in the grid, the same face, still with the keyboard.
    foto.agentes = std::vector<Agente>{agente(1, "ventas", true, 0), agente(2, "soporte", true, 4), agente(3, "cobros", false, 0)};
    // Only one refresh may happen in these five seconds, so the later checks are about that one
    // rebuild.
    const int l0 = lecturas;
    reloj.avanzar(5);
    QCoreApplication::processEvents();
    ASSERT_EQ(lecturas, l0 + 1);
    // The same widget object as before, not a new face with the same id, which is why it still
    // holds the focus.
    EXPECT_EQ(cara(2), soporte);
    EXPECT_EQ(QApplication::focusWidget(), soporte);
    EXPECT_EQ(soporte->accessibleDescription(), QStringLiteral("Soporte, Atendiendo 4 chats"));
    // soporte now precedes ventas, so Tab goes from soporte to ventas.
    EXPECT_EQ(soporte->nextInFocusChain(), cara(1)) << "Tab sigue el orden nuevo";

    // Cobros leaves: its face goes, the others stay.
    foto.agentes = std::vector<Agente>{agente(1, "ventas", true, 0), agente(2, "soporte", true, 4)};
    reloj.avanzar(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(cara(3), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), soporte);

    // Space opens its bubble with the keyboard on the bubble's button.
    QTest::keyClick(soporte, Qt::Key_Space);
    ASSERT_NE(equipo->burbuja(), nullptr);
    // The focus moved into the bubble, which is a window of its own; the button offered to an
    // active agent is "Pausar".
    auto* boton = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(boton, nullptr);
    EXPECT_EQ(boton->window(), equipo->burbuja());
    EXPECT_EQ(boton->text(), QStringLiteral("Pausar"));
}

// Recording gives the five taken combinations back; hiding the window ends the recording and takes
// them again.
TEST_F(Ventana, CerrarLaVentanaTerminaLaGrabacion) {
    abrir(SeccionAjustes::atajos);
    vista->show();
    m->grabar(Atajos::Cual::chat);
    EXPECT_TRUE(teclas.tomadas.empty());
    vista->hide();
    EXPECT_EQ(m->grabando(), std::nullopt);
    EXPECT_EQ(teclas.tomadas.size(), 5u);
}

// Each pane's controls drive the model. The account points at a local address no test listens on,
// so nothing is answered.
TEST_F(Ventana, ControlesDeLosPaneles) {
    cuenta = Cuenta{"http://127.0.0.1:9", "t", "ana@tolmira.es", "Tolmira"};
    abrir(SeccionAjustes::atajos);
    vista->show();
    // The key button: records, then stops the same recording.
    QAbstractButton* b = vista->panelAtajos()->boton(Atajos::Cual::pantalla);
    // A row's key button starts recording that row; another row's button moves the recording; the
    // same row's button again stops it.
    b->click();
    EXPECT_EQ(m->grabando(), Atajos::Cual::pantalla);
    vista->panelAtajos()->boton(Atajos::Cual::zona)->click();
    EXPECT_EQ(m->grabando(), Atajos::Cual::zona);
    vista->panelAtajos()->boton(Atajos::Cual::zona)->click();
    EXPECT_EQ(m->grabando(), std::nullopt);
    // The model's error appears on the shortcuts pane's error line; restablecer clears it.
    m->setError(QStringLiteral("Esa combinación ya es la de la llamada."));
    EXPECT_EQ(vista->panelAtajos()->error()->text(), "Esa combinación ya es la de la llamada.");
    vista->panelAtajos()->restablecer()->click();
    EXPECT_EQ(m->error(), std::nullopt);

    // Quick actions: the tool tip names the keys; a press hands the action's name over.
    std::vector<QString> acciones;
    // Quick-action cards are found by accessible name; their tool tips carry the default
    // combinations, and a click passes the action's name to m->accion.
    m->accion = [&](const QString& a) { acciones.push_back(a); };
    std::map<QString, QAbstractButton*> tarjetas;
    for (auto* t : vista->panelEstado()->findChildren<QAbstractButton*>()) tarjetas[t->accessibleName()] = t;
    ASSERT_TRUE(tarjetas.count("Hablar") && tarjetas.count("Una zona"));
    EXPECT_EQ(tarjetas["Hablar"]->toolTip(), "Hablar (Alt+Espacio)");
    EXPECT_EQ(tarjetas["Escribir"]->toolTip(), "Escribir (Alt+Mayús+C)");
    tarjetas["Hablar"]->click();
    tarjetas["Una zona"]->click();
    EXPECT_EQ(acciones, (std::vector<QString>{"llamada", "zona"}));

    // Island pane: the slider writes the scale, the label follows.
    vista->setSeccion(SeccionAjustes::isla);
    // The slider's top step writes the largest scale, 2.2, and the label reads 220 %.
    vista->panelIsla()->deslizador()->setValue(PanelLaIsla::pasos);
    EXPECT_DOUBLE_EQ(voz.escala(), 2.2);
    EXPECT_EQ(vista->panelIsla()->etiquetaPorcentaje()->text(), "220 %");
    vista->panelIsla()->volverArriba()->click();
    EXPECT_EQ(arriba, 1);
    // The login switch shows what the system says after the attempt.
    vista->panelIsla()->inicio()->interruptor()->click();
    EXPECT_FALSE(vista->panelIsla()->inicio()->valor());

    // Calls pane: unknown preference → off and disabled.
    vista->setSeccion(SeccionAjustes::llamadas);
    // An unknown calls preference disables the row and shows it off; a known value enables it and
    // shows the value.
    m->setLlamadas(std::nullopt);
    EXPECT_FALSE(vista->panelLlamadas()->fila()->isEnabled());
    EXPECT_FALSE(vista->panelLlamadas()->fila()->valor());
    m->setLlamadas(true);
    EXPECT_TRUE(vista->panelLlamadas()->fila()->isEnabled());
    EXPECT_TRUE(vista->panelLlamadas()->fila()->valor());

    // Account pane: a click asks first; the answer unlinks.
    vista->setSeccion(SeccionAjustes::cuenta);
    ASSERT_NE(vista->panelCuenta()->desenlazar(), nullptr);
    // The first click only asks; desenlaces rises only when the confirm button is pressed.
    vista->panelCuenta()->desenlazar()->click();
    EXPECT_EQ(desenlaces, 0);
    ASSERT_TRUE(vista->panelCuenta()->preguntando());
    vista->panelCuenta()->confirmar()->click();
    EXPECT_EQ(desenlaces, 1);
    // The sidebar line shows the business name, then the e-mail when the name is empty, then "Sin
    // enlazar" with no account; actualizarCuenta rereads it through the closure.
    EXPECT_EQ(vista->barra()->lineaCuenta(), "Tolmira");
    cuenta->nombre.clear();
    vista->barra()->actualizarCuenta();
    EXPECT_EQ(vista->barra()->lineaCuenta(), "ana@tolmira.es");
    cuenta.reset();
    vista->barra()->actualizarCuenta();
    EXPECT_EQ(vista->barra()->lineaCuenta(), "Sin enlazar");
}

// Unlinking asks first, in words, whether by mouse or by keyboard: the question takes the place of
// the block's words and the keyboard goes to «Cancelar»; Esc or «Cancelar» keeps the pairing and
// the settings open; only «Sí, desenlazar» unlinks. Esc with nothing asked closes the settings.
TEST_F(Ventana, DesenlazarPreguntaAntesYEscCierraLosAjustes) {
    // Runs in both schemes, each with a newly opened, active window so keyboard focus is real.
    cuenta = Cuenta{"https://panel.zentu.app", "t", "ana@tolmira.es", "Hotel Tolmira"};
    for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
        VistaAjustes& w = abrir(SeccionAjustes::cuenta, e);
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        PanelCuenta* p = w.panelCuenta();
        // The steps start with the keyboard on the unlink button, so Space and Esc reach the
        // widgets they would for someone tabbing.
        p->desenlazar()->setFocus(Qt::TabFocusReason);
        struct Paso {
            const char* que;
            std::function<void()> hacer;
            bool preguntando;
        };
        // Each step ends either asking or not; no step unlinks and none closes the window.
        const std::vector<Paso> pasos = {
            {"Espacio pregunta", [&] { QTest::keyClick(p->desenlazar(), Qt::Key_Space); }, true},
            {"Esc dice que no", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, false},
            {"un clic pregunta", [&] { QTest::mouseClick(p->desenlazar(), Qt::LeftButton); }, true},
            {"«Cancelar» dice que no", [&] { QTest::mouseClick(p->cancelar(), Qt::LeftButton); }, false},
        };
        for (const Paso& paso : pasos) {
            SCOPED_TRACE(paso.que);
            paso.hacer();
            EXPECT_EQ(p->preguntando(), paso.preguntando);
            EXPECT_EQ(p->cancelar()->isVisible(), paso.preguntando);
            EXPECT_EQ(p->confirmar()->isVisible(), paso.preguntando);
            EXPECT_EQ(p->desenlazar()->isVisible(), !paso.preguntando);
            EXPECT_EQ(desenlaces, 0);
            EXPECT_TRUE(w.isVisible());
        }
        // Asked with the keyboard, the keyboard waits on «Cancelar»; the question is said in words.
        QTest::keyClick(p->desenlazar(), Qt::Key_Return);
        ASSERT_TRUE(p->preguntando());
        EXPECT_TRUE(p->cancelar()->hasFocus());
        QStringList textos;
        // Only labels visible now; the question and its consequence must both be said in words.
        for (QLabel* l : p->findChildren<QLabel*>())
            if (l->isVisible()) textos << l->text();
        EXPECT_TRUE(textos.contains(PanelCuenta::kPregunta)) << textos.join(" | ").toStdString();
        EXPECT_TRUE(textos.contains(PanelCuenta::kConsecuencia)) << textos.join(" | ").toStdString();
        // The layout settles before the picture, so the saved image shows the asking state.
        pruebas::asentar();
        const QString archivo = pruebas::carpetaArtefactos("ajustes") + "/cuenta-preguntando" +
                                (e == Esquema::oscuro ? "-oscuro.png" : "-claro.png");
        EXPECT_TRUE(w.grab().save(archivo)) << archivo.toStdString();
        // The answer that unlinks.
        QTest::keyClick(p->cancelar(), Qt::Key_Right);
        EXPECT_TRUE(p->confirmar()->hasFocus());
        QTest::keyClick(p->confirmar(), Qt::Key_Space);
        EXPECT_EQ(desenlaces, 1);
        desenlaces = 0;
        // Esc once says no to the question still showing; with nothing asked, Esc puts the
        // settings away.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(p->preguntando());
        EXPECT_TRUE(w.isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    }
}

// A business name too long for the sidebar is cut to fit, and a hover shows it whole.
TEST_F(Ventana, ElNombreCortadoSeLeeEnteroAlPasarElRaton) {
    // A name too long for the sidebar at the smallest window.
    const QString largo = QStringLiteral("Panadería La Espiga Dorada del Barrio Antiguo");
    cuenta = Cuenta{QStringLiteral("https://zentu.ai"), QStringLiteral("t"), QStringLiteral("ana@espiga.mx"), largo};
    VistaAjustes& v = abrir(SeccionAjustes::estado);
    v.show();
    v.activateWindow();
    // Tool tips appear only for the active window, so the test waits for activation.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return v.isActiveWindow(); }));
    QLabel* nombre = nullptr;
    // The name label is found by its tool tip holding the whole name.
    for (QLabel* l : v.barra()->findChildren<QLabel*>())
        if (l->toolTip() == largo) nombre = l;
    ASSERT_NE(nombre, nullptr);
    // The shown text ends in an ellipsis (U+2026), is a prefix of the name, and fits the label's
    // width.
    EXPECT_TRUE(nombre->text().endsWith(QChar(0x2026))) << nombre->text().toStdString();
    EXPECT_TRUE(largo.startsWith(nombre->text().chopped(1)));
    EXPECT_LE(nombre->fontMetrics().horizontalAdvance(nombre->text()), nombre->width());
    // Hovering the label's centre must bring up the tool tip with the whole name.
    QTest::mouseMove(nombre, nombre->rect().center());
    EXPECT_TRUE(pruebas::esperarHasta([&] { return QToolTip::isVisible() && QToolTip::text() == largo; }));
    v.grab().save(pruebas::carpetaArtefactos("ajustes") + "/barra-nombre-largo.png");
}

// Every pane, both schemes, with and without an account, at the smallest window; the status
// pane also tall, and with the permissions missing.
TEST_F(Ventana, Imagenes) {
    // Draws every pane for each variant and scheme and saves the images; the status pane's texts
    // are also checked for cutting.
    const QString carpeta = pruebas::carpetaArtefactos("ajustes");
    // A scale other than the default, so the island pictures show a changed preview.
    voz.setEscala(1.4);
    struct Variante { const char* nombre; bool conCuenta; QSize tam; bool faltan; };
    const Variante variantes[] = {
        {"con-cuenta", true, {760, 520}, false},
        {"sin-cuenta", false, {760, 520}, false},
        {"alta", true, {1200, 900}, false},
        {"permisos", true, {760, 520}, true},
        // The window on a small screen's free area (1366 × 768 at 150 %, under a panel): smaller
        // than its usual least size.
        {"pequena", true, {760, 440}, false},
    };
    for (const Variante& v : variantes) {
        for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
            for (SeccionAjustes s : Secciones::todas) {
                // The tall and missing-permissions variants draw only the status and island panes;
                // the missing-permissions variant adds the shortcuts pane.
                if ((QString(v.nombre) == "alta" || v.faltan) && s != SeccionAjustes::estado && s != SeccionAjustes::isla &&
                    !(v.faltan && s == SeccionAjustes::atajos))
                    continue;
                cuenta = v.conCuenta ? std::optional<Cuenta>(Cuenta{"https://panel.zentu.app", "t", "ana@tolmira.es",
                                                                     "Hotel Tolmira"})
                                     : std::nullopt;
                foto = v.conCuenta ? Instantanea::ejemplo() : Instantanea::vacia();
                // The missing variant leaves out the microphone, screen capture and global keys
                // together.
                privacidad.faltaMicrofono =
                    v.faltan ? std::optional<QString>(QStringLiteral("no hay ningún micrófono")) : std::nullopt;
                Permiso::ponerPantallaFunciona(!v.faltan);
                m->setFnControl(true);
                privacidad.teclas = !v.faltan;
                VistaAjustes& w = abrir(s, e, v.tam);
                // The least size is lowered to the variant's size, so the "pequena" window really
                // opens at 440 high.
                w.setMinimumSize(w.minimumSize().boundedTo(v.tam));
                w.resize(v.tam);
                // Showing asks the service for the calls preference, with an account: that attempt
                // ends first (here unanswered: the value unknown), or its end would undo the value
                // set below. It is seen ending as the value it leaves in place of one it never sets.
                if (v.conCuenta) m->setLlamadas(false);
                w.show();
                if (v.conCuenta) {
                    ASSERT_TRUE(pruebas::esperarHasta([&] { return m->llamadas() != std::optional<bool>(false); },
                                                      pruebas::conCarga(30000)));
                }
                // With no account the preference is unknown, showing the calls row disabled.
                m->setLlamadas(v.conCuenta ? std::optional<bool>(true) : std::nullopt);
                // Only the no-account shortcuts pane shows the no-modifier error; every other
                // picture starts with none.
                if (QString(v.nombre) == "sin-cuenta" && s == SeccionAjustes::atajos) m->setError(ModeloAjustes::textoSinModificador);
                else m->setError(std::nullopt);
                // One row recording, to see its prompt.
                if (QString(v.nombre) == "con-cuenta" && s == SeccionAjustes::atajos) m->grabar(Atajos::Cual::pantalla);
                pruebas::asentar();  // nested layouts settle over a few turns
                if (s == SeccionAjustes::estado) {
                    // Every text of the pane shows whole: one that wraps is as tall as its words
                    // need at its width; one that does not (unless cut on purpose) is as wide.
                    for (QLabel* l : w.panelEstado()->findChildren<QLabel*>()) {
                        // Skips hidden and empty labels, and Recortada ones, which cut their text
                        // on purpose.
                        if (!l->isVisible() || l->text().isEmpty() || dynamic_cast<Recortada*>(l)) continue;
                        const bool entra = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height()
                                                         : l->fontMetrics().horizontalAdvance(l->text()) <= l->width();
                        EXPECT_TRUE(entra) << v.nombre << ": «" << l->text().toStdString() << "» cortado";
                    }
                }
                const QImage img = w.grab().toImage();
                const QString archivo = carpeta + "/" + Secciones::valor(s) + "-" + v.nombre +
                                        (e == Esquema::oscuro ? "-oscuro.png" : "-claro.png");
                EXPECT_TRUE(img.save(archivo)) << archivo.toStdString();
                // The image is the window's size times the device pixel ratio, so the window kept
                // the variant's size.
                EXPECT_EQ(img.size(), v.tam * img.devicePixelRatio());
                // Any recording is stopped and the view destroyed before the next picture, so its
                // state does not carry over.
                m->parar();
                w.hide();
                vista.reset();
            }
        }
    }
}

// The block of what is missing, at the narrowest and a wide window, with one, two and three rows:
// each row is as tall as its tallest text or button (a note wraps where the row is narrow), with
// no gap above, between or below the rows.
TEST_F(Ventana, AvisosTanAltosComoSusTextos) {
    // `antes`: the size the window opens at, before the owner drags it to `tam`.
    struct Caso { int faltan; QSize tam; const char* nombre; QSize antes = {}; };
    // The rows come from how many permissions are missing. The last cases open at one size and are
    // dragged to another, and "tres-baja" is short enough to scroll.
    const Caso casos[] = {
        {1, {760, 520}, "uno-estrecha"},  {2, {760, 520}, "dos-estrecha"},  {3, {760, 520}, "tres-estrecha"},
        {1, {1200, 900}, "uno-ancha"},    {2, {1200, 900}, "dos-ancha"},    {3, {1200, 900}, "tres-ancha"},
        {3, {1200, 900}, "tres-ensanchada", {760, 520}}, {3, {760, 520}, "tres-estrechada", {1200, 900}},
        {3, {760, 300}, "tres-baja"},  // the pane scrolls
    };
    // The height a part needs: a label's text wrapped at its own width, a button's size hint, and
    // otherwise its own height, the dot.
    const auto necesita = [](const QWidget* c) {
        auto* l = qobject_cast<const QLabel*>(c);
        if (l && !l->text().isEmpty())
            return QFontMetrics(l->font()).boundingRect(QRect(0, 0, l->width(), 10000), Qt::TextWordWrap, l->text()).height();
        if (qobject_cast<const QAbstractButton*>(c)) return c->sizeHint().height();
        return c->height();  // the dot
    };
    // The desktop here offers screenshots (a row with a button); what it said before comes back.
    struct Devolver {
        // Remembers whether screenshots were offered and restores that when the test ends, even if
        // an ASSERT returns early.
        bool ofrecida = Permiso::pantallaOfrecida();
        ~Devolver() { Permiso::ponerPantallaOfrecida(ofrecida); }
    } devolver;
    Permiso::ponerPantallaOfrecida(true);
    for (const Caso& c : casos) {
        for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
            SCOPED_TRACE(std::string(c.nombre) + (e == Esquema::oscuro ? " oscuro" : " claro"));
            // The microphone row is always there. Screen capture fails only for 3 rows and keys
            // only from 2: 1 gives microphone, 2 adds keys, 3 adds screen recording.
            privacidad.faltaMicrofono = QStringLiteral("no hay servidor de sonido");
            Permiso::ponerPantallaFunciona(c.faltan < 3);
            privacidad.teclas = c.faltan < 2;
            const QSize primero = c.antes.isValid() ? c.antes : c.tam;
            VistaAjustes& w = abrir(SeccionAjustes::estado, e, primero);
            w.setMinimumSize(w.minimumSize().boundedTo(primero).boundedTo(c.tam));
            w.resize(primero);
            w.show();
            // The drag cases settle at the first size before resizing, so the block relays out
            // from a real earlier layout.
            if (c.antes.isValid()) {
                pruebas::asentar();
                w.resize(c.tam);
            }
            QWidget* bloque = nullptr;
            // The block's rows appear only after the answers arrive. Each row has two texts, a
            // title and a note, so 2 × faltan non-empty labels means all are there.
            ASSERT_TRUE(pruebas::esperarHasta([&] {
                bloque = w.panelEstado()->permisos();
                if (!bloque || !bloque->isVisible()) return false;
                int textos = 0;
                for (const QLabel* l : bloque->findChildren<QLabel*>()) textos += !l->text().isEmpty();
                return textos == 2 * c.faltan;
            }));
            pruebas::asentar();  // nested layouts settle over a few turns
            QList<QWidget*> partes;
            // Only direct, visible children: the rows' dots, texts and buttons laid out in the
            // block's grid.
            for (QWidget* p : bloque->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (p->isVisible()) partes << p;
            QRect ocupado;
            for (const QWidget* p : partes) {
                // The tallest part whose middle lies within this one's rows.
                int alto = 0;
                // The parts whose vertical middle lies inside p share its row; the tallest need
                // among them sets how tall p may be.
                for (const QWidget* q : partes) {
                    const int medio = q->geometry().center().y();
                    if (medio >= p->y() && medio <= p->geometry().bottom()) {
                        alto = std::max(alto, necesita(q));
                    }
                }
                auto* l = qobject_cast<const QLabel*>(p);
                const std::string texto = l ? l->text().toStdString() : p->metaObject()->className();
                EXPECT_LE(p->height(), alto) << "«" << texto << "» más alto que su fila";
                if (l) {
                    EXPECT_GE(l->height(), necesita(l)) << "«" << texto << "» cortado";
                }
                // The union of all parts must reach the layout's top and bottom margins, so no
                // empty band lies above or below the rows.
                ocupado |= p->geometry();
            }
            const QMargins m = bloque->layout()->contentsMargins();
            EXPECT_LE(ocupado.top(), m.top()) << "hueco encima";
            EXPECT_GE(ocupado.bottom() + 1 + m.bottom(), bloque->height()) << "hueco debajo";
            // In a scrolled pane the block is scrolled into view first, so the saved picture shows
            // it.
            for (QWidget* a = bloque->parentWidget(); a; a = a->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(a)) area->ensureWidgetVisible(bloque);  // in the picture
            EXPECT_TRUE(w.grab().toImage().save(pruebas::carpetaArtefactos("ajustes") + "/estado-avisos-" + c.nombre +
                                                (e == Esquema::oscuro ? "-oscuro.png" : "-claro.png")));
            w.hide();
            vista.reset();
        }
    }
}

// The agent bubble (active and paused), the overflow bubble and a full one-row grid.
TEST_F(Ventana, ImagenesDelEquipo) {
    const QString carpeta = pruebas::carpetaArtefactos("ajustes");
    // An account, so the team block is shown.
    cuenta = Cuenta{"https://panel.zentu.app", "t", "ana@tolmira.es", "Hotel Tolmira"};
    std::vector<Agente> equipo = *Instantanea::ejemplo().agentes;
    const char* nombres[] = {"soporte_tecnico", "facturas", "marta-luisa", "reservas_web", "cocina", "eventos",
                             "proveedores", "recepcion"};
    // Eight extra agents: every third, starting with the first, paused, with 0 to 3 chats, so the
    // grid overflows.
    for (int i = 0; i < 8; ++i) equipo.push_back(agente(100 + i, nombres[i], i % 3 != 0, i % 4));
    foto = Instantanea::ejemplo();
    foto.agentes = equipo;
    for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
        const QString sufijo = e == Esquema::oscuro ? "-oscuro.png" : "-claro.png";
        VistaAjustes& w = abrir(SeccionAjustes::estado, e);
        w.show();
        pruebas::asentar();
        EquipoAgentes* eq = w.panelEstado()->equipo();
        EXPECT_TRUE(w.grab().toImage().save(carpeta + "/estado-equipo-lleno" + sufijo));
        // The first button in the block is the overflow one; its tool tip tells how many are
        // hidden.
        auto* resto = eq->findChild<QAbstractButton*>();
        ASSERT_NE(resto, nullptr);
        EXPECT_EQ(resto->toolTip(), "Ver los otros 4");
        resto->click();
        ASSERT_NE(eq->burbujaResto(), nullptr);
        EXPECT_TRUE(eq->restoAbierto());
        EXPECT_TRUE(eq->burbujaResto()->grab().toImage().save(carpeta + "/equipo-resto" + sufijo));
        // The overflow bubble closes before each agent bubble opens, so each image holds one
        // bubble.
        eq->abrirResto(false);
        for (const Agente& a : equipo) {
            // Only ids 100 (paused, i = 0) and 101 (active), for one picture of each state.
            if (a.id != 100 && a.id != 101) continue;
            eq->abrirAgente(a.id);
            ASSERT_NE(eq->burbuja(), nullptr);
            const QImage img = eq->burbuja()->grab().toImage();
            // The bubble is 230 wide in logical pixels.
            EXPECT_EQ(img.width(), 230 * img.devicePixelRatio());
            EXPECT_TRUE(img.save(carpeta + (a.activo ? "/agente-activo" : "/agente-en-pausa") + sufijo));
            QStringList textos;
            for (auto* b : eq->burbuja()->findChildren<QAbstractButton*>()) textos << b->text();
            // A bubble offers one action: pause an active agent, resume a paused one.
            EXPECT_EQ(textos, QStringList{a.activo ? "Pausar" : "Reanudar"});
            eq->abrirAgente(std::nullopt);
        }
        w.hide();
        vista.reset();
    }
}

// A bubble hangs from the cell that opened it (in the grid or in the overflow bubble), not from
// the block.
TEST_F(Ventana, LasBurbujasCuelganDeSuCelda) {
    cuenta = Cuenta{"https://panel.zentu.app", "t", "ana@tolmira.es", "Hotel Tolmira"};
    foto = Instantanea::ejemplo();
    // Twelve agents, more than the grid shows, so some sit behind the overflow button.
    foto.agentes = muchos(12);
    VistaAjustes& w = abrir(SeccionAjustes::estado);
    w.show();
    pruebas::asentar();
    EquipoAgentes* eq = w.panelEstado()->equipo();
    // Finds a cell by its "agente" property anywhere in the window, overflow bubble included,
    // skipping hidden ones.
    auto celda = [&](qint64 id) -> const QWidget* {
        for (const QWidget* c : w.findChildren<QWidget*>())
            if (!c->isHidden() && c->property("agente").toLongLong() == id) return c;
        return nullptr;
    };
    // The bubble must span the cell's horizontal centre and touch its bottom or top edge, the
    // cell's rectangle taken in global coordinates.
    auto cuelga = [](const QWidget* burbuja, const QWidget* ancla) {
        const QRect c(ancla->mapToGlobal(QPoint(0, 0)), ancla->size());
        const QRect b = burbuja->geometry();
        EXPECT_TRUE(b.left() <= c.center().x() && c.center().x() <= b.right()) << "sobre la celda";
        EXPECT_TRUE(b.top() == c.bottom() + 1 || b.bottom() == c.top() - 1) << "junto a su borde";
    };
    // Faces in the grid; each bubble is closed before the next opens.
    for (qint64 id : {1, 5, 8}) {
        SCOPED_TRACE(id);
        eq->abrirAgente(id);
        ASSERT_NE(eq->burbuja(), nullptr);
        ASSERT_NE(celda(id), nullptr);
        cuelga(eq->burbuja(), celda(id));
        eq->abrirAgente(std::nullopt);
    }
    auto* resto = eq->findChild<QAbstractButton*>();
    ASSERT_NE(resto, nullptr);
    resto->click();
    ASSERT_NE(eq->burbujaResto(), nullptr);
    cuelga(eq->burbujaResto(), resto);
    // Agent 10's cell lives in the overflow bubble's window, and its bubble hangs from that cell.
    eq->abrirAgente(10);
    ASSERT_NE(eq->burbuja(), nullptr);
    ASSERT_NE(celda(10), nullptr);
    EXPECT_EQ(celda(10)->window(), eq->burbujaResto());
    cuelga(eq->burbuja(), celda(10));
    eq->abrirAgente(std::nullopt);
    eq->abrirResto(false);
}

// At the smallest window, with a row recording, every shortcut description is shown whole.
TEST_F(Ventana, DescripcionesDeAtajosEnteras) {
    // Each row recorded in turn, at the default, smallest window; its description must fit wrapped
    // at its width.
    for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
        VistaAjustes& w = abrir(SeccionAjustes::atajos, e);
        w.show();
        for (const auto& f : PanelAtajos::filas()) {
            SCOPED_TRACE(f.descripcion.toStdString());
            // Recording a row changes its button, which may narrow the description beside it.
            m->grabar(f.cual);
            pruebas::asentar();
            const QLabel* l = nullptr;
            for (const QLabel* c : w.panelAtajos()->findChildren<QLabel*>())
                if (c->text() == f.descripcion) l = c;
            ASSERT_NE(l, nullptr);
            const QRect necesita = QFontMetrics(l->font()).boundingRect(QRect(0, 0, l->width(), 10000),
                                                                       Qt::TextWordWrap, l->text());
            EXPECT_LE(necesita.height(), l->height());
            EXPECT_LE(necesita.width(), l->width());
        }
        m->parar();
        w.hide();
        vista.reset();
    }
}

// The status pane's three day tiles share the row equally, whatever their texts; the island
// preview's capsule sits in the middle of its frame, at every preview height and island scale.
TEST_F(Ventana, CifrasIgualesYPildoraCentrada) {
    foto = Instantanea::ejemplo();
    // The smallest and a large window.
    for (QSize tam : {QSize(760, 520), QSize(1200, 900)}) {
        SCOPED_TRACE(tam.width());
        VistaAjustes& w = abrir(SeccionAjustes::estado, Esquema::claro, tam);
        w.show();
        pruebas::asentar();
        const auto& t = w.panelEstado()->tiles();
        ASSERT_FALSE(w.panelEstado()->findChildren<QLabel*>().isEmpty());
        for (QWidget* tile : t) {
            // Equal shares; integer division may leave one pixel over.
            EXPECT_LE(std::abs(tile->width() - t[0]->width()), 1) << "a pixel left over by the division at most";
            EXPECT_EQ(tile->height(), t[0]->height());
        }
        // Every text of a tile is shown whole: wrapped where its share is narrow, never cut.
        for (QWidget* tile : t)
            for (const QLabel* l : tile->findChildren<QLabel*>()) {
                if (l->isHidden()) continue;
                const QRect necesita = QFontMetrics(l->font()).boundingRect(QRect(0, 0, l->width(), 10000),
                                                                           Qt::TextWordWrap, l->text());
                EXPECT_LE(necesita.width(), l->width()) << l->text().toStdString();
                EXPECT_LE(necesita.height(), l->height()) << l->text().toStdString();
            }

        // Preview height and island scale set the capsule's size; it stays centred.
        w.setSeccion(SeccionAjustes::isla);
        for (double escala : {0.9, 1.4, 2.2}) {
            voz.setEscala(escala);
            const PreviaIsla* previa = w.panelIsla()->previa();
            // The scale the preview ends at; the shown value springs towards it, so the test waits
            // for it to arrive before measuring.
            const double final = PreviaIsla::escala(previa->height(), escala);
            ASSERT_TRUE(pruebas::esperarHasta([&] { return previa->escalaMostrada() == final; }));  // the spring settles
            const QRectF capsula = previa->marcoCapsula();
            SCOPED_TRACE(escala);
            EXPECT_NEAR(capsula.center().y(), previa->height() / 2.0, 0.01);
            EXPECT_NEAR(capsula.center().x(), previa->width() / 2.0, 0.01);
            // The capsule is 56 high times the preview's scale.
            EXPECT_NEAR(capsula.height(), 56 * PreviaIsla::escala(previa->height(), escala), 0.01);
        }
        w.hide();
        vista.reset();
    }
}

// The light background's glows climb slowly through each 8-bit step: drawn plainly they show
// rings, bands a dozen pixels wide of one colour. Drawn with noise under the rounding, blocks of
// pixels average to the exact colour of the glow.
TEST_F(Ventana, FondoClaroSinAnillos) {
    VistaAjustes& w = abrir(SeccionAjustes::estado, Esquema::claro, {760, 520});
    w.show();
    pruebas::asentar();
    const QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Pixel positions below are in logical pixels, so the image must be unscaled.
    ASSERT_EQ(img.devicePixelRatio(), 1.0);
    // The exact blue of the background: the lime glow near the top-left corner over the flat
    // colour (the turquoise one does not reach the top of the window).
    const auto exacto = [](double x, double y) {
        const double d = std::hypot(x - 0.08 * 760, y - 0.05 * 520);
        const double a = d < 420 ? 0.16 * (1 - d / 420) : 0;
        return (0.965 + (39 / 255.0 - 0.965) * a) * 255;
    };
    // Above the pane's title, right of the sidebar: nothing but the background.
    double peor = 0;
    // 8 × 8 blocks in rows 4–11, from x 252 to 470. Each block's summed blue is compared with the
    // summed exact values at pixel centres.
    for (int x0 = 252; x0 + 8 <= 470; x0 += 8) {
        double suma = 0, esperada = 0;
        for (int y = 4; y < 12; ++y)
            for (int x = x0; x < x0 + 8; ++x) {
                suma += qBlue(img.pixel(x, y));
                esperada += exacto(x + 0.5, y + 0.5);
            }
        // The gap is averaged over the 64 pixels, in 8-bit steps; the worst block must stay under
        // a quarter of a step.
        peor = std::max(peor, std::abs(suma - esperada) / 64);
    }
    EXPECT_LT(peor, 0.25) << "bloques de 8 × 8 lejos de su color exacto: anillos";
}

namespace {

// A window shorter than its pane: the pane scrolls under a bar that is drawn only while the owner
// scrolls it, and takes none of the pane's width.
TEST_F(Ventana, BarraSoloAlDesplazar) {
    // 300 high, shorter than the status pane, so it scrolls.
    VistaAjustes& w = abrir(SeccionAjustes::estado, Esquema::claro, {760, 300});
    w.show();
    QScrollArea* area = nullptr;
    // The scroll area whose vertical bar is a BarraSuperpuesta.
    for (QScrollArea* a : w.findChildren<QScrollArea*>())
        if (a->isVisibleTo(&w) && qobject_cast<BarraSuperpuesta*>(a->verticalScrollBar())) area = a;
    ASSERT_NE(area, nullptr);
    auto* barra = static_cast<BarraSuperpuesta*>(area->verticalScrollBar());
    // The range appears once the layout settles; until then there is nothing to scroll.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return barra->maximum() > 0; }));
    EXPECT_FALSE(barra->mostrada());
    // The viewport is as wide as the area both at rest and while scrolling: the bar is drawn over
    // the content.
    EXPECT_EQ(area->viewport()->width(), area->width());
    w.grab().save(pruebas::carpetaArtefactos("ajustes") + "/desplazable-quieta.png");
    const QPointF en = QRectF(area->viewport()->rect()).center();
    // One wheel notch down (−120) at the viewport's centre scrolls the pane and shows the bar.
    QWheelEvent rueda(en, area->viewport()->mapToGlobal(en), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &rueda);
    EXPECT_GT(barra->value(), 0);
    EXPECT_TRUE(barra->mostrada());
    EXPECT_EQ(area->viewport()->width(), area->width());
    w.grab().save(pruebas::carpetaArtefactos("ajustes") + "/desplazable-desplazando.png");
    // After kReposo of virtual time the bar hides again.
    reloj.avanzar(BarraSuperpuesta::kReposo);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return !barra->mostrada(); }));
}

// The desktop switches scheme while the window is open: the view is made again in the other
// scheme at the same size, with the same scroll bars (none where nothing needs scrolling).
TEST_F(Ventana, OtroEsquemaConLaVentanaAbierta) {
    VistaAjustes& w = abrir(SeccionAjustes::estado, Esquema::claro, {760, 520});
    w.show();
    pruebas::asentar();
    // One entry per visible scroll area: whether its vertical bar shows.
    auto barras = [&] {
        QStringList r;
        for (QScrollArea* a : w.findChildren<QScrollArea*>())
            if (a->isVisibleTo(&w)) r << (a->verticalScrollBar()->isVisibleTo(a) ? "con barra" : "sin barra");
        return r;
    };
    const QStringList antes = barras();
    ASSERT_FALSE(antes.isEmpty());
    // Dark and then back to light, so both switches are checked against the first layout.
    for (Esquema e : {Esquema::oscuro, Esquema::claro}) {
        w.setEsquema(e);
        // The view made again settles its layout over a few turns of the loop; a loaded machine
        // takes longer to get there.
        EXPECT_TRUE(pruebas::esperarHasta([&] { return barras() == antes; }))
            << (e == Esquema::oscuro ? "oscuro: " : "claro: ") << barras().join(", ").toStdString();
        w.grab().save(pruebas::carpetaArtefactos("ajustes") + (e == Esquema::oscuro ? "/cambio-a-oscuro.png" : "/cambio-a-claro.png"));
    }
}

}  // namespace
