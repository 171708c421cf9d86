// The zentu executable as a process on the desktop: the sound demo, the clipboard pairing test,
// one instance per session, the pairing window at a start without an account, what a paired
// start leaves unloaded, and SIGTERM.
#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "plataforma/captura/AccesoCamara.h"
#include "plataforma/sesion/InstanciaUnica.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <vector>

namespace {

QString programa() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/zentu/app/zentu"); }

// The files of the running program `p` whose path holds one of `nombres`.
QStringList mapeadas(const QProcess& p, std::initializer_list<const char*> nombres) {
    QStringList r;
    QFile mapa(QStringLiteral("/proc/%1/maps").arg(p.processId()));
    if (mapa.open(QIODevice::ReadOnly))
        for (const QByteArray& linea : mapa.readAll().split('\n'))
            for (const char* n : nombres)
                if (linea.contains(n)) r << QString::fromUtf8(linea.mid(linea.indexOf('/')));
    r.removeDuplicates();
    return r;
}

// Starts the tray program in `p` and waits until it says it is ready with `cuenta` (an account's
// address, or "ninguna"); false, with its log, when it does not.
::testing::AssertionResult arrancarHastaLista(QProcess& p, const QString& cuenta) {
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(programa(), {});
    if (!p.waitForStarted(5000)) return ::testing::AssertionFailure() << "zentu no arrancó";
    QString errores;
    const bool lista = pruebas::esperarHasta(
        [&] {
            errores += QString::fromUtf8(p.readAllStandardError());
            return errores.contains(QStringLiteral("[app] lista · cuenta=") + cuenta);
        },
        20000);
    if (lista) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << errores.toStdString();
}

// The program's shown windows titled "Zentu AI" (the pairing and the settings windows), as xdotool
// names them.
QStringList ventanasZentu() {
    QProcess buscar;
    buscar.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Zentu AI$"});
    buscar.waitForFinished(5000);
    return QString::fromUtf8(buscar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Whether the screen shows the window `id` of another program drawn: where a window has been
// mapped but not yet painted, the screen is one colour; drawn, it holds its text.
bool dibujada(const QString& id) {
    QProcess geometria;
    geometria.start(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id});
    geometria.waitForFinished(5000);
    QMap<QString, int> g;
    for (const QString& linea : QString::fromUtf8(geometria.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        g[linea.section('=', 0, 0)] = linea.section('=', 1).toInt();
    QScreen* s = QGuiApplication::primaryScreen();
    const QRect zona = QRect(g.value("X"), g.value("Y"), g.value("WIDTH"), g.value("HEIGHT")).intersected(s ? s->geometry() : QRect());
    if (zona.isEmpty()) return false;
    const QImage img = s->grabWindow(0, zona.x(), zona.y(), zona.width(), zona.height()).toImage();
    QSet<QRgb> colores;
    for (int y = 0; y < img.height() && colores.size() < 3; y += 4)
        for (int x = 0; x < img.width() && colores.size() < 3; x += 4) colores.insert(img.pixel(x, y));
    return colores.size() >= 3;
}

struct Fin {
    int estado = -1;
    QStringList salida;
    QString errores;
};

// Runs zentu to its end while this process's event loop keeps going (it serves the clipboard).
Fin correr(const QStringList& argumentos, int ms) {
    QProcess p;
    p.start(programa(), argumentos);
    EXPECT_TRUE(p.waitForStarted(5000));
    const bool termino = pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, ms);
    EXPECT_TRUE(termino) << "zentu " << argumentos.join(' ').toStdString() << " no terminó";
    if (!termino) {
        p.kill();
        p.waitForFinished();
    }
    Fin f;
    f.estado = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    f.salida = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    f.errores = QString::fromUtf8(p.readAllStandardError());
    return f;
}

TEST(Proceso, LaDemostracionDeSonidosImprimeSieteLineas) {
    const QStringList esperadas = {"▶︎ enviado",  "▶︎ llego",    "▶︎ hecho", "▶︎ descartado",
                                   "▶︎ captura", "▶︎ recibido", "▶︎ error"};
    // With sounds on, and switched off in the preferences: the same lines either way.
    for (bool sinSonidos : {false, true}) {
        SCOPED_TRACE(sinSonidos);
        Preferencias::almacen().setValue(QStringLiteral("zentu.sinSonidos"), sinSonidos);
        Preferencias::almacen().sync();
        const Fin f = correr({"--sonar"}, 30000);
        EXPECT_EQ(f.estado, 0) << f.errores.toStdString();
        EXPECT_EQ(f.salida, esperadas);
    }
    Preferencias::almacen().remove(QStringLiteral("zentu.sinSonidos"));
    Preferencias::almacen().sync();
}

TEST(Proceso, EnlazarDesdeElPortapapeles) {
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    Llavero::borrar();
    const QJsonObject codigo{{"v", 1}, {"url", servicio.url()}, {"codigo", "codigo-bueno"}};
    QGuiApplication::clipboard()->setText(QString::fromUtf8(QJsonDocument(codigo).toJson(QJsonDocument::Compact)));
    const Fin f = correr({"--enlazar-portapapeles"}, 20000);
    EXPECT_EQ(f.estado, 0) << f.errores.toStdString();
    EXPECT_EQ(f.salida, QStringList{"ENLAZADA " + servicio.url() + " · dueno@negocio.mx"});
    const auto guardada = Llavero::leer();
    ASSERT_TRUE(guardada);
    EXPECT_EQ(guardada->url, servicio.url());
    EXPECT_EQ(guardada->token, QStringLiteral("token-nuevo"));
    Llavero::borrar();
}

// A clipboard that holds no code says so at once, with the reason, instead of waiting out the
// 15 s for nothing; and no camera or media backend was loaded on the way (the clipboard needs
// none, and setting it up cost seconds).
TEST(Proceso, EnlazarSinCodigoEnElPortapapelesFallaEnSeguidaConSuMotivo) {
    QImage blanca(200, 200, QImage::Format_RGB32);
    blanca.fill(Qt::white);
    struct Caso {
        const char* que;
        std::function<void()> poner;
        QString salida;
    };
    const std::vector<Caso> casos = {
        {"vacío", [] { QGuiApplication::clipboard()->clear(); }, "FALLO El portapapeles está vacío."},
        {"solo espacios", [] { QGuiApplication::clipboard()->setText("  \n "); }, "FALLO El portapapeles está vacío."},
        {"un texto que no es un código", [] { QGuiApplication::clipboard()->setText("hola"); },
         "FALLO Ese código no es de Zentu AI. Usa el de Configuración → Conexiones en el panel."},
        {"una imagen sin código", [&] { QGuiApplication::clipboard()->setImage(blanca); },
         "FALLO No encontré un código QR en esa imagen."},
        {"algo que no es texto ni imagen",
         [] {
             auto* datos = new QMimeData;
             datos->setData("application/x-zentu-prueba", "1234");
             QGuiApplication::clipboard()->setMimeData(datos);
         },
         "FALLO El portapapeles no tiene un código de enlace."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        c.poner();
        QElapsedTimer reloj;
        reloj.start();
        QProcess p;
        p.start(programa(), {"--enlazar-portapapeles"});
        ASSERT_TRUE(p.waitForStarted(5000));
        QStringList cargadas;
        const bool termino = pruebas::esperarHasta(
            [&] {
                QFile mapa(QStringLiteral("/proc/%1/maps").arg(p.processId()));
                if (mapa.open(QIODevice::ReadOnly))
                    for (const QByteArray& linea : mapa.readAll().split('\n'))
                        if (linea.contains("plugins/multimedia/") || linea.contains("libgst"))
                            cargadas << QString::fromUtf8(linea.mid(linea.indexOf('/')));
                return p.state() == QProcess::NotRunning;
            },
            30000);
        ASSERT_TRUE(termino);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), c.salida);
        // Not the 15 s the old wait took whatever the clipboard held.
        EXPECT_LT(reloj.elapsed(), 14000);
        cargadas.removeDuplicates();
        EXPECT_TRUE(cargadas.isEmpty()) << cargadas.join('\n').toStdString();
    }
}

// A code whose service never answers the redemption: the program waits for it, and gives up
// with the reason no sooner than the redemption's own wait has ended.
TEST(Proceso, EnlazarConUnServicioMudoFallaConSuMotivo) {
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    Llavero::borrar();
    servicio.responder("POST", "/api/pairing/canjear",
                       QJsonObject{{"estado", 200}, {"cuerpo", QJsonObject{}}, {"retraso", 60000}});
    const QJsonObject codigo{{"v", 1}, {"url", servicio.url()}, {"codigo", "codigo-bueno"}};
    QGuiApplication::clipboard()->setText(QString::fromUtf8(QJsonDocument(codigo).toJson(QJsonDocument::Compact)));
    QElapsedTimer reloj;
    reloj.start();
    const Fin f = correr({"--enlazar-portapapeles"}, 30000);
    EXPECT_EQ(f.estado, 1) << f.errores.toStdString();
    ASSERT_EQ(f.salida.size(), 1);
    // Said as what happened: the service took the code and did not answer.
    EXPECT_EQ(f.salida.first(), "FALLO Zentu no contestó en 10 s; no se enlazó.");
    // The redemption's 10 s is the network layer's own inactivity timer, which Qt runs as a coarse
    // timer (it may end up to 5 % early): what matters is that the program waited for it.
    EXPECT_GE(reloj.elapsed(), 9500);
    EXPECT_FALSE(Llavero::leer());
}

TEST(Proceso, UnaSegundaCopiaEntregaElEnlaceYTermina) {
    InstanciaUnica primera(QStringLiteral("ai.zentu.voz"));
    ASSERT_TRUE(primera.reclamar());
    QStringList recibidos;
    primera.alRecibir = [&](const QStringList& a) { recibidos = a; };
    const Fin f = correr({"zuzadari://duda/17"}, 15000);
    EXPECT_EQ(f.estado, 0) << f.errores.toStdString();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !recibidos.isEmpty(); }));
    EXPECT_EQ(recibidos, QStringList{"zuzadari://duda/17"});
}

