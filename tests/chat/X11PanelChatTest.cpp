// The chat panel on a real X server: window-manager hints, the keyboard, its stored size,
// placement next to a rectangle, resizing by dragging a corner grip, and a picture of the empty
// panel in both schemes.
#include "zentu/chat/PanelChat.h"

#include "comun/Ayudas.h"
#include "comun/EscritorioX11.h"
#include "plataforma/sesion/Escritorio.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/ventanas/VentanaFlotante.h"
#include "zentu/controles/Vidrio.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString clave = QStringLiteral("zentu.chat.tam");

// A stand-in for the chat view: the glass card inside the 24-point margin, a text field, and
// the corner grips.
class CartaVacia : public QWidget {
public:
    explicit CartaVacia(Esquema e) : esquema_(e) {
        setAttribute(Qt::WA_TranslucentBackground);
        tarjeta = new QWidget(this);
        campo = new QLineEdit(tarjeta);
        campo->setPlaceholderText(QStringLiteral("Escribe a Zentu…"));
    }
    QWidget* tarjeta;
    QLineEdit* campo;

protected:
    void resizeEvent(QResizeEvent*) override {
        tarjeta->setGeometry(rect().adjusted(24, 24, -24, -24));
        campo->setGeometry(16, tarjeta->height() - 52, tarjeta->width() - 32, 36);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF carta = QRectF(rect()).adjusted(24, 24, -24, -24);
        const FormaVidrio forma = FormaVidrio::redondeada(22);
        SombraVidrio(esquema_, 24).pintar(p, forma, carta, true);
        Vidrio v(forma, esquema_);
        v.pintarFondo(p, carta, true);
        v.pintarBorde(p, carta);
    }

private:
    Esquema esquema_;
};

struct Panel : ::testing::Test {
    void SetUp() override { Preferencias::almacen().remove(clave); }
    void TearDown() override { Preferencias::almacen().remove(clave); }

