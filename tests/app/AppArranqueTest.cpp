// Start-up order, the switches read after launch, the login item, the morning summary and
// quitting, over fakes and virtual time.
#include "Falsos.h"

#include "comun/Ayudas.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/app/Bandeja.h"
#include "zentu/chat/Adjuntos.h"
#include "zentu/conexion/EnMiMac.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <gtest/gtest.h>
#include <algorithm>

#include <algorithm>

using falsos::cuentaDePrueba;
using Modo = App::Modo;

namespace {

const QString kPregunta = QStringLiteral(
    "Buenos días. Dame el resumen de la mañana para escucharlo: cómo amaneció el negocio, lo que "
    "espera por mí y lo importante de hoy. Corto y sin listas largas.");

QDateTime local(int h, int m, int s = 0, int dia = 10) {
    return QDateTime(QDate(2026, 3, dia), QTime(h, m, s), Qt::LocalTime);
}

// The log lines of start-up, the login item, the morning summary and quitting enter the same
// trace as the fakes' steps.
class ConRegistro {
public:
    explicit ConRegistro(falsos::Traza& t) {
        Registro::observar([&t](const QString& l) {
            for (const char* tag : {"[app] lista", "[app] salir", "[inicio]", "[mañana]"})
                if (l.startsWith(QString::fromUtf8(tag))) t.anotar(QStringLiteral("log ") + l);
        });
    }
    ~ConRegistro() { Registro::observar({}); }
};

class Arranque : public ::testing::Test {
protected:
    void SetUp() override { Preferencias::almacen().clear(); }
    void TearDown() override { Preferencias::almacen().clear(); }
};

TEST_F(Arranque, ElOrdenConCuenta) {
    falsos::Entorno e;
    e.guardada = cuentaDePrueba();
    ConRegistro r(e.traza);
    App app(e, Interruptores::arranque({"--abrir", "--solo-isla"}));
    app.arrancar();
    const QStringList esperado = {
        "sonido de aviso",
        "inicio de sesión sí",
        "log [inicio] abrir al iniciar sesión: sí · estado 1",
        "isla",
        "isla escala 1.4",
        "isla escala 1.4",
        "atajos",
        "acorde",
        "canal http://zentu.prueba",
        "chat",
        "widgets",
        "pendientes",
        "enMiMac",
        // "--abrir": a call at once.
        "llamada nueva",
        "llamada abrir",
        // "--solo-isla"
        "isla colocar",
        "isla mostrar",
        "despertar",
        "log [app] lista · cuenta=http://zentu.prueba · abre al iniciar sesión: true · tamaños de widgets: {}",
    };
    QStringList sinCues;
    for (const QString& p : e.traza.pasos)
        if (!p.startsWith(QLatin1String("cue "))) sinCues << p;
    // The call's own showing of the island sits between its creation steps.
    sinCues.removeAll("isla colocar");
    sinCues.removeAll("isla mostrar");
    QStringList esperadoSin = esperado;
    esperadoSin.removeAll("isla colocar");
    esperadoSin.removeAll("isla mostrar");
    EXPECT_EQ(sinCues, esperadoSin);
    EXPECT_EQ(app.voz().fase(), Fase::escuchando);
    EXPECT_DOUBLE_EQ(app.voz().nivelBruto, 0.5);
    EXPECT_TRUE(app.voz().visible());
    // The island's seven buttons reach the shell.
    e.isla->acciones.silenciar();
    EXPECT_TRUE(app.voz().silencio());
    e.isla->acciones.terminar();
    EXPECT_EQ(app.modo(), Modo::ninguno);
}

TEST_F(Arranque, SinCuentaAbreElEnlaceEIgnoraAbrir) {
    falsos::Entorno e;
    ConRegistro r(e.traza);
    Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
    App app(e, Interruptores::arranque({"--abrir"}));
    app.arrancar();
    EXPECT_TRUE(e.traza.pasos.contains("enlace mostrar"));
    EXPECT_FALSE(e.traza.pasos.contains("llamada nueva"));
    EXPECT_FALSE(e.traza.pasos.contains("inicio de sesión sí"));
    EXPECT_EQ(e.traza.pasos.last(),
              "log [app] lista · cuenta=ninguna · abre al iniciar sesión: false · tamaños de widgets: {}");
    // No morning check passes without an account.
    e.relojV.avanzar(13);
    EXPECT_FALSE(e.traza.pasos.contains("log [mañana] resumen de la mañana"));
}

// An account in a keyring that stays locked is no missing account: the island says so, the
// pairing window stays shut (pairing again would spend a code and revoke the stored token), and
// the menu's «Desbloquear el llavero…» asks the keyring again, which takes the account up once
// the owner unlocks it.
TEST_F(Arranque, UnLlaveroBloqueadoNoEsUnaCuentaQueFalta) {
    falsos::Entorno e;
    Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
    e.guardada = cuentaDePrueba();
    e.bloqueado = true;
    App app(e, Interruptores::arranque({}));
    app.arrancar();
    EXPECT_FALSE(e.traza.pasos.contains("enlace mostrar"));
    EXPECT_EQ(app.voz().aviso(), App::kLlaveroBloqueado);
    const auto accion = [&](const QString& titulo) -> QAction* {
        for (QAction* a : e.bandeja->menu()->actions())
            if (a->text() == titulo) return a;
        return nullptr;
    };
    ASSERT_TRUE(e.bandeja);
    EXPECT_EQ(accion("Enlazar con el panel…"), nullptr);
    QAction* desbloquear = accion("Desbloquear el llavero…");
    ASSERT_NE(desbloquear, nullptr);

    // Still locked (the unlock dismissed again): said again, still no pairing.
    desbloquear->trigger();
    EXPECT_EQ(e.traza.pasos.count("llavero desbloquear"), 2);
    EXPECT_FALSE(e.traza.pasos.contains("enlace mostrar"));
    EXPECT_EQ(app.voz().aviso(), App::kLlaveroBloqueado);

    // Unlocked: the account is taken up, as at a start with it.
    e.bloqueado = false;
    accion("Desbloquear el llavero…")->trigger();
    EXPECT_TRUE(e.traza.pasos.contains("canal " + cuentaDePrueba().url));
    EXPECT_FALSE(e.traza.pasos.contains("enlace mostrar"));
    EXPECT_EQ(accion("Desbloquear el llavero…"), nullptr);
}

// A start trims what the program keeps for itself in the cache (opened attachments and texts,
// the files the service had this computer open): a week's files stay, older ones go.
TEST_F(Arranque, ElArranqueRecortaLasCaches) {
    falsos::Entorno e;
    App app(e);
    const QDateTime ahora = e.relojV.ahora();
    QStringList viejos, nuevos;
    for (const QString& carpeta : {Adjuntos::carpeta(), EnMiMac::lugares().cache}) {
        ASSERT_FALSE(carpeta.isEmpty());
        QDir().mkpath(carpeta);
        for (const auto& [nombre, dias] : {std::pair{"factura vieja.pdf", 8}, std::pair{"mensaje-m1.txt", 1}}) {
            QFile f(carpeta + "/" + nombre);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
            f.flush();
            ASSERT_TRUE(f.setFileTime(ahora.addDays(-dias), QFileDevice::FileModificationTime));
            (dias > 7 ? viejos : nuevos) << f.fileName();
        }
    }
    app.arrancar();
    EXPECT_TRUE(pruebas::esperarHasta([&] {
        return std::none_of(viejos.begin(), viejos.end(), [](const QString& v) { return QFile::exists(v); });
    }));
    for (const QString& n : nuevos) EXPECT_TRUE(QFile::exists(n)) << n.toStdString();
}

TEST_F(Arranque, ElInicioDeSesionSeRegistraSoloLaPrimeraVezAunqueFalle) {
    {
        falsos::Entorno e;
        e.falloInicio = QStringLiteral("no se pudo escribir la entrada");
        ConRegistro r(e.traza);
        App app(e);
        app.arrancar();
        EXPECT_TRUE(e.traza.pasos.contains("log [inicio] no se pudo cambiar: no se pudo escribir la entrada"));
    }
    falsos::Entorno e;
    App app(e);
    app.arrancar();
    EXPECT_FALSE(e.traza.pasos.contains("inicio de sesión sí"));
    EXPECT_TRUE(Preferencias::almacen().value("zentu.inicioRegistrado").toBool());
}

// The summary given after a wake-up: 6 s later, once a day, opened as the owner's own spoken
// question.
TEST_F(Arranque, ElResumenDeLaMananaTrasDespertar) {
    Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
    const QString dado = QStringLiteral("zentu.resumenDado");
    const QString linea = QStringLiteral("log [mañana] resumen de la mañana");
    falsos::Entorno e(local(5, 59));
    e.guardada = cuentaDePrueba();
    ConRegistro r(e.traza);
    App app(e);
    app.arrancar();
    e.relojV.avanzar(13);
    EXPECT_FALSE(e.traza.pasos.contains(linea));
    e.relojV.avanzar(local(7, 0).toSecsSinceEpoch() - e.relojV.ahora().toSecsSinceEpoch());
    e.despertar();
    e.relojV.avanzar(5.9);
    EXPECT_FALSE(e.traza.pasos.contains(linea));
    e.relojV.avanzar(0.2);
    ASSERT_TRUE(e.traza.pasos.contains(linea));
    EXPECT_EQ(Preferencias::almacen().value(dado).toString(), QStringLiteral("2026-03-10"));
    // The opening: shown and listening, the take dropped silently, then the question.
    const QStringList& p = e.traza.pasos;
    const auto i = p.indexOf(linea);
    EXPECT_EQ(p.mid(i + 1),
              (QStringList{"conversacion", "isla colocar", "isla mostrar", "cue aparece", "cue escucha",
                           "conversacion cancelar silencioso", "conversacion grabar pulsar",
                           "conversacion cancelar silencioso", "conversacion preguntar " + kPregunta}));
    EXPECT_EQ(app.modo(), Modo::conversacion);
}

// When the summary comes: at the check 12 s after the start or 6 s after a wake-up, between 06:00
// and 12:00, once a day. A call or a ringing call puts it off without storing anything (the ring
// is not declined for it) until the next wake-up with nothing in the way.
TEST_F(Arranque, CuandoLlegaElResumenDeLaManana) {
    Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
    const QString dado = QStringLiteral("zentu.resumenDado");
    const QString linea = QStringLiteral("log [mañana] resumen de la mañana");
    enum class Estorbo { ninguno, llamada, timbre };
    struct Caso {
        const char* que;
        QDateTime inicio;
        Estorbo estorbo;
        bool alArrancar;     // given at the check after the start
        QDateTime despierta;  // the next wake-up, once nothing is in the way
        bool alDespertar;    // given after it
    };
    const Caso casos[] = {
        {"a las 9", local(9, 0), Estorbo::ninguno, true, local(10, 0), false},
        {"antes de las 6", local(5, 59), Estorbo::ninguno, false, local(7, 0), true},
        {"la comprobación pasa de las 12", local(11, 59, 55), Estorbo::ninguno, false, local(12, 30), false},
        {"con una llamada", local(9, 0), Estorbo::llamada, false, local(9, 0), true},
        {"con una llamada sonando", local(9, 0), Estorbo::timbre, false, local(9, 0), true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        Preferencias::almacen().remove(dado);
        falsos::Entorno e(c.inicio);
        e.guardada = cuentaDePrueba();
        ConRegistro r(e.traza);
        App app(e);
        app.arrancar();
        ASSERT_TRUE(e.guardada);
        if (c.estorbo == Estorbo::llamada) app.alternarLlamada();
        if (c.estorbo == Estorbo::timbre) {
            app.entrante(QJsonObject{{"consultaId", 7}, {"pregunta", "¿Precio?"}, {"agente", "ventas"}});
            ASSERT_TRUE(app.voz().timbre());
        }
        e.relojV.avanzar(13);
        EXPECT_EQ(e.traza.pasos.contains(linea), c.alArrancar);
        EXPECT_EQ(Preferencias::almacen().contains(dado), c.alArrancar);
        if (c.alArrancar) e.conversacion->alTerminar(std::nullopt);
        if (c.estorbo == Estorbo::llamada) app.alternarLlamada();
        if (c.estorbo == Estorbo::timbre) {
            EXPECT_TRUE(app.voz().timbre());
            e.isla->acciones.rechazar();
        }

        e.traza.olvidar();
        e.relojV.avanzar(std::max<qint64>(0, c.despierta.toSecsSinceEpoch() - e.relojV.ahora().toSecsSinceEpoch()));
        e.despertar();
        e.relojV.avanzar(7);
        EXPECT_EQ(e.traza.pasos.contains(linea), c.alDespertar);
    }
}

// Switched off in the settings (a stored false), no summary; another type counts as on.
TEST_F(Arranque, ElResumenSeApagaConUnFalsoGuardado) {
    const struct {
        QVariant valor;
        bool encendido;
    } casos[] = {{false, false}, {QStringLiteral("false"), false}, {1, true}};
    for (const auto& c : casos) {
        Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), c.valor);
        EXPECT_EQ(App::resumenDeLaManana(), c.encendido) << c.valor.toString().toStdString();
    }
}

