/*
 * Shows one permission request, one question (when `sola`), a list of questions with the open one
 * expanded and the rest collapsed, or a "resolved" note. `reconstruir` builds this content from
 * the model's records. On each model change, a key made from the shown item and its JSON decides
 * between a full rebuild and a refresh of only the sending and error state, which keeps the field
 * and its focus. Typed text survives rebuilds in `respuesta_` and `textoPermiso_`.
 * `ajustarVentana` makes the window follow the content's height, and each action runs as a
 * coroutine on the model, closing the card after success where it applies.
 */
#include "zentu/escritorio/VistaDudasFlotante.h"

#include "zentu/controles/Controles.h"
#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/EtiquetaTarjeta.h"
#include "zentu/controles/InicialAgente.h"
#include "zentu/controles/Superficie.h"
#include "zentu/escritorio/LecturaPendientes.h"
#include "zentu/escritorio/TarjetaDuda.h"
#include "zentu/escritorio/TarjetaPermiso.h"

#include "compartido/VistaDiaW.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/controles/Vidrio.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using Colores::conOpacidad;

// Missing, null or non-string values all read as absent.
std::optional<QString> texto(const QJsonObject& r, const char* clave) {
    const QJsonValue v = r.value(QLatin1String(clave));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

}  // namespace

// ------------------------------------------------------------------ pure helpers

double VistaDudasFlotante::escala(bool sola, double ancho) {
    // Only a lone question scales: width / 600, clamped to 1–1.45. Example: 720 gives 1.2, 480
    // gives 1, 1000 gives 1.45.
    if (!sola) return 1;
    return std::clamp(ancho / 600.0, 1.0, 1.45);
}

