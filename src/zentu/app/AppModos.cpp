// Interaction modes (call, voice conversation, chat) and the island's state, keys and hot keys.
#include "zentu/app/App.h"

#include "plataforma/base/Memoria.h"
#include "plataforma/base/Registro.h"
#include "zentu/controles/Pildora.h"

namespace {

// Gives the log name of each shortcut; a value outside the enum gives an empty string.
QString nombreAtajo(Atajos::Cual cual) {
    switch (cual) {
    case Atajos::Cual::llamada: return QStringLiteral("llamada");
    case Atajos::Cual::conversacion: return QStringLiteral("conversacion");
    case Atajos::Cual::pantalla: return QStringLiteral("pantalla");
    case Atajos::Cual::zona: return QStringLiteral("zona");
    case Atajos::Cual::chat: return QStringLiteral("chat");
    }
    return {};
}

// Each word's first letter upper case, the rest lower case.
QString capitalizar(const QString& texto) {
    QString r = texto.toLower();
    // Only whitespace starts a new word, and the text starts as one: "VENTAS norte" becomes
    // "Ventas Norte", but "ana-maría" becomes "Ana-maría".
    bool inicio = true;
    for (QChar& c : r) {
        if (c.isSpace()) {
            inicio = true;
        } else if (inicio) {
            c = c.toUpper();
            inicio = false;
        }
    }
    return r;
}

}  // namespace

// A second press ends the call through terminar; with no account, pairing opens instead. The mode
// is set to llamada before the call object exists, so actualizarModoChat already drops chat mode
// and the island shows in the connecting phase.
void App::alternarLlamada() {
    if (modo_ == Modo::llamada) {
        terminar();
        return;
    }
    if (!cuenta_) {
        abrirEnlace();
        return;
    }
    // A ringing call is declined first: only one call at a time.
    if (timbre_.sonando()) timbre_.rechazar();
    if (conversacion_) conversacion_->cancelar(true);
    modo_ = Modo::llamada;
    actualizarModoChat();
    voz_.setFase(Fase::conectando);
    mostrarIsla();

    llamada_ = entorno_.crearLlamada(*cuenta_, std::nullopt, std::nullopt);
    if (!llamada_) return;
    QPointer<App> yo(this);
    // esta names this very call, so llamadaTerminada can compare it with llamada_ and ignore the
    // end of a call that has since been replaced or hung up.
    QPointer<PuertoLlamada> esta(llamada_.get());
    llamada_->alCambiarFase = [yo](Fase f) {
        if (!yo) return;
        yo->cambio(f);
        // The first listening or speaking phase reports the call as connected to anyone waiting on
        // llamadaDecidida, such as the automation bridge's llamar.
        if (f == Fase::escuchando || f == Fase::hablando) emit yo->llamadaDecidida(true, {});
    };
    llamada_->alNivel = [yo](double n) {
        if (yo) yo->voz_.nivelBruto = n;
    };
    llamada_->alTerminar = [yo, esta](std::optional<ErrorLlamada> error) {
        if (!yo) return;
        yo->llamadaTerminada(esta.data(), error);
        yo->liberarLlamada(esta.data());
    };
    llamada_->abrir();
}

// Keeps the current call alive in colgando_ until its end callback arrives; for any other call it
// does nothing, and from then on llamadaTerminada ignores the call.
void App::sinLlamada(PuertoLlamada* cual) {
    if (llamada_ && llamada_.get() == cual) colgando_.push_back(std::move(llamada_));
}

// Deletes the call on a later turn of the loop, because this may run inside the call's own
// callback, and then schedules Memoria::devolverLibre through reloj_.
void App::liberarLlamada(PuertoLlamada* cual) {
    for (auto it = colgando_.begin(); it != colgando_.end(); ++it) {
        if (it->get() == cual) {
            it->release()->deleteLater();
            colgando_.erase(it);
            devolverMemoria_ = reloj_.programar(3, this, [] { Memoria::devolverLibre(); });
            return;
        }
    }
}

// Acts only for the current call, which means an end that did not come through ocultar or a newer
// call. An expired session unpairs through sesionVencida; any other error stays on screen as a
// notice. A clean end hides the island unless the chat is on screen.
void App::llamadaTerminada(PuertoLlamada* cual, const std::optional<ErrorLlamada>& error) {
    if (!llamada_ || llamada_.get() != cual) return;
    sinLlamada(cual);
    emit llamadaDecidida(!error, error ? error->descripcion : QString());
    if (modo_ == Modo::llamada) {
        modo_ = Modo::ninguno;
        actualizarModoChat();
    }
    if (error) {
        if (error->sesionVencida) sesionVencida(error->descripcion);
        else mostrarAviso(error->descripcion);
        return;
    }
    if (voz_.visible() && !(panelChat_ && panelChat_->enPantalla())) ocultar();
}

