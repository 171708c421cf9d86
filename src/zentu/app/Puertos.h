#pragma once

#include "plataforma/base/Reloj.h"
#include "compartido/Instantanea.h"
#include "zentu/app/MenuBandeja.h"
#include "zentu/app/PuenteAtajos.h"
#include "zentu/conexion/Cuenta.h"
#include "zentu/escritorio/AlmacenDudas.h"
#include "zentu/escritorio/Pendientes.h"
#include "compartido/Atajo.h"
#include "compartido/EstadoVoz.h"
#include "compartido/Sonidos.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

class ModeloAjustes;
class QKeyEvent;
class QMenu;

// What the application object needs of each component it drives, kept this small so that the
// shell's logic runs over fakes in tests; the desktop's adapters (EntornoEscritorio) put the
// real components behind them. Every port is a QObject so that the shell can hold it weakly
// and release it later (a call that is hung up lives on until it reports its end).

// The sound cues.
class PuertoSonidos {
public:
    virtual ~PuertoSonidos() = default;
    virtual void tocar(Sonidos::Cual cual) = 0;
    // The waiting cue now and every 2.2 s while `mientras` holds.
    virtual void esperar(std::function<bool()> mientras) = 0;
    virtual void escribirSonidoDeAviso() = 0;
    virtual bool activos() const = 0;
    virtual void setActivos(bool activos) = 0;
};

// The island window with its pill.
class PuertoIsla : public QObject {
    Q_OBJECT
public:
    virtual void cambiarEscala(double escala) = 0;
    virtual double escala() const = 0;
    virtual void colocar() = 0;
    virtual void mostrar() = 0;      // to the front, whatever program is active
    virtual void retirar() = 0;      // off the screen
    virtual void hacerClave() = 0;   // takes the keyboard
    virtual bool conTeclado() const = 0;  // holds it now
    virtual bool enPantalla() const = 0;
    // The window's frame in Qt's global coordinates (y grows downwards).
    virtual QRectF marco() const = 0;

    std::function<bool(const QKeyEvent&)> alTeclear;
    std::function<void()> alMover;
    std::function<void()> alTomarTeclado;  // the window manager handed it the keyboard
    // The owner asked for a context menu on the island, at that point (Qt's global coordinates).
    std::function<void(QPoint)> alMenu;
};

// The pill's seven buttons, in the order the pill offers them.
struct AccionesIsla {
    std::function<void()> silenciar, terminar, verEnChat, contestar, rechazar, notaDeVoz, conversar;
    // The first file dropped on the pill (the panel's tray item takes no drops).
    std::function<void(QString)> soltarArchivo;
};

// Why a call ended, when it was not a normal hang-up.
struct ErrorLlamada {
    QString descripcion;
    bool sesionVencida = false;
};

// One realtime call.
class PuertoLlamada : public QObject {
    Q_OBJECT
public:
    std::function<void(Fase)> alCambiarFase;
    std::function<void(double)> alNivel;
    std::function<void(std::optional<ErrorLlamada>)> alTerminar;

    virtual void abrir() = 0;   // starts opening; the outcome comes through the callbacks
    virtual void colgar() = 0;  // once; later calls do nothing
    virtual void setSilenciada(bool silenciada) = 0;
};

// The live channel of one account, as far as the shell drives it: what runs over it (the chat,
// the pending store, the widgets' feeder, the file actions) is made over it by the environment.
class PuertoCanal : public QObject {
    Q_OBJECT
public:
    virtual void conectar() = 0;
    virtual void cerrar() = 0;
    // The service's events of that name, in the order they were listened for.
    virtual void on(const QString& evento, std::function<void(std::optional<QJsonValue>)> oyente) = 0;
};