    static void mostrar(PanelChat& panel) {
        panel.mostrar();
        ASSERT_TRUE(pruebas::esperarHasta([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
        QGuiApplication::sync();  // what the X server said about the window since has been handled
    }
    static void raton(QWidget* w, QEvent::Type tipo, QPointF global, Qt::MouseButtons botones) {
        QMouseEvent e(tipo, w->mapFromGlobal(global), global, Qt::LeftButton, botones, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

}  // namespace

TEST_F(Panel, FlotaTomaElTecladoYTieneSuTamanoInicial) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    auto* carta = new CartaVacia(Esquema::claro);
    PanelChat panel(carta);
    EXPECT_EQ(panel.size(), QSize(428, 528));
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    mostrar(panel);
    const QStringList estados = VentanaFlotante::estados(panel.windowHandle());
    for (const char* e : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                          "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(estados.contains(e)) << e << " en " << estados.join(' ').toStdString();
    EXPECT_EQ(carta->geometry(), QRect(0, 0, 428, 528));
    // It takes typing.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return panel.isActiveWindow(); }));
    carta->campo->setFocus();
    QTest::keyClicks(carta->campo, "hola");
    EXPECT_EQ(carta->campo->text(), "hola");
    // Hidden and shown again it keeps its size and its hints.
    panel.hide();
    QGuiApplication::sync();
    mostrar(panel);
    EXPECT_EQ(panel.size(), QSize(428, 528));
    EXPECT_TRUE(VentanaFlotante::estados(panel.windowHandle()).contains("_NET_WM_STATE_STICKY"));
}

TEST_F(Panel, TamanoGuardadoAlCrear) {
    const struct {
        QVariant guardado;
        QSize tam;
    } casos[] = {
        {QVariant(QString("{300, 500}")), {428, 528}},
        {QVariant(QString("{900, 1200}")), {948, 1248}},
        {QVariant(QString("{400, 600}")), {448, 648}},
        {QVariant(42), {428, 528}},  // not a text
        {QVariant(QString("basura")), {428, 528}},
    };
    for (const auto& c : casos) {
        Preferencias::almacen().setValue(clave, c.guardado);
        PanelChat panel(new QWidget);
        EXPECT_EQ(panel.size(), c.tam) << c.guardado.toString().toStdString();
    }
}

TEST_F(Panel, SeColocaJuntoALaIslaEnLaPantalla) {
    PanelChat panel(new CartaVacia(Esquema::oscuro));
    mostrar(panel);
    QScreen* s = QGuiApplication::primaryScreen();
    const QRect v = s->availableGeometry();
    // A pill at the top of the screen: no room above, so the panel opens below it, the window's
    // top edge (above the card's 24-point margin) on the pill's bottom: never over the pill.
    const QRectF pildora(v.center().x() - 115, v.top() + 20, 230, 56);
    panel.colocar(pildora);
    QGuiApplication::sync();
    EXPECT_EQ(panel.geometry(), QRect(int(pildora.center().x() - 214), int(pildora.bottom()), 428, 528));
    // Against the left edge it is pushed inside the visible frame.
    panel.colocar(QRectF(v.left(), v.top() + 20, 40, 56));
    QGuiApplication::sync();
    EXPECT_EQ(panel.geometry().left(), v.left());
    // Low on the screen there is room above: the window's lower edge on the pill's top.
    const QRectF abajo(v.center().x() - 115, v.bottom() - 100, 230, 56);
    panel.colocar(abajo);
    QGuiApplication::sync();
    EXPECT_EQ(panel.geometry().bottom() + 1, int(abajo.top()));
}

TEST_F(Panel, ArrastrarUnaEsquinaRedimensionaYGuardaAlSoltar) {
    auto* carta = new CartaVacia(Esquema::claro);
    PanelChat panel(carta);
    QPointer<PanelChat> p(&panel);
    new Esquinas(carta->tarjeta, [p](PanelChat::Esquina c, QSizeF d, bool fin) {
        if (p) p->redimensionar(c, d, fin);
    });
    mostrar(panel);
    panel.move(100, 100);
    QGuiApplication::sync();
    const QRect antes = panel.geometry();
    // Bottom-right grip of the card, dragged far: the clamps win and the top-left stays.
    Esquinas* esquinas = carta->tarjeta->findChild<Esquinas*>();
    ASSERT_NE(esquinas, nullptr);
    QWidget* agarre = esquinas->agarre(PanelChat::Esquina::abajoDerecha);
    EXPECT_EQ(agarre->size(), QSize(18, 18));
    EXPECT_EQ(agarre->cursor().shape(), Qt::SizeFDiagCursor);
    EXPECT_EQ(agarre->mapTo(&panel, QPoint(18, 18)), QPoint(428 - 24, 528 - 24));
    const QPointF inicio = agarre->mapToGlobal(QPointF(9, 9));
    raton(agarre, QEvent::MouseButtonPress, inicio, Qt::LeftButton);
    raton(agarre, QEvent::MouseMove, inicio + QPointF(30, 40), Qt::LeftButton);
    QGuiApplication::sync();
    EXPECT_EQ(panel.size(), QSize(458, 568));
    ASSERT_TRUE(panel.alEmpezar());
    EXPECT_FALSE(Preferencias::almacen().contains(clave));  // only at the end of the drag
    raton(agarre, QEvent::MouseMove, inicio + QPointF(1000, 1000), Qt::LeftButton);
    raton(agarre, QEvent::MouseButtonRelease, inicio + QPointF(1000, 1000), Qt::NoButton);
    QGuiApplication::sync();
    EXPECT_EQ(panel.size(), QSize(808, 1028));
    EXPECT_EQ(panel.geometry().topLeft(), antes.topLeft());
    EXPECT_FALSE(panel.alEmpezar());
    EXPECT_EQ(Preferencias::almacen().value(clave).toString(), "{760, 980}");
    // The top-left grip 100 right and 100 down: the bottom-right corner stays.
    const QRect grande = panel.geometry();
    QWidget* arriba = esquinas->agarre(PanelChat::Esquina::arribaIzquierda);
    EXPECT_EQ(arriba->cursor().shape(), Qt::SizeFDiagCursor);
    EXPECT_EQ(esquinas->agarre(PanelChat::Esquina::arribaDerecha)->cursor().shape(), Qt::SizeBDiagCursor);
    const QPointF i2 = arriba->mapToGlobal(QPointF(9, 9));
    raton(arriba, QEvent::MouseButtonPress, i2, Qt::LeftButton);
    raton(arriba, QEvent::MouseMove, i2 + QPointF(100, 100), Qt::LeftButton);
    raton(arriba, QEvent::MouseButtonRelease, i2 + QPointF(100, 100), Qt::NoButton);
    QGuiApplication::sync();
    EXPECT_EQ(panel.size(), QSize(708, 928));
    EXPECT_EQ(panel.geometry().bottomRight(), grande.bottomRight());
    EXPECT_EQ(Preferencias::almacen().value(clave).toString(), "{660, 880}");
    // A click without a move is no drag.
    raton(arriba, QEvent::MouseButtonPress, i2, Qt::LeftButton);
    raton(arriba, QEvent::MouseButtonRelease, i2, Qt::NoButton);
    EXPECT_EQ(panel.size(), QSize(708, 928));
    // A new panel opens at the stored size.
    PanelChat otro(new QWidget);
    EXPECT_EQ(otro.size(), QSize(708, 928));
}

TEST_F(Panel, DibujoDelPanelVacio) {
    for (const Esquema e : {Esquema::claro, Esquema::oscuro}) {
        auto* carta = new CartaVacia(e);
        carta->campo->hide();  // only the panel and its card
        PanelChat panel(carta);
        new Esquinas(carta->tarjeta, {});
        mostrar(panel);
        const QImage img = panel.grab().toImage();
        EXPECT_EQ(img.size(), QSize(428, 528) * img.devicePixelRatio());
        // The margin is see-through; the card is not.
        EXPECT_LT(img.pixelColor(2, 2).alphaF(), 0.05f);
        EXPECT_GT(img.pixelColor(214, 264).alphaF(), 0.5f);
        EXPECT_TRUE(img.save(pruebas::carpetaArtefactos("chat") +
                             QStringLiteral("/panel-vacio-%1.png").arg(e == Esquema::oscuro ? "oscuro" : "claro")));
    }
}

namespace {

// An X11 tool's answer.
QString x(const QString& herramienta, const QStringList& argumentos) {
    QProcess p;
    p.start(herramienta, argumentos);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The managed windows from the bottom of the stack to its top, as the window manager keeps them.
QList<quint64> apilado() {
    QList<quint64> r;
    const QString linea = x(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"});
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto m = id.globalMatch(linea); m.hasNext();) r << m.next().captured().toULongLong(nullptr, 16);
    return r;
}

}  // namespace

// What the owner opens from the chat (here the desktop's opener starts a program for a text file,
// as it starts the file's own program) comes above the chat panel, which otherwise floats above
// every window; a click in the chat brings the panel back above, floating again. On a real window
// manager, openbox, with the real xdg-open.
TEST_F(Panel, LoQueSeAbreParaElDuenoQuedaEncimaDelChat) {
    if (!pruebas::EscritorioX11::disponible(false) || QStandardPaths::findExecutable("xmessage").isEmpty() ||
        QStandardPaths::findExecutable("xdg-open").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "sin openbox, xmessage, xdg-open o xdotool";
    pruebas::EscritorioX11 escritorio;
    ASSERT_TRUE(escritorio.arrancar(false));

    // The desktop's opener picks a stand-in program for text files: xmessage, showing the file.
    QTemporaryDir carpeta;
    ASSERT_TRUE(carpeta.isValid());
    const QString pid = carpeta.filePath("pid");
    auto escribir = [&](const QString& ruta, const QByteArray& texto) {
        QDir().mkpath(QFileInfo(ruta).path());
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto);
    };
    const QString programa = carpeta.filePath("abrir-prueba.sh");
    escribir(programa, "#!/bin/sh\necho $$ > '" + pid.toUtf8() +
                           "'\nexec xmessage -name zentu-prueba-abrir -geometry 520x420+60+60 -file \"$1\"\n");
    QFile(programa).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    escribir(carpeta.filePath("datos/applications/zentu-prueba-abrir.desktop"),
             "[Desktop Entry]\nType=Application\nName=Prueba\nExec=" + programa.toUtf8() +
                 " %f\nMimeType=text/plain;\n");
    escribir(carpeta.filePath("config/mimeapps.list"), "[Default Applications]\ntext/plain=zentu-prueba-abrir.desktop\n");
    const QString archivo = carpeta.filePath("lista de precios.txt");
    escribir(archivo, "tacos 25\n");
    const QByteArray antesDatos = qgetenv("XDG_DATA_HOME"), antesConfig = qgetenv("XDG_CONFIG_HOME"),
                     antesEscritorio = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_DATA_HOME", carpeta.filePath("datos").toUtf8());
    qputenv("XDG_CONFIG_HOME", carpeta.filePath("config").toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
    auto restaurar = qScopeGuard([&] {
        QFile f(pid);
        if (f.open(QIODevice::ReadOnly))
            if (const int n = f.readAll().trimmed().toInt(); n > 0) ::kill(n, SIGTERM);
        qputenv("XDG_DATA_HOME", antesDatos);
        qputenv("XDG_CONFIG_HOME", antesConfig);
        if (!antesEscritorio.isEmpty()) qputenv("XDG_CURRENT_DESKTOP", antesEscritorio);
    });

    auto* carta = new CartaVacia(Esquema::claro);
    PanelChat panel(carta);
    panel.move(200, 150);
    mostrar(panel);
    const quint64 chat = panel.winId();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return VentanaFlotante::estados(panel.windowHandle()).contains("_NET_WM_STATE_ABOVE"); }));

    std::optional<bool> abierto;
    Escritorio::actual().abrirArchivo(archivo, &panel, [&](bool a) { abierto = a; });
    ASSERT_TRUE(pruebas::esperarHasta([&] { return abierto.has_value(); }, 20000));
    ASSERT_TRUE(*abierto);
    quint64 otra = 0;
    ASSERT_TRUE(pruebas::esperarHasta(
        [&] {
            otra = x("xdotool", {"search", "--onlyvisible", "--classname", "zentu-prueba-abrir"}).section('\n', 0, 0).toULongLong();
            return otra != 0 && apilado().contains(otra);
        },
        20000));
    // The program's window is above the chat, which floats no more.
    EXPECT_TRUE(pruebas::esperarHasta([&] {
        const QList<quint64> pila = apilado();
        return pila.indexOf(otra) > pila.indexOf(chat) && pila.contains(chat);
    }, 10000)) << x("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString();
    EXPECT_FALSE(VentanaFlotante::estados(panel.windowHandle()).contains("_NET_WM_STATE_ABOVE"));
    pruebas::girar(200);
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(pruebas::carpetaArtefactos("chat") + "/abierto-encima-del-chat.png");

    // The owner clicks in the chat, where the other window leaves it in view: it comes back above
    // and floats again.
    const QPoint dentro = panel.mapToGlobal(QPoint(panel.width() - 60, panel.height() - 60));
    x("xdotool", {"mousemove", QString::number(dentro.x()), QString::number(dentro.y()), "click", "1"});
    EXPECT_TRUE(pruebas::esperarHasta([&] {
        const QList<quint64> pila = apilado();
        return VentanaFlotante::estados(panel.windowHandle()).contains("_NET_WM_STATE_ABOVE") &&
               pila.indexOf(chat) > pila.indexOf(otra);
    }, 10000)) << x("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString();
    EXPECT_FALSE(panel.cedido());
}
