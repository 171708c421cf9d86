// The desktop notifications against a notification server on the tests' own session bus.
#include "plataforma/sesion/Notificaciones.h"

#include "comun/Ayudas.h"
#include "comun/ServidorAvisos.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using pruebas::esperar;
using pruebas::esperarHasta;
using pruebas::girar;

namespace {

Notificaciones::Aviso aviso(const QString& identificador, const QString& titulo, const QString& categoria = {}) {
    Notificaciones::Aviso a;
    a.identificador = identificador;
    a.titulo = titulo;
    a.categoria = categoria;
    a.datos = {{"tipo", "x"}, {"id", identificador}};
    return a;
}

std::vector<Notificaciones::Categoria> categorias() {
    return {{"c", {Notificaciones::Accion{"escribir", "Escribir", true, "Mandar", "Algo", false},
                   Notificaciones::Accion{"no", "No", false, {}, {}, true}}}};
}

}  // namespace

TEST(Notificaciones, ElMismoIdentificadorReemplazaYRetirarCierra) {
    ServidorAvisos servidor;
    Notificaciones n(servidor.servicio());
    ASSERT_TRUE(esperar(n.publicar(aviso("a", "uno"))));
    ASSERT_TRUE(esperar(n.publicar(aviso("b", "otro"))));
    // Two posts of one identifier in a row, without waiting: the second still replaces the first.
    auto t1 = n.publicar(aviso("a", "dos"));
    ASSERT_TRUE(esperar(n.publicar(aviso("a", "tres"))));
    ASSERT_EQ(servidor.recibidas().size(), 4u);
    EXPECT_EQ(servidor.recibidas()[2].reemplaza, servidor.recibidas()[0].id);
    EXPECT_EQ(servidor.recibidas()[3].reemplaza, servidor.recibidas()[0].id);
    ASSERT_EQ(servidor.visibles().size(), 2u);
    EXPECT_EQ(servidor.visibles().at(servidor.recibidas()[0].id).titulo, "tres");

    n.retirar("a");
    n.retirar("nunca");
    ASSERT_TRUE(esperarHasta([&] { return servidor.visibles().size() == 1; }));
    EXPECT_EQ(servidor.visibles().begin()->second.titulo, "otro");

    // Closed by the owner: the next post of that identifier is a new bubble.
    const uint idB = servidor.recibidas()[1].id;
    servidor.invocar(idB, "default");
    girar(200);
    ASSERT_TRUE(esperar(n.publicar(aviso("b", "otra vez"))));
    EXPECT_EQ(servidor.recibidas().back().reemplaza, 0u);
}

// An item settled while its notification is still on its way to the server: the notification
// does not stay behind once the server has it, and a later post of the same item still shows.
TEST(Notificaciones, RetirarLoQueAunNoLlegoNoLoDejaVisible) {
    ServidorAvisos servidor;
    Notificaciones n(servidor.servicio());
    // Withdrawn before the post went out, and withdrawn once the server had it but before its
    // answer came back.
    auto antes = n.publicar(aviso("a", "uno"));
    n.retirar("a");
    auto durante = n.publicar(aviso("b", "dos"));
    ASSERT_TRUE(esperarHasta([&] {
        return std::any_of(servidor.recibidas().begin(), servidor.recibidas().end(),
                           [](const auto& r) { return r.titulo == "dos"; });
    }));
    n.retirar("b");
    EXPECT_FALSE(esperar(std::move(antes)));
    esperar(std::move(durante));
    ASSERT_TRUE(esperarHasta([&] { return servidor.visibles().empty(); })) << servidor.visibles().size();

    // Posted again afterwards: shown, and withdrawn as usual.
    ASSERT_TRUE(esperar(n.publicar(aviso("b", "tres"))));
    ASSERT_EQ(servidor.visibles().size(), 1u);
    EXPECT_EQ(servidor.visibles().begin()->second.titulo, "tres");
    n.retirar("b");
    ASSERT_TRUE(esperarHasta([&] { return servidor.visibles().empty(); }));
}

