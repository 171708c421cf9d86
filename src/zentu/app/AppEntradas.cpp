// The doors through which the rest of the desktop reaches the running program: links of the
// "zuzadari" scheme, the automation bridge and files or text sent to it.
#include "zentu/app/App.h"

#include <QDir>
#include "zentu/app/PuenteAtajos.h"

#include <QCoroSignal>
#include <chrono>
#include "zentu/app/Entradas.h"

#include "plataforma/base/Registro.h"

// Fills an Entradas::Acciones table with callbacks and hands it, with the links and their origin,
// to Entradas::abrir, which picks the callback for each link. Each callback checks the QPointer
// first, so a link handled after App is destroyed does nothing, and the query callbacks then
// answer false.
void App::abrirEnlaces(const QStringList& enlaces, Entradas::Origen origen) {
    QPointer<App> yo(this);
    // Wraps a no-argument App method in a guarded callable: con(&App::notaDeVoz) calls notaDeVoz
    // only while App still exists.
    auto con = [yo](void (App::*metodo)()) {
        return [yo, metodo] {
            if (yo) (yo.data()->*metodo)();
        };
    };
    Entradas::Acciones a;
    a.enLlamada = [yo] { return yo && yo->modo_ == Modo::llamada; };
    a.alternarLlamada = con(&App::alternarLlamada);
    a.abrirChat = [yo] {
        if (yo) yo->abrirChatCon(std::nullopt, std::nullopt);
    };
    a.chatVisible = [yo] { return yo && yo->panelChat_ && yo->panelChat_->enPantalla(); };
    a.notaDeVoz = con(&App::notaDeVoz);
    a.conversarDesdeElChat = con(&App::conversarDesdeElChat);
    a.mostrarDudas = [yo](std::optional<qint64> id) {
        if (yo) yo->mostrarDudas(id, std::nullopt);
    };
    a.tarjetaCreditos = con(&App::mostrarCreditos);
    a.tarjetaDia = con(&App::mostrarDia);
    a.mostrarAgentes = con(&App::mostrarAgentes);
    Entradas::abrir(enlaces, a, origen);
}

// Points the process-wide PuenteAtajos at this chat model and this App. It runs each time
// atarAlCanal binds a new live channel, so the bridge always uses the newest model. modelo is
// guarded on its own: once the chat model is gone, preguntar yields an empty RespuestaPregunta and
// enviarArchivo yields an error text.
void App::conectarAtajos(PuertoChat& c) {
    QPointer<App> yo(this);
    QPointer<PuertoChat> modelo(&c);
    PuenteAtajos& puente = PuenteAtajos::compartido();
    puente.preguntar = [modelo](QString pregunta) -> QCoro::Task<RespuestaPregunta> {
        if (!modelo) co_return RespuestaPregunta{};
        auto tarea = modelo->preguntarYEsperar(std::move(pregunta), 90);
        co_return co_await std::move(tarea);
    };
    puente.enviarArchivo = [modelo](QString ruta, QString texto) -> QCoro::Task<std::optional<QString>> {
        if (!modelo) co_return QStringLiteral("Sin conexión con Zentu.");
        auto tarea = modelo->enviarArchivo(std::move(ruta), std::move(texto));
        co_return co_await std::move(tarea);
    };
    // The summary takes its total from totalPendientes_. It counts as known only while a
    // pending-items model exists and says so. Only entries whose "question" is a string go into
    // dudas.
    puente.pendientes = [yo]() {
        PuenteAtajos::Resumen r;
        if (!yo) return r;
        r.total = int(yo->totalPendientes_);
        r.conocido = yo->pendientes_ && yo->pendientes_->conocido();
        if (yo->pendientes_)
            for (const QJsonObject& d : yo->pendientes_->listaDudas())
                if (d.value(QStringLiteral("question")).isString()) r.dudas << d.value(QStringLiteral("question")).toString();
        return r;
    };
    // Automation routes go through the same link handling as desktop links, with the scheme put in
    // front.
    puente.abrir = [yo](QString ruta) {
        if (yo) yo->abrirEnlaces({QStringLiteral("zuzadari://") + ruta}, Entradas::Origen::automatizacion);
    };
    // If llamada_ is null or is the same object as before the link, no call was started: the
    // toggle ended a running one, which ocultar moves out of llamada_, or there is no account and
    // pairing opened. Otherwise it waits for llamadaDecidida. It answers nullopt when the call
    // connects or when the wait times out, and the reason when the call fails.
    puente.llamar = [yo]() -> QCoro::Task<std::optional<QString>> {
        if (!yo) co_return std::nullopt;
        const PuertoLlamada* antes = yo->llamada_.get();
        yo->abrirEnlaces({QStringLiteral("zuzadari://llamada")}, Entradas::Origen::automatizacion);
        // No new call (one was already in progress): nothing to wait for.
        if (!yo || !yo->llamada_ || yo->llamada_.get() == antes) co_return std::nullopt;
        const auto decidida = co_await qCoro(yo.data(), &App::llamadaDecidida, std::chrono::seconds(30));
        // Still connecting after that long: the island goes on with it.
        if (!decidida) co_return std::nullopt;
        const auto& [conectada, motivo] = *decidida;
        if (conectada) co_return std::nullopt;
        co_return motivo;
    };
    puente.enlazada = [yo] { return yo && yo->cuenta_.has_value(); };
    // puentePendientes_ reads through the shared bridge, not through yo, so it answers with
    // whatever summary callback the bridge holds at that moment, or zero and an empty list when it
    // holds none.
    puentePreguntar_ = puente.preguntar;
    puentePendientes_ = [yo] {
        const PuenteAtajos::Resumen r = PuenteAtajos::compartido().pendientes ? PuenteAtajos::compartido().pendientes()
                                                                               : PuenteAtajos::Resumen{};
        return std::pair<int, QStringList>(r.total, r.dudas);
    };
}

// Removes copies that interrupted sends left under the system temp directory, and logs a line only
// when something was removed.
void App::instalarServicios() {
    // What a send killed midway left behind; nothing is being sent yet.
    if (const int n = PuenteAtajos::limpiarRestos(QDir::tempPath()))
        Registro::escribir(QStringLiteral("[atajos] copias de envíos interrumpidos borradas: %1").arg(n));
}

// Entradas::recibir decides what to do with the sent files and text; it gets only two guarded
// actions: open the chat with a text and an attachment, and play the received sound.
void App::recibirEnvio(const QStringList& archivos, const QString& texto) {
    QPointer<App> yo(this);
    Entradas::Recepcion r;
    r.abrirChatCon = [yo](std::optional<QString> t, std::optional<QString> a) {
        if (yo) yo->abrirChatCon(t, a);
    };
    r.sonarRecibido = [yo] {
        if (yo) yo->sonidos_.tocar(Sonidos::Cual::recibido);
    };
    Entradas::recibir(archivos, texto, r);
}

// A file dropped on the orb goes straight to the chat as an attachment, with no text.
void App::soltarArchivo(const QString& ruta) {
    Registro::escribir(QStringLiteral("[orbe] archivo soltado"));
    sonidos_.tocar(Sonidos::Cual::recibido);
    abrirChatCon(std::nullopt, ruta);
}
