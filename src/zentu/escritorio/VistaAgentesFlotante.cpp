/*
 * Keeps the agents in display order, the id of the agent whose pause or resume is in flight and
 * the last failure, and emits `cambio` after each of these changes. The floating view builds one
 * row per agent (avatar, name, state and, except for the coordinator, a switch) inside a scrolling
 * Tarjeta. On every `cambio` it either rebuilds the rows or, when the same agents arrive in the
 * same order, only refreshes what they show. A switch click asks the model to toggle the matching
 * agent from the current list; the switch then shows the list's state, not the click.
 */
#include "zentu/escritorio/VistaAgentesFlotante.h"

#include "zentu/controles/Controles.h"
#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/EtiquetaTarjeta.h"

#include "compartido/Personajes.h"
#include "compartido/VistaAgentesW.h"
#include "compartido/VistaDiaW.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/controles/Vidrio.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

// ------------------------------------------------------------------ model

ModeloAgentes::ModeloAgentes(std::vector<Instantanea::Agente> lista, Cambiar cambiar, QObject* padre)
    : QObject(padre), lista_(VistaAgentesW::ordenados(lista)), cambiar_(std::move(cambiar)) {}

// Uses the same ordering as the constructor, so `reconstruir` can compare rows by position. It
// emits even when nothing changed; the view then refreshes the rows in place.
void ModeloAgentes::setLista(std::vector<Instantanea::Agente> lista) {
    lista_ = VistaAgentesW::ordenados(lista);
    emit cambio();
}

// Pause wins over any conversation count, and a count of zero or less reads as available. Example:
// active with 1 gives "1 conversación ahora"; active with 3 gives "3 conversaciones ahora".
QString ModeloAgentes::estado(const Instantanea::Agente& a) {
    if (!a.activo) return QStringLiteral("En pausa");
    if (a.conversaciones < 1) return QStringLiteral("Disponible");
    return QString::number(a.conversaciones) +
           (a.conversaciones == 1 ? QStringLiteral(" conversación") : QStringLiteral(" conversaciones")) +
           QStringLiteral(" ahora");
}

// Marks the agent busy and clears the old warning, emitting before the await so the switch shows
// busy during the request. `yo` stops the coroutine from touching a model destroyed meanwhile. The
// callback is copied so the callable stays alive across the await even if `cambiar_` is replaced.
// With no `cambiar_` there is no error and the busy mark is simply cleared.
QCoro::Task<void> ModeloAgentes::alternar(Instantanea::Agente agente) {
    QPointer<ModeloAgentes> yo(this);
    cambiando_ = agente.id;
    aviso_.reset();
    emit cambio();
    std::optional<QString> error;
    if (cambiar_) {
        auto cambiar = cambiar_;
        error = co_await cambiar(agente.id, !agente.activo);
        if (!yo) co_return;
    }
    // The verb comes from the state passed in, the one shown. Example: an active agent named "Bot"
    // failing with "sin red" gives "No se pudo pausar a Bot: sin red".
    if (error)
        aviso_ = QStringLiteral("No se pudo ") + (agente.activo ? QStringLiteral("pausar") : QStringLiteral("reanudar")) +
                 QStringLiteral(" a ") + agente.nombre + QStringLiteral(": ") + *error;
    // Cleared on success and on failure alike. The list itself is untouched; the new state arrives
    // only through a later `setLista`.
    cambiando_.reset();
    emit cambio();
}

// ------------------------------------------------------------------ view