TEST(Notificaciones, AccionesRespuestasYTextoSegunElServidor) {
    struct Caso {
        bool enLinea;
        bool marcado;
        QStringList claves;
        QString cuerpo;
    };
    for (const Caso& c : {Caso{true, false, {"default", "inline-reply", "no"}, "Sub <1> & 2\nCuerpo"},
                          Caso{false, true, {"default", "escribir", "no"}, "<b>Sub &lt;1&gt; &amp; 2</b>\nCuerpo"}}) {
        SCOPED_TRACE(c.cuerpo.toStdString());
        ServidorAvisos servidor(c.enLinea, c.marcado);
        Notificaciones n(servidor.servicio());
        n.registrarCategorias(categorias());
        std::vector<Notificaciones::Respuesta> respuestas;
        n.alResponder = [&](const Notificaciones::Respuesta& r) { respuestas.push_back(r); };
        auto a = aviso("q", "Título", "c");
        a.subtitulo = "Sub <1> & 2";
        a.cuerpo = "Cuerpo";
        ASSERT_TRUE(esperar(n.publicar(a)));
        const auto recibida = servidor.recibidas().back();
        EXPECT_EQ(recibida.claves(), c.claves);
        EXPECT_EQ(recibida.cuerpo, c.cuerpo);
        EXPECT_EQ(recibida.app, "Zentu");
        EXPECT_EQ(esperar(n.respuestaEnLinea()), c.enLinea);

        if (c.enLinea) {
            EXPECT_EQ(recibida.etiqueta("inline-reply"), "Escribir");
            servidor.responder(recibida.id, "hola");
            ASSERT_TRUE(esperarHasta([&] { return respuestas.size() == 1; }));
            EXPECT_EQ(respuestas[0].accion, "escribir");
            EXPECT_EQ(respuestas[0].texto, "hola");
        } else {
            servidor.invocar(recibida.id, "escribir");
            ASSERT_TRUE(esperarHasta([&] { return respuestas.size() == 1; }));
            EXPECT_EQ(respuestas[0].accion, "escribir");
            EXPECT_FALSE(respuestas[0].texto);
        }
        EXPECT_EQ(respuestas[0].identificador, "q");
        EXPECT_EQ(respuestas[0].datos.value("id"), "q");
        // A bubble that is gone answers nothing more.
        servidor.invocar(recibida.id, "no");
        girar(200);
        EXPECT_EQ(respuestas.size(), 1u);
    }
}

TEST(Notificaciones, SinServidorNadaSeRompe) {
    Notificaciones n(QStringLiteral("ai.zentu.prueba.nadie"));
    const auto error = esperar(n.autorizar());
    EXPECT_TRUE(error.has_value());
    EXPECT_FALSE(esperar(n.publicar(aviso("a", "uno"))));
    EXPECT_FALSE(esperar(n.publicar(aviso("a", "dos"))));  // the queue of posts goes on
    n.retirar("a");
}

// The server shows whose notification it is: every one names the program's icon and its desktop
// entry, the ones the install puts in place (the entry's Icon line and its file name).
TEST(Notificaciones, LlevanElIconoYLaEntradaDelPrograma) {
    QFile entrada(QStringLiteral(ZENTU_DIR_SERVICIO "/../../src/zentu/app/ai.zentu.voz.desktop.in"));
    ASSERT_TRUE(entrada.open(QIODevice::ReadOnly));
    QString icono;
    for (const QByteArray& linea : entrada.readAll().split('\n'))
        if (linea.startsWith("Icon=")) icono = QString::fromUtf8(linea.mid(5)).trimmed();
    ASSERT_EQ(icono, "ai.zentu.voz");

    ServidorAvisos servidor;
    Notificaciones n(servidor.servicio());
    n.registrarCategorias(categorias());
    Notificaciones::Aviso conSonido = aviso("c", "con sonido");
    conSonido.sonido = QString();
    for (const Notificaciones::Aviso& a : {aviso("a", "simple"), aviso("b", "con acciones", "c"), conSonido, aviso("a", "otra vez")})
        ASSERT_TRUE(esperar(n.publicar(a))) << a.titulo.toStdString();
    ASSERT_EQ(servidor.recibidas().size(), 4u);
    for (const auto& r : servidor.recibidas()) {
        EXPECT_EQ(r.icono, icono) << r.titulo.toStdString();
        EXPECT_EQ(r.pistas.value("desktop-entry").toString(), "ai.zentu.voz") << r.titulo.toStdString();
    }
}

