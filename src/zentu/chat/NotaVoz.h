#pragma once

#include "plataforma/base/Reloj.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/chat/ChatZentu.h"

#include <QPointer>
#include <QWidget>

// The line over the composer while a voice note is recorded ("Grabando una nota para …", a red
// dot, how to send it) or transcribed (a spinning ring and "Transcribiendo tu nota…"); hidden
// otherwise. Built again as the chat model's note state or agent changes.
class NotaVoz : public QWidget {
    Q_OBJECT
public:
    NotaVoz(ChatZentu& chat, Esquema esquema, Reloj& reloj, QWidget* padre = nullptr);
    void rehacer();

private:
    QPointer<ChatZentu> chat_;
    Esquema esquema_;
    Reloj& reloj_;
};