TEST(Proceso, SinCuentaMuestraElEnlaceYTerminaConSigterm) {
    Llavero::borrar();
    QProcess p;
    ASSERT_TRUE(arrancarHastaLista(p, QStringLiteral("ninguna")));
    // The pairing window is on the desktop under its title.
    QProcess buscar;
    bool ventana = pruebas::esperarHasta(
        [&] {
            buscar.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Zentu AI$"});
            buscar.waitForFinished(5000);
            return buscar.exitCode() == 0 && !buscar.readAllStandardOutput().trimmed().isEmpty();
        },
        10000);
    EXPECT_TRUE(ventana);
    // The pairing window looks for a camera: where the machine has one, the camera's module is
    // found beside the program; where it has none, the module is not even opened (the window
    // says so, and pairs by paste and drop). That the module is installed beside the program is
    // the install test's.
    if (AccesoCamara::estado() != AccesoCamara::Estado::sinCamara) {
        EXPECT_TRUE(pruebas::esperarHasta([&] { return !mapeadas(p, {"libzentu_camara"}).isEmpty(); }, 10000));
    }
    // What the owner sees, for people to look at, once drawn.
    EXPECT_TRUE(pruebas::esperarHasta([&] {
        const QStringList ids = ventanasZentu();
        return !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), dibujada);
    }, 20000));
    if (AccesoCamara::estado() == AccesoCamara::Estado::sinCamara) {
        pruebas::girar(1000);  // long enough for the module to be opened, were it to be
        EXPECT_TRUE(mapeadas(p, {"libzentu_camara", "libQt6Multimedia"}).isEmpty());
    }
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(pruebas::carpetaArtefactos("app") + "/arranque-sin-cuenta.png");
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// Paired, the tray program is ready without what it opens on first use: the camera's Qt
// Multimedia, and the sound server's client library with the codecs it brings.
TEST(Proceso, EnlazadoArrancaSinLoQueAbreAlUsarlo) {
    ServicioSimulado servicio;
    ASSERT_TRUE(servicio.arrancar());
    Llavero::guardar(servicio.cuenta());
    QProcess p;
    ASSERT_TRUE(arrancarHastaLista(p, servicio.url()));
    const QStringList cargadas = mapeadas(p, {"libQt6Multimedia", "libpulse", "libsndfile", "libzentu_"});
    EXPECT_TRUE(cargadas.isEmpty()) << cargadas.join('\n').toStdString();
    pruebas::terminar(p);
    Llavero::borrar();
}

