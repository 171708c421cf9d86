#pragma once

#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/chat/ChatZentu.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

// The files staged in the composer, over it: one file as a thumbnail beside its name and detail;
// several as a row of thumbnails with their names under a count, scrolling inside its box. Each
// thumbnail opens its file and has a button that takes it out. Hidden while none is staged; built
// again as the chat model's staged files change.
class FichasPendientes : public QWidget {
    Q_OBJECT
public:
    // `abrir` opens a staged file; `alQuitar` runs after the owner took one out.
    FichasPendientes(ChatZentu& chat, Esquema esquema, std::function<void(const QUrl&)> abrir,
                     std::function<void()> alQuitar, QWidget* padre = nullptr);
    void rehacer();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    QWidget* miniatura(const QUrl& url, QWidget* padre);

    QPointer<ChatZentu> chat_;
    Esquema esquema_;
    std::function<void(const QUrl&)> abrir_;
    std::function<void()> alQuitar_;
};
