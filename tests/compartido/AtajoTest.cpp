/*
 * Tests the hot-key code in three parts. First, how a Combinacion (key code plus modifier mask) is
 * named, built from a Qt key event and stored as JSON. Second, how Atajos registers five actions
 * through the fake pruebas::TeclasFalsas, rejects a combination another action holds, writes back
 * the old one when the desktop refuses, and hands events to the newest instance. Third, how
 * TeclasModificadoras turns control+Super held on a fake monitor into press, release and cancel
 * callbacks on a virtual clock. Log lines are captured through Registro while a Registros object
 * lives.
 */
#include "compartido/Atajo.h"

#include "comun/Ayudas.h"
#include "comun/TeclasFalsas.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"
#include "plataforma/teclado/Teclado.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

using Cual = Atajos::Cual;

namespace {

// Short aliases for Teclado's modifier bits used in the tables below. Masks are ORed, so may | opt
// and opt | may are the same value.
constexpr quint32 cmd = Teclado::command, may = Teclado::shift, opt = Teclado::option,
                  ctl = Teclado::control;

// The desktop as a table: what it grants, and combinations another program already holds.
class Registros {
public:
    // Installs a Registro observer that appends each log line, so tests can compare the exact
    // messages written while this object exists.
    Registros() {
        Registro::observar([this](const QString& l) { lineas.push_back(l); });
    }
    // Replacing the observer with an empty function keeps the lambda that captures this from
    // staying installed after the vector is destroyed.
    ~Registros() { Registro::observar({}); }
    std::vector<QString> lineas;
};

void borrarPreferencias() {
    // Keys 1 to 5 are the numeric values of Atajos::Cual, the same numbers guardada and the tests
    // use.
    for (int i = 1; i <= 5; ++i) Preferencias::almacen().remove(QStringLiteral("zentu.atajo.%1").arg(i));
    Preferencias::almacen().remove(QStringLiteral("zentu.fnControl"));
}

// Raw bytes stored for one action. They are empty when the key is absent, which the tests read as
// the action still being on its default.
QByteArray guardada(Cual cual) {
    return Preferencias::almacen()
        .value(QStringLiteral("zentu.atajo.%1").arg(static_cast<quint32>(cual)))
        .toByteArray();
}

// Clearing the settings before and after each test keeps one test's stored combinations from
// becoming another test's starting point.
class PruebaAtajos : public ::testing::Test {
protected:
    void SetUp() override { borrarPreferencias(); }
    void TearDown() override { borrarPreferencias(); }
    // The fake records registrations in tomadas by action number and counts them in registros. It
    // refuses anything in ocupadas and injects events with alEvento.
    pruebas::TeclasFalsas teclas;
    Registros registro;
};

}  // namespace

TEST(Combinacion, Texto) {
    struct Caso {
        quint32 tecla, mods;
        const char* texto;
    };
    // The names a PC keyboard prints, modifiers first in a fixed order, joined by "+".
    const Caso casos[] = {
        {49, opt | may, "Alt+Mayús+Espacio"},
        {36, ctl | opt | may | cmd, "Ctrl+Alt+Mayús+Super+Intro"},
        {96, 0, "F5"},
        {49, opt, "Alt+Espacio"},
        {35, opt | may, "Alt+Mayús+P"},
        {6, opt | may, "Alt+Mayús+Z"},
        {8, opt | may, "Alt+Mayús+C"},
        {53, ctl, "Ctrl+Esc"},
        {48, cmd | may, "Mayús+Super+Tab"},  // the order is fixed, not the order of the bits
        {0, cmd | ctl, "Ctrl+Super+A"},
        {18, 0, "1"},
        {27, opt, "Alt+-"},
        {41, 0, ";"},
        {50, 0, "`"},
        {35, opt | Teclado::bloqueoMayusculas, "Alt+P"},  // caps lock is not shown
        {123, ctl, "Ctrl+←"},                            // a key that types nothing printable
        {51, 0, "Retroceso"},
        {52, 0, "?"},                                    // no such key anywhere
    };
    // The key code is streamed into the failure message so a failing row can be told apart.
    for (const auto& c : casos)
        EXPECT_EQ(Combinacion({c.tecla, c.mods}).texto(), QString::fromUtf8(c.texto)) << c.tecla;
    // piezas gives the same names as texto without the '+' separators, in the same fixed order.
    EXPECT_EQ(Combinacion({35, opt | may}).piezas(), (QStringList{"Alt", "Mayús", "P"}));
    EXPECT_EQ(Combinacion({96, 0}).piezas(), QStringList{"F5"});
}

