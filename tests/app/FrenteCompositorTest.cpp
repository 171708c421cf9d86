// The program's windows in front of one another on a 1280 × 800 screen under the desktops' own
// compositors with XWayland (KDE's KWin, GNOME Shell), at scale 1 and 2, with a panel along the
// bottom as Plasma's. A card opened before the chat and the chat beside the island never cover
// each other, nor does the card cover the island; the settings then opened are whole in front of
// the island, the chat and the card: none of those that float covers any of them, and their frame
// lies inside the area the desktop's panels leave free. On a small screen the settings, made
// smaller, lie there too. The pictures are kept.
#include "EnCompositor.h"

#include "comun/Ayudante.h"
#include "comun/Ayudas.h"
#include "comun/ProcesoEscuchado.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <xcb/xcb.h>

using namespace encompositor;

namespace {

// A desktop's panel along the bottom of the X screen, ZENTU_PANEL_ALTO pixels high, as Plasma's:
// a dock window that keeps that strip free of other windows (_NET_WM_STRUT_PARTIAL), until the
// test ends it.
const pruebas::Ayudante panelAbajo("panel-abajo", [] {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    const xcb_screen_t* pantalla = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto atomo = [c](const char* nombre) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(nombre)), nombre), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const uint32_t alto = uint32_t(qEnvironmentVariableIntValue("ZENTU_PANEL_ALTO"));
    const uint32_t ancho = pantalla->width_in_pixels;
    const xcb_window_t w = xcb_generate_id(c);
    // Plasma's dark grey, so that the pictures show it.
    const uint32_t fondo[] = {0x31363b};
    const uint32_t y = pantalla->height_in_pixels - alto;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, pantalla->root, 0, int16_t(y), uint16_t(ancho), uint16_t(alto), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, pantalla->root_visual, XCB_CW_BACK_PIXEL, fondo);
    // Its place is its own (USPosition, PPosition): the window manager does not place it.
    const uint32_t medidas[18] = {1 | 4, 0, y, ancho, alto};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, medidas);
    const xcb_atom_t muelle = atomo("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atomo("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &muelle);
    const uint32_t franja[12] = {0, 0, 0, alto, 0, 0, 0, 0, 0, 0, 0, ancho - 1};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atomo("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, franja);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atomo("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, franja);
    xcb_map_window(c, w);
    xcb_flush(c);
    std::puts("lista");
    std::fflush(stdout);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) std::free(e);
    return 0;
});

