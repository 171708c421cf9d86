/*
 * Provides the desktop side of the program's ports. Most classes in the anonymous namespace each
 * own one concrete object, such as the sound player, the island window, the chat model, a call,
 * the pending list or the widget feed. They forward port calls inward and pass that object's
 * callbacks outward through the port's own callbacks, which are checked before each call.
 * EntornoEscritorio's factory methods build these adapters. crearEnVivo opens one live channel and
 * builds the chat, widgets, pending and EnMiMac adapters on it in a fixed order. crearAtajos has
 * to run before crearAjustes, because crearAjustes returns an empty result until a shortcuts
 * adapter exists. presentar places the settings and pairing windows so they stay clear of the
 * floating island, the chat and the cards.
 */
#include "zentu/app/EntornoEscritorio.h"

#include "compartido/Instantanea.h"
#include "zentu/app/Actualizaciones.h"
#include "zentu/app/Bandeja.h"
#include "zentu/app/TarjetaEscritorio.h"
#include "zentu/escritorio/VistaAgentesFlotante.h"
#include "zentu/ajustes/ModeloAjustes.h"
#include "plataforma/ventanas/Activacion.h"
#include "plataforma/ventanas/Pantallas.h"
#include "plataforma/ventanas/RegresoFoco.h"
#include "plataforma/ventanas/VentanaFlotante.h"
#include "plataforma/sesion/Despertar.h"
#include "plataforma/sesion/InicioSesion.h"
#include "plataforma/sesion/RecargaWidgets.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/ajustes/VistaAjustes.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/chat/PanelChat.h"
#include "zentu/chat/VistaChat.h"
#include "zentu/voz/Conversacion.h"
#include "zentu/escritorio/AlimentaWidgets.h"
#include "zentu/escritorio/Pendientes.h"
#include "zentu/voz/Llamada.h"
#include "zentu/voz/Pantalla.h"
#include "plataforma/base/Registro.h"
#include "zentu/conexion/CanalEnVivo.h"
#include "zentu/conexion/EnMiMac.h"
#include "zentu/conexion/ModeloEnlace.h"
#include "compartido/Permisos.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Pildora.h"
#include "compartido/Sonidos.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/isla/Ventana.h"
#include "zentu/isla/VistaEnlace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sends every port call straight to the Sonidos it owns. EntornoEscritorio builds one of these in
// its constructor and keeps it for its whole life.
class SonidosReales : public PuertoSonidos {
public:
    void tocar(Sonidos::Cual cual) override { s_.tocar(cual); }
    void esperar(std::function<bool()> mientras) override { s_.esperar(std::move(mientras)); }
    void escribirSonidoDeAviso() override { s_.escribirSonidoDeAviso(); }
    bool activos() const override { return s_.activos(); }
    void setActivos(bool a) override { s_.setActivos(a); }

private:
    Sonidos s_;
};

// The island window around the pill, and its moves reported to the shell.
class IslaReal : public PuertoIsla {
public:
    // Builds the pill and copies each AccionesIsla callback onto it, then hands the pill to a
    // RaizIsla inside the PanelIsla that this object owns. pildora_ is a QPointer, so hacerClave
    // gets null rather than a dead pointer if the pill is gone.
    IslaReal(EstadoVoz& voz, AccionesIsla a) : voz_(voz) {
        auto* pildora = new Pildora(voz);
        pildora_ = pildora;
        pildora->alSilenciar = a.silenciar;
        pildora->alTerminar = a.terminar;
        pildora->alVerEnChat = a.verEnChat;
        pildora->alContestar = a.contestar;
        pildora->alRechazar = a.rechazar;
        pildora->alNotaDeVoz = a.notaDeVoz;
        pildora->alConversar = a.conversar;
        pildora->alSoltarArchivo = a.soltarArchivo;
        ventana_ = std::make_unique<PanelIsla>(new RaizIsla(voz, pildora));
        // Key events on the island window go to the port's alTeclear, and the result is false
        // while no handler is set.
        ventana_->alTeclear = [this](QKeyEvent* e) { return alTeclear ? alTeclear(*e) : false; };
        // The ring over, the island takes its keys itself again (Enter is no longer a button's).
        QObject::connect(&voz, &EstadoVoz::timbreCambio, ventana_.get(), [this] {
            // The focus moves back to the window only when the ring has ended and the keyboard is
            // still on one of its children, such as the answer button that hacerClave focused.
            if (!voz_.timbre() && ventana_->focusWidget() && ventana_->focusWidget() != ventana_.get())
                ventana_->setFocus(Qt::OtherFocusReason);
        });
        // Lets eventFilter below see the window's moves and activations.
        ventana_->installEventFilter(this);
        // A right click anywhere on the island that its parts leave unused reaches the window.
        ventana_->setContextMenuPolicy(Qt::CustomContextMenu);
        // Qt gives the click position in window coordinates, so it is turned into global
        // coordinates before it reaches the port's alMenu.
        QObject::connect(ventana_.get(), &QWidget::customContextMenuRequested, this, [this](const QPoint& donde) {
            if (alMenu) alMenu(ventana_->mapToGlobal(donde));
        });
    }
    void cambiarEscala(double e) override { ventana_->cambiarEscala(e); }
    double escala() const override { return ventana_->escala(); }
    void colocar() override { ventana_->colocar(); }
    // showNormal restores a minimised window first, because show on its own would leave it
    // minimised; raise then puts it above the program's other windows.
    void mostrar() override {
        if (ventana_->isMinimized()) ventana_->showNormal();
        ventana_->show();
        ventana_->raise();
    }
    void retirar() override { ventana_->hide(); }
    void hacerClave() override {
        // During a ring the keyboard lands on «Contestar», whose key (Enter) is the island's own
        // answer too, so that a screen reader names what now has the keyboard rather than a bare
        // window; the island's other keys (Esc declines) reach it through the button.
        if (voz_.timbre())
            if (QWidget* contestar = pildora_ ? pildora_->botonesVisibles().value(0) : nullptr)
                contestar->setFocus(Qt::OtherFocusReason);
        // The native window does the activation through VentanaFlotante, and this step is skipped
        // while no native handle exists yet.
        if (QWindow* w = ventana_->windowHandle()) VentanaFlotante::activar(w);
    }
    bool conTeclado() const override { return ventana_->isActiveWindow(); }
    // A minimised island counts as off screen even though Qt still calls it visible.
    bool enPantalla() const override { return ventana_->isVisible() && !ventana_->isMinimized(); }
    QRectF marco() const override { return QRectF(ventana_->marco()); }

protected:
    // This filter only watches the events and never consumes them: it returns false for every
    // event, so the window still gets its Move and WindowActivate.
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (objeto == ventana_.get() && evento->type() == QEvent::Move && alMover) alMover();
        if (objeto == ventana_.get() && evento->type() == QEvent::WindowActivate && alTomarTeclado) alTomarTeclado();
        return false;
    }

