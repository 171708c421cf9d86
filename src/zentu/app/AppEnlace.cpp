// The live channel's set of components, pairing and unpairing, and the calls agents place.
#include "zentu/app/App.h"

#include "plataforma/base/Registro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

namespace {

// The business an account belongs to, as the owner knows it: its name, else its e-mail.
QString negocio(const Cuenta& c) { return c.nombre.isEmpty() ? c.correo : c.nombre; }

}  // namespace

PuertoChat* App::asegurarChat() {
    if (chat_) return chat_.get();
    if (!cuenta_) return nullptr;
    EnVivo hecho = entorno_.crearEnVivo(*cuenta_);
    if (!hecho.canal || !hecho.chat) return nullptr;
    QPointer<App> yo(this);
    hecho.chat->alSonar = [yo](Sonidos::Cual cual) {
        if (!yo) return;
        // An agent's message is heard only while the written chat is on screen.
        if (cual == Sonidos::Cual::llego &&
            !(yo->panelChat_ && yo->panelChat_->enPantalla() && yo->modo_ != Modo::conversacion))
            return;
        yo->sonidos_.tocar(cual);
    };
    canal_ = std::move(hecho.canal);
    chat_ = std::move(hecho.chat);
    hacerConversacion_ = std::move(hecho.conversacion);
    hacerPanelChat_ = std::move(hecho.panelChat);
    chat_->alCambiarAgente = [yo] {
        if (yo) yo->actualizarModoChat();
    };
    // Captures this run made for the chat are gone once sent (or taken off the staged list).
    chat_->alDejarPendientes = [yo](const QStringList& rutas) {
        if (!yo) return;
        const QString propia = QDir(yo->carpetaTemporal()).absolutePath() + QLatin1Char('/');
        for (const QString& r : rutas)
            if (QFileInfo(r).absoluteFilePath().startsWith(propia)) QFile::remove(r);
    };
    actualizarModoChat();
    atarAlCanal(*chat_, hecho);
    canal_->conectar();
    return chat_.get();
}

void App::atarAlCanal(PuertoChat& c, EnVivo& hecho) {
    if (!cuenta_ || !canal_) return;
    // The chat's own channel: the one made for it just before.
    PuertoCanal& canalDelChat = *canal_;
    QPointer<App> yo(this);

    widgets_ = std::move(hecho.widgets);
    if (widgets_) {
        widgets_->alCambiarAgentes = [yo](const std::vector<Instantanea::Agente>&) {
            if (yo) yo->montarMenu();
        };
    }

    pendientes_ = std::move(hecho.pendientes);
    if (pendientes_) {
        pendientes_->alCambiar = [yo](int total, const QList<QJsonObject>& dudas, int permisos) {
            if (!yo) return;
            if (yo->widgets_) yo->widgets_->pendientes(total, dudas, permisos);
            // The menu lists what waits.
            yo->montarMenuLuego();
            // A link that came before the first load is answered now that the lists say what waits.
            if (yo->dudaPorAbrir_ && yo->pendientes_ && yo->pendientes_->cargado())
                yo->mostrarDudas(std::exchange(yo->dudaPorAbrir_, std::nullopt), std::nullopt);
        };
        pendientes_->alCambiarTotal = [yo](int total) {
            if (!yo) return;
            yo->totalPendientes_ = total;
            yo->pintarContador();
        };
        pendientes_->alAbrirChat = [yo] {
            if (yo) yo->abrirChatCon(std::nullopt, std::nullopt);
        };
        pendientes_->alAbrirPermiso = [yo](qint64 id) {
            if (yo) yo->mostrarDudas(std::nullopt, id);
        };
        pendientes_->alAbrirDuda = [yo](qint64 id) {
            if (yo) yo->mostrarDudas(id, std::nullopt);
        };
        pendientes_->alSonar = [yo](Sonidos::Cual cual) {
            if (yo) yo->sonidos_.tocar(cual);
        };
        pendientes_->alPedirRespuesta = [yo](Pendientes::PedidoRespuesta pedido) {
            if (yo) yo->pedirRespuesta(std::move(pedido));
        };
    }

    conectarAtajos(c);

    enMiMac_ = std::move(hecho.enMiMac);
    if (enMiMac_) {
        enMiMac_->alHacer = [yo] {
            if (yo) yo->sonidos_.tocar(Sonidos::Cual::recibido);
        };
    }

    for (auto& [evento, oyente] : timbre_.oyentes()) canalDelChat.on(evento, std::move(oyente));
}

