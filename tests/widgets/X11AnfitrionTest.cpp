// The widget host on a real X server: three widgets as desktop windows below the others, on every
// workspace and out of the taskbar, and a picture of the screen with them.
#include "widgets/Anfitrion.h"

#include "comun/Ayudas.h"
#include "comun/EscritorioX11.h"
#include "comun/MonitoresX11.h"
#include "comun/PantallaX11.h"
#include "comun/PortalSimulado.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "compartido/Instantanea.h"
#include "plataforma/ventanas/VentanasEscritorio.h"
#include "widgets/Catalogo.h"
#include "widgets/VentanaWidget.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

// The mean lightness (0 to 255) the X server shows in the middle of the window.
double luz(QWidget* w) {
    const QRect r = w->rect().adjusted(w->width() / 4, w->height() / 4, -w->width() / 4, -w->height() / 4);
    const QImage im = QGuiApplication::primaryScreen()->grabWindow(w->winId(), r.x(), r.y(), r.width(), r.height()).toImage();
    double suma = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) suma += qGray(im.pixel(x, y));
    return suma / std::max(1, im.width() * im.height());
}

// The desktop switches to dark and back through its portal (a stand-in on the session bus): the
// widgets on the desktop follow at once.
TEST(X11Anfitrion, LosWidgetsSiguenElEsquemaDelEscritorio) {
    ASSERT_TRUE(VentanasEscritorio::hayX11());
    pruebas::PortalApariencia portal(2);
    ASSERT_TRUE(portal.listo()) << "otro portal tiene ya el nombre en este bus";
    QFile::remove(Anfitrion::archivoDisposicion());
    Instantanea foto = Instantanea::ejemplo();
    foto.actualizado = QDateTime::currentDateTimeUtc();
    foto.guardar();
    Anfitrion anfitrion;
    anfitrion.iniciar();
    VentanaWidget* dia = anfitrion.anadir(QStringLiteral("dia"), FamiliaW::mediana, QPoint(24, 24));
    ASSERT_TRUE(dia);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return dia->windowHandle() && dia->windowHandle()->isExposed(); }));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !EsquemaColor::sistema().oscuro(); }));
    // Measured once drawn where the X server shows it, reading the same twice running.
    ASSERT_TRUE(pruebas::alDiaConX(*dia));
    double antes = -1;
    EXPECT_TRUE(pruebas::esperarHasta(
        [&] {
            const double ahora = luz(dia);
            return std::exchange(antes, ahora) == ahora && ahora > 150;
        },
        10000));
    const double claro = luz(dia);
    EXPECT_GT(claro, 150);

    portal.poner(1);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return luz(dia) < claro - 80; }, 20000)) << claro << " → " << luz(dia);
    QGuiApplication::primaryScreen()->grabWindow(0).save(pruebas::carpetaArtefactos("widgets") + "/anfitrion-oscuro.png");
    portal.poner(2);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return std::abs(luz(dia) - claro) < 12; }, 20000)) << claro << " → " << luz(dia);
}