TEST(Combinacion, NombresFijos) {
    const std::pair<quint32, const char*> casos[] = {
        {36, "Intro"}, {48, "Tab"}, {49, "Espacio"}, {53, "Esc"},  {122, "F1"},  {120, "F2"},
        {99, "F3"}, {118, "F4"}, {96, "F5"},     {97, "F6"},   {98, "F7"},   {100, "F8"},
        {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {0, "A"},
        // Keys the layout gives nothing printable for: what the keyboard prints on them, never
        // an empty or control-character name.
        {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"}, {51, "Retroceso"}, {117, "Supr"}, {115, "Inicio"},
        {119, "Fin"}, {116, "Re Pág"}, {121, "Av Pág"}, {76, "Intro"}, {105, "F13"}, {107, "F14"}, {113, "F15"},
        {106, "F16"}, {64, "F17"}, {79, "F18"}, {80, "F19"}, {90, "F20"}, {83, "1"}, {92, "9"}, {67, "*"},
        {114, "Insert"}, {59, "Ctrl"}, {58, "Alt"}, {56, "Mayús"}, {55, "Super"}, {57, "Bloq Mayús"},
        {Teclado::baseSinCodigo + 107, "Impr Pant"}, {Teclado::baseSinCodigo + 172, "XF86AudioPlay"},
    };
    // Codes from Teclado::baseSinCodigo up are keys with no code of their own. The last row
    // expects a system key name rather than a printed label.
    for (const auto& [tecla, nombre] : casos) EXPECT_EQ(Combinacion::nombre(tecla), QString::fromUtf8(nombre)) << tecla;
}

TEST(Combinacion, DesdeUnaPulsacion) {
    using M = Qt::KeyboardModifier;
    struct Caso {
        quint32 codigoX;
        Qt::KeyboardModifiers mods;
        Combinacion esperada;
    };
    const Caso casos[] = {
        {33, M::AltModifier | M::ShiftModifier, {35, opt | may}},
        {65, M::ControlModifier | M::MetaModifier, {49, ctl | cmd}},
        {36, M::NoModifier, {36, 0}},
        {71, M::KeypadModifier | M::GroupSwitchModifier, {96, 0}},  // the rest is dropped
        {52, M::AltModifier, {6, opt}},
        {172, M::ControlModifier, {Teclado::baseSinCodigo + 172, ctl}},
    };
    for (const auto& c : casos) {
        // The Qt key is left unknown and the X key code is passed as the native scan code, so
        // desde must work from the scan code. For example, scan code 33 with Alt and Shift becomes
        // {35, opt | may}, named Alt+Mayús+P. A scan code with no mapping, such as 172, comes back
        // offset by Teclado::baseSinCodigo.
        QKeyEvent e(QEvent::KeyPress, Qt::Key_unknown, c.mods, c.codigoX, 0, 0);
        EXPECT_EQ(Combinacion::desde(e), c.esperada) << c.codigoX;
    }
}

TEST(Combinacion, Json) {
    const Combinacion c{49, 2048};
    const QJsonObject o = QJsonDocument::fromJson(c.json()).object();
    // QJsonObject keeps its keys sorted, so this checks that exactly these two fields are written,
    // not their order in the bytes.
    EXPECT_EQ(o.keys(), (QStringList{"modificadores", "tecla"}));
    EXPECT_EQ(o.value("tecla").toInteger(), 49);
    EXPECT_EQ(o.value("modificadores").toInteger(), 2048);
    EXPECT_EQ(Combinacion::desdeJson(c.json()), c);

    struct Caso {
        const char* json;
        std::optional<Combinacion> esperada;
    };
    // Extra fields are ignored, and 4294967295, the largest quint32, is accepted. A missing field,
    // a negative, fractional or 2^32 value, a string, an array, invalid text and empty input each
    // give nullopt.
    const Caso casos[] = {
        {R"({"modificadores":2560,"tecla":35})", Combinacion{35, 2560}},
        {R"({"tecla":8,"modificadores":2560,"otra":1})", Combinacion{8, 2560}},
        {R"({"tecla":4294967295,"modificadores":0})", Combinacion{4294967295u, 0}},
        {R"({"tecla":8})", std::nullopt},
        {R"({"tecla":-1,"modificadores":0})", std::nullopt},
        {R"({"tecla":1.5,"modificadores":0})", std::nullopt},
        {R"({"tecla":4294967296,"modificadores":0})", std::nullopt},
        {R"({"tecla":"8","modificadores":0})", std::nullopt},
        {R"([8, 0])", std::nullopt},
        {"basura", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& k : casos) EXPECT_EQ(Combinacion::desdeJson(k.json), k.esperada) << k.json;
}

TEST_F(PruebaAtajos, PorDefectoSeRegistranLasCinco) {
    // Constructing Atajos registers every default at once. tomadas maps the action number to its
    // combination: 1 llamada, 2 conversacion, 3 pantalla, 4 zona, 5 chat.
    Atajos atajos(teclas);
    const std::map<quint32, Combinacion> esperadas = {
        {1, {49, opt}}, {2, {49, opt | may}}, {3, {35, opt | may}}, {4, {6, opt | may}}, {5, {8, opt | may}},
    };
    EXPECT_EQ(teclas.tomadas, esperadas);
    for (Cual cual : Atajos::todas) {
        EXPECT_TRUE(atajos.registrada(cual));
        EXPECT_EQ(Atajos::combinacion(cual), Atajos::porDefecto(cual));
        EXPECT_TRUE(guardada(cual).isEmpty()) << "nothing is stored by registering";
    }
    EXPECT_EQ(Atajos::porDefecto(Cual::conversacion).texto(), "Alt+Mayús+Espacio");
}

TEST_F(PruebaAtajos, CombinacionGuardadaIlegibleCuentaComoAusente) {
    const QString clave = QStringLiteral("zentu.atajo.3");
    // Bytes that are not JSON make combinacion fall back to the default without deleting the key.
    // A valid value written later over the same key is then read normally.
    Preferencias::almacen().setValue(clave, QByteArray("{no es json"));
    EXPECT_EQ(Atajos::combinacion(Cual::pantalla), Atajos::porDefecto(Cual::pantalla));
    EXPECT_TRUE(Preferencias::almacen().contains(clave)) << "not removed";
    Preferencias::almacen().setValue(clave, Combinacion{17, ctl}.json());
    EXPECT_EQ(Atajos::combinacion(Cual::pantalla), (Combinacion{17, ctl}));
}

TEST_F(PruebaAtajos, ConflictoConOtraAccion) {
    Atajos atajos(teclas);
    // A change refused for a conflict must neither store anything nor make a registration attempt,
    // so the counter stays at this value.
    const int antes = teclas.registros;
    EXPECT_EQ(atajos.cambiar(Cual::conversacion, {49, opt}), "Esa combinación ya es la de la llamada.");
    EXPECT_TRUE(guardada(Cual::conversacion).isEmpty());
    EXPECT_EQ(teclas.registros, antes);

    // Moving chat to Ctrl+Alt+K both stores the value and registers it under action number 5.
    ASSERT_EQ(atajos.cambiar(Cual::chat, {40, ctl | opt}), std::nullopt);
    EXPECT_EQ(Combinacion::desdeJson(guardada(Cual::chat)), (Combinacion{40, ctl | opt}));
    EXPECT_EQ(teclas.tomadas[5], (Combinacion{40, ctl | opt}));
    EXPECT_EQ(atajos.cambiar(Cual::zona, {40, ctl | opt}), "Esa combinación ya es la de abrir el chat.");
    // The first conflicting action in order is named.
    ASSERT_EQ(atajos.cambiar(Cual::pantalla, {6, ctl}), std::nullopt);
    ASSERT_EQ(atajos.cambiar(Cual::pantalla, {8, opt | may}), std::nullopt);  // chat's old default is free
    // Pantalla now holds chat's former default, so pantalla, not chat, is the action named.
    EXPECT_EQ(atajos.cambiar(Cual::llamada, {8, opt | may}), "Esa combinación ya es la de ver la pantalla.");
}

// What `cambiar` stores survives the process: read back from the settings file itself.
TEST_F(PruebaAtajos, LaCombinacionQuedaEnElArchivo) {
    Atajos atajos(teclas);
    ASSERT_EQ(atajos.cambiar(Cual::zona, {7, ctl | cmd}), std::nullopt);
    // sync flushes the store. A second QSettings reading the same file as INI then shows the value
    // is on disk, not only held in memory.
    Preferencias::almacen().sync();
    QSettings archivo(Preferencias::almacen().fileName(), QSettings::IniFormat);
    const QByteArray datos = archivo.value(QStringLiteral("zentu.atajo.4")).toByteArray();
    EXPECT_EQ(Combinacion::desdeJson(datos), (Combinacion{7, ctl | cmd}));
    // The stored text must be a JSON object with exactly the tecla and modificadores fields.
    EXPECT_EQ(QJsonDocument::fromJson(datos).object(),
              (QJsonObject{{"tecla", 7}, {"modificadores", static_cast<int>(ctl | cmd)}}));
}

TEST_F(PruebaAtajos, LaMismaCombinacionSeRegistraDeNuevo) {
    Atajos atajos(teclas);
    const int antes = teclas.registros;
    // Giving llamada its own current combination does not conflict with itself. It is registered
    // again, one more registration, and is now stored explicitly.
    EXPECT_EQ(atajos.cambiar(Cual::llamada, {49, opt}), std::nullopt);
    EXPECT_EQ(teclas.registros, antes + 1);
    EXPECT_EQ(Combinacion::desdeJson(guardada(Cual::llamada)), (Combinacion{49, opt}));
}

TEST_F(PruebaAtajos, RechazoDelEscritorioVuelveALaAnterior) {
    Atajos atajos(teclas);
    // Marking Ctrl+Alt+K occupied makes the fake refuse it, as the desktop would.
    teclas.ocupadas.insert({40, ctl | opt});
    EXPECT_EQ(atajos.cambiar(Cual::pantalla, {40, ctl | opt}),
              "El escritorio u otra app ya usa Ctrl+Alt+K. Elige otra combinación.");
    // The old combination is written back even though it was a default never stored.
    EXPECT_EQ(Combinacion::desdeJson(guardada(Cual::pantalla)), (Combinacion{35, opt | may}));
    // After the refusal the previous combination is registered again, so the action keeps a
    // working hot key.
    EXPECT_EQ(teclas.tomadas[3], (Combinacion{35, opt | may}));
    EXPECT_TRUE(atajos.registrada(Cual::pantalla));
    // The refusal is also logged, with the combination's printed text.
    EXPECT_NE(std::find(registro.lineas.begin(), registro.lineas.end(),
                        QStringLiteral("[atajo] no se pudo registrar Ctrl+Alt+K (10)")),
              registro.lineas.end());
}

TEST_F(PruebaAtajos, AltEspacioOcupadoAlArrancar) {
    teclas.ocupadas.insert({49, opt});  // many window managers keep Alt+Space for their menu
    // Only llamada's default is occupied, so the other four register and exactly one line is
    // logged.
    Atajos atajos(teclas);
    EXPECT_FALSE(atajos.registrada(Cual::llamada));
    for (Cual cual : {Cual::conversacion, Cual::pantalla, Cual::zona, Cual::chat})
        EXPECT_TRUE(atajos.registrada(cual));
    EXPECT_EQ(registro.lineas, std::vector<QString>{"[atajo] no se pudo registrar Alt+Espacio (10)"});

    // Another refused combination: the old (also refused) one is written back and the action
    // still has no hot key.
    teclas.ocupadas.insert({49, ctl});
    // When the old combination was itself refused, writing it back still leaves llamada with no
    // hot key.
    EXPECT_EQ(atajos.cambiar(Cual::llamada, {49, ctl}),
              "El escritorio u otra app ya usa Ctrl+Espacio. Elige otra combinación.");
    EXPECT_EQ(Combinacion::desdeJson(guardada(Cual::llamada)), (Combinacion{49, opt}));
    EXPECT_FALSE(atajos.registrada(Cual::llamada));

    // A free combination registers at once and replaces what tomadas holds for action 1.
    EXPECT_EQ(atajos.cambiar(Cual::llamada, {49, ctl | opt}), std::nullopt);
    EXPECT_TRUE(atajos.registrada(Cual::llamada));
    EXPECT_EQ(teclas.tomadas[1], (Combinacion{49, ctl | opt}));
}

TEST_F(PruebaAtajos, RestablecerYPausar) {
    Atajos atajos(teclas);
    ASSERT_EQ(atajos.cambiar(Cual::zona, {7, ctl}), std::nullopt);
    ASSERT_EQ(atajos.cambiar(Cual::chat, {9, ctl}), std::nullopt);

    // Pausing releases every registration. Resuming registers all five again from the settings, so
    // zona returns as its stored {7, ctl}, not its default.
    atajos.pausar(true);
    EXPECT_TRUE(teclas.tomadas.empty());
    for (Cual cual : Atajos::todas) EXPECT_FALSE(atajos.registrada(cual));
    atajos.pausar(false);
    EXPECT_EQ(teclas.tomadas.size(), 5u);
    EXPECT_EQ(teclas.tomadas[4], (Combinacion{7, ctl}));

    // restablecer deletes every stored combination and registers the defaults again.
    atajos.restablecer();
    for (Cual cual : Atajos::todas) {
        EXPECT_FALSE(Preferencias::almacen().contains(
            QStringLiteral("zentu.atajo.%1").arg(static_cast<quint32>(cual))));
        EXPECT_EQ(teclas.tomadas[static_cast<quint32>(cual)], Atajos::porDefecto(cual));
    }
}

TEST_F(PruebaAtajos, EventosLleganAlUltimoCreado) {
    std::vector<std::string> vistos;
    // Builds a callback that records the instance, P or S, and the action number; for example
    // "1P2" is instance 1 seeing a press of action 2.
    auto anotar = [&](const char* quien, const char* que) {
        return [&vistos, quien, que](Cual c) {
            vistos.push_back(std::string(quien) + que + std::to_string(static_cast<int>(c)));
        };
    };
    Atajos primero(teclas);
    primero.alPulsar = anotar("1", "P");
    primero.alSoltar = anotar("1", "S");
    // alEvento takes an action number and whether the key was released; (2, false) is a press of
    // action 2.
    teclas.alEvento(2, false);
    EXPECT_TRUE(vistos.empty()) << "delivered from the event loop, not inline";
    teclas.alEvento(2, true);
    // Numbers 0 and 6 lie outside the five actions and must produce nothing.
    teclas.alEvento(0, false);
    teclas.alEvento(6, false);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return vistos.size() >= 2; }));
    // After the two expected entries arrive, the loop keeps turning briefly so that any entry from
    // the out-of-range numbers would also have shown up.
    pruebas::girar(50);
    EXPECT_EQ(vistos, (std::vector<std::string>{"1P2", "1S2"}));

    vistos.clear();
    {
        // While segundo exists it alone receives events; primero's callbacks are not called.
        Atajos segundo(teclas);
        segundo.alPulsar = anotar("2", "P");
        teclas.alEvento(5, false);
        ASSERT_TRUE(pruebas::esperarHasta([&] { return !vistos.empty(); }));
        EXPECT_EQ(vistos, std::vector<std::string>{"2P5"});
    }
    // The newest instance is gone: nobody gets events, and nothing breaks.
    vistos.clear();
    teclas.alEvento(1, false);
    pruebas::girar(50);
    EXPECT_TRUE(vistos.empty());
}

