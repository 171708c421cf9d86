// Which combinations GNOME keeps for itself, read from its own settings (GLib's GSettings in a
// file of the test's own, with the schemas GNOME installs): a custom shortcut of ours with one of
// them is refused by the shell and never fires.
#include "plataforma/teclado/AtajosGnome.h"

#include "comun/AjustesGnome.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

QString gsettings(const QStringList& argumentos) {
    QProcess p;
    p.start(QStringLiteral("gsettings"), argumentos);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

// One accelerator written in each of the ways GNOME's settings hold it.
TEST(AtajosGnome, LaMismaCombinacionEscritaDeOtraManera) {
    struct Caso {
        const char* a;
        const char* b;
        bool misma;
    };
    const Caso casos[] = {
        {"<Alt>space", "<Mod1>space", true},
        {"<Primary><Alt>t", "<Control><Alt>T", true},
        {"<Ctrl><Shift>c", "<Shift><Control>c", true},
        {"<Super>l", "<Mod4>L", true},
        {"<Alt>space", "<Alt><Shift>space", false},
        {"<Alt>space", "space", false},
        {"<Super>Up", "<Super>Down", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.a) + " · " + c.b);
        EXPECT_EQ(AtajosGnome::normalizar(QLatin1String(c.a)) == AtajosGnome::normalizar(QLatin1String(c.b)), c.misma);
    }
    EXPECT_TRUE(AtajosGnome::normalizar(QStringLiteral("disabled")).isEmpty());
    EXPECT_TRUE(AtajosGnome::normalizar(QString()).isEmpty());
}

// GNOME's window manager, its settings daemon and the owner's own custom shortcuts keep their
// keys; the program's own entries and a key nobody holds are free; a binding the owner cleared
// frees its key.
TEST(AtajosGnome, DiceQueCombinacionSeQuedaGnome) {
    if (QStandardPaths::findExecutable("gsettings").isEmpty()) GTEST_SKIP() << "sin gsettings";
    pruebas::AjustesGnome ajustes;
    ASSERT_TRUE(ajustes.valida());
    if (gsettings({"writable", "org.gnome.desktop.wm.keybindings", "activate-window-menu"}) != "true")
        GTEST_SKIP() << "sin los esquemas de teclas de GNOME";
    const QString entrada = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:";
    const QString carpeta = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
    // The owner's own terminal shortcut, and the program's chat entry.
    gsettings({"set", entrada + carpeta + "custom0/", "binding", "'<Control><Alt>t'"});
    gsettings({"set", entrada + carpeta + "zentu-chat/", "binding", "'<Alt><Shift>c'"});
    gsettings({"set", "org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings",
               "['" + carpeta + "custom0/', '" + carpeta + "zentu-chat/']"});

    struct Caso {
        const char* acelerador;
        const char* quien;  // empty: free
    };
    const Caso casos[] = {
        {"<Alt>space", "org.gnome.desktop.wm.keybindings activate-window-menu"},
        {"<Alt>F4", "org.gnome.desktop.wm.keybindings close"},
        {"<Super>l", "org.gnome.settings-daemon.plugins.media-keys screensaver"},
        {"<Primary><Alt>T", "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"},
        {"<Alt><Shift>c", ""},
        {"<Alt><Shift>l", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.acelerador);
        EXPECT_EQ(AtajosGnome::quienUsa(QLatin1String(c.acelerador)).value_or(QString()), QLatin1String(c.quien));
    }
    gsettings({"set", "org.gnome.desktop.wm.keybindings", "activate-window-menu", "@as []"});
    EXPECT_EQ(AtajosGnome::quienUsa(QStringLiteral("<Alt>space")), std::nullopt);
}
