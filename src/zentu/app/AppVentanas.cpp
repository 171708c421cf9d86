// The chat panel beside the island, the one floating card, the pairing and settings windows and
// the two roads by which a screen capture reaches the chat.
#include "zentu/app/App.h"

#include "plataforma/captura/CapturaZona.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"
#include "plataforma/ventanas/Pantallas.h"
#include "plataforma/ventanas/RegresoFoco.h"
#include "zentu/ajustes/ModeloAjustes.h"
#include "zentu/escritorio/LecturaPendientes.h"
#include "compartido/LecturaJson.h"
#include "compartido/Permisos.h"
#include "zentu/voz/Pantalla.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>

namespace {

void pendiente(const QString& operacion) { Registro::escribir(QStringLiteral("[app] pendiente: ") + operacion); }

}  // namespace

void App::alternarChat() {
    if (panelChat_ && panelChat_->enPantalla()) {
        cerrarChat();
        return;
    }
    PuertoChat* c = asegurarChat();
    if (!c) {
        abrirEnlace();
        return;
    }
    if (!panelChat_) {
        QPointer<App> yo(this);
        if (hacerPanelChat_) panelChat_ = hacerPanelChat_([yo] {
            if (yo) yo->cerrarChat();
        });
        if (!panelChat_) {
            pendiente(QStringLiteral("alternarChat"));
            return;
        }
    }
    // The island comes with the chat, which takes the keyboard: the two asking for it at once, the
    // window manager gives it to the one that asked last (under mutter often the island).
    if (!voz_.visible()) {
        voz_.setFase(Fase::reposo);
        mostrarIsla(false);
    }
    recolocarChat();
    panelChat_->mostrar();
    actualizarModoChat();
    c->setVecesAbierto(c->vecesAbierto() + 1);
    if (!c->cargado()) c->cargar();
}

void App::recolocarChat() {
    if (!panelChat_ || !panel_) return;
    if (!panelChat_->enPantalla() && !voz_.visible()) return;
    panelChat_->colocar(anclaDelChat());
}

void App::pantallasCambiaron() {
    // The island may have been put on its screen while the program did not know that screen yet,
    // and the chat, placed against the screens it knew, then stayed on another one.
    if (!panel_ || !voz_.visible() || !panel_->enPantalla()) return;
    recolocarChat();
    if (!tarjeta_ || !tarjeta_->enPantalla()) return;
    QScreen* suya = QGuiApplication::screenAt(panel_->marco().center().toPoint());
    if (suya && suya != QGuiApplication::screenAt(tarjeta_->marco().center()))
        tarjeta_->pasarA(suya->availableGeometry());
}

bool App::islaOciosa() const {
    // A call that rings is no mode yet, but its island is what the owner answers it with.
    return modo_ == Modo::ninguno && !timbre_.sonando() && voz_.visible() && !(panelChat_ && panelChat_->enPantalla()) &&
           !menuSinBandejaAbierto();
}

void App::cerrarChat() {
    // A call or a ring goes on in the island, which then takes the keyboard (Enter answers, Esc
    // declines); else the keyboard goes back to the window the owner was in before the chat.
    // The island asks for it first, and the chat goes once the island holds it: a window manager
    // that sees the window with the keyboard go hands the keyboard to the window used before it,
    // another program's, and KWin then refuses the island's request as stolen.
    const bool alaIsla = voz_.visible() && panel_ && (modo_ != Modo::ninguno || timbre_.sonando());
    if (alaIsla && !panel_->conTeclado()) {
        chatTrasLaIsla_ = true;
        panel_->hacerClave();
        // A window manager that never hands it over does not keep the chat on the screen.
        despues(1.5, [this] {
            if (chatTrasLaIsla_) retirarChat(true);
        });
    } else {
        retirarChat(alaIsla);
    }
    if (modo_ == Modo::ninguno && voz_.visible() && !voz_.aviso()) {
        despues(0.2, [this] {
            if (islaOciosa()) ocultar();
        });
    }
}

void App::retirarChat(bool islaConTeclado) {
    chatTrasLaIsla_ = false;
    if (panelChat_) panelChat_->retirar();
    actualizarModoChat();
    // Not back to the other program's window: the island has the keyboard.
    if (islaConTeclado) RegresoFoco::tomada();
}