// The chat model of the live channel.
class PuertoChat : public QObject {
    Q_OBJECT
public:
    virtual std::optional<QString> conAgente() const = 0;
    virtual QString borrador() const = 0;
    virtual void setBorrador(const QString& texto) = 0;
    virtual void setPendiente(const std::optional<QString>& ruta) = 0;
    // A file handed to the chat from outside: staged as `setPendiente` does, unless it cannot be
    // sent; then nothing is staged and the reason comes back.
    virtual std::optional<QString> ofrecerArchivo(const QString& ruta) {
        setPendiente(ruta);
        return std::nullopt;
    }
    virtual void setGrabandoNota(bool grabando) = 0;
    virtual bool cargado() const = 0;
    virtual void cargar() = 0;           // starts the history load
    virtual int vecesAbierto() const = 0;
    virtual void setVecesAbierto(int veces) = 0;
    // None when the file went out with the text, else the Spanish reason.
    virtual QCoro::Task<std::optional<QString>> enviarArchivo(QString ruta, QString texto) = 0;
    // One question to the conversation's agent, its whole answer back; none when no answer came
    // within `tope` seconds, and the reason when the question could not be sent.
    virtual QCoro::Task<RespuestaPregunta> preguntarYEsperar(QString pregunta, double tope) {
        Q_UNUSED(pregunta);
        Q_UNUSED(tope);
        co_return RespuestaPregunta{};
    }

    std::function<void(Sonidos::Cual)> alSonar;
    std::function<void()> alCambiarAgente;
    // Local files that left the staged list: sent, or taken off by the owner.
    std::function<void(const QStringList& rutas)> alDejarPendientes;
};

// The voice conversation through the chat.
class PuertoConversacion : public QObject {
    Q_OBJECT
public:
    std::function<void(Fase)> alCambiarFase;
    std::function<void(double)> alNivel;
    std::function<void(std::optional<QString>)> alTerminar;

    virtual void setActiva(bool activa) = 0;
    virtual bool soloNota() const = 0;
    virtual void setSoloNota(bool soloNota) = 0;
    virtual void setVacias(int vacias) = 0;
    virtual bool grabando() const = 0;   // a recorder runs
    virtual void grabar(bool manosLibres) = 0;
    virtual void soltar() = 0;
    virtual void cancelar(bool silencioso) = 0;
    virtual void preguntar(const QString& texto) = 0;  // starts; ends through alTerminar
};

// The store of open questions and permission requests.
class PuertoPendientes : public QObject {
    Q_OBJECT
public:
    virtual QList<QJsonObject> listaDudas() const = 0;
    virtual QList<QJsonObject> permisos() const = 0;
    // What the decision card's model works through (held weakly by it).
    virtual AlmacenDudas almacen() = 0;
    // Its first load from the service has ended (the lists say what is pending).
    virtual bool cargado() const { return true; }
    // The list of questions has come from the service: until then nobody knows what is pending.
    virtual bool conocido() const { return cargado(); }

    std::function<void(int total, const QList<QJsonObject>& dudas, int permisos)> alCambiar;
    std::function<void(int total)> alCambiarTotal;
    std::function<void()> alCambiarLista;
    std::function<void()> alAbrirChat;
    std::function<void(qint64 permiso)> alAbrirPermiso;
    std::function<void(qint64 duda)> alAbrirDuda;
    std::function<void(Sonidos::Cual)> alSonar;
    std::function<void(Pendientes::PedidoRespuesta)> alPedirRespuesta;
};

// The file actions the service asks of this computer.
class PuertoEnMiMac : public QObject {
    Q_OBJECT
public:
    std::function<void()> alHacer;  // one was carried out
};

// The feeder of the widget snapshot.
class PuertoWidgets : public QObject {
    Q_OBJECT
public:
    virtual Instantanea foto() const = 0;
    virtual void pendientes(int total, const QList<QJsonObject>& dudas, int permisos) = 0;
    // None when the service confirmed the new state, else the Spanish reason.
    virtual QCoro::Task<std::optional<QString>> cambiarAgente(qint64 id, bool activo) = 0;
    virtual void pedirAgentes() = 0;  // starts; ends in alCambiarAgentes

    std::function<void(const std::vector<Instantanea::Agente>&)> alCambiarAgentes;
};

// The chat panel beside the island.
class PuertoPanelChat : public QObject {
    Q_OBJECT
public:
    virtual bool enPantalla() const = 0;
    virtual void mostrar() = 0;     // to the front and takes the keyboard
    virtual void retirar() = 0;
    virtual void hacerClave() = 0;
    // Beside `junto` (Qt's global coordinates).
    virtual void colocar(const QRectF& junto) = 0;
};

// A window the shell keeps for the whole run (pairing, settings).
class PuertoVentana : public QObject {
    Q_OBJECT
public:
    virtual void mostrar() = 0;   // centred, in front, with the keyboard
    virtual void cerrar() = 0;    // closed as by the owner (alCerrar runs), kept for later
    virtual void retirar() = 0;   // off the screen for a moment, not closed
    virtual bool enPantalla() const = 0;

