// The program in a Wayland session: the compositor hands no global keys to programs, so the tray
// menu and its icon's tooltip offer none, and the owner is not told of combinations "kept by the
// desktop" (the settings say why none works there).
#include "Falsos.h"

#include "comun/Ayudas.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/teclado/TeclasGlobales.h"
#include "zentu/app/Bandeja.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

using falsos::cuentaDePrueba;

namespace {

// A Wayland session (read once per process, as the session it starts in) and a program already
// started once, with no morning summary.
void enWayland() {
    qputenv("XDG_SESSION_TYPE", "wayland");
    ASSERT_TRUE(TeclasGlobales::sesionWayland());
    Preferencias::almacen().clear();
    Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
    Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
}

}  // namespace

TEST(SesionWayland, ElMenuNoOfreceAtajos) {
    enWayland();
    ASSERT_FALSE(HasFatalFailure());

    falsos::Entorno e;
    e.guardada = cuentaDePrueba();
    e.teclas.ocupadas = {Atajos::porDefecto(Atajos::Cual::llamada)};
    App app(e);
    app.arrancar();
    EXPECT_FALSE(app.voz().aviso());
    EXPECT_EQ(e.traza.cues().count("error"), 0);

    auto* bandeja = app.bandeja();
    ASSERT_TRUE(bandeja);
    QStringList textos;
    for (QAction* a : bandeja->menu()->actions())
        if (!a->isSeparator()) textos << a->text();
    ASSERT_GE(textos.size(), 4);
    EXPECT_EQ(textos.mid(0, 4), (QStringList{"Llamar a Zentu", "Abrir el chat", "Ver mi pantalla", "Capturar una zona"}));
    for (const QString& t : textos) EXPECT_FALSE(t.contains(QLatin1String("Alt+"))) << t.toStdString();
    EXPECT_EQ(bandeja->ayuda(), "Zentu AI");
    Preferencias::almacen().clear();
}

// Where the desktop binds the keys through its portal, the menu names what it bound, and names it
// again when the owner changes them in the desktop's settings.
TEST(SesionWayland, DondeElEscritorioDaLasTeclasElMenuMuestraLasSuyas) {
    enWayland();
    ASSERT_FALSE(HasFatalFailure());

    falsos::Entorno e;
    e.guardada = cuentaDePrueba();
    e.teclas.delEscritorio = true;
    e.teclas.asignadas = {{5, "Alt+Shift+C"}, {1, "Meta+F9"}, {3, ""}};
    App app(e);
    app.arrancar();
    // Nothing is said about keys the desktop kept: it decides.
    EXPECT_FALSE(app.voz().aviso());
    const auto textos = [&] {
        QStringList t;
        for (QAction* a : app.bandeja()->menu()->actions())
            if (!a->isSeparator()) t << a->text();
        return t.mid(0, 4);
    };
    ASSERT_TRUE(app.bandeja());
    EXPECT_EQ(textos(), (QStringList{"Llamar a Zentu  Super+F9", "Abrir el chat  Alt+Mayús+C", "Ver mi pantalla",
                                     "Capturar una zona"}));

    e.teclas.asignadas[3] = "Ctrl+Alt+P";
    ASSERT_TRUE(e.teclas.alCambiarAsignadas);
    e.teclas.alCambiarAsignadas();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return textos().value(2) == "Ver mi pantalla  Ctrl+Alt+P"; }))
        << textos().join(" | ").toStdString();
    Preferencias::almacen().clear();
}