QString VistaDudasFlotante::hace(const std::optional<QString>& creado, const QDateTime& ahora) {
    if (!creado) return {};
    // Tries the form with milliseconds first, then the plain ISO form.
    QDateTime t = QDateTime::fromString(*creado, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(*creado, Qt::ISODate);
    // An internet date-time always carries its offset: a bare local time is not one.
    if (!t.isValid() || !(creado->endsWith(QLatin1Char('Z')) || creado->endsWith(QLatin1Char('z')) ||
                          creado->contains(QLatin1Char('+')) || creado->lastIndexOf(QLatin1Char('-')) > 9))
        return {};
    const qint64 s = t.msecsTo(ahora) / 1000;  // truncated toward zero
    // Anything under a minute, including a time in the future, reads "hace 1 min". Example: 150 s
    // gives "hace 2 min", 5400 s gives "hace 1 h", 90000 s gives "hace 1 d".
    qint64 n = 1;
    QString unidad = QStringLiteral(" min");
    if (s >= 86400) {
        n = s / 86400;
        unidad = QStringLiteral(" d");
    } else if (s >= 3600) {
        n = s / 3600;
        unidad = QStringLiteral(" h");
    } else if (s >= 60) {
        n = s / 60;
    }
    return QStringLiteral("hace ") + QString::number(n) + unidad;
}

// ------------------------------------------------------------------ the view

VistaDudasFlotante::VistaDudasFlotante(ModeloDudas& m, std::function<void()> cerrar, std::function<void()> abrirChat,
                                       bool sola, double ancho, Esquema esquema, QWidget* padre)
    : QWidget(padre),
      m_(&m),
      cerrar_(std::move(cerrar)),
      abrirChat_(std::move(abrirChat)),
      sola_(sola),
      ancho_(ancho),
      s_(escala(sola, ancho)),
      esquema_(esquema) {
    setAttribute(Qt::WA_TranslucentBackground);
    raiz_ = new QVBoxLayout(this);
    // The margin leaves room for the card's shadow.
    raiz_->setContentsMargins(int(kMargenTarjeta), int(kMargenTarjeta), int(kMargenTarjeta), int(kMargenTarjeta));
    raiz_->setSpacing(0);
    Acceso::vista(this, esquema_);
    // Connected before the first build, so no later change is missed.
    connect(&m, &ModeloDudas::cambio, this, &VistaDudasFlotante::alCambiarModelo);
    reconstruir();
}

// The live field while one exists; otherwise the text saved at the last rebuild.
QString VistaDudasFlotante::respuesta() const { return campo_ ? campo_->toPlainText() : respuesta_; }


QList<QAbstractButton*> VistaDudasFlotante::chips() const { return chips_; }
QList<QAbstractButton*> VistaDudasFlotante::filasColapsadas() const { return colapsadas_; }

// The width argument is ignored. Before any content exists the height is 0, which `ajustarVentana`
// treats as "don't resize".
int VistaDudasFlotante::heightForWidth(int) const {
    // The card has a fixed width: its height is the content's at that width plus the margins.
    if (!contenido_) return 0;
    const QMargins m = raiz_->contentsMargins();
    return altoContenido() + m.top() + m.bottom();
}

// Measures at the card's width rounded to whole pixels. It falls back to the size hint when the
// layout reports no height (−1).
int VistaDudasFlotante::altoContenido() const {
    const int w = int(std::round(ancho_));
    int h = -1;
    if (QLayout* l = contenido_->layout())
        h = l->hasHeightForWidth() ? l->totalHeightForWidth(w) : l->totalSizeHint().height();
    if (h < 0) h = contenido_->sizeHint().height();
    return h;
}

QSize VistaDudasFlotante::sizeHint() const {
    // The card's width plus a margin on each side, rounded up.
    const int ancho = int(std::ceil(ancho_ + 2 * kMargenTarjeta));
    return {ancho, heightForWidth(ancho)};
}

QString VistaDudasFlotante::clave() const {
    // What decides the card's structure: the item on show and its record.
    if (!m_) return {};
    // An open permission found in the model gives "p", its id and its JSON. An open permission
    // that is not found falls through to the question keys.
    if (m_->permisoAbierto())
        for (const QJsonObject& p : m_->permisos())
            if (lecturaPendientes::idDe(p) == m_->permisoAbierto())
                return QStringLiteral("p") + QString::number(*m_->permisoAbierto()) + QJsonDocument(p).toJson(QJsonDocument::Compact);
    QString c = sola_ ? QStringLiteral("d") : QStringLiteral("l");
    if (m_->abierta()) c += QString::number(*m_->abierta());
    // A lone question gives "d", its id and its JSON, or "r" once it is gone; the list gives "l",
    // the open id and every record. Sending and error state never enter the key, so they only
    // refresh.
    if (sola_) {
        for (const QJsonObject& d : m_->lista())
            if (lecturaPendientes::idDe(d) == m_->abierta()) return c + QJsonDocument(d).toJson(QJsonDocument::Compact);
        return QStringLiteral("r");
    }
    for (const QJsonObject& d : m_->lista()) c += QJsonDocument(d).toJson(QJsonDocument::Compact);
    return c;
}

void VistaDudasFlotante::alCambiarModelo() {
    // Structural changes rebuild; anything else only updates the sending and error state, leaving
    // the field and its text alone.
    if (clave() != claveMostrada_) reconstruir();
    else actualizarEstados();
}

void VistaDudasFlotante::reconstruir() {
    // Typed text and focus are saved first, because the field is about to be deleted.
    if (campo_) respuesta_ = campo_->toPlainText();
    const bool teniaFoco = campo_ && campo_->hasFocus();
    if (contenido_) {
        contenido_->hide();
        // Hidden at once, deleted later, so the deletion waits until control returns to the event
        // loop.
        contenido_->deleteLater();
    }
    // Every pointer into the old content is dropped; `tarjetaDuda` and `tarjetaPermiso` fill them
    // again for the new one.
    duda_ = nullptr;
    permiso_ = nullptr;
    campo_ = nullptr;
    campoPermiso_ = nullptr;
    enviar_ = descartar_ = aprobar_ = rechazar_ = cerrarBoton_ = nullptr;
    chips_.clear();
    colapsadas_.clear();
    // The key is recorded before building, so `alCambiarModelo` compares against what this build
    // shows.
    claveMostrada_ = clave();

    std::optional<QJsonObject> permiso, duda;
    std::optional<qint64> idPermiso, idDuda;
    if (m_ && m_->permisoAbierto()) {
        for (const QJsonObject& p : m_->permisos())
            if (lecturaPendientes::idDe(p) == m_->permisoAbierto()) {
                permiso = p;
                idPermiso = m_->permisoAbierto();
                break;
            }
    }
    // A found permission takes precedence over any open question.
    if (m_ && !permiso && m_->abierta()) {
        for (const QJsonObject& d : m_->lista())
            if (lecturaPendientes::idDe(d) == m_->abierta()) {
                duda = d;
                idDuda = m_->abierta();
                break;
            }
    }

    // Read by `mensajePermiso` to find the shown permission's record.
    idMostrado_ = idPermiso ? idPermiso : idDuda;
    // The card's window is named after what it shows.
    if (permiso) setWindowTitle(lecturaPendientes::nombreAgente(*permiso) + QStringLiteral(" pide permiso"));
    else if (sola_ && duda) setWindowTitle(QStringLiteral("Duda de ") + lecturaPendientes::nombreAgente(*duda));
    else setWindowTitle(QStringLiteral("Dudas"));
    if (permiso) {
        muestra_ = Muestra::permiso;
        contenido_ = new Superficie(this, esquema_, 22, true);
        auto* capa = new QVBoxLayout(contenido_);
        capa->setContentsMargins(0, 0, 0, 0);
        capa->addWidget(tarjetaPermiso(*permiso, *idPermiso, contenido_));
    } else if (sola_ && duda) {
        muestra_ = Muestra::duda;
        contenido_ = new Superficie(this, esquema_, 22, true);
        auto* capa = new QVBoxLayout(contenido_);
        capa->setContentsMargins(0, 0, 0, 0);
        capa->addWidget(tarjetaDuda(*duda, *idDuda, true, contenido_));
    } else if (!sola_ && m_ && !m_->lista().isEmpty()) {
        muestra_ = Muestra::lista;
        contenido_ = new Superficie(this, esquema_, 22, true);
        auto* capa = new QVBoxLayout(contenido_);
        capa->setContentsMargins(0, 0, 0, 0);
        capa->setSpacing(0);
        for (const QJsonObject& d : m_->lista()) {
            const auto id = lecturaPendientes::idDe(d);
            if (id && id == m_->abierta())
                capa->addWidget(tarjetaDuda(d, *id, false, contenido_));
            else if (id)
                capa->addWidget(filaColapsada(d, *id, contenido_));
        }
        // The collapsed rows are announced as one group to screen readers.
        Acceso::grupo(QList<QWidget*>(colapsadas_.begin(), colapsadas_.end()));
    } else {
        muestra_ = Muestra::resuelta;
        contenido_ = resuelta(this);
    }
    // Room for the card's shadow all round, as for every card.
    const int m = int(kMargenTarjeta);
    raiz_->setContentsMargins(m, m, m, m);
    // The width is fixed here; `ajustarVentana` fixes the height.
    contenido_->setFixedWidth(int(std::round(ancho_)));
    raiz_->addWidget(contenido_);
    contenido_->show();
    actualizarEstados();
    // Focus goes to the new field if the old one had it or the view is already on screen.
    if (campo_ && (teniaFoco || isVisible())) campo_->setFocus();
    ajustarVentana();
}

void VistaDudasFlotante::actualizarEstados() {
    // Pushes the sending and error state to whichever card exists, then resizes, since an error
    // line can change the height.
    const bool enviando = m_ && m_->enviando();
    const std::optional<QString> error = m_ ? m_->error() : std::nullopt;
    if (duda_) duda_->mostrarEstado(enviando, error);
    if (permiso_) permiso_->mostrarEstado(enviando, error);
    ajustarVentana();
}

void VistaDudasFlotante::ajustarVentana() {
    // The card keeps its natural height: the window follows it as fields grow or lines come and go.
    // Wrapped lines ask for more height as a minimum than they take at the card's width, so the
    // content is held at its measured height.
    if (contenido_) {
        // Measured afresh: a field that just grew has not told its layouts yet.
        for (QLayout* l : contenido_->findChildren<QLayout*>()) l->invalidate();
        for (QWidget* w : contenido_->findChildren<QWidget*>()) w->updateGeometry();
        contenido_->setFixedHeight(altoContenido());
    }
    QWidget* ventana = window();
    // As its own window, or with no window, the view only activates its own layout.
    if (ventana == this || !ventana) {
        if (layout()) layout()->activate();
        return;
    }
    // A card window may hold the card alone, without the margin this view draws around it: it is
    // told the height with the margin, and places the view itself.
    if (auto* tarjeta = qobject_cast<PanelFlotante*>(ventana)) {
        // The panel is given the card's height at its frame width plus the margin, capped at 760;
        // a height of 0 is never sent.
        const int alto = std::min(760, heightForWidth(tarjeta->marco().width()));
        if (alto > 0) tarjeta->cambiarAlto(alto);
        return;
    }
    // Any other window is resized to the content's height, capped at 760, and only when that
    // height differs from the current one.
    const int ancho = ventana->width();
    const int alto = std::min(760, heightForWidth(ancho));
    if (alto > 0 && alto != ventana->height()) {
        ventana->setFixedSize(ancho, alto);
        setGeometry(0, 0, ancho, alto);
    }
}

void VistaDudasFlotante::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    // The answer field takes the keyboard whenever the open question comes on screen.
    if (campo_) QTimer::singleShot(0, campo_, [c = QPointer<QPlainTextEdit>(campo_)] {
            if (c) c->setFocus();
        });
    ajustarVentana();
}

