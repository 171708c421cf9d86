/*
 * Builds the closures of an AlmacenDudas over a real Pendientes store held through a QPointer, so
 * each closure first checks that the store still exists. Once it is gone, the lists read as empty
 * and the three decisions give a no-connection message; otherwise each call goes to the store's
 * matching method.
 */
#include "zentu/escritorio/AlmacenDudas.h"

#include <QPointer>

AlmacenDudas AlmacenDudas::de(Pendientes& pendientes) {
    QPointer<Pendientes> p(&pendientes);
    AlmacenDudas a;
    a.listaDudas = [p] { return p ? p->listaDudas : QList<QJsonObject>(); };
    a.permisos = [p] { return p ? p->permisos : QList<QJsonObject>(); };
    a.responder = [p](qint64 id, QString texto) -> QCoro::Task<Pendientes::ResultadoDuda> {
        if (!p) co_return Pendientes::Fallo{QStringLiteral("Sin conexión con Zentu.")};
        // No avisarCliente is passed, so the request body leaves that field out.
        co_return co_await p->responderDuda(id, std::move(texto), std::nullopt);
    };
    a.descartar = [p](qint64 id) -> QCoro::Task<std::optional<QString>> {
        if (!p) co_return QStringLiteral("Sin conexión con Zentu.");
        co_return co_await p->descartar(id);
    };
    a.decidir = [p](qint64 id, bool aprobar, std::optional<QString> texto) -> QCoro::Task<std::optional<QString>> {
        if (!p) co_return QStringLiteral("Sin conexión con Zentu.");
        co_return co_await p->decidirPermiso(id, aprobar, std::move(texto));
    };
    return a;
}