// ---------------------------------------------------------------------------------------------
// The hold-to-talk chord in virtual time.

namespace {

// Stands in for the platform key monitor. It records whether it is on and returns puede from
// encender, which the chord logs as the Accessibility permission. Tests drive it through
// alPulsarTecla and alCambiarModificadores.
class MonitorFalso : public MonitorTeclado {
public:
    bool encender() override {
        encendido = true;
        return puede;
    }
    void apagar() override { encendido = false; }
    bool encendido = false;
    bool puede = true;
};

struct Paso {
    double t;           // seconds from the start
    int mods = -1;      // a modifier change with this mask, or
    bool tecla = false; // a key going down
};

// A modifier change to mask m at time t. tecla builds a non-modifier key press instead, and mods =
// -1 marks a step that is not a modifier change.
Paso mods(double t, quint32 m) { return {t, static_cast<int>(m), false}; }
Paso tecla(double t) { return {t, -1, true}; }

// Runs the steps and returns what was called and when, like "P@0.2 S@0.5".
std::string correr(const std::vector<Paso>& pasos, double hasta = 2.0) {
    MonitorFalso monitor;
    RelojVirtual reloj;
    TeclasModificadoras acorde(monitor, reloj);
    std::string salida;
    auto anotar = [&](char c) {
        if (!salida.empty()) salida += ' ';
        salida += c;
        // Times use three significant digits with no trailing zeros, so 0.300 prints as 0.3 and
        // 1.0 as 1.
        salida += '@' + QString::number(reloj.segundos(), 'g', 3).toStdString();
    };
    acorde.alPulsar = [&] { anotar('P'); };
    acorde.alSoltar = [&] { anotar('S'); };
    acorde.alCancelar = [&] { anotar('C'); };
    for (const auto& p : pasos) {
        // The virtual clock advances to the step's time before the step is delivered, so a timer
        // due earlier fires first with its own time.
        reloj.avanzar(p.t - reloj.segundos());
        if (p.tecla) monitor.alPulsarTecla();
        else monitor.alCambiarModificadores(static_cast<quint32>(p.mods));
    }
    // Running on to hasta lets a pending wait finish after the last step. In "repetir no rearma"
    // the last step is at 0.15 and the press lands at 0.2.
    reloj.avanzar(hasta - reloj.segundos());
    return salida;
}

}  // namespace

