// The settings window in a Wayland session, on a session bus of the test's own: global keys never
// reach the program there and, without the desktop's Screenshot portal, nothing can capture the
// screen. The status and shortcuts panes say so, with the reason, instead of offering a
// permission or a key that does nothing; once a portal answers, screen capture is in order.
#include "zentu/ajustes/VistaAjustes.h"

#include "Paneles.h"

#include "comun/AjustesGnome.h"
#include "comun/Ayudas.h"
#include "comun/PortalSimulado.h"
#include "comun/SesionWayland.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/sesion/Privacidad.h"
#include "plataforma/teclado/Teclado.h"
#include "plataforma/teclado/TeclasGlobales.h"
#include "zentu/ajustes/PanelAtajos.h"
#include "zentu/ajustes/PanelEstado.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/FilaInterruptor.h"
#include "compartido/Permisos.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// XWayland hands grabs out freely; they just never fire while a Wayland window has the focus.
// Or, where the desktop binds them through its portal, what it bound.
class TeclasDeXWayland : public TeclasGlobales {
public:
    int registrar(quint32, quint32, quint32) override { return 0; }
    void quitar(quint32) override {}
    bool delEscritorio = false;
    std::map<quint32, QString> asignadas;
    bool decideElEscritorio() const override { return delEscritorio; }
    QString asignada(quint32 id) const override {
        const auto it = asignadas.find(id);
        return it == asignadas.end() ? QString() : it->second;
    }
    QString dondeSeCambian() const override { return QStringLiteral("Preferencias del sistema › Accesos rápidos › Zentu"); }
};

// What gsettings prints for a key, on the settings the test's environment names.
QString gsettings(const QStringList& argumentos) {
    QProcess p;
    p.start(QStringLiteral("gsettings"), argumentos);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What the owner reads in a pane: its visible texts, buttons' too.
QStringList textos(const QWidget* panel) {
    QStringList t = etiquetasVisibles(panel);
    for (const QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->isVisibleTo(panel)) t << b->text();
    return t;
}

class Wayland : public pruebas::SesionWayland {
protected:
    void SetUp() override {
        SesionWayland::SetUp();
        if (HasFatalFailure()) return;
        Privacidad::usar(&sistema);
        for (int i = 1; i <= 5; ++i) Preferencias::almacen().remove(QStringLiteral("zentu.atajo.%1").arg(i));
        atajos = std::make_unique<Atajos>(teclas);
        m = std::make_unique<ModeloAjustes>(*atajos, voz, true, [] { return std::optional<Cuenta>(); }, [] {},
                                            [](bool) {}, [] {});
        m->encenderFnControl = [](bool) {};
        m->estadoInicioSesion = [] { return false; };
    }
    void TearDown() override {
        m.reset();
        atajos.reset();
        Privacidad::usar(nullptr);
    }

    // The window as the program opens it (the screen probe is the real one); returns once it
    // has probed.
    VistaAjustes& abrir(SeccionAjustes s, Esquema e) {
        vista = std::make_unique<VistaAjustes>(*m, s, e, reloj);
        vista->resize(760, 520);
        vista->show();
        EXPECT_TRUE(pruebas::esperarHasta([&] { return vista->permisosVistos() >= 1; }, 20000));
        pruebas::girar(50);
        return *vista;
    }
    void guardar(const QString& nombre) {
        const QString carpeta = pruebas::carpetaArtefactos("ajustes");
        // As the owner sees it: laid out again after what just changed its texts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(vista->grab().toImage().save(carpeta + "/" + nombre + ".png"));
    }

    ConMicrofono sistema;
    TeclasDeXWayland teclas;
    RelojVirtual reloj;
    EstadoVoz voz;
    std::unique_ptr<Atajos> atajos;
    std::unique_ptr<ModeloAjustes> m;
    std::unique_ptr<VistaAjustes> vista;
};

TEST_F(Wayland, ElEstadoDiceQueFaltaYPorQue) {
    for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
        VistaAjustes& w = abrir(SeccionAjustes::estado, e);
        const QStringList t = textos(w.panelEstado());
        for (const char* esta : {"Grabación de pantalla", "este escritorio no ofrece capturas", "Atajos de teclado",
                                 "no funcionan en una sesión Wayland"})
            EXPECT_TRUE(t.contains(QString::fromUtf8(esta))) << esta << "\n" << t.join(" | ").toStdString();
        // Nothing to grant and nothing to reopen for; and the computer is not "all set".
        for (const char* no : {"Dar permiso", "Volver a abrir Zentu AI", "dado: falta volver a abrir la app",
                               "Accesibilidad", "Todo listo en este equipo"})
            EXPECT_FALSE(t.contains(QString::fromUtf8(no))) << no;
        // The quick actions still work by click; they offer no key that would do nothing.
        std::map<QString, QString> ayudas;
        for (const auto* b : w.panelEstado()->findChildren<QAbstractButton*>())
            if (!b->accessibleName().isEmpty()) ayudas[b->accessibleName()] = b->toolTip();
        for (const char* titulo : {"Hablar", "Escribir", "Mi pantalla", "Una zona"})
            EXPECT_EQ(ayudas[QString::fromUtf8(titulo)], QString::fromUtf8(titulo));
        guardar(e == Esquema::oscuro ? "estado-wayland-oscuro" : "estado-wayland-claro");
        vista.reset();
    }
}