// Dragging the card anywhere outside its controls moves its window.
void VistaDudasFlotante::mousePressEvent(QMouseEvent* e) {
    // Only the left button starts a drag, never on the resolved note and never when the view is
    // its own window. `agarre_` keeps the cursor's offset from the window corner during the move.
    if (e->button() == Qt::LeftButton && muestra_ != Muestra::resuelta && window() != this) {
        arrastrando_ = true;
        agarre_ = e->globalPosition().toPoint() - window()->pos();
    }
}
void VistaDudasFlotante::mouseMoveEvent(QMouseEvent* e) {
    if (arrastrando_) window()->move(e->globalPosition().toPoint() - agarre_);
}
void VistaDudasFlotante::mouseReleaseEvent(QMouseEvent*) { arrastrando_ = false; }

QString VistaDudasFlotante::mensajePermiso() const {
    // Text typed in the permission card wins; otherwise the shown permission's "texto" field, or
    // empty.
    if (textoPermiso_) return *textoPermiso_;
    if (!m_) return {};
    for (const QJsonObject& p : m_->permisos())
        if (lecturaPendientes::idDe(p) == idMostrado_) return texto(p, "texto").value_or(QString());
    return {};
}

// ------------------------------------------------------------------ the cards

QWidget* VistaDudasFlotante::tarjetaDuda(const QJsonObject& r, qint64 id, bool conCerrar, QWidget* padre) {
    // Receives `respuesta_`, so a rebuild restores what was typed.
    auto* t = new TarjetaDuda(r, s_, conCerrar, respuesta_, esquema_, padre);
    // What it asks is what the card says first to a screen reader as it opens.
    if (sola_) setAccessibleDescription(t->pregunta());
    connect(t, &TarjetaDuda::responder, this, [this, id](const QString& texto) { enviar(id, texto); });
    connect(t, &TarjetaDuda::descartar, this, [this, id] { descartarTarea(id); });
    connect(t, &TarjetaDuda::verChat, this, [this] {
        if (abrirChat_) abrirChat_();
    });
    connect(t, &TarjetaDuda::cerrar, this, [this] {
        if (cerrar_) cerrar_();
    });
    // Keeps `respuesta_` in step with the field, so a later rebuild loses nothing.
    connect(t, &TarjetaDuda::textoCambio, this, [this] {
        if (campo_) respuesta_ = campo_->toPlainText();
        actualizarEstados();
    });
    connect(t, &TarjetaDuda::crecio, this, [this] { ajustarVentana(); });
    duda_ = t;
    // These pointers let `reconstruir` save text, restore focus and reach the buttons.
    // `cerrarBoton_` is set only when the card has a close button.
    campo_ = t->campo();
    enviar_ = t->botonEnviar();
    descartar_ = t->botonDescartar();
    if (conCerrar) cerrarBoton_ = t->botonCerrar();
    chips_ = t->chips();
    return t;
}

