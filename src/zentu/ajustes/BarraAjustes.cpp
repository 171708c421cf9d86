/*
 * Builds the settings window's sidebar. At the top is a header with a live orb, the program's name
 * and the linked-account line with its status dot. Below it is a list of the five sections, and a
 * version line sits at the bottom. Choosing a row is turned back into a SeccionAjustes and passed
 * to `alElegir`. The pointer entering or leaving the orb is reported through `alEntrarOrbe` and
 * `alSalirOrbe` via an event filter. The account line is read from the model only in
 * actualizarCuenta, so it must be called again whenever the account changes.
 */
#include "zentu/ajustes/BarraAjustes.h"

#include "compartido/Iconos.h"
#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "compartido/Atajo.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Vidrio.h"
#include "zentu/controles/Acceso.h"
#include "compartido/EstadoVoz.h"
#include "zentu/controles/Orbe.h"
#include "zentu/controles/PuntoEstado.h"
#include "zentu/controles/Seccion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using Colores::conOpacidad;
using Tipo::fuente;

namespace {

// The return after the switch covers values outside the enum, which fall back to the pulse icon.
Icono icono(SeccionAjustes s) {
    switch (s) {
    case SeccionAjustes::estado: return Icono::pulso;
    case SeccionAjustes::atajos: return Icono::teclado;
    case SeccionAjustes::isla: return Icono::isla;
    case SeccionAjustes::llamadas: return Icono::telefono;
    case SeccionAjustes::cuenta: return Icono::persona;
    }
    return Icono::pulso;
}

// A fixed 42×42 canvas that paints the orb in the bar's scheme. WA_Hover makes Qt repaint it when
// the pointer enters or leaves.
class LienzoOrbeBarra : public QWidget {
public:
    LienzoOrbeBarra(EstadoVoz& voz, Esquema esquema, Reloj& reloj, QWidget* padre)
        : QWidget(padre), esquema_(esquema), orbe_(voz, 15, this, reloj) {
        setFixedSize(42, 42);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        orbe_.dibujar(p, QRectF(rect()), esquema_ == Esquema::oscuro);
    }

private:
    Esquema esquema_;
    Orbe orbe_;
};

}  // namespace

// Anything outside the five sections gets an empty title.
QString BarraAjustes::titulo(SeccionAjustes s) {
    switch (s) {
    case SeccionAjustes::estado: return QStringLiteral("Estado");
    case SeccionAjustes::atajos: return QStringLiteral("Atajos");
    case SeccionAjustes::isla: return QStringLiteral("La isla");
    case SeccionAjustes::llamadas: return QStringLiteral("Llamadas");
    case SeccionAjustes::cuenta: return QStringLiteral("Cuenta");
    }
    return {};
}

// Prefers the running application's version, then the build-time ZENTU_VERSION when defined. With
// neither, the line reads "Versión —".
QString BarraAjustes::version() {
    QString v = QCoreApplication::applicationVersion();
#ifdef ZENTU_VERSION
    if (v.isEmpty()) v = QStringLiteral(ZENTU_VERSION);
#endif
    return QStringLiteral("Versión ") + (v.isEmpty() ? QStringLiteral("—") : v);
}