TEST_F(Arranque, LosInterruptoresDePrueba) {
    Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
    Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
    falsos::Entorno e;
    e.guardada = cuentaDePrueba();
    falsos::Lineas lineas;
    App app(e, Interruptores::arranque({"--probar-atajo", "¿Cómo vamos?", "--probar-envio", "/tmp/prueba.pdf",
                                        "--probar-conversacion", "¿Qué hay hoy?"}));
    app.arrancar();
    ASSERT_TRUE(e.chat);
    e.chat->respuesta = QStringLiteral("Todo en orden.");
    // The attachment test sends at once, with its fixed text.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return lineas.hay("[chat] prueba de envío: enviado"); }));
    EXPECT_TRUE(e.traza.pasos.contains(
        "chat enviar /tmp/prueba.pdf · Prueba de adjunto desde la app de Linux. No hace falta hacer nada con él."));
    // The spoken question opens like the morning summary.
    EXPECT_TRUE(e.traza.pasos.contains("conversacion preguntar ¿Qué hay hoy?"));
    EXPECT_EQ(app.modo(), Modo::conversacion);
    // The automation test waits 4 s, then asks through the bridge.
    e.relojV.avanzar(3.9);
    EXPECT_FALSE(e.traza.pasos.contains("chat preguntar ¿Cómo vamos? · 90"));
    e.relojV.avanzar(0.2);
    ASSERT_TRUE(pruebas::esperarHasta([&] { return lineas.hay("[atajos] prueba en 0s: Todo en orden."); }));
    EXPECT_TRUE(lineas.hay("[atajos] pendientes: 0 · dudas: 0"));
}