// Ignored during a call. When no conversation can be made, the mode and the island stay as they
// were. Any earlier recording is cancelled before the new one starts.
void App::empezarConversacion() {
    if (!cuenta_) {
        abrirEnlace();
        return;
    }
    if (modo_ == Modo::llamada) return;
    if (timbre_.sonando()) timbre_.rechazar();
    PuertoConversacion* c = asegurarConversacion();
    if (!c) return;
    modo_ = Modo::conversacion;
    actualizarModoChat();
    voz_.setFase(Fase::escuchando);
    mostrarIsla();
    sonidos_.tocar(Sonidos::Cual::escucha);
    c->cancelar(true);
    c->setActiva(true);
    c->setSoloNota(false);
    c->setVacias(0);
    c->grabar(false);
}

// Toggles a voice note without showing the island. In conversation mode a running note-only
// recording is let go with soltar; any other conversation is cancelled and the island returns to
// rest. From idle it starts a note-only recording and tells the chat that a note is being
// recorded.
void App::notaDeVoz() {
    if (modo_ == Modo::llamada) return;
    if (timbre_.sonando()) timbre_.rechazar();
    PuertoConversacion* c = asegurarConversacion();
    if (!c) return;
    if (modo_ == Modo::conversacion) {
        if (c->soloNota() && c->grabando()) {
            c->soltar();
            return;
        }
        c->cancelar(true);
        modo_ = Modo::ninguno;
        actualizarModoChat();
        voz_.setFase(Fase::reposo);
        voz_.nivelBruto = 0;
        sonidos_.tocar(Sonidos::Cual::seVa);
        return;
    }
    modo_ = Modo::conversacion;
    actualizarModoChat();
    voz_.setFase(Fase::escuchando);
    sonidos_.tocar(Sonidos::Cual::escucha);
    c->cancelar(true);
    c->setActiva(true);
    c->setSoloNota(true);
    if (chat_) chat_->setGrabandoNota(true);
    c->grabar(true);
}

// Works only from idle. It starts like empezarConversacion but leaves the island as it is, since
// the chat already holds the owner's attention.
void App::conversarDesdeElChat() {
    if (modo_ != Modo::ninguno) return;
    if (timbre_.sonando()) timbre_.rechazar();
    PuertoConversacion* c = asegurarConversacion();
    if (!c) return;
    modo_ = Modo::conversacion;
    actualizarModoChat();
    voz_.setFase(Fase::escuchando);
    sonidos_.tocar(Sonidos::Cual::escucha);
    c->cancelar(true);
    c->setActiva(true);
    c->setSoloNota(false);
    c->setVacias(0);
    c->grabar(true);
}

// Does nothing while the island is hidden. With the chat on screen, only the running conversation
// stops and the island and chat stay; otherwise everything is cancelled and hidden.
void App::terminar() {
    if (!voz_.visible()) return;
    if (panelChat_ && panelChat_->enPantalla() && modo_ == Modo::conversacion) {
        if (conversacion_) conversacion_->cancelar(true);
        modo_ = Modo::ninguno;
        actualizarModoChat();
        voz_.setFase(Fase::reposo);
        voz_.nivelBruto = 0;
        return;
    }
    // ocultar() hangs the call up once it is no longer current, so that an end reported at
    // once is not taken for the call's own end.
    if (conversacion_) conversacion_->cancelar(true);
    ocultar();
}

// The island holds the mute state; the call follows it, and the sound tells which state it went
// to.
void App::alternarSilencio() {
    voz_.setSilencio(!voz_.silencio());
    if (llamada_) llamada_->setSilenciada(voz_.silencio());
    sonidos_.tocar(voz_.silencio() ? Sonidos::Cual::silencio : Sonidos::Cual::activaMic);
}

// Each call clears the mute and any notice, even when the island already shows. Placing the panel
// and playing the appear sound happen only when it goes from hidden to shown. The ring passes
// false so that it does not take the keyboard.
void App::mostrarIsla(bool tomarTeclado) {
    voz_.setSilencio(false);
    voz_.setAviso(std::nullopt);
    if (!voz_.visible()) {
        if (panel_) {
            panel_->colocar();
            panel_->mostrar();
        }
        voz_.setVisible(true);
        sonidos_.tocar(Sonidos::Cual::aparece);
    }
    if (panel_ && tomarTeclado) panel_->hacerClave();
}

