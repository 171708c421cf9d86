// The window-system platform the two programs ask Qt for, by the session they start in.
#include "plataforma/base/PlataformaQt.h"

#include <QMap>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// Builds the environment reader that PlataformaQt takes, answering from a fixed map. QMap::value
// returns an empty QByteArray for a missing name, so to the code under test an unset variable and
// one set to empty look the same. The map is captured by copy, so the reader does not depend on
// the argument staying alive.
PlataformaQt::Entorno entorno(QMap<QByteArray, QByteArray> variables) {
    return [variables](const char* nombre) { return variables.value(nombre); };
}

TEST(PlataformaQt, SegunLaSesion) {
    // Each case pairs a session's variables with what elegir must return and what hayEscritorio
    // must report; std::nullopt means no platform is forced and Qt makes its own choice.
    struct Caso {
        const char* que;
        QMap<QByteArray, QByteArray> variables;
        std::optional<QByteArray> plataforma;
        bool escritorio;
    };
    // The cases show the rule. "xcb;wayland" is asked for only when an X display sits beside a
    // Wayland sign (WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland). A QT_QPA_PLATFORM the owner has
    // set wins, and it counts as a desktop even with no display at all, as the offscreen case
    // shows.
    const std::vector<Caso> casos = {
        {"X11", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, std::nullopt, true},
        {"Wayland con XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "xcb;wayland", true},
        {"sesión Wayland sin WAYLAND_DISPLAY", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}}, "xcb;wayland", true},
        {"Wayland sin XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}, std::nullopt, true},
        {"el dueño eligió", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
         std::nullopt, true},
        {"sin pantalla", {}, std::nullopt, false},
        {"sin pantalla, plataforma elegida", {{"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt, true},
    };
    for (const Caso& c : casos) {
        // A fresh reader is built for each call, so neither function can lean on anything the
        // other one left behind.
        EXPECT_EQ(PlataformaQt::elegir(entorno(c.variables)), c.plataforma) << c.que;
        EXPECT_EQ(PlataformaQt::hayEscritorio(entorno(c.variables)), c.escritorio) << c.que;
    }
}

TEST(PlataformaQt, ArgumentosParaLaAplicacion) {
    // The arrays are writable because argv is char**. The argc of 3 leaves out the trailing
    // nullptr.
    char programa[] = "zentu", chat[] = "--chat", enlace[] = "zuzadari://chat";
    char* argv[] = {programa, chat, enlace, nullptr};
    // Copies out the rebuilt argument list and checks that it is still null-terminated at
    // argv()[argc()], as main's argv is.
    auto lista = [](PlataformaQt::Argumentos& a) {
        QList<QByteArray> r;
        for (int i = 0; i < a.argc(); ++i) r << a.argv()[i];
        EXPECT_EQ(a.argv()[a.argc()], nullptr);
        return r;
    };
    // With XWayland present, "-platform xcb;wayland" is put right after the program name and
    // before the program's own arguments. Under plain X11 the list passes through unchanged.
    PlataformaQt::Argumentos enWayland(3, argv, entorno({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}));
    EXPECT_EQ(lista(enWayland), (QList<QByteArray>{"zentu", "-platform", "xcb;wayland", "--chat", "zuzadari://chat"}));
    PlataformaQt::Argumentos enX11(3, argv, entorno({{"DISPLAY", ":0"}}));
    EXPECT_EQ(lista(enX11), (QList<QByteArray>{"zentu", "--chat", "zuzadari://chat"}));
}

// GTK is kept off the accessibility bus only while the application object starts: an owner's own
// setting is left as it was, and what the program opens afterwards does not inherit the switch.
TEST(PlataformaQt, SinPuenteGtkSoloMientrasArranca) {
    // Keeps the runner's own NO_AT_BRIDGE, since the cases set and unset it; the last line puts it
    // back so the process environment ends as it began.
    const std::optional<QByteArray> antes =
        qEnvironmentVariableIsSet("NO_AT_BRIDGE") ? std::optional<QByteArray>(qgetenv("NO_AT_BRIDGE")) : std::nullopt;
    struct Caso {
        const char* que;
        std::optional<QByteArray> delDueno;
        QByteArray mientras;
    };
    // While SinPuenteGtk is alive, a value the owner has set is kept even when it is empty. Only
    // an unset variable gets "1".
    const std::vector<Caso> casos = {
        {"sin ajuste del dueño", std::nullopt, "1"},
        {"el dueño lo pidió", QByteArray("1"), "1"},
        {"el dueño lo dejó vacío", QByteArray(""), ""},
    };
    for (const Caso& c : casos) {
        if (c.delDueno) {
            qputenv("NO_AT_BRIDGE", *c.delDueno);
        } else {
            qunsetenv("NO_AT_BRIDGE");
        }
        {
            PlataformaQt::SinPuenteGtk sin;
            EXPECT_TRUE(qEnvironmentVariableIsSet("NO_AT_BRIDGE")) << c.que;
            EXPECT_EQ(qgetenv("NO_AT_BRIDGE"), c.mientras) << c.que;
            // soltar restores the variable before the guard leaves scope, so the destructor at the
            // end of the block must change nothing further.
            sin.soltar();
            EXPECT_EQ(qEnvironmentVariableIsSet("NO_AT_BRIDGE"), c.delDueno.has_value()) << c.que;
            if (c.delDueno) {
                EXPECT_EQ(qgetenv("NO_AT_BRIDGE"), *c.delDueno) << c.que;
            }
        }
        // Let go twice (by hand, then by its end) it changes nothing more.
        EXPECT_EQ(qEnvironmentVariableIsSet("NO_AT_BRIDGE"), c.delDueno.has_value()) << c.que;
    }
    if (antes) qputenv("NO_AT_BRIDGE", *antes); else qunsetenv("NO_AT_BRIDGE");
}

}  // namespace
