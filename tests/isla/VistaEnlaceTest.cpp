/*
 * Tests for the pairing window, VistaEnlace, over a ModeloEnlace that talks to a simulated
 * service. The PruebaVista setup starts the service and makes the model see an allowed camera
 * before the view is built. Its helpers find the 340 × 240 box, a direct child of the view
 * identified by its size, and grab the view as an opaque image. The tests count the pixels along
 * rows that look like lime, black or red to check the viewer, the dashed aiming square, the
 * spinner and the message line in both schemes. They also cover pasting, dropped files and images,
 * the layout without a camera, and the mirrored camera preview.
 */
#include "zentu/isla/VistaEnlace.h"

#include "comun/Ayudas.h"
#include "comun/ImagenesQR.h"
#include "comun/ServicioSimulado.h"
#include "comun/TextosDibujados.h"
#include "zentu/conexion/ModeloEnlace.h"
#include "zentu/controles/Pildora.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVideoSink>
#include <gtest/gtest.h>

using pruebas::esperarHasta;

namespace {

// Expected for content that reads as text or as a QR code but is not a pairing code: plain
// clipboard text, a QR code of some other link, a dropped picture of one.
const QString kNoEsDeZentu =
    QStringLiteral("Ese código no es de Zentu AI. Usa el de Configuración → Conexiones en el panel.");

// The light scheme is the style's standard palette. The dark one replaces six roles in the active,
// inactive and disabled groups alike, so a widget in any state is drawn dark.
QPalette paleta(bool oscura) {
    QPalette p = QApplication::style()->standardPalette();
    if (!oscura) return p;
    const QColor fondo(30, 30, 32), texto(235, 235, 240), boton(58, 58, 62);
    for (auto grupo : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(grupo, QPalette::Window, fondo);
        p.setColor(grupo, QPalette::WindowText, texto);
        p.setColor(grupo, QPalette::Base, fondo);
        p.setColor(grupo, QPalette::Text, texto);
        p.setColor(grupo, QPalette::Button, boton);
        p.setColor(grupo, QPalette::ButtonText, texto);
    }
    return p;
}

// Sums the absolute differences of the three channels and ignores alpha: (146, 204, 31) against
// (150, 200, 35) differs by 4 + 4 + 4 = 12, within the default 40.
bool parecido(QColor a, QColor b, int tolerancia = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerancia;
}

// Lime at 0.8 over the black box.
const QColor kMiraSobreNegro(146, 204, 31);

// How many pixels of `linea` (a row or column segment) look like `color`.
int cuantos(const QImage& img, QPoint desde, QPoint hasta, const QColor& color) {
    // Takes one sample per step along the longer axis, both ends included. From (0, 0) to (130, 0)
    // that is 131 points. Dividing by at least 1 keeps a single-point segment from dividing by
    // zero, and the integer division rounds each point toward the start.
    int n = 0;
    const int pasos = std::max(std::abs(hasta.x() - desde.x()), std::abs(hasta.y() - desde.y()));
    for (int i = 0; i <= pasos; ++i) {
        const QPoint p = desde + (hasta - desde) * i / std::max(pasos, 1);
        if (parecido(img.pixelColor(p), color)) ++n;
    }
    return n;
}

class PruebaVista : public ::testing::Test {
protected:
    // The service has to be up before anything is redeemed. The camera state is set before the
    // view is built, so the view starts in its camera layout.
    void SetUp() override {
        ASSERT_TRUE(servicio.arrancar());
        // The window as a computer with a camera shows it, whatever this machine has.
        modelo.usarCamaras([] { return AccesoCamara::Estado::permitido; });
        vista = std::make_unique<VistaEnlace>(modelo);
    }
    // childAt returns the deepest widget there, so this is whatever sits at the middle of the box
    // rather than the box itself.
    QWidget* caja() { return vista->childAt(vista->width() / 2, cajaEn().center().y()); }
    // Returns an empty rectangle when no child of that size sits directly under the view; callers
    // assert on the size.
    QRect cajaEn() {
        for (QWidget* w : vista->findChildren<QWidget*>()) {
            if (w->size() == QSize(340, 240) && w->parentWidget() == vista.get()) return w->geometry();
        }
        return {};
    }
    QImage pintar() {
        // adjustSize first, so a grab taken after the model changes uses the current layout. RGB32
        // drops alpha so pixels can be compared with opaque colours.
        vista->adjustSize();
        return vista->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    ServicioSimulado servicio;
    ModeloEnlace modelo;
    std::unique_ptr<VistaEnlace> vista;
};

}  // namespace

// The window in both schemes, idle with a message and busy; the pictures go to the artefacts.
TEST_F(PruebaVista, SePintaEnAmbosEsquemas) {
    for (bool oscura : {false, true}) {
        const char* nombre = oscura ? "oscuro" : "claro";
        vista->setPalette(paleta(oscura));
        modelo.reiniciar();
        modelo.canjear("hola");  // not a pairing code: the message line speaks
        QImage img = pintar();
        img.save(pruebas::carpetaArtefactos("enlace") + QStringLiteral("/vista-enlace-%1-mensaje.png").arg(nombre));

        EXPECT_EQ(img.width(), 400) << nombre;
        const QRect c = cajaEn();
        ASSERT_EQ(c.size(), QSize(340, 240)) << nombre;
        // Centred in the 400-wide window: (400 − 340) / 2 = 30.
        EXPECT_EQ(c.x(), 30) << nombre;  // centred in 400
        const QColor fondo = vista->palette().color(QPalette::Window);
        EXPECT_TRUE(parecido(img.pixelColor(5, 5), fondo)) << nombre;
        // Twenty points in from the box's left edge at mid height is the viewer's black, past any
        // rounding. The box's very corner is cut round, so the window colour shows there.
        EXPECT_EQ(img.pixelColor(c.x() + 20, c.center().y()), QColor(Qt::black)) << nombre;
        EXPECT_TRUE(parecido(img.pixelColor(c.topLeft()), fondo)) << "rounded corner, " << nombre;

        // The aiming square, 170 wide, centred, dashed: lime and black along its top edge.
        const QPoint m = c.topLeft() + QPoint(85, 35);
        const int lima = cuantos(img, m + QPoint(20, 1), m + QPoint(150, 1), kMiraSobreNegro);
        EXPECT_GT(lima, 50) << nombre;
        EXPECT_LT(lima, 110) << "dashed, " << nombre;
        EXPECT_EQ(cuantos(img, m + QPoint(20, -3), m + QPoint(150, -3), kMiraSobreNegro), 0) << "drawn inside, " << nombre;
        // A 41-point line through the box's centre holds no spinner lime while idle.
        EXPECT_EQ(cuantos(img, c.center() - QPoint(20, 0), c.center() + QPoint(20, 0), Pildora::lima), 0)
            << "no spinner when idle, " << nombre;

        // The message, in the fixed red whatever the scheme.
        const QRect resto(0, c.bottom(), 400, img.height() - c.bottom());
        int rojos = 0;
        for (int y = resto.top(); y < resto.bottom(); ++y)
            for (int x = 0; x < 400; ++x) rojos += parecido(img.pixelColor(x, y), Pildora::rojo, 30);
        EXPECT_GT(rojos, 30) << nombre;

        // Busy: the spinner turns in the middle of the box.
        servicio.responder("POST", "/api/pairing/canjear",
                           QJsonObject{{"estado", 400}, {"cuerpo", QJsonObject{}}, {"retraso", 400}});
        modelo.canjear(QStringLiteral(R"({"v":1,"url":"%1","codigo":"c"})").arg(servicio.url()));
        ASSERT_TRUE(modelo.ocupado());
        img = pintar();
        img.save(pruebas::carpetaArtefactos("enlace") + QStringLiteral("/vista-enlace-%1-ocupado.png").arg(nombre));
        int enElCentro = 0;
        // Thirty-three rows of 33 samples around the centre; more than 20 of them lime means the
        // spinner is drawn.
        for (int y = -16; y <= 16; ++y)
            enElCentro += cuantos(img, c.center() + QPoint(-16, y), c.center() + QPoint(16, y), Pildora::lima);
        EXPECT_GT(enElCentro, 20) << nombre;
        // Waiting for the request to finish lets the next scheme start from an idle model.
        ASSERT_TRUE(esperarHasta([&] { return !modelo.ocupado(); }));
    }
}

TEST_F(PruebaVista, CtrlVPegaComoElBoton) {
    auto* boton = vista->findChild<QPushButton*>();
    ASSERT_TRUE(boton);
    EXPECT_EQ(boton->text(), "Pegar el código  Ctrl+V");
    // The window is shown and the test waits until it is active before sending Ctrl+V.
    vista->show();
    vista->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(vista.get()));

