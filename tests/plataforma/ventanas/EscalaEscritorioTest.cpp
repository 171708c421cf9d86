// The scale the program gives Qt before it starts, from the session's variables, the X resources
// and KWin's settings: only for an X11 client of a KDE Wayland session whose KWin leaves X11
// clients to scale themselves and whose X resources do not already say it.
#include "plataforma/ventanas/EscalaEscritorio.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// A kwinrc whose [Xwayland] group sets Scale=2, with an unrelated [Plugins] group first, so the
// key has to be found under its group rather than as the file's first setting.
const QByteArray kwinDos = "[Plugins]\nblurEnabled=true\n\n[Xwayland]\nScale=2\n";

// One environment as elegir sees it: the session's variables, the text of the X resources, kwinrc
// contents by full path, and the scale it should give, or none.
struct Caso {
    const char* nombre;
    QMap<QByteArray, QByteArray> variables;
    QByteArray recursos;
    QMap<QString, QByteArray> archivos;
    std::optional<double> esperada;
};

// A KDE Wayland session with XWayland on :1 and home /home/dueno; each entry in otras replaces or
// adds one variable, so {"DISPLAY", ""} leaves DISPLAY empty, which to a lookup through
// QMap::value reads the same as unset.
QMap<QByteArray, QByteArray> kde(QMap<QByteArray, QByteArray> otras = {}) {
    QMap<QByteArray, QByteArray> v{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}, {"XDG_CURRENT_DESKTOP", "KDE"},
                                   {"HOME", "/home/dueno"}};
    for (auto it = otras.cbegin(); it != otras.cend(); ++it) v[it.key()] = it.value();
    return v;
}

}  // namespace

TEST(EscalaEscritorio, SoloDondeQtNoLaAprendeSolo) {
    // The owner's kwinrc under HOME/.config, where the cases place it whenever XDG_CONFIG_HOME is
    // not set; "el propio manda" instead sets XDG_CONFIG_HOME=/cfg and so expects /cfg/kwinrc.
    const QString propio = QStringLiteral("/home/dueno/.config/kwinrc");
    const Caso casos[] = {
        {"KWin a 2 sin Xft.dpi", kde(), "Xcursor.size:\t24\n", {{propio, kwinDos}}, 2.0},
        {"KWin a 1,5", kde(), "", {{propio, "[Xwayland]\nScale=1.5\n"}}, 1.5},
        {"Xft.dpi ya lo dice", kde(), "Xft.dpi:\t192\n", {{propio, kwinDos}}, std::nullopt},
        {"KWin a 1", kde(), "", {{propio, "[Xwayland]\nScale=1\n"}}, std::nullopt},
        {"sin ajuste de KWin", kde(), "", {{propio, "[Plugins]\nScale=2\n"}}, std::nullopt},
        {"la escala en otro grupo", kde(), "", {{propio, "[Xwayland][Otro]\nScale=2\n"}}, std::nullopt},
        {"un valor que no es un número", kde(), "", {{propio, "[Xwayland]\nScale=dos\n"}}, std::nullopt},
        {"el del sistema", kde({{"XDG_CONFIG_DIRS", "/etc/uno:/etc/dos"}}), "", {{"/etc/dos/kwinrc", kwinDos}}, 2.0},
        {"el propio manda sobre el del sistema", kde({{"XDG_CONFIG_HOME", "/cfg"}}), "",
         {{"/cfg/kwinrc", "[Xwayland]\nScale=1\n"}, {"/etc/xdg/kwinrc", kwinDos}}, std::nullopt},
        {"con marcas de KDE en la clave", kde(), "", {{propio, "[Xwayland]\nScale[$i]=2\n"}}, 2.0},
        {"el dueño eligió la escala de Qt", kde({{"QT_SCALE_FACTOR", "1"}}), "", {{propio, kwinDos}}, std::nullopt},
        {"el dueño eligió los puntos por pulgada", kde({{"QT_FONT_DPI", "96"}}), "", {{propio, kwinDos}}, std::nullopt},
        {"cliente Wayland nativo", kde({{"QT_QPA_PLATFORM", "wayland"}}), "", {{propio, kwinDos}}, std::nullopt},
        {"sin XWayland", kde({{"DISPLAY", ""}}), "", {{propio, kwinDos}}, std::nullopt},
        {"sesión X11", kde({{"WAYLAND_DISPLAY", ""}}), "", {{propio, kwinDos}}, std::nullopt},
        {"GNOME con un kwinrc de otra vez", kde({{"XDG_CURRENT_DESKTOP", "GNOME"}}), "", {{propio, kwinDos}}, std::nullopt},
        {"Plasma con su nombre largo", kde({{"XDG_CURRENT_DESKTOP", "KDE:Plasma"}}), "", {{propio, kwinDos}}, 2.0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        bool leidos = false;
        // elegir reads nothing itself: the three lambdas answer a variable by name, the X
        // resources, and a file by path, each giving an empty QByteArray for what the case lacks;
        // leidos records whether the resources were fetched.
        const auto escala = EscalaEscritorio::elegir(
            [&](const char* v) { return c.variables.value(QByteArray(v)); },
            [&] {
                leidos = true;
                return c.recursos;
            },
            [&](const QString& ruta) { return c.archivos.value(ruta); });
        EXPECT_EQ(escala, c.esperada);
        // The X server is asked only where the desktop's setting would scale.
        if (!c.esperada && c.recursos.isEmpty()) {
            // Checked only where the resources are empty, because a case such as "Xft.dpi ya lo
            // dice" has to read them to arrive at its none.
            EXPECT_FALSE(leidos);
        }
    }
}