// The free area of the X screen, as the window manager publishes it (_NET_WORKAREA, the first
// desktop's); empty where it does not.
QRect areaLibre(const SesionCompositor& s) {
    const QString props = s.x(QStringLiteral("xprop"), {"-root", "-notype", "_NET_WORKAREA"});
    const auto m = QRegularExpression(QStringLiteral("_NET_WORKAREA = (\\d+), (\\d+), (\\d+), (\\d+)")).match(props);
    if (!m.hasMatch()) return {};
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

struct Caso {
    SesionCompositor::Cual cual;
    int escala;
};

class Delante : public ConCuenta, public ::testing::WithParamInterface<Caso> {
protected:
    void SetUp() override {
        ASSERT_TRUE(SesionCompositor::disponible(GetParam().cual)) << SesionCompositor::nombre(GetParam().cual);
        ConCuenta::SetUp();
    }
};

std::string texto(const QRect& r) {
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The window manager's frame round a window (_NET_FRAME_EXTENTS), added to what it draws.
QRect conMarco(const SesionCompositor& s, const VentanaX& v) {
    const QString props = s.x(QStringLiteral("xprop"), {"-id", v.id, "-notype", "_NET_FRAME_EXTENTS"});
    const auto m = QRegularExpression(QStringLiteral("_NET_FRAME_EXTENTS = (\\d+), (\\d+), (\\d+), (\\d+)")).match(props);
    if (!m.hasMatch()) return v.visible();
    return v.visible().marginsAdded(
        QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt()));
}

// Whether the window manager stacks window `arriba` above window `abajo` (the order of
// _NET_CLIENT_LIST_STACKING, bottom to top).
bool encima(const SesionCompositor& s, const QString& arriba, const QString& abajo) {
    const QString lista = s.x(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"});
    const auto donde = [&](const QString& id) {
        return lista.indexOf(QRegularExpression(QStringLiteral("0x0*") + QString::number(id.toULongLong(nullptr, 0), 16) +
                                                QStringLiteral("\\b")));
    };
    const qsizetype a = donde(arriba), b = donde(abajo);
    return a >= 0 && b >= 0 && a > b;
}

// The panel, 44 points high, along the bottom of the session's one screen of `pantalla` points,
// before the program starts; `libre`, the part of the screen it leaves free.
void ponerPanel(const SesionCompositor& sesion, const Caso& caso, QSize pantalla, pruebas::ProcesoEscuchado& panel,
                QRect& libre) {
    const int altoPanel = 44 * caso.escala;
    QProcessEnvironment entornoPanel = sesion.entorno();
    entornoPanel.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    entornoPanel.insert(QStringLiteral("ZENTU_PANEL_ALTO"), QString::number(altoPanel));
    pruebas::Ayudante::lanzar(panel.p, "panel-abajo", entornoPanel);
    ASSERT_TRUE(panel.espera(QStringLiteral("lista"))) << panel.p.readAllStandardError().toStdString();
    // KWin, where its X11 clients scale themselves, publishes the whole screen as free whatever
    // the panels keep (and its X11 clients can know no better); the owner sees the panel all the
    // same: the free area is what it publishes, without the panel's strip.
    const bool publicaElPanel = caso.cual != SesionCompositor::Cual::kwin || caso.escala == 1;
    const QRect sinPanel(0, 0, pantalla.width() * caso.escala, pantalla.height() * caso.escala - altoPanel);
    ASSERT_TRUE(pruebas::esperarHasta(
        [&] {
            libre = areaLibre(sesion);
            return libre.isValid() && (!publicaElPanel || libre.bottom() == sinPanel.bottom());
        },
        20000))
        << "área libre " << texto(libre);
    libre = libre.intersected(sinPanel);
}

// A session of the desktop with its panel, and in it the program with its island, paired with the
// stand-in service.
struct ConPanel {
    explicit ConPanel(const Caso& c) : caso(c), sesion(c.cual) {}
    void arrancar(QSize pantalla) {
        ASSERT_TRUE(sesion.arrancar(pantalla, caso.escala)) << sesion.registro().toStdString();
        ponerPanel(sesion, caso, pantalla, panel, libre);
        if (::testing::Test::HasFatalFailure()) return;
        arrancarConServicioEIsla(sesion, servicio, app, idIsla);
    }

    Caso caso;
    SesionCompositor sesion;
    pruebas::ProcesoEscuchado panel;
    QRect libre;
    ServicioSimulado servicio;
    Proceso app;
    QString idIsla;
};

TEST_P(Delante, LaTarjetaElChatYLosAjustesNoSeTapan) {
    const Caso caso = GetParam();
    ConPanel escena(caso);
    escena.arrancar(QSize(1280, 800));
    ASSERT_FALSE(HasFatalFailure());
    SesionCompositor& sesion = escena.sesion;
    Proceso& app = escena.app;
    const QRect& libre = escena.libre;
    const QString& idIsla = escena.idIsla;

    // The agents card first, then the chat beside the island.
    QStringList ids{idIsla};
    const QString idTarjeta = abrirEnElPrograma(sesion, app, QStringLiteral("zuzadari://agentes"), ids);
    ASSERT_FALSE(idTarjeta.isEmpty()) << app.errores.toStdString();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leer(sesion, idTarjeta).vista; }, 20000));
    const QString idChat = abrirEnElPrograma(sesion, app, QStringLiteral("--abrir-chat"), ids);
    ASSERT_FALSE(idChat.isEmpty()) << app.errores.toStdString();
    const auto describir_ = [&] {
        return "isla " + describir(leer(sesion, idIsla)) + " · chat " + describir(leer(sesion, idChat)) + " · tarjeta " +
               describir(leer(sesion, idTarjeta));
    };
    const auto separadas = [&] {
        const VentanaX isla = leer(sesion, idIsla), chat = leer(sesion, idChat), tarjeta = leer(sesion, idTarjeta);
        return isla.vista && chat.vista && tarjeta.vista && !tarjeta.visible().intersects(chat.visible()) &&
               !tarjeta.visible().intersects(isla.visible());
    };
    EXPECT_TRUE(pruebas::esperarHasta(separadas, 20000)) << describir_();

    const QString nombre =
        QStringLiteral("%1-escala-%2").arg(QString::fromLatin1(SesionCompositor::nombre(caso.cual)).remove(u' ')).arg(caso.escala);
    const QString carpeta = pruebas::carpetaArtefactos(QStringLiteral("compositores"));
    if (caso.cual == SesionCompositor::Cual::gnome) {
        ASSERT_TRUE(sinAvisosDelShell(sesion)) << sesion.registro().toStdString();
    }
    // The pill's springs settle and the card's list arrives before the picture.
    pruebas::girar(1500);
    QImage foto = sesion.pantalla();
    if (!foto.isNull()) foto.save(carpeta + QStringLiteral("/%1-tarjeta-y-chat.png").arg(nombre));

    // The settings, opened from the chat: in front with the keyboard, wholly seen. Neither the
    // island nor the card lies over them, and the chat, which has no room beside them here, lies
    // beneath them.
    const QString idAjustes = abrirEnElPrograma(sesion, app, QStringLiteral("--abrir-ventana"), ids);
    ASSERT_FALSE(idAjustes.isEmpty()) << app.errores.toStdString();
    std::string porque;
    const auto enteros = [&] {
        const VentanaX ajustes = leer(sesion, idAjustes);
        if (!ajustes.vista) {
            porque = "ajustes ocultos";
            return false;
        }
        const QRect marco = conMarco(sesion, ajustes);
        porque = "ajustes " + texto(marco);
        if (!libre.contains(marco)) {
            porque += " fuera del área libre " + texto(libre);
            return false;
        }
        for (const QString& id : {idIsla, idTarjeta, idChat}) {
            const VentanaX v = leer(sesion, id);
            if (!v.vista || !v.visible().intersects(marco)) continue;
            porque += " · tapado por " + describir(v);
            if (id != idChat || !encima(sesion, idAjustes, id)) return false;
            porque += " (debajo)";
        }
        return true;
    };
    EXPECT_TRUE(pruebas::esperarHasta(enteros, 20000)) << porque << " · " << describir_() << " · pila "
        << sesion.x(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString();
    // Whatever the desktop and the program still do about it: they stay so.
    EXPECT_FALSE(pruebas::esperarHasta([&] { return !enteros(); }, 3000)) << porque;
    EXPECT_TRUE(separadas()) << describir_();
    if (caso.cual == SesionCompositor::Cual::gnome) {
        ASSERT_TRUE(sinAvisosDelShell(sesion)) << sesion.registro().toStdString();
    }
    foto = sesion.pantalla();
    ASSERT_FALSE(foto.isNull()) << sesion.registro().toStdString();
    foto.save(carpeta + QStringLiteral("/%1-ajustes.png").arg(nombre));
    foto.copy(conMarco(sesion, leer(sesion, idAjustes))).save(carpeta + QStringLiteral("/%1-ajustes-solos.png").arg(nombre));
}

