/*
 * Mirrors the pending store for the decision card: it re-reads the store's lists through the
 * AlmacenDudas closures and keeps the selected question and permission valid against them. Each
 * setter emits cambio only when its value really changes. The three decision coroutines share one
 * shape: mark sending, clear the error, await the store's closure, then either show the message
 * with the error sound or play a success sound and refresh. A QPointer taken before each await
 * lets a model destroyed in the meantime return without touching its fields.
 */
#include "zentu/escritorio/ModeloDudas.h"

#include "zentu/conexion/Cuenta.h"
#include "zentu/escritorio/LecturaPendientes.h"

#include <QPointer>

ModeloDudas::ModeloDudas(std::optional<Almacen> pendientes, std::optional<qint64> abierta, QList<QJsonObject> lista,
                         QObject* padre)
    : QObject(padre), pendientes_(std::move(pendientes)), abierta_(abierta), lista_(std::move(lista)) {
    // Reads the store at once, so the given list and selection are replaced by the store's and
    // then repaired. Without a store, the given list stays and only the selection is checked
    // against it.
    refrescar();
}

void ModeloDudas::setAbierta(std::optional<qint64> id) {
    if (abierta_ == id) return;
    abierta_ = id;
    emit cambio();
}

void ModeloDudas::setPermisoAbierto(std::optional<qint64> id) {
    if (permisoAbierto_ == id) return;
    permisoAbierto_ = id;
    emit cambio();
}

void ModeloDudas::setError(std::optional<QString> texto) {
    if (error_ == texto) return;
    error_ = std::move(texto);
    emit cambio();
}

void ModeloDudas::ponerEnviando(bool si) {
    if (enviando_ == si) return;
    enviando_ = si;
    emit cambio();
}

void ModeloDudas::sonar(Sonidos::Cual cual) {
    if (alSonar) alSonar(cual);
}

void ModeloDudas::refrescar() {
    if (pendientes_) {
        // A missing closure leaves the list it would fill as it is.
        if (pendientes_->listaDudas) lista_ = pendientes_->listaDudas();
        if (pendientes_->permisos) permisos_ = pendientes_->permisos();
    }
    if (permisoAbierto_) {
        bool sigue = false;
        // Ids are compared as integers; a record without an integer id never matches a selection.
        for (const QJsonObject& p : permisos_) sigue = sigue || lecturaPendientes::idDe(p) == permisoAbierto_;
        if (!sigue) permisoAbierto_.reset();
    }
    bool abiertaSigue = false;
    if (abierta_)
        for (const QJsonObject& d : lista_) abiertaSigue = abiertaSigue || lecturaPendientes::idDe(d) == abierta_;
    // Example: list ids 7 and 9 with 5 selected and gone gives 7. An empty list gives none, and so
    // does a first entry without an integer id.
    if (!abiertaSigue) abierta_ = lista_.isEmpty() ? std::nullopt : lecturaPendientes::idDe(lista_.first());
    // Emitted whether or not the selection moved, since the lists themselves may have changed.
    emit cambio();
}

QCoro::Task<bool> ModeloDudas::contestar(qint64 id, QString texto) {
    QPointer<ModeloDudas> yo(this);
    ponerEnviando(true);
    setError(std::nullopt);
    if (!pendientes_ || !pendientes_->responder) {
        ponerEnviando(false);
        co_return false;
    }
    // The closure is copied before the await so the call does not read pendientes_ through a model
    // that may be destroyed while suspended.
    auto responder = pendientes_->responder;
    const Pendientes::ResultadoDuda r = co_await responder(id, std::move(texto));
    if (!yo) co_return false;
    std::optional<QString> mensaje;
    // A question too old for a plain answer gets an error text built from its hours. Any other
    // failure shows the store's own message.
    if (const auto* v = std::get_if<Pendientes::Vieja>(&r))
        mensaje = ErrorZentu::consultaVieja(v->horas, std::nullopt, false).descripcion();
    else if (const auto* f = std::get_if<Pendientes::Fallo>(&r))
        mensaje = f->mensaje;
    ponerEnviando(false);
    if (mensaje) {
        setError(mensaje);
        sonar(Sonidos::Cual::error);
        co_return false;
    }
    sonar(Sonidos::Cual::hecho);
    refrescar();
    co_return true;
}

QCoro::Task<bool> ModeloDudas::decidirPermiso(qint64 id, bool aprobar, std::optional<QString> texto) {
    QPointer<ModeloDudas> yo(this);
    ponerEnviando(true);
    setError(std::nullopt);
    if (!pendientes_ || !pendientes_->decidir) {
        ponerEnviando(false);
        co_return false;
    }
    auto decidir = pendientes_->decidir;
    const std::optional<QString> m = co_await decidir(id, aprobar, std::move(texto));
    if (!yo) co_return false;
    ponerEnviando(false);
    if (m) {
        setError(m);
        sonar(Sonidos::Cual::error);
        co_return false;
    }
    // Rejecting is a successful decision too, but it plays the discard sound rather than the done
    // sound.
    sonar(aprobar ? Sonidos::Cual::hecho : Sonidos::Cual::descartado);
    refrescar();
    co_return true;
}

QCoro::Task<void> ModeloDudas::descartar(qint64 id) {
    QPointer<ModeloDudas> yo(this);
    ponerEnviando(true);
    setError(std::nullopt);
    std::optional<QString> m;
    // Without a store or its closure nothing is sent, and the discard counts as done: no message,
    // the discard sound and a refresh.
    if (pendientes_ && pendientes_->descartar) {
        auto descartarEn = pendientes_->descartar;
        m = co_await descartarEn(id);
        if (!yo) co_return;
    }
    if (m) {
        setError(m);
        sonar(Sonidos::Cual::error);
    } else {
        sonar(Sonidos::Cual::descartado);
    }
    ponerEnviando(false);
    // Refreshes on failure too, so the card shows whatever the store now holds.
    refrescar();
}
