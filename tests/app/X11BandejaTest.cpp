#include "Falsos.h"
#include "TintaIcono.h"
#include "comun/Ayudas.h"
#include "comun/PanelBandeja.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/ajustes/ModeloAjustes.h"
#include "zentu/app/App.h"
#include "zentu/app/Bandeja.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QScreen>
#include <gtest/gtest.h>

using pruebas::NodoMenu;

namespace {

QStringList etiquetas(const NodoMenu& n) {
    QStringList l;
    for (const NodoMenu& h : n.hijos) l << (h.tipo == "separator" ? QStringLiteral("---") : QString(h.etiqueta).remove('&'));
    return l;
}

// Runs a program of the X server's tools to its end.
void correr(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.start(programa, argumentos);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(p.exitCode(), 0) << programa.toStdString() << " " << argumentos.join(' ').toStdString();
}

void olvidarAtajos() {
    for (int i = 1; i <= 5; ++i) Preferencias::almacen().remove(QStringLiteral("zentu.atajo.%1").arg(i));
}

TEST(X11Bandeja, ElPanelVeElIconoYElMenu) {
    // The panel is another process: its own connection and thread, so that the program's
    // blocking calls to it are answered; its calls keep this thread's loop turning.
    pruebas::PanelBandeja panel;
    ASSERT_TRUE(panel.listo());

    Bandeja bandeja;
    std::vector<std::pair<MenuBandeja::Accion, qint64>> elegidos;
    bandeja.alElegir = [&](MenuBandeja::Accion a, qint64 e) { elegidos.emplace_back(a, e); };
    MenuBandeja::Datos datos;
    datos.llamada = Atajos::porDefecto(Atajos::Cual::llamada);
    datos.conversacion = Atajos::porDefecto(Atajos::Cual::conversacion);
    datos.chat = Atajos::porDefecto(Atajos::Cual::chat);
    datos.pantalla = Atajos::porDefecto(Atajos::Cual::pantalla);
    datos.zona = Atajos::porDefecto(Atajos::Cual::zona);
    datos.agentes = std::vector<Instantanea::Agente>{{1, "zentu", "coordinador", true, 0, true},
                                                     {4, "ventas", "ventas", false, 0, false}};
    bandeja.montar(datos);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !panel.items().isEmpty(); }));
    const QString servicio = panel.items().first();

    QString error;
    const QString menu = panel.menu(servicio, &error);
    ASSERT_FALSE(menu.isEmpty()) << error.toStdString();

    auto disposicion = [&] {
        QString fallo;
        const std::optional<NodoMenu> raiz = panel.disposicion(servicio, menu, &fallo);
        EXPECT_TRUE(raiz) << fallo.toStdString();
        return raiz.value_or(NodoMenu{});
    };
    NodoMenu raiz = disposicion();
    QStringList l = etiquetas(raiz);
    ASSERT_GE(l.size(), 12);
    EXPECT_TRUE(l[0].startsWith("Llamar a Zentu")) << l[0].toStdString();
    EXPECT_EQ(l[4], "---");
    EXPECT_EQ(l[5], "Tus agentes — 1 trabajando · 1 en pausa");
    EXPECT_EQ(l.mid(l.size() - 2), (QStringList{"Enlazar con el panel…", "Salir de Zentu AI"}));
    // The submenu's header is shown as a disabled item.
    NodoMenu agentes = raiz.hijos[5];
    if (agentes.hijos.empty()) {
        // Submenus are sent when the panel opens them.
        panel.abrir(servicio, menu, agentes.id);
        raiz = disposicion();
        agentes = raiz.hijos[5];
    }
    ASSERT_FALSE(agentes.hijos.empty());
    EXPECT_EQ(agentes.hijos[0].etiqueta, "Trabajando");
    EXPECT_FALSE(agentes.hijos[0].habilitado);

    // A click from the panel reaches the program: "Ver el equipo…" and the paused agent.
    panel.clic(servicio, menu, agentes.hijos.back().id);
    for (const NodoMenu& h : agentes.hijos)
        if (h.etiqueta == "Ventas") panel.clic(servicio, menu, h.id);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return elegidos.size() == 2; }));
    EXPECT_EQ(elegidos[0], std::make_pair(MenuBandeja::Accion::agentes, qint64(0)));
    EXPECT_EQ(elegidos[1], std::make_pair(MenuBandeja::Accion::alternarAgente, qint64(4)));

    // The tooltip belongs to whichever ran last. The icon is drawn again only when its badge
    // reads otherwise (a count told again, or one past 99, leaves it as it was).
    const QString ayudaMenu = MenuBandeja::ayudaIcono(datos.llamada, datos.conversacion);
    auto icono = [&] { return bandeja.item()->icon().cacheKey(); };
    EXPECT_EQ(bandeja.item()->toolTip(), ayudaMenu);
    const qint64 sinCuenta = icono();
    bandeja.pintarContador(0);
    EXPECT_EQ(icono(), sinCuenta);
    bandeja.pintarContador(3);
    EXPECT_EQ(bandeja.item()->toolTip(), "3 decisiones esperan por ti");
    const qint64 conTres = icono();
    EXPECT_NE(conTres, sinCuenta);
    bandeja.montar(datos);
    EXPECT_EQ(bandeja.item()->toolTip(), ayudaMenu);
    bandeja.pintarContador(3);
    EXPECT_EQ(bandeja.item()->toolTip(), "3 decisiones esperan por ti");
    EXPECT_EQ(icono(), conTres);
    bandeja.pintarContador(0);
    EXPECT_EQ(bandeja.item()->toolTip(), "3 decisiones esperan por ti");
    EXPECT_NE(icono(), conTres);
    bandeja.pintarContador(120);
    const qint64 muchas = icono();
    bandeja.pintarContador(121);
    EXPECT_EQ(bandeja.item()->toolTip(), "121 decisiones esperan por ti");
    EXPECT_EQ(icono(), muchas);
    bandeja.pintarContador(7);
    EXPECT_NE(icono(), muchas);
    bandeja.montar(datos);
    EXPECT_EQ(bandeja.item()->toolTip(), ayudaMenu);

    // Rebuilding after unpairing and with no agents changes the exported menu.
    datos.agentes.reset();
    datos.cuenta = Cuenta{"https://z.example", "t", "lupe@tacos.mx", "Tacos Lupe"};
    bandeja.montar(datos);
    ASSERT_TRUE(pruebas::esperarHasta([&] {
        const QStringList ahora = etiquetas(disposicion());
        return ahora.size() >= 2 && ahora[ahora.size() - 2] == "Tacos Lupe — lupe@tacos.mx";
    }));

    // A question comes, then a newer one: the panel reads the new entry and count, and the entries
    // that stayed keep the ids it knows them by.
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    using P = MenuBandeja::Pendiente;
    datos.pendientes = {P{P::Tipo::duda, 7, "Ventas", "¿Le hago descuento?", t0}};
    bandeja.montar(datos);
    NodoMenu antes;
    ASSERT_TRUE(pruebas::esperarHasta([&] {
        antes = disposicion();
        return etiquetas(antes).contains("Duda de Ventas — ¿Le hago descuento?");
    }));
    datos.pendientes.push_back(P{P::Tipo::duda, 8, "Cobros", "¿Abrimos el domingo?", t0.addSecs(60)});
    bandeja.montar(datos);
    NodoMenu despues;
    ASSERT_TRUE(pruebas::esperarHasta([&] {
        despues = disposicion();
        return etiquetas(despues).contains("Duda de Cobros — ¿Abrimos el domingo?");
    }));
    const QStringList l2 = etiquetas(despues);
    const qsizetype cuenta = l2.indexOf("2 decisiones esperan por ti");
    ASSERT_GE(cuenta, 0) << l2.join(" | ").toStdString();
    EXPECT_EQ(l2.mid(cuenta, 3), (QStringList{"2 decisiones esperan por ti", "Duda de Cobros — ¿Abrimos el domingo?",
                                              "Duda de Ventas — ¿Le hago descuento?"}));
    ASSERT_EQ(despues.hijos.size(), antes.hijos.size() + 1);
    for (size_t i = 0, j = 0; i < antes.hijos.size(); ++i, ++j) {
        if (despues.hijos[j].etiqueta.contains("Cobros")) ++j;
        EXPECT_EQ(despues.hijos[j].id, antes.hijos[i].id) << antes.hijos[i].etiqueta.toStdString();
    }
}