    std::function<void()> alCerrar;         // the owner closed it
    std::function<void(bool)> alVisible;    // it came into view or left it (covered, minimised)
};

// The five global hot keys, registered as the program starts. A press and a release reach the
// shell through the handlers it gave when they were made (Entorno::crearAtajos).
class PuertoAtajos : public QObject {
    Q_OBJECT
public:
    // Where the desktop decides which keys fire (its shortcuts portal): the program only proposes.
    virtual bool decideElEscritorio() const = 0;
    // Whether the action holds its hot key now.
    virtual bool registrada(Atajos::Cual cual) const = 0;
    // The keys that fire the action now (see Atajos::enUso).
    virtual std::optional<Combinacion> enUso(Atajos::Cual cual) const = 0;

    // Some action took or lost its hot key, or the desktop bound other keys.
    std::function<void()> alCambiarRegistro;
};

// The tray icon with its menu of every action and the pending count.
class PuertoBandeja : public QObject {
    Q_OBJECT
public:
    // Creates the tray item on first use and builds a new menu from `datos`.
    virtual void montar(const MenuBandeja::Datos& datos) = 0;
    // Shows or clears the pending count.
    virtual void pintarContador(int total) = 0;
    // Whether the desktop has a panel that shows tray icons right now.
    virtual bool enElPanel() const = 0;
    // The menu on its own, where the owner asked for it (Qt's global coordinates).
    virtual void mostrarMenu(QPoint donde) = 0;
    // The menu as built last (none before the first `montar`).
    virtual QMenu* menu() const = 0;
    virtual QString ayuda() const = 0;  // the tooltip
    virtual int total() const = 0;      // the count painted

    std::function<void(MenuBandeja::Accion accion, qint64 etiqueta)> alElegir;
    // The panel's plain click (or Enter) on the item asks for the menu, which the program then
    // shows itself; without it the menu opens at the pointer.
    std::function<void()> alPedirMenu;
};

// "Buscar actualizaciones…".
class PuertoActualizaciones : public QObject {
    Q_OBJECT
public:
    // Looks up how this copy was installed, then acts; what the owner should know comes through
    // alAvisar.
    virtual void buscar() = 0;

    std::function<void(QString)> alAvisar;  // shown in the island
};

// The pairing model, as far as the shell drives it.
class PuertoEnlace : public QObject {
    Q_OBJECT
public:
    // Back to its first step; the shell calls it each time it shows the pairing window.
    virtual void reiniciar() = 0;

    // The owner paired an account: none once the program took it, else why not.
    std::function<std::optional<QString>(const Cuenta&)> alEnlazar;
};

// The pairing model (with its camera session) and the window over it, made together.
struct EnlaceConVentana {
    std::unique_ptr<PuertoEnlace> modelo;
    std::unique_ptr<PuertoVentana> ventana;
};

// What the settings window does through the shell.
struct AccionesAjustes {
    bool sonidos = true;  // the cues are on
    std::function<std::optional<Cuenta>()> cuenta;
    std::function<void()> desenlazar;
    std::function<void(bool)> cambiarSonidos;
    std::function<void()> volverArriba;  // the island back to its place at the top
    std::function<void(const QString&)> accion;  // "llamada", "chat", "pantalla", "zona"
    std::function<QCoro::Task<std::optional<QString>>(qint64 agente, bool activo)> cambiarAgente;
    std::function<void(bool)> abrirAlIniciarSesion;
    std::function<bool()> estadoInicioSesion;
    std::function<void(bool)> encenderFnControl;
    // The widgets' snapshot as the program holds it: its file may lag a change by a moment, and
    // the status pane, in the same program, shows what it holds now.
    std::function<Instantanea()> foto;
};

// The settings model, as far as the shell drives it.
class PuertoAjustes : public QObject {
    Q_OBJECT
public:
    // Its window came into view or left it: the model polls what the window shows only meanwhile.
    virtual void setVentanaVisible(bool visible) = 0;
    // The window closed: whatever the model listens to stops.
    virtual void parar() = 0;
};