void App::ocultar() {
    if (llamada_) {
        PuertoLlamada* esta = llamada_.get();
        // No longer current first: its own end then finds nothing to do.
        sinLlamada(esta);
        esta->colgar();
    }
    if (conversacion_) conversacion_->cancelar(true);
    voz_.setVisible(false);
    sonidos_.tocar(Sonidos::Cual::seVa);
    modo_ = Modo::ninguno;
    actualizarModoChat();
    cerrarChat();
    // The panel goes 0.45 later, and only if nothing showed the island again in between; then a
    // show within that time keeps the same panel.
    despues(0.45, [this] {
        if (voz_.visible()) return;
        if (panel_) panel_->retirar();
        voz_.setFase(Fase::reposo);
        voz_.nivelBruto = 0;
    });
}

void App::mostrarAviso(const QString& texto) {
    // A hidden island would only let the owner hear the cue: show it first.
    if (!voz_.visible()) {
        voz_.setFase(Fase::reposo);
        mostrarIsla();
    }
    sonidos_.tocar(Sonidos::Cual::error);
    voz_.setAviso(texto);
    voz_.setFase(Fase::reposo);
    // The counter ties each timer to its notice: with notices at 0 and 3, the first timer, at 4,
    // sees este 1 against 2 and leaves the second notice, which its own timer clears at 7.
    const quint64 este = ++avisosDados_;
    despues(4.0, [this, este] {
        if (islaOciosa()) {
            ocultar();
            return;
        }
        // The island stays up (the chat open beside it, a call, the menu): the notice has had
        // its time all the same, unless a newer one took its place.
        if (este == avisosDados_ && voz_.aviso()) voz_.setAviso(std::nullopt);
    });
}

// Acts only while a conversation is the mode. An ending with a message shows that message as a
// notice; a quiet one rests and hides after 2.5 if the island is then idle.
void App::conversacionTerminada(const std::optional<QString>& mensaje) {
    if (modo_ != Modo::conversacion) return;
    modo_ = Modo::ninguno;
    actualizarModoChat();
    voz_.nivelBruto = 0;
    if (mensaje) {
        mostrarAviso(*mensaje);
        return;
    }
    voz_.setFase(Fase::reposo);
    despues(2.5, [this] {
        if (islaOciosa()) ocultar();
    });
}

// A conversation needs the live chat, because the factory hacerConversacion_ comes from
// crearEnVivo in asegurarChat. It is made once and then reused.
PuertoConversacion* App::asegurarConversacion() {
    PuertoChat* c = asegurarChat();
    if (!c) return nullptr;
    if (conversacion_) return conversacion_.get();
    if (!hacerConversacion_) return nullptr;
    conversacion_ = hacerConversacion_();
    if (!conversacion_) return nullptr;
    QPointer<App> yo(this);
    conversacion_->alCambiarFase = [yo](Fase f) {
        if (yo) yo->cambio(f);
    };
    conversacion_->alNivel = [yo](double n) {
        if (yo) yo->voz_.nivelBruto = n;
    };
    conversacion_->alTerminar = [yo](std::optional<QString> m) {
        if (yo) yo->conversacionTerminada(m);
    };
    return conversacion_.get();
}

// A repeated phase does nothing, so sounds mark only changes. The thinking sound plays only in a
// full voice conversation, not in a note or a call. Entering listening plays termino after the
// agent spoke and escucha after connecting.
void App::cambio(Fase fase) {
    if (voz_.fase() == fase) return;
    const Fase antes = voz_.fase();
    voz_.setFase(fase);
    if (fase == Fase::pensando) {
        if (modo_ != Modo::conversacion || !conversacion_ || conversacion_->soloNota()) return;
        sonidos_.tocar(Sonidos::Cual::piensa);
        despues(0.6, [this] {
            if (voz_.fase() != Fase::pensando) return;
            QPointer<App> yo(this);
            sonidos_.esperar([yo] { return yo && yo->voz_.fase() == Fase::pensando && yo->modo_ == Modo::conversacion; });
        });
        return;
    }
    if (fase == Fase::escuchando) {
        if (antes == Fase::hablando) sonidos_.tocar(Sonidos::Cual::termino);
        else if (antes == Fase::conectando) sonidos_.tocar(Sonidos::Cual::escucha);
    }
}

// A chat on screen during a call gives modoChat false and enLlamada true. The agent name
// "ventas_norte" shows as "Ventas Norte", and no agent shows "Zentu". The name is copied first
// because replace changes the string.
void App::actualizarModoChat() {
    voz_.setModoChat(panelChat_ && panelChat_->enPantalla() && modo_ != Modo::llamada);
    voz_.setVozEnChat(voz_.modoChat() && modo_ == Modo::conversacion);
    voz_.setEnLlamada(modo_ == Modo::llamada);
    std::optional<QString> agente = chat_ ? chat_->conAgente() : std::nullopt;
    voz_.setAgenteDelChat(agente ? capitalizar(QString(*agente).replace(QLatin1Char('_'), QLatin1Char(' ')))
                                : QStringLiteral("Zentu"));
}

