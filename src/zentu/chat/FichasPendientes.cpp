#include "zentu/chat/FichasPendientes.h"

#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "compartido/Iconos.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/BarraSuperpuesta.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Vidrio.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

using Colores::conAlfa;

namespace {
using Tipo::fuente;
}  // namespace

FichasPendientes::FichasPendientes(ChatZentu& chat, Esquema esquema, std::function<void(const QUrl&)> abrir,
                                   std::function<void()> alQuitar, QWidget* padre)
    : QWidget(padre), chat_(&chat), esquema_(esquema), abrir_(std::move(abrir)), alQuitar_(std::move(alQuitar)) {
    new QVBoxLayout(this);
    layout()->setContentsMargins(12, 8, 12, 0);
}

// The thumbnail with its remove button over the top-trailing corner.
QWidget* FichasPendientes::miniatura(const QUrl& url, QWidget* padre) {
    auto* marco = new QWidget(padre);
    marco->setFixedSize(56 + 7, 56 + 7);
    auto* m = new Miniatura(url, 56, esquema_, marco);
    m->move(0, 7);
    m->setCursor(Qt::PointingHandCursor);
    m->setToolTip(QStringLiteral("Abrir ") + url.fileName());
    m->installEventFilter(this);
    m->setProperty("zentuAbrir", url);
    Acceso::control(m, m->toolTip(), QString(), FormaVidrio::redondeada(10));
    Acceso::activable(m, [this, url] {
        if (abrir_) abrir_(url);
    });
    auto* x = new BotonPintado(
        QSize(20, 20),
        [pal = Paleta(esquema_)](QPainter& q, const QRectF& r, const BotonPintado&) {
            // Over the picture in either scheme: a dark disc edged and marked in white.
            q.setPen(QPen(conAlfa(pal.sobreSombra, 0.5), 1));
            q.setBrush(conAlfa(pal.sombra, 0.72));
            q.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            const QRectF icono(r.center() - QPointF(3.5, 3.5), QSizeF(7, 7));
            q.setPen(QPen(pal.sobreSombra, 1.8, Qt::SolidLine, Qt::RoundCap));
            q.setBrush(Qt::NoBrush);
            q.drawPath(Iconos::forma(Icono::cerrar, icono));
        },
        marco);
    // 7 right and 7 up of the corner: the square reaches 7 beyond the thumbnail.
    x->move(56 + 7 - 20 + 0, 0);
    x->setToolTip(QStringLiteral("Quitar el archivo"));
    x->setObjectName(QStringLiteral("quitar"));
    Acceso::control(x, QStringLiteral("Quitar ") + url.fileName(), QString(), FormaVidrio::capsula());
    QPointer<ChatZentu> chat = chat_;
    connect(x, &QPushButton::clicked, this, [this, chat, url] {
        if (!chat) return;
        QList<QUrl> l = chat->pendientes();
        l.removeAll(url);
        chat->setPendientes(l);
        // The error line spoke of the files as they were: a refusal leaves with its file.
        if (alQuitar_) alQuitar_();
    });
    return marco;
}

void FichasPendientes::rehacer() {
    if (!chat_) return;
    auto* capa = static_cast<QVBoxLayout*>(layout());
    vaciar(capa);
    const QList<QUrl> pendientes = chat_->pendientes();
    setVisible(!pendientes.isEmpty());
    if (pendientes.isEmpty()) return;

    const Paleta p(esquema_);
    auto* caja = new FondoCampo(14, conAlfa(p.tinta, 0.06), this);
    caja->borde = conAlfa(p.tinta, 0.1);
    capa->addWidget(caja);
    auto* dentro = new QVBoxLayout(caja);
    dentro->setContentsMargins(10, 10, 10, 10);
    dentro->setSpacing(6);

    if (pendientes.size() == 1) {
        const QUrl url = pendientes.first();
        auto* fila = new QWidget(caja);
        auto* c = new QHBoxLayout(fila);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(12);
        c->addWidget(miniatura(url, fila));
        auto* col = new QVBoxLayout;
        col->setSpacing(3);
        auto* nombre = new NombreCorto(url.fileName(), fila);
        nombre->setFont(fuente(12.5, QFont::DemiBold));
        QPalette pal = nombre->palette();
        pal.setColor(QPalette::WindowText, p.tinta);
        nombre->setPalette(pal);
        col->addStretch();
        col->addWidget(nombre);
        col->addWidget(etiqueta(TipoArchivo::detalle(url), fuente(11), conAlfa(p.tinta, 0.55), fila));
        col->addStretch();
        c->addLayout(col, 1);
        dentro->addWidget(fila);
        return;
    }

    // The row of files scrolls inside the box, which clips what lies outside it: it reaches 4 further
    // out than the box's padding on its left and top, so that the focus ring round a file or its
    // remove button is seen whole; the files stand where they would without that room.
    dentro->setContentsMargins(6, 10, 10, 10);
    dentro->setSpacing(3);
    auto* cuantos = etiqueta(QString::number(pendientes.size()) + QStringLiteral(" archivos · van juntos en un solo mensaje"),
                             fuente(11), conAlfa(p.tinta, 0.55), caja);
    cuantos->setContentsMargins(4, 0, 0, 0);
    dentro->addWidget(cuantos);
    auto* desplazable = new QScrollArea(caja);
    desplazable->setFocusPolicy(Qt::NoFocus);  // the keyboard goes to the files, which it scrolls into view
    desplazable->setFrameShape(QFrame::NoFrame);
    // More files than the box is wide: a thin handle along its foot while the owner scrolls the
    // row or points at it, over a strip of its own below the names.
    desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    desplazable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BarraSuperpuesta::poner(desplazable, Qt::Horizontal, conAlfa(p.tinta, 0.3), QMargins(4, 2, 8, 1));
    desplazable->setWidgetResizable(false);
    desplazable->viewport()->setAutoFillBackground(false);
    auto* fila = new QWidget;
    fila->setAutoFillBackground(false);
    auto* c = new QHBoxLayout(fila);
    c->setContentsMargins(4, 4, 8, 7);
    c->setSpacing(12);
    for (const QUrl& url : pendientes) {
        auto* col = new QWidget(fila);
        col->setFixedWidth(64);
        auto* v = new QVBoxLayout(col);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        v->addWidget(miniatura(url, col), 0, Qt::AlignHCenter);
        auto* nombre = new NombreCorto(url.fileName(), col);
        nombre->setFont(fuente(10.5));
        nombre->setAlignment(Qt::AlignHCenter);
        QPalette pal = nombre->palette();
        pal.setColor(QPalette::WindowText, p.tinta);
        nombre->setPalette(pal);
        v->addWidget(nombre);
        c->addWidget(col);
    }
    fila->adjustSize();
    desplazable->setWidget(fila);
    fila->setAutoFillBackground(false);  // the scroll area turns it on
    desplazable->setFixedHeight(fila->sizeHint().height());
    dentro->addWidget(desplazable);
}

bool FichasPendientes::eventFilter(QObject* objeto, QEvent* evento) {
    // A click on a thumbnail opens its file.
    if (evento->type() == QEvent::MouseButtonRelease && objeto->property("zentuAbrir").isValid()) {
        if (abrir_) abrir_(objeto->property("zentuAbrir").toUrl());
        return true;
    }
    return QWidget::eventFilter(objeto, evento);
}