BarraAjustes::BarraAjustes(ModeloAjustes& modelo, EstadoVoz& orbe, Esquema esquema, Reloj& reloj, QWidget* padre)
    : QWidget(padre), modelo_(modelo), esquema_(esquema) {
    setFixedWidth(ancho);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 0, 12, 0);
    col->setSpacing(0);

    auto* cabecera = new QHBoxLayout;
    cabecera->setContentsMargins(6, 44, 6, 26);
    cabecera->setSpacing(12);
    lienzo_ = new LienzoOrbeBarra(orbe, esquema, reloj, this);
    // The bar filters the canvas's events so that hovering the orb can be relayed without the
    // canvas knowing its owner.
    lienzo_->installEventFilter(this);
    cabecera->addWidget(lienzo_, 0, Qt::AlignVCenter);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(etiquetaPlana(QStringLiteral("Zentu AI"), fuente(15, QFont::DemiBold, true), Paleta(esquema).texto));
    auto* filaCuenta = new QHBoxLayout;
    filaCuenta->setSpacing(5);
    puntoCuenta_ = new PuntoEstado(6, &Paleta::lima, esquema, this);
    filaCuenta->addWidget(puntoCuenta_, 0, Qt::AlignVCenter);
    cuenta_ = etiquetaPlana(QString(), fuente(11.5), Paleta(esquema).textoSecundario);
    // A tiny minimum lets the label shrink within the row instead of widening the fixed-width bar;
    // the text is elided to fit anyway.
    cuenta_->setMinimumWidth(10);
    filaCuenta->addWidget(cuenta_, 1);
    textos->addLayout(filaCuenta);
    cabecera->addLayout(textos, 1);
    col->addLayout(cabecera);

    // The five are the window's tabs, the chosen one checked.
    const Paleta pal(esquema);
    const Seccion::Aspecto aspecto{34,
                                   10,
                                   fuente(13.5, QFont::Normal),
                                   fuente(13.5, QFont::DemiBold),
                                   Paleta(esquema).textoSecundario,
                                   Paleta(esquema).texto,
                                   Paleta(esquema).textoSecundario,
                                   pal.lima,
                                   conOpacidad(pal.lima, esquema == Esquema::oscuro ? 0.13 : 0.16),
                                   conOpacidad(pal.lima, 0.25)};
    lista_ = new ListaSecciones(3, this);
    for (SeccionAjustes s : Secciones::todas) lista_->anadir(new Seccion(titulo(s), icono(s), aspecto, lista_));
    // The row index maps back through Secciones::todas, which is the same order the rows were
    // added in just above.
    lista_->alElegir = [this](int i) {
        if (alElegir) alElegir(Secciones::todas[size_t(i)]);
    };
    col->addWidget(lista_);
    col->addStretch(1);
    auto* v = etiquetaPlana(version(), fuente(11), Paleta(esquema).textoTerciario);
    v->setContentsMargins(8, 0, 8, 16);
    col->addWidget(v);
    actualizarCuenta();
}

// Selects the row whose position in Secciones::todas matches; a section not in that list selects
// nothing.
void BarraAjustes::setSeccion(SeccionAjustes seccion) {
    for (size_t i = 0; i < Secciones::todas.size(); ++i)
        if (Secciones::todas[i] == seccion) lista_->elegir(int(i));
}

void BarraAjustes::actualizarCuenta() {
    // With no account provider set, the bar behaves as unlinked: no dot and "Sin enlazar". A
    // linked account with an empty name shows its email.
    const std::optional<Cuenta> c = modelo_.cuenta ? modelo_.cuenta() : std::nullopt;
    puntoCuenta_->setVisible(c.has_value());
    const QString texto = !c ? QStringLiteral("Sin enlazar") : (c->nombre.isEmpty() ? c->correo : c->nombre);
    cuenta_->setToolTip(texto);
    // Width left for the text is the bar minus its side margins (12+12), the header's (6+6), the
    // 42-pixel orb, the 12-pixel gap, and the 6-pixel dot with its 5-pixel spacing. The full text
    // stays in the tooltip.
    cuenta_->setText(QFontMetricsF(cuenta_->font()).elidedText(texto, Qt::ElideRight, ancho - 24 - 12 - 42 - 12 - 11));
}

// Returns the tooltip because it holds the unelided account text.
QString BarraAjustes::lineaCuenta() const { return cuenta_->toolTip(); }

// Returns the button at the section's index in Secciones::todas, or nullptr if the section is not
// listed.
QAbstractButton* BarraAjustes::fila(SeccionAjustes seccion) const {
    for (size_t i = 0; i < Secciones::todas.size(); ++i)
        if (Secciones::todas[i] == seccion) return lista_->secciones()[qsizetype(i)];
    return nullptr;
}

void BarraAjustes::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Paleta(esquema_).velo);
}

// Only the orb canvas's Enter and Leave are relayed; every event still goes on to the base filter,
// so none is consumed here.
bool BarraAjustes::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == lienzo_) {
        if (evento->type() == QEvent::Enter && alEntrarOrbe) alEntrarOrbe();
        if (evento->type() == QEvent::Leave && alSalirOrbe) alSalirOrbe();
    }
    return QWidget::eventFilter(objeto, evento);
}