TEST(TeclasModificadoras, Acorde) {
    const quint32 cc = ctl | cmd;
    struct Caso {
        const char* que;
        std::vector<Paso> pasos;
        std::string esperado;
    };
    // The chord arms when the mask is exactly control+Super, with caps lock ignored, and presses
    // after 0.2 s: "sostenido" reaches control+Super at 0.1 and presses at 0.3. Any other
    // modifier, a key, or letting go disarms it. Once pressed, a mask change releases and a key
    // cancels with no release. The same mask reported again does not restart the wait.
    const Caso casos[] = {
        {"menos de 0.2 s", {mods(0, ctl), mods(0.05, cc), mods(0.2, ctl), mods(0.3, 0)}, ""},
        {"sostenido", {mods(0, ctl), mods(0.1, cc), mods(0.7, cmd), mods(0.8, 0)}, "P@0.3 S@0.7"},
        {"super primero", {mods(0, cmd), mods(0.1, cc), mods(0.5, 0)}, "P@0.3 S@0.5"},
        {"con mayúsculas nunca se arma", {mods(0, ctl | may), mods(0.1, cc | may), mods(1, 0)}, ""},
        {"añadir mayúsculas suelta", {mods(0, cc), mods(0.5, cc | may), mods(0.6, cc), mods(1.0, 0)},
         "P@0.2 S@0.5 P@0.8 S@1"},
        {"alt también", {mods(0, cc | opt)}, ""},
        {"bloqueo de mayúsculas no estorba", {mods(0, cc | Teclado::bloqueoMayusculas), mods(0.5, 0)},
         "P@0.2 S@0.5"},
        {"tecla mientras se sostiene", {mods(0, cc), tecla(0.4), mods(0.6, ctl), mods(0.7, 0)}, "P@0.2 C@0.4"},
        {"tecla mientras se arma", {mods(0, cc), tecla(0.1), mods(0.6, 0)}, ""},
        {"repetir no rearma", {mods(0, cc), mods(0.1, cc), mods(0.15, cc)}, "P@0.2"},
        {"una tecla sin acorde no hace nada", {tecla(0.1), mods(0.2, ctl), tecla(0.3)}, ""},
        {"suelta y vuelve", {mods(0, cc), mods(0.1, ctl), mods(0.15, cc), mods(0.5, 0)}, "P@0.35 S@0.5"},
    };
    for (const auto& c : casos) EXPECT_EQ(correr(c.pasos), c.esperado) << c.que;
}

