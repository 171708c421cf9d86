// The tray icon with its menu and pending count, and the updater.
#include "zentu/app/App.h"
#include "plataforma/teclado/TeclasGlobales.h"
#include "zentu/ajustes/PanelAtajos.h"
#include "plataforma/ventanas/VentanasEscritorio.h"

#include "compartido/LecturaJson.h"
#include "zentu/escritorio/LecturaPendientes.h"

#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <algorithm>
#include <utility>

void App::crearActualizaciones() {
    auto a = entorno_.crearActualizaciones();
    if (!a) return;
    QPointer<App> yo(this);
    a->alAvisar = [yo](const QString& texto) {
        if (yo) yo->mostrarAviso(texto);
    };
    actualizaciones_ = std::move(a);
}

void App::montarMenu() {
    QPointer<App> yo(this);
    if (!item_) {
        auto bandeja = entorno_.crearBandeja();
        if (!bandeja) return;
        bandeja->alElegir = [yo](MenuBandeja::Accion accion, qint64 etiqueta) {
            if (!yo) return;
            using A = MenuBandeja::Accion;
            switch (accion) {
            case A::ninguna: break;
            case A::llamada: yo->alternarLlamada(); break;
            case A::chat: yo->alternarChat(); break;
            case A::pantalla: yo->verPantallaEnChat(); break;
            case A::zona: yo->zonaEnChat(); break;
            case A::ajustes: yo->abrirAjustes(); break;
            case A::actualizaciones:
                if (yo->actualizaciones_) yo->actualizaciones_->buscar();
                break;
            case A::enlazar: yo->abrirEnlace(); break;
            case A::desbloquear: yo->desbloquearLlavero(); break;
            case A::salir: yo->salir(); break;
            case A::agentes: yo->mostrarAgentes(); break;
            case A::alternarAgente: yo->alternarAgente(etiqueta); break;
            // The same roads as the links and the notifications of each card.
            case A::pendientes: yo->mostrarDudas(std::nullopt, std::nullopt); break;
            case A::duda: yo->mostrarDudas(etiqueta, std::nullopt); break;
            case A::permiso: yo->mostrarDudas(std::nullopt, etiqueta); break;
            case A::creditos: yo->mostrarCreditos(); break;
            case A::dia: yo->mostrarDia(); break;
            case A::widgets:
                // The widget host, another program, takes the keyboard from the island that held
                // it for the menu: the island waits for that before it goes.
                yo->islaHastaLosWidgets_ = yo->voz_.visible() && yo->panel_ && yo->panel_->conTeclado();
                if (const auto fallo = yo->entorno_.irALosWidgets()) yo->mostrarAviso(*fallo);
                break;
            }
        };
        // The panel's own menu (its right click, its menu key) is the panel's, and takes the
        // keyboard there; the menu the program draws for a plain click takes it as the one the
        // island opens where there is no tray does.
        bandeja->alPedirMenu = [yo] {
            if (yo) yo->menuSinBandeja();
        };
        item_ = std::move(bandeja);
    }
    MenuBandeja::Datos datos;
    datos.llamada = atajoQueFunciona(Atajos::Cual::llamada);
    datos.conversacion = atajoQueFunciona(Atajos::Cual::conversacion);
    datos.pantalla = atajoQueFunciona(Atajos::Cual::pantalla);
    datos.zona = atajoQueFunciona(Atajos::Cual::zona);
    datos.chat = atajoQueFunciona(Atajos::Cual::chat);
    datos.cuenta = cuenta_;
    datos.llaveroBloqueado = !cuenta_ && llaveroBloqueado_;
    if (widgets_) datos.agentes = widgets_->foto().agentes;
    if (pendientes_) {
        const auto leer = [&](const QJsonObject& r, MenuBandeja::Pendiente::Tipo tipo) {
            const std::optional<qint64> id = lecturaPendientes::idDe(r);
            if (!id) return;
            MenuBandeja::Pendiente p;
            p.tipo = tipo;
            p.id = *id;
            p.agente = lecturaPendientes::nombreAgente(r);
            if (tipo == MenuBandeja::Pendiente::Tipo::duda) {
                p.texto = lecturaJson::texto(r, "question");
            } else {
                p.texto = lecturaJson::texto(r, "destinatario");
                if (p.texto.isEmpty()) p.texto = lecturaJson::texto(r, "telefono");
                if (p.texto.isEmpty()) p.texto = QStringLiteral("alguien");
            }
            p.fecha = QDateTime::fromString(lecturaJson::texto(r, "created_at"), Qt::ISODateWithMs);
            datos.pendientes.push_back(std::move(p));
        };
        for (const QJsonObject& d : pendientes_->listaDudas()) leer(d, MenuBandeja::Pendiente::Tipo::duda);
        for (const QJsonObject& p : pendientes_->permisos()) leer(p, MenuBandeja::Pendiente::Tipo::permiso);
    }
    datos.widgets = entorno_.hayWidgets();
    item_->montar(datos);
}