// While a ring sounds, only Enter (answer) and Escape (decline) are handled, and every other key
// goes back unhandled. Otherwise Enter toggles the chat and Escape runs terminar.
bool App::tecla(const QKeyEvent& evento) {
    const int k = evento.key();
    const bool intro = k == Qt::Key_Return || k == Qt::Key_Enter;
    if (timbre_.sonando()) {
        if (intro) {
            timbre_.contestar();
            return true;
        }
        if (k == Qt::Key_Escape) {
            timbre_.rechazar();
            return true;
        }
        return false;
    }
    if (intro) {
        alternarChat();
        return true;
    }
    if (k == Qt::Key_Escape) {
        terminar();
        return true;
    }
    // The key's character without modifiers, lower-cased; keys without one are not used.
    if (k <= 0 || k > 0xff) return false;
    // Qt gives letter keys as upper-case codes, so 'M' becomes 'm' here.
    const QChar c = QChar(k).toLower();
    // Ctrl plays the part of the Mac's command key.
    const bool mando = evento.modifiers().testFlag(Qt::ControlModifier);
    // Either '=' or '+' zooms in, and each step of 0.1 is clamped to the state's limits.
    if (mando && (c == QLatin1Char('=') || c == QLatin1Char('+'))) {
        voz_.setEscala(std::min(voz_.escala() + 0.1, EstadoVoz::escalaMaxima));
        return true;
    }
    if (mando && c == QLatin1Char('-')) {
        voz_.setEscala(std::max(voz_.escala() - 0.1, EstadoVoz::escalaMinima));
        return true;
    }
    if (mando && c == QLatin1Char('0')) {
        voz_.setEscala(EstadoVoz::escalaInicial);
        return true;
    }
    if (mando && c == QLatin1Char(',')) {
        abrirAjustes();
        return true;
    }
    if (!mando && c == QLatin1Char('m')) {
        alternarSilencio();
        return true;
    }
    return false;
}

void App::escalaCambiada(double escala) {
    if (panel_) panel_->cambiarEscala(escala);
    recolocarChat();
}

// The chat follows the island only while one of them is on screen.
void App::islaMovida() {
    if (!panelChat_ || !panel_) return;
    if (!panelChat_->enPantalla() && !voz_.visible()) return;
    panelChat_->colocar(anclaDelChat());
}

// Needs panel_ to exist. The bubble's frame, in pill coordinates, is scaled by e and moved to the
// window's top left before it joins the anchor.
QRectF App::anclaDelChat() const {
    const QRectF marco = panel_->marco();
    const double e = panel_->escala();
    QRectF ancla = anclaChat(marco, e);
    if (const auto burbuja = Pildora::marcoBurbuja(voz_))
        ancla |= QRectF(marco.topLeft() + burbuja->topLeft() * e, burbuja->size() * e);
    return ancla;
}

// With e 2 and a frame at (100,100) 400 wide: centre x 300, so the rectangle is (70,200), 460×112.
QRectF App::anclaChat(const QRectF& marco, double e) {
    // The pill: 230·e × 56·e, centred on the window, its top 50·e below the window's top.
    return QRectF(marco.center().x() - 115 * e, marco.top() + 50 * e, 230 * e, 56 * e);
}

// The screen and zone shortcuts open pairing when there is no account; the call and conversation
// methods check that themselves.
void App::atajoPulsado(Atajos::Cual cual) {
    Registro::escribir(QStringLiteral("[atajo] pulsado ") + nombreAtajo(cual));
    switch (cual) {
    case Atajos::Cual::llamada: alternarLlamada(); break;
    case Atajos::Cual::conversacion: empezarConversacion(); break;
    case Atajos::Cual::pantalla:
        if (!cuenta_) abrirEnlace();
        else verPantallaEnChat();
        break;
    case Atajos::Cual::zona:
        if (!cuenta_) abrirEnlace();
        else zonaEnChat();
        break;
    case Atajos::Cual::chat: alternarChat(); break;
    }
}

// Only the conversation shortcut reacts to release, letting the running conversation go with
// soltar.
void App::atajoSoltado(Atajos::Cual cual) {
    if (cual == Atajos::Cual::conversacion && conversacion_) conversacion_->soltar();
}

// The Control + Super chord works like the conversation shortcut: pressing starts, releasing lets
// go, and cancelling drops the recording.
void App::acordePulsado() {
    Registro::escribir(QStringLiteral("[atajo] control + Super"));
    empezarConversacion();
}

void App::acordeSoltado() {
    if (conversacion_) conversacion_->soltar();
}

void App::acordeCancelado() {
    if (conversacion_) conversacion_->cancelar(true);
}
