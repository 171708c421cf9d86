// The album grid's numbers.
#include "zentu/chat/Album.h"

#include <gtest/gtest.h>

TEST(GeometriaAlbum, CeldasPorNumeroDeImagenes) {
    using GeometriaAlbum::celdas;
    // No pictures give no cells and an empty total size.
    EXPECT_TRUE(celdas(0).empty());
    EXPECT_TRUE(GeometriaAlbum::tamano(0).isEmpty());
    struct Caso {
        int n;
        std::vector<QRectF> marcos;
        int mas;
        QSizeF total;
    };
    // For a 240-wide album with a gap of 3, two pictures sit side by side, each (240 − 3) / 2 =
    // 118.5 wide and 1.25 times as tall, 148.125. Three put one 240 × 134.4 on top and two 118.5 ×
    // 94.8 cells 3 below it. Four or more make a two-by-two grid of 118.5 squares set 121.5 =
    // 118.5 + 3 apart.
    const Caso casos[] = {
        {1, {{0, 0, 240, 180}}, 0, {240, 180}},
        {2, {{0, 0, 118.5, 148.125}, {121.5, 0, 118.5, 148.125}}, 0, {240, 148.125}},
        {3, {{0, 0, 240, 134.4}, {0, 137.4, 118.5, 94.8}, {121.5, 137.4, 118.5, 94.8}}, 0, {240, 134.4 + 3 + 94.8}},
        {4, {{0, 0, 118.5, 118.5}, {121.5, 0, 118.5, 118.5}, {0, 121.5, 118.5, 118.5}, {121.5, 121.5, 118.5, 118.5}}, 0, {240, 240}},
        {5, {{0, 0, 118.5, 118.5}, {121.5, 0, 118.5, 118.5}, {0, 121.5, 118.5, 118.5}, {121.5, 121.5, 118.5, 118.5}}, 1, {240, 240}},
        {9, {{0, 0, 118.5, 118.5}, {121.5, 0, 118.5, 118.5}, {0, 121.5, 118.5, 118.5}, {121.5, 121.5, 118.5, 118.5}}, 5, {240, 240}},
    };
    for (const Caso& c : casos) {
        const auto cs = celdas(c.n);
        ASSERT_EQ(cs.size(), c.marcos.size()) << c.n;
        for (size_t i = 0; i < cs.size(); ++i) {
            EXPECT_NEAR(cs[i].marco.x(), c.marcos[i].x(), 1e-9) << c.n << " celda " << i;
            EXPECT_NEAR(cs[i].marco.y(), c.marcos[i].y(), 1e-9) << c.n << " celda " << i;
            EXPECT_NEAR(cs[i].marco.width(), c.marcos[i].width(), 1e-9) << c.n << " celda " << i;
            EXPECT_NEAR(cs[i].marco.height(), c.marcos[i].height(), 1e-9) << c.n << " celda " << i;
            EXPECT_EQ(cs[i].indice, int(i));
            // Only the fourth cell, index 3, carries the pictures left over as a count: 5 pictures
            // give 1 and 9 give 5. Every other cell carries 0.
            EXPECT_EQ(cs[i].mas, i == 3 ? c.mas : 0);
        }
        // tamano must match the grid's outer box; for three pictures the height is 134.4 + 3 +
        // 94.8 = 232.2.
        EXPECT_NEAR(GeometriaAlbum::tamano(c.n).width(), c.total.width(), 1e-9);
        EXPECT_NEAR(GeometriaAlbum::tamano(c.n).height(), c.total.height(), 1e-9);
    }
}

// ---------------------------------------------------------------------------------------------
// Which pictures are fetched, and when: the service's own at once, another host's when the owner
// asks, and never one in the owner's network that the service does not own. Against two stand-in
// servers on this computer, one of them the paired service.
#include "comun/Ayudas.h"
#include "comun/ImagenPng.h"
#include "comun/ServicioSimulado.h"
#include "zentu/chat/Adjuntos.h"
#include "zentu/chat/Burbujas.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace {

using pruebas::png;

// Builds an attachment named foto.png at the given address. Its last member takes propio, the mark
// that ChatZentu::leer sets on the paired service's own addresses, as the second test checks.
ChatZentu::Adjunto foto(const QString& url, bool propio) { return {QUrl(url), "foto.png", true, false, propio}; }