private:
    EstadoVoz& voz_;
    QPointer<Pildora> pildora_;
    std::unique_ptr<PanelIsla> ventana_;
};

// A top-level window that tells its owner when it is closed, and when it comes into view or
// leaves it.
class Marco : public QWidget {
public:
    // Both callbacks are optional; each hook below checks for one before calling it.
    std::function<void()> alCerrar;
    std::function<void(bool)> alVisible;

protected:
    void closeEvent(QCloseEvent* e) override {
        QWidget::closeEvent(e);
        if (alCerrar) alCerrar();
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        // A state change reports visibility as not minimised and visible, while show and hide
        // report true and false directly. The owner can therefore get the same value twice in a
        // row.
        if (e->type() == QEvent::WindowStateChange && alVisible) alVisible(!isMinimized() && isVisible());
    }
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        if (alVisible) alVisible(true);
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        if (alVisible) alVisible(false);
    }
};

// Centred on the pointer's screen, in front, with the keyboard. While the island or the chat
// shows, on their screen, clear of them and of a card where there is room (else covering the
// least of them): they float above ordinary windows and would hide part of this one. Wholly inside
// the screen's free area: `caber`, if given, is first told the largest size (without the window
// manager's frame) that area holds, for a window that can be made smaller.
void presentar(QWidget& w, const std::function<void(QSize)>& caber = {}) {
    // The screen is chosen in this order: the screen of a visible, non-minimised island; then the
    // screen of the chat card; then the pointer's screen; then the primary screen. When several
    // islands show, the last one in the list wins.
    QScreen* s = nullptr;
    for (QWidget* otra : QApplication::topLevelWidgets())
        if (qobject_cast<PanelIsla*>(otra) && otra->isVisible() && !otra->isMinimized())
            s = QGuiApplication::screenAt(otra->geometry().center());
    if (const std::optional<QRect> chat = PanelChat::tarjetaEnPantalla(); !s && chat)
        s = QGuiApplication::screenAt(chat->center());
    if (!s) s = QGuiApplication::screenAt(QCursor::pos());
    if (!s) s = QGuiApplication::primaryScreen();
    if (s) {
        const QRect libre = s->availableGeometry();
        // The frame margins are found by comparing the outer and inner geometry. For example, an
        // outer top of 100 and an inner top of 130 give a top margin of 30.
        const QRect fuera = w.frameGeometry(), dentro = w.geometry();
        QMargins marco(dentro.left() - fuera.left(), dentro.top() - fuera.top(), fuera.right() - dentro.right(),
                       fuera.bottom() - dentro.bottom());
        // Before its first showing the window manager's frame is not known yet: room for a title
        // bar is kept.
        if (fuera == dentro) marco = QMargins(0, 40, 0, 0);
        // caber gets the free area minus the frame. For example, 1920×1040 free with the assumed
        // 40-pixel title bar gives 1920×1000.
        if (caber) caber(libre.size().shrunkBy(marco));
        // r is the outer rectangle, frame included, centred on the free area. It is measured after
        // caber, so any resize caber made is taken into account.
        QRect r(QPoint(), w.size().grownBy(marco));
        r.moveCenter(libre.center());
        // These are the rectangles of the island, the chat and the cards, leaving out this window
        // itself.
        const std::vector<QRect> todos = TarjetaEscritorio::ocupados(&w);
        // apartado may find no clear spot at all; in that case the centred position is used.
        std::optional<QPoint> sitio = PanelFlotante::apartado(libre, r, todos);
        const auto cubre = [&](const QRect& donde, const std::vector<QRect>& lista) {
            return std::any_of(lista.begin(), lista.end(), [&](const QRect& o) { return o.intersects(donde); });
        };
        // This tests the spot that apartado gave, or the centred spot if it gave none, to see
        // whether it still overlaps anything.
        if (cubre(QRect(sitio.value_or(r.topLeft()), r.size()), todos)) {
            // No room clear of all of them: clear of the island and the cards at least, which stay
            // above it; the chat, an ordinary window while this one has the keyboard, goes beneath.
            std::vector<QRect> encima;
            const std::optional<QRect> chat = PanelChat::tarjetaEnPantalla();
            for (const QRect& o : todos)
                if (!chat || o != *chat) encima.push_back(o);
            // The second spot replaces the first only if it really avoids every rectangle left in
            // the list. Otherwise the first result stands.
            if (const auto p = PanelFlotante::apartado(libre, r, encima);
                p && !cubre(QRect(*p, r.size()), encima))
                sitio = p;
        }
        // enZona pulls the outer rectangle into the free area, so the title bar cannot end up off
        // screen.
        w.move(Pantallas::enZona(QRect(sitio.value_or(r.topLeft()), r.size()), libre).topLeft());
    }
    // Shown for another start of the program: brought forward by that start's token.
    w.winId();
    // winId creates the native window so that windowHandle is not null here. activateWindow is
    // called only when no start token brought the window forward.
    const bool porArranque = Activacion::traer(w.windowHandle());
    w.show();
    w.raise();
    if (!porArranque) w.activateWindow();
}