// The settings model and the window that shows it, made together (760 × 520 at least). The model
// comes first: the window still reaches it while it is hidden on its way out.
struct Ajustes {
    std::unique_ptr<PuertoAjustes> modelo;
    std::unique_ptr<PuertoVentana> ventana;
};

// The decision card's model, as far as the shell drives it: which question and which permission
// request the card shows open, out of the pending lists as the model last read them.
class PuertoDudas : public QObject {
    Q_OBJECT
public:
    virtual QList<QJsonObject> lista() const = 0;
    virtual QList<QJsonObject> permisos() const = 0;
    virtual std::optional<qint64> abierta() const = 0;
    virtual void setAbierta(std::optional<qint64> id) = 0;
    virtual void setPermisoAbierto(std::optional<qint64> id) = 0;
    // Reads the pending lists again: what has gone is let go, what is left stays open.
    virtual void refrescar() = 0;

    std::function<void(Sonidos::Cual)> alSonar;
};

// The team card's model, as far as the shell drives it.
class PuertoAgentes : public QObject {
    Q_OBJECT
public:
    // The team as the service lists it now.
    virtual void setLista(const std::vector<Instantanea::Agente>& lista) = 0;
};

// The one floating card the shell shows at a time (decisions, the team, a reply, the credits, the
// day), with the content it was made with.
class PuertoTarjeta : public QObject {
    Q_OBJECT
public:
    // Shown, raised and with the keyboard: beside `ancla` (Qt's global coordinates), centred on
    // the screen where the owner looks, or next to the pointer. `sinPuntero` is where the owner
    // looks when the desktop keeps the pointer's place from the program.
    virtual void mostrarJunto(const QRectF& ancla) = 0;
    virtual void mostrarCentrado(std::optional<QPointF> sinPuntero) = 0;
    virtual void mostrarJuntoAlRaton(std::optional<QPointF> sinPuntero) = 0;
    virtual void ocultar() = 0;
    virtual bool enPantalla() const = 0;
    virtual QRect marco() const = 0;  // the window's frame, Qt's global coordinates
    // Onto another screen, whose free area is `libre`.
    virtual void pasarA(const QRect& libre) = 0;
    // Its content made again (another colour scheme): what was typed and the keyboard go over.
    virtual void rehacer() = 0;
    // The content's text field takes the keyboard.
    virtual void darTecladoAlCampo() = 0;
    // The model of what it shows, for the two cards that have one; it goes with the card.
    virtual PuertoDudas* dudas() { return nullptr; }
    virtual PuertoAgentes* agentes() { return nullptr; }
};

// The outcome of a screenshot for the chat.
struct CapturaDePantalla {
    std::optional<QString> ruta;  // the picture's file
    bool sinPermiso = false;      // screen capture is not allowed
    QString error;                // any other failure, as the owner reads it
};

// The live channel of one account with what runs over it, made together: the chat, the pending
// store, the widgets' feeder and the file actions, and the makers of what comes over the chat on
// first use (the voice conversation, the chat's panel with its close action). Nothing connects
// until the shell has bound its listeners and tells the channel to.
struct EnVivo {
    std::unique_ptr<PuertoCanal> canal;
    std::unique_ptr<PuertoChat> chat;
    std::unique_ptr<PuertoWidgets> widgets;
    std::unique_ptr<PuertoPendientes> pendientes;
    std::unique_ptr<PuertoEnMiMac> enMiMac;
    std::function<std::unique_ptr<PuertoConversacion>()> conversacion;
    std::function<std::unique_ptr<PuertoPanelChat>(std::function<void()> cerrar)> panelChat;
};

// Everything outside the shell: the desktop, the stores and the components' constructors.
class Entorno {
public:
    virtual ~Entorno() = default;

    virtual Reloj& reloj() = 0;

    // The stored account.
    virtual std::optional<Cuenta> leerCuenta() = 0;
    // Whether the last read found an account in a keyring that stayed locked.
    virtual bool llaveroBloqueado() { return false; }
    // None once stored; else why not, as the pairing window says it.
    virtual std::optional<QString> guardarCuenta(const Cuenta& cuenta) = 0;
    virtual void borrarCuenta() = 0;

    virtual PuertoSonidos& sonidos() = 0;

    // The login item: none means done, else the reason; and whether it is on now.
    virtual std::optional<QString> abrirAlIniciarSesion(bool si) = 0;
    virtual bool alIniciarSesion() = 0;

