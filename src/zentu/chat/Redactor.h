#pragma once

#include "plataforma/base/Reloj.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/chat/SelectorAgentes.h"
#include "zentu/controles/BotonEnviar.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class CampoTexto;
class QPlainTextEdit;
class QPushButton;

// The composer: the attach button, the text field (one line to six, then it scrolls) and the
// send button, which turns while a send is on its way. The field is the chat model's draft both
// ways. Enter sends (Shift+Enter breaks the line); while the agent picker shows, the arrows move
// its highlight and Enter takes the highlighted agent.
class Redactor : public QWidget {
    Q_OBJECT
public:
    static const QString kErrorEnvio;  // "No se pudo enviar. Revisa la conexión."

    // `selector` is the picker the arrows move.
    Redactor(ChatZentu& chat, Esquema esquema, Reloj& reloj, SelectorAgentes& selector, QWidget* padre = nullptr);

    // Whether there is something to send and no send is on its way.
    bool listo() const;
    bool enviando() const { return chat_ && chat_->enviando(); }
    // Sends the draft and the staged files; only what went out leaves the composer.
    void enviar();

    QPlainTextEdit* campo() const;
    QPushButton* botonAdjuntar() const { return botonAdjuntar_; }
    QPushButton* botonEnviar() const { return botonEnviar_; }

    // Following the model.
    void alCambiarBorrador();
    void alCambiarAgente();
    void alCambiarEnviando();
    void pintarBotones();

    // The error line's text changes (none: it goes).
    std::function<void(const std::optional<QString>&)> ponerError;
    // An agent of the picker was taken with Enter.
    std::function<void(const SelectorAgentes::Opcion&)> elegir;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void ajustarAltoCampo();

    QPointer<ChatZentu> chat_;
    Esquema esquema_;
    SelectorAgentes& selector_;
    CampoTexto* campo_ = nullptr;
    QPushButton* botonAdjuntar_ = nullptr;
    BotonEnviar* botonEnviar_ = nullptr;
};
