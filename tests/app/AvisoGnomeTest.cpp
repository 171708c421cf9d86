// GNOME Shell's banner of a question: the program on the shell's bus, its notification shown by
// the shell's own notification service, read through the shell and pictured.
#include "EnCompositor.h"

#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "comun/SesionCompositor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace encompositor;

// GNOME Shell's own notification server, which lives on the shell's bus: the program runs there
// (with a keyring of that bus holding its account), the service raises a question, and the shell's
// banner shows it. The banner shows one line of the body unless it is expanded: that line must
// begin with the question; a question longer than the line must be read whole all the same, in
// the expanded banner, before its context; and the icon must be the program's picture, though the
// program runs from the build folder with no icon installed.
TEST_F(ConCuenta, EnGnomeElAvisoDeUnaDudaEmpiezaPorLaPreguntaConElIconoDelPrograma) {
    ASSERT_TRUE(SesionCompositor::disponible(SesionCompositor::Cual::gnome));
    SesionCompositor sesion(SesionCompositor::Cual::gnome);
    sesion.conLlavero();
    ASSERT_TRUE(sesion.arrancar(QSize(1280, 800))) << sesion.registro().toStdString();
    const QString bus = sesion.direccionBus();
    const QString nombre = QStringLiteral("shell-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection conexion = QDBusConnection::connectToBus(bus, nombre);
    struct Desconectar {
        QString nombre;
        ~Desconectar() { QDBusConnection::disconnectFromBus(nombre); }
    } desconectar{nombre};
    ASSERT_TRUE(conexion.isConnected());

    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
    ASSERT_TRUE(guardarCuentaEnSesion(sesion, servicio.cuenta()));

    // The shell's notification service (which the shell starts) holds the notifications' name on
    // the bus before the program asks for it: else the bus would start another server for it.
    const auto dueno = [&](const QString& nombreBus) { return conexion.interface()->serviceOwner(nombreBus).value(); };
    ASSERT_TRUE(pruebas::esperarHasta(
        [&] {
            const QString shell = dueno(QStringLiteral("org.gnome.Shell.Notifications"));
            return !shell.isEmpty() && dueno(QStringLiteral("org.freedesktop.Notifications")) == shell;
        },
        60000))
        << "sin el servicio de avisos del shell (gjs) · " << sesion.registro().right(2000).toStdString();

    // The program as run from the build folder: no icon of it installed where it looks (the
    // machine may have one, which the shell would find by its name).
    QTemporaryDir sinIconos;
    ASSERT_TRUE(sinIconos.isValid());
    Proceso app;
    app.bus = bus;
    app.ademas.insert(QStringLiteral("XDG_DATA_DIRS"), sinIconos.path());
    QString idIsla;
    arrancarConIsla(sesion, servicio, app, idIsla);
    ASSERT_FALSE(HasFatalFailure());
    // The server answered, and the service's channel is open for the question.
    ASSERT_TRUE(app.espera([&] {
        return app.errores.contains(QStringLiteral("[avisos] permiso de notificaciones: sí")) &&
               app.errores.contains(QStringLiteral("[canal] conectado"));
    })) << app.errores.toStdString();

    // A short question, as the shell's banner shows it in one line, and a long one, which that
    // line would cut: the shell shows that banner expanded, the question whole before its context.
    struct Caso {
        int id;
        QString pregunta;
        QString contexto;
        const char* foto;
        bool cabeEnLaLinea;
    };
    const Caso casos[] = {
        {41, QStringLiteral("¿Le digo que sí?"),
         QStringLiteral("Abrimos a las 8. Jorge dice que es para un desayuno de cumpleaños y quiere su pastel a las 7"),
         "gnome-aviso-duda", true},
        {42,
         QStringLiteral("¿Le confirmo a Jorge que el pastel de tres leches con fresas estará listo mañana antes de "
                        "las siete, aunque abrimos a las ocho?"),
         QStringLiteral("Es para un desayuno de cumpleaños; ya pagó la mitad por transferencia y pide que se lo "
                        "tengan en caja"),
         "gnome-aviso-duda-larga", false},
    };
    QJsonObject visto;
    QImage foto;
    const QString carpeta = pruebas::carpetaArtefactos(QStringLiteral("compositores"));
    const auto rect = [&](const char* clave) {
        const QJsonArray a = visto.value(QLatin1String(clave)).toArray();
        return QRect(qRound(a.at(0).toDouble()), qRound(a.at(1).toDouble()), qRound(a.at(2).toDouble()),
                     qRound(a.at(3).toDouble()));
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.foto);
        const QString& pregunta = caso.pregunta;
        const QString& contexto = caso.contexto;
        // The program's banner would wait behind the shell's own notices (and behind the last case's).
        ASSERT_TRUE(sinAvisosDelShell(sesion)) << sesion.registro().right(2000).toStdString();

        // Raised again until the program has it (it announces each question once): the channel may
        // open a moment before the program listens on it.
        const QString notificada = QStringLiteral("[avisos] duda %1 notificada").arg(caso.id);
        ASSERT_TRUE(app.espera([&] {
            servicio.emitir("consultas:nueva", QJsonArray{QJsonObject{{"id", caso.id},
                                                                      {"agente", "ventas"},
                                                                      {"pregunta", pregunta},
                                                                      {"contexto", contexto},
                                                                      {"mostrarVentana", true}}});
            return app.errores.contains(notificada);
        })) << app.errores.toStdString() << " · conectados: " << servicio.conectados();

        // The banner as the shell shows it, once it has slid in: its title, the one line of its body
        // and where that line's question ends, its expanded body (where the question ends there, and
        // how much of it shows), its icon and where it stands.
        const QString banner = QStringLiteral(R"((() => {
            const t = Main.messageTray;
            const b = t._banner;
            if (!b || t._notificationState !== imports.ui.messageTray.State.SHOWN || t._bannerBin.y !== 0)
                return {estado: t._notificationState, cola: t._notificationQueue.map(n => n.title), y: t._bannerBin.y,
                        fuentes: t.getSources().map(s => s.title), ocupado: t._busy};
            const cuerpo = b.bodyLabel.clutter_text;
            const [, finPregunta] = cuerpo.position_to_coords(%1);
            const abierto = b.expanded && b._expandedLabel ? b._expandedLabel.clutter_text : null;
            const [, , yFin, altoLinea] = abierto ? abierto.position_to_coords(%1) : [0, 0, -1, 0];
            const icono = b._iconBin.child;
            const [ix, iy] = icono.get_transformed_position();
            const [iw, ih] = icono.get_transformed_size();
            const [bx, by] = b.get_transformed_position();
            const [bw, bh] = b.get_transformed_size();
            return {titulo: b.titleLabel.text, linea: cuerpo.text, ancho: cuerpo.width, finPregunta,
                    recortada: cuerpo.get_layout().is_ellipsized(), expandido: b.expanded,
                    abierto: abierto ? abierto.text : '', anchoAbierto: abierto ? abierto.width : 0,
                    finPreguntaAbierta: yFin + altoLinea,
                    altoAbierto: b._bodyStack.height,
                    archivo: icono.gicon instanceof Gio.FileIcon ? icono.gicon.get_file().get_path() : String(icono.gicon),
                    icono: [ix, iy, iw, ih], banner: [bx, by, bw, bh]};
        })())")
                                    .arg(pregunta.size());
        QString respuesta;
        // Once it has slid in and, where the shell expands it, stopped growing.
        double altoAntes = -1;
        ASSERT_TRUE(pruebas::esperarHasta(
            [&] {
                respuesta = sesion.evaluar(banner).value_or(QString());
                visto = QJsonDocument::fromJson(respuesta.toUtf8()).object();
                const double alto = rect("banner").height();
                const bool quieto = std::exchange(altoAntes, alto) == alto;
                return visto.value("titulo").toString().contains(QStringLiteral("necesita tu decisión")) &&
                       visto.value("linea").toString().startsWith(pregunta) && quieto;
            },
            60000))
            << respuesta.toStdString() << " · " << app.errores.toStdString() << sesion.registro().right(3000).toStdString();
        foto = sesion.pantalla();
        ASSERT_FALSE(foto.isNull()) << sesion.registro().toStdString();
        foto.save(carpeta + QStringLiteral("/%1.png").arg(QLatin1String(caso.foto)));
        foto.copy(rect("banner")).save(carpeta + QStringLiteral("/%1-banner.png").arg(QLatin1String(caso.foto)));

        EXPECT_EQ(visto.value("titulo").toString(), QStringLiteral("ventas necesita tu decisión"));
        // One line: the question first, whole, well before the line is cut; the context after it.
        const QString linea = visto.value("linea").toString();
        EXPECT_TRUE(linea.startsWith(pregunta + QLatin1Char(' ') + contexto.left(16))) << linea.toStdString();
        if (!caso.cabeEnLaLinea) {
            EXPECT_GT(visto.value("finPregunta").toDouble(), visto.value("anchoAbierto").toDouble())
                << "la pregunta larga cabría en una línea del banner";
        }
        EXPECT_FALSE(linea.contains(QLatin1Char('<'))) << linea.toStdString();
        if (caso.cabeEnLaLinea) {
            EXPECT_LT(visto.value("finPregunta").toDouble(), visto.value("ancho").toDouble() * 0.75)
                << visto.value("finPregunta").toDouble() << " de " << visto.value("ancho").toDouble();
            continue;
        }
        // A question longer than the line: the banner shows expanded, the question whole in its
        // first lines, then the context.
        EXPECT_TRUE(visto.value("expandido").toBool()) << respuesta.toStdString();
        EXPECT_TRUE(visto.value("abierto").toString().startsWith(pregunta + QLatin1Char('\n') + contexto.left(16)))
            << respuesta.toStdString();
        EXPECT_GT(visto.value("finPreguntaAbierta").toDouble(), 0) << respuesta.toStdString();
        EXPECT_LE(visto.value("finPreguntaAbierta").toDouble(), visto.value("altoAbierto").toDouble() + 0.5)
            << respuesta.toStdString();
    }
    // The icon is the picture the program wrote of its own, and the screen shows it: the
    // program's lime rings on their dark square.
    const QString archivo = visto.value("archivo").toString();
    EXPECT_TRUE(archivo.startsWith(QLatin1Char('/'))) << archivo.toStdString();
    EXPECT_FALSE(QImage(archivo).isNull()) << archivo.toStdString();
    const QRect icono = rect("icono");
    ASSERT_TRUE(icono.width() >= 16 && foto.rect().contains(icono)) << icono.x() << "," << icono.y() << " " << icono.width();
    const QImage dibujo = foto.copy(icono).convertToFormat(QImage::Format_RGB32);
    int lima = 0, oscuro = 0;
    for (int y = 0; y < dibujo.height(); ++y)
        for (int x = 0; x < dibujo.width(); ++x) {
            const QColor c = dibujo.pixelColor(x, y);
            lima += c.green() > 180 && c.red() > 120 && c.blue() < 110 && c.green() > c.red();
            oscuro += c.red() < 50 && c.green() < 50 && c.blue() < 50;
        }
    const int area = dibujo.width() * dibujo.height();
    EXPECT_GT(lima, area / 20) << "lima " << lima << " de " << area;
    EXPECT_GT(oscuro, area / 5) << "oscuro " << oscuro << " de " << area;
}

