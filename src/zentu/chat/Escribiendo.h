#pragma once

#include "plataforma/base/Reloj.h"
#include "plataforma/ventanas/EsquemaColor.h"

#include <QWidget>

// The agent-side bubble of three dots that rise in turn while an agent is working; one
// cycle takes 1.2 s.
class Escribiendo : public QWidget {
    Q_OBJECT
public:
    explicit Escribiendo(Esquema esquema = EsquemaColor::sistema().actual(), Reloj& reloj = Reloj::sistema(),
                         QWidget* padre = nullptr);

    static constexpr double periodo = 1.2;
    // The opacity of dot i (0, 1, 2) at phase `fase` (radians).
    static double opacidad(int i, double fase);
    double fase() const { return fase_; }
    QSize sizeHint() const override { return QSize(50, 26); }

protected:
    void paintEvent(QPaintEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void hideEvent(QHideEvent* evento) override;

private:
    void cuadro();

    Esquema esquema_;
    Reloj& reloj_;
    double fase_ = 0;
    double inicio_ = 0;
    Temporizador siguiente_;
};
