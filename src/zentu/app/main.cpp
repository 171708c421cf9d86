// The zentu executable. Before the application object exists it settles what needs no window:
// the switches that only ask the running program, and a start where no display can be reached
// (a remote shell, cron), which can only hand its arguments to the program already running.
// Every other start goes to the application on the window-system platform chosen for it.
#include "zentu/app/App.h"
#include "zentu/app/Interruptores.h"
#include "zentu/app/Entradas.h"
#include "zentu/app/ServicioAtajos.h"

#include "plataforma/base/Contenedor.h"
#include "plataforma/sesion/Automatizacion.h"
#include "plataforma/sesion/InstanciaUnica.h"
#include "plataforma/base/PlataformaQt.h"
#include "plataforma/ventanas/Activacion.h"
#include "plataforma/ventanas/EscalaEscritorio.h"
#include "plataforma/base/Traducciones.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

#include <unistd.h>

namespace {

// Installed as the application object is made: only a program with windows shows Qt's texts.
void traducirQt() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) Traducciones::instalarQt();
}

QStringList argumentos(int argc, char** argv) {
    QStringList r;
    for (int i = 0; i < argc; ++i) r << QString::fromLocal8Bit(argv[i]);
    return r;
}

int preguntarAlPrograma(int argc, char** argv, const Interruptores::Pedido& pedido) {
    QCoreApplication aplicacion(argc, argv);
    QTextStream salida(stdout), error(stderr);
    // The session bus of the desktop where the program runs, on a connection of its own that is
    // closed once the question is answered.
    ClienteAutomatizacion cliente;
    return ClienteAtajos::ejecutar(pedido, salida, error, cliente);
}

int entregarSinEscritorio(int argc, char** argv, const QStringList& lista) {
    QCoreApplication aplicacion(argc, argv);
    const QStringList preparados = Interruptores::preparar(lista, [] {
        QFile entrada;
        if (!entrada.open(stdin, QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(entrada.readAll());
    });
    bool entregado = false;
    {
        ClienteAutomatizacion cliente;
        InstanciaUnica instancia(QString::fromLatin1(Contenedor::nombre), cliente);
        entregado = instancia.entregar(preparados.mid(1));
    }
    if (entregado) return 0;
    QTextStream error(stderr);
    error << "Zentu AI no está abierto en esta sesión, y sin pantalla (DISPLAY o WAYLAND_DISPLAY) no puede "
             "abrirse aquí.\n";
    return 1;
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(traducirQt)

// The tray icon's mark drawn ahead, built into the program (generar_marcas).
void instalarMarcasHechas();

int main(int argc, char** argv) {
    instalarMarcasHechas();
    const QStringList lista = argumentos(argc, argv);
    // The modes that run instead of the program decide first, as they always have.
    const Interruptores::Previo previo = Interruptores::elegir(lista).previo;
    if (previo == Interruptores::Previo::ninguno) {
        if (const auto pedido = Interruptores::pedido(lista)) return preguntarAlPrograma(argc, argv, *pedido);
        if (!PlataformaQt::hayEscritorio()) return entregarSinEscritorio(argc, argv, lista);
    }
    // Those that show nothing on screen also run where no desktop is reachable, as over a remote
    // shell.
    if (Interruptores::sinPantalla(previo) && !PlataformaQt::hayEscritorio()) qputenv("QT_QPA_PLATFORM", "offscreen");
    EscalaEscritorio::fijarAntesDeQt();
    Activacion::guardarDelEntorno();
    PlataformaQt::Argumentos conPlataforma(argc, argv);
    return App::main(conPlataforma.argc(), conPlataforma.argv());
}