QWidget* VistaDudasFlotante::tarjetaPermiso(const QJsonObject& r, qint64 id, QWidget* padre) {
    // `mensajePermiso` is read before `permiso_` points at this card, so it comes from saved text
    // or the record.
    auto* t = new TarjetaPermiso(r, s_, mensajePermiso(), esquema_, padre);
    // What is asked, said first to a screen reader as the card opens.
    setAccessibleDescription(t->descripcion());
    connect(t, &TarjetaPermiso::aprobar, this,
            [this, id](const std::optional<QString>& texto) { decidirTarea(id, true, texto); });
    connect(t, &TarjetaPermiso::rechazar, this, [this, id] { decidirTarea(id, false, std::nullopt); });
    connect(t, &TarjetaPermiso::cerrar, this, [this] {
        if (cerrar_) cerrar_();
    });
    // Copies the card's message into `textoPermiso_`, which survives rebuilds.
    connect(t, &TarjetaPermiso::textoCambio, this, [this] {
        if (!permiso_) return;
        textoPermiso_ = permiso_->mensaje();
        actualizarEstados();
    });
    connect(t, &TarjetaPermiso::crecio, this, [this] { ajustarVentana(); });
    permiso_ = t;
    campoPermiso_ = t->campo();
    aprobar_ = t->botonAprobar();
    rechazar_ = t->botonRechazar();
    cerrarBoton_ = t->botonCerrar();
    return t;
}

