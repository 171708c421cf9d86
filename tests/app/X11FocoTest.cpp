// Where the keyboard is, as a screen reader follows it over the accessibility bus, in the
// installed program paired with the demo service, keys typed through the desktop (xdotool on
// openbox's X server; under mutter and KWin the compositor's own input). In the settings'
// status pane the keyboard stays on the agent the owner chose while the pane reads the snapshot
// again, and the agent's bubble is worked with Space, Tab and Esc; when a card closes, the keyboard
// goes back to the chat, or to the other program's window the owner was in; when the chat closes
// (Esc, its button, its hot key), back to that other program's window. The settings open beside
// the chat, in front of it, and give the keyboard back to it when they close. On every desktop the
// windows a second start opens (as a terminal, or GNOME's own hot key, starts one) take the
// keyboard by themselves.
#include "comun/Ayudas.h"
#include "comun/BusAccesible.h"
#include "comun/Demo.h"
#include "comun/EscritorioDePrueba.h"
#include "comun/Instalado.h"
#include "comun/InstaladoConDemo.h"
#include "comun/SesionCompositor.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/conexion/Cuenta.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <memory>

namespace {

using pruebas::BusAccesible;
using pruebas::Lector;
using pruebas::Referencia;
using pruebas::SesionCompositor;
using pruebas::Escritorio;
using pruebas::nombre;
using Desktop = pruebas::EscritorioDePrueba;

// The last object that took the keyboard, as its focus event on the bus says: a popup (the
// agent's bubble) is not among the windows of the tree, but its focus events reach a screen reader.
class Focos : public QObject {
    Q_OBJECT
public:
    std::optional<Referencia> ultimo;
public Q_SLOTS:
    void cambio(const QDBusMessage& m) {
        const QList<QVariant> a = m.arguments();
        if (a.size() >= 2 && a[0].toString() == QLatin1String("focused") && a[1].toInt() == 1)
            ultimo = Referencia{m.service(), QDBusObjectPath(m.path())};
    }
};

// Listens on the bus for the events of `evento` ("object:state-changed:focused"), sent as
// `senal` of the object interface, into `oyente`'s slot `cambio`.
bool escuchar(QDBusConnection& bus, const QString& evento, const QString& senal, QObject* oyente) {
    if (!bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), senal, oyente, SLOT(cambio(QDBusMessage))))
        return false;
    QDBusMessage registrar = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                            QStringLiteral("/org/a11y/atspi/registry"),
                                                            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    registrar << evento;
    return bus.call(registrar, QDBus::Block, 5000).type() != QDBusMessage::ErrorMessage;
}

