#pragma once

#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/chat/ChatZentu.h"

#include <QAbstractButton>

// The row of a non-image attachment: its badge, its name in up to two lines, on a faint wash;
// a click opens it.
class FilaArchivo : public QAbstractButton {
    Q_OBJECT
public:
    FilaArchivo(ChatZentu::Adjunto a, Esquema esquema, QWidget* padre = nullptr);
    const ChatZentu::Adjunto& adjunto() const { return a_; }
    // Its size when it may be at most `anchoMax` wide.
    QSize tamanoPara(int anchoMax) const;
    QSize sizeHint() const override { return tamanoPara(400); }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    ChatZentu::Adjunto a_;
    Esquema esquema_;
};
