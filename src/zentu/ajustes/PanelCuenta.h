#pragma once

#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/conexion/Cuenta.h"

#include <QString>
#include <QWidget>

class ModeloAjustes;
class QAbstractButton;
class QLabel;

// The account pane: the linked business with its avatar, e-mail and server, and "Desenlazar",
// which asks before it unlinks; without an account, one line saying so.
class PanelCuenta : public QWidget {
    Q_OBJECT
public:
    // The name shown ("Tu negocio" when empty), the avatar's letter and the server's host (the
    // whole address when it has none).
    static QString nombre(const Cuenta& cuenta);
    static QString inicial(const Cuenta& cuenta);
    static QString servidor(const QString& url);

    PanelCuenta(ModeloAjustes& modelo, Esquema esquema, QWidget* padre = nullptr);

    // What "Desenlazar" asks, and what it warns of.
    static const QString kPregunta;      // "¿Desenlazar este equipo?"
    static const QString kConsecuencia;

    // Asks the model for the account again and rebuilds.
    void actualizar();
    // "Desenlazar", and the answers to its question ("Cancelar", "Sí, desenlazar"), shown while
    // it asks; none without an account.
    QAbstractButton* desenlazar() const { return desenlazar_; }
    QAbstractButton* cancelar() const { return cancelar_; }
    QAbstractButton* confirmar() const { return confirmar_; }
    bool preguntando() const { return preguntando_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    ModeloAjustes& modelo_;
    Esquema esquema_;
    QWidget* contenido_ = nullptr;
    // Asks (or stops asking) whether to unlink, saying the question as it asks when `decir`.
    void preguntar(bool si, bool decir = true);

    QAbstractButton* desenlazar_ = nullptr;
    QAbstractButton* cancelar_ = nullptr;
    QAbstractButton* confirmar_ = nullptr;
    QLabel* titulo_ = nullptr;
    QLabel* detalle_ = nullptr;
    bool preguntando_ = false;
    std::optional<Cuenta> mostrada_;
    bool construido_ = false;
};