class X11Foco : public ::testing::TestWithParam<Escritorio> {
protected:
    void SetUp() override {
        if (GetParam() == Escritorio::openbox && !pruebas::EscritorioX11::disponible(false)) GTEST_SKIP() << "sin openbox";
        if (GetParam() == Escritorio::mutter && !SesionCompositor::disponible(SesionCompositor::Cual::mutter))
            GTEST_SKIP() << "sin mutter";
        if (GetParam() == Escritorio::kwin && !SesionCompositor::disponible(SesionCompositor::Cual::kwin)) GTEST_SKIP() << "sin KWin";
        escritorio_ = std::make_unique<Desktop>(GetParam());
        ASSERT_TRUE(escritorio_->arrancar()) << escritorio_->registro().toStdString();
        ASSERT_TRUE(bus_.arrancar());
        lector_ = std::make_unique<Lector>(bus_.bus());

        const QString instalado = pruebas::instalarYEnlazar(tmp_.path(), demo_, &zentu_);
        ASSERT_TRUE(instalado.isEmpty()) << instalado.toStdString();

        app_.setProcessEnvironment(entorno());
        pruebas::morirConLaPrueba(app_);
        app_.start(zentu_, {});
        ASSERT_TRUE(app_.waitForStarted(5000));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return vio("[pendientes] 1 dudas + 0 permisos"); }, 30000)) << registro_.toStdString();
        ASSERT_TRUE(pruebas::esperarHasta([&] { return (programa_ = lector_->aplicacion(app_.processId())).has_value(); }, 20000));
        // One program, one entry in a screen reader's list of programs: under GNOME the GTK that
        // Qt's theme loads would add a second, empty one.
        EXPECT_EQ(lector_->cuantasAplicaciones(app_.processId()), 1);
    }
    void TearDown() override {
        testigo_.terminar();
        if (app_.state() != QProcess::NotRunning) {
            app_.terminate();
            app_.waitForFinished(10000);
        }
        Llavero::borrar();
    }

    QProcessEnvironment entorno() const { return pruebas::entornoConDemo(escritorio_->entorno(), demo_); }
    bool vio(const QString& linea) { return pruebas::registroDice(app_, registro_, linea); }
    // A second start of the program hands its arguments to the running one.
    void pedir(const QString& orden) {
        int estado = -1;
        const QString dijo = pruebas::ejecutar(zentu_, {orden}, entorno(), &estado);
        ASSERT_EQ(estado, 0) << orden.toStdString() << ": " << dijo.toStdString();
    }
    std::optional<Lector::Foco> foco() { return lector_->foco(*programa_); }
    QString enfocado() {
        const auto f = foco();
        return f ? f->control.nombre : QString();
    }
    // The program's windows that show, with their roles, for messages.
    QString ventanas() {
        QStringList v;
        for (const Referencia& r : lector_->hijos(*programa_)) {
            const pruebas::Nodo n = lector_->leer(r);
            v << n.rol + " «" + n.nombre + "»" + (n.tiene(pruebas::kMostrado) ? "" : " (oculta)");
        }
        return v.join(", ");
    }
    QString ventanaEnfocada() {
        const auto f = foco();
        return f ? f->ventana : QString();
    }
    // Tab until the focused control passes `condicion`; the names passed on the way, for messages.
    bool tabularHasta(const std::function<bool(const Lector::Foco&)>& condicion, QStringList* pasos, int veces = 30) {
        for (int i = 0; i < veces; ++i) {
            if (const auto f = foco(); f && condicion(*f)) return true;
            const QString antes = enfocado();
            escritorio_->tecla(QStringLiteral("Tab"));
            if (!pruebas::esperarHasta([&] { return enfocado() != antes; }, 10000)) return false;
            *pasos << enfocado();
        }
        return false;
    }

    // Another program's window, where the owner works.
    void arrancarOtro() {
        const QString fallo = testigo_.arrancar(*escritorio_);
        ASSERT_TRUE(fallo.isEmpty()) << fallo.toStdString();
    }
    bool otroActivo() { return testigo_.activo(); }

    // The program's windows that show with the title `titulo`: their X11 ids.
    QStringList ventanasX(const QString& titulo) {
        const QString ids = escritorio_->x(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                                       QString::number(app_.processId()), QStringLiteral("--name"),
                                                                       QLatin1Char('^') + titulo + QLatin1Char('$')});
        QStringList r;
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) r << id.trimmed();
        return r;
    }
    QString ventanaX(const QString& titulo) { return ventanasX(titulo).value(0); }
    // The chat's window: the tallest of those titled «Zentu» (the island is the other one).
    QString chatX() {
        QString chat;
        for (const QString& id : ventanasX(QStringLiteral("Zentu")))
            if (chat.isEmpty() || cubre(id).height() > cubre(chat).height()) chat = id;
        return chat;
    }
    // What a window covers on the screen: the window's rectangle, less the margin a translucent
    // one keeps for its shadow (_GTK_FRAME_EXTENTS), plus the frame the window manager put round it.
    QRect cubre(const QString& id) {
        const QString info = escritorio_->x(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const auto numero = [&](const QString& clave) {
            const auto m = QRegularExpression(QRegularExpression::escape(clave) + QStringLiteral(":\\s*(-?\\d+)")).match(info);
            return m.hasMatch() ? m.captured(1).toInt() : 0;
        };
        QRect r(numero(QStringLiteral("Absolute upper-left X")), numero(QStringLiteral("Absolute upper-left Y")), numero(QStringLiteral("Width")),
                numero(QStringLiteral("Height")));
        const QString props = escritorio_->x(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("-notype"), QStringLiteral("_GTK_FRAME_EXTENTS"),
                                                                       QStringLiteral("_NET_FRAME_EXTENTS")});
        const auto margenes = [&](const char* nombre) {
            const auto m = QRegularExpression(QString::fromLatin1(nombre) + QStringLiteral(" = (\\d+), (\\d+), (\\d+), (\\d+)")).match(props);
            return m.hasMatch() ? QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt()) : QMargins();
        };
        return r.marginsRemoved(margenes("_GTK_FRAME_EXTENTS")).marginsAdded(margenes("_NET_FRAME_EXTENTS"));
    }
    // Whether the window manager stacks window `arriba` above window `abajo` (the order of
    // _NET_CLIENT_LIST_STACKING, bottom to top).
    bool encima(const QString& arriba, const QString& abajo) {
        const QString lista = escritorio_->x(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        const auto donde = [&](const QString& id) {
            return lista.indexOf(QRegularExpression(QStringLiteral("0x0*") + QString::number(id.toULongLong(), 16) + QStringLiteral("\\b")));
        };
        const qsizetype a = donde(arriba), b = donde(abajo);
        return a >= 0 && b >= 0 && a > b;
    }
    QString estados(const QString& id) {
        return escritorio_->x(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")});
    }

    std::unique_ptr<Desktop> escritorio_;
    pruebas::Testigo testigo_;
    BusAccesible bus_;
    std::unique_ptr<Lector> lector_;
    QTemporaryDir tmp_;
    QString colocado_, zentu_, registro_;
    Demo demo_;
    QProcess app_;
    std::optional<Referencia> programa_;
};

TEST_P(X11Foco, EnEstadoElFocoSeQuedaEnElAgenteYSuBurbujaSeUsaConTeclas) {
    pedir(QStringLiteral("--abrir-ventana"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return foco().has_value(); }, 20000)) << ventanas().toStdString();
    const QString ajustes = ventanaEnfocada();

    // Tab onto an agent's face: a button described by the agent's state.
    QStringList pasos;
    const auto esAgente = [&](const Lector::Foco& f) {
        const QString d = lector_->descripcion(f.ref);
        return f.ventana == ajustes &&
               (d.endsWith(QLatin1String(", Activo")) || d.endsWith(QLatin1String(", En pausa")) || d.contains(QLatin1String(", Atendiendo ")));
    };
    ASSERT_TRUE(tabularHasta(esAgente, &pasos)) << pasos.join(" → ").toStdString();
    const QString agente = enfocado();

    // The pane reads the snapshot again (every few seconds): a new question changes its figure of
    // what waits, seen as a label renamed over the bus.
    pruebas::OyenteNombres cambios;
    ASSERT_TRUE(escuchar(bus_.bus(), QStringLiteral("object:property-change:accessible-name"), QStringLiteral("PropertyChange"), &cambios));
    Focos focos;
    ASSERT_TRUE(escuchar(bus_.bus(), QStringLiteral("object:state-changed:focused"), QStringLiteral("StateChanged"), &focos));
    demo_.orden(QStringLiteral("duda"));
    ASSERT_TRUE(pruebas::esperarHasta([&] {
        for (const Referencia& r : cambios.cambiados) {
            const pruebas::Nodo n = lector_->leer(r);
            if (n.rol == QLatin1String("label") && n.nombre == QLatin1String("2")) return true;
        }
        return false;
    }, 30000)) << cambios.cambiados.size() << " cambios de nombre";
    EXPECT_EQ(enfocado(), agente);
    // And it stays there through the next readings.
    EXPECT_FALSE(pruebas::esperarHasta([&] { return enfocado() != agente; }, 2000)) << enfocado().toStdString();

    // Space opens the agent's bubble with the keyboard on its button; Tab stays in it; Esc closes
    // it and gives the keyboard back to the agent.
    escritorio_->tecla(QStringLiteral("space"));
    const auto ultimo = [&] { return focos.ultimo ? lector_->leer(*focos.ultimo).nombre : QString(); };
    const auto enBurbuja = [&] {
        const QString n = ultimo();
        return n == QLatin1String("Pausar") || n == QLatin1String("Reanudar");
    };
    ASSERT_TRUE(pruebas::esperarHasta(enBurbuja, 10000)) << ultimo().toStdString() << " en " << ventanas().toStdString();
    escritorio_->tecla(QStringLiteral("Tab"));
    EXPECT_FALSE(pruebas::esperarHasta([&] { return !enBurbuja(); }, 1000)) << ultimo().toStdString();
    escritorio_->tecla(QStringLiteral("Escape"));
    EXPECT_TRUE(pruebas::esperarHasta([&] { return enfocado() == agente && ventanaEnfocada() == ajustes; }, 10000))
        << ventanaEnfocada().toStdString() << " / " << enfocado().toStdString();
}

