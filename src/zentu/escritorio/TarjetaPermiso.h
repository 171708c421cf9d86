#pragma once

#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/controles/BotonPrimario.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <optional>

class CampoTexto;
class FondoCampo;
class QAbstractButton;
class QLabel;

// The card of a permission an agent asks for, to write to someone first: the agent and since
// when, whom it would write to, why, what for and how far it may go, the message it means to open
// with (the owner may change it), the error line, "Aprobar" ("Aprobar con mi texto" once the
// message is changed) and "Rechazar". It shows; what is decided is its owner's, through its signals.
class TarjetaPermiso : public QWidget {
    Q_OBJECT
public:
    // `registro` is the request as the service gives it; `escala` multiplies the card's lengths;
    // the message field starts with `mensaje`.
    TarjetaPermiso(const QJsonObject& registro, double escala, const QString& mensaje, Esquema esquema,
                   QWidget* padre = nullptr);

    // The request in one sentence: what a screen reader hears first as the card opens.
    const QString& descripcion() const { return descripcion_; }
    // The message as it stands, and whether the owner changed it from the agent's.
    QString mensaje() const;
    bool editado() const;

    // While a decision is on its way nothing more can be decided (a ring turns); `error` is shown
    // under the message.
    void mostrarEstado(bool enviando, const std::optional<QString>& error);

    CampoTexto* campo() const { return campo_; }
    QAbstractButton* botonAprobar() const { return aprobar_; }
    QAbstractButton* botonRechazar() const { return rechazar_; }
    QAbstractButton* botonCerrar() const { return cerrar_; }

signals:
    // Approved: with the owner's own message when changed, without one to send the agent's.
    void aprobar(const std::optional<QString>& texto);
    void rechazar();
    void cerrar();
    // The message's text changed; the field's height changed.
    void textoCambio();
    void crecio();

private:
    void actualizar();

    QString descripcion_;
    QString propuesto_;
    double s_;
    Esquema esquema_;
    bool enviando_ = false;
    CampoTexto* campo_ = nullptr;
    FondoCampo* marco_ = nullptr;
    BotonPrimario* aprobar_ = nullptr;
    QAbstractButton* rechazar_ = nullptr;
    QAbstractButton* cerrar_ = nullptr;
    QWidget* girador_ = nullptr;
    QLabel* error_ = nullptr;
};