// Where the server shows one line of the body (GNOME's banner), a notification that leads with its
// body shows it there: the subtitle follows, plain, and what the answer reports as shown keeps that
// order.
TEST(Notificaciones, ElCuerpoDelanteVaEnLaPrimeraLinea) {
    struct Caso {
        bool marcado;
        bool delante;
        QString cuerpo;
        QString mostrado;
    };
    for (const Caso& c : {Caso{true, true, "¿Le digo &lt;que&gt; sí?\nAbrimos a las 8 &amp; 9", "¿Le digo <que> sí?\nAbrimos a las 8 & 9"},
                          Caso{false, true, "¿Le digo <que> sí?\nAbrimos a las 8 & 9", "¿Le digo <que> sí?\nAbrimos a las 8 & 9"},
                          Caso{true, false, "<b>Abrimos a las 8 &amp; 9</b>\n¿Le digo &lt;que&gt; sí?", "Abrimos a las 8 & 9\n¿Le digo <que> sí?"}}) {
        SCOPED_TRACE(c.cuerpo.toStdString());
        ServidorAvisos servidor(true, c.marcado);
        Notificaciones n(servidor.servicio());
        std::vector<Notificaciones::Respuesta> respuestas;
        n.alResponder = [&](const Notificaciones::Respuesta& r) { respuestas.push_back(r); };
        auto a = aviso("d", "Ana necesita tu decisión");
        a.subtitulo = "Abrimos a las 8 & 9";
        a.cuerpo = "¿Le digo <que> sí?";
        a.cuerpoDelante = c.delante;
        ASSERT_TRUE(esperar(n.publicar(a)));
        EXPECT_EQ(servidor.recibidas().back().cuerpo, c.cuerpo);
        servidor.invocar(servidor.recibidas().back().id, "default");
        ASSERT_TRUE(esperarHasta([&] { return !respuestas.empty(); }));
        EXPECT_EQ(respuestas[0].mostrado, c.mostrado);
    }
    // Without a subtitle the body is the whole text.
    ServidorAvisos servidor;
    Notificaciones n(servidor.servicio());
    auto a = aviso("d", "t");
    a.cuerpo = "¿Sí?";
    a.cuerpoDelante = true;
    ASSERT_TRUE(esperar(n.publicar(a)));
    EXPECT_EQ(servidor.recibidas().back().cuerpo, "¿Sí?");
}

// Run from a build folder, the theme has no icon of that name and the server would draw a broken
// one: the program's own picture goes as a file the server can read. Installed, the name goes.
TEST(Notificaciones, ElIconoExisteAunqueNoEsteInstalado) {
    QTemporaryDir datos;
    ASSERT_TRUE(datos.isValid());
    const QByteArray antes = qgetenv("XDG_DATA_HOME");
    const QByteArray antesDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", QFile::encodeName(datos.path()));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(datos.path() + "/nada"));
    const QIcon antesIcono = QGuiApplication::windowIcon();
    QImage dibujo(64, 64, QImage::Format_ARGB32);
    dibujo.fill(QColor(200, 40, 90));
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(dibujo)));

    ServidorAvisos servidor;
    Notificaciones n(servidor.servicio());
    ASSERT_TRUE(esperar(n.publicar(aviso("a", "sin instalar"))));
    const QString ruta = servidor.recibidas().back().icono;
    EXPECT_TRUE(QDir::isAbsolutePath(ruta)) << ruta.toStdString();
    const QImage leida(ruta);
    ASSERT_FALSE(leida.isNull()) << ruta.toStdString();
    EXPECT_EQ(leida.pixelColor(leida.width() / 2, leida.height() / 2), QColor(200, 40, 90));

    ASSERT_TRUE(QDir().mkpath(datos.path() + "/icons/hicolor/scalable/apps"));
    QFile svg(datos.path() + "/icons/hicolor/scalable/apps/ai.zentu.voz.svg");
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write("<svg xmlns='http://www.w3.org/2000/svg'/>");
    svg.close();
    ASSERT_TRUE(esperar(n.publicar(aviso("a", "instalado"))));
    EXPECT_EQ(servidor.recibidas().back().icono, "ai.zentu.voz");

    QGuiApplication::setWindowIcon(antesIcono);
    qputenv("XDG_DATA_HOME", antes);
    qputenv("XDG_DATA_DIRS", antesDirs);
}