// Puts the settings view in a Marco with no margins and sends the Marco's close and visibility
// changes on to the port.
class VentanaAjustes : public PuertoVentana {
public:
    // The layout makes the content a child of the Marco, so the view lives and dies with the
    // window that this object owns.
    explicit VentanaAjustes(QWidget* contenido) : contenido_(contenido) {
        ventana_ = std::make_unique<Marco>();
        auto* capa = new QVBoxLayout(ventana_.get());
        capa->setContentsMargins(0, 0, 0, 0);
        capa->addWidget(contenido);
        ventana_->setWindowTitle(QStringLiteral("Zentu AI"));
        ventana_->setMinimumSize(kMinimo);
        ventana_->resize(kMinimo);
        ventana_->alCerrar = [this] {
            if (alCerrar) alCerrar();
        };
        ventana_->alVisible = [this](bool v) {
            if (alVisible) alVisible(v);
        };
        Pantallas::mantenerDentro(ventana_.get());
        // Closed with the keyboard, it gives the keyboard back (to the chat, if it shows).
        RegresoFoco::seguir(ventana_.get());
    }
    // Hidden while it is still whole: the view stops its model and redraws on hiding, which a
    // window already on its way out cannot take.
    ~VentanaAjustes() override { ventana_->hide(); }
    void mostrar() override {
        // For example, a free area of 700×500 lowers both minimums to 700×500 and shrinks a
        // 760×520 window to fit. Both the content and the window need the lower minimum, because
        // the content's own minimum would otherwise hold the window at 760×520.
        presentar(*ventana_, [this](QSize libre) {
            // On a screen whose free area is smaller than the window's usual least size, smaller
            // still: its panes scroll.
            const QSize minimo = kMinimo.boundedTo(libre);
            contenido_->setMinimumSize(minimo);
            ventana_->setMinimumSize(minimo);
            ventana_->resize(ventana_->size().boundedTo(libre));
        });
    }
    void cerrar() override { ventana_->close(); }
    void retirar() override { ventana_->hide(); }
    bool enPantalla() const override { return ventana_->isVisible(); }

private:
    // This is the usual least size and also the first size of the settings window.
    static constexpr QSize kMinimo{760, 520};
    std::unique_ptr<Marco> ventana_;
    QWidget* contenido_;
};

// The pairing window uses a fixed-size layout, so the window always takes the size of the
// VistaEnlace inside it.
class VentanaEnlace : public PuertoVentana {
public:
    explicit VentanaEnlace(ModeloEnlace& modelo) {
        ventana_ = std::make_unique<QWidget>();
        ventana_->setWindowTitle(QStringLiteral("Zentu AI"));
        auto* capa = new QVBoxLayout(ventana_.get());
        capa->setContentsMargins(0, 0, 0, 0);
        capa->addWidget(new VistaEnlace(modelo));
        capa->setSizeConstraint(QLayout::SetFixedSize);
        Pantallas::mantenerDentro(ventana_.get());
    }
    // Hidden while it is still whole, so that the camera goes off through the model as usual.
    ~VentanaEnlace() override { ventana_->hide(); }
    // adjustSize runs before presentar so that centring and the clear-spot search use the window's
    // real size.
    void mostrar() override {
        ventana_->adjustSize();
        presentar(*ventana_);
    }
    void cerrar() override { ventana_->close(); }
    void retirar() override { ventana_->hide(); }
    bool enPantalla() const override { return ventana_->isVisible(); }

private:
    std::unique_ptr<QWidget> ventana_;
};

// The pairing model's alEnlazar goes to the port's alEnlazar; while the port has none, the result
// is an empty optional.
class EnlaceReal : public PuertoEnlace {
public:
    EnlaceReal() {
        modelo_.alEnlazar = [this](const Cuenta& c) { return alEnlazar ? alEnlazar(c) : std::optional<QString>(); };
    }
    void reiniciar() override { modelo_.reiniciar(); }
    ModeloEnlace& modelo() { return modelo_; }

private:
    ModeloEnlace modelo_{Reloj::sistema()};
};

