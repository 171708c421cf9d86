/*
 * Works out the agent picker's rows from the chat draft. A draft that starts with "/" and has no
 * space or line break is a query, matched against "Zentu" and each active agent in the snapshot,
 * up to kMaximoSugerencias rows. Case and accents are ignored, and underscores count as spaces.
 * rehacer rebuilds the whole widget from those rows each time it is called, drawing each row with
 * pintarOpcion, and hides the picker when there are none. marcada_ is the highlighted index: the
 * composer moves it through ponerMarcada, and reiniciar sets it back to zero. The same rows, with
 * their spoken names, feed the accessibility callbacks.
 */
#include "zentu/chat/SelectorAgentes.h"

#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Vidrio.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

using Colores::conAlfa;

using Tipo::fuente;

// For example "Atención" decomposes to "Atencio" plus a combining acute accent; the accent is
// dropped and the case folded to "atencion", so "/aten" matches it.
QString plegar(const QString& s) {
    // Case and accents ignored: decompose, drop the combining marks, fold the case.
    const QString d = s.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (const QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing &&
            c.category() != QChar::Mark_SpacingCombining)
            r += c;
    return r.toCaseFolded();
}

QString primeraMayuscula(const QString& s) {
    if (s.isEmpty()) return s;
    // The first character may be a surrogate pair.
    const int largo = s.at(0).isHighSurrogate() && s.size() > 1 ? 2 : 1;
    return s.left(largo).toUpper() + s.mid(largo);
}

QString etiquetaDe(const QString& nombre) {
    QString t = nombre;
    // For example "cobros_mx" becomes "Cobros mx".
    t.replace(u'_', u' ').replace(u'-', u' ');
    return primeraMayuscula(t);
}

// Takes a widget out of the tree at once (a button may be running its own click) and frees it