TEST(X11Anfitrion, TresWidgetsEnElEscritorio) {
    ASSERT_TRUE(VentanasEscritorio::hayX11());
    QFile::remove(Anfitrion::archivoDisposicion());
    Instantanea foto = Instantanea::ejemplo();
    foto.actualizado = QDateTime::currentDateTimeUtc();
    foto.guardar();

    Anfitrion anfitrion;
    anfitrion.iniciar();  // first start: the small pending widget, down the right-hand side
    anfitrion.anadir(QStringLiteral("dia"), FamiliaW::grande, QPoint(24, 24));
    anfitrion.anadir(QStringLiteral("agentes"), FamiliaW::mediana, QPoint(24, 430));
    ASSERT_EQ(anfitrion.ventanas().size(), 3u);
    for (const auto& v : anfitrion.ventanas())
        ASSERT_TRUE(pruebas::esperarHasta([&] { return v->isVisible() && v->windowHandle() && v->windowHandle()->isExposed(); }));
    // The window manager has taken in every window's hints (it answers them on the window).
    const auto sinBarras = [](const QStringList& estado) {
        return estado.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) && estado.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
    };
    for (const auto& v : anfitrion.ventanas()) {
        EXPECT_TRUE(pruebas::esperarHasta([&] { return sinBarras(VentanasEscritorio::estado(v)); }, 10000)) << v->tipo().toStdString();
        ASSERT_TRUE(pruebas::alDiaConX(*v));
    }

    for (const auto& v : anfitrion.ventanas()) {
        const QStringList estado = VentanasEscritorio::estado(v);
        for (const char* hint : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                 "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_TRUE(estado.contains(QString::fromLatin1(hint))) << v->tipo().toStdString() << " " << hint;
        EXPECT_FALSE(estado.contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
        EXPECT_EQ(VentanasEscritorio::escritorio(v), 0xFFFFFFFFll);
    }

    QScreen* pantalla = QGuiApplication::primaryScreen();
    const QPixmap captura = pantalla->grabWindow(0);
    ASSERT_FALSE(captura.isNull());
    EXPECT_TRUE(captura.save(pruebas::carpetaArtefactos("widgets") + "/anfitrion-tres-widgets.png"));
    // The day widget is there: its background is not the bare root window.
    const QImage img = captura.toImage();
    EXPECT_NE(img.pixelColor(200, 200), img.pixelColor(img.width() / 2, img.height() - 5));
}

// Keys typed on the X server, as a person types them.
void teclear(const QStringList& argumentos) { QProcess::execute(QStringLiteral("xdotool"), argumentos); }

// With the keyboard alone, under a window manager, keys typed on the X server: a widget that has
// the keyboard is a window named by its title and described by what it shows, with a ring; the
// Menu key and Shift+F10 open its menu where it stands; the gallery is a window whose buttons Tab
// reaches, Space places a widget, and Esc closes it.
TEST(X11Anfitrion, ConElTecladoSolo) {
    ASSERT_TRUE(pruebas::EscritorioX11::disponible(false)) << "openbox";
    pruebas::EscritorioX11 escritorio;
    ASSERT_TRUE(escritorio.arrancar(false));
    QFile::remove(Anfitrion::archivoDisposicion());
    Instantanea foto = Instantanea::ejemplo();
    foto.actualizado = QDateTime::currentDateTimeUtc();
    ASSERT_FALSE(foto.dudas.empty());
    foto.guardar();
    Anfitrion anfitrion;
    VentanaWidget* v = anfitrion.anadir(QStringLiteral("pendientes"), FamiliaW::mediana, QPoint(40, 40));
    ASSERT_TRUE(v);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return v->windowHandle() && v->windowHandle()->isExposed(); }));

    QAccessibleInterface* acceso = QAccessible::queryAccessibleInterface(v);
    ASSERT_TRUE(acceso);
    EXPECT_EQ(acceso->role(), QAccessible::Window);
    EXPECT_EQ(acceso->text(QAccessible::Name), QStringLiteral("Lo que espera por ti"));
    const QString dice = acceso->text(QAccessible::Description);
    EXPECT_TRUE(dice.startsWith(QString::number(foto.totalPendientes) + " ")) << dice.toStdString();
    EXPECT_TRUE(dice.contains(foto.dudas.front().pregunta)) << dice.toStdString();

    // The keyboard given to it (as a click or the desktop's own ways give it).
    v->activateWindow();
    v->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return v->hasFocus() && v->isActiveWindow(); }, 10000));
    EXPECT_TRUE(acceso->state().focused);
    ASSERT_TRUE(pruebas::alDiaConX(*v));  // painted with its ring before the picture
    QGuiApplication::primaryScreen()->grabWindow(0, 20, 20, v->width() + 40, v->height() + 40)
        .save(pruebas::carpetaArtefactos("widgets") + "/widget-con-foco.png");

    const QStringList teclas[] = {{"key", "Menu"}, {"key", "shift+F10"}};
    for (const QStringList& tecla : teclas) {
        SCOPED_TRACE(tecla.last().toStdString());
        ASSERT_TRUE(pruebas::esperarHasta([&] { return v->isActiveWindow(); }, 10000));
        teclear(tecla);
        QMenu* menu = nullptr;
        ASSERT_TRUE(pruebas::esperarHasta([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 10000));
        // Where the widget stands, whatever the pointer does.
        EXPECT_TRUE(v->frameGeometry().adjusted(-8, -8, 8, 8).contains(menu->geometry().topLeft()))
            << menu->geometry().x() << "," << menu->geometry().y();
        teclear({"key", "Escape"});
        ASSERT_TRUE(pruebas::esperarHasta([&] { return !QApplication::activePopupWidget(); }, 10000));
        v->activateWindow();
    }

    // The gallery: Tab to the small credits widget, Space places it and closes the gallery.
    QPointer<QWidget> galeria = anfitrion.abrirGaleria();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return galeria && galeria->isActiveWindow(); }, 10000));
    const QString creditos = Catalogo::buscar(QStringLiteral("creditos"))->nombre + QStringLiteral(", pequeño");
    QStringList pasos;
    for (int i = 0; i < 12; ++i) {
        QWidget* f = QApplication::focusWidget();
        if (f && f->accessibleName() == creditos) break;
        teclear({"key", "Tab"});
        ASSERT_TRUE(pruebas::esperarHasta([&] { return QApplication::focusWidget() != f; }, 10000));
        pasos << QApplication::focusWidget()->accessibleName();
    }
    ASSERT_EQ(QApplication::focusWidget()->accessibleName(), creditos) << pasos.join(" → ").toStdString();
    galeria->grab().save(pruebas::carpetaArtefactos("widgets") + "/galeria-ventana.png");
    const size_t antes = anfitrion.ventanas().size();
    teclear({"key", "space"});
    EXPECT_TRUE(pruebas::esperarHasta([&] { return anfitrion.ventanas().size() == antes + 1; }, 10000));
    EXPECT_TRUE(pruebas::esperarHasta([&] { return !galeria; }, 10000));
    EXPECT_EQ(anfitrion.ventanas().back()->tipo(), QStringLiteral("creditos"));

    // Esc closes it.
    galeria = anfitrion.abrirGaleria();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return galeria && galeria->isActiveWindow(); }, 10000));
    teclear({"key", "Escape"});
    EXPECT_TRUE(pruebas::esperarHasta([&] { return !galeria || !galeria->isVisible(); }, 10000));
}

