#include "zentu/app/ServicioAtajos.h"
#include "zentu/app/Interruptores.h"
#include "zentu/app/Puertas.h"
#include "plataforma/sesion/AlmacenSecreto.h"
#include "zentu/conexion/Cuenta.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QPointer>

#include <unistd.h>

namespace {

// Runs an action that may wait and sends its answer when it has one.
QCoro::Task<void> contestarLuego(QCoro::Task<ResultadoAtajo> tarea, QDBusConnection conexion, QDBusMessage pedido,
                                 bool conValor) {
    const ResultadoAtajo r = co_await std::move(tarea);
    QDBusMessage respuesta = r.ok ? pedido.createReply(r.texto) : pedido.createErrorReply(ServicioAtajos::nombreError(), r.texto);
    if (r.ok && conValor) respuesta << r.valor;
    conexion.send(respuesta);
}

QCoro::Task<ResultadoAtajo> ya(ResultadoAtajo r) { co_return r; }

}  // namespace

ServicioAtajos::ServicioAtajos(PuenteAtajos& puente, QObject* padre) : QObject(padre), puente_(puente) {}

bool ServicioAtajos::registrar(QDBusConnection conexion) {
    return conexion.registerObject(camino(), this, QDBusConnection::ExportAllSlots);
}

void ServicioAtajos::listo() {
    listo_ = true;
    for (auto& f : std::exchange(enEspera_, {})) f();
}

QString ServicioAtajos::atender(std::function<QCoro::Task<ResultadoAtajo>()> accion, bool conValor) {
    setDelayedReply(true);
    auto correr = [accion = std::move(accion), conexion = connection(), pedido = message(), conValor] {
        contestarLuego(accion(), conexion, pedido, conValor);
    };
    if (listo_)
        correr();
    else
        enEspera_.push_back(std::move(correr));
    return {};
}

QString ServicioAtajos::Preguntar(const QString& pregunta) {
    return atender([p = &puente_, pregunta] { return p->preguntarAZentu(pregunta); });
}

QString ServicioAtajos::Llamar() {
    return atender([p = &puente_] { return p->llamarAZentu(); });
}

QString ServicioAtajos::AbrirChat() {
    return atender([p = &puente_] { return ya(p->abrirChatDeZentu()); });
}

QString ServicioAtajos::VerPendientes(int&) {
    return atender([p = &puente_] { return ya(p->verPendientesDeZentu()); }, true);
}

QString ServicioAtajos::EnviarArchivo(const QString& ruta, const QString& mensaje) {
    // Only the caller knows its working folder; and Qt would read a name that begins with ":"
    // from the program's own resources.
    if (!ruta.startsWith(QLatin1Char('/')))
        return atender([ruta] { return ya(ResultadoAtajo{false, QStringLiteral("No se pudo leer ") + ruta, 0}); });
    return atender([p = &puente_, ruta, mensaje] { return p->enviarArchivoAZentu(ruta, mensaje); });
}

namespace ClienteAtajos {

namespace {

const QStringList interruptores = {QStringLiteral("--preguntar"), QStringLiteral("--llamar"),
                                   QStringLiteral("--abrir-chat"), QStringLiteral("--pendientes"),
                                   QStringLiteral("--enviar-archivo")};

// An answer to a question may take 90 s; a file up to 180 s to go out.
constexpr int esperaPregunta = 95 * 1000;
constexpr int esperaArchivo = 200 * 1000;
// A call answers once it is connected or has failed; its own wait ends after 30 s.
constexpr int esperaLlamada = 40 * 1000;
constexpr int esperaCorta = 10 * 1000;
// The longest a question waits for a starting program to take its name (it takes it early, before
// its windows); short, so that a process taken for a starting one by mistake costs little.
constexpr int esperaArranque = 8 * 1000;

// Another zentu of this user that is starting as the tray program (the same executable, with no
// switch that asks it or runs instead of it). From the moment it runs until it owns its bus name,
// a question must wait for it: it is not closed.
bool otroArrancando() {
    const QString propio = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString yo = QString::number(QCoreApplication::applicationPid());
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QStringList procesos = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : procesos) {
        if (pid == yo || !pid.front().isDigit()) continue;
        const QString carpeta = QStringLiteral("/proc/") + pid;
        if (QFileInfo(carpeta).ownerId() != ::getuid()) continue;
        // Unreadable for another user's process and for one that has ended (a zombie).
        if (propio.isEmpty() || QFileInfo(carpeta + QStringLiteral("/exe")).symLinkTarget() != propio) continue;
        QFile linea(carpeta + QStringLiteral("/cmdline"));
        if (!linea.open(QIODevice::ReadOnly)) continue;
        QStringList argumentos;
        for (const QByteArray& a : linea.readAll().split('\0'))
            if (!a.isEmpty()) argumentos << QString::fromLocal8Bit(a);
        if (pide(argumentos) || Interruptores::elegir(argumentos).previo != Interruptores::Previo::ninguno) continue;
        // One that will take its name on another bus (another session) answers nobody here.
        if (!bus.isEmpty()) {
            QFile entorno(carpeta + QStringLiteral("/environ"));
            if (!entorno.open(QIODevice::ReadOnly) ||
                !entorno.readAll().split('\0').contains("DBUS_SESSION_BUS_ADDRESS=" + bus))
                continue;
        }
        return true;
    }
    return false;
}

// Waits while a program that is starting has not yet taken `servicio`; true once it has.
bool esperarAlQueArranca(QDBusConnection& conexion, const QString& servicio) {
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < esperaArranque) {
        if (conexion.interface()->isServiceRegistered(servicio).value()) return true;
        if (!otroArrancando()) return conexion.interface()->isServiceRegistered(servicio).value();
        QThread::msleep(50);
    }
    return false;
}