    QGuiApplication::clipboard()->setText("no es un código");
    QTest::keyClick(vista.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(esperarHasta([&] { return modelo.mensaje() == kNoEsDeZentu; }));

    modelo.reiniciar();
    // A QR picture of an unrelated link on the clipboard, pasted this time with the button, ends
    // in the same message as plain text.
    QGuiApplication::clipboard()->setImage(pruebas::imagenQR("https://otra.cosa"));
    boton->click();
    EXPECT_TRUE(esperarHasta([&] { return modelo.mensaje() == kNoEsDeZentu; }));

    // An empty clipboard: the line says so, whole, under the button.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(vista.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(esperarHasta([&] { return modelo.mensaje() == ModeloEnlace::kNadaQuePegar; }));
    // Finds the label showing exactly that text. It checks that the label lies wholly inside the
    // view and is at least as tall as its wrapped text needs, then saves a picture.
    const auto entera = [&](const QString& texto, const QString& archivo) {
        auto* linea = [&]() -> QLabel* {
            for (QLabel* l : vista->findChildren<QLabel*>())
                if (l->text() == texto) return l;
            return nullptr;
        }();
        ASSERT_TRUE(linea) << archivo.toStdString();
        EXPECT_TRUE(QRect(QPoint(0, 0), vista->size()).contains(QRect(linea->mapTo(vista.get(), QPoint(0, 0)), linea->size())));
        EXPECT_GE(linea->height(), linea->heightForWidth(linea->width())) << archivo.toStdString();
        pintar().save(pruebas::carpetaArtefactos("enlace") + "/" + archivo);
    };
    entera(ModeloEnlace::kNadaQuePegar, "vista-enlace-portapapeles-vacio.png");

    // The longest line it says: paired by the service, but the keyring kept nothing.
    const QString sinGuardar = QStringLiteral("Zentu enlazó este equipo, pero el llavero está bloqueado y no guardó la "
                                              "cuenta. Desbloquéalo y enlaza de nuevo con un código nuevo.");
    // The service pairs the computer, but alEnlazar hands back a message, and the model shows it
    // once it is no longer busy. The url here ends in a slash.
    modelo.alEnlazar = [&](const Cuenta&) { return std::optional<QString>(sinGuardar); };
    modelo.canjear(QStringLiteral(R"({"v":1,"url":"%1/","codigo":"codigo-bueno"})").arg(servicio.url()));
    EXPECT_TRUE(esperarHasta([&] { return modelo.mensaje() == sinGuardar && !modelo.ocupado(); }));
    entera(sinGuardar, "vista-enlace-sin-guardar.png");
    vista->hide();
}

TEST_F(PruebaVista, LaCajaAceptaImagenesSoltadas) {
    // A QR picture of an unrelated link and a minimal PDF, written to a temporary folder that is
    // deleted with the test.
    QTemporaryDir dir;
    const QString ajeno = dir.filePath("ajeno.png");
    ASSERT_TRUE(pruebas::imagenQR("https://otra.cosa").save(ajeno));
    const QString pdf = dir.filePath("doc.pdf");
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
    }
    vista->show();
    QWidget* destino = caja();
    ASSERT_TRUE(destino);
    ASSERT_TRUE(destino->acceptDrops());