TEST_P(X11Foco, AlCerrarUnaTarjetaElFocoVuelveAlChatOALaVentanaDeAntes) {
    // Another program's window has the keyboard; a card opens over it, and Esc closes it: the
    // keyboard goes back to that window.
    arrancarOtro();
    ASSERT_FALSE(HasFatalFailure());
    const auto activo = [&] { return otroActivo(); };
    const QString& dijo = testigo_.dijo();
    pedir(QStringLiteral("zuzadari://creditos"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !activo(); }, 20000)) << dijo.toStdString() << " / " << ventanas().toStdString();
    escritorio_->tecla(QStringLiteral("Escape"));
    EXPECT_TRUE(pruebas::esperarHasta(activo, 10000)) << dijo.toStdString() << " / " << enfocado().toStdString();

    // With the chat open, a question's card answered with the keyboard gives the keyboard back to
    // the chat's composer.
    pedir(QStringLiteral("--abrir-chat"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return ventanaEnfocada() == QLatin1String("Zentu"); }, 20000))
        << ventanaEnfocada().toStdString() << " · " << ventanas().toStdString();
    pedir(QStringLiteral("zuzadari://duda/17"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return enfocado() == QLatin1String("Tu respuesta para el agente"); }, 20000))
        << enfocado().toStdString();
    QStringList pasos;
    ASSERT_TRUE(tabularHasta([](const Lector::Foco& f) { return f.control.nombre == QLatin1String("Solo el 5 %"); }, &pasos, 10))
        << pasos.join(" → ").toStdString();
    escritorio_->tecla(QStringLiteral("space"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !demo_.recibidas("POST", "/api/dudas/17/responder").isEmpty(); }, 20000));
    EXPECT_TRUE(pruebas::esperarHasta([&] { return ventanaEnfocada() == QLatin1String("Zentu"); }, 10000))
        << ventanaEnfocada().toStdString() << " / " << enfocado().toStdString();
    EXPECT_FALSE(activo()) << dijo.toStdString() << (vio("-"), registro_).toStdString();
}

