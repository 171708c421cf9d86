// The program's island, chat and a card with two screens under the desktops' own compositors
// (GNOME's mutter, GNOME Shell, KDE's KWin) with XWayland, while one screen goes and comes back.
#include "EnCompositor.h"

#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>

using namespace encompositor;

namespace {

// Two screens side by side under the desktop's compositor. The owner works in another program's
// window on the right one, with the pointer there, and opens the island, the chat and a card
// there: all three open on that screen. Then the right screen is turned off and on again three
// times through the desktop's own display settings, as XWayland tells its X11 clients: after each
// change the island, the chat beside it and the card are on one screen together.
class DosPantallas : public ConCuentaEn {};

TEST_P(DosPantallas, LaIslaElChatYLaTarjetaSiguenJuntasCuandoUnaPantallaSeVaYVuelve) {
    SesionCompositor sesion(GetParam());
    sesion.conPantallas(2);
    ASSERT_TRUE(sesion.arrancar(QSize(1280, 800))) << sesion.registro().toStdString();
    const QList<QRect> pantallas = sesion.pantallas();
    ASSERT_EQ(pantallas.size(), 2) << sesion.x(QStringLiteral("xrandr"), {"--listmonitors"}).toStdString();
    const QRect derecha = pantallas[1];
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    Llavero::guardar(servicio.cuenta());

    // Another program's X11 window on the right screen (the desktop opens it where the pointer
    // is), clicked there: the owner works on that screen.
    ASSERT_TRUE(sesion.mover(derecha.center())) << sesion.registro().toStdString();
    Testigo otro;
    otro.arrancar(sesion, programa(QStringLiteral("/zentu-testigo")), {}, QStringLiteral("xcb"));
    ASSERT_TRUE(otro.espera([&] { return otro.salida.contains("lista"); })) << otro.errores.toStdString();
    bool tomada = false;
    for (int intento = 0; intento < 5 && !tomada; ++intento) {
        const int antes = otro.clics();
        ASSERT_TRUE(sesion.clic(derecha.center())) << sesion.registro().toStdString();
        tomada = otro.espera([&] { return otro.clics() > antes && otro.activo(); }, 6000);
    }
    ASSERT_TRUE(tomada) << otro.salida.toStdString() << otro.errores.toStdString();

    // The island, the chat and a card, each asked for by the owner.
    Proceso app;
    QString idIsla;
    arrancarConIsla(sesion, servicio, app, idIsla);
    ASSERT_FALSE(HasFatalFailure());
    QStringList ids;
    ids = {idIsla};
    const QString idChat = abrirEnElPrograma(sesion, app, QStringLiteral("--abrir-chat"), ids);
    ASSERT_FALSE(idChat.isEmpty()) << app.errores.toStdString();
    const QString idTarjeta = abrirEnElPrograma(sesion, app, QStringLiteral("zuzadari://agentes"), ids);
    ASSERT_FALSE(idTarjeta.isEmpty()) << app.errores.toStdString();

    // The screen that holds all of what a window draws, if one does.
    const auto pantallaDe = [&](const QString& id) -> std::optional<QRect> {
        const VentanaX v = leer(sesion, id);
        if (!v.vista) return std::nullopt;
        for (const QRect& p : sesion.pantallas())
            if (p.contains(v.visible())) return p;
        return std::nullopt;
    };
    const auto juntas = [&] {
        const auto suya = pantallaDe(idIsla);
        return suya && pantallaDe(idChat) == suya && pantallaDe(idTarjeta) == suya;
    };
    // The chat just above or below the pill (230 × 56, centred on the island's window, 50 below
    // its top), across from it.
    const auto junto = [&] {
        const QRect isla = leer(sesion, idIsla).visible();
        const QRect pildora(isla.center().x() - 115, isla.top() + 50, 230, 56);
        const QRect chat = leer(sesion, idChat).visible();
        const bool cerca = std::abs(chat.top() - pildora.bottom()) <= 40 || std::abs(chat.bottom() - pildora.top()) <= 40;
        return cerca && chat.left() <= pildora.center().x() && chat.right() >= pildora.center().x();
    };
    const auto describir_ = [&] {
        std::string t = "isla " + describir(leer(sesion, idIsla)) + " · chat " + describir(leer(sesion, idChat)) +
                        " · tarjeta " + describir(leer(sesion, idTarjeta)) + " · pantallas";
        for (const QRect& p : sesion.pantallas())
            t += QStringLiteral(" %1,%2 %3×%4").arg(p.x()).arg(p.y()).arg(p.width()).arg(p.height()).toStdString();
        return t;
    };
    // All three on the screen where the owner works.
    EXPECT_TRUE(pruebas::esperarHasta([&] { return juntas() && junto() && pantallaDe(idIsla) == derecha; }, 20000))
        << describir_();

    std::cout << "[pantallas] al abrir: " << describir_() << "\n";
    const QString nombre = QString::fromLatin1(SesionCompositor::nombre(GetParam())).remove(u' ');
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        SCOPED_TRACE("vuelta " + std::to_string(vuelta));
        ASSERT_TRUE(sesion.quitarPantalla()) << sesion.registro().toStdString();
        EXPECT_TRUE(pruebas::esperarHasta([&] { return juntas() && junto(); }, 20000)) << describir_();
        std::cout << "[pantallas] sin la derecha: " << describir_() << "\n";
        ASSERT_TRUE(sesion.volverPantalla()) << sesion.registro().toStdString();
        EXPECT_TRUE(pruebas::esperarHasta([&] { return juntas() && junto(); }, 20000)) << describir_();
        // Whatever the desktop and the program still do about it: they stay so.
        EXPECT_FALSE(pruebas::esperarHasta([&] { return !(juntas() && junto()); }, 3000)) << describir_();
        std::cout << "[pantallas] vuelta " << vuelta << ": " << describir_() << "\n";
        const QImage foto = sesion.pantalla();
        if (!foto.isNull())
            foto.save(pruebas::carpetaArtefactos(QStringLiteral("compositores")) +
                      QStringLiteral("/%1-pantalla-que-vuelve-%2.png").arg(nombre).arg(vuelta));
    }
}

INSTANTIATE_TEST_SUITE_P(Sesiones, DosPantallas,
                         ::testing::Values(SesionCompositor::Cual::mutter, SesionCompositor::Cual::gnome,
                                           SesionCompositor::Cual::kwin),
                         [](const ::testing::TestParamInfo<SesionCompositor::Cual>& i) {
                             QString n = QString::fromLatin1(SesionCompositor::nombre(i.param));
                             return n.remove(u' ').toStdString();
                         });

}  // namespace