QCoro::Task<void> App::alternarAgente(qint64 id) {
    QPointer<App> yo(this);
    if (!widgets_) co_return;
    const Instantanea foto = widgets_->foto();
    if (!foto.agentes) co_return;
    const auto it = std::find_if(foto.agentes->begin(), foto.agentes->end(),
                                 [id](const Instantanea::Agente& a) { return a.id == id; });
    if (it == foto.agentes->end()) co_return;
    const Instantanea::Agente agente = *it;
    auto tarea = widgets_->cambiarAgente(agente.id, !agente.activo);
    const std::optional<QString> error = co_await std::move(tarea);
    if (!yo) co_return;
    if (error)
        mostrarAviso(QStringLiteral("No se pudo cambiar a ") + agente.nombre + QStringLiteral(": ") + *error);
    else
        sonidos_.tocar(agente.activo ? Sonidos::Cual::descartado : Sonidos::Cual::hecho);
    montarMenu();
}

void App::montarMenuLuego() {
    if (std::exchange(menuPorMontar_, true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            menuPorMontar_ = false;
            montarMenu();
        },
        Qt::QueuedConnection);
}

std::optional<Combinacion> App::atajoQueFunciona(Atajos::Cual cual) const {
    const PuertoAtajos* teclas = atajos_.get();
    // Where the desktop binds the keys, what it bound; elsewhere a Wayland session hands no
    // global keys to programs, and none is offered as if it worked.
    if (teclas && teclas->decideElEscritorio()) return teclas->enUso(cual);
    if (TeclasGlobales::sesionWayland()) return std::nullopt;
    if (teclas && !teclas->registrada(cual)) return std::nullopt;
    return Atajos::combinacion(cual);
}