namespace {

using Colores::conOpacidad;
QString nombreVisible(const QString& nombre) { return VistaDiaW::nombreVisible(nombre); }

// A 36 px circle tinted lime for an active agent and ink for a paused one, showing the agent's
// picture or, without one, its initial.
class Avatar : public QWidget {
public:
    Avatar(QWidget* padre, Instantanea::Agente a, Esquema e) : QWidget(padre), a_(std::move(a)), pal_(e) {
        setFixedSize(36, 36);
        Acceso::rol(this, QAccessible::Graphic);
        setAccessibleName(nombreVisible(a_.nombre));
    }
    // Relies on the agent's `==` to skip repainting an unchanged agent.
    void setAgente(const Instantanea::Agente& a) {
        if (a == a_) return;
        a_ = a;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF r(0, 0, 36, 36);
        const QColor c = a_.activo ? pal_.lima : pal_.tinta;
        p.setPen(Qt::NoPen);
        p.setBrush(conOpacidad(c, 0.1));
        p.drawEllipse(r);
        QPainterPath circulo;
        circulo.addEllipse(r);
        p.save();
        p.setClipPath(circulo);
        // Everything up to `restore` is clipped to the circle, so the picture's corners never
        // show.
        if (const auto im = Personajes::imagen(a_)) {
            QImage img = im->convertToFormat(QImage::Format_ARGB32);
            if (!a_.activo) {
                // Saturation 0.35: each pixel 65 % of the way to its grey.
                for (int y = 0; y < img.height(); ++y) {
                    auto* fila = reinterpret_cast<QRgb*>(img.scanLine(y));
                    for (int x = 0; x < img.width(); ++x) {
                        const QRgb px = fila[x];
                        // Rec. 709 luma weights. Example: with gris 100, a channel of 200 becomes
                        // lround(100 + 0.35 × 100) = 135.
                        const double gris = 0.2126 * qRed(px) + 0.7152 * qGreen(px) + 0.0722 * qBlue(px);
                        auto mezcla = [gris](int v) { return int(std::lround(gris + 0.35 * (v - gris))); };
                        fila[x] = qRgba(mezcla(qRed(px)), mezcla(qGreen(px)), mezcla(qBlue(px)), qAlpha(px));
                    }
                }
                // A paused picture is drawn both desaturated and at 80 % opacity.
                p.setOpacity(0.8);
            }
            // Fill the square, cropping the longer side.
            const QSizeF s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
            // Example: a 72×48 image scales to 54×36 and is drawn from x = −9, so 9 px are cropped
            // on each side.
            p.drawImage(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()), img);
            p.setOpacity(1);
        } else {
            p.setFont(Tipo::fuente(15, QFont::Bold, true, false, this));
            p.setPen(a_.activo ? pal_.lima : conOpacidad(pal_.tinta, 0.45));
            // First character, uppercased; an empty name draws nothing.
            p.drawText(r, Qt::AlignCenter, a_.nombre.left(1).toUpper());
        }
        p.restore();
        // The ring is inset by half its 0.8 pen width, so the stroke stays inside the 36 px
        // widget.
        p.setPen(QPen(conOpacidad(c, 0.35), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(0.4, 0.4, -0.4, -0.4));
    }

private:
    Instantanea::Agente a_;
    Paleta pal_;
};

}  // namespace

// Rows scroll inside `Desplazable`. The warning sits below them, outside the scroll, and stays
// hidden until the model holds a failure. The window takes the card's size hint as its fixed size.
VistaAgentesFlotante::VistaAgentesFlotante(ModeloAgentes& m, std::function<void()> cerrar, Esquema esquema, QWidget* padre)
    : QWidget(padre), m_(&m), esquema_(esquema) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tus agentes"));
    auto* cuerpo = new QWidget;
    cuerpo->setAttribute(Qt::WA_TranslucentBackground);
    auto* capa = new QVBoxLayout(cuerpo);
    capa->setContentsMargins(0, 0, 0, 0);
    capa->setSpacing(0);
    filas_ = new QWidget;
    filas_->setAttribute(Qt::WA_TranslucentBackground);
    capaFilas_ = new QVBoxLayout(filas_);
    capaFilas_->setContentsMargins(16, 0, 16, 0);
    capaFilas_->setSpacing(0);
    capa->addWidget(new Desplazable(filas_, cuerpo), 1);
    aviso_ = etiquetaTarjeta(cuerpo, QString(), 11.5, QFont::Normal, Paleta(esquema).rojo);
    aviso_->setWordWrap(true);
    aviso_->setContentsMargins(16, 0, 16, 10);
    aviso_->hide();
    capa->addWidget(aviso_);
    auto* tarjeta = new Tarjeta(windowTitle(), QSizeF(ancho, alto), std::move(cerrar), cuerpo, esquema, this);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(tarjeta);
    setFixedSize(tarjeta->sizeHint());
    // Connected before the first `reconstruir`, so no change after construction is missed.
    connect(&m, &ModeloAgentes::cambio, this, &VistaAgentesFlotante::reconstruir);
    reconstruir();
}

// Linear search; returns nullptr for the coordinator and for an unknown id.
Interruptor* VistaAgentesFlotante::interruptor(qint64 id) const {
    for (const Fila& f : filasAgentes_)
        if (f.id == id) return f.interruptor;
    return nullptr;
}

