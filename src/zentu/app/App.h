#pragma once

#include "zentu/app/Entradas.h"
#include "zentu/app/Interruptores.h"
#include "zentu/app/Puertos.h"
#include "zentu/conexion/Cuenta.h"
#include "compartido/EstadoVoz.h"
#include "zentu/voz/Timbre.h"

#include <QKeyEvent>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QCoroTask>
#include <list>
#include <memory>
#include <optional>
#include <vector>

// The application object: the single owner of every long-lived component of the tray program,
// its start-up and quitting, the interaction modes and the island, the windows beside it, the
// live channel's set of components and the calls agents place to the owner. One per process.
// Its code is split by subject: AppArranque.cpp (entry, start-up, quitting), AppModos.cpp
// (modes and island), AppVentanas.cpp (chat panel, cards, windows, captures), AppBandeja.cpp
// (tray and updater), AppEnlace.cpp (live channel, pairing, incoming calls) and AppEntradas.cpp
// (links, automation, files sent to the program).
//
// Its public face is what the shell calls (process entry, start-up, a second start's arguments,
// quitting), the actions the owner starts from the tray menu, the hot keys, the island and links,
// the one event of the live channel it answers, and a read-only view of what the owner sees.
// Everything else is private: the components it drives sit behind the ports of Puertos.h and
// reach it only through the callbacks it installs on them (the island's buttons and keys, the
// hot keys, a call's or a conversation's progress, the pending store's changes), which hold it
// weakly (QPointer) and do nothing once it is gone.
class App : public QObject {
    Q_OBJECT
public:
    enum class Modo { ninguno, llamada, conversacion };

    explicit App(Entorno& entorno, Interruptores::Arranque arranque = {}, QObject* padre = nullptr);
    ~App() override;

    // --- The shell (AppArranque.cpp) ---
    // Process entry: the pre-launch switches, then the normal start. Returns the exit status.
    static int main(int argc, char** argv);
    void arrancar();  // the start-up sequence, once the event loop runs
    // Arguments that a second start handed over: switches, "zuzadari:" links and what was sent
    // with "Enviar a Zentu AI".
    void recibirArgumentos(const QStringList& argumentos);
    void salir();     // the tray's "Salir", SIGTERM and SIGINT

    // --- What the owner starts: from the tray menu, the hot keys, the island and links ---
    void alternarLlamada();
    void empezarConversacion();
    void notaDeVoz();
    void conversarDesdeElChat();
    void alternarChat();
    void verPantallaEnChat();
    void zonaEnChat();
    void mostrarAgentes();
    void abrirAjustes();
    void abrirEnlace();
    // Reads the stored account again, which asks the keyring to unlock it; without one there,
    // the pairing window.
    void desbloquearLlavero();
    static inline const QString kLlaveroBloqueado = QStringLiteral(
        "El llavero está bloqueado: Zentu AI no puede leer tu cuenta. Desbloquéalo con «Desbloquear el llavero…» "
        "en su menú.");
    void desenlazar();  // also the settings' "Desenlazar"

    // An agent calls the owner (the live channel's "llamada:entrante"): it rings unless something
    // is going on or the call is incomplete.
    void entrante(const QJsonObject& datos);

    // --- What the owner sees ---
    // The island's state: the one state of the voice side, written only here and by the ring
    // (the ringing agent's name and phase).
    const EstadoVoz& voz() const { return voz_; }
    // A call, a voice conversation or neither.
    Modo modo() const { return modo_; }
    // The tray icon with its menu (none before start-up).
    const PuertoBandeja* bandeja() const { return item_.get(); }

    // --- Rules of nothing but their arguments and the stored settings ---
    // The chat panel's anchor for an island window frame (Qt coordinates) at scale e.
    static QRectF anclaChat(const QRectF& marcoIsla, double e);
    // What the chat keeps clear of: the pill and, while the island shows one, the bubble of a
    // notice or a ring under it.
    QRectF anclaDelChat() const;
    // Width of the decision card for the visible width of the pointer's screen (none: no screen).
    static double anchoDudas(std::optional<double> anchoVisible);
    // "zentu.resumenManana": true unless a stored false.
    static bool resumenDeLaManana();

signals:
    // A call started here is connected (true), or it ended before that, with the reason when it failed.
    void llamadaDecidida(bool conectada, QString motivo);

private:
    // --- Start-up and quitting (AppArranque.cpp) ---
    void abrirAlIniciarSesion(bool si);
    void abrirAlIniciarSesionPrimeraVez();
    void quizasResumenDeLaManana(double espera);
    void comprobarResumen();  // the check itself, with its guards
    void preguntarEnVoz(const QString& texto);  // the morning summary's opening and question
    // Files this run wrote for the chat (zone captures); gone at unpairing and when the
    // program ends, and those of a run that is gone at the next start.
    QString carpetaTemporal() const;
    void limpiarCapturasViejas();
    void recortarCaches();
    void probarAtajo(QString texto);
    QCoro::Task<void> probarAtajoTarea(QString texto);
    QCoro::Task<void> probarEnvio(QString ruta);
    // Runs `accion` on the main loop `segundos` later, holding App weakly.
    void despues(double segundos, std::function<void()> accion);
    template <typename T> void soltar(std::unique_ptr<T>& p);

