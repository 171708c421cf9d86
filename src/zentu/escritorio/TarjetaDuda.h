#pragma once

#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/controles/BotonEnviar.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class CampoTexto;
class QAbstractButton;
class QLabel;

// The card of one question an agent asks: who asks and since when (and about whom), the question,
// its context, the options it offers as chips, the answer field with its send button, the error
// line, "Ver en el chat" and "Descartar sin responder". It shows; what is sent and what it leads to
// are its owner's, through its signals.
class TarjetaDuda : public QWidget {
    Q_OBJECT
public:
    // `registro` is the question as the service gives it; `escala` multiplies the card's lengths;
    // `conCerrar` adds the close button (a card alone); the field starts with `respuesta`.
    TarjetaDuda(const QJsonObject& registro, double escala, bool conCerrar, const QString& respuesta, Esquema esquema,
                QWidget* padre = nullptr);

    // What it asks: what a screen reader hears first as a card alone opens.
    const QString& pregunta() const { return pregunta_; }

    // While an answer is on its way nothing more can be sent (the send button turns); `error` is
    // shown under the field.
    void mostrarEstado(bool enviando, const std::optional<QString>& error);

    CampoTexto* campo() const { return campo_; }
    QAbstractButton* botonEnviar() const { return enviar_; }
    QAbstractButton* botonDescartar() const { return descartar_; }
    QAbstractButton* botonVerChat() const { return verChat_; }
    QAbstractButton* botonCerrar() const { return cerrar_; }
    const QList<QAbstractButton*>& chips() const { return chips_; }

signals:
    // The owner answers: the field's text (Enter or the send button), or a chip's.
    void responder(const QString& texto);
    void descartar();
    void verChat();
    void cerrar();
    // The field's text changed; the field's height changed.
    void textoCambio();
    void crecio();

private:
    void actualizar();

    QString pregunta_;
    double s_;
    bool enviando_ = false;
    CampoTexto* campo_ = nullptr;
    BotonEnviar* enviar_ = nullptr;
    QAbstractButton* descartar_ = nullptr;
    QAbstractButton* verChat_ = nullptr;
    QAbstractButton* cerrar_ = nullptr;
    QLabel* error_ = nullptr;
    QList<QAbstractButton*> chips_;
};
