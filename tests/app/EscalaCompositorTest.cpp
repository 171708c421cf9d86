// The program on a desktop scaled to 2, under the desktops' own compositors with XWayland: KDE's
// KWin, which leaves its X11 clients to scale themselves, and GNOME Shell, whose X settings name
// the scale. The island and a card are drawn with all their pixels; the pictures are kept.
#include "EnCompositor.h"

#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <gtest/gtest.h>

#include <cmath>

using namespace encompositor;

namespace {

// How many sharp steps a picture's edges and text make: neighbouring pixels whose grey differs by
// more than 110. A picture drawn at 1 and enlarged twice spreads every edge over two pixels and
// halves its steps.
int pasosFuertes(const QImage& imagen) {
    const QImage g = imagen.convertToFormat(QImage::Format_Grayscale8);
    int n = 0;
    for (int y = 0; y < g.height(); ++y) {
        const uchar* l = g.constScanLine(y);
        for (int x = 0; x + 1 < g.width(); ++x) n += std::abs(int(l[x + 1]) - int(l[x])) > 110;
    }
    return n;
}

// The island and the agents card of the program in a session of `cual` at `escala`: their
// rectangles on XWayland's screen and what the screen shows of them.
struct Retrato {
    QRect isla, tarjeta;
    QImage fotoIsla, fotoTarjeta;
};

QString prefijo(SesionCompositor::Cual cual) {
    return QString::fromLatin1(cual == SesionCompositor::Cual::kwin ? "kwin" : "gnome");
}

void retratarA(SesionCompositor::Cual cual, double escala, Retrato& r) {
    SesionCompositor sesion(cual);
    ASSERT_TRUE(sesion.arrancar(QSize(1280, 800), escala)) << sesion.registro().toStdString();
    ServicioSimulado servicio;
    Proceso app;
    QString idIsla;
    arrancarConServicioEIsla(sesion, servicio, app, idIsla);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QStringList ids{idIsla};
    const QString idTarjeta = abrirEnElPrograma(sesion, app, QStringLiteral("zuzadari://agentes"), ids);
    ASSERT_FALSE(idTarjeta.isEmpty()) << app.errores.toStdString();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return leer(sesion, idTarjeta).vista; }, 20000));
    // The pill's springs settle and the card's list arrives before the picture.
    pruebas::girar(1500);
    if (cual == SesionCompositor::Cual::gnome) {
        ASSERT_TRUE(sinAvisosDelShell(sesion)) << sesion.registro().toStdString();
    }
    r.isla = leer(sesion, idIsla).visible();
    r.tarjeta = leer(sesion, idTarjeta).visible();
    const QImage foto = sesion.pantalla();
    ASSERT_FALSE(foto.isNull()) << sesion.registro().toStdString();
    ASSERT_EQ(foto.size(), QSize(1280, 800) * escala);
    r.fotoIsla = foto.copy(r.isla);
    r.fotoTarjeta = foto.copy(r.tarjeta);
    const QString carpeta = pruebas::carpetaArtefactos(QStringLiteral("compositores"));
    foto.save(carpeta + QStringLiteral("/%1-escala-%2-pantalla.png").arg(prefijo(cual)).arg(escala));
    r.fotoIsla.save(carpeta + QStringLiteral("/%1-escala-%2-isla.png").arg(prefijo(cual)).arg(escala));
    r.fotoTarjeta.save(carpeta + QStringLiteral("/%1-escala-%2-tarjeta.png").arg(prefijo(cual)).arg(escala));
    // KWin names no "Xft.dpi": the program sets Qt's scale itself. GNOME's X settings do name it,
    // and Qt reads it unaided.
    const bool propia = cual == SesionCompositor::Cual::kwin && escala != 1;
    EXPECT_TRUE(app.errores.contains(QStringLiteral("[ventanas] el escritorio escala sus programas X11")) == propia)
        << app.errores.toStdString();
}

// The island and a card at scale 2 are as large as at scale 1, in twice the pixels, and drawn
// with them: edges and text sharper than the same pictures at scale 1 enlarged twice.
void compararEscalas(SesionCompositor::Cual cual) {
    ASSERT_TRUE(SesionCompositor::disponible(cual));
    Retrato uno, dos;
    retratarA(cual, 1, uno);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    retratarA(cual, 2, dos);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    struct Parte {
        const char* nombre;
        QRect a1, a2;
        QImage foto1, foto2;
    };
    const Parte partes[] = {{"isla", uno.isla, dos.isla, uno.fotoIsla, dos.fotoIsla},
                            {"tarjeta", uno.tarjeta, dos.tarjeta, uno.fotoTarjeta, dos.fotoTarjeta}};
    for (const Parte& p : partes) {
        SCOPED_TRACE(p.nombre);
        EXPECT_NEAR(p.a2.width(), 2 * p.a1.width(), 4) << p.a1.width() << " → " << p.a2.width();
        EXPECT_NEAR(p.a2.height(), 2 * p.a1.height(), 4) << p.a1.height() << " → " << p.a2.height();
        const QImage agrandada = p.foto1.scaled(p.foto1.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        agrandada.save(pruebas::carpetaArtefactos(QStringLiteral("compositores")) +
                       QStringLiteral("/%1-escala-1-agrandada-%2.png").arg(prefijo(cual), QString::fromLatin1(p.nombre)));
        const int fino = pasosFuertes(p.foto2), agrandado = pasosFuertes(agrandada);
        EXPECT_GT(fino, 2 * agrandado + 20) << "a escala 2: " << fino << ", a escala 1 agrandada: " << agrandado;
    }
}

}  // namespace

// KWin at scale 2, leaving its X11 clients to scale themselves with no "Xft.dpi" in the X
// resources.
TEST_F(ConCuenta, EnKWinAEscalaDosLaIslaYLaTarjetaSeDibujanConTodosSusPixeles) {
    compararEscalas(SesionCompositor::Cual::kwin);
}

// GNOME Shell with its monitor at 2, XWayland's screen in real pixels and GNOME's X settings
// naming "Xft.dpi: 192".
TEST_F(ConCuenta, EnGnomeAEscalaDosLaIslaYLaTarjetaSeDibujanConTodosSusPixeles) {
    compararEscalas(SesionCompositor::Cual::gnome);
}
