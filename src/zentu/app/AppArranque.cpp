// Process entry, start-up, the switches read after launch, the login item, the morning summary
// and quitting.
#include "zentu/app/App.h"
#include "plataforma/base/PlataformaQt.h"

#include "compartido/EnlaceZentu.h"
#include "compartido/IconoAlPedirlo.h"
#include "compartido/Permisos.h"
#include "zentu/app/Entradas.h"
#include "zentu/app/PuenteAtajos.h"
#include "zentu/app/ServicioAtajos.h"
#include "zentu/app/EntornoEscritorio.h"
#include "zentu/app/Interruptores.h"
#include "zentu/captura/Captura.h"
#include "zentu/chat/Adjuntos.h"
#include "zentu/conexion/EnMiMac.h"
#include "zentu/conexion/ModeloEnlace.h"

#include "plataforma/base/CarpetaCache.h"
#include "plataforma/base/CarpetaPrivada.h"
#include "plataforma/base/Contenedor.h"
#include "plataforma/base/Relevo.h"
#include "plataforma/sesion/Automatizacion.h"
#include "plataforma/sesion/InstanciaUnica.h"
#include "plataforma/ventanas/Activacion.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"
#include "plataforma/base/Senales.h"
#include "plataforma/ventanas/Pantallas.h"
#include "plataforma/teclado/Teclado.h"
#include "zentu/voz/ProbarWS.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

const QString kPreguntaManana = QStringLiteral(
    "Buenos días. Dame el resumen de la mañana para escucharlo: cómo amaneció el negocio, lo que "
    "espera por mí y lo importante de hoy. Corto y sin listas largas.");