TEST_P(X11Foco, CadaTarjetaCerradaSobreElChatLeDevuelveElTecladoAlChat) {
    // With the chat open, each card opened over it and closed each way there is gives the keyboard
    // back to the chat's composer, every time: rounds enough to catch a handover lost once in three.
    pedir(QStringLiteral("--abrir-chat"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return ventanaEnfocada() == QLatin1String("Zentu") && enfocado().startsWith("Escríbele a"); }, 20000))
        << ventanaEnfocada().toStdString() << " · " << enfocado().toStdString();
    const QString composer = enfocado();
    struct Cierre {
        const char* como;
        std::function<void(const QString& tarjeta)> cerrar;
    };
    const std::vector<Cierre> cierres{
        {"Esc", [&](const QString&) { escritorio_->tecla(QStringLiteral("Escape")); }},
        {"su botón",
         [&](const QString& tarjeta) {
             QStringList pasos;
             ASSERT_TRUE(tabularHasta([&](const Lector::Foco& f) { return f.ventana == tarjeta && f.control.nombre.startsWith(QLatin1String("Cerrar")); },
                                      &pasos))
                 << pasos.join(" → ").toStdString();
             escritorio_->tecla(QStringLiteral("space"));
         }},
        {"Alt+F4", [&](const QString&) { escritorio_->cerrarVentana(); }},
    };
    // Whether the window manager gave the window titled `titulo` the keyboard (a card whose body
    // has it holds no control that says so).
    const auto conTeclado = [&](const QString& titulo) {
        const QString id = ventanaX(titulo);
        if (id.isEmpty()) return false;
        const QString raiz = escritorio_->x(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        return raiz.trimmed().endsWith(QStringLiteral("0x") + QString::number(id.toULongLong(), 16));
    };
    const std::pair<const char*, const char*> tarjetas[] = {{"zuzadari://creditos", "Créditos de este mes"},
                                                            {"zuzadari://dia", "El día de tu negocio"},
                                                            {"zuzadari://agentes", "Tus agentes"}};
    for (int ronda = 1; ronda <= 3; ++ronda) {
        for (const Cierre& c : cierres) {
            const auto& [enlace, titulo] = tarjetas[size_t(ronda - 1)];
            SCOPED_TRACE(std::string(titulo) + ", cerrada con " + c.como + ", ronda " + std::to_string(ronda));
            pedir(QString::fromLatin1(enlace));
            ASSERT_TRUE(pruebas::esperarHasta([&] { return conTeclado(QString::fromUtf8(titulo)); }, 20000))
                << ventanaEnfocada().toStdString() << " · " << ventanas().toStdString();
            c.cerrar(QString::fromUtf8(titulo));
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(pruebas::esperarHasta([&] { return ventanaEnfocada() == QLatin1String("Zentu") && enfocado() == composer; }, 10000))
                << ventanaEnfocada().toStdString() << " / " << enfocado().toStdString() << " · " << (vio("-"), registro_).right(3000).toStdString();
        }
    }
}

