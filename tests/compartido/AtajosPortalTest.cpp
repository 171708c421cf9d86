// The hot keys in KDE Plasma's Wayland session, every part of it real: KWin with XWayland, the
// desktop portal and its KDE backend, which binds the shortcuts in KWin's global-shortcut service.
// The program (this binary again, as a helper on the session's bus, an XWayland client as the
// program is) proposes its five combinations; with another program's Wayland window in front, the
// chat's combination typed through KWin's own input reaches the program, once pressed and once
// released, and what the desktop bound is what the program shows.
#include "compartido/Atajo.h"

#include "comun/Ayudante.h"
#include "comun/Ayudas.h"
#include "comun/ProcesoEscuchado.h"
#include "comun/SesionCompositor.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>


namespace {

using pruebas::SesionCompositor;

using pruebas::Ayudante;
// The program's hot keys: says what the desktop bound for each action ("asignada 5 Alt+Shift+C"),
// then "pulsada N" and "soltada N" for every press and release.
const pruebas::Ayudante programa("atajos-portal", [] {
    Atajos atajos;
    const auto contar = [&] {
        if (!atajos.decideElEscritorio()) {
            Ayudante::decir(QStringLiteral("sin portal"));
            return;
        }
        for (Atajos::Cual c : Atajos::todas) {
            const auto en = atajos.enUso(c);
            Ayudante::decir(QStringLiteral("asignada %1 %2 %3")
                      .arg(static_cast<quint32>(c))
                      .arg(atajos.textoEnUso(c), en && *en == Atajos::combinacion(c) ? QStringLiteral("propia")
                                                                                       : QStringLiteral("otra")));
        }
    };
    QObject::connect(&atajos, &Atajos::registroCambio, contar);
    contar();
    atajos.alPulsar = [](Atajos::Cual c) { Ayudante::decir(QStringLiteral("pulsada %1").arg(static_cast<quint32>(c))); };
    atajos.alSoltar = [](Atajos::Cual c) { Ayudante::decir(QStringLiteral("soltada %1").arg(static_cast<quint32>(c))); };
    TeclasModificadoras& acorde = TeclasModificadoras::shared();
    acorde.alPulsar = [] { Ayudante::decir(QStringLiteral("acorde pulsado")); };
    acorde.alSoltar = [] { Ayudante::decir(QStringLiteral("acorde soltado")); };
    acorde.alCancelar = [] { Ayudante::decir(QStringLiteral("acorde cancelado")); };
    acorde.encender(true);
    pruebas::esperarHasta([] { return false; }, 240000);
    return 0;
});

using Proceso = pruebas::ProcesoEscuchado;

}  // namespace

TEST(AtajosPortal, KWinDaLasTeclasYLasEntregaSobreUnaVentanaWayland) {
    ASSERT_TRUE(SesionCompositor::disponible(SesionCompositor::Cual::kwin));
    SesionCompositor sesion(SesionCompositor::Cual::kwin);
    sesion.conAtajosGlobales();
    ASSERT_TRUE(sesion.arrancar(QSize(1280, 800))) << sesion.registro().toStdString();
    ASSERT_TRUE(sesion.arrancarPortal()) << sesion.registro().toStdString();

    // Another program's Wayland window, in front with the keyboard.
    Proceso testigo;
    testigo.p.setProcessEnvironment(sesion.entornoWayland());
    testigo.p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zentu-testigo"), {});
    ASSERT_TRUE(testigo.espera(QStringLiteral("lista"))) << "el testigo no se mostró";

    Proceso nuestro;
    QProcessEnvironment e = sesion.entorno();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sesion.direccionBus());
    e.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    pruebas::Ayudante::lanzar(nuestro.p, "atajos-portal", e);
    ASSERT_TRUE(nuestro.espera(QStringLiteral("asignada 5 Alt+Mayús+C propia"), 90000))
        << nuestro.salida.toStdString() << QString::fromUtf8(nuestro.p.readAllStandardError()).toStdString()
        << sesion.registro().right(3000).toStdString();
    EXPECT_TRUE(nuestro.salida.contains(QStringLiteral("asignada 3 Alt+Mayús+P propia"))) << nuestro.salida.toStdString();

    ASSERT_TRUE(sesion.teclas({KEY_LEFTALT, KEY_LEFTSHIFT, KEY_C}));
    ASSERT_TRUE(nuestro.espera(QStringLiteral("soltada 5")))
        << nuestro.salida.toStdString() << QString::fromUtf8(nuestro.p.readAllStandardError()).toStdString();
    EXPECT_EQ(nuestro.salida.count(QStringLiteral("pulsada 5")), 1);
    EXPECT_LT(nuestro.salida.indexOf(QStringLiteral("pulsada 5")), nuestro.salida.indexOf(QStringLiteral("soltada 5")));
    // Another action's keys are another action.
    ASSERT_TRUE(sesion.teclas({KEY_LEFTALT, KEY_LEFTSHIFT, KEY_P}));
    ASSERT_TRUE(nuestro.espera(QStringLiteral("soltada 3"))) << nuestro.salida.toStdString();
    EXPECT_FALSE(nuestro.salida.contains(QStringLiteral("pulsada 4")));

    // The hold-to-talk chord, control and Super held in either order, then let go.
    for (const auto& [primera, segunda] : {std::pair{KEY_LEFTCTRL, KEY_LEFTMETA}, std::pair{KEY_LEFTMETA, KEY_LEFTCTRL}}) {
        SCOPED_TRACE(primera);
        const qsizetype antes = nuestro.salida.count(QStringLiteral("acorde soltado"));
        ASSERT_TRUE(sesion.tecla(primera, true));
        ASSERT_TRUE(sesion.tecla(segunda, true));
        EXPECT_TRUE(nuestro.espera(QStringLiteral("acorde pulsado"), 10000)) << nuestro.salida.toStdString();
        ASSERT_TRUE(sesion.tecla(segunda, false));
        ASSERT_TRUE(sesion.tecla(primera, false));
        EXPECT_TRUE(pruebas::esperarHasta(
            [&] {
                nuestro.salida += QString::fromUtf8(nuestro.p.readAllStandardOutput());
                return nuestro.salida.count(QStringLiteral("acorde soltado")) > antes;
            },
            10000))
            << nuestro.salida.toStdString();
        nuestro.salida.replace(QStringLiteral("acorde pulsado"), QStringLiteral("acorde ya visto"));
    }
}
