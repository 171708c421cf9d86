#include "zentu/app/ServicioAtajos.h"
#include "zentu/app/Interruptores.h"
#include "zentu/app/Entradas.h"
#include "zentu/conexion/Cuenta.h"

#include "plataforma/sesion/Automatizacion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

QCoro::Task<Automatizacion::Resultado> comoResultado(QCoro::Task<ResultadoAtajo> tarea) {
    const ResultadoAtajo r = co_await std::move(tarea);
    co_return Automatizacion::Resultado{r.ok, r.texto, r.valor};
}

QCoro::Task<Automatizacion::Resultado> ya(ResultadoAtajo r) { co_return Automatizacion::Resultado{r.ok, r.texto, r.valor}; }

}  // namespace

QString ServicioAtajos::camino() { return Automatizacion::camino(); }
QString ServicioAtajos::interfaz() { return Automatizacion::interfaz(); }
QString ServicioAtajos::nombreError() { return Automatizacion::nombreError(); }

ServicioAtajos::ServicioAtajos(PuenteAtajos& puente) {
    PuenteAtajos* p = &puente;
    Automatizacion::Acciones a;
    a.preguntar = [p](QString pregunta) { return comoResultado(p->preguntarAZentu(std::move(pregunta))); };
    a.llamar = [p] { return comoResultado(p->llamarAZentu()); };
    a.abrirChat = [p] { return ya(p->abrirChatDeZentu()); };
    a.verPendientes = [p] { return ya(p->verPendientesDeZentu()); };
    a.enviarArchivo = [p](QString ruta, QString mensaje) {
        // Only the caller knows its working folder; and Qt would read a name that begins with ":"
        // from the program's own resources.
        if (!ruta.startsWith(QLatin1Char('/'))) return ya(ResultadoAtajo{false, QStringLiteral("No se pudo leer ") + ruta, 0});
        return comoResultado(p->enviarArchivoAZentu(std::move(ruta), std::move(mensaje)));
    };
    servicio_ = std::make_unique<Automatizacion>(std::move(a));
}

ServicioAtajos::~ServicioAtajos() = default;

bool ServicioAtajos::registrar() { return servicio_->registrar(); }
void ServicioAtajos::quitar() { servicio_->quitar(); }
void ServicioAtajos::listo() { servicio_->listo(); }

namespace ClienteAtajos {

namespace {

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
        if (Interruptores::pedido(argumentos) || Interruptores::elegir(argumentos).previo != Interruptores::Previo::ninguno)
            continue;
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

}  // namespace

int ejecutar(const Interruptores::Pedido& pedido, QTextStream& salida, QTextStream& error,
             ClienteAutomatizacion& cliente, const QString& servicio) {
    using Que = Interruptores::Pedido::Que;
    QString metodo;
    QVariantList args;
    int espera = esperaCorta;
    switch (pedido.que) {
    case Que::preguntar: {
        metodo = QStringLiteral("Preguntar");
        const QString& pregunta = pedido.valor;
        if (pregunta.trimmed().isEmpty()) {
            error << "Falta la pregunta: --preguntar \"…\"\n";
            error.flush();
            return 2;
        }
        args << pregunta;
        espera = esperaPregunta;
        break;
    }
    case Que::llamar:
        metodo = QStringLiteral("Llamar");
        espera = esperaLlamada;
        break;
    case Que::abrirChat: metodo = QStringLiteral("AbrirChat"); break;
    case Que::pendientes: metodo = QStringLiteral("VerPendientes"); break;
    case Que::enviarArchivo: {
        metodo = QStringLiteral("EnviarArchivo");
        const QString& ruta = pedido.valor;
        if (ruta.isEmpty()) {
            error << "Falta el archivo: --enviar-archivo RUTA\n";
            error.flush();
            return 2;
        }
        // The running program has another working folder.
        args << Entradas::absoluta(ruta, QDir::currentPath()) << pedido.mensaje;
        espera = esperaArchivo;
        break;
    }
    }

    if (!cliente.conectado()) {
        // Nothing to ask: the running program is only reachable over the session bus.
        error << "No se encontró el bus de sesión de D-Bus donde corre Zentu AI "
                 "(DBUS_SESSION_BUS_ADDRESS).\n";
        error.flush();
        return 1;
    }
    using C = ClienteAutomatizacion::Respuesta::Como;
    const ClienteAutomatizacion::Respuesta r = cliente.llamar(servicio, metodo, args, espera, esperaArranque, otroArrancando);
    switch (r.como) {
    case C::respondio:
        if (!r.texto.isEmpty()) salida << r.texto << "\n";
        salida.flush();
        return 0;
    case C::fallo: error << r.texto << "\n"; break;
    case C::sinPrograma: {
        // The program is not running. With an account stored it only needs opening; without one
        // (or with no keyring to ask) it needs pairing as well.
        const bool enlazado = cliente.haySecreto(Llavero::servicio(), Llavero::cuenta()).value_or(false);
        error << textoFallo(enlazado ? FalloAtajo::sinAbrir : FalloAtajo::sinCuenta) << "\n";
        break;
    }
    case C::sinRespuesta: error << textoFallo(FalloAtajo::sinRespuesta) << "\n"; break;
    case C::cerrado: error << textoFallo(FalloAtajo::cerrado) << "\n"; break;
    case C::otro: error << r.texto << "\n"; break;
    }
    error.flush();
    return 1;
}

}  // namespace ClienteAtajos