// The program's tray menu, as the panel reads it, names each hot key by what the key types in the
// layout the keyboard has now (the key of "Capturar una zona" types ";" in Dvorak and "y" on a
// German keyboard), and a key recorded or the keys reset while the settings stay open show at once.
TEST(X11Bandeja, ElMenuNombraLasTeclasQueFuncionanAhora) {
    pruebas::PanelBandeja panel;
    ASSERT_TRUE(panel.listo());
    olvidarAtajos();
    const auto volver = qScopeGuard([] {
        olvidarAtajos();
        QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    });
    correr(QStringLiteral("setxkbmap"), {"us"});

    falsos::Entorno entorno;
    entorno.teclasDelEscritorio = &TeclasGlobales::sistema();
    App app(entorno);
    app.arrancar();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !panel.items().isEmpty(); }));
    const QString servicio = panel.items().last();
    QString error;
    const QString menu = panel.menu(servicio, &error);
    ASSERT_FALSE(menu.isEmpty()) << error.toStdString();
    QString visto;
    // Waits until the zone item reads `texto`, as the panel would show it after the next change.
    auto zonaDice = [&](const QString& texto) {
        return pruebas::esperarHasta([&] {
            const auto raiz = panel.disposicion(servicio, menu);
            for (const QString& l : raiz ? etiquetas(*raiz) : QStringList())
                if (l.startsWith(QStringLiteral("Capturar una zona"))) visto = l;
            return visto == texto;
        });
    };
    ASSERT_TRUE(zonaDice("Capturar una zona  Alt+Mayús+Z")) << visto.toStdString();

    struct Caso {
        QStringList disposicion;
        QString tecla;
    };
    for (const Caso& c : {Caso{{"us", "-variant", "dvorak"}, ";"}, Caso{{"es"}, "Z"}, Caso{{"de"}, "Y"}, Caso{{"us"}, "Z"}}) {
        SCOPED_TRACE(c.disposicion.join(' ').toStdString());
        correr(QStringLiteral("setxkbmap"), c.disposicion);
        EXPECT_TRUE(zonaDice("Capturar una zona  Alt+Mayús+" + c.tecla)) << visto.toStdString();
    }

    // The settings open; a key recorded for the zone (typed where the program has the keyboard),
    // then the keys reset, the window still open.
    app.abrirAjustes();
    ModeloAjustes* ajustes = entorno.modeloAjustes;
    ASSERT_TRUE(ajustes);
    QLineEdit campo;
    campo.show();
    campo.activateWindow();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return QApplication::focusWidget() == &campo; }));
    ajustes->grabar(Atajos::Cual::zona);
    correr(QStringLiteral("xdotool"), {"key", "--clearmodifiers", "alt+shift+k"});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !ajustes->grabando().has_value(); }));
    EXPECT_TRUE(entorno.ajustes && entorno.ajustes->enPantalla());
    EXPECT_TRUE(zonaDice("Capturar una zona  Alt+Mayús+K")) << visto.toStdString();
    ajustes->restablecerAtajos();
    EXPECT_TRUE(zonaDice("Capturar una zona  Alt+Mayús+Z")) << visto.toStdString();
}