void VistaAgentesFlotante::reconstruir() {
    if (!m_) return;
    const Paleta pal(esquema_);
    // The same agents in the same order: the rows stay, and so does the keyboard on a switch;
    // only what they show changes.
    auto mismasFilas = [this] {
        const auto& lista = m_->lista();
        if (lista.size() != mostrados_.size()) return false;
        for (size_t i = 0; i < lista.size(); ++i)
            if (lista[i].id != mostrados_[i].id || lista[i].nombre != mostrados_[i].nombre ||
                lista[i].coordinador != mostrados_[i].coordinador)
                return false;
        return true;
    };
    if (!mismasFilas()) {
        // The index is cleared before `vaciar` removes the widgets, so no entry points at a
        // deleted row.
        filasAgentes_.clear();
        vaciar(capaFilas_);
        for (const Instantanea::Agente& a : m_->lista()) {
            auto* fila = new QWidget(filas_);
            auto* h = new QHBoxLayout(fila);
            h->setContentsMargins(0, 9, 0, 9);
            h->setSpacing(12);
            auto* avatar = new Avatar(fila, a, esquema_);
            h->addWidget(avatar, 0, Qt::AlignVCenter);
            auto* textos = new QVBoxLayout;
            textos->setSpacing(2);
            textos->addWidget(etiquetaTarjeta(fila, nombreVisible(a.nombre), 13.5, QFont::DemiBold, pal.tinta));
            auto* estado = etiquetaTarjeta(fila, QString(), 11.5, QFont::Normal, conOpacidad(pal.tinta, 0.55));
            textos->addWidget(estado);
            h->addLayout(textos);
            h->addStretch(1);
            Interruptor* sw = nullptr;
            // The coordinator gets a "Coordina" label instead of a switch.
            if (a.coordinador) {
                h->addWidget(
                    etiquetaTarjeta(fila, QStringLiteral("Coordina"), 11, QFont::Normal, conOpacidad(pal.tinta, 0.45)));
            } else {
                sw = new Interruptor(QSize(38, 22), pal.lima, conOpacidad(pal.tinta, 0.2), fila);
                sw->setColorGiro(pal.tinta);
                sw->setSoloPide(true);
                // Said as the agent's switch, on while the agent works; what it does is its description.
                Acceso::nombrar(sw, nombreVisible(a.nombre));
                // The model is captured as a QPointer, so a click after the model is gone does
                // nothing. The id is captured rather than the agent, so the click acts on the
                // current list entry.
                QPointer<ModeloAgentes> m = m_;
                const qint64 id = a.id;
                connect(sw, &QAbstractButton::clicked, this, [m, id] {
                    if (!m) return;
                    for (const Instantanea::Agente& actual : m->lista()) {
                        // The switch shows the list's state; the change arrives with the next list.
                        if (actual.id != id) continue;
                        // A second click while this agent is in flight is ignored. Passing the
                        // current entry makes the pause-or-resume direction match what is shown.
                        if (m->cambiando() != id) m->alternar(actual);
                        break;
                    }
                });
                h->addWidget(sw);
            }
            // Row i in `filasAgentes_` matches agent i in the list; the refresh loop below depends
            // on this.
            filasAgentes_.push_back({a.id, avatar, estado, sw});
            capaFilas_->addWidget(fila);
            auto* linea = new QWidget(filas_);
            linea->setFixedHeight(1);
            linea->setAutoFillBackground(true);
            QPalette lp = linea->palette();
            lp.setColor(QPalette::Window, conOpacidad(pal.tinta, 0.12 * 0.5 / 0.5));
            linea->setPalette(lp);
            capaFilas_->addWidget(linea);
        }
        // Keeps the rows at the top when there are too few to fill the card.
        capaFilas_->addStretch(1);
    }
    // Stored on every call, so the next `mismasFilas` compares against this list.
    mostrados_ = m_->lista();
    for (size_t i = 0; i < mostrados_.size(); ++i) {
        const Instantanea::Agente& a = mostrados_[i];
        // Same size and order as `mostrados_`: the rows were either just built from this list or
        // `mismasFilas` confirmed the same ids in the same order.
        const Fila& f = filasAgentes_[i];
        // `f.avatar` always holds the Avatar created with its row.
        static_cast<Avatar*>(f.avatar)->setAgente(a);
        f.estado->setText(ModeloAgentes::estado(a));
        // A screen reader opening the card reads its longer texts and skips the one-word names:
        // the state is told with whose it is.
        Acceso::nombrar(f.estado, nombreVisible(a.nombre) + QStringLiteral(", ") + ModeloAgentes::estado(a));
        if (!f.interruptor) continue;
        f.interruptor->setChecked(a.activo);
        // Only the row whose toggle is in flight shows busy.
        f.interruptor->setOcupado(m_->cambiando() == a.id);
        // The tooltip names the agent as the service does; a screen reader hears the name the row
        // shows.
        const QString accion = a.activo ? QStringLiteral("Pausar a ") : QStringLiteral("Reanudar a ");
        // The tooltip uses the raw name; the accessible name and description use `nombreVisible`.
        f.interruptor->setToolTip(accion + a.nombre);
        Acceso::nombrar(f.interruptor, nombreVisible(a.nombre), accion + nombreVisible(a.nombre));
    }
    // Shown only while the model holds a failure; the next `alternar` clears it.
    aviso_->setText(m_->aviso().value_or(QString()));
    aviso_->setVisible(m_->aviso().has_value());
}