TEST_F(Arranque, SalirSinLlamadaTerminaEnSeguida) {
    falsos::Entorno e;
    App app(e);
    app.arrancar();
    app.salir();
    app.salir();
    EXPECT_EQ(e.terminado, 1);
}

TEST_F(Arranque, SalirConUnaLlamadaQueCuelgaEnSeguida) {
    falsos::Entorno e;
    e.guardada = cuentaDePrueba();
    ConRegistro r(e.traza);
    App app(e);
    app.arrancar();
    app.alternarLlamada();
    e.traza.olvidar();
    app.salir();
    EXPECT_EQ(e.traza.pasos, (QStringList{"log [app] salir con la llamada abierta: se cuelga primero",
                                          "llamada colgar", "terminar"}));
    e.relojV.avanzar(4);
    EXPECT_EQ(e.terminado, 1);
}

TEST_F(Arranque, SalirConUnaLlamadaQueNoTerminaEsperaTresSegundos) {
    falsos::Entorno e;
    e.guardada = cuentaDePrueba();
    e.llamadaTerminaAlColgar = false;
    App app(e);
    app.arrancar();
    app.alternarLlamada();
    QPointer<falsos::Llamada> llamada = e.llamada;
    app.salir();
    app.salir();
    e.relojV.avanzar(2.9);
    EXPECT_EQ(e.terminado, 0);
    e.relojV.avanzar(0.1);
    EXPECT_EQ(e.terminado, 1);
    // A late end answers nothing more, and the usual end of a call does not run.
    ASSERT_TRUE(llamada);
    llamada->alTerminar(std::nullopt);
    EXPECT_EQ(e.terminado, 1);
    EXPECT_EQ(app.modo(), Modo::llamada);
}