INSTANTIATE_TEST_SUITE_P(Escritorios, Delante,
                         ::testing::Values(Caso{SesionCompositor::Cual::kwin, 1}, Caso{SesionCompositor::Cual::kwin, 2},
                                           Caso{SesionCompositor::Cual::gnome, 1}, Caso{SesionCompositor::Cual::gnome, 2}),
                         [](const ::testing::TestParamInfo<Caso>& i) {
                             return std::string(i.param.cual == SesionCompositor::Cual::kwin ? "kwin" : "gnome") +
                                    "_escala" + std::to_string(i.param.escala);
                         });

// On a small screen (1024 × 600, with its panel) the settings are made smaller than their usual
// least size, and lie wholly in the free area.
class Pequena : public Delante {};

TEST_P(Pequena, LosAjustesCabenEnLaParteLibre) {
    ConPanel e(GetParam());
    e.arrancar(QSize(1024, 600));
    ASSERT_FALSE(HasFatalFailure());
    QStringList ids{e.idIsla};
    const QString idAjustes = abrirEnElPrograma(e.sesion, e.app, QStringLiteral("--abrir-ventana"), ids);
    ASSERT_FALSE(idAjustes.isEmpty()) << e.app.errores.toStdString();
    QRect marco;
    bool bajoLaIsla = false;
    // There is no room beside the island on so small a screen: it gives way, and the settings lie
    // above it.
    const auto dentro = [&] {
        const VentanaX ajustes = leer(e.sesion, idAjustes);
        marco = conMarco(e.sesion, ajustes);
        const VentanaX isla = leer(e.sesion, e.idIsla);
        bajoLaIsla = isla.vista && isla.visible().intersects(marco);
        return ajustes.vista && e.libre.contains(marco) && (!bajoLaIsla || encima(e.sesion, idAjustes, e.idIsla));
    };
    const auto describir_ = [&] {
        e.app.leer();
        return "ajustes " + texto(marco) + " · área libre " + texto(e.libre) + " · isla " + describir(leer(e.sesion, e.idIsla)) +
               " · " + e.sesion.x(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST_STACKING"}).toStdString() +
               " · " + e.app.errores.toStdString();
    };
    EXPECT_TRUE(pruebas::esperarHasta(dentro, 20000)) << describir_();
    EXPECT_FALSE(pruebas::esperarHasta([&] { return !dentro(); }, 3000)) << describir_();
    // What the case is about: where the island stands, over the settings' frame.
    EXPECT_TRUE(bajoLaIsla) << describir_();
    if (e.caso.cual == SesionCompositor::Cual::gnome) {
        ASSERT_TRUE(sinAvisosDelShell(e.sesion)) << e.sesion.registro().toStdString();
    }
    const QImage foto = e.sesion.pantalla();
    ASSERT_FALSE(foto.isNull()) << e.sesion.registro().toStdString();
    foto.save(pruebas::carpetaArtefactos(QStringLiteral("compositores")) +
              QStringLiteral("/%1-pequena-ajustes.png").arg(QString::fromLatin1(SesionCompositor::nombre(e.caso.cual)).remove(u' ')));

    // Closed by the close button of their title bar (at its right end on both desktops), they
    // leave the island floating above ordinary windows again.
    ASSERT_TRUE(e.sesion.clic(QPoint(marco.right() - 14, marco.top() + 14)));
    EXPECT_TRUE(pruebas::esperarHasta(
        [&] {
            return !leer(e.sesion, idAjustes).vista &&
                   e.sesion.x(QStringLiteral("xprop"), {"-id", e.idIsla, "_NET_WM_STATE"}).contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
        },
        20000))
        << describir_() << " · " << e.sesion.x(QStringLiteral("xprop"), {"-id", e.idIsla, "_NET_WM_STATE"}).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Escritorios, Pequena,
                         ::testing::Values(Caso{SesionCompositor::Cual::kwin, 1}, Caso{SesionCompositor::Cual::gnome, 1}),
                         [](const ::testing::TestParamInfo<Caso>& i) {
                             return std::string(i.param.cual == SesionCompositor::Cual::kwin ? "kwin" : "gnome");
                         });

}  // namespace