// One row: the agent's label, what it does (cut to the room left), "ahora" at the end on the agent
// the owner talks to, on a wash of the accent while highlighted.
void pintarOpcion(QPainter& q, const QRectF& r, const Paleta& p, const SelectorAgentes::Opcion& o, bool marcada,
                  bool actual) {
    if (marcada) {
        QPainterPath c;
        c.addRoundedRect(r, 8, 8);
        q.fillPath(c, conAlfa(p.lima, 0.16));
    }
    const QFont fe = fuente(13, QFont::Medium), fd = fuente(11.5), fa = fuente(10.5);
    qreal x = r.left() + 10;
    q.setFont(fe);
    q.setPen(p.tinta);
    // The label takes its measured width; the detail starts 8 pixels after it.
    const qreal ae = QFontMetricsF(fe).horizontalAdvance(o.etiqueta);
    q.drawText(QRectF(x, r.top(), ae + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, o.etiqueta);
    x += ae + 8;
    qreal derecha = r.right() - 10;
    if (actual) {
        const qreal aa = QFontMetricsF(fa).horizontalAdvance(QStringLiteral("ahora"));
        q.setFont(fa);
        q.setPen(p.lima);
        q.drawText(QRectF(derecha - aa - 1, r.top(), aa + 1, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                   QStringLiteral("ahora"));
        // The detail's right edge is pulled in so that it stops 8 pixels before "ahora".
        derecha -= aa + 8;
    }
    q.setFont(fd);
    q.setPen(conAlfa(p.tinta, 0.55));
    // The width is clamped at zero, so a long label in a narrow row elides the detail to nothing
    // instead of drawing it in a negative rectangle.
    q.drawText(QRectF(x, r.top(), std::max<qreal>(0, derecha - x), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(fd).elidedText(o.detalle, Qt::ElideRight, std::max<qreal>(0, derecha - x)));
}

}  // namespace

QString SelectorAgentes::nombreVisible(const std::optional<QString>& agente) {
    // No agent means the owner is talking to Zentu itself.
    if (!agente) return QStringLiteral("Zentu");
    return etiquetaDe(*agente);
}

QString SelectorAgentes::categoria(const QString& clave) {
    // A key missing from the table gives an empty string, so that row has no detail.
    static const QHash<QString, QString> tabla{
        {"atencion", "atención"}, {"ventas", "ventas"},       {"soporte", "soporte"},     {"finanzas", "finanzas"},
        {"cobros", "cobros"},     {"operacion", "operación"}, {"creativo", "creativo"},   {"asistente", "asistente"},
    };
    return tabla.value(clave);
}

QList<SelectorAgentes::Opcion> SelectorAgentes::sugerencias(const QString& borrador, const Instantanea& instantanea) {
    // Typing a space or a line break ends the query, so the picker closes.
    if (!borrador.startsWith(u'/') || borrador.contains(u' ') || borrador.contains(u'\n')) return {};
    const QString q = plegar(borrador.mid(1)).replace(u'_', u' ');
    // The Zentu row always comes first and has no nombre; a bare "/" (empty query) lists it and
    // the active agents, up to the cap.
    QList<Opcion> candidatos{{QStringLiteral("zentu"), std::nullopt, QStringLiteral("Zentu"), QStringLiteral("tu asistente")}};
    if (instantanea.agentes)
        for (const auto& a : *instantanea.agentes)
            if (a.activo) candidatos.append({QString::number(a.id), a.nombre, etiquetaDe(a.nombre), categoria(a.categoria)});
    QList<Opcion> r;
    for (const Opcion& o : candidatos) {
        // Rows are kept in candidate order until the cap is reached.
        if (r.size() >= kMaximoSugerencias) break;
        // Matches either the display label or the raw agent name, both folded the same way as the
        // query.
        if (q.isEmpty() || plegar(o.etiqueta).replace(u'_', u' ').contains(q) ||
            plegar(o.nombre.value_or(QString())).replace(u'_', u' ').contains(q))
            r.append(o);
    }
    return r;
}

QList<SelectorAgentes::Opcion> SelectorAgentes::sugerencias() const {
    // Returns early, before the snapshot is read, when the draft is not a query.
    if (!chat_ || !chat_->borrador().startsWith(u'/')) return {};
    return sugerencias(chat_->borrador(), Instantanea::leer());
}

SelectorAgentes::SelectorAgentes(ChatZentu& chat, Esquema esquema, std::function<bool()> conTeclado, QWidget* padre)
    : QWidget(padre), chat_(&chat), esquema_(esquema), conTeclado_(std::move(conTeclado)) {
    new QVBoxLayout(this);
    layout()->setContentsMargins(12, 0, 12, 0);
    // Each callback reads mostradas_ at the time it is called; the selected index is -1 when
    // marcada_ lies past the end of the rows now shown.
    Acceso::elementos(this, {[this] { return int(mostradas_.size()); },
                             [this](int i) {
                                 return nombresOpciones(mostradas_, chat_ ? chat_->conAgente() : std::nullopt).value(i);
                             },
                             [this] { return marcada_ < mostradas_.size() ? marcada_ : -1; },
                             [this] { return conTeclado_ && conTeclado_(); }});
    Acceso::nombrar(this, QStringLiteral("Hablar con…"));
}

void SelectorAgentes::reiniciar() {
    // A new query starts with the first row highlighted.
    marcada_ = 0;
    rehacer();
}

void SelectorAgentes::rehacer() {
    auto* capa = static_cast<QVBoxLayout*>(layout());
    vaciar(capa);
    const Paleta p(esquema_);
    const QList<Opcion> lista = sugerencias();
    // Records whether the picker was showing, so that it closing is announced as well.
    const bool estaba = !mostradas_.isEmpty();
    mostradas_ = lista;
    setVisible(!lista.isEmpty());
    // The highlighted row is told as it moves; a picker that closes gives the composer back.
    if (!lista.isEmpty() || estaba) Acceso::elementoElegido(this);
    if (lista.isEmpty()) return;

    auto* caja = new FondoCampo(12, conAlfa(p.tinta, 0.06), this);
    capa->addWidget(caja);
    auto* col = new QVBoxLayout(caja);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(2);
    auto* titulo = etiqueta(QStringLiteral("Hablar con…"), fuente(11, QFont::DemiBold), conAlfa(p.tinta, 0.55), caja);
    titulo->setContentsMargins(10, 0, 10, 2);
    col->addWidget(titulo);
    const std::optional<QString> ahora = chat_ ? chat_->conAgente() : std::nullopt;
    const QStringList nombres = nombresOpciones(lista, ahora);
    for (int i = 0; i < lista.size(); ++i) {
        const Opcion o = lista[i];
        const bool marcada = i == marcada_;
        // Both sides are std::optional, so the Zentu row (no nombre) is current exactly when no
        // agent is chosen.
        const bool actual = o.nombre == ahora;
        auto* fila = new BotonPintado(
            QSize(10, 28),
            [p, o, marcada, actual](QPainter& q, const QRectF& r, const BotonPintado&) {
                pintarOpcion(q, r, p, o, marcada, actual);
            },
            caja);
        fila->setMinimumWidth(10);
        fila->setMaximumWidth(QWIDGETSIZE_MAX);
        fila->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        fila->setObjectName(QStringLiteral("opcion-") + o.id);
        // Reached with the composer's arrows, which a screen reader follows as the list's selection;
        // Tab goes past the rows (they are items of that list, not controls of their own).
        Acceso::nombrar(fila, nombres.value(i));
        fila->setFocusPolicy(Qt::NoFocus);
        // A click goes through alElegir, as Enter in the composer goes through elegir.
        connect(fila, &QPushButton::clicked, this, [this, o] {
            if (alElegir) alElegir(o);
        });
        col->addWidget(fila);
    }
    auto* pista = etiqueta(QStringLiteral("↑↓ para moverte · ↵ para elegir"), fuente(10.5), conAlfa(p.tinta, 0.4), caja);
    pista->setContentsMargins(10, 2, 10, 0);
    col->addWidget(pista);
}

void SelectorAgentes::ponerMarcada(int valor) {
    // Setting the same index does nothing and rebuilds nothing.
    if (marcada_ == valor) return;
    marcada_ = valor;
    rehacer();
}

QStringList SelectorAgentes::nombresOpciones(const QList<Opcion>& opciones, const std::optional<QString>& ahora) {
    QStringList nombres;
    for (const Opcion& o : opciones) {
        // For example "Ventas, ventas", or just the label when the detail is empty.
        QString n = o.detalle.isEmpty() ? o.etiqueta : o.etiqueta + QStringLiteral(", ") + o.detalle;
        // Two agents with the same label and detail are told apart by the raw name, e.g. "Ana,
        // ventas (ana_2)".
        if (nombres.contains(n) && o.nombre) n += QStringLiteral(" (") + QString(*o.nombre).replace(u'_', u' ') + u')';
        // If the name is still taken, everything before the first " (" gets a counter: " (2)",
        // then " (3)", and so on.
        for (int copia = 2; nombres.contains(n); ++copia) n = n.section(QStringLiteral(" ("), 0, 0) + QStringLiteral(" (%1)").arg(copia);
        nombres << n;
    }
    for (int i = 0; i < opciones.size(); ++i)
        if (opciones[i].nombre == ahora) nombres[i] += QStringLiteral(", ahora");
    return nombres;
}