void App::abrirChatCon(const std::optional<QString>& texto, const std::optional<QString>& archivo) {
    PuertoChat* c = asegurarChat();
    if (!c) {
        abrirEnlace();
        return;
    }
    if (texto) {
        const QString antes = c->borrador();
        c->setBorrador(antes.isEmpty() ? *texto : antes + QStringLiteral("\n\n") + *texto);
    }
    std::optional<QString> rechazo;
    if (archivo) rechazo = c->ofrecerArchivo(*archivo);
    if (panelChat_ && panelChat_->enPantalla()) panelChat_->hacerClave();
    else alternarChat();
    if (rechazo) {
        Registro::escribir(QStringLiteral("[servicios] archivo rechazado: ") + *rechazo);
        mostrarAviso(*rechazo);
    }
}

void App::mostrarTarjeta(const std::function<std::unique_ptr<PuertoTarjeta>()>& hacer, bool centrada,
                         std::optional<QRectF> junto) {
    if (tarjeta_) tarjeta_->ocultar();
    auto nueva = hacer();
    if (!nueva) return;
    if (tarjeta_) tarjeta_.release()->deleteLater();
    tarjeta_ = std::move(nueva);
    if (junto) tarjeta_->mostrarJunto(*junto);
    else if (centrada) tarjeta_->mostrarCentrado(sinPuntero());
    else tarjeta_->mostrarJuntoAlRaton(sinPuntero());
}

std::optional<QPointF> App::sinPuntero() const {
    // Where the desktop keeps the pointer's place from the program, the owner is where the island is.
    if (panel_ && voz_.visible() && panel_->enPantalla()) return panel_->marco().center();
    return std::nullopt;
}

void App::rehacerTarjeta() {
    if (!tarjeta_ || !tarjeta_->enPantalla()) return;
    tarjeta_->rehacer();
}

double App::anchoDudas(std::optional<double> anchoVisible) {
    if (!anchoVisible) return 600;
    return std::clamp(*anchoVisible / 2, 560.0, 1100.0);
}

void App::mostrarDudas(std::optional<qint64> abierta, std::optional<qint64> permiso) {
    if (!pendientes_) {
        abrirChatCon(std::nullopt, std::nullopt);
        return;
    }
    // A card opened for one question shows that question or nothing of another one.
    if (abierta && !permiso) {
        if (!pendientes_->cargado()) {
            dudaPorAbrir_ = abierta;
            return;
        }
        const QList<QJsonObject> dudas = pendientes_->listaDudas();
        const bool pendiente = std::any_of(dudas.begin(), dudas.end(), [&](const QJsonObject& d) {
            return lecturaJson::entero(d.value(QLatin1String("id"))) == abierta;
        });
        if (!pendiente) {
            mostrarAviso(QStringLiteral("Esa duda ya está resuelta."));
            return;
        }
    }
    QPointer<App> yo(this);
    // Set up before the card first shows it: the request or the question asked for, else the first.
    auto preparar = [yo, abierta, permiso](PuertoDudas& modelo) {
        if (permiso) modelo.setPermisoAbierto(permiso);
        else if (!abierta) {
            const auto permisos = modelo.permisos();
            modelo.setPermisoAbierto(permisos.isEmpty() ? std::nullopt : lecturaPendientes::idDe(permisos.first()));
        }
        modelo.alSonar = [yo](Sonidos::Cual c) {
            if (yo) yo->sonidos_.tocar(c);
        };
        if (!modelo.abierta()) {
            const auto lista = modelo.lista();
            modelo.setAbierta(lista.isEmpty() ? std::nullopt : lecturaPendientes::idDe(lista.first()));
        }
    };
    auto abrirChat = [yo] {
        if (!yo) return;
        if (yo->tarjeta_) yo->tarjeta_->ocultar();
        yo->abrirChatCon(std::nullopt, std::nullopt);
    };
    QScreen* pantalla = QGuiApplication::screenAt(Pantallas::dondeMira(sinPuntero()).toPoint());
    if (!pantalla) pantalla = QGuiApplication::primaryScreen();
    const double ancho =
        anchoDudas(pantalla ? std::optional<double>(pantalla->availableGeometry().width()) : std::nullopt);
    mostrarTarjeta(
        [&]() -> std::unique_ptr<PuertoTarjeta> {
            auto t = entorno_.crearTarjetaDudas(pendientes_->almacen(), abierta, preparar, abrirChat, ancho);
            if (!t || !t->dudas()) return t;
            // The latest card follows every change of the pending lists.
            pendientes_->alCambiarLista = [m = QPointer<PuertoDudas>(t->dudas())] {
                if (m) m->refrescar();
            };
            return t;
        },
        true);
}

void App::pedirRespuesta(Pendientes::PedidoRespuesta pedido) {
    // Beside the island's pill, where the owner looks for the program (and clear of the chat
    // panel below it), not wherever the pointer happened to be.
    std::optional<QRectF> isla;
    if (panel_) isla = anclaChat(panel_->marco(), panel_->escala());
    mostrarTarjeta([&] { return entorno_.crearTarjetaRespuesta(pedido); }, false, isla);
    // The owner came to type: the field has the keyboard.
    if (tarjeta_) tarjeta_->darTecladoAlCampo();
}

