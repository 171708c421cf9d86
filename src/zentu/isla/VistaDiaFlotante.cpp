/*
 * Builds the floating day card. contenido turns a snapshot's day into widgets, and the constructor
 * hands them to Tarjeta: either a no-data message, or a scrolling column with three figure blocks,
 * a heading and one Hecho tile per action. The static helpers format the parts that the screen and
 * the spoken text share. dichoDatos puts the three figures into words, textoSolas formats the
 * third figure, and pie builds the agent-and-time line under each action. Each figure block
 * carries its own spoken phrase through Acceso, and the card's description joins all three.
 */
#include "zentu/isla/VistaDiaFlotante.h"

#include "apariencia/Colores.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Etiquetas.h"
#include "compartido/VistaDiaW.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/Vidrio.h"
#include "zentu/isla/VistaCreditosFlotante.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {

using Colores::conOpacidad;

using Tipo::fuente;

// One action: a rounded tile with the text (selectable, wrapping) and the agent and time.
class Hecho : public QWidget {
public:
    // The tile's background colour is taken once from the palette, as 5% ink, and reused on every
    // repaint.
    Hecho(const Instantanea::Dia::Hecho& h, const Paleta& pal, bool oscuro, QWidget* padre)
        : QWidget(padre), fondo_(conOpacidad(pal.tinta, 0.05)) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(10, 10, 10, 10);
        l->setSpacing(2);
        auto* texto = etiqueta(h.texto, fuente(12.5, QFont::Normal), pal.tinta, this);
        texto->setObjectName(QStringLiteral("texto"));
        texto->setWordWrap(true);
        texto->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Plain text, so an action's text is never read as rich-text markup; it wraps and can be
        // selected by mouse.
        texto->setTextFormat(Qt::PlainText);
        l->addWidget(texto);
        auto* pie = etiqueta(VistaDiaFlotante::pie(h), fuente(11, QFont::Normal), conOpacidad(pal.tinta, 0.5), this);
        pie->setTextFormat(Qt::PlainText);
        l->addWidget(pie);
        Q_UNUSED(oscuro);
    }

protected:
    // The background is painted, not styled: a rounded fill with radius 12 behind the two labels.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath forma;
        forma.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(forma, fondo_);
    }

private:
    QColor fondo_;
};

// A figure over its label, in a column with no margins; the container carries the single
// accessible phrase for both.
QWidget* dato(const QString& valor, const QString& rotulo, const QString& dicho, const Paleta& pal, const QColor& primario,
             QWidget* padre) {
    auto* w = new QWidget(padre);
    // The figure and its label said as one phrase.
    Acceso::textos(w, {dicho});
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    l->addWidget(etiqueta(valor, fuente(24, QFont::Bold, true), primario, w));
    l->addWidget(etiqueta(rotulo, fuente(11, QFont::Normal), conOpacidad(pal.tinta, 0.55), w));
    return w;
}