    // --- Modes, the island, its keys and the hot keys (AppModos.cpp) ---
    void terminar();
    void alternarSilencio();
    // Shows the island; `tomarTeclado` false leaves the keyboard with the window that has it.
    void mostrarIsla(bool tomarTeclado = true);
    void ocultar();
    void mostrarAviso(const QString& texto);
    void cambio(Fase fase);
    void llamadaTerminada(PuertoLlamada* cual, const std::optional<ErrorLlamada>& error);
    void conversacionTerminada(const std::optional<QString>& mensaje);
    PuertoConversacion* asegurarConversacion();
    void actualizarModoChat();
    bool tecla(const QKeyEvent& evento);
    void escalaCambiada(double escala);    // the scale handler
    void islaMovida();                     // the window-move handler
    // Once the screens have settled after one came, went or changed: the chat beside the island
    // again, and a shown card on the island's screen.
    void pantallasCambiaron();
    void atajoPulsado(Atajos::Cual cual);
    void atajoSoltado(Atajos::Cual cual);
    void acordePulsado();
    void acordeSoltado();
    void acordeCancelado();
    void sinLlamada(PuertoLlamada* cual);   // keeps a hung-up call alive until it reports its end
    void liberarLlamada(PuertoLlamada* cual);

    // --- Windows, cards and captures (AppVentanas.cpp) ---
    void recolocarChat();
    void cerrarChat();
    void retirarChat(bool islaConTeclado);
    // Whether the island shows with nothing going on: the delayed hides act only then.
    bool islaOciosa() const;
    void abrirChatCon(const std::optional<QString>& texto, const std::optional<QString>& archivo);
    // `junto`: beside that rectangle (global coordinates) rather than centred or at the pointer.
    void mostrarTarjeta(const std::function<std::unique_ptr<PuertoTarjeta>()>& hacer, bool centrada,
                        std::optional<QRectF> junto = std::nullopt);
    // Where a card opens when the desktop keeps the pointer's place from the program: the
    // island's middle while it shows.
    std::optional<QPointF> sinPuntero() const;
    // The card on screen made again by the same recipe, in the desktop's new colour scheme.
    void rehacerTarjeta();
    void mostrarDudas(std::optional<qint64> abierta, std::optional<qint64> permiso);
    // The credits and the day cards, from the snapshot of the moment.
    void mostrarCreditos();
    void mostrarDia();
    Instantanea fotoParaTarjeta() const;
    // A reply to a notification typed in a small card, where the notification server has no
    // reply field of its own.
    void pedirRespuesta(Pendientes::PedidoRespuesta pedido);
    void accionRapida(const QString& nombre);  // the settings window's quick actions
    void avisarSinPantalla();
    void capturarZona();

    // --- The live channel's components, pairing, the calls agents place (AppEnlace.cpp) ---
    PuertoChat* asegurarChat();
    void atarAlCanal(PuertoChat& chat, EnVivo& hecho);
    std::optional<QString> enlazada(const Cuenta& nueva);  // none once paired, else why not
    // The service no longer takes the account's token: unpaired as the owner would, told once in
    // the island with `texto`, and the pairing window is there to scan the code again.
    void sesionVencida(const QString& texto);
    void soltarEnVivo();
    // At the end: the live channel and its models deleted now, the channel's waiting callers resumed
    // with their failure before their models go.
    void terminarEnVivo();
    // The ring's place in the shell: when it may ring, the island it shows, and what follows it.
    void atarTimbre();
    // After a ring the owner did not end (withdrawn, taken elsewhere, unanswered): an open chat
    // stays as it was, the island at rest beside it; else the island goes.
    void trasElTimbre();
    // The answered ring's call starts, with whatever ran before giving way to it.
    void contestada(const Timbre::Sonando& s);

    // --- Links, automation, files sent to the program (AppEntradas.cpp) ---
    void abrirEnlaces(const QStringList& enlaces, Entradas::Origen origen = Entradas::Origen::argumentos);
    void conectarAtajos(PuertoChat& chat);
    void instalarServicios();
    // Files or text sent to the program ("Enviar a Zentu AI"): into the chat's composer.
    void recibirEnvio(const QStringList& archivos, const QString& texto);
    // A file dropped on the island's pill: into the chat.
    void soltarArchivo(const QString& ruta);