void App::mostrarAgentes() {
    if (!widgets_) {
        abrirEnlace();
        return;
    }
    QPointer<PuertoWidgets> w(widgets_.get());
    auto cambiar = [w](qint64 id, bool activo) -> QCoro::Task<std::optional<QString>> {
        if (!w) co_return QStringLiteral("Sin conexión con Zentu.");
        co_return co_await w->cambiarAgente(id, activo);
    };
    mostrarTarjeta(
        [&]() -> std::unique_ptr<PuertoTarjeta> {
            auto t = entorno_.crearTarjetaAgentes(widgets_->foto().agentes.value_or(std::vector<Instantanea::Agente>{}),
                                                  cambiar);
            if (!t || !t->agentes()) return t;
            QPointer<App> yo(this);
            widgets_->alCambiarAgentes = [m = QPointer<PuertoAgentes>(t->agentes()), yo](
                                             const std::vector<Instantanea::Agente>& lista) {
                if (m) m->setLista(lista);
                if (yo) yo->montarMenu();
            };
            widgets_->pedirAgentes();
            return t;
        },
        true);
}

Instantanea App::fotoParaTarjeta() const {
    // The feeder's snapshot, else the file's, else an empty one.
    return widgets_ ? widgets_->foto() : Instantanea::leer();
}

void App::mostrarCreditos() {
    mostrarTarjeta([this] { return entorno_.crearTarjetaCreditos(fotoParaTarjeta()); }, false);
}

void App::mostrarDia() {
    mostrarTarjeta([this] { return entorno_.crearTarjetaDia(fotoParaTarjeta()); }, false);
}

void App::abrirEnlace() {
    if (!enlace_) {
        EnlaceConVentana hecho = entorno_.crearEnlace();
        if (!hecho.modelo) return;
        enlace_ = std::move(hecho.modelo);
        ventanaEnlace_ = std::move(hecho.ventana);
        QPointer<App> yo(this);
        enlace_->alEnlazar = [yo](const Cuenta& c) { return yo ? yo->enlazada(c) : std::optional<QString>(); };
    }
    enlace_->reiniciar();
    if (ventanaEnlace_) ventanaEnlace_->mostrar();
}

void App::abrirAjustes() {
    if (!ventanaAjustes_) {
        QPointer<App> yo(this);
        AccionesAjustes a;
        a.sonidos = sonidos_.activos();
        a.cuenta = [yo]() -> std::optional<Cuenta> { return yo ? yo->cuenta_ : std::nullopt; };
        a.desenlazar = [yo] {
            if (yo) yo->desenlazar();
        };
        a.cambiarSonidos = [yo](bool b) {
            Preferencias::almacen().setValue(QStringLiteral("zentu.sinSonidos"), !b);
            if (!yo) return;
            yo->sonidos_.setActivos(b);
            yo->montarMenu();
        };
        a.volverArriba = [yo] {
            Preferencias::almacen().remove(QStringLiteral("zentu.isla.sitio"));
            Preferencias::guardar();
            if (yo && yo->voz_.visible() && yo->panel_) yo->panel_->colocar();
        };
        a.accion = [yo](const QString& nombre) {
            if (yo) yo->accionRapida(nombre);
        };
        a.cambiarAgente = [yo](qint64 id, bool activo) -> QCoro::Task<std::optional<QString>> {
            if (!yo || !yo->widgets_) co_return ModeloAjustes::textoNoEnlazada;
            QPointer<PuertoWidgets> w(yo->widgets_.get());
            co_return co_await w->cambiarAgente(id, activo);
        };
        a.abrirAlIniciarSesion = [yo](bool b) {
            if (yo) yo->abrirAlIniciarSesion(b);
        };
        a.estadoInicioSesion = [yo] { return yo && yo->entorno_.alIniciarSesion(); };
        a.encenderFnControl = [yo](bool b) {
            if (yo) yo->entorno_.encenderAcorde(b);
        };
        a.foto = [yo] { return yo ? yo->fotoParaTarjeta() : Instantanea::leer(); };
        // Start-up makes the hot keys the settings change before any road here exists.
        Ajustes ajustes = entorno_.crearAjustes(voz_, std::move(a));
        if (!ajustes.modelo || !ajustes.ventana) return;
        QPointer<PuertoAjustes> m(ajustes.modelo.get());
        ajustes.ventana->alVisible = [m](bool v) {
            if (m) m->setVentanaVisible(v);
        };
        ajustes.ventana->alCerrar = [yo, m] {
            if (m) {
                m->setVentanaVisible(false);
                m->parar();
            }
            if (yo) yo->montarMenu();
        };
        modeloAjustes_ = std::move(ajustes.modelo);
        ventanaAjustes_ = std::move(ajustes.ventana);
    }
    modeloAjustes_->setVentanaVisible(true);
    ventanaAjustes_->mostrar();
}