QString valorTras(const QStringList& a, const QString& nombre) {
    const qsizetype i = a.indexOf(nombre);
    return i >= 0 && i + 1 < a.size() ? a.at(i + 1) : QString();
}

}  // namespace

bool pide(const QStringList& argumentos) {
    for (const QString& s : interruptores)
        if (argumentos.contains(s)) return true;
    return false;
}

std::optional<int> ejecutar(const QStringList& a, QTextStream& salida, QTextStream& error, QDBusConnection conexion,
                            const QString& servicio) {
    QString metodo;
    QVariantList args;
    int espera = esperaCorta;
    if (a.contains(QStringLiteral("--preguntar"))) {
        metodo = QStringLiteral("Preguntar");
        const QString pregunta = valorTras(a, QStringLiteral("--preguntar"));
        if (pregunta.trimmed().isEmpty()) {
            error << "Falta la pregunta: --preguntar \"…\"\n";
            error.flush();
            return 2;
        }
        args << pregunta;
        espera = esperaPregunta;
    } else if (a.contains(QStringLiteral("--llamar"))) {
        metodo = QStringLiteral("Llamar");
        espera = esperaLlamada;
    } else if (a.contains(QStringLiteral("--abrir-chat"))) {
        metodo = QStringLiteral("AbrirChat");
    } else if (a.contains(QStringLiteral("--pendientes"))) {
        metodo = QStringLiteral("VerPendientes");
    } else if (a.contains(QStringLiteral("--enviar-archivo"))) {
        metodo = QStringLiteral("EnviarArchivo");
        const QString ruta = valorTras(a, QStringLiteral("--enviar-archivo"));
        if (ruta.isEmpty()) {
            error << "Falta el archivo: --enviar-archivo RUTA\n";
            error.flush();
            return 2;
        }
        // The running program has another working folder.
        args << Puertas::absoluta(ruta, QDir::currentPath()) << valorTras(a, QStringLiteral("--mensaje"));
        espera = esperaArchivo;
    } else {
        return std::nullopt;
    }

    if (!conexion.isConnected()) {
        // Nothing to ask: the running program is only reachable over the session bus.
        error << "No se encontró el bus de sesión de D-Bus donde corre Zentu AI "
                 "(DBUS_SESSION_BUS_ADDRESS).\n";
        error.flush();
        return 1;
    }
    // A program that is starting is not closed: its answer is waited for.
    if (conexion.interface() && !conexion.interface()->isServiceRegistered(servicio).value())
        esperarAlQueArranca(conexion, servicio);
    // Who answers now: a program that goes away (killed) before answering is not a slow one.
    const QString dueno = conexion.interface() ? conexion.interface()->serviceOwner(servicio).value() : QString();
    QDBusMessage pedido = QDBusMessage::createMethodCall(servicio, ServicioAtajos::camino(), ServicioAtajos::interfaz(), metodo);
    pedido.setArguments(args);
    const QDBusMessage respuesta = conexion.call(pedido, QDBus::BlockWithGui, espera);
    if (respuesta.type() == QDBusMessage::ReplyMessage) {
        const QString texto = respuesta.arguments().value(0).toString();
        if (!texto.isEmpty()) salida << texto << "\n";
        salida.flush();
        return 0;
    }
    if (respuesta.errorName() == ServicioAtajos::nombreError()) {
        error << respuesta.errorMessage() << "\n";
    } else if (respuesta.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
               respuesta.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        // The program is not running. With an account stored it only needs opening; without one
        // (or with no keyring to ask) it needs pairing as well.
        const bool enlazado = AlmacenSecreto::hay(Llavero::servicio(), Llavero::cuenta(), conexion).value_or(false);
        error << textoFallo(enlazado ? FalloAtajo::sinAbrir : FalloAtajo::sinCuenta) << "\n";
    } else if (respuesta.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
               respuesta.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        const bool sigue = !dueno.isEmpty() && conexion.interface() &&
                           conexion.interface()->serviceOwner(servicio).value() == dueno;
        error << (sigue ? textoFallo(FalloAtajo::sinRespuesta) : textoFallo(FalloAtajo::cerrado)) << "\n";
    } else {
        error << respuesta.errorMessage() << "\n";
    }
    error.flush();
    return 1;
}

}  // namespace ClienteAtajos