// Turns the call's callbacks into the port's callbacks and gives the call a way to capture the
// screen.
class LlamadaReal : public PuertoLlamada {
public:
    LlamadaReal(const Cuenta& cuenta, std::optional<QString> agente, std::optional<qint64> consulta)
        : l_(std::make_unique<Llamada>(cuenta, std::move(agente), consulta)) {
        l_->alCambiarFase = [this](Fase f) {
            if (alCambiarFase) alCambiarFase(f);
        };
        l_->alNivel = [this](double n) {
            if (alNivel) alNivel(n);
        };
        // A null failure means the call ended normally and passes no error. Otherwise the error
        // carries the failure's description and a flag that is true only for an ErrorZentu whose
        // case is sesionVencida.
        l_->alTerminar = [this](std::shared_ptr<const FalloZentu> fallo) {
            std::optional<ErrorLlamada> error;
            if (fallo) {
                const auto* z = dynamic_cast<const ErrorZentu*>(fallo.get());
                error = ErrorLlamada{fallo->descripcion(), z && z->caso() == ErrorZentu::Caso::sesionVencida};
            }
            if (alTerminar) alTerminar(error);
        };
        l_->capturarPantalla = [] { return Pantalla::capturar(); };
    }
    void abrir() override { l_->abrir(); }
    void colgar() override { l_->colgar(); }
    void setSilenciada(bool s) override { l_->setSilenciada(s); }

private:
    std::unique_ptr<Llamada> l_;
};

// Owns the chat model and tells the port when the agent changes, when a sound should play and
// which local files have left the pending list.
class ChatReal : public PuertoChat {
public:
    explicit ChatReal(CanalEnVivo& canal) : c_(std::make_unique<ChatZentu>(canal)) {
        c_->alSonar = [this](Sonidos::Cual cual) {
            if (alSonar) alSonar(cual);
        };
        QObject::connect(c_.get(), &ChatZentu::conAgenteCambio, this, [this] {
            if (alCambiarAgente) alCambiarAgente();
        });
        QObject::connect(c_.get(), &ChatZentu::pendientesCambio, this, [this] {
            // A file leaves the list only once its send has read it, or when the owner drops it.
            QStringList dejados;
            // For example, if the list was {a.png, b.pdf} before and is {b.pdf} now, then only
            // a.png's local path is reported. Entries that are not local files are ignored.
            for (const QUrl& u : pendientesAntes_)
                if (!c_->pendientes().contains(u) && u.isLocalFile()) dejados << u.toLocalFile();
            // The snapshot is updated before the callback runs, so a change made inside the
            // callback is compared against the current list.
            pendientesAntes_ = c_->pendientes();
            if (!dejados.isEmpty() && alDejarPendientes) alDejarPendientes(dejados);
        });
    }
    ChatZentu& modelo() const { return *c_; }
    std::optional<QString> conAgente() const override { return c_->conAgente(); }
    QString borrador() const override { return c_->borrador(); }
    void setBorrador(const QString& t) override { c_->setBorrador(t); }
    void setPendiente(const std::optional<QString>& ruta) override {
        c_->setPendiente(ruta ? std::optional<QUrl>(QUrl::fromLocalFile(*ruta)) : std::nullopt);
    }
    // If ChatZentu::rechazo refuses the file, its reason is returned and the pending file stays as
    // it was. An empty result means the file was accepted and is now pending.
    std::optional<QString> ofrecerArchivo(const QString& ruta) override {
        const QUrl url = QUrl::fromLocalFile(ruta);
        if (auto no = ChatZentu::rechazo(url)) return no;
        c_->setPendiente(url);
        return std::nullopt;
    }
    void setGrabandoNota(bool g) override { c_->setGrabandoNota(g); }
    bool cargado() const override { return c_->cargado(); }
    void cargar() override { c_->cargar(); }
    int vecesAbierto() const override { return c_->vecesAbierto(); }
    void setVecesAbierto(int v) override { c_->setVecesAbierto(v); }
    // Coroutine parameters are taken by value, so ruta and texto live in the coroutine frame while
    // the send is awaited.
    QCoro::Task<std::optional<QString>> enviarArchivo(QString ruta, QString texto) override {
        QPointer<ChatZentu> c(c_.get());
        co_return co_await c->enviarArchivo(QUrl::fromLocalFile(ruta), texto);
    }
    // The answer and the noEnviada flag are copied into the port's own result type; tope is passed
    // on unchanged.
    QCoro::Task<RespuestaPregunta> preguntarYEsperar(QString pregunta, double tope) override {
        QPointer<ChatZentu> c(c_.get());
        const ChatZentu::Pregunta p = co_await c->preguntar(std::move(pregunta), tope);
        co_return RespuestaPregunta{p.respuesta, p.noEnviada};
    }

private:
    std::unique_ptr<ChatZentu> c_;
    QList<QUrl> pendientesAntes_;
};

class ConversacionReal : public PuertoConversacion {
public:
    explicit ConversacionReal(ChatZentu& chat) : c_(std::make_unique<Conversacion>(chat)) {
        c_->alCambiarFase = [this](Fase f) {
            if (alCambiarFase) alCambiarFase(f);
        };
        c_->alNivel = [this](double n) {
            if (alNivel) alNivel(n);
        };
        c_->alTerminar = [this](std::optional<QString> m) {
            if (alTerminar) alTerminar(m);
        };
    }
    // These setters write the conversation's public fields directly, so they have no effect beyond
    // changing those fields.
    void setActiva(bool a) override { c_->activa = a; }
    bool soloNota() const override { return c_->soloNota; }
    void setSoloNota(bool s) override { c_->soloNota = s; }
    void setVacias(int v) override { c_->vacias = v; }
    bool grabando() const override { return c_->grabando(); }
    void grabar(bool manosLibres) override { c_->grabar(manosLibres); }
    void soltar() override { c_->soltar(); }
    void cancelar(bool silencioso) override { c_->cancelar(silencioso); }
    void preguntar(const QString& texto) override { c_->preguntar(texto); }

private:
    std::unique_ptr<Conversacion> c_;
};