TEST_P(X11Foco, AlCerrarElChatElTecladoVuelveALaVentanaDeAntes) {
    // The owner works in another program's window, opens the chat (a second start, as a terminal or
    // the desktop's own hot key starts it; the program's hot key), and closes it again each way
    // there is: the keyboard is back in that window, where what is typed next goes.
    arrancarOtro();
    ASSERT_FALSE(HasFatalFailure());
    struct Vuelta {
        const char* como;
        std::function<void()> abrir, cerrar;
    };
    const auto segundaVez = [&] { pedir(QStringLiteral("--abrir-chat")); };
    const std::vector<Vuelta> vueltas{
        {"Esc", segundaVez, [&] { escritorio_->tecla(QStringLiteral("Escape")); }},
        {"su botón", segundaVez,
         [&] {
             QStringList pasos;
             ASSERT_TRUE(tabularHasta(
                 [](const Lector::Foco& f) { return f.ventana == QLatin1String("Zentu") && f.control.nombre.startsWith(QLatin1String("Cerrar")); },
                 &pasos))
                 << pasos.join(" → ").toStdString();
             escritorio_->tecla(QStringLiteral("space"));
         }},
        {"su atajo", [&] { escritorio_->atajoDelChat(); }, [&] { escritorio_->atajoDelChat(); }},
    };
    for (const Vuelta& v : vueltas) {
        SCOPED_TRACE(v.como);
        // The program's own hot key is grabbed on the X server, which gets no keys while a Wayland
        // window has the keyboard; there the desktop's own hot key runs a second start, the roads above.
        if (escritorio_->compuesto() && std::string(v.como) == "su atajo") continue;
        v.abrir();
        ASSERT_TRUE(pruebas::esperarHasta([&] { return ventanaEnfocada() == QLatin1String("Zentu") && !otroActivo(); }, 20000))
            << ventanaEnfocada().toStdString() << " · " << testigo_.dijo().toStdString() << " · " << ventanas().toStdString()
            << (vio("-"), registro_).toStdString() << escritorio_->registro().right(4000).toStdString();
        v.cerrar();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(pruebas::esperarHasta([&] { return otroActivo() && ventanaX(QStringLiteral("Zentu")).isEmpty(); }, 10000))
            << testigo_.dijo().toStdString() << " · " << (vio("-"), registro_).toStdString();
    }
}