    virtual std::unique_ptr<PuertoIsla> crearIsla(EstadoVoz& voz, AccionesIsla acciones) = 0;
    // The five hot keys, registered; none where the desktop has none.
    virtual std::unique_ptr<PuertoAtajos> crearAtajos(std::function<void(Atajos::Cual)> pulsar,
                                                      std::function<void(Atajos::Cual)> soltar) = 0;
    virtual std::unique_ptr<PuertoBandeja> crearBandeja() = 0;
    virtual std::unique_ptr<PuertoActualizaciones> crearActualizaciones() = 0;
    // The hold-to-talk chord's handlers; it starts listening when the owner wants it.
    virtual void instalarAcorde(std::function<void()> pulsar, std::function<void()> soltar,
                                std::function<void()> cancelar) = 0;
    // System wake, screen wake and session activation.
    virtual void observarDespertar(std::function<void()> alDespertar) = 0;

    // None where no channel can be made for it.
    virtual EnVivo crearEnVivo(const Cuenta& cuenta) = 0;
    // Resumes now every caller whose wait on a live channel has ended (answered, expired, or cut
    // short as its channel went) but who still waits for the event loop: once the loop has ended,
    // nothing else would.
    virtual void reanudarEsperas() = 0;
    virtual std::unique_ptr<PuertoLlamada> crearLlamada(const Cuenta& cuenta, std::optional<QString> agente,
                                                        std::optional<qint64> consulta) = 0;
    // Writes the empty, unlinked snapshot and has the widgets reload at once.
    virtual void borrarInstantanea() = 0;
    virtual EnlaceConVentana crearEnlace() = 0;
    // The settings over the hot keys this outside world made; none before it made them.
    virtual Ajustes crearAjustes(EstadoVoz& voz, AccionesAjustes acciones) = 0;
    // The floating cards, each made with its content (the views take no ownership of their
    // models). The decision card's model is set up by `preparar` before its content first reads
    // it; `abrirChat` is that card's way to the chat.
    virtual std::unique_ptr<PuertoTarjeta> crearTarjetaDudas(AlmacenDudas almacen, std::optional<qint64> abierta,
                                                             std::function<void(PuertoDudas&)> preparar,
                                                             std::function<void()> abrirChat, double ancho) = 0;
    virtual std::unique_ptr<PuertoTarjeta> crearTarjetaAgentes(
        std::vector<Instantanea::Agente> lista,
        std::function<QCoro::Task<std::optional<QString>>(qint64 id, bool activo)> cambiar) = 0;
    virtual std::unique_ptr<PuertoTarjeta> crearTarjetaRespuesta(Pendientes::PedidoRespuesta pedido) = 0;
    virtual std::unique_ptr<PuertoTarjeta> crearTarjetaCreditos(Instantanea foto) = 0;
    virtual std::unique_ptr<PuertoTarjeta> crearTarjetaDia(Instantanea foto) = 0;

    // Starts or stops listening for the hold-to-talk chord.
    virtual void encenderAcorde(bool si) = 0;

    // Says `texto` to a screen reader, wherever the keyboard is and whatever window shows or goes
    // (what became of the pairing, said as the window that did it closes).
    virtual void anunciar(const QString& texto) = 0;

    // The screenshot for the chat; whether screen capture works; asking for it.
    virtual QCoro::Task<CapturaDePantalla> capturarPantalla() = 0;
    virtual QCoro::Task<bool> probarPantalla() = 0;
    virtual void pedirPermisoPantalla() = 0;

    // A report to the service that nobody waits for: 20 s, reply and errors dropped.
    virtual void avisarAlServicio(const Cuenta& cuenta, const QString& ruta, const QString& metodo,
                                  std::optional<QJsonObject> cuerpo) = 0;

    // The widget host's sizes file as a JSON text ("{}" when missing or malformed).
    virtual QString tamanosDeWidgets() = 0;
    // Whether the widget host is installed beside the program; and handing it the keyboard
    // (its first widget takes it), started first when it does not run. None means done, else why not.
    virtual bool hayWidgets() { return false; }
    virtual std::optional<QString> irALosWidgets() { return QStringLiteral("No hay widgets en este equipo."); }

    // Ends the event loop: the process exits with status 0.
    virtual void terminarProceso() = 0;
};