// A card's surface inside the window's margin, for a chat model that is not the real one.
class CartaVacia : public QWidget {
protected:
    // Draws a rounded card inset by GeometriaChat::margen on every side, with a radius of 18, a
    // one-pixel border in the palette's Mid colour and a Window-colour fill.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Mid), 1));
        p.setBrush(palette().color(QPalette::Window));
        const double m = GeometriaChat::margen;
        p.drawRoundedRect(QRectF(rect()).adjusted(m, m, -m, -m), 18, 18);
    }
};

// The chat's floating window with the chat view in it. The view resizes the window from its
// corners; the window is made after the view, so the view reaches it through a shared handle.
class PanelChatReal : public PuertoPanelChat {
public:
    // This panel holds only the empty card and has no chat view; panelSinChat returns this kind.
    PanelChatReal() : p_(std::make_unique<PanelChat>(new CartaVacia)) {}
    PanelChatReal(ChatZentu& chat, std::function<void()> cerrar) {
        auto panel = std::make_shared<QPointer<PanelChat>>();
        QPointer<ChatZentu> modelo(&chat);
        // Returns no view once the chat model is gone. A view's corner drag resizes the panel
        // through the shared handle, and the drag is dropped while the handle is empty.
        auto hacerVista = [panel, modelo, cerrar]() -> QWidget* {
            if (!modelo) return nullptr;
            return new VistaChat(*modelo, cerrar, [panel](PanelChat::Esquina c, QSizeF d, bool terminado) {
                if (*panel) (*panel)->redimensionar(c, d, terminado);
            });
        };
        // The first view is made before the panel exists, and the shared handle is filled right
        // after this line. A resize that arrives before then does nothing.
        p_ = std::make_unique<PanelChat>(hacerVista());
        *panel = p_.get();
        // The view is made again in the desktop's new scheme; the draft lives in the model.
        QObject::connect(&EsquemaColor::sistema(), &EsquemaColor::cambio, p_.get(),
                         [panel, hacerVista] {
                             // The connection's context is the panel, so the link ends when the
                             // panel is destroyed; the draft survives the swap because it lives in
                             // the model.
                             if (*panel) (*panel)->cambiarContenido(hacerVista());
                         });
    }
    // A window the window manager minimised is not in view, whatever Qt still calls it.
    bool enPantalla() const override { return p_->isVisible() && !p_->isMinimized(); }
    // Once the chat shows, the cards are moved out of its way.
    void mostrar() override {
        p_->mostrar();
        TarjetaEscritorio::apartarDelChat();
    }
    void retirar() override { p_->hide(); }
    // Making the chat the key window is done through the same call that shows it.
    void hacerClave() override { p_->mostrar(); }
    void colocar(const QRectF& junto) override { p_->colocar(junto); }

private:
    std::unique_ptr<PanelChat> p_;
};

// Owns the pending list and relays its eight callbacks to the port. Each callback is checked
// before it is called.
class PendientesReales : public PuertoPendientes {
public:
    PendientesReales(const Cuenta& cuenta, CanalEnVivo& canal) : p_(std::make_unique<Pendientes>(cuenta, canal)) {
        p_->alCambiar = [this](int t, const QList<QJsonObject>& d, int n) {
            if (alCambiar) alCambiar(t, d, n);
        };
        p_->alCambiarTotal = [this](int t) {
            if (alCambiarTotal) alCambiarTotal(t);
        };
        p_->alCambiarLista = [this] {
            if (alCambiarLista) alCambiarLista();
        };
        p_->alAbrirChat = [this] {
            if (alAbrirChat) alAbrirChat();
        };
        p_->alAbrirPermiso = [this](qint64 id) {
            if (alAbrirPermiso) alAbrirPermiso(id);
        };
        p_->alAbrirDuda = [this](qint64 id) {
            if (alAbrirDuda) alAbrirDuda(id);
        };
        p_->alSonar = [this](Sonidos::Cual c) {
            if (alSonar) alSonar(c);
        };
        p_->alPedirRespuesta = [this](Pendientes::PedidoRespuesta pedido) {
            if (alPedirRespuesta) alPedirRespuesta(std::move(pedido));
        };
    }
    QList<QJsonObject> listaDudas() const override { return p_->listaDudas; }
    QList<QJsonObject> permisos() const override { return p_->permisos; }
    AlmacenDudas almacen() override { return AlmacenDudas::de(*p_); }
    // Reports loaded once the first load is over.
    bool cargado() const override { return !p_->primeraCarga(); }
    bool conocido() const override { return p_->listaConocida(); }

private:
    std::unique_ptr<Pendientes> p_;
};

// Keeps the EnMiMac object alive alongside the channel and passes on its single alHacer callback.
class EnMiMacReal : public PuertoEnMiMac {
public:
    EnMiMacReal(const Cuenta& cuenta, CanalEnVivo& canal) : m_(std::make_unique<EnMiMac>(cuenta, canal)) {
        m_->alHacer = [this] {
            if (alHacer) alHacer();
        };
    }

private:
    std::unique_ptr<EnMiMac> m_;
};