TEST_P(X11Foco, EscEnElChatDuranteUnTimbreDejaElTecladoEnContestar) {
    // The owner types in the chat; an agent calls. Esc closes the chat and hands the ringing island
    // the keyboard: what has it is «Contestar» (a screen reader names it), and Intro there answers.
    pedir(QStringLiteral("--abrir-chat"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return enfocado().startsWith(QStringLiteral("Escríbele a")); }, 20000))
        << enfocado().toStdString() << " · " << ventanas().toStdString();
    demo_.orden(QStringLiteral("llamar"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return vio(QStringLiteral("[entrante] suena: ")); }, 20000)) << registro_.toStdString();
    EXPECT_TRUE(enfocado().startsWith(QStringLiteral("Escríbele a"))) << "el timbre no se lleva el teclado";
    escritorio_->tecla(QStringLiteral("Escape"));
    EXPECT_TRUE(pruebas::esperarHasta([&] { return enfocado() == QLatin1String("Contestar"); }, 20000))
        << ventanaEnfocada().toStdString() << " «" << enfocado().toStdString() << "» · " << ventanas().toStdString();
    escritorio_->tecla(QStringLiteral("Return"));
    EXPECT_TRUE(pruebas::esperarHasta([&] { return vio(QStringLiteral("[entrante] contestada")); }, 20000))
        << (vio("-"), registro_).right(3000).toStdString();
}