// A StatusNotifierItem host draws the icon somewhere on a dark panel (a trayer panel, a dock
// window) while the desktop's scheme is light: the icon it is handed is drawn in an ink that
// stands out from that panel.
TEST(X11Bandeja, ElAnfitrionRecibeUnIconoQueDestacaSobreUnaBarraOscura) {
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) GTEST_SKIP() << "sin trayer";
    ASSERT_EQ(EsquemaColor::sistema().actual(), Esquema::claro);
    QScreen* pantalla = QGuiApplication::primaryScreen();
    ASSERT_TRUE(pantalla);
    tintaicono::Barra trayer("0x181818", pantalla->geometry().width());
    ASSERT_TRUE(trayer.arrancada());
    const QRect zona = trayer.zona();
    QColor barra;
    ASSERT_TRUE(pruebas::esperarHasta(
        [&] {
            barra = pantalla->grabWindow(0, zona.x(), zona.y(), zona.width(), zona.height())
                        .toImage()
                        .pixelColor(zona.width() / 2, zona.height() / 2);
            return tintaicono::luma(barra) < 40;
        },
        10000))
        << barra.name().toStdString();

    pruebas::PanelBandeja panel;
    ASSERT_TRUE(panel.listo());
    Bandeja bandeja;
    bandeja.montar(MenuBandeja::Datos{});
    QString item;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !(item = panel.items().value(0)).isEmpty(); }));
    QColor tinta;
    EXPECT_TRUE(pruebas::esperarHasta(
        [&] { return tintaicono::contraste(tinta = tintaicono::tinta(panel.icono(item)), barra) >= 4.5; }, 10000))
        << "tinta " << tinta.name().toStdString() << " sobre " << barra.name().toStdString();
    panel.icono(item).scaled(88, 88).save(pruebas::carpetaArtefactos("app") + "/bandeja-oscura-anfitrion-icono.png");
}

}  // namespace