void App::accionRapida(const QString& nombre) {
    if (nombre == QLatin1String("llamada")) {
        if (modo_ != Modo::llamada) alternarLlamada();
    } else if (nombre == QLatin1String("chat")) {
        abrirChatCon(std::nullopt, std::nullopt);
    } else if (nombre == QLatin1String("pantalla") || nombre == QLatin1String("zona")) {
        [](QPointer<App> app, bool pantalla) -> QCoro::Task<void> {
            const bool funciona = co_await app->entorno_.probarPantalla();
            if (!app) co_return;
            if (!funciona) {
                // Where the desktop offers no capture at all, asking does nothing: say so.
                if (!Permiso::pantallaOfrecida()) app->avisarSinPantalla();
                else app->entorno_.pedirPermisoPantalla();
                co_return;
            }
            // The settings window steps aside so that it is not in the picture.
            if (app->ventanaAjustes_) app->ventanaAjustes_->retirar();
            app->despues(0.35, [app, pantalla] {
                if (!app) return;
                if (pantalla) app->verPantallaEnChat();
                else app->zonaEnChat();
            });
        }(QPointer<App>(this), nombre == QLatin1String("pantalla"));
    }
}

void App::verPantallaEnChat() {
    if (!cuenta_) {
        abrirEnlace();
        return;
    }
    [](QPointer<App> app) -> QCoro::Task<void> {
        const CapturaDePantalla r = co_await app->entorno_.capturarPantalla();
        if (!app) co_return;
        if (r.ruta) {
            // Into this run's own folder, with the zone captures: it goes as soon as it leaves the
            // staged files, and with the program.
            const QString propia = app->carpetaTemporal() + QLatin1Char('/') + QFileInfo(*r.ruta).fileName();
            const QString ruta = QFile::rename(*r.ruta, propia) ? propia : *r.ruta;
            app->sonidos_.tocar(Sonidos::Cual::captura);
            app->abrirChatCon(std::nullopt, ruta);
        } else if (r.sinPermiso) {
            app->avisarSinPantalla();
        } else {
            app->mostrarAviso(r.error);
        }
    }(QPointer<App>(this));
}

void App::avisarSinPantalla() {
    if (!voz_.visible()) {
        voz_.setFase(Fase::reposo);
        mostrarIsla();
    }
    // A desktop that offers no capture (Wayland without a Screenshot portal) has nothing to grant.
    if (!Permiso::pantallaOfrecida()) {
        mostrarAviso(Pantalla::descripcion(Pantalla::Fallo::sinCaptura));
        return;
    }
    // No desktop here grants capture once and for all, so there is nothing to relaunch for:
    // the owner is told and sent to the settings that govern it.
    mostrarAviso(QStringLiteral("Falta el permiso de grabación de pantalla."));
    entorno_.pedirPermisoPantalla();
}

void App::zonaEnChat() {
    if (!cuenta_) {
        abrirEnlace();
        return;
    }
    QPointer<App> yo(this);
    [](QPointer<App> app) -> QCoro::Task<void> {
        const bool funciona = co_await app->entorno_.probarPantalla();
        if (!app) co_return;
        if (funciona) app->capturarZona();
        else app->avisarSinPantalla();
    }(yo);
}

void App::capturarZona() {
    const qint64 segundos = reloj_.ahora().toSecsSinceEpoch();
    QString ruta = carpetaTemporal() + QStringLiteral("/zentu-zona-%1.png").arg(segundos);
    for (int n = 2; QFileInfo::exists(ruta); ++n)
        ruta = carpetaTemporal() + QStringLiteral("/zentu-zona-%1-%2.png").arg(segundos).arg(n);
    QPointer<App> yo(this);
    const bool lanzada = CapturaZona::capturar(ruta, this, [yo, ruta](bool escrita) {
        if (!yo) return;
        if (escrita) {
            yo->sonidos_.tocar(Sonidos::Cual::captura);
            Registro::escribir(QStringLiteral("[zona] capturada"));
            yo->abrirChatCon(std::nullopt, ruta);
        } else {
            Registro::escribir(QStringLiteral("[zona] cancelada"));
        }
    });
    if (!lanzada) mostrarAviso(QStringLiteral("No se pudo capturar la pantalla."));
}