// Owns the widget feed: relays agent changes outward, and passes pending counts and agent toggles
// inward.
class WidgetsReales : public PuertoWidgets {
public:
    WidgetsReales(const Cuenta& cuenta, CanalEnVivo& canal) : w_(std::make_unique<AlimentaWidgets>(cuenta, canal)) {
        w_->alCambiarAgentes = [this](const std::vector<Instantanea::Agente>& a) {
            if (alCambiarAgentes) alCambiarAgentes(a);
        };
    }
    Instantanea foto() const override { return w_->foto(); }
    void pendientes(int total, const QList<QJsonObject>& dudas, int permisos) override {
        w_->pendientes(total, dudas, permisos);
    }
    QCoro::Task<std::optional<QString>> cambiarAgente(qint64 id, bool activo) override {
        QPointer<AlimentaWidgets> w(w_.get());
        co_return co_await w->cambiarAgente(id, activo);
    }
    void pedirAgentes() override { w_->pedirAgentes(); }

private:
    std::unique_ptr<AlimentaWidgets> w_;
};

// This report is never awaited by anyone. Its arguments are taken by value so they live in the
// coroutine frame, and every exception from the request is swallowed.
QCoro::Task<void> avisar(Cuenta cuenta, QString ruta, QString metodo, std::optional<QJsonObject> cuerpo) {
    try {
        co_await API::pedir(std::move(cuenta), std::move(ruta), std::move(metodo), std::move(cuerpo), 20);
    } catch (...) {
        // Nobody waits for this report: its outcome is dropped.
    }
}

}  // namespace

// The sound adapter is made here, once, and sonidos() returns it for the object's whole life.
EntornoEscritorio::EntornoEscritorio() : sonidos_(std::make_unique<SonidosReales>()) {}
EntornoEscritorio::~EntornoEscritorio() = default;

Reloj& EntornoEscritorio::reloj() { return Reloj::sistema(); }
std::optional<Cuenta> EntornoEscritorio::leerCuenta() { return Llavero::leer(&llaveroBloqueado_); }
std::optional<QString> EntornoEscritorio::guardarCuenta(const Cuenta& cuenta) { return Llavero::guardar(cuenta); }
void EntornoEscritorio::borrarCuenta() { Llavero::borrar(); }
PuertoSonidos& EntornoEscritorio::sonidos() { return *sonidos_; }

// With si set to true the program is registered to open at login; with false the registration is
// removed. Either way an error message may come back.
std::optional<QString> EntornoEscritorio::abrirAlIniciarSesion(bool si) {
    return si ? InicioSesion::registrar() : InicioSesion::quitar();
}

bool EntornoEscritorio::alIniciarSesion() { return InicioSesion::activado(); }

std::unique_ptr<PuertoIsla> EntornoEscritorio::crearIsla(EstadoVoz& voz, AccionesIsla acciones) {
    return std::make_unique<IslaReal>(voz, std::move(acciones));
}

// Wraps Atajos around the global keys, sets its press and release callbacks, and tells the port
// when the key registration changes.
AtajosReales::AtajosReales(TeclasGlobales& teclas, std::function<void(Atajos::Cual)> pulsar,
                           std::function<void(Atajos::Cual)> soltar)
    : atajos_(teclas) {
    atajos_.alPulsar = std::move(pulsar);
    atajos_.alSoltar = std::move(soltar);
    connect(&atajos_, &Atajos::registroCambio, this, [this] {
        if (alCambiarRegistro) alCambiarRegistro();
    });
}

bool AtajosReales::decideElEscritorio() const { return atajos_.decideElEscritorio(); }
bool AtajosReales::registrada(Atajos::Cual cual) const { return atajos_.registrada(cual); }
std::optional<Combinacion> AtajosReales::enUso(Atajos::Cual cual) const { return atajos_.enUso(cual); }

// ModeloAjustes takes part of the actions in its constructor; the rest are set on its public
// members right after.
AjustesReales::AjustesReales(Atajos& atajos, EstadoVoz& voz, AccionesAjustes a)
    : modelo_(std::make_unique<ModeloAjustes>(atajos, voz, a.sonidos, std::move(a.cuenta), std::move(a.desenlazar),
                                              std::move(a.cambiarSonidos), std::move(a.volverArriba))) {
    modelo_->accion = std::move(a.accion);
    modelo_->cambiarAgente = std::move(a.cambiarAgente);
    modelo_->abrirAlIniciarSesion = std::move(a.abrirAlIniciarSesion);
    modelo_->estadoInicioSesion = std::move(a.estadoInicioSesion);
    modelo_->encenderFnControl = std::move(a.encenderFnControl);
}

AjustesReales::~AjustesReales() = default;
void AjustesReales::setVentanaVisible(bool visible) { modelo_->setVentanaVisible(visible); }
void AjustesReales::parar() { modelo_->parar(); }

// The caller owns the returned object, and a raw pointer to it is kept in atajos_ for crearAjustes
// to use.
std::unique_ptr<PuertoAtajos> EntornoEscritorio::crearAtajos(std::function<void(Atajos::Cual)> pulsar,
                                                             std::function<void(Atajos::Cual)> soltar) {
    auto atajos = std::make_unique<AtajosReales>(TeclasGlobales::sistema(), std::move(pulsar), std::move(soltar));
    atajos_ = atajos.get();
    return atajos;
}

std::unique_ptr<PuertoBandeja> EntornoEscritorio::crearBandeja() { return std::make_unique<Bandeja>(); }

std::unique_ptr<PuertoActualizaciones> EntornoEscritorio::crearActualizaciones() {
    return std::make_unique<Actualizaciones>();
}

