#pragma once

#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/controles/Controles.h"

#include <optional>

// The filled text button of what a window is for ("Aprobar", "Enviar"): its text in `fuente` on
// the main accent, `mx` × `my` of room around it in all (sideways, up and down), its corners
// rounded by `radio` or, without one, a capsule. Disabled it is its text in a faint ink on a
// faint fill, legible on either glass. Named by its text; `setTexto` changes both and its width.
class BotonPrimario : public BotonPintado {
    Q_OBJECT
public:
    BotonPrimario(const QString& texto, const QFont& fuente, Esquema esquema, double mx, double my,
                  std::optional<double> radio = std::nullopt, QWidget* padre = nullptr);

    void setTexto(const QString& texto);
    const QString& texto() const { return texto_; }

private:
    QFont fuente_;
    double mx_;
    QString texto_;
};