TEST_P(X11Foco, LosAjustesSeAbrenJuntoAlChatDelanteYLeDevuelvenElTeclado) {
    // With the chat open the owner opens the settings: they come beside the chat, clear of it, and
    // in front with the keyboard; neither the chat nor the island floats above them any longer.
    pedir(QStringLiteral("--abrir-chat"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return ventanaEnfocada() == QLatin1String("Zentu"); }, 20000))
        << ventanaEnfocada().toStdString() << " · " << ventanas().toStdString();
    pedir(QStringLiteral("--abrir-ventana"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return ventanaEnfocada() == QLatin1String("Zentu AI"); }, 20000))
        << ventanaEnfocada().toStdString() << " · " << ventanas().toStdString();
    const QString chat = chatX(), ajustes = ventanaX(QStringLiteral("Zentu AI"));
    ASSERT_FALSE(chat.isEmpty() || ajustes.isEmpty()) << ventanas().toStdString();
    // (The window manager may still be framing the settings as they show.)
    QRect deChat, deAjustes;
    EXPECT_TRUE(pruebas::esperarHasta([&] {
        deChat = cubre(chat);
        deAjustes = cubre(ajustes);
        return !deChat.intersects(deAjustes);
    }, 5000)) << "chat " << deChat.x() << "," << deChat.y() << " " << deChat.width() << "×" << deChat.height() << ", ajustes "
              << deAjustes.x() << "," << deAjustes.y() << " " << deAjustes.width() << "×" << deAjustes.height();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return !estados(chat).contains(QLatin1String("_NET_WM_STATE_ABOVE")); }, 10000))
        << estados(chat).toStdString();
    // Nor does the island, which lies beneath them.
    QString isla;
    for (const QString& id : ventanasX(QStringLiteral("Zentu")))
        if (id != chat) isla = id;
    ASSERT_FALSE(isla.isEmpty()) << ventanas().toStdString();
    EXPECT_TRUE(pruebas::esperarHasta(
        [&] { return !estados(isla).contains(QLatin1String("_NET_WM_STATE_ABOVE")) && encima(ajustes, isla); }, 10000))
        << estados(isla).toStdString() << " · "
        << escritorio_->x(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}).toStdString();
    escritorio_->foto(QStringLiteral("ajustes-junto-al-chat-") + nombre(escritorio_->cual()));

    // Closed with the keyboard, the settings give it back to the chat, which floats again, and so
    // does the island.
    escritorio_->cerrarVentana();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return ventanaX(QStringLiteral("Zentu AI")).isEmpty() && ventanaEnfocada() == QLatin1String("Zentu"); }, 10000))
        << ventanaEnfocada().toStdString() << " · " << ventanas().toStdString();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return estados(chat).contains(QLatin1String("_NET_WM_STATE_ABOVE")); }, 10000))
        << estados(chat).toStdString();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return estados(isla).contains(QLatin1String("_NET_WM_STATE_ABOVE")); }, 10000))
        << estados(isla).toStdString();

    // The other way round: the settings show and the owner opens the chat, which comes in front of
    // them with the keyboard; a click on what still shows of the settings brings them forward, and
    // the chat no longer floats above them.
    escritorio_->tecla(QStringLiteral("Escape"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return ventanaX(QStringLiteral("Zentu")).isEmpty(); }, 10000)) << ventanas().toStdString();
    pedir(QStringLiteral("--abrir-ventana"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return ventanaEnfocada() == QLatin1String("Zentu AI"); }, 20000))
        << ventanaEnfocada().toStdString() << " · " << ventanas().toStdString();
    pedir(QStringLiteral("--abrir-chat"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return ventanaEnfocada() == QLatin1String("Zentu"); }, 20000))
        << ventanaEnfocada().toStdString() << " · " << ventanas().toStdString();
    const QString deNuevo = ventanaX(QStringLiteral("Zentu AI")), chatOtraVez = chatX();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return estados(chatOtraVez).contains(QLatin1String("_NET_WM_STATE_ABOVE")); }, 10000))
        << estados(chatOtraVez).toStdString();
    // Its title bar, left of the chat (the settings are centred, the chat under the island).
    deAjustes = cubre(deNuevo);
    deChat = cubre(chatOtraVez);
    const QPoint barra(deAjustes.left() + 30, deAjustes.top() + 8);
    ASSERT_FALSE(deChat.contains(barra)) << deChat.x() << "," << deChat.y() << " " << deChat.width() << "×" << deChat.height();
    vio("-");
    const qsizetype antesDelClic = registro_.size();
    escritorio_->clic(barra);
    EXPECT_TRUE(pruebas::esperarHasta([&] { return ventanaEnfocada() == QLatin1String("Zentu AI"); }, 10000))
        << ventanaEnfocada().toStdString() << " · " << ventanas().toStdString();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return !estados(chatOtraVez).contains(QLatin1String("_NET_WM_STATE_ABOVE")); }, 10000))
        << estados(chatOtraVez).toStdString() << " · tras el clic: " << (vio("-"), registro_.mid(antesDelClic)).toStdString();
    EXPECT_TRUE(pruebas::esperarHasta([&] { return encima(deNuevo, chatOtraVez); }, 10000))
        << escritorio_->x(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}).toStdString() << " ajustes "
        << deNuevo.toStdString() << " chat " << chatOtraVez.toStdString();
    escritorio_->foto(QStringLiteral("ajustes-delante-del-chat-") + nombre(escritorio_->cual()));
}

INSTANTIATE_TEST_SUITE_P(Escritorios, X11Foco, ::testing::Values(Escritorio::openbox, Escritorio::mutter, Escritorio::kwin),
                         [](const ::testing::TestParamInfo<Escritorio>& i) {
                             return std::string(nombre(i.param));
                         });

}  // namespace

#include "X11FocoTest.moc"