QWidget* VistaDudasFlotante::filaColapsada(const QJsonObject& r, qint64 id, QWidget* padre) {
    const Paleta pal(esquema_);
    const double s = s_;
    const QString nombre = lecturaPendientes::nombreAgente(r);
    const QString edad = hace(texto(r, "created_at"));
    const QString pregunta = texto(r, "question").value_or(QString());
    const QString letra = lecturaPendientes::inicial(r);
    // Example: at scale 1.2 the row is ceil(62.4) = 63 px tall.
    const int alto = int(std::ceil(52 * s));
    // Everything the painter needs is captured by value, so painting never reads the JSON record
    // again.
    auto* b = new BotonPintado(QSize(int(std::round(ancho_)), alto), [=](QPainter& p, const QRectF& rr, const BotonPintado& boton) {
        // A faint ink tint while the pointer is over the row.
        if (boton.encima()) {
            p.setPen(Qt::NoPen);
            p.setBrush(conOpacidad(pal.tinta, 0.04));
            p.drawRect(rr);
        }
        const double m = 18 * s, l = 26 * s;
        const QRectF disco(rr.left() + m, rr.center().y() - l / 2, l, l);
        InicialAgente::pintar(p, disco, letra, pal, s, padre);
        const double x = disco.right() + 10 * s;
        const QFont fn = Tipo::fuente(12.5 * s, QFont::DemiBold, false, false, padre);
        const QFont fe = Tipo::fuente(11 * s, QFont::Normal, false, false, padre);
        const QFont fp = Tipo::fuente(13 * s, QFont::Normal, false, false, padre);
        const QFontMetricsF mn(fn), me(fe), mp(fp);
        const double ancho = rr.right() - m - x;
        // Centres two lines, name and question, with a 2 px gap between them.
        const double y0 = rr.center().y() - (mn.height() + mp.height() + 2) / 2;
        p.setFont(fe);
        p.setPen(conOpacidad(pal.tinta, 0.5));
        // The age is right-aligned, and the name is elided to fit the remaining width minus an 8
        // px gap.
        const double ae = me.horizontalAdvance(edad);
        p.drawText(QRectF(rr.right() - m - ae, y0, ae, mn.height()), Qt::AlignRight | Qt::AlignVCenter, edad);
        p.setFont(fn);
        p.setPen(pal.tinta);
        p.drawText(QRectF(x, y0, ancho - ae - 8, mn.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   mn.elidedText(nombre, Qt::ElideRight, ancho - ae - 8));
        p.setFont(fp);
        p.setPen(conOpacidad(pal.tinta, 0.7));
        // The question is simplified to single spaces and elided on one line.
        p.drawText(QRectF(x, y0 + mn.height() + 2, ancho, mp.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   mp.elidedText(pregunta.simplified(), Qt::ElideRight, ancho));
        p.setPen(QPen(conOpacidad(pal.tinta, 0.08), 1));
        // A divider half a pixel above the bottom edge, inset by the side margin.
        p.drawLine(QPointF(rr.left() + m, rr.bottom() - 0.5), QPointF(rr.right() - m, rr.bottom() - 0.5));
    }, padre);
    Acceso::control(b, nombre + QStringLiteral(": ") + pregunta.simplified());
    Acceso::anillo(b, FormaVidrio::redondeada(10), nullptr, 8);
    b->setAccessibleDescription(edad);
    // Opening another question clears the typed answer and the error. The new open id changes the
    // key, so the model's next change rebuilds the card.
    connect(b, &QAbstractButton::clicked, this, [this, id] {
        if (!m_) return;
        // Opening another question drops what was typed for the previous one.
        respuesta_.clear();
        if (campo_) campo_->clear();
        m_->setError(std::nullopt);
        m_->setAbierta(id);
    });
    colapsadas_ << b;
    return b;
}

QWidget* VistaDudasFlotante::resuelta(QWidget* padre) {
    const Paleta pal(esquema_);
    // A note card with the message, whose text also becomes the view's accessible description.
    auto* sup = new Superficie(padre, esquema_, 22, false);
    auto* capa = new QVBoxLayout(sup);
    capa->setContentsMargins(20, 20, 20, 20);
    capa->addWidget(
        etiquetaTarjeta(sup, QStringLiteral("Esa duda ya está resuelta."), 13, QFont::Medium, conOpacidad(pal.tinta, 0.7), true));
    setAccessibleDescription(QStringLiteral("Esa duda ya está resuelta."));
    return sup;
}

// ------------------------------------------------------------------ tasks

void VistaDudasFlotante::enviar(qint64 id, QString texto) { enviarTarea(id, std::move(texto)); }

QCoro::Task<void> VistaDudasFlotante::enviarTarea(qint64 id, QString texto) {
    // The QPointers guard against the view or the model going away during the await. On failure
    // the typed text stays; on success it is cleared, and a lone question also closes.
    QPointer<VistaDudasFlotante> yo(this);
    QPointer<ModeloDudas> m(m_);
    if (!m) co_return;
    const bool ok = co_await m->contestar(id, std::move(texto));
    if (!yo || !ok) co_return;
    respuesta_.clear();
    if (campo_) campo_->clear();
    if (sola_ && cerrar_) cerrar_();
}

QCoro::Task<void> VistaDudasFlotante::descartarTarea(qint64 id) {
    QPointer<VistaDudasFlotante> yo(this);
    QPointer<ModeloDudas> m(m_);
    if (!m) co_return;
    // The model's error decides whether the discard succeeded; the model is checked again because
    // it may be gone after the await.
    co_await m->descartar(id);
    if (!yo || !m) co_return;
    if (sola_ && !m->error() && cerrar_) cerrar_();
}

QCoro::Task<void> VistaDudasFlotante::decidirTarea(qint64 id, bool aprobar, std::optional<QString> texto) {
    QPointer<VistaDudasFlotante> yo(this);
    QPointer<ModeloDudas> m(m_);
    if (!m) co_return;
    // On success the typed permission message is dropped and the card closes, in both single and
    // list modes.
    const bool ok = co_await m->decidirPermiso(id, aprobar, std::move(texto));
    if (!yo || !ok) co_return;
    textoPermiso_.reset();
    if (cerrar_) cerrar_();
}