// Under a window manager: a widget made bigger near the screen's corner grows within the screen,
// the place kept for the next start is that one, and a kept place off every screen (a screen
// since unplugged) is brought back whole.
TEST(X11Anfitrion, UnWidgetMasGrandeSigueEnLaPantalla) {
    ASSERT_TRUE(pruebas::EscritorioX11::disponible(false)) << "openbox";
    pruebas::EscritorioX11 escritorio;
    ASSERT_TRUE(escritorio.arrancar(false));
    QFile::remove(Anfitrion::archivoDisposicion());
    QScreen* pantalla = QGuiApplication::primaryScreen();
    ASSERT_TRUE(pantalla);
    const QRect zona = pantalla->availableGeometry();
    const auto entero = [&](const VentanaWidget* v) { return zona.contains(v->geometry()); };
    const auto mapeada = [](const VentanaWidget* v) {
        return v->isVisible() && v->windowHandle() && v->windowHandle()->isExposed();
    };

    Anfitrion anfitrion;
    struct Caso {
        const char* que;
        QString tipo;
        FamiliaW desde, hasta;
        QPoint sitio;
    };
    const QPoint esquina = zona.bottomRight() - QPoint(170 + 10, 170 + 10);
    for (const Caso& c : {Caso{"pequeño a grande en la esquina", "pendientes", FamiliaW::pequena, FamiliaW::grande, esquina},
                          Caso{"pequeño a mediano en el borde derecho", "agentes", FamiliaW::pequena, FamiliaW::mediana,
                               QPoint(zona.right() - 180, zona.top() + 40)}}) {
        SCOPED_TRACE(c.que);
        VentanaWidget* v = anfitrion.anadir(c.tipo, c.desde, c.sitio);
        ASSERT_TRUE(v);
        ASSERT_TRUE(pruebas::esperarHasta([&] { return mapeada(v); }, 20000));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return v->pos() == c.sitio; }, 10000)) << v->x() << "," << v->y();
        anfitrion.cambiarFamilia(v, c.hasta);
        EXPECT_EQ(v->size(), Catalogo::tamano(c.hasta).toSize());
        EXPECT_TRUE(pruebas::esperarHasta([&] { return entero(v); }, 10000))
            << v->x() << "," << v->y() << " " << v->width() << "×" << v->height();
        // Against the edges it reached, no farther in than it had to go.
        EXPECT_EQ(v->geometry().right(), std::min(zona.right(), c.sitio.x() + v->width() - 1));
        EXPECT_EQ(v->geometry().bottom(), std::min(zona.bottom(), c.sitio.y() + v->height() - 1));
        // Kept as it is seen.
        bool guardado = false;
        for (const auto& colocado : anfitrion.disposicion())
            if (colocado.tipo == c.tipo && colocado.familia == c.hasta) guardado = zona.contains(QRect(colocado.posicion, v->size()));
        EXPECT_TRUE(guardado);
        QPointer<VentanaWidget> ida(v);
        anfitrion.quitar(v);
        ASSERT_TRUE(pruebas::esperarHasta([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !ida;
        }, 10000));
    }

    for (const QPoint& lejos : {QPoint(zona.right() + 4000, zona.bottom() + 3000), QPoint(-900, -900)}) {
        SCOPED_TRACE(testing::Message() << lejos.x() << "," << lejos.y());
        VentanaWidget* v = anfitrion.anadir(QStringLiteral("dia"), FamiliaW::grande, lejos);
        ASSERT_TRUE(v);
        ASSERT_TRUE(pruebas::esperarHasta([&] { return mapeada(v); }, 20000));
        EXPECT_TRUE(pruebas::esperarHasta([&] { return entero(v); }, 10000)) << v->x() << "," << v->y();
        // The picture once the X server shows it there too, drawn.
        EXPECT_TRUE(pruebas::esperarHasta([&] { return pruebas::enElServidor(*v) == v->geometry(); }, 10000));
        ASSERT_TRUE(pruebas::alDiaConX(*v));
        const QPixmap captura = pantalla->grabWindow(0);
        captura.save(pruebas::carpetaArtefactos("widgets") + "/widget-devuelto-a-la-pantalla.png");
        QPointer<VentanaWidget> ida(v);
        anfitrion.quitar(v);
        ASSERT_TRUE(pruebas::esperarHasta([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !ida;
        }, 10000));
    }
    QFile::remove(Anfitrion::archivoDisposicion());
}