TEST(TeclasModificadoras, EncenderYApagar) {
    borrarPreferencias();
    EXPECT_TRUE(TeclasModificadoras::encendido()) << "absent counts as on";
    Preferencias::almacen().setValue("zentu.fnControl", QStringLiteral("quizá"));
    EXPECT_TRUE(TeclasModificadoras::encendido()) << "not a Boolean counts as on";

    Registros registro;
    MonitorFalso monitor;
    RelojVirtual reloj;
    TeclasModificadoras acorde(monitor, reloj);
    int pulsar = 0, soltar = 0;
    acorde.alPulsar = [&] { ++pulsar; };
    acorde.alSoltar = [&] { ++soltar; };

    // Switching on starts the monitor, stores the setting and logs what the monitor returned as
    // the permission.
    acorde.encender(true);
    EXPECT_TRUE(monitor.encendido);
    EXPECT_TRUE(TeclasModificadoras::encendido());
    EXPECT_EQ(registro.lineas, std::vector<QString>{"[atajo] control + Super: escuchando · permiso de Accesibilidad: true"});

    // Switched off while held: nothing will report the release, so the chord ends now.
    monitor.alCambiarModificadores(ctl | cmd);
    // 0.3 s is past the 0.2 s wait, so exactly one press has fired.
    reloj.avanzar(0.3);
    ASSERT_EQ(pulsar, 1);
    acorde.encender(false);
    EXPECT_FALSE(monitor.encendido);
    EXPECT_EQ(soltar, 1);
    EXPECT_FALSE(acorde.sostenido());
    EXPECT_FALSE(TeclasModificadoras::encendido());
    Preferencias::almacen().sync();
    // After a sync the switch is stored as the text "false".
    EXPECT_EQ(Preferencias::almacen().value("zentu.fnControl").toString(), "false");

    // Switched off while armed: the pending press never comes.
    acorde.encender(true);
    monitor.alCambiarModificadores(ctl | cmd);
    // 0.1 s is inside the wait; a further second of clock time then shows the pending press was
    // dropped.
    reloj.avanzar(0.1);
    acorde.encender(false);
    reloj.avanzar(1);
    EXPECT_EQ(pulsar, 1);

    // With puede false the same log line reports false for the permission.
    monitor.puede = false;
    registro.lineas.clear();
    acorde.encender(true);
    EXPECT_EQ(registro.lineas, std::vector<QString>{"[atajo] control + Super: escuchando · permiso de Accesibilidad: false"});
    // This is a plain TEST without the fixture, so the stored switch is cleared here to keep it
    // out of later tests.
    borrarPreferencias();
}