// Where the panel shows no tray icon (as on the tests' bus: no tray host), a plain second start
// and a right click on the island offer the tray's whole menu; the first time, the island says why.
TEST_F(Arranque, SinBandejaElMenuLlegaPorUnaSegundaAperturaYPorLaIsla) {
    ASSERT_FALSE(Bandeja::disponible());
    falsos::Entorno e;
    e.guardada = cuentaDePrueba();
    Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
    Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
    App app(e);
    app.arrancar();
    auto* bandeja = app.bandeja();
    ASSERT_TRUE(bandeja);
    EXPECT_FALSE(bandeja->menu()->isVisible());

    app.recibirArgumentos({});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return bandeja->menu()->isVisible(); }));
    EXPECT_EQ(app.voz().aviso(),
              QStringLiteral("Tu barra no muestra iconos: haz clic derecho en la isla o abre Zentu AI "
                             "otra vez para ver su menú."));
    EXPECT_EQ(e.traza.cues().count("error"), 1);
    QStringList textos;
    for (QAction* a : bandeja->menu()->actions())
        if (!a->isSeparator()) textos << a->text();
    EXPECT_TRUE(textos.contains("Abrir Zentu AI")) << textos.join(" | ").toStdString();
    EXPECT_EQ(textos.last(), "Salir de Zentu AI");
    // The island shown with it waits while the owner chooses, well past the warning's time.
    e.relojV.avanzar(4.1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bandeja->menu()->isVisible());
    EXPECT_TRUE(app.voz().visible());
    EXPECT_FALSE(app.voz().aviso());
    e.relojV.avanzar(30);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bandeja->menu()->isVisible());
    bandeja->menu()->hide();
    e.relojV.avanzar(0.3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.voz().visible());

    // The island's right click: the same menu, not told again; what is chosen reaches the program.
    e.isla->alMenu(QPoint(40, 40));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return bandeja->menu()->isVisible(); }));
    EXPECT_EQ(e.traza.cues().count("error"), 1);
    bandeja->menu()->actions().last()->trigger();
    EXPECT_EQ(e.terminado, 1);
}