// The widget as it shows, into the tests' pictures.
void pintar(QWidget& w, const QString& nombre) {
    pruebas::asentar();
    // The grab is saved as a PNG named after the case in the chat artifacts folder, and the save
    // itself must succeed.
    EXPECT_TRUE(w.grab().save(pruebas::carpetaArtefactos("chat") + "/" + nombre + ".png"));
}

}  // namespace

TEST(CargaDeImagenes, CadaDireccionSeTraeCuandoToca) {
    using C = Adjuntos::Carga;
    const struct {
        const char* url;
        bool propio;
        C carga;
    } casos[] = {
        {"http://127.0.0.1:5000/api/media/1?token=x", true, C::ahora},
        {"file:///tmp/foto.png", false, C::ahora},
        {"https://fotos.ejemplo.com/a.png", false, C::alPedir},
        {"http://93.184.216.34/a.png", false, C::alPedir},
        {"http://172.32.0.1/a.png", false, C::alPedir},
        {"http://127.0.0.1:6000/a.png", false, C::nunca},
        {"http://127.8.9.10/a.png", false, C::nunca},
        {"http://localhost:6000/a.png", false, C::nunca},
        {"http://fotos.localhost/a.png", false, C::nunca},
        {"http://0.0.0.0/a.png", false, C::nunca},
        {"http://10.0.0.2/a.png", false, C::nunca},
        {"http://172.16.5.4/a.png", false, C::nunca},
        {"http://172.31.255.255/a.png", false, C::nunca},
        {"http://192.168.1.10/a.png", false, C::nunca},
        {"http://169.254.169.254/latest/meta-data", false, C::nunca},
        {"http://100.64.0.1/a.png", false, C::nunca},
        {"http://[::1]/a.png", false, C::nunca},
        {"http://[::ffff:127.0.0.1]/a.png", false, C::nunca},
        {"http://[fe80::1]/a.png", false, C::nunca},
        {"http://[fd12:3456::1]/a.png", false, C::nunca},
        {"http://impresora.local/a.png", false, C::nunca},
        {"http://nas/a.png", false, C::nunca},
        {"ftp://fotos.ejemplo.com/a.png", false, C::nunca},
    };
    for (const auto& c : casos) EXPECT_EQ(Adjuntos::carga(foto(c.url, c.propio)), c.carga) << c.url;
    // The waiting text names the host a picture would come from, and the refusal text names the
    // address that was turned away.
    EXPECT_EQ(Adjuntos::textoCarga(foto("https://fotos.ejemplo.com/a.png", false), C::alPedir),
              "Imagen de fotos.ejemplo.com. Púlsala para cargarla.");
    EXPECT_EQ(Adjuntos::textoCarga(foto("http://192.168.1.10/a.png", false), C::nunca),
              "Imagen en 192.168.1.10, una dirección de tu red: no se carga.");
}