TEST(Proceso, AbrirVentanaMuestraLosAjustesAlSegundo) {
    Llavero::borrar();
    QProcess p;
    p.start(programa(), {"--abrir-ventana"});
    ASSERT_TRUE(p.waitForStarted(5000));
    QProcess buscar;
    // The pairing window and then the settings window share the title: two windows.
    const bool dos = pruebas::esperarHasta(
        [&] {
            buscar.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Zentu AI$"});
            buscar.waitForFinished(5000);
            return buscar.readAllStandardOutput().trimmed().split('\n').size() >= 2;
        },
        15000);
    EXPECT_TRUE(dos);
    EXPECT_TRUE(pruebas::esperarHasta([&] {
        const QStringList ids = ventanasZentu();
        return ids.size() >= 2 && std::all_of(ids.begin(), ids.end(), dibujada);
    }, 20000));
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(pruebas::carpetaArtefactos("app") + "/ajustes-al-arrancar.png");
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// Qt's own texts (file chooser, text fields' menu) come from its Spanish catalogue in both
// programs: each has it open once started.
TEST(Proceso, AmbosProgramasTraenLosTextosDeQtEnEspanol) {
    Llavero::borrar();
    QTemporaryDir propia;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("XDG_RUNTIME_DIR"), propia.path());
    const QString widgets = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/widgets/zentu-widgets");
    for (const QString& ruta : {programa(), widgets}) {
        QProcess p;
        p.setProcessEnvironment(entorno);
        p.start(ruta, {});
        ASSERT_TRUE(p.waitForStarted(5000));
        QString errores;
        EXPECT_TRUE(pruebas::esperarHasta(
            [&] {
                errores += QString::fromUtf8(p.readAllStandardError());
                return !mapeadas(p, {"qtbase_es.qm"}).isEmpty();
            },
            20000))
            << ruta.toStdString() << "\n" << errores.toStdString();
        pruebas::terminar(p);
    }
}

