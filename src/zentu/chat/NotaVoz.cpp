/*
 * Builds the strip shown above the composer while a voice note is being recorded or transcribed.
 * The constructor only sets up an empty horizontal layout. Each call to rehacer empties that
 * layout and rebuilds it from the chat model's current state, hiding the widget when neither state
 * holds. Transcribing shows a spinner and a label; recording shows a red dot lined up with the
 * first text line and a wrapping rich-text line.
 */
#include "zentu/chat/NotaVoz.h"

#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "zentu/chat/SelectorAgentes.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Vidrio.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

using Colores::conAlfa;

namespace {
using Tipo::fuente;
}  // namespace

NotaVoz::NotaVoz(ChatZentu& chat, Esquema esquema, Reloj& reloj, QWidget* padre)
    : QWidget(padre), chat_(&chat), esquema_(esquema), reloj_(reloj) {
    auto* capa = new QHBoxLayout(this);
    capa->setContentsMargins(16, 6, 16, 0);
    capa->setSpacing(8);
}

void NotaVoz::rehacer() {
    // The model is held through a QPointer; once it is gone, rebuilding is skipped.
    if (!chat_) return;
    auto* capa = static_cast<QHBoxLayout*>(layout());
    // Emptied before the visibility check, so a hidden strip keeps no stale controls.
    vaciar(capa);
    const bool ver = chat_->grabandoNota() || chat_->transcribiendo();
    setVisible(ver);
    if (!ver) return;
    const Paleta p(esquema_);
    const QFont f = fuente(12);
    if (chat_->transcribiendo()) {
        capa->addWidget(new Girador(14, conAlfa(p.tinta, 0.6), conAlfa(p.tinta, 0.15), 2, this, reloj_));
        capa->addWidget(etiqueta(QStringLiteral("Transcribiendo tu nota…"), f, p.tinta, this));
    } else {
        auto* punto = new FondoCampo(4, p.rojo, this);
        punto->setFixedSize(8, 8);
        // The dot sits on the first line's middle.
        auto* columna = new QWidget(this);
        auto* cc = new QVBoxLayout(columna);
        // Centres the 8 px dot on the first line; with a line spacing of 18 the top margin is
        // round((18 − 8) / 2) = 5.
        cc->setContentsMargins(0, int(std::round((QFontMetricsF(f).lineSpacing() - 8) / 2)), 0, 0);
        cc->addWidget(punto);
        cc->addStretch(1);
        capa->addWidget(columna, 0);
        // Wrapped onto a second line rather than cut: how to send the note must be readable.
        auto color = [](const QColor& c) {
            return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
        };
        const QString agente = SelectorAgentes::nombreVisible(chat_->conAgente());
        auto* linea = new QLabel(this);
        linea->setObjectName(QStringLiteral("lineaNota"));
        linea->setFont(f);
        linea->setWordWrap(true);
        linea->setTextFormat(Qt::RichText);
        // Both text parts are HTML-escaped, so markup in the agent name shows as literal text.
        linea->setText(QStringLiteral("<span style=\"color:%1\">%2</span> <span style=\"color:%3\">%4</span>")
                           .arg(color(p.tinta),
                                (QStringLiteral("Grabando una nota para ") + agente).toHtmlEscaped(),
                                color(conAlfa(p.tinta, 0.55)),
                                QStringLiteral("· haz una pausa o toca el micrófono para enviarla").toHtmlEscaped()));
        capa->addWidget(linea, 1);
        // Returns early: the label already takes the spare width with stretch 1, so no trailing
        // stretch is added.
        return;
    }
    // Keeps the spinner and its label packed to the left.
    capa->addStretch(1);
}