void imprimir(const QString& linea) {
    const QByteArray bytes = (linea + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

bool booleanoGuardado(const QString& clave, bool ausente) { return Preferencias::booleano(clave, ausente); }

// Every window carries it (_NET_WM_ICON), for the desktop's top bar and window switcher.
void ponerIconoDeVentanas() {
    QApplication::setWindowIcon(QIcon(new IconoAlPedirlo(QStringLiteral(":/icono/ai.zentu.voz.svg"))));
}

// When this process began (objects like this one are made before main runs): what promises a
// time from the start counts from here, not from when the window system was ready.
const std::chrono::steady_clock::time_point kInicioProceso = std::chrono::steady_clock::now();

}  // namespace

// ------------------------------------------------------------------ switches

namespace Interruptores {

std::optional<QString> valor(const QStringList& argumentos, const QString& interruptor) {
    const qsizetype i = argumentos.indexOf(interruptor);
    if (i < 0 || i + 1 >= argumentos.size()) return std::nullopt;
    return argumentos.at(i + 1);
}

Eleccion elegir(const QStringList& argumentos) {
    if (auto v = valor(argumentos, QStringLiteral("--captura"))) return {Previo::captura, *v};
    if (auto v = valor(argumentos, QStringLiteral("--captura-widgets"))) return {Previo::capturaWidgets, *v};
    if (argumentos.contains(QStringLiteral("--probar-ws"))) return {Previo::probarWs, {}};
    if (argumentos.contains(QStringLiteral("--sonar"))) return {Previo::sonar, {}};
    if (argumentos.contains(QStringLiteral("--enlazar-portapapeles"))) return {Previo::enlazarPortapapeles, {}};
    return {};
}

std::optional<Pedido> pedido(const QStringList& argumentos) {
    const auto tras = [&](const char* interruptor) {
        return valor(argumentos, QString::fromLatin1(interruptor)).value_or(QString());
    };
    using Que = Pedido::Que;
    if (argumentos.contains(QStringLiteral("--preguntar"))) return Pedido{Que::preguntar, tras("--preguntar"), {}};
    if (argumentos.contains(QStringLiteral("--llamar"))) return Pedido{Que::llamar, {}, {}};
    if (argumentos.contains(QStringLiteral("--abrir-chat"))) return Pedido{Que::abrirChat, {}, {}};
    if (argumentos.contains(QStringLiteral("--pendientes"))) return Pedido{Que::pendientes, {}, {}};
    if (argumentos.contains(QStringLiteral("--enviar-archivo")))
        return Pedido{Que::enviarArchivo, tras("--enviar-archivo"), tras("--mensaje")};
    return std::nullopt;
}

namespace {
const QString interruptorArchivos = QStringLiteral("--enviar-a-zentu");
const QString interruptorTexto = QStringLiteral("--enviar-texto");
}  // namespace

QStringList preparar(const QStringList& argumentos, const std::function<QString()>& leerEntrada,
                     const QString& carpeta) {
    const QString desde = carpeta.isEmpty() ? QDir::currentPath() : carpeta;
    QStringList r;
    bool archivos = false;
    for (qsizetype i = 0; i < argumentos.size(); ++i) {
        const QString& a = argumentos.at(i);
        if (a == interruptorArchivos) {
            archivos = true;
            r << a;
        } else if (a == interruptorTexto) {
            archivos = false;
            r << a << (leerEntrada ? leerEntrada() : QString());
        } else if (archivos && !a.startsWith(QLatin1String("--"))) {
            // The running program has another working folder.
            r << (a.startsWith(QLatin1String("file://")) ? QUrl(a).toLocalFile() : Entradas::absoluta(a, desde));
        } else {
            archivos = false;
            r << a;
        }
    }
    return r;
}

std::optional<Envio> envio(const QStringList& argumentos) {
    Envio e;
    bool hay = false;
    const qsizetype i = argumentos.indexOf(interruptorArchivos);
    if (i >= 0) {
        hay = true;
        for (qsizetype j = i + 1; j < argumentos.size() && !argumentos.at(j).startsWith(QLatin1String("--")); ++j)
            e.archivos << argumentos.at(j);
    }
    const qsizetype t = argumentos.indexOf(interruptorTexto);
    if (t >= 0 && t + 1 < argumentos.size()) {
        hay = true;
        e.texto = argumentos.at(t + 1);
    }
    if (!hay) return std::nullopt;
    return e;
}

Arranque arranque(const QStringList& argumentos) {
    const auto tiene = [&](const char* interruptor) { return argumentos.contains(QString::fromLatin1(interruptor)); };
    const auto tras = [&](const char* interruptor) { return valor(argumentos, QString::fromLatin1(interruptor)); };
    Arranque a;
    a.abrir = tiene("--abrir");
    a.soloIsla = tiene("--solo-isla");
    a.chat = tiene("--chat");
    a.abrirVentana = tiene("--abrir-ventana");
    a.enlazarPortapapeles = tiene("--enlazar-portapapeles");
    a.probarAdjuntos = tiene("--probar-adjuntos");
    for (const QString& x : argumentos)
        if (x.startsWith(QLatin1String("zuzadari:"), Qt::CaseInsensitive)) a.enlaces << x;
    a.desdeWidget = tiene(EnlaceZentu::kDesdeWidget);
    a.envio = envio(argumentos);
    a.probarAtajo = tras("--probar-atajo");
    a.probarEnvio = tras("--probar-envio");
    a.probarConversacion = tras("--probar-conversacion");
    return a;
}

bool sinPantalla(Previo previo) {
    return previo == Previo::captura || previo == Previo::capturaWidgets || previo == Previo::probarWs ||
           previo == Previo::sonar;
}

QString nombreCue(int indice) {
    static const char* const nombres[] = {"enviado", "llego", "hecho", "descartado", "captura", "recibido", "error"};
    return indice >= 0 && indice < 7 ? QString::fromLatin1(nombres[indice]) : QString();
}

}  // namespace Interruptores

namespace {

constexpr Sonidos::Cual kDemo[] = {Sonidos::Cual::enviado, Sonidos::Cual::llego,    Sonidos::Cual::hecho,
                                   Sonidos::Cual::descartado, Sonidos::Cual::captura, Sonidos::Cual::recibido,
                                   Sonidos::Cual::error};

int sonar() {
    Sonidos sonidos;
    for (int i = 0; i < 7; ++i) {
        QTimer::singleShot(static_cast<int>(i * 1100), &sonidos, [&sonidos, i] {
            imprimir(QStringLiteral("▶︎ ") + Interruptores::nombreCue(i));
            sonidos.tocar(kDemo[i]);
        });
    }
    QTimer::singleShot(8200, qApp, [] { QCoreApplication::exit(0); });
    return QCoreApplication::exec();
}

// What the clipboard offers for pairing: nothing at all, something that is neither text nor an
// image, or something to try.
enum class Portapapeles { vacio, sinCodigo, algo };

Portapapeles queHayEnElPortapapeles() {
    const QMimeData* datos = QGuiApplication::clipboard()->mimeData();
    if (!datos || datos->formats().isEmpty()) return Portapapeles::vacio;
    if (!ModeloEnlace::imagenDe(*datos).isNull()) return Portapapeles::algo;
    if (!datos->hasText()) return Portapapeles::sinCodigo;
    return datos->text().trimmed().isEmpty() ? Portapapeles::vacio : Portapapeles::algo;
}

int enlazarPortapapeles() {
    ModeloEnlace modelo;
    bool terminado = false;
    auto terminar = [&terminado](const QString& linea, int estado) {
        if (std::exchange(terminado, true)) return;
        imprimir(linea);
        QCoreApplication::exit(estado);
    };
    QTimer limite;
    modelo.alEnlazar = [&terminar, &limite](const Cuenta& c) {
        // The service has answered: what follows waits on the keyring, which may ask the owner
        // to unlock it, and is no longer the service's 15 s.
        limite.stop();
        if (const auto fallo = Llavero::guardar(c)) {
            terminar(QStringLiteral("FALLO ") + *fallo, 1);
            return fallo;
        }
        terminar(QStringLiteral("ENLAZADA ") + c.url + QStringLiteral(" · ") + c.correo, 0);
        // A program already running takes the new account at once (it reads it from the keyring).
        InstanciaUnica(QString::fromLatin1(Contenedor::nombre)).entregar({QStringLiteral("--enlazar-portapapeles")});
        return std::optional<QString>();
    };
    // A text that is no code, an image without one, a refused redemption: said as soon as known.
    auto siFallo = [&modelo, &terminar] {
        if (modelo.mensaje() && !modelo.ocupado()) terminar(QStringLiteral("FALLO ") + *modelo.mensaje(), 1);
    };
    QObject::connect(&modelo, &ModeloEnlace::mensajeCambio, &modelo, siFallo);
    QObject::connect(&modelo, &ModeloEnlace::ocupadoCambio, &modelo, siFallo);

    // The promised 15 s from the start, never less: a coarse timer may fire up to 5 % early, so
    // a precise one, and one that looks at the clock once more before it gives up.
    limite.setTimerType(Qt::PreciseTimer);
    limite.setSingleShot(true);
    auto quedan = [] {
        const auto pasado =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kInicioProceso);
        return std::max<qint64>(0, 15000 - pasado.count());
    };
    QObject::connect(&limite, &QTimer::timeout, &modelo, [&] {
        if (const qint64 ms = quedan(); ms > 0) return limite.start(int(ms));
        terminar(QStringLiteral("FALLO ") +
                     modelo.mensaje().value_or(QStringLiteral("Zentu no contestó en 15 s; no se enlazó.")),
                 1);
    });
    limite.start(int(quedan()));
    // The clipboard is read once the event loop runs, as the desktop hands it over then.
    QTimer::singleShot(0, &modelo, [&] {
        switch (queHayEnElPortapapeles()) {
        case Portapapeles::vacio: return terminar(QStringLiteral("FALLO El portapapeles está vacío."), 1);
        case Portapapeles::sinCodigo:
            return terminar(QStringLiteral("FALLO El portapapeles no tiene un código de enlace."), 1);
        case Portapapeles::algo: modelo.pegar(); return;
        }
    });
    return QCoreApplication::exec();
}

}  // namespace