TEST_F(Wayland, LosAtajosNoSeOfrecen) {
    for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
        VistaAjustes& w = abrir(SeccionAjustes::atajos, e);
        PanelAtajos* p = w.panelAtajos();
        // The pane's promise ("desde cualquier sitio") gives way to the reason.
        EXPECT_EQ(w.lineaSubtitulo()->text(),
                  QStringLiteral("Aquí no funcionan: una sesión Wayland no entrega teclas globales a las apps."));
        for (const auto& f : PanelAtajos::filas()) {
            EXPECT_FALSE(p->boton(f.cual)->isEnabled());
            p->boton(f.cual)->click();
            EXPECT_EQ(m->grabando(), std::nullopt) << "nothing records a key that cannot work";
            EXPECT_EQ(p->descripcion(f.cual)->text(), f.descripcion);
        }
        EXPECT_FALSE(p->filaFn()->isEnabled());
        guardar(e == Esquema::oscuro ? "atajos-wayland-oscuro" : "atajos-wayland-claro");
        vista.reset();
    }
}

// Where the desktop binds the keys (its shortcuts portal), each row shows what it bound, nothing
// records, and the subtitle says where the owner changes them.
TEST_F(Wayland, ConElPortalDeAtajosMuestraLoQueAsignoElEscritorio) {
    teclas.delEscritorio = true;
    teclas.asignadas = {{5, "Alt+Shift+C"}, {2, "Alt+Shift+Space"}, {1, ""}};
    m.reset();
    atajos = std::make_unique<Atajos>(teclas);
    m = std::make_unique<ModeloAjustes>(*atajos, voz, true, [] { return std::optional<Cuenta>(); }, [] {},
                                        [](bool) {}, [] {});
    m->encenderFnControl = [](bool) {};
    m->estadoInicioSesion = [] { return false; };
    for (Esquema e : {Esquema::claro, Esquema::oscuro}) {
        VistaAjustes& w = abrir(SeccionAjustes::atajos, e);
        PanelAtajos* p = w.panelAtajos();
        EXPECT_EQ(w.lineaSubtitulo()->text(),
                  QStringLiteral("Las teclas las asigna el escritorio: se cambian en Preferencias del sistema › "
                                 "Accesos rápidos › Zentu."));
        EXPECT_EQ(p->boton(Atajos::Cual::chat)->accessibleName(), "Abrir el chat: Alt+Mayús+C");
        EXPECT_EQ(p->boton(Atajos::Cual::conversacion)->accessibleName(), "Notas de voz: Alt+Mayús+Espacio");
        EXPECT_EQ(p->descripcion(Atajos::Cual::llamada)->text(), "El escritorio no le dio teclas.");
        EXPECT_EQ(p->descripcion(Atajos::Cual::pantalla)->text(), "El escritorio no le dio teclas.");
        for (const auto& f : PanelAtajos::filas()) {
            p->boton(f.cual)->click();
            EXPECT_EQ(m->grabando(), std::nullopt) << "the desktop's keys are changed in the desktop";
        }
        guardar(e == Esquema::oscuro ? "atajos-portal-oscuro" : "atajos-portal-claro");
        vista.reset();
    }
}