// The desktop knows both programs by their windows: every window carries an icon (_NET_WM_ICON)
// the size of the entry's own, whose file the install ships. The widget host's WM_CLASS is the one
// its installed entry names (StartupWMClass). The tray program's windows belong to no entry: a
// dock or app grid that claimed them would only raise one instead of starting the program again,
// which opens its menu.
TEST(Proceso, CadaVentanaDiceDeQuienEsYLlevaSuIcono) {
    Llavero::borrar();
    QTemporaryDir propia;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("XDG_RUNTIME_DIR"), propia.path());
    const QString fuentes = QStringLiteral(ZENTU_DIR_SERVICIO "/../../src/");
    struct Caso {
        QString ruta, entrada;
        QString clase;  // the WM_CLASS of every window
        bool deLaEntrada;  // whether the entry claims them
    };
    const Caso casos[] = {
        {programa(), fuentes + "zentu/app/ai.zentu.voz.desktop.in", QStringLiteral("zentu"), false},
        {QCoreApplication::applicationDirPath() + QStringLiteral("/../src/widgets/zentu-widgets"),
         fuentes + "widgets/zentu-widgets.desktop.in", QStringLiteral("zentu-widgets"), true},
    };
    auto salida = [](const QString& orden, const QStringList& argumentos) {
        QProcess p;
        p.start(orden, argumentos);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    for (const Caso& c : casos) {
        QFile archivo(c.entrada);
        ASSERT_TRUE(archivo.open(QIODevice::ReadOnly)) << c.entrada.toStdString();
        QString clase, icono;
        for (const QByteArray& linea : archivo.readAll().split('\n')) {
            if (linea.startsWith("StartupWMClass=")) clase = QString::fromUtf8(linea.mid(15)).trimmed();
            if (linea.startsWith("Icon=")) icono = QString::fromUtf8(linea.mid(5)).trimmed();
        }
        // Unclaimed, the class must not match the entry's name either, which docks also try.
        EXPECT_EQ(clase, c.deLaEntrada ? c.clase : QString()) << c.entrada.toStdString();
        if (!c.deLaEntrada) {
            EXPECT_NE(QFileInfo(c.entrada).fileName().toLower(), c.clase.toLower() + ".desktop.in");
        }
        ASSERT_FALSE(icono.isEmpty()) << c.entrada.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(c.entrada).path() + "/" + icono + ".svg")) << icono.toStdString();

        QProcess p;
        p.setProcessEnvironment(entorno);
        p.start(c.ruta, {});
        ASSERT_TRUE(p.waitForStarted(5000));
        QStringList ventanas;
        EXPECT_TRUE(pruebas::esperarHasta(
            [&] {
                ventanas = salida(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(p.processId()), "--class", "."})
                               .split('\n', Qt::SkipEmptyParts);
                return !ventanas.isEmpty();
            },
            20000))
            << c.ruta.toStdString();
        for (const QString& v : ventanas) {
            const QString wmClass = salida(QStringLiteral("xprop"), {"-id", v, "WM_CLASS"}).trimmed();
            EXPECT_EQ(wmClass, QStringLiteral("WM_CLASS(STRING) = \"%1\", \"%1\"").arg(c.clase)) << c.ruta.toStdString();
            const QString iconos = salida(QStringLiteral("xprop"), {"-id", v, "-notype", "_NET_WM_ICON"});
            EXPECT_TRUE(iconos.contains(QStringLiteral("Icon (16 x 16)")) && iconos.contains(QStringLiteral("Icon (64 x 64)")))
                << c.ruta.toStdString() << " " << iconos.left(200).toStdString();
        }
        pruebas::terminar(p);
    }
}

// The realtime probe is a command-line tool: it runs where no desktop can be reached.
TEST(Proceso, LaPruebaDeVozCorreSinEscritorio) {
    Llavero::borrar();
    QProcess p;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.remove(QStringLiteral("DISPLAY"));
    entorno.remove(QStringLiteral("WAYLAND_DISPLAY"));
    entorno.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(entorno);
    p.start(programa(), {"--probar-ws"});
    ASSERT_TRUE(p.waitForStarted(5000));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), "SIN CUENTA\n");
}

}  // namespace