// The callbacks go onto the one shared TeclasModificadoras. The modifier chord is switched on here
// only when TeclasModificadoras reports that it is already enabled.
void EntornoEscritorio::instalarAcorde(std::function<void()> pulsar, std::function<void()> soltar,
                                       std::function<void()> cancelar) {
    TeclasModificadoras& acorde = TeclasModificadoras::shared();
    acorde.alPulsar = std::move(pulsar);
    acorde.alSoltar = std::move(soltar);
    acorde.alCancelar = std::move(cancelar);
    if (TeclasModificadoras::encendido()) acorde.encender(true);
}

// Each call replaces the wake observer, dropping the previous one together with its callback.
void EntornoEscritorio::observarDespertar(std::function<void()> alDespertar) {
    despertar_ = std::make_unique<Despertar>();
    despertar_->alDespertar = std::move(alDespertar);
}

CanalReal::CanalReal(const Cuenta& cuenta, Reloj& reloj) : canal_(std::make_unique<CanalEnVivo>(cuenta, reloj)) {}
CanalReal::~CanalReal() = default;
void CanalReal::conectar() { canal_->conectar(); }
void CanalReal::cerrar() { canal_->cerrar(); }
void CanalReal::on(const QString& evento, std::function<void(std::optional<QJsonValue>)> oyente) {
    canal_->on(evento, std::move(oyente));
}

// The factories hold a QPointer to the chat model. Once the model is destroyed, conversacion
// returns null and panelChat falls back to a panel with no chat.
EnVivo EntornoEscritorio::chatSobre(CanalEnVivo& conexion) {
    EnVivo r;
    auto chat = std::make_unique<ChatReal>(conexion);
    chat->modelo().probarAdjuntosAlCargar = probarAdjuntos;
    QPointer<ChatZentu> modelo(&chat->modelo());
    r.conversacion = [modelo]() -> std::unique_ptr<PuertoConversacion> {
        if (!modelo) return nullptr;
        return std::make_unique<ConversacionReal>(*modelo);
    };
    r.panelChat = [modelo](std::function<void()> cerrar) -> std::unique_ptr<PuertoPanelChat> {
        if (!modelo) return panelSinChat();
        return std::make_unique<PanelChatReal>(*modelo, std::move(cerrar));
    };
    r.chat = std::move(chat);
    return r;
}

std::unique_ptr<PuertoPanelChat> EntornoEscritorio::panelSinChat() { return std::make_unique<PanelChatReal>(); }

std::unique_ptr<PuertoPendientes> EntornoEscritorio::pendientesSobre(const Cuenta& cuenta, CanalEnVivo& conexion) {
    return std::make_unique<PendientesReales>(cuenta, conexion);
}

// Every adapter is built on the same channel. The channel is moved into the result last, after all
// the adapters that keep a reference to it have been built.
EnVivo EntornoEscritorio::crearEnVivo(const Cuenta& cuenta) {
    auto canal = std::make_unique<CanalReal>(cuenta);
    CanalEnVivo& conexion = canal->canal();
    EnVivo r = chatSobre(conexion);
    // In the order they listen to the channel, as they always have.
    r.widgets = std::make_unique<WidgetsReales>(cuenta, conexion);
    r.pendientes = pendientesSobre(cuenta, conexion);
    r.enMiMac = std::make_unique<EnMiMacReal>(cuenta, conexion);
    r.canal = std::move(canal);
    return r;
}

void EntornoEscritorio::reanudarEsperas() { CanalEnVivo::reanudarPendientes(); }

std::unique_ptr<PuertoLlamada> EntornoEscritorio::crearLlamada(const Cuenta& cuenta, std::optional<QString> agente,
                                                               std::optional<qint64> consulta) {
    return std::make_unique<LlamadaReal>(cuenta, std::move(agente), consulta);
}

void EntornoEscritorio::borrarInstantanea() { AlimentaWidgets::borrar(); }

EnlaceConVentana EntornoEscritorio::crearEnlace() {
    auto modelo = std::make_unique<EnlaceReal>();
    auto ventana = std::make_unique<VentanaEnlace>(modelo->modelo());
    return {std::move(modelo), std::move(ventana)};
}

// A success fills only ruta. A Pantalla::Error fills the message and sets sinPermiso when that was
// the failure. Any other std::exception gets the generic description, and exceptions of other
// types are not caught.
QCoro::Task<CapturaDePantalla> EntornoEscritorio::capturarPantalla() {
    CapturaDePantalla r;
    try {
        r.ruta = co_await Pantalla::capturar();
    } catch (const Pantalla::Error& e) {
        r.sinPermiso = e.fallo() == Pantalla::Fallo::sinPermiso;
        r.error = e.texto();
    } catch (const std::exception&) {
        r.error = Pantalla::descripcion(Pantalla::Fallo::nada);
    }
    co_return r;
}

QCoro::Task<bool> EntornoEscritorio::probarPantalla() { co_return co_await Permiso::probarPantalla(); }

void EntornoEscritorio::pedirPermisoPantalla() { Permiso(Permiso::pantalla).pedir(); }

// The view opens on the estado section. foto replaces the view's leerFoto only when a foto is
// given.
std::unique_ptr<PuertoVentana> EntornoEscritorio::crearVentanaAjustes(ModeloAjustes& modelo,
                                                                        std::function<Instantanea()> foto) {
    auto* vista = new VistaAjustes(modelo, SeccionAjustes::estado);
    if (foto) vista->leerFoto = std::move(foto);
    // The view is the connection's context, so the link ends when the view is destroyed.
    QObject::connect(&EsquemaColor::sistema(), &EsquemaColor::cambio, vista, [vista](Esquema esquema) {
        // The view is made anew: the keyboard it had stays in it.
        const bool teclado = vista->isAncestorOf(QApplication::focusWidget());
        vista->setEsquema(esquema);
        if (teclado) vista->setFocus(Qt::OtherFocusReason);
    });
    return std::make_unique<VentanaAjustes>(vista);
}