void App::entrante(const QJsonObject& d) { timbre_.entrante(d); }

void App::atarTimbre() {
    QPointer<App> yo(this);
    timbre_.cuenta = [yo]() -> std::optional<Cuenta> { return yo ? yo->cuenta_ : std::nullopt; };
    timbre_.libre = [yo] { return yo && yo->modo_ == Modo::ninguno; };
    timbre_.enLlamada = [yo] { return yo && yo->modo_ == Modo::llamada; };
    timbre_.alSonar = [yo](Sonidos::Cual cual) {
        if (yo) yo->sonidos_.tocar(cual);
    };
    // The ring comes unasked, while the owner may be typing elsewhere: the island shows without
    // taking the keyboard, so Enter and Escape answer and decline only once the owner gives it
    // the keyboard (or through the pill's buttons and the hot keys).
    timbre_.alEmpezar = [yo] {
        if (yo) yo->mostrarIsla(false);
    };
    timbre_.alContestar = [yo](const Timbre::Sonando& s) {
        if (yo) yo->contestada(s);
    };
    timbre_.alAcabar = [yo](Timbre::Fin fin) {
        if (!yo) return;
        if (fin == Timbre::Fin::retirada) {
            yo->trasElTimbre();
            return;
        }
        if (yo->modo_ != Modo::ninguno) return;
        // Declined by the owner, the island goes with the chat beside it, as after a call the owner
        // ends; a ring nobody answered leaves the owner's open chat alone.
        if (fin == Timbre::Fin::rechazada) yo->ocultar();
        else yo->trasElTimbre();
    };
}

void App::contestada(const Timbre::Sonando& s) {
    // One call at a time: whatever ran before gives way to the agent's.
    if (llamada_) {
        PuertoLlamada* vieja = llamada_.get();
        sinLlamada(vieja);
        vieja->colgar();
    }
    if (conversacion_) conversacion_->cancelar(true);
    modo_ = Modo::llamada;
    actualizarModoChat();
    voz_.setFase(Fase::conectando);

    llamada_ = entorno_.crearLlamada(s.cuenta, s.agente, s.consulta);
    if (!llamada_) return;
    QPointer<App> yo(this);
    QPointer<PuertoLlamada> esta(llamada_.get());
    llamada_->alCambiarFase = [yo](Fase f) {
        if (yo) yo->cambio(f);
    };
    llamada_->alNivel = [yo](double n) {
        if (yo) yo->voz_.nivelBruto = n;
    };
    llamada_->alTerminar = [yo, esta, informe = timbre_.informeSiLaVozFalla(s)](std::optional<ErrorLlamada> error) {
        if (error) informe();
        if (!yo) return;
        yo->llamadaTerminada(esta.data(), error);
        yo->liberarLlamada(esta.data());
    };
    llamada_->abrir();
}

void App::trasElTimbre() {
    if (voz_.visible() && panelChat_ && panelChat_->enPantalla()) {
        voz_.setFase(Fase::reposo);
        return;
    }
    ocultar();
}

