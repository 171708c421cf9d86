/*
 * Builds the card for one question an agent asks, reading it from a JSON record. The constructor
 * lays out seven sections top to bottom: header, question, context, option chips, answer row,
 * error line and actions. Every click and keystroke leaves the card only as a signal to its owner.
 * The owner reports progress back through mostrarEstado. The one shared state is enviando_, which
 * actualizar turns into the enabled state of the buttons and chips. actualizar runs at the end of
 * construction, on every text change and on every call to mostrarEstado.
 */
#include "zentu/escritorio/TarjetaDuda.h"

#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "compartido/Iconos.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/BotonEnviar.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/controles/Vidrio.h"
#include "compartido/LecturaJson.h"
#include "zentu/controles/EtiquetaTarjeta.h"
#include "zentu/controles/InicialAgente.h"
#include "zentu/escritorio/LecturaPendientes.h"
#include "zentu/escritorio/VistaDudasFlotante.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <cmath>

using Colores::conOpacidad;

namespace {

// Characters as the owner sees them: an accented letter or an emoji counts once.
qsizetype caracteres(const QString& texto) {
    // The text is counted by grapheme clusters rather than by UTF-16 units. An "é" written as "e"
    // plus a combining accent counts as 1, as does an emoji made of two code units. An empty text
    // has no boundary after its start, so it counts 0.
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, texto);
    qsizetype n = 0;
    while (f.toNextBoundary() != -1) ++n;
    return n;
}

}  // namespace

