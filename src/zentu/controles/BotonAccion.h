#pragma once

#include "compartido/Iconos.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/controles/Vidrio.h"

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <optional>

// A quick action on glass, 118 tall and as wide as its row gives it: its icon in a disc of the
// main accent at the top, its title (at most two lines) and the caps of its hot key along the
// bottom. The disc is the accent itself on the action a window leads with (`Disco::lleno`), a
// faint tint of it on the others. Named by its title; its hot key, where it has one, is its
// description and its tooltip.
class BotonAccion : public QAbstractButton {
    Q_OBJECT
public:
    enum class Disco { lleno, tenue };

    BotonAccion(const QString& titulo, Icono icono, Disco disco, Esquema esquema, QWidget* padre = nullptr);

    // The caps of the hot key (each a cap's text) and the combination as a screen reader says it;
    // none: the action has no key that works here, and shows its title alone.
    void setTeclas(const QStringList& teclas, const std::optional<QString>& texto);
    const QStringList& teclas() const { return teclas_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString titulo_;
    Icono icono_;
    Disco disco_;
    Esquema esquema_;
    Presionable presion_;
    QStringList teclas_;
};