std::optional<QString> App::enlazada(const Cuenta& nueva) {
    // Stored before anything goes live: an account the keyring did not keep is gone at the next
    // start, so nothing is bound to it and whatever was paired before stays as it was.
    if (auto fallo = entorno_.guardarCuenta(nueva)) {
        Registro::escribir(QStringLiteral("[app] enlazada sin guardar: ") + nueva.url);
        return fallo;
    }
    vencidaDicha_ = false;
    soltarEnVivo();
    cuenta_ = nueva;
    if (ventanaEnlace_) ventanaEnlace_->cerrar();
    // Said before the welcome call's states: the pairing window that closes says nothing itself.
    entorno_.anunciar(QStringLiteral("Zentu AI quedó enlazado con ") + negocio(nueva) + QLatin1Char('.'));
    montarMenu();
    asegurarChat();
    sonidos_.tocar(Sonidos::Cual::escucha);
    despues(0.4, [this] {
        // A call that still runs is left alone: pairing again does not hang it up.
        if (modo_ != Modo::llamada) alternarLlamada();
    });
    return std::nullopt;
}

void App::desbloquearLlavero() {
    const std::optional<Cuenta> guardada = entorno_.leerCuenta();
    llaveroBloqueado_ = !guardada && entorno_.llaveroBloqueado();
    montarMenu();
    if (guardada) {
        Registro::escribir(QStringLiteral("[app] llavero desbloqueado · cuenta=") + guardada->url);
        cuenta_ = guardada;
        montarMenu();
        asegurarChat();
        sonidos_.tocar(Sonidos::Cual::hecho);
    } else if (llaveroBloqueado_) {
        mostrarAviso(kLlaveroBloqueado);
    } else {
        abrirEnlace();
    }
}

void App::desenlazar() {
    Registro::escribir(QStringLiteral("[app] desenlazada: la cuenta ") + (cuenta_ ? cuenta_->url + QLatin1Char(' ') : QString()) +
                       QStringLiteral("ya no está en este equipo"));
    const std::optional<QString> de = cuenta_ ? std::optional<QString>(negocio(*cuenta_)) : std::nullopt;
    if (cuenta_) entorno_.avisarAlServicio(*cuenta_, QStringLiteral("/api/pairing/este"), QStringLiteral("DELETE"), std::nullopt);
    entorno_.borrarCuenta();
    cuenta_.reset();
    // A ringing call belongs to the account that is going.
    if (timbre_.sonando()) {
        timbre_.dejarDeSonar();
        if (modo_ == Modo::ninguno) ocultar();
    }
    soltarEnVivo();
    entorno_.borrarInstantanea();
    totalPendientes_ = 0;
    pintarContador();
    if (panelChat_) {
        panelChat_->retirar();
        soltar(panelChat_);
    }
    if (ventanaAjustes_) ventanaAjustes_->cerrar();
    // The captures of this account's chat go with it.
    QDir(carpetaTemporal()).removeRecursively();
    montarMenu();
    // The settings that asked for it have closed: what happened is said all the same.
    if (de) entorno_.anunciar(QStringLiteral("Este equipo ya no está enlazado con ") + *de + QLatin1Char('.'));
}

void App::sesionVencida(const QString& texto) {
    if (vencidaDicha_) return;
    vencidaDicha_ = true;
    Registro::escribir(QStringLiteral("[app] sesión vencida: se desenlaza"));
    desenlazar();
    mostrarAviso(texto);
    abrirEnlace();
}

void App::soltarEnVivo() {
    dudaPorAbrir_.reset();
    if (canal_) canal_->cerrar();
    // Each goes on a later turn of the loop (it may be inside its own callback), in this order.
    soltar(canal_);
    soltar(chat_);
    soltar(conversacion_);
    soltar(pendientes_);
    soltar(widgets_);
    soltar(enMiMac_);
}

void App::terminarEnVivo() {
    // The main loop has ended (or App goes outside it): what deleteLater is handed now is never
    // deleted, so each goes here, in an order that leaves no caller suspended.
    dudaPorAbrir_.reset();
    if (canal_) canal_->cerrar();
    // The channel fails every request still waiting for its answer...
    canal_.reset();
    // ...and those callers finish now, while the models they belong to still exist.
    entorno_.reanudarEsperas();
    // A window that shows a model goes before the model.
    tarjeta_.reset();
    panelChat_.reset();
    chat_.reset();
    conversacion_.reset();
    pendientes_.reset();
    widgets_.reset();
    enMiMac_.reset();
    entorno_.reanudarEsperas();
}