void App::avisarAtajosOcupados() {
    const PuertoAtajos* teclas = atajos_.get();
    if (!teclas || teclas->decideElEscritorio()) return;
    QStringList combinaciones, acciones;
    const bool wayland = TeclasGlobales::sesionWayland();
    // In a Wayland session only GNOME's own shortcuts, once the owner added them, start actions
    // from anywhere: those whose combination GNOME keeps for itself never do.
    const std::vector<Atajos::Cual> cuales = wayland ? PanelAtajos::retenidasPorGnome()
                                                     : std::vector<Atajos::Cual>(Atajos::todas.begin(), Atajos::todas.end());
    for (Atajos::Cual cual : cuales) {
        if (!wayland && teclas->registrada(cual)) continue;
        combinaciones << Atajos::combinacion(cual).texto();
        acciones << Atajos::nombreDe(cual);
    }
    if (combinaciones.isEmpty()) return;
    const auto enumerar = [](const QStringList& l) {
        return l.size() == 1 ? l.first() : l.mid(0, l.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + l.last();
    };
    // Said once, as the program starts: the menu and the settings then show the action without it.
    mostrarAviso((wayland ? QStringLiteral("GNOME se queda con ") : QStringLiteral("El escritorio se queda con ")) +
                 enumerar(combinaciones) +
                 (combinaciones.size() == 1 ? QStringLiteral(": elige otra combinación para ")
                                            : QStringLiteral(": elige otras combinaciones para ")) +
                 enumerar(acciones) + QStringLiteral(" en Abrir Zentu AI › Atajos."));
}

bool App::hayBandeja() const { return item_ && item_->enElPanel(); }

void App::menuSinBandeja(std::optional<QPoint> donde) {
    PuertoBandeja* bandeja = item_.get();
    if (!bandeja) return;
    // Told once, at a quiet moment: a notice resets the island's phase.
    if (!hayBandeja() && !sinBandejaDicho_ && modo_ == Modo::ninguno && !timbre_.sonando()) {
        sinBandejaDicho_ = true;
        mostrarAviso(QStringLiteral("Tu barra no muestra iconos: haz clic derecho en la isla o abre Zentu AI "
                                    "otra vez para ver su menú."));
    }
    if (QMenu* menu = bandeja->menu(); menu && !menuSinBandejaAtado_) {
        menuSinBandejaAtado_ = true;
        // The island shown with the menu waits for it (hiding a window of ours while the menu is
        // up closes the menu on some desktops): it goes once the owner is done with the menu.
        connect(menu, &QMenu::aboutToHide, this, [this] { despues(0.2, [this] { ocultarTrasElMenu(5); }); });
    }
    // The menu takes the keys (Esc) and closes on a click elsewhere only while a window of the
    // program has the keyboard: in a Wayland session a Wayland window's keyboard never reaches
    // the menu otherwise. The island holds it while the menu shows.
    if (!voz_.visible()) {
        voz_.setFase(Fase::reposo);
        mostrarIsla();
    }
    if (panel_) panel_->hacerClave();
    if (!donde) donde = VentanasEscritorio::puntero();
    if (!donde) {
        // The pointer's place is not known: the menu opens in the middle of the screen, in sight.
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QSize tam = bandeja->menu() ? bandeja->menu()->sizeHint() : QSize();
            donde = s->availableGeometry().center() - QPoint(tam.width() / 2, tam.height() / 2);
            // Not under the place XWayland last saw the pointer (at first the very middle of the
            // screen): the item there would take that stale place for a hover, and the arrow keys
            // would start from it.
            const QPoint visto = QCursor::pos();
            if (QRect(*donde, tam).adjusted(-4, -4, 4, 4).contains(visto)) {
                const int debajo = visto.y() + 6;
                donde->setY(debajo + tam.height() <= s->availableGeometry().bottom() ? debajo
                                                                                       : visto.y() - 6 - tam.height());
            }
        }
    }
    bandeja->mostrarMenu(donde.value_or(QPoint()));
}

void App::ocultarTrasElMenu(double espera) {
    if (!islaOciosa() || voz_.aviso()) {
        islaHastaLosWidgets_ = false;
        return;
    }
    // A window manager that sees the window with the keyboard go hands the keyboard to the window
    // used before it: KWin, slow to take the widget host's request in on a busy machine, did so
    // over the widget that had just been given it. A host that never takes it does not keep the
    // island up.
    if (islaHastaLosWidgets_ && panel_ && panel_->conTeclado() && espera > 0) {
        despues(0.1, [this, espera] { ocultarTrasElMenu(espera - 0.1); });
        return;
    }
    islaHastaLosWidgets_ = false;
    ocultar();
}

bool App::menuSinBandejaAbierto() const {
    const PuertoBandeja* bandeja = item_.get();
    return bandeja && bandeja->menu() && bandeja->menu()->isVisible();
}

void App::pintarContador() {
    if (item_) item_->pintarContador(int(std::clamp<qint64>(totalPendientes_, -1, 1 << 30)));
}