// The widgets are created without a parent and returned; the caller decides where they go.
QWidget* contenido(const Instantanea& foto, Esquema esquema) {
    const Paleta pal(esquema);
    const QColor primario = pal.plena;
    // No day data: a top-aligned message with stretch beneath it and no scrolling.
    if (!foto.dia) {
        auto* vacio = new QWidget;
        auto* l = new QVBoxLayout(vacio);
        l->setContentsMargins(16, 16, 16, 16);
        auto* t = etiqueta(QStringLiteral("Todavía sin datos del día."), fuente(13, QFont::Normal), conOpacidad(pal.tinta, 0.6), vacio);
        t->setWordWrap(true);
        l->addWidget(t);
        l->addStretch(1);
        return vacio;
    }
    const Instantanea::Dia& d = *foto.dia;
    auto* cuerpo = new QWidget;
    cuerpo->setObjectName(QStringLiteral("cuerpo"));
    cuerpo->setAttribute(Qt::WA_TranslucentBackground);
    auto* pila = new QVBoxLayout(cuerpo);
    pila->setContentsMargins(16, 0, 16, 14);
    pila->setSpacing(14);

    auto* fila = new QHBoxLayout;
    fila->setSpacing(18);
    // dichoDatos always returns exactly three phrases, in the order of the three blocks, so
    // indices 0 to 2 are in range.
    const QStringList dichos = VistaDiaFlotante::dichoDatos(d);
    fila->addWidget(dato(QString::number(d.conversacionesHoy), QStringLiteral("conversaciones hoy"), dichos[0], pal, primario, cuerpo));
    fila->addWidget(dato(QString::number(d.conversacionesAyer), QStringLiteral("ayer"), dichos[1], pal, primario, cuerpo));
    // An unknown share shows as a dash here but is spoken as "Atendidas sin ti: sin datos".
    fila->addWidget(dato(VistaDiaFlotante::textoSolas(d.solas), QStringLiteral("atendidas sin ti"), dichos[2], pal, primario, cuerpo));
    fila->addStretch(1);
    pila->addLayout(fila);

    pila->addWidget(etiqueta(QStringLiteral("Lo que hicieron tus agentes"), fuente(11.5, QFont::DemiBold),
                             conOpacidad(pal.tinta, 0.55), cuerpo));
    // With no actions, a placeholder line stands where the tiles would be.
    if (d.actividad.empty())
        pila->addWidget(etiqueta(QStringLiteral("Todavía nada hoy."), fuente(12.5, QFont::Normal), conOpacidad(pal.tinta, 0.6), cuerpo));
    for (const auto& h : d.actividad) pila->addWidget(new Hecho(h, pal, esquema == Esquema::oscuro, cuerpo));
    // The stretch keeps short content at the top when it does not fill the visible area.
    pila->addStretch(1);
    return new Desplazable(cuerpo);
}

}  // namespace

// The description is the three phrases joined with commas and ending in a full stop, for example
// "18 conversaciones hoy, 14 conversaciones ayer, 83 % atendidas sin ti."
VistaDiaFlotante::VistaDiaFlotante(Instantanea foto, std::function<void()> cerrar, Esquema esquema, QWidget* padre)
    : Tarjeta(QStringLiteral("El día de tu negocio"), tam, std::move(cerrar), contenido(foto, esquema), esquema, padre) {
    // What the card opens with for a screen reader: the day's figures.
    setAccessibleDescription(foto.dia ? dichoDatos(*foto.dia).join(QStringLiteral(", ")) + QLatin1Char('.')
                                      : QStringLiteral("Todavía sin datos del día."));
}

QStringList VistaDiaFlotante::dichoDatos(const Instantanea::Dia& dia) {
    // The singular is used only for exactly 1, so 0 gives "0 conversaciones hoy". Conversation
    // counts go through cifra, while the share uses plain QString::number.
    auto conversaciones = [](qint64 n, const QString& cuando) {
        return VistaCreditosFlotante::cifra(n) + (n == 1 ? QStringLiteral(" conversación ") : QStringLiteral(" conversaciones ")) + cuando;
    };
    return {conversaciones(dia.conversacionesHoy, QStringLiteral("hoy")), conversaciones(dia.conversacionesAyer, QStringLiteral("ayer")),
            dia.solas ? QString::number(*dia.solas) + QStringLiteral(" % atendidas sin ti")
                      : QStringLiteral("Atendidas sin ti: sin datos")};
}

QString VistaDiaFlotante::textoSolas(std::optional<qint64> solas) {
    // Any value present is formatted, 0 included ("0 %"); only an empty optional gives the dash.
    return solas ? QString::number(*solas) + QStringLiteral(" %") : QStringLiteral("\u2014");
}

QString VistaDiaFlotante::pie(const Instantanea::Dia::Hecho& hecho) {
    const QString agente = VistaDiaW::nombreVisible(hecho.agente);
    // The owner's locale; a bare "C" locale (no language set up) would show seconds, so Spanish then.
    QLocale local;
    // Only the bare C locale is replaced; any locale with a language set up is kept.
    if (local.language() == QLocale::C) local = QLocale(QLocale::Spanish, QLocale::Spain);
    // The time is converted to local time before formatting, in the locale's short format.
    const QString hora = local.toString(hecho.cuando.toLocalTime().time(), QLocale::ShortFormat);
    return agente + QStringLiteral(" \u00B7 ") + hora;
}