    // --- The tray and the updater (AppBandeja.cpp) ---
    void crearActualizaciones();
    void montarMenu();
    // The menu rebuilt once, on a later turn, however many changes asked for it in this one.
    void montarMenuLuego();
    void pintarContador();
    // The tray's menu drawn by the program itself, with the keyboard: where the panel shows no tray
    // icon, and for the panel's plain click on the icon. At `donde` (Qt's global coordinates),
    // else at the pointer; without a tray icon, the first time in a run the island says why.
    void menuSinBandeja(std::optional<QPoint> donde = std::nullopt);
    bool hayBandeja() const;
    // An action's hot key when it works: none when the desktop kept its combination or the
    // session hands no global keys to programs.
    std::optional<Combinacion> atajoQueFunciona(Atajos::Cual cual) const;
    // Tells the owner, in the island, which combinations the desktop kept and where to pick others.
    void avisarAtajosOcupados();
    // Whether the tray's menu is open on its own (no tray host shows the icon).
    bool menuSinBandejaAbierto() const;
    // The idle island goes once the menu is done with; `espera` seconds at most while the widget
    // host has yet to take the keyboard from it.
    void ocultarTrasElMenu(double espera);
    // Pauses or resumes an agent from the menu, then rebuilds the menu whatever the outcome.
    QCoro::Task<void> alternarAgente(qint64 id);

    // --- Fields, in the order of their meaning ---
    Entorno& entorno_;
    Reloj& reloj_;
    EstadoVoz voz_;
    PuertoSonidos& sonidos_;
    std::unique_ptr<PuertoIsla> panel_;
    std::unique_ptr<PuertoPanelChat> panelChat_;
    std::unique_ptr<PuertoAtajos> atajos_;
    std::unique_ptr<PuertoBandeja> item_;  // the tray
    Modo modo_ = Modo::ninguno;
    std::unique_ptr<PuertoLlamada> llamada_;
    std::unique_ptr<PuertoCanal> canal_;
    std::unique_ptr<PuertoChat> chat_;
    // What the environment made with the chat to make the conversation and the panel over it.
    std::function<std::unique_ptr<PuertoConversacion>()> hacerConversacion_;
    std::function<std::unique_ptr<PuertoPanelChat>(std::function<void()> cerrar)> hacerPanelChat_;
    std::unique_ptr<PuertoConversacion> conversacion_;
    std::unique_ptr<PuertoPendientes> pendientes_;
    std::unique_ptr<PuertoWidgets> widgets_;
    std::unique_ptr<PuertoEnMiMac> enMiMac_;
    std::unique_ptr<PuertoTarjeta> tarjeta_;
    qint64 totalPendientes_ = 0;
    // Its reports go out as every report of the shell does (the environment outlives App).
    Timbre timbre_{voz_, reloj_,
                   [&entorno = entorno_](const Cuenta& c, const QString& ruta, const QString& metodo,
                                         std::optional<QJsonObject> cuerpo) {
                       entorno.avisarAlServicio(c, ruta, metodo, std::move(cuerpo));
                   }};
    // Each model comes before the window that shows it: members go in reverse order, and a window
    // still reaches its model while it is hidden on the way out.
    std::unique_ptr<PuertoAjustes> modeloAjustes_;
    std::unique_ptr<PuertoEnlace> enlace_;  // made with its window on first use, bound to enlazada()
    std::unique_ptr<PuertoVentana> ventanaEnlace_;
    std::unique_ptr<PuertoVentana> ventanaAjustes_;
    std::optional<Cuenta> cuenta_;
    std::unique_ptr<PuertoActualizaciones> actualizaciones_;
    const Interruptores::Arranque arranque_;

    // The shortcut bridge's two doors used by "--probar-atajo" (filled by conectarAtajos).
    std::function<QCoro::Task<RespuestaPregunta>(QString)> puentePreguntar_;
    std::function<std::pair<int, QStringList>()> puentePendientes_;
    std::list<Temporizador> diferidos_;
    std::vector<std::unique_ptr<PuertoLlamada>> colgando_;
    Temporizador devolverMemoria_;  // once a call's object and its audio threads are gone
    bool saliendo_ = false;
    bool respondido_ = false;
    bool llaveroBloqueado_ = false;  // the account is in a keyring that stayed locked
    bool vencidaDicha_ = false;      // the expired session was told; cleared by a new pairing
    bool sinBandejaDicho_ = false;   // the missing tray icon was explained this run
    bool menuSinBandejaAtado_ = false;
    bool menuPorMontar_ = false;
    bool chatTrasLaIsla_ = false;    // the chat goes once the island holds the keyboard
    bool islaHastaLosWidgets_ = false;  // the island goes once the widget host took the keyboard
    quint64 avisosDados_ = 0;        // notices shown so far; a notice's timer clears only its own
    // A question a link asked for before the pending store's first load: shown once it lands.
    std::optional<qint64> dudaPorAbrir_;
};