TEST(CargaDeImagenes, SoloLasDelServicioSinPreguntarYNuncaLasDeTuRed) {
    ServicioSimulado servicio, otro;
    ASSERT_TRUE(servicio.arrancar());
    ASSERT_TRUE(otro.arrancar());
    // The same scripted picture stands at both servers. By the end the paired service counts three
    // fetches, by deAqui, otraVez and the album, and the other server counts none.
    const QJsonObject respuesta{{"estado", 200}, {"base64", QString::fromLatin1(png({480, 360}).toBase64())},
                                {"cabeceras", QJsonObject{{"Content-Type", "image/png"}}}, {"veces", 100}};
    servicio.responder("GET", "/api/media/f1", respuesta);
    otro.responder("GET", "/espia.png", respuesta);
    // As the chat reads them from the service: its own path, and an address it names elsewhere.
    const Cuenta cuenta = servicio.cuenta();
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    // A relative mediaUrl is read against the account and comes out propio. The other server's
    // full address does not, although it is also on 127.0.0.1.
    const auto propia = ChatZentu::leer(QJsonObject{{"type", "image"}, {"messageId", "f1"}, {"mediaUrl", "/api/media/f1"}}, cuenta, ahora);
    const auto ajena = ChatZentu::leer(
        QJsonObject{{"type", "image"}, {"messageId", "f2"}, {"mediaUrl", otro.url() + "/espia.png"}}, cuenta, ahora);
    ASSERT_TRUE(propia && propia->adjunto && ajena && ajena->adjunto);
    EXPECT_TRUE(propia->adjunto->propio);
    EXPECT_FALSE(ajena->adjunto->propio);

    int abiertas = 0;
    ImagenAdjunta deAqui(*propia->adjunto, Esquema::claro, [&] { ++abiertas; });
    ImagenAdjunta deFuera(*ajena->adjunto, Esquema::claro, [&] { ++abiertas; });
    deAqui.show();
    deFuera.show();
    // Showing both widgets starts their loads. Only the own picture is requested; the foreign one
    // is refused without a request, as the zero count below confirms.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return deAqui.estado() == ImagenAdjunta::Estado::cargada; }));
    EXPECT_EQ(servicio.peticiones().size(), 1);
    EXPECT_EQ(deFuera.estado(), ImagenAdjunta::Estado::rechazada);
    EXPECT_EQ(deFuera.toolTip(), "Imagen en 127.0.0.1, una dirección de tu red: no se carga.");
    // Neither a click nor the keyboard fetches it, nor opens it.
    QTest::mouseClick(&deFuera, Qt::LeftButton);
    deFuera.setFocus();
    QTest::keyClick(&deFuera, Qt::Key_Return);
    // The picture of the service, asked after, arrives after whatever the clicks could have sent.
    ImagenAdjunta otraVez(*propia->adjunto, Esquema::claro, [] {});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return otraVez.estado() == ImagenAdjunta::Estado::cargada; }));
    EXPECT_EQ(otro.peticiones().size(), 0);
    EXPECT_EQ(deFuera.estado(), ImagenAdjunta::Estado::rechazada);
    EXPECT_EQ(abiertas, 0);
    pintar(deFuera, "imagen-rechazada");

    // A picture of another host waits for the owner, and says so.
    ImagenAdjunta enEspera(foto("https://fotos.ejemplo.com/a.png", false), Esquema::oscuro, [&] { ++abiertas; });
    // A picture from a public host waits in esperando, and its accessible name and description
    // announce the click that would load it.
    EXPECT_EQ(enEspera.estado(), ImagenAdjunta::Estado::esperando);
    EXPECT_EQ(enEspera.accessibleName(), "Cargar la imagen");
    EXPECT_EQ(enEspera.accessibleDescription(), "Imagen de fotos.ejemplo.com. Púlsala para cargarla.");
    // As the chat shows them, in a bubble of each side and scheme.
    for (Esquema esquema : {Esquema::claro, Esquema::oscuro})
        for (bool deZentu : {true, false}) {
            ChatZentu::Mensaje m;
            m.id = "foto";
            m.deZentu = deZentu;
            m.texto = "La foto del pedido";
            m.fecha = QDateTime::currentDateTimeUtc();
            // The Zentu side shows a picture waiting for a click and the owner's side shows the
            // refused one, so the four captures cover both states in both schemes.
            m.adjunto = deZentu ? foto("https://fotos.ejemplo.com/a.png", false) : *ajena->adjunto;
            QWidget fondo;
            fondo.setAutoFillBackground(true);
            QPalette pal = fondo.palette();
            pal.setColor(QPalette::Window, esquema == Esquema::oscuro ? QColor(30, 32, 38) : QColor(246, 246, 248));
            fondo.setPalette(pal);
            fondo.resize(420, 300);
            auto* b = new Burbuja(m, {}, {}, esquema, &fondo);
            // The bubble takes its height for a width of 420, and the background is then resized
            // to match so the capture has no empty band.
            b->resize(420, b->heightForWidth(420));
            fondo.resize(420, b->height());
            fondo.show();
            pintar(fondo, QStringLiteral("burbuja-imagen-%1-%2").arg(deZentu ? "en-espera" : "rechazada",
                                                                     esquema == Esquema::oscuro ? "oscuro" : "claro"));
        }

    // An album shows the service's pictures and leaves the others' to the owner.
    Mosaico album({*propia->adjunto, *ajena->adjunto, foto("https://fotos.ejemplo.com/b.png", false)}, Esquema::claro,
                  [&](const ChatZentu::Adjunto&) { ++abiertas; });
    // tamanoPara gives the album's size for a width of 240, the width the grid numbers above are
    // worked for.
    album.resize(album.tamanoPara(240));
    album.show();
    // Only one of the album's three pictures belongs to the service. After the album is ready, the
    // other server still has no request, and the service's third request is the album's.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return album.listo(); }));
    EXPECT_EQ(otro.peticiones().size(), 0);
    EXPECT_EQ(servicio.peticiones().size(), 3);
    pintar(album, "album-mixto");
}