    // Sends the drag-enter and drop events straight to the box; a drop counts only if both are
    // accepted.
    auto soltar = [&](QMimeData& datos) {
        const QPoint punto = destino->rect().center();
        QDragEnterEvent entrar(punto, Qt::CopyAction, &datos, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(destino, &entrar);
        QDropEvent caida(punto, Qt::CopyAction, &datos, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(destino, &caida);
        return entrar.isAccepted() && caida.isAccepted();
    };

    QMimeData documento;
    documento.setUrls({QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(ajeno)});
    // With the PDF listed first, the drop is accepted yet after about 100 ms there is still no
    // message.
    EXPECT_TRUE(soltar(documento));
    pruebas::girar(100);
    EXPECT_FALSE(modelo.mensaje()) << "a PDF first: nothing happens";

    QMimeData imagenes;
    imagenes.setUrls({QUrl::fromLocalFile(ajeno), QUrl::fromLocalFile(pdf)});
    EXPECT_TRUE(soltar(imagenes));
    // With the picture listed first, it is read and its foreign QR code gives the usual message.
    EXPECT_TRUE(esperarHasta([&] { return modelo.mensaje() == kNoEsDeZentu; }));

    // A web link is neither a picture nor a file: the box does not take it.
    modelo.reiniciar();
    QMimeData enlace;
    enlace.setUrls({QUrl("https://zentu.mx/qr.png")});
    // A remote URL is refused at the drag itself.
    EXPECT_FALSE(soltar(enlace));

    QMimeData blanca;
    QImage vacia(120, 120, QImage::Format_RGB32);
    vacia.fill(Qt::white);
    blanca.setImageData(vacia);
    // Image data with no QR code is accepted, and the message says no code was found.
    EXPECT_TRUE(soltar(blanca));
    EXPECT_TRUE(esperarHasta([&] { return modelo.mensaje() == "No encontré un código QR en esa imagen."; }));
    vista->hide();
}

// A computer without a camera is told so, with the other ways to pair, and shows no black viewer
// nor aiming square; with one (also one plugged in later) the viewer is there. A camera this
// user may not open is still a camera. Pictures of each go to the artefacts.
TEST(VistaEnlaceCamara, DiceSiNoHayCamaraYComoEnlazar) {
    struct Caso {
        const char* nombre;
        AccesoCamara::Estado estado;
        bool sinCamara;
    };
    const Caso casos[] = {
        {"sin-camara", AccesoCamara::Estado::sinCamara, true},
        {"con-camara", AccesoCamara::Estado::permitido, false},
        {"sin-permiso", AccesoCamara::Estado::denegado, false},
        {"sin-camara-otra-vez", AccesoCamara::Estado::sinCamara, true},
    };
    ModeloEnlace modelo;
    AccesoCamara::Estado estado = AccesoCamara::Estado::permitido;
    // The lambda captures estado by reference, so each case only changes the variable. reiniciar
    // then makes the model see the new state, and a camera turning up after "sin-camara" is
    // covered by the last two cases.
    modelo.usarCamaras([&] { return estado; });
    VistaEnlace vista(modelo);
    for (const bool oscura : {false, true}) {
        vista.setPalette(paleta(oscura));
        for (const Caso& c : casos) {
            SCOPED_TRACE(std::string(c.nombre) + (oscura ? " oscuro" : " claro"));
            estado = c.estado;
            modelo.reiniciar();  // as the shell does before each showing
            EXPECT_EQ(modelo.sinCamara(), c.sinCamara);
            // The layout changes with the camera state, so the view is resized and events are
            // processed before grabbing.
            vista.adjustSize();
            QApplication::processEvents();
            const QImage img = vista.grab().toImage().convertToFormat(QImage::Format_RGB32);
            img.save(pruebas::carpetaArtefactos("enlace") +
                     QStringLiteral("/vista-enlace-%1-%2.png").arg(c.nombre).arg(oscura ? "oscuro" : "claro"));

            // The heading says which way, whole.
            QLabel* explicacion = nullptr;
            // Either explanation may be showing; the loop keeps whichever label carries one of
            // them.
            for (QLabel* l : vista.findChildren<QLabel*>())
                if (l->text() == VistaEnlace::kExplicacion || l->text() == VistaEnlace::kExplicacionSinCamara) explicacion = l;
            ASSERT_TRUE(explicacion);
            EXPECT_EQ(explicacion->text(), c.sinCamara ? VistaEnlace::kExplicacionSinCamara : VistaEnlace::kExplicacion);
            EXPECT_GE(explicacion->height(), explicacion->heightForWidth(explicacion->width()));

            // The box: black with the aiming square where there is a camera, else neither, and the
            // place to drop a screenshot named in it.
            QRect caja;
            // The box is found by size and parent, as in the PruebaVista helpers.
            for (QWidget* w : vista.findChildren<QWidget*>())
                if (w->size() == QSize(340, 240) && w->parentWidget() == &vista) caja = w->geometry();
            ASSERT_EQ(caja.size(), QSize(340, 240));
            // The black viewer and the lime aiming square appear only when there is a camera,
            // including one this user may not open.
            EXPECT_EQ(img.pixelColor(caja.x() + 20, caja.center().y()) == QColor(Qt::black), !c.sinCamara);
            const QPoint m = caja.topLeft() + QPoint(85, 35);
            const int lima = cuantos(img, m + QPoint(20, 1), m + QPoint(150, 1), kMiraSobreNegro);
            if (c.sinCamara) EXPECT_EQ(lima, 0);
            else EXPECT_GT(lima, 50);
            // The view is rendered into a TextosDibujados, and its textos() list is searched for
            // the drop hint, which must appear exactly when there is no camera.
            pruebas::TextosDibujados textos(vista.size());
            vista.render(&textos);
            const bool soltar = textos.textos().contains(QStringLiteral("Suelta aquí una captura del código"));
            EXPECT_EQ(soltar, c.sinCamara) << textos.textos().join(" | ").toStdString();
        }
    }
}

// The preview is a mirror that fills its box: what is on the camera's right shows on the left.
TEST(VistaCamara, EspejoQueLlenaLaCaja) {
    ModeloEnlace modelo;
    VistaCamara camara(modelo);
    // A 320 × 240 frame, red on the left half and blue on the right, goes into a 340 × 240 box.
    // Filling the box scales it by 340 / 320 = 1.0625, so its height overflows and is cropped.
    camara.resize(340, 240);
    QImage escena(320, 240, QImage::Format_RGB32);
    {
        QPainter p(&escena);
        p.fillRect(0, 0, 160, 240, Qt::red);
        p.fillRect(160, 0, 160, 240, Qt::blue);
    }
    modelo.entregarCuadro(pruebas::cuadroCamaraDe(escena, QVideoFrameFormat::Format_ARGB8888));
    // Events are processed so the delivered frame reaches the preview before it is rendered.
    QApplication::processEvents();
    QImage img(camara.size(), QImage::Format_ARGB32);
    // The image starts transparent, so anything the preview leaves unpainted keeps alpha 0.
    img.fill(Qt::transparent);
    camara.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    img.save(pruebas::carpetaArtefactos("enlace") + "/vista-camara.png");
    // Mirrored: the camera's right half (blue) shows on the left and its red on the right.
    EXPECT_EQ(img.pixelColor(10, 120), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(330, 120), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(170, 2).alpha(), 255) << "filled to the edges";
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "rounded corners";
}