// A widget on a second monitor that is unplugged, or made smaller, comes whole onto a screen
// left, keeps the owner's place in the layout, and goes back there when the monitor does.
class X11AnfitrionMonitor : public ::testing::TestWithParam<pruebas::MonitoresX11::Cambio> {};

TEST_P(X11AnfitrionMonitor, UnWidgetSigueASuMonitor) {
    ASSERT_TRUE(pruebas::EscritorioX11::disponible(false)) << "openbox";
    pruebas::EscritorioX11 escritorio;
    ASSERT_TRUE(escritorio.arrancar(false));
    pruebas::MonitoresX11 monitores;
    ASSERT_TRUE(monitores.partir()) << "RandR no partió la pantalla";
    QFile::remove(Anfitrion::archivoDisposicion());

    Anfitrion anfitrion;
    // Near the right monitor's right edge, where its last 17 pixels would be all that showed of a
    // window kept at its place.
    const QPoint sitio(monitores.derecho().right() - 200, monitores.derecho().top() + 120);
    VentanaWidget* v = anfitrion.anadir(QStringLiteral("pendientes"), FamiliaW::pequena, sitio);
    ASSERT_TRUE(v);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return v->isVisible() && v->windowHandle()->isExposed(); }, 20000));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return v->pos() == sitio; }, 10000)) << v->x() << "," << v->y();

    ASSERT_TRUE((monitores.*GetParam().hacer)()) << "RandR no cambió el monitor: " << pruebas::MonitoresX11::descritas();
    const auto entero = [&] {
        for (QScreen* s : QGuiApplication::screens())
            if (s->availableGeometry().contains(v->geometry())) return true;
        return false;
    };
    EXPECT_TRUE(pruebas::esperarHasta(entero, 10000)) << v->x() << "," << v->y();
    // The picture once the X server shows it there too, drawn.
    EXPECT_TRUE(pruebas::esperarHasta([&] { return pruebas::enElServidor(*v) == v->geometry(); }, 10000));
    ASSERT_TRUE(pruebas::alDiaConX(*v));
    // The screen the widget is on now.
    QScreen* suya = QGuiApplication::screenAt(v->geometry().center());
    const QPixmap captura = (suya ? suya : QGuiApplication::primaryScreen())->grabWindow(0);
    captura.save(pruebas::carpetaArtefactos("widgets") + QStringLiteral("/widget-monitor-%1.png").arg(GetParam().nombre));
    // The layout as it is saved (another widget added meanwhile) keeps the owner's place.
    anfitrion.anadir(QStringLiteral("creditos"), FamiliaW::pequena, monitores.izquierdo().topLeft() + QPoint(40, 40));
    ASSERT_EQ(anfitrion.disposicion().size(), 2u);
    EXPECT_EQ(anfitrion.disposicion().front().posicion, sitio);

    ASSERT_TRUE(monitores.volverDerecho());
    EXPECT_TRUE(pruebas::esperarHasta([&] { return v->pos() == sitio; }, 10000)) << v->x() << "," << v->y();
    QFile::remove(Anfitrion::archivoDisposicion());
}

INSTANTIATE_TEST_SUITE_P(Monitores, X11AnfitrionMonitor, ::testing::ValuesIn(pruebas::MonitoresX11::cambios),
                         [](const ::testing::TestParamInfo<pruebas::MonitoresX11::Cambio>& i) {
                             return std::string(i.param.nombre);
                         });

}  // namespace