// GNOME on Wayland: the pane offers to add the call and the chat to GNOME's own custom shortcuts,
// adds them when asked, keeps the owner's own, and removing them leaves the list as it was. GNOME
// keeps Alt+Espacio for its window menu unless the owner moved that: the pane then says the call
// does not answer there, and records another combination for it.
TEST_F(Wayland, EnGnomeAnadeYQuitaSusAtajosDelEscritorio) {
    if (QStandardPaths::findExecutable("gsettings").isEmpty()) GTEST_SKIP() << "sin gsettings";
    pruebas::AjustesGnome ajustes;
    ASSERT_TRUE(ajustes.valida());
    const QString esquema = "org.gnome.settings-daemon.plugins.media-keys";
    const QString lista = "custom-keybindings";
    if (gsettings({"writable", esquema, lista}) != "true") GTEST_SKIP() << "sin el esquema de atajos de GNOME";

    const QString entrada = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:";
    const QString carpeta = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
    struct Caso {
        const char* nombre;
        QStringList delDueno;  // the owner's own entries before
        bool menuDeVentana;    // GNOME's window menu still on Alt+Espacio
    };
    for (const Caso& c : {Caso{"vacia", {}, true}, Caso{"con-una-del-dueno", {carpeta + "custom0/"}, true},
                          Caso{"sin-menu-de-ventana", {}, false}}) {
        SCOPED_TRACE(c.nombre);
        if (c.menuDeVentana)
            gsettings({"reset", "org.gnome.desktop.wm.keybindings", "activate-window-menu"});
        else
            gsettings({"set", "org.gnome.desktop.wm.keybindings", "activate-window-menu", "['<Super>space']"});
        if (c.delDueno.isEmpty()) {
            gsettings({"reset", esquema, lista});
        } else {
            gsettings({"set", entrada + c.delDueno.first(), "name", "'Terminal'"});
            gsettings({"set", esquema, lista, "['" + c.delDueno.first() + "']"});
        }
        const QString antes = gsettings({"get", esquema, lista});
        VistaAjustes& w = abrir(SeccionAjustes::atajos, Esquema::oscuro);
        PanelAtajos* p = w.panelAtajos();
        ASSERT_TRUE(p->botonGnome());
        EXPECT_EQ(p->textoGnome()->text(), PanelAtajos::textoGnomeSin);
        EXPECT_EQ(p->botonGnome()->text(), "Añadir a GNOME");
        if (c.delDueno.isEmpty()) guardar("atajos-gnome-sin");

        p->botonGnome()->click();
        const QString puestos = gsettings({"get", esquema, lista});
        for (const QString& r : c.delDueno) EXPECT_TRUE(puestos.contains(r)) << puestos.toStdString();
        // The call's entry opens its link; the chat's runs the switch that shows or hides the chat.
        for (const auto& [id, orden] : {std::pair{"llamada", "zuzadari://llamada"}, std::pair{"chat", "--chat"}}) {
            const QString ruta = carpeta + "zentu-" + id + "/";
            EXPECT_TRUE(puestos.contains(ruta)) << puestos.toStdString();
            EXPECT_EQ(gsettings({"get", entrada + ruta, "command"}),
                      "'" + QCoreApplication::applicationFilePath() + " " + orden + "'");
        }
        EXPECT_EQ(gsettings({"get", entrada + carpeta + "zentu-chat/", "binding"}), "'<Alt><Shift>c'");
        EXPECT_EQ(gsettings({"get", entrada + carpeta + "zentu-llamada/", "binding"}), "'<Alt>space'");
        EXPECT_EQ(gsettings({"get", entrada + carpeta + "zentu-chat/", "name"}), "'Zentu: Abrir el chat'");
        const Combinacion llamada = Atajos::porDefecto(Atajos::Cual::llamada);
        if (c.menuDeVentana) {
            EXPECT_EQ(p->textoGnome()->text(), PanelAtajos::textoGnomeRetenidas({"Alt+Espacio"}, {"la llamada"}));
            EXPECT_EQ(p->descripcion(Atajos::Cual::llamada)->text(), PanelAtajos::retenidaPorGnome(llamada));
            EXPECT_EQ(w.lineaSubtitulo()->text(), "Aquí solo funciona abrir el chat, desde los atajos de GNOME.");
        } else {
            EXPECT_EQ(p->textoGnome()->text(), PanelAtajos::textoGnomeCon);
            EXPECT_EQ(p->descripcion(Atajos::Cual::llamada)->text(), PanelAtajos::filas()[0].descripcion);
            EXPECT_EQ(w.lineaSubtitulo()->text(), "Aquí solo funcionan la llamada y abrir el chat, desde los atajos de GNOME.");
        }
        EXPECT_EQ(w.lineaSubtitulo()->text(), p->avisoConGnome());
        EXPECT_EQ(p->descripcion(Atajos::Cual::chat)->text(), PanelAtajos::filas()[4].descripcion);
        EXPECT_EQ(p->botonGnome()->text(), "Quitar de GNOME");
        EXPECT_EQ(p->filaFn()->descripcion(), PanelAtajos::textoFnSoloX11);
        EXPECT_FALSE(p->error()->isVisible());
        // The rows of the actions in GNOME record their keys; the others cannot answer here.
        EXPECT_TRUE(p->boton(Atajos::Cual::llamada)->isEnabled());
        EXPECT_TRUE(p->boton(Atajos::Cual::chat)->isEnabled());
        EXPECT_FALSE(p->boton(Atajos::Cual::pantalla)->isEnabled());
        if (c.delDueno.isEmpty()) guardar(c.menuDeVentana ? "atajos-gnome-con" : "atajos-gnome-con-libre");

        // Another combination for the call, recorded in its row: GNOME's entry follows it, and
        // the row no longer says GNOME keeps it.
        if (c.menuDeVentana) {
            p->boton(Atajos::Cual::llamada)->click();
            ASSERT_EQ(m->grabando(), Atajos::Cual::llamada);
            constexpr quint32 l = 37;
            m->teclear(Combinacion{l, Teclado::option | Teclado::shift});
            EXPECT_EQ(gsettings({"get", entrada + carpeta + "zentu-llamada/", "binding"}), "'<Alt><Shift>l'");
            EXPECT_EQ(p->descripcion(Atajos::Cual::llamada)->text(), PanelAtajos::filas()[0].descripcion);
            EXPECT_EQ(p->textoGnome()->text(), PanelAtajos::textoGnomeCon);
            EXPECT_EQ(w.lineaSubtitulo()->text(), "Aquí solo funcionan la llamada y abrir el chat, desde los atajos de GNOME.");
            m->restablecerAtajos();
            EXPECT_EQ(gsettings({"get", entrada + carpeta + "zentu-llamada/", "binding"}), "'<Alt>space'");
        }

        p->botonGnome()->click();
        EXPECT_EQ(gsettings({"get", esquema, lista}), antes);
        EXPECT_EQ(gsettings({"get", entrada + carpeta + "zentu-chat/", "command"}), "''");
        EXPECT_EQ(p->botonGnome()->text(), "Añadir a GNOME");
        EXPECT_EQ(w.lineaSubtitulo()->text(), PanelAtajos::avisoSinTeclas(true));
        vista.reset();
    }
}

TEST_F(Wayland, ConPortalLaPantallaEstaEnOrden) {
    pruebas::PortalSimulado portal(bus_->direccion());
    ASSERT_TRUE(portal.listo());
    VistaAjustes& w = abrir(SeccionAjustes::estado, Esquema::claro);
    const QStringList t = textos(w.panelEstado());
    EXPECT_FALSE(t.contains("Grabación de pantalla")) << t.join(" | ").toStdString();
    EXPECT_TRUE(t.contains("no funcionan en una sesión Wayland"));
    EXPECT_TRUE(Permiso::pantallaFunciona());
}

}  // namespace