TarjetaDuda::TarjetaDuda(const QJsonObject& r, double escala, bool conCerrar, const QString& respuesta, Esquema esquema,
                         QWidget* padre)
    : QWidget(padre), pregunta_(lecturaJson::texto(r, "question")), s_(escala) {
    const Paleta pal(esquema);
    const double s = s_;
    auto* col = new QVBoxLayout(this);
    // Lengths follow the scale and are rounded to whole pixels. For example, at s = 1.5 the margin
    // is 18·1.5 = 27.
    const int margen = int(std::round(18 * s));
    col->setContentsMargins(margen, margen, margen, margen);
    col->setSpacing(int(std::round(10 * s)));

    // 1. Header: the agent's initial, its name and how long ago it asked, about whom.
    auto* cab = new QHBoxLayout;
    cab->setSpacing(int(std::round(10 * s)));
    {
        const QString letra = lecturaPendientes::inicial(r);
        const int lado = int(std::ceil(26 * s));
        // The drawing captures the letter, the scale and a copy of the palette, so it can repaint
        // later without the record. The agent's name becomes the drawing's accessible name.
        cab->addWidget(new Dibujo(QSize(lado, lado), [letra, s, pal, this](QPainter& p, const QRectF& rr) {
            InicialAgente::pintar(p, rr, letra, pal, s, this);
        }, QAccessible::Graphic, lecturaPendientes::nombreAgente(r), this), 0, Qt::AlignTop);
    }
    auto* nombres = new QVBoxLayout;
    nombres->setSpacing(2);
    auto* lineaNombre = new QHBoxLayout;
    lineaNombre->addWidget(etiquetaTarjeta(this, lecturaPendientes::nombreAgente(r), 12.5 * s, QFont::DemiBold, pal.tinta));
    lineaNombre->addStretch(1);
    // The relative age comes from the record's "created_at" text and is drawn in half-strength
    // ink, pushed to the right by the stretch.
    lineaNombre->addWidget(etiquetaTarjeta(this, VistaDudasFlotante::hace(lecturaJson::texto(r, "created_at")), 11 * s,
                                    QFont::Normal, conOpacidad(pal.tinta, 0.5)));
    nombres->addLayout(lineaNombre);
    // The "Sobre …" line appears only when the record names a client.
    if (const QString cliente = lecturaJson::texto(r, "cliente"); !cliente.isEmpty())
        nombres->addWidget(
            etiquetaTarjeta(this, QStringLiteral("Sobre ") + cliente, 11 * s, QFont::Normal, conOpacidad(pal.tinta, 0.55)));
    cab->addLayout(nombres, 1);
    // The close button exists only when conCerrar is true. Otherwise cerrar_ stays null, and
    // botonCerrar() returns null.
    if (conCerrar) {
        cerrar_ = BotonPintado::cerrar(22 * s, 9 * s, pal.tinta, this);
        connect(cerrar_, &QAbstractButton::clicked, this, &TarjetaDuda::cerrar);
        cab->addWidget(cerrar_, 0, Qt::AlignTop);
    }
    col->addLayout(cab);

    // 2. The question.
    col->addWidget(etiquetaTarjeta(this, pregunta_, 16 * s, QFont::DemiBold, pal.tinta, true, true));

    // 3. Context.
    const QString contexto = lecturaJson::texto(r, "context").trimmed();
    // The context is trimmed first, so a context of only whitespace adds no box.
    if (!contexto.isEmpty()) {
        auto* caja = new FondoCampo(10, conOpacidad(pal.tinta, 0.05), this);
        auto* capa = new QVBoxLayout(caja);
        capa->setContentsMargins(10, 10, 10, 10);
        capa->addWidget(etiquetaTarjeta(caja, contexto, 13.5 * s, QFont::Normal, conOpacidad(pal.tinta, 0.65), true, true));
        col->addWidget(caja);
    }

    // 4. Options: shown only when every one is a text.
    const QJsonValue opciones = r.value(QStringLiteral("options"));
    // A missing, non-array or empty "options" value adds no chip row.
    if (opciones.isArray() && !opciones.toArray().isEmpty()) {
        QStringList textos;
        bool todas = true;
        for (const QJsonValue& o : opciones.toArray()) {
            // A single non-string option hides the whole row. For example, ["Sí", 3] shows no
            // chips at all, not just the chip for "Sí".
            if (!o.isString()) todas = false;
            else textos << o.toString();
        }
        if (todas) {
            auto* fila = new QWidget(this);
            auto* flujo = new FlowLayout(6, fila);
            flujo->setContentsMargins(0, 0, 0, 0);
            for (const QString& t : textos) {
                auto* chip = BotonPintado::capsula(t, Tipo::fuente(13.5 * s, QFont::Medium, false, false, fila), 14 * s, 8 * s,
                                                   conOpacidad(pal.lima, 0.18), std::nullopt, pal.tinta, fila);
                // Each chip answers with its own text. While an answer is being sent, actualizar
                // disables the chips, so a chip can't be clicked then.
                connect(chip, &QAbstractButton::clicked, this, [this, t] { emit responder(t); });
                flujo->addWidget(chip);
                chips_ << chip;
            }
            // The options are one group: the arrow keys go from one to the next.
            Acceso::grupo(QList<QWidget*>(chips_.begin(), chips_.end()));
            col->addWidget(fila);
        }
    }

    // 5. Answer row.
    auto* filaRespuesta = new QHBoxLayout;
    filaRespuesta->setSpacing(8);
    auto [fondo, campo] = FondoCampo::conCampo(14, conOpacidad(pal.tinta, 0.07), 12 * s, 9 * s, 1, 4,
                                               Tipo::fuente(14 * s, QFont::Normal, false, false, this), pal.tinta, this);
    campo->setPlaceholderText(QStringLiteral("Tu respuesta para el agente"));
    Acceso::nombrar(campo, campo->placeholderText());
    // The field starts with the answer the owner passes in. The cursor is moved to the end so
    // typing continues after it.
    campo->setPlainText(respuesta);
    campo->moveCursor(QTextCursor::End);
    campo->alIntro = [this] {
        // One answer at a time: Return while one is under way sends nothing.
        if (enviando_) return;
        // The field's current text is sent as typed, untrimmed.
        emit responder(campo_->toPlainText());
    };
    campo->alCrecer = [this] { emit crecio(); };
    // actualizar runs before textoCambio, so the send button's state is already current when the
    // owner hears of the change.
    connect(campo, &QPlainTextEdit::textChanged, this, [this] {
        actualizar();
        emit textoCambio();
    });
    // The lambdas above read campo_ only when they run, which is after this assignment.
    campo_ = campo;
    filaRespuesta->addWidget(fondo, 1, Qt::AlignBottom);
    auto* enviarBoton = new BotonEnviar(34 * s, esquema, QStringLiteral("Responder (↵)"), this);
    // This is the same answer path as Return. actualizar keeps this button disabled while sending
    // or while the text is too short.
    connect(enviarBoton, &QAbstractButton::clicked, this, [this] { emit responder(campo_->toPlainText()); });
    enviar_ = enviarBoton;
    filaRespuesta->addWidget(enviarBoton, 0, Qt::AlignBottom);
    col->addLayout(filaRespuesta);

    // 6. Error line.
    error_ = etiquetaTarjeta(this, QString(), 11.5 * s, QFont::Normal, pal.rojo, true);
    error_->hide();
    col->addWidget(error_);

    // 7. Actions.
    auto* acciones = new QHBoxLayout;
    verChat_ = BotonPintado::texto(QStringLiteral("Ver en el chat"), Tipo::fuente(11.5 * s, QFont::Medium, false, false, this),
                                   conOpacidad(pal.tinta, 0.6), this);
    connect(verChat_, &QAbstractButton::clicked, this, &TarjetaDuda::verChat);
    acciones->addWidget(verChat_);
    acciones->addStretch(1);
    descartar_ = BotonPintado::texto(QStringLiteral("Descartar sin responder"), Tipo::fuente(11.5 * s, QFont::Medium, false, false, this),
                                     conOpacidad(pal.rojo, 0.85), this);
    connect(descartar_, &QAbstractButton::clicked, this, &TarjetaDuda::descartar);
    acciones->addWidget(descartar_);
    col->addLayout(acciones);
    // This sets the initial enabled states. With an empty answer, the send button starts disabled.
    actualizar();
}

void TarjetaDuda::mostrarEstado(bool enviando, const std::optional<QString>& error) {
    enviando_ = enviando;
    // A nullopt error hides the line. An empty string still shows the line, just blank.
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    actualizar();
}

void TarjetaDuda::actualizar() {
    // Sending needs two or more characters after trimming. "ok" enables the button, but " a " does
    // not.
    enviar_->setEnabled(!enviando_ && caracteres(campo_->toPlainText().trimmed()) >= 2);
    enviar_->update();
    // While an answer is being sent, the chips and "Descartar" are disabled together with the send
    // button. "Ver en el chat" and the close button stay active.
    for (QAbstractButton* c : chips_) c->setEnabled(!enviando_);
    descartar_->setEnabled(!enviando_);
    // The busy state is passed to the send button, which shows its turning state while sending.
    enviar_->setOcupado(enviando_);
}