// The desktop keeps a default combination (as openbox keeps Alt+Espacio): the island says once,
// as the program starts, which key and where to pick another; the menu and the icon's tooltip
// offer the action without it. The others keep theirs.
TEST_F(Arranque, UnAtajoQueElEscritorioSeQuedaNoSeOfrece) {
    struct Caso {
        const char* que;
        std::vector<Combinacion> ocupadas;
        QString aviso;
        QString primera;
    };
    const std::vector<Caso> casos = {
        {"Alt+Espacio", {Atajos::porDefecto(Atajos::Cual::llamada)},
         "El escritorio se queda con Alt+Espacio: elige otra combinación para la llamada en Abrir Zentu AI › Atajos.",
         "Llamar a Zentu — O mantén Alt+Mayús+Espacio para una nota de voz"},
        {"tres",
         {Atajos::porDefecto(Atajos::Cual::llamada), Atajos::porDefecto(Atajos::Cual::conversacion),
          Atajos::porDefecto(Atajos::Cual::chat)},
         "El escritorio se queda con Alt+Espacio, Alt+Mayús+Espacio y Alt+Mayús+C: elige otras combinaciones para "
         "la llamada, la conversación y abrir el chat en Abrir Zentu AI › Atajos.",
         "Llamar a Zentu"},
        {"ninguna", {}, "", "Llamar a Zentu  Alt+Espacio — O mantén Alt+Mayús+Espacio para una nota de voz"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        for (int i = 1; i <= 5; ++i) Preferencias::almacen().remove(QStringLiteral("zentu.atajo.%1").arg(i));
        falsos::Entorno e;
        e.guardada = cuentaDePrueba();
        e.teclas.ocupadas = c.ocupadas;
        Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
        Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
        App app(e);
        app.arrancar();
        EXPECT_EQ(app.voz().aviso().value_or(QString()), c.aviso);
        EXPECT_EQ(e.traza.cues().count("error"), c.aviso.isEmpty() ? 0 : 1);
        auto* bandeja = app.bandeja();
        ASSERT_TRUE(bandeja);
        ASSERT_FALSE(bandeja->menu()->actions().isEmpty());
        EXPECT_EQ(bandeja->menu()->actions().first()->text(), c.primera);
        for (const Combinacion& o : c.ocupadas)
            EXPECT_FALSE(bandeja->ayuda().contains(o.texto())) << bandeja->ayuda().toStdString();
        // Said once: rebuilding the menu (here after an agents refresh) says nothing.
        e.widgets->alCambiarAgentes({});
        EXPECT_EQ(e.traza.cues().count("error"), c.aviso.isEmpty() ? 0 : 1);
        EXPECT_EQ(bandeja->menu()->actions().first()->text(), c.primera);
    }
}

}  // namespace
