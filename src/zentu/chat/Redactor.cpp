/*
 * Builds the composer row (attach button, a text field on a rounded background, send button) and
 * keeps the field and the chat model's draft in step both ways: typing writes the draft from the
 * textChanged handler, and alCambiarBorrador writes a changed draft back with the field's signals
 * blocked. listo gates both the send button and enviar. enviar copies the draft and the staged
 * files, marks the send as begun on the model, and leaves the rest to a coroutine that ends it.
 * The event filter on the field turns Enter and the arrow keys into sending or moving through the
 * agent picker.
 */
#include "zentu/chat/Redactor.h"

#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "compartido/Iconos.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/controles/BotonEnviar.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Vidrio.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <algorithm>
#include <cmath>

using Colores::conAlfa;

namespace {
using Tipo::fuente;
}  // namespace

// Reported only when a text-only send comes back false; a send with files reports the failure text
// the model returns.
const QString Redactor::kErrorEnvio = QStringLiteral("No se pudo enviar. Revisa la conexión.");

// chat_ is a QPointer, so every handler checks it before use; selector_ is a plain reference and
// must outlive the composer.
Redactor::Redactor(ChatZentu& chat, Esquema esquema, Reloj& reloj, SelectorAgentes& selector, QWidget* padre)
    : QWidget(padre), chat_(&chat), esquema_(esquema), selector_(selector) {
    const Paleta p(esquema_);
    auto* c = new QHBoxLayout(this);
    c->setContentsMargins(12, 12, 12, 12);
    c->setSpacing(8);
    c->setAlignment(Qt::AlignBottom);

    botonAdjuntar_ = new BotonPintado(
        QSize(34, 34),
        [p](QPainter& q, const QRectF& r, const BotonPintado&) {
            q.setPen(Qt::NoPen);
            q.setBrush(conAlfa(p.tinta, 0.07));
            q.drawEllipse(r);
            const QRectF icono(r.center() - QPointF(7.5, 7.5), QSizeF(15, 15));
            q.setPen(QPen(conAlfa(p.tinta, 0.75), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            q.setBrush(Qt::NoBrush);
            q.drawPath(Iconos::forma(Icono::clip, icono));
        },
        this);
    botonAdjuntar_->setToolTip(QStringLiteral("Adjuntar un archivo (también puedes arrastrarlo aquí)"));
    Acceso::control(botonAdjuntar_, QStringLiteral("Adjuntar un archivo"), QString(), FormaVidrio::capsula());
    c->addWidget(botonAdjuntar_, 0, Qt::AlignBottom);

    // The field's 9-pixel top and bottom margins add to the fixed height that ajustarAltoCampo
    // gives the field.
    auto* fondo = new FondoCampo(16, conAlfa(p.tinta, 0.07), this);
    auto* cf = new QHBoxLayout(fondo);
    cf->setContentsMargins(12, 9, 12, 9);
    campo_ = new CampoTexto(1, 0, fondo);
    campo_->setFont(fuente(13));
    {
        QPalette pal = campo_->palette();
        // A transparent base lets the rounded FondoCampo behind the field show through.
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, p.tinta);
        pal.setColor(QPalette::PlaceholderText, conAlfa(p.tinta, 0.45));
        campo_->setPalette(pal);
    }
    Acceso::anillo(campo_, FormaVidrio::redondeada(16), fondo);
    // An empty field is sized to its placeholder, whose wrapped line count can change with the
    // width, so it is measured again here.
    campo_->alCambiarAncho = [this] {
        if (campo_->document()->isEmpty()) ajustarAltoCampo();
    };
    campo_->installEventFilter(this);
    cf->addWidget(campo_);
    c->addWidget(fondo, 1, Qt::AlignBottom);
    ajustarAltoCampo();
    connect(campo_, &QPlainTextEdit::textChanged, this, [this] {
        // Compared first, so the model is told only of a real change.
        if (chat_ && chat_->borrador() != campo_->toPlainText()) chat_->setBorrador(campo_->toPlainText());
        ajustarAltoCampo();
    });

    botonEnviar_ = new BotonEnviar(34, esquema_, QStringLiteral("Enviar (↵)"), this, reloj);
    connect(botonEnviar_, &QPushButton::clicked, this, &Redactor::enviar);
    c->addWidget(botonEnviar_, 0, Qt::AlignBottom);
}

QPlainTextEdit* Redactor::campo() const { return campo_; }

void Redactor::ajustarAltoCampo() {
    // From one line to six; beyond that the field scrolls.
    const QFontMetricsF fm(campo_->font());
    int lineas = 0;
    // Counts laid-out lines, wrapped ones included; a block with no layout yet, or with zero
    // lines, counts as one.
    for (QTextBlock b = campo_->document()->begin(); b.isValid(); b = b.next())
        lineas += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    // Empty, it shows the whole placeholder: the owner reads which agent they write to and how to
    // pick another.
    if (campo_->document()->isEmpty()) lineas = std::max(lineas, campo_->lineasMarcador());
    lineas = std::clamp(lineas, 1, 6);
    // With a line spacing of 17.6 and three lines this gives ceil(52.8) + 2 = 55 pixels.
    const int alto = int(std::ceil(fm.lineSpacing() * lineas)) + 2;
    if (campo_->height() != alto) campo_->setFixedHeight(alto);
    // Only at the six-line cap can a scroll bar appear; under it the field grows instead.
    campo_->setVerticalScrollBarPolicy(lineas >= 6 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void Redactor::alCambiarBorrador() {
    if (!chat_) return;
    if (campo_->toPlainText() != chat_->borrador()) {
        // Blocks textChanged so the text taken from the model is not written back to it.
        const QSignalBlocker bloqueo(campo_);
        campo_->setPlainText(chat_->borrador());
        // The cursor goes to the end, so typing continues after the restored draft.
        QTextCursor cursor = campo_->textCursor();
        cursor.movePosition(QTextCursor::End);
        campo_->setTextCursor(cursor);
        ajustarAltoCampo();
    }
}

void Redactor::alCambiarAgente() {
    if (!chat_) return;
    // The name comes from nombreVisible, which gives "Zentu" when no agent is chosen.
    campo_->setPlaceholderText(QStringLiteral("Escríbele a ") + SelectorAgentes::nombreVisible(chat_->conAgente()) +
                               QStringLiteral("  ·  / para elegir agente"));
    // Named by what it is for, as its placeholder says.
    Acceso::nombrar(campo_, QStringLiteral("Escríbele a ") + SelectorAgentes::nombreVisible(chat_->conAgente()),
                    QStringLiteral("/ para elegir agente"));
    // The field repaints its placeholder only when it appears or goes, not when its text changes.
    campo_->viewport()->update();
    // The new placeholder may wrap over a different number of lines, and an empty field is sized
    // to it.
    ajustarAltoCampo();
}

void Redactor::alCambiarEnviando() {
    botonEnviar_->setOcupado(enviando());
    pintarBotones();
}

void Redactor::pintarBotones() {
    // Disabled while a send is running, and also when the draft is blank and no files are staged.
    botonEnviar_->setEnabled(listo());
    botonEnviar_->update();
}

bool Redactor::listo() const {
    // A draft of only whitespace is not sendable unless files are staged.
    if (!chat_ || chat_->enviando()) return false;
    return !chat_->pendientes().isEmpty() || !chat_->borrador().trimmed().isEmpty();
}

namespace {

// The send is the model's: it ends there, also when the view that began it was made again
// meanwhile, and the view that shows the chat then shows its failure.
QCoro::Task<void> enviarDelRedactor(QPointer<ChatZentu> chat, QString texto, QList<QUrl> archivos) {
    // Stays empty on success; the file send returns its own failure text, while the text send
    // returns only success or failure.
    std::optional<QString> fallo;
    if (!archivos.isEmpty()) {
        auto tarea = chat->enviarArchivos(archivos, texto);
        fallo = co_await std::move(tarea);
    } else {
        auto tarea = chat->enviar(texto);
        if (!co_await std::move(tarea)) fallo = Redactor::kErrorEnvio;
    }
    // The model may have been destroyed while awaiting; the QPointer is then null and nothing more
    // is done.
    if (!chat) co_return;
    if (!fallo) {
        // Only what went out leaves the composer: text typed and files staged meanwhile stay.
        const QString ahora = chat->borrador();
        // If "hola" went out and the owner typed " mundo" meanwhile, the draft "hola mundo"
        // becomes " mundo"; a draft that no longer starts with the sent text is left as it is.
        if (ahora.startsWith(texto)) chat->setBorrador(ahora.mid(texto.size()));
        QList<QUrl> quedan = chat->pendientes();
        for (const QUrl& u : archivos) quedan.removeAll(u);
        chat->setPendientes(quedan);
    }
    // Called on failure as well as on success, so the model's sending state always ends here.
    chat->terminarEnvio(fallo);
}

}  // namespace

void Redactor::enviar() {
    // Enter reaches this directly, not only through the button, so the check is repeated here.
    if (!listo()) return;
    const QString texto = chat_->borrador();
    const QList<QUrl> archivos = chat_->pendientes();
    // Clears the error line left by a previous attempt.
    if (ponerError) ponerError(std::nullopt);
    chat_->empezarEnvio();
    // Not awaited here; the coroutine holds only the model pointer and the copies, so it can
    // finish even if this composer is destroyed first.
    [[maybe_unused]] auto t = enviarDelRedactor(chat_, texto, archivos);
}

bool Redactor::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == campo_ && evento->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(evento);
        const bool retorno = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // Returning false lets the field insert the line break itself.
        if (retorno && (k->modifiers() & Qt::ShiftModifier)) return false;  // a line break
        // Esc with the picker open puts the picker away (its "/" query goes with it: the picker
        // is what that text is for), not the chat.
        if (k->key() == Qt::Key_Escape && !k->modifiers() && !selector_.sugerencias().isEmpty()) {
            // Clearing removes the "/" query, which empties the suggestions and so closes the
            // picker; returning true stops Esc from going any further.
            campo_->clear();
            return true;
        }
        if (retorno || k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) {
            const QList<SelectorAgentes::Opcion> lista = selector_.sugerencias();
            if (lista.isEmpty()) {
                // With no picker showing, the arrow keys go to the field as usual.
                if (!retorno) return false;
                enviar();
                return true;
            }
            const int n = int(lista.size());
            const int marcada = selector_.marcada();
            if (retorno) {
                // Clamped to the last row because the list may have shrunk since the highlight was
                // set: with the highlight at 3 and two matches, row 1 is taken. Nothing happens if
                // elegir is unset.
                if (elegir) elegir(lista[std::min(marcada, n - 1)]);
            } else if (k->key() == Qt::Key_Down) {
                // Down stops at the last row and Up at the first; the highlight does not wrap
                // around.
                selector_.ponerMarcada(std::min(n - 1, marcada + 1));
            } else {
                selector_.ponerMarcada(std::max(0, marcada - 1));
            }
            return true;
        }
    }
    return QWidget::eventFilter(objeto, evento);
}