int App::main(int argc, char** argv) {
    PlataformaQt::SinPuenteGtk sinPuenteGtk;
    QApplication aplicacion(argc, argv);
    sinPuenteGtk.soltar();
    QApplication::setApplicationName(QStringLiteral("zentu"));
    QApplication::setDesktopFileName(QStringLiteral("ai.zentu.voz"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The one reading of the command line: every part gets what it needs from here.
    const QStringList argumentos = QCoreApplication::arguments();
    Permiso::argumentos = argumentos;

    const auto eleccion = Interruptores::elegir(argumentos);
    // The tray program takes its window icon once its tray item shows (arrancar).
    if (eleccion.previo != Interruptores::Previo::ninguno) ponerIconoDeVentanas();
    switch (eleccion.previo) {
    case Interruptores::Previo::captura: Captura::hacer(eleccion.valor); return 0;
    case Interruptores::Previo::capturaWidgets: Captura::widgets(eleccion.valor); return 0;
    case Interruptores::Previo::probarWs: return ProbarWS::correr();
    case Interruptores::Previo::sonar: return sonar();
    case Interruptores::Previo::enlazarPortapapeles: return enlazarPortapapeles();
    case Interruptores::Previo::ninguno: break;
    }

    // Automation switches talk to the running program and print its answer.
    if (const auto pedido = Interruptores::pedido(argumentos)) {
        QTextStream salida(stdout), error(stderr);
        ClienteAutomatizacion cliente(ClienteAutomatizacion::delBusDeSesion());
        return ClienteAtajos::ejecutar(*pedido, salida, error, cliente);
    }
    // Text sent on standard input is read here, before the arguments may go to the running copy.
    const QStringList preparados = Interruptores::preparar(argumentos, [] {
        QFile entrada;
        if (!entrada.open(stdin, QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(entrada.readAll());
    });

    // Automation is on the bus before the name is: whoever finds the program running gets its
    // answer (once start-up is over), never a program that does not know its own interface.
    ServicioAtajos servicio(PuenteAtajos::compartido());
    const bool conAutomatizacion = servicio.registrar();

    // One program per desktop session: a second start hands its arguments to the first.
    InstanciaUnica instancia(QString::fromLatin1(Contenedor::nombre));
    if (!instancia.reclamar()) {
        servicio.quitar();
        const bool entregado = instancia.entregar(preparados.mid(1), Activacion::paraEntregar());
        if (!entregado) Registro::escribir(QStringLiteral("[app] otra copia ya corre y no respondió"));
        return 0;
    }
    if (!conAutomatizacion) Registro::escribir(QStringLiteral("[atajos] sin bus de sesión: sin automatización"));

    EntornoEscritorio entorno;
    const Interruptores::Arranque arranque = Interruptores::arranque(preparados.mid(1));
    entorno.probarAdjuntos = arranque.probarAdjuntos;
    App app(entorno, arranque);
    instancia.alRecibir = [&app](const QStringList& recibidos) { app.recibirArgumentos(recibidos); };
    instancia.alActivar = [](const QString& token) { Activacion::entregada(token); };
    Senales::alTerminar([&app] { app.salir(); });
    QTimer::singleShot(0, &app, [&app, &servicio] {
        app.arrancar();
        servicio.listo();
    });
    QCoreApplication::exec();
    return 0;
}

// ------------------------------------------------------------------ the object

App::App(Entorno& entorno, Interruptores::Arranque arranque, QObject* padre)
    : QObject(padre),
      entorno_(entorno),
      reloj_(entorno.reloj()),
      sonidos_(entorno.sonidos()),
      arranque_(std::move(arranque)) {
    connect(&EsquemaColor::sistema(), &EsquemaColor::cambio, this, [this] { rehacerTarjeta(); });
    // A setting the disk did not take would be lost at quit without a word.
    QPointer<App> yo(this);
    Preferencias::alNoGuardar([yo](const QString& texto) {
        if (yo) yo->mostrarAviso(texto);
    });
    atarTimbre();
}

App::~App() {
    // The components' callbacks hold App weakly; they go before the fields do.
    terminarEnVivo();
    QDir(carpetaTemporal()).removeRecursively();
}

void App::despues(double segundos, std::function<void()> accion) {
    std::erase_if(diferidos_, [](const Temporizador& t) { return !t.activo(); });
    diferidos_.push_back(reloj_.programar(segundos, this, std::move(accion)));
}

template <typename T> void App::soltar(std::unique_ptr<T>& p) {
    // Released on a later turn: the component may be inside one of its own callbacks.
    if (T* x = p.release()) x->deleteLater();
}
template void App::soltar(std::unique_ptr<PuertoCanal>&);
template void App::soltar(std::unique_ptr<PuertoChat>&);
template void App::soltar(std::unique_ptr<PuertoConversacion>&);
template void App::soltar(std::unique_ptr<PuertoPendientes>&);
template void App::soltar(std::unique_ptr<PuertoWidgets>&);
template void App::soltar(std::unique_ptr<PuertoEnMiMac>&);
template void App::soltar(std::unique_ptr<PuertoPanelChat>&);

QString App::carpetaTemporal() const {
    // In the program's private folder (0700), one folder per process: another copy's captures
    // (a test run beside this one) are never touched.
    const QString base = CarpetaPrivada::ruta().value_or(QDir::tempPath());
    const QString ruta = base + QStringLiteral("/zonas-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(ruta);
    QFile::setPermissions(ruta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return ruta;
}

void App::limpiarCapturasViejas() {
    const auto base = CarpetaPrivada::ruta();
    if (!base) return;
    const QDir carpeta(*base);
    for (const QString& nombre : carpeta.entryList({QStringLiteral("zonas-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString pid = nombre.mid(6);
        // Left by a process that is gone: nobody will send those captures any more.
        if (!QFileInfo::exists(QStringLiteral("/proc/") + pid)) QDir(carpeta.filePath(nombre)).removeRecursively();
    }
}

// ------------------------------------------------------------------ start-up

void App::recortarCaches() {
    // Opened attachments and long texts, and the files the service had this computer open, stay
    // only a while. Walked by a worker: a large cache must not hold up the start.
    const QStringList carpetas{Adjuntos::carpeta(), EnMiMac::lugares().cache};
    Relevo::aTrabajador([carpetas, ahora = reloj_.ahora()] {
        for (const QString& c : carpetas) {
            const CarpetaCache::Recorte r = CarpetaCache::recortar(c, ahora);
            if (r.archivos > 0)
                Registro::escribir(QStringLiteral("[app] caché %1: %2 archivos viejos fuera (%3 KB)")
                                       .arg(c)
                                       .arg(r.archivos)
                                       .arg((r.bytes + 1023) / 1024));
        }
    });
}

void App::arrancar() {
    // The tray item comes first: it is what tells the owner the program is there. Its menu names
    // the hot keys as if they all worked and no account until both are known below, where it is
    // built again in this same turn, before the panel can read it. The account waits on the
    // keyring: it is not the tray's, and it comes before any window shows.
    montarMenu();
    ponerIconoDeVentanas();
    cuenta_ = entorno_.leerCuenta();
    llaveroBloqueado_ = !cuenta_ && entorno_.llaveroBloqueado();

    limpiarCapturasViejas();
    recortarCaches();
    crearActualizaciones();
    // On this desktop the text fields carry the standard editing keys themselves; there is no
    // application menu bar to hold an Edit menu.
    sonidos_.escribirSonidoDeAviso();
    abrirAlIniciarSesionPrimeraVez();

    QPointer<App> yo(this);
    auto con = [yo](void (App::*metodo)()) {
        return [yo, metodo] {
            if (yo) (yo.data()->*metodo)();
        };
    };
    AccionesIsla acciones;
    acciones.silenciar = con(&App::alternarSilencio);
    acciones.terminar = con(&App::terminar);
    acciones.verEnChat = con(&App::alternarChat);
    acciones.contestar = [yo] {
        if (yo) yo->timbre_.contestar();
    };
    acciones.rechazar = [yo] {
        if (yo) yo->timbre_.rechazar();
    };
    acciones.notaDeVoz = con(&App::notaDeVoz);
    acciones.conversar = con(&App::conversarDesdeElChat);
    acciones.soltarArchivo = [yo](const QString& ruta) {
        if (yo) yo->soltarArchivo(ruta);
    };
    panel_ = entorno_.crearIsla(voz_, std::move(acciones));

    panel_->cambiarEscala(voz_.escala());
    // The handler also gets the current value once, as it is made.
    double ultima = voz_.escala();
    escalaCambiada(ultima);
    connect(&voz_, &EstadoVoz::escalaCambio, this, [this, ultima]() mutable {
        if (voz_.escala() == ultima) return;
        ultima = voz_.escala();
        escalaCambiada(ultima);
    });
    panel_->alTeclear = [yo](const QKeyEvent& e) { return yo ? yo->tecla(e) : false; };
    panel_->alMover = con(&App::islaMovida);
    panel_->alTomarTeclado = [yo] {
        if (yo && yo->chatTrasLaIsla_) yo->retirarChat(true);
    };
    // After the island's own answer to the same change, which it follows from its creation on.
    Pantallas::seguir(this, [this] { pantallasCambiaron(); });
    // A notice or a ring grows a bubble under the pill: the open chat below it moves clear of it
    // while it shows, and back.
    connect(&voz_, &EstadoVoz::avisoCambio, this, &App::recolocarChat);
    connect(&voz_, &EstadoVoz::timbreCambio, this, &App::recolocarChat);
    // Where the panel shows no tray icon, the island carries the tray's menu.
    panel_->alMenu = [yo](QPoint donde) {
        if (yo && !yo->hayBandeja()) yo->menuSinBandeja(donde);
    };

    atajos_ = entorno_.crearAtajos([yo](Atajos::Cual c) { if (yo) yo->atajoPulsado(c); },
                                 [yo](Atajos::Cual c) { if (yo) yo->atajoSoltado(c); });
    entorno_.instalarAcorde(con(&App::acordePulsado), con(&App::acordeSoltado), con(&App::acordeCancelado));

    montarMenu();
    // The menu names each hot key as it works now: a key recorded or reset (while the settings
    // stay open), one the desktop took or gave back, and the layout the keyboard types in.
    if (atajos_)
        atajos_->alCambiarRegistro = [yo] {
            if (yo) yo->montarMenuLuego();
        };
    Teclado::alCambiarDisposicion(this, [yo] {
        if (yo) yo->montarMenuLuego();
    });
    if (!hayBandeja()) Registro::escribir(QStringLiteral("[app] el escritorio no muestra iconos en la barra"));
    avisarAtajosOcupados();
    // The pairing model (with its camera session) is made when the pairing window first needs
    // it: a paired program never pays for it. It is bound to enlazada() as it is made.
    instalarServicios();

    // Whichever component hears the service refuse the token in use, the program unpairs once.
    // Acted on in a later turn: the request that heard it first ends as its caller expects.
    API::observarSesionVencida([yo](const Cuenta& de) {
        if (!yo) return;
        QMetaObject::invokeMethod(
            yo.data(),
            [yo, de] {
                if (!yo || !yo->cuenta_ || yo->cuenta_->url != de.url || yo->cuenta_->token != de.token) return;
                yo->sesionVencida(ErrorZentu::sesionVencida().descripcion());
            },
            Qt::QueuedConnection);
    });

    if (cuenta_) {
        asegurarChat();
        if (arranque_.abrir) alternarLlamada();
    } else if (llaveroBloqueado_) {
        // The account is there, out of reach: pairing again would spend a code and revoke it.
        mostrarAviso(kLlaveroBloqueado);
    } else {
        abrirEnlace();
    }

    if (arranque_.soloIsla) {
        voz_.setFase(Fase::escuchando);
        voz_.nivelBruto = 0.5;
        panel_->colocar();
        panel_->mostrar();
        voz_.setVisible(true);
    }
    if (arranque_.chat) alternarChat();
    if (const auto& e = arranque_.envio) recibirEnvio(e->archivos, e->texto);
    if (!arranque_.enlaces.isEmpty())
        abrirEnlaces(arranque_.enlaces, arranque_.desdeWidget ? Entradas::Origen::widget : Entradas::Origen::argumentos);
    if (const auto& v = arranque_.probarAtajo) probarAtajo(*v);
    if (const auto& v = arranque_.probarEnvio) {
        if (asegurarChat()) probarEnvio(*v);
    }
    if (const auto& v = arranque_.probarConversacion) preguntarEnVoz(*v);

    entorno_.observarDespertar([yo] {
        if (yo) yo->quizasResumenDeLaManana(6);
    });
    quizasResumenDeLaManana(12);
    if (arranque_.abrirVentana) despues(1.0, [this] { abrirAjustes(); });

    Registro::escribir(QStringLiteral("[app] lista · cuenta=") + (cuenta_ ? cuenta_->url : QStringLiteral("ninguna")) +
                       QStringLiteral(" · abre al iniciar sesión: ") +
                       (entorno_.alIniciarSesion() ? QStringLiteral("true") : QStringLiteral("false")) +
                       QStringLiteral(" · tamaños de widgets: ") + entorno_.tamanosDeWidgets());
}

void App::recibirArgumentos(const QStringList& recibidos) {
    const Interruptores::Arranque pide = Interruptores::arranque(recibidos);
    if (!pide.enlaces.isEmpty())
        abrirEnlaces(pide.enlaces, pide.desdeWidget ? Entradas::Origen::widget : Entradas::Origen::argumentos);
    if (const auto& e = pide.envio) recibirEnvio(e->archivos, e->texto);
    if (pide.abrir && cuenta_ && modo_ != Modo::llamada) alternarLlamada();
    if (pide.chat) alternarChat();
    if (pide.abrirVentana) abrirAjustes();
    // A second start paired this computer from the clipboard and stored the account: it is taken
    // up here as a pairing in the window would be.
    if (pide.enlazarPortapapeles) {
        const std::optional<Cuenta> guardada = entorno_.leerCuenta();
        if (guardada && guardada != cuenta_) enlazada(*guardada);
    }
    // A plain second start from the menu shows what the first one would: the pairing window
    // without an account; and where the panel shows no tray icon, the tray's menu.
    if (recibidos.isEmpty()) {
        if (!cuenta_ && llaveroBloqueado_) desbloquearLlavero();
        else if (!cuenta_) abrirEnlace();
        if (!hayBandeja()) menuSinBandeja();
    }
}

// ------------------------------------------------------------------ switch tests

void App::probarAtajo(QString texto) {
    despues(4, [this, texto] { probarAtajoTarea(texto); });
}

QCoro::Task<void> App::probarAtajoTarea(QString texto) {
    QPointer<App> yo(this);
    const double inicio = reloj_.segundos();
    std::optional<QString> respuesta;
    if (puentePreguntar_) {
        auto tarea = puentePreguntar_(texto);
        respuesta = (co_await std::move(tarea)).respuesta;
        if (!yo) co_return;
    }
    const int transcurrido = static_cast<int>(reloj_.segundos() - inicio);
    Registro::escribir(QStringLiteral("[atajos] prueba en %1s: ").arg(transcurrido) +
                       respuesta.value_or(QStringLiteral("SIN RESPUESTA")));
    int total = -1;
    int dudas = -1;
    if (puentePendientes_) {
        const auto [t2, d] = puentePendientes_();
        total = t2;
        dudas = static_cast<int>(d.size());
    }
    Registro::escribir(QStringLiteral("[atajos] pendientes: %1 · dudas: %2").arg(total).arg(dudas));
}

QCoro::Task<void> App::probarEnvio(QString ruta) {
    QPointer<App> yo(this);
    QPointer<PuertoChat> c(chat_.get());
    if (!c) co_return;
    auto resultado = co_await c->enviarArchivo(
        QFileInfo(ruta).absoluteFilePath(),
        QStringLiteral("Prueba de adjunto desde la app de Linux. No hace falta hacer nada con él."));
    if (!yo) co_return;
    Registro::escribir(QStringLiteral("[chat] prueba de envío: ") + resultado.value_or(QStringLiteral("enviado")));
}

// ------------------------------------------------------------------ login item

void App::abrirAlIniciarSesionPrimeraVez() {
    const QString clave = QStringLiteral("zentu.inicioRegistrado");
    if (booleanoGuardado(clave, false)) return;
    // Set before trying: a failed first attempt is not repeated at the next launch.
    Preferencias::almacen().setValue(clave, true);
    abrirAlIniciarSesion(true);
}

void App::abrirAlIniciarSesion(bool si) {
    if (auto fallo = entorno_.abrirAlIniciarSesion(si)) {
        Registro::escribir(QStringLiteral("[inicio] no se pudo cambiar: ") + *fallo);
        return;
    }
    Registro::escribir(QStringLiteral("[inicio] abrir al iniciar sesión: ") + (si ? QStringLiteral("sí") : QStringLiteral("no")) +
                       QStringLiteral(" · estado ") + QString::number(entorno_.alIniciarSesion() ? 1 : 0));
}

// ------------------------------------------------------------------ morning summary

bool App::resumenDeLaManana() { return booleanoGuardado(QStringLiteral("zentu.resumenManana"), true); }

void App::quizasResumenDeLaManana(double espera) {
    despues(espera, [this] { comprobarResumen(); });
}

void App::comprobarResumen() {
    if (!resumenDeLaManana() || !cuenta_) return;
    const QDateTime ahora = reloj_.ahora().toLocalTime();
    const int hora = ahora.time().hour();
    if (hora < 6 || hora >= 12) return;
    const QString hoy = ahora.date().toString(Qt::ISODate);
    const QString clave = QStringLiteral("zentu.resumenDado");
    if (Preferencias::almacen().value(clave).toString() == hoy) return;
    if (modo_ != Modo::ninguno || !chat_) return;
    // Starting a conversation declines a ringing call: the summary waits for the next check
    // rather than hanging up on an agent who is calling.
    if (timbre_.sonando()) return;
    // Stored before asking: the summary is tried at most once a day.
    Preferencias::almacen().setValue(clave, hoy);
    Registro::escribir(QStringLiteral("[mañana] resumen de la mañana"));
    preguntarEnVoz(kPreguntaManana);
}

void App::preguntarEnVoz(const QString& texto) {
    empezarConversacion();
    if (!conversacion_) return;
    conversacion_->cancelar(true);
    modo_ = Modo::conversacion;
    actualizarModoChat();
    conversacion_->preguntar(texto);
}

// ------------------------------------------------------------------ quitting

void App::salir() {
    if (saliendo_) return;
    saliendo_ = true;
    if (!llamada_) {
        respondido_ = true;
        entorno_.terminarProceso();
        return;
    }
    Registro::escribir(QStringLiteral("[app] salir con la llamada abierta: se cuelga primero"));
    QPointer<App> yo(this);
    auto responder = [yo] {
        if (!yo || yo->respondido_) return;
        yo->respondido_ = true;
        yo->entorno_.terminarProceso();
    };
    // The usual end-of-call handling does not run: the program is going.
    llamada_->alTerminar = [responder](std::optional<ErrorLlamada>) { responder(); };
    despues(3.0, responder);
    llamada_->colgar();
}