// foto is copied out before acciones is moved into the model, because the settings window needs it
// too.
Ajustes EntornoEscritorio::crearAjustes(EstadoVoz& voz, AccionesAjustes acciones) {
    if (!atajos_) return {};
    std::function<Instantanea()> foto = acciones.foto;
    auto modelo = std::make_unique<AjustesReales>(atajos_->atajos(), voz, std::move(acciones));
    auto ventana = crearVentanaAjustes(modelo->modelo(), std::move(foto));
    return {std::move(modelo), std::move(ventana)};
}

// The card factories pass their arguments unchanged to the matching TarjetaEscritorio builders.
std::unique_ptr<PuertoTarjeta> EntornoEscritorio::crearTarjetaDudas(AlmacenDudas almacen,
                                                                    std::optional<qint64> abierta,
                                                                    std::function<void(PuertoDudas&)> preparar,
                                                                    std::function<void()> abrirChat, double ancho) {
    return TarjetaEscritorio::deDudas(std::move(almacen), abierta, preparar, std::move(abrirChat), ancho);
}
std::unique_ptr<PuertoTarjeta> EntornoEscritorio::crearTarjetaAgentes(
    std::vector<Instantanea::Agente> lista,
    std::function<QCoro::Task<std::optional<QString>>(qint64 id, bool activo)> cambiar) {
    return TarjetaEscritorio::deAgentes(std::move(lista), std::move(cambiar));
}
std::unique_ptr<PuertoTarjeta> EntornoEscritorio::crearTarjetaRespuesta(Pendientes::PedidoRespuesta pedido) {
    return TarjetaEscritorio::deRespuesta(std::move(pedido));
}
std::unique_ptr<PuertoTarjeta> EntornoEscritorio::crearTarjetaCreditos(Instantanea foto) {
    return TarjetaEscritorio::deCreditos(std::move(foto));
}
std::unique_ptr<PuertoTarjeta> EntornoEscritorio::crearTarjetaDia(Instantanea foto) {
    return TarjetaEscritorio::deDia(std::move(foto));
}

void EntornoEscritorio::encenderAcorde(bool si) { TeclasModificadoras::shared().encender(si); }

// The hidden owner window is made on first use, and made again if it has been deleted. Every later
// call reuses it.
void EntornoEscritorio::anunciar(const QString& texto) {
    // Said by a window of its own that never shows: it outlives whichever window the news is
    // about (the pairing window, the settings), which closes as it is said.
    static QPointer<QWidget> dueno;
    if (!dueno) {
        dueno = new QWidget;
        dueno->setWindowTitle(QStringLiteral("Zentu AI"));
    }
    Acceso::anunciar(dueno, texto);
}

// The task starts and is never awaited, so this returns at once and the outcome is dropped.
void EntornoEscritorio::avisarAlServicio(const Cuenta& cuenta, const QString& ruta, const QString& metodo,
                                         std::optional<QJsonObject> cuerpo) {
    avisar(cuenta, ruta, metodo, std::move(cuerpo));
}

// The JSON comes back in compact form only when it is an object whose every value is an array of
// numbers; anything else gives "{}". For example, {"a":[1,2]} comes back unchanged, while
// {"a":[1,"x"]} gives "{}".
QString EntornoEscritorio::tamanosDeTexto(const QByteArray& datos) {
    const QJsonDocument doc = QJsonDocument::fromJson(datos);
    if (!doc.isObject()) return QStringLiteral("{}");
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it->isArray()) return QStringLiteral("{}");
        for (const QJsonValue& x : it->toArray())
            if (!x.isDouble()) return QStringLiteral("{}");
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// No known path, or a file that cannot be opened, gives the same "{}" as invalid contents.
QString EntornoEscritorio::tamanosDeWidgets() {
    const auto ruta = Tamanos::archivo();
    if (!ruta) return QStringLiteral("{}");
    QFile f(*ruta);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("{}");
    return tamanosDeTexto(f.readAll());
}

namespace {

// The widget host installed beside the program, as the host finds the program beside itself.
QString anfitrionWidgets() { return QCoreApplication::applicationDirPath() + QStringLiteral("/zentu-widgets"); }

}  // namespace

// Widgets count as present only if that path is an executable file.
bool EntornoEscritorio::hayWidgets() { return QFileInfo(anfitrionWidgets()).isExecutable(); }

std::optional<QString> EntornoEscritorio::irALosWidgets() {
    // The host is a program of its own: a start of it with the switch hands the request to the
    // one that runs (or, none running, is the host that opens with it).
    if (!hayWidgets()) return QStringLiteral("No hay widgets en este equipo.");
    // The new process is detached, so this returns without waiting for it. Only a failure to start
    // it counts as an error.
    if (!QProcess::startDetached(anfitrionWidgets(), {QString::fromLatin1(RecargaWidgets::kIrALosWidgets)}))
        return QStringLiteral("No se pudieron abrir los widgets.");
    return std::nullopt;
}

// Asks the event loop to exit with status 0; the process ends once control is back in the loop.
void EntornoEscritorio::terminarProceso() { QCoreApplication::exit(0); }
