/*
 * Draws a round send button through the painting function handed to `BotonPintado`: an accent disc
 * with the send arrow while the button is enabled, and a faint disc with a faint arrow while it is
 * disabled. Every proportion is scaled from a 34-pixel design. The constructor also makes a
 * `Girador` child centred on the button. `setOcupado` shows that ring and repaints, and the
 * painting function then leaves the arrow out, so the ring stands where the arrow was.
 */
#include "zentu/controles/BotonEnviar.h"

#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "compartido/Iconos.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Vidrio.h"

#include <QPainter>
#include <cmath>

using Colores::conOpacidad;

namespace {
// Parts of the button's side, drawn for 34: the arrow 14, the ring that stands in for it 16, its
// stroke 2. (Multiplied before divided, so that 34 gives them whole.)
double parte(double lado, double de34) { return lado * de34 / 34; }
}  // namespace

// The size is rounded up, so a side of 33.5 gives a 34 × 34 button.
BotonEnviar::BotonEnviar(double lado, Esquema esquema, const QString& ayuda, QWidget* padre, Reloj& reloj)
    : BotonPintado(QSize(int(std::ceil(lado)), int(std::ceil(lado))),
                   [pal = Paleta(esquema)](QPainter& p, const QRectF& r, const BotonPintado& b) {
                       const bool listo = b.isEnabled();
                       p.setPen(Qt::NoPen);
                       p.setBrush(listo ? pal.lima : conOpacidad(pal.tinta, 0.08));
                       p.drawEllipse(r);
                       // The cast holds because this painting function is only handed to a
                       // `BotonEnviar`.
                       if (static_cast<const BotonEnviar&>(b).ocupado()) return;  // the ring shows
                       // The arrow's side is 14 on a 34-pixel button and about 16.5 on a 40-pixel
                       // one.
                       const double l = parte(r.width(), 14);
                       p.setPen(QPen(listo ? pal.sobreLima : conOpacidad(pal.tinta, 0.4), 1.8, Qt::SolidLine,
                                     Qt::RoundCap, Qt::RoundJoin));
                       p.setBrush(Qt::NoBrush);
                       p.drawPath(Iconos::forma(Icono::enviar, QRectF(r.center() - QPointF(l / 2, l / 2), QSizeF(l, l))));
                   },
                   padre) {
    // This makes `hitButton` accept clicks only inside the disc, not in the square's corners.
    circular = true;
    setToolTip(ayuda);
    Acceso::controlSegunAyuda(this, FormaVidrio::capsula());
    const Paleta pal(esquema);
    // The ring's proportions come from the width after rounding up, not from `lado` itself.
    const double ancho = width();
    // On a 34-pixel button the ring is 16 wide with a stroke of 2.
    giro_ = new Girador(parte(ancho, 16), conOpacidad(pal.tinta, 0.6), conOpacidad(pal.tinta, 0.15), parte(ancho, 2), this,
                        reloj);
    // On a 34-pixel button the 16-pixel ring is placed at (34 - 16) / 2 = 9 on each axis.
    giro_->move(int(std::round((ancho - giro_->width()) / 2)), int(std::round((height() - giro_->height()) / 2)));
    // Clicks pass through the ring to the button beneath it.
    giro_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The ring is hidden until `setOcupado(true)`; showing it starts its frames.
    giro_->hide();
}

void BotonEnviar::setOcupado(bool ocupado) {
    // Setting the same state again neither toggles the ring nor repaints.
    if (ocupado_ == ocupado) return;
    ocupado_ = ocupado;
    giro_->setVisible(ocupado);
    // The repaint drops the arrow, or brings it back once the ring is hidden.
    update();
}
