/*
 * Builds the card for an agent's request to write to someone first, reading it from a JSON record.
 * A coloured strip sits on the left, beside a column with a badge header, the recipient, three
 * rows (why, to get what, how far), the editable opening message, an error line and the decision
 * buttons. The agent's proposed message is kept in propuesto_. Comparing it with the field's
 * trimmed text decides whether the owner edited it. That comparison drives the approve button's
 * label, the field's border and what aprobar carries. mostrarEstado sets enviando_, and actualizar
 * turns that into enabled buttons and a visible spinner.
 */
#include "zentu/escritorio/TarjetaPermiso.h"

#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "compartido/Iconos.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/BotonPrimario.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/controles/Vidrio.h"
#include "compartido/LecturaJson.h"
#include "zentu/controles/EtiquetaTarjeta.h"
#include "zentu/controles/Franja.h"
#include "zentu/escritorio/LecturaPendientes.h"
#include "zentu/escritorio/VistaDudasFlotante.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

using Colores::conOpacidad;

namespace {

QString textoAprobar(bool editado) {
    // The approve button's label depends on whether the message was changed. The button resizes to
    // fit each label.
    return editado ? QStringLiteral("Aprobar con mi texto") : QStringLiteral("Aprobar");
}

}  // namespace

TarjetaPermiso::TarjetaPermiso(const QJsonObject& r, double escala, const QString& textoInicial, Esquema esquema,
                               QWidget* padre)
    : QWidget(padre), propuesto_(lecturaJson::texto(r, "texto")), s_(escala), esquema_(esquema) {
    const Paleta pal(esquema);
    // The colour of what is asked for: a request waits for the owner.
    const QColor amb = pal.aviso;
    const double s = s_;
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(0);
    // Rounded as the glass it lies on, so that it stays inside the card's corners.
    fila->addWidget(new Franja(this, 4 * s, amb, kRadioTarjeta));
    auto* col = new QVBoxLayout;
    const int margen = int(std::round(18 * s));
    col->setContentsMargins(margen, margen, margen, margen);
    col->setSpacing(int(std::round(10 * s)));
    fila->addLayout(col, 1);

    // 1. Header: the badge, the agent, how long ago it asked, the close button.
    auto* cab = new QHBoxLayout;
    cab->setSpacing(int(std::round(10 * s)));
    {
        const QFont f = Tipo::fuente(11 * s, QFont::DemiBold, false, false, this);
        const QFontMetricsF fm(f);
        const QString t = QStringLiteral("Pide permiso");
        const double icono = 10 * s, mx = 8 * s, my = 3 * s, sep = 5 * s;
        // The badge is sized to its content: icon, gap, text advance, and a horizontal margin on
        // each side. The height is the taller of the icon and the line, plus a vertical margin on
        // each side. At s = 1, a text advance of 70 gives a width of ceil(10+5+70+16) = 101.
        const QSize tam(int(std::ceil(icono + sep + fm.horizontalAdvance(t) + 2 * mx)),
                        int(std::ceil(std::max(icono, fm.height()) + 2 * my)));
        // The drawing captures the font, the colour and the measures by value, so it repaints with
        // exactly the sizes that set tam.
        cab->addWidget(new Dibujo(tam, [=](QPainter& p, const QRectF& rr) {
            p.setPen(Qt::NoPen);
            p.setBrush(conOpacidad(amb, 0.14));
            // Using half the height as the corner radius makes both ends fully round, a pill
            // shape.
            p.drawRoundedRect(rr, rr.height() / 2, rr.height() / 2);
            p.setPen(QPen(amb, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            // The icon is stroked, not filled, in a square of side `icono`, centred vertically
            // after the left margin.
            p.drawPath(Iconos::forma(Icono::enviar, QRectF(rr.left() + mx, rr.center().y() - icono / 2, icono, icono)));
            p.setFont(f);
            p.setPen(amb);
            // The text starts after the margin, the icon and the gap, and is centred vertically on
            // the pill.
            p.drawText(QRectF(rr.left() + mx + icono + sep, rr.top(), rr.width(), rr.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, t);
        }, QAccessible::StaticText, t, this));
    }
    cab->addWidget(etiquetaTarjeta(this, lecturaPendientes::nombreAgente(r), 12.5 * s, QFont::DemiBold, pal.tinta));
    cab->addStretch(1);
    cab->addWidget(etiquetaTarjeta(this, VistaDudasFlotante::hace(lecturaJson::texto(r, "created_at")), 11 * s, QFont::Normal,
                            conOpacidad(pal.tinta, 0.5)));
    // Unlike the question card, this card always has a close button.
    cerrar_ = BotonPintado::cerrar(22 * s, 9 * s, pal.tinta, this);
    connect(cerrar_, &QAbstractButton::clicked, this, &TarjetaPermiso::cerrar);
    cab->addWidget(cerrar_);
    col->addLayout(cab);

    // 2. Recipient: the name given, else the phone number, else "alguien".
    const QString telefono = lecturaJson::texto(r, "telefono");
    QString destinatario = lecturaJson::texto(r, "destinatario");
    // The recipient falls back in steps. With no "destinatario" it uses the phone number. With
    // neither, it uses "alguien".
    if (destinatario.isEmpty()) destinatario = telefono;
    if (destinatario.isEmpty()) destinatario = QStringLiteral("alguien");
    auto* quien = new QVBoxLayout;
    quien->setSpacing(2);
    quien->addWidget(etiquetaTarjeta(this, QStringLiteral("Quiere escribirle a ") + destinatario, 16 * s, QFont::DemiBold,
                              pal.tinta, true));
    // The phone number gets its own line whenever it exists, even when it is already standing in
    // as the recipient's name.
    if (!telefono.isEmpty()) {
        auto* tel = etiquetaTarjeta(this, telefono, 11.5 * s, QFont::Normal, conOpacidad(pal.tinta, 0.5));
        tel->setFont(Tipo::fuente(11.5 * s, QFont::Normal, false, true, this));
        quien->addWidget(tel);
    }
    col->addLayout(quien);

    // 3. The three rows.
    auto* rejilla = new QGridLayout;
    rejilla->setHorizontalSpacing(int(std::round(8 * s)));
    rejilla->setVerticalSpacing(int(std::round(5 * s)));
    // Each label is fixed to the same 92·s as the column's minimum. Column 1 takes all the extra
    // width, so the values line up and wrap there.
    rejilla->setColumnMinimumWidth(0, int(std::round(92 * s)));
    rejilla->setColumnStretch(1, 1);
    QString limites = lecturaJson::texto(r, "limites");
    // When the record gives no limits, the row says the agent will offer nothing.
    if (limites.isEmpty()) limites = QStringLiteral("nada: no ofrecerá descuentos ni plazos");
    const QString motivo = lecturaJson::texto(r, "motivo");
    const QString proposito = lecturaJson::texto(r, "proposito");
    // Trailing periods are stripped so the template's own ". " doesn't double them. For example,
    // "Cobrar la factura." becomes "Cobrar la factura". The text is trimmed first, so "Hola. "
    // also loses its period.
    auto frase = [](QString t) {
        t = t.trimmed();
        while (t.endsWith(u'.')) t.chop(1);
        return t;
    };
    // This is the one sentence that descripcion() returns. Each part is an empty string when its
    // field is missing.
    descripcion_ = QStringLiteral("Quiere escribirle a %1. Por qué: %2. Conseguir: %3. Hasta dónde: %4.")
                       .arg(frase(destinatario), frase(motivo), frase(proposito), frase(limites));
    // The third row's label is coloured with the request colour rather than ink, marking the
    // limits apart from the other two rows.
    const std::array<std::tuple<QString, QString, QColor>, 3> filas = {
        std::tuple{QStringLiteral("Por qué"), motivo, pal.tinta},
        std::tuple{QStringLiteral("Conseguir"), proposito, pal.tinta},
        std::tuple{QStringLiteral("Hasta dónde"), limites, amb},
    };
    for (int i = 0; i < 3; ++i) {
        const auto& [rotulo, valor, color] = filas[i];
        auto* l = etiquetaTarjeta(this, rotulo, 11 * s, QFont::Medium, conOpacidad(color, 0.75));
        l->setFixedWidth(int(std::round(92 * s)));
        rejilla->addWidget(l, i, 0, Qt::AlignTop);
        // The values wrap, so long reasons grow the card instead of being cut short.
        rejilla->addWidget(etiquetaTarjeta(this, valor, 13 * s, QFont::Normal, conOpacidad(pal.tinta, 0.8), true), i, 1,
                           Qt::AlignTop);
    }
    col->addLayout(rejilla);

    // 4. Hint and 5. the message.
    col->addWidget(etiquetaTarjeta(this, QStringLiteral("Piensa abrir así; puedes cambiarlo"), 11 * s, QFont::Medium,
                            conOpacidad(pal.tinta, 0.5)));
    auto [fondo, campo] = FondoCampo::conCampo(12, conOpacidad(pal.tinta, 0.06), 12 * s, 10 * s, 2, 8,
                                               Tipo::fuente(13.5 * s, QFont::Normal, false, false, this), pal.tinta, this);
    Acceso::nombrar(campo, QStringLiteral("Mensaje para ") + destinatario, QStringLiteral("Piensa abrir así; puedes cambiarlo"));
    // The field starts with textoInicial, which may differ from propuesto_. In that case the card
    // opens already counted as edited and reads "Aprobar con mi texto".
    campo->setPlainText(textoInicial);
    campo_ = campo;
    // marco_ is kept so that actualizar can change the field's border later.
    marco_ = fondo;
    connect(campo, &QPlainTextEdit::textChanged, this, [this] {
        actualizar();
        emit textoCambio();
    });
    campo->alCrecer = [this] { emit crecio(); };
    col->addWidget(fondo);

    // 6. Error line.
    error_ = etiquetaTarjeta(this, QString(), 11.5 * s, QFont::Normal, pal.rojo, true);
    error_->hide();
    col->addWidget(error_);

    // 7. Buttons.
    auto* botones = new QHBoxLayout;
    botones->setSpacing(int(std::round(8 * s)));
    {
        // The label starts as the unedited one. The actualizar call at the end of the constructor
        // corrects it when the starting text differs.
        auto* b = new BotonPrimario(textoAprobar(false), Tipo::fuente(13.5 * s, QFont::DemiBold, false, false, this),
                                    esquema, 36 * s, 16 * s, std::nullopt, this);
        connect(b, &QAbstractButton::clicked, this, [this] {
            // The message is carried, trimmed, only when it was edited. For example, with
            // propuesto_ "Hola" and a field of "Hola  ", the trimmed texts match, so aprobar
            // carries nullopt.
            emit aprobar(editado() ? std::optional<QString>(mensaje().trimmed()) : std::nullopt);
        });
        aprobar_ = b;
        botones->addWidget(b);
    }
    rechazar_ = BotonPintado::capsula(QStringLiteral("Rechazar"), Tipo::fuente(13.5 * s, QFont::Medium, false, false, this), 16 * s, 8 * s,
                                      std::nullopt, conOpacidad(pal.tinta, 0.2), conOpacidad(pal.tinta, 0.75), this);
    connect(rechazar_, &QAbstractButton::clicked, this, &TarjetaPermiso::rechazar);
    botones->addWidget(rechazar_);
    // The spinner's stroke follows the same rule as PiezasTarjeta::girador. At s = 1 it is 16/9 ≈
    // 1.78, and never thinner than 1.5.
    girador_ = new Girador(16 * s, pal.tinta, conOpacidad(pal.tinta, 0.25), std::max(1.5, std::ceil(16 * s) / 9.0), this);
    botones->addWidget(girador_);
    botones->addStretch(1);
    col->addLayout(botones);
    actualizar();
}

// The text is returned untrimmed. Callers that compare it or send it trim it themselves.
QString TarjetaPermiso::mensaje() const { return campo_->toPlainText(); }

// The comparison ignores leading and trailing whitespace on both sides, so added spaces or
// newlines alone don't count as an edit.
bool TarjetaPermiso::editado() const { return mensaje().trimmed() != propuesto_.trimmed(); }

void TarjetaPermiso::mostrarEstado(bool enviando, const std::optional<QString>& error) {
    enviando_ = enviando;
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    actualizar();
}

void TarjetaPermiso::actualizar() {
    const bool cambiado = editado();
    // Approving needs a message that isn't blank. "Rechazar" only waits for a send to finish.
    aprobar_->setEnabled(!enviando_ && !mensaje().trimmed().isEmpty());
    // The capsule fits its label, which changes with the edit.
    aprobar_->setTexto(textoAprobar(cambiado));
    rechazar_->setEnabled(!enviando_);
    // The spinner is shown only while a decision is being sent.
    girador_->setVisible(enviando_);
    // The palette is rebuilt from esquema_ because the constructor's palette was local. An edited
    // message gets a lime border at half opacity, and an unedited one gets no border.
    marco_->borde = cambiado ? std::optional<QColor>(conOpacidad(Paleta(esquema_).lima, 0.5)) : std::nullopt;
    // Changing borde alone doesn't repaint, so update asks for the repaint that shows the new
    // border.
    marco_->update();
}
