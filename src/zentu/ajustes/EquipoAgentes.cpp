/*
 * Draws and drives the agents block. The static helpers sort the snapshot's agents, split them
 * into faces and overflow, and build the name and state texts. Each instance keeps the last
 * snapshot in agentes_ and rebuilds the grid from it when setFoto brings a snapshot or setFilas
 * changes the row count. Cells and the "+N" button are painted here, and a click on either opens a
 * Burbuja popup that colocarJunto places. The bubble pointers, agenteAbierto_, restoAbierto_ and
 * botones_ are shared by the opening code, the bubbles' close callbacks and cambiar, which awaits
 * the model, asks for a fresh snapshot and then closes the agent bubble.
 */
#include "zentu/ajustes/EquipoAgentes.h"

#include "plataforma/ventanas/Compositor.h"
#include "plataforma/ventanas/VentanaFlotante.h"

#include "compartido/Personajes.h"
#include "zentu/ajustes/ModeloAjustes.h"
#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "compartido/Atajo.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/PuntoEstado.h"
#include "zentu/controles/Vidrio.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

using Agente = Instantanea::Agente;
using Colores::conOpacidad;
using Tipo::fuente;

namespace {

// Capitalises each word. A character that starts the text or follows a non-letter, non-digit is
// upper-cased, and every other character is lower-cased, so "SOPORTE_tecnico" becomes
// "Soporte_Tecnico"; separators are kept as they are.
QString capitalizar(const QString& texto) {
    QString r;
    bool inicio = true;
    for (const QChar c : texto) {
        r += inicio ? c.toUpper() : c.toLower();
        inicio = !c.isLetterOrNumber();
    }
    return r;
}

// A round face: the agent's picture, or a faint circle; dimmed while paused.
void pintarCara(QPainter& p, const QRectF& r, const Agente& a, Esquema esquema) {
    // save and restore bracket the opacity and clip changes, so the painter comes back unchanged;
    // Celda needs this because it draws the badge and the name after the face.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Paused agents are drawn at 55% opacity, and the circle clip keeps the picture or fill inside
    // the round face.
    p.setOpacity(a.activo ? 1.0 : 0.55);
    QPainterPath circulo;
    circulo.addEllipse(r);
    p.setClipPath(circulo);
    if (const auto img = Personajes::imagen(a)) {
        // Scaled to fill the square, centred.
        const QSizeF s = QSizeF(img->size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        // Example: a 100×50 picture in a 38×38 square scales to 76×38 and starts 38 left of the
        // centre, so the sides overflow and the circle clip cuts them.
        p.drawImage(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()), *img);
    } else {
        p.fillRect(r, conOpacidad(Paleta(esquema).texto, 0.08));
    }
    p.restore();
}

// A face at a fixed square size, with no badge or name; the agent bubble uses it at 64.
class Cara : public QWidget {
public:
    Cara(const Agente& a, qreal tam, Esquema esquema, QWidget* padre) : QWidget(padre), a_(a), tam_(tam), esquema_(esquema) {
        setFixedSize(int(tam), int(tam));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        pintarCara(p, QRectF(0, 0, tam_, tam_), a_, esquema_);
    }

private:
    Agente a_;
    qreal tam_;
    Esquema esquema_;
};

// One cell: the face with its badge, the first name under it; the whole cell takes the click.
class Celda : public QWidget {
public:
    // alClic is shared by the mouse release and by keyboard activation.
    Celda(const Agente& a, Esquema esquema, std::function<void()> alClic, QWidget* padre)
        : QWidget(padre), a_(a), esquema_(esquema), alClic_(std::move(alClic)) {
        setCursor(Qt::PointingHandCursor);
        // The small minimum lets nine cells squeeze into a narrow grid; the name is then elided to
        // whatever width remains.
        setMinimumWidth(10);
        // Space or Enter opens its bubble as a click does.
        Acceso::control(this, EquipoAgentes::nombreCorto(a.nombre), QString(), FormaVidrio::redondeada(8));
        Acceso::activable(this, [this] {
            if (alClic_) alClic_();
        });
        setAgente(a);
    }
    // The same agent as the snapshot tells it now: the cell stays (and keeps the keyboard).
    void setAgente(const Agente& a) {
        a_ = a;
        setToolTip(EquipoAgentes::nombreLargo(a.nombre));
        const QString corto = EquipoAgentes::nombreCorto(a.nombre);
        // The accessible texts are set only when they differ, so a snapshot that leaves the agent
        // unchanged does not rewrite them.
        if (accessibleName() != corto) setAccessibleName(corto);
        const QString descripcion = EquipoAgentes::nombreLargo(a.nombre) + QStringLiteral(", ") + EquipoAgentes::estado(a);
        if (accessibleDescription() != descripcion) setAccessibleDescription(descripcion);
        update();
    }
    // Height is 3 above the face, the 38 face, a gap of 4, then one line of the 10-point name
    // font; 48 is the preferred width.
    QSize sizeHint() const override { return {48, 3 + 38 + 4 + altoNombre()}; }
    QSize minimumSizeHint() const override { return {10, 3 + 38 + 4 + altoNombre()}; }

protected:
    static int altoNombre() { return int(std::ceil(QFontMetricsF(fuente(10)).height())); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The click fires on release only while the pointer is still inside the cell, so pressing
        // and dragging off cancels it.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && alClic_) alClic_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // 3 above the face leave room for the badge, which sits 4 right and 3 up of its corner.
        const QRectF cara(width() / 2.0 - 19, 3, 38, 38);
        pintarCara(p, cara, a_, esquema_);
        if (a_.conversaciones >= 1) {
            const QFont f = fuente(9, QFont::Bold, true);
            const QString n = QString::number(a_.conversaciones);
            // The badge is at least 15 wide and otherwise the text width plus 8; its right edge is
            // fixed, so a longer count widens it to the left.
            const qreal w = std::max<qreal>(15, QFontMetricsF(f).horizontalAdvance(n) + 8);
            // Example: in a 48-wide cell the face spans x 5 to 43, so a 15-wide badge spans 32 to
            // 47 and its top sits 3 above the face at y 0.
            QRectF i(cara.right() + 4 - w, cara.top() - 3, w, 15);
            // In a cell too narrow for the badge's overhang, the badge is pulled back to the
            // cell's right edge instead of being clipped.
            if (i.right() > width()) i.moveRight(width());
            p.setPen(Qt::NoPen);
            p.setBrush(Paleta(esquema_).lima);
            p.drawRoundedRect(i, 7.5, 7.5);
            p.setFont(f);
            p.setPen(Paleta(esquema_).sobreLima);
            p.drawText(i, Qt::AlignCenter, n);
        }
        const QFont f = fuente(10);
        p.setFont(f);
        p.setPen(a_.activo ? Paleta(esquema_).textoSecundario : Paleta(esquema_).apagado);
        // The name starts at 45, just under the face (3 + 38 + 4), and is cut with an ellipsis to
        // the cell's width.
        const QRectF zona(0, 45, width(), height() - 45);
        p.drawText(zona, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   QFontMetricsF(f).elidedText(EquipoAgentes::nombreCorto(a_.nombre), Qt::ElideRight, zona.width()));
    }

private:
    Agente a_;
    Esquema esquema_;
    std::function<void()> alClic_;
};

// The last cell when not everyone fits: "+N" in a faint circle, named so, narrowing with its
// column. It shrinks a little while pressed.
void cuantosResto(BotonPintado* b, int n) {
    // The painter draws the accessible name as the label, so setting the name here is what changes
    // the drawn "+N"; update() repaints it.
    b->setToolTip(QStringLiteral("Ver los otros ") + QString::number(n));
    b->setAccessibleName(QStringLiteral("+") + QString::number(n));
    b->setAccessibleDescription(b->toolTip());
    b->update();
}

BotonPintado* celdaResto(int n, Esquema esquema, QWidget* padre) {
    auto* b = new BotonPintado(QSize(48, 38), [esquema](QPainter& p, const QRectF& r, const BotonPintado& yo) {
        // The circle is the same 38 square as a face, centred horizontally in the button.
        const QRectF c(r.width() / 2.0 - 19, 0, 38, 38);
        // While pressed, the drawing is scaled to 92% around the circle's centre.
        if (yo.isDown()) {
            p.translate(c.center());
            p.scale(0.92, 0.92);
            p.translate(-c.center());
        }
        p.setPen(Qt::NoPen);
        p.setBrush(conOpacidad(Paleta(esquema).texto, 0.09));
        p.drawEllipse(c);
        p.setFont(fuente(12, QFont::DemiBold, true));
        p.setPen(Paleta(esquema).texto);
        p.drawText(c, Qt::AlignCenter, yo.accessibleName());
    }, padre);
    b->setMinimumWidth(10);
    Acceso::anillo(b, FormaVidrio::capsula());
    cuantosResto(b, n);
    return b;
}

// A bubble: a window of its own that closes when clicking elsewhere.
class Burbuja : public QWidget {
public:
    // Qt::Popup makes the window close when a click lands outside it; alCerrar runs on that close
    // unless cerrarSinAviso has cleared it.
    Burbuja(Esquema esquema, QWidget* padre, std::function<void()> alCerrar)
        : QWidget(padre, Qt::Popup | Qt::FramelessWindowHint), esquema_(esquema), alCerrar_(std::move(alCerrar)) {
        // The bubble deletes itself when closed, and the QPointer members in EquipoAgentes that
        // hold it become null once it is gone.
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_TranslucentBackground);  // only the rounded card shows
        Acceso::vista(this, esquema);
        // Without a compositor the corners would show black: the window is cut to the card, and
        // cut or given back whenever a compositor comes or goes.
        VentanaFlotante::seguirCompositor(this, [this] {
            darForma();
            update();
        });
    }
    // Closes without running the callback; owners use it when they have already set their own
    // state.
    void cerrarSinAviso() {
        alCerrar_ = nullptr;
        close();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel border on whole pixels inside the window.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A plain window's surface: a bubble is opaque, over whatever lies beside the settings.
        const QColor fondo = Paleta(esquema_).superficie;
        if (!Compositor::activo()) {
            // Cut to shape, the edge pixels the cut keeps are covered whole by the card's colour,
            // never blended with the black of nothing.
            p.setPen(QPen(fondo, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()), 12, 12);
        }
        p.setPen(QPen(conOpacidad(Paleta(esquema_).texto, 0.14), 1));
        p.setBrush(fondo);
        p.drawRoundedRect(r, 12, 12);
    }
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        darForma();
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        darForma();
    }
    void darForma() {
        // Shaping is skipped while hidden; showEvent shapes the window once it is visible, and
        // resizeEvent keeps the shape matched to the size.
        if (!isVisible()) return;
        QPainterPath forma;
        forma.addRoundedRect(QRectF(rect()), 12, 12);
        VentanaFlotante::darForma(this, VentanaFlotante::region(forma));
    }
    void closeEvent(QCloseEvent* e) override {
        if (alCerrar_) {
            // The callback is moved out and cleared before it runs, so a second close finds
            // nothing to call.
            auto f = std::move(alCerrar_);
            alCerrar_ = nullptr;
            f();
        }
        QWidget::closeEvent(e);
    }

private:
    Esquema esquema_;
    std::function<void()> alCerrar_;
};

// A bubble hangs from the bottom edge of the cell that opened it, centred on it; it goes above
// the cell when the screen has no room below, and is kept inside the screen sideways.
void colocarJunto(QWidget* burbuja, const QWidget* ancla) {
    const QRect celda(ancla->mapToGlobal(QPoint(0, 0)), ancla->size());
    // QRect::bottom() is the cell's last row, so bottom() + 1 is the first row beneath it.
    // Example: a 48×60 cell at global (100, 200) has centre x 123 and bottom 259, so a 230-wide
    // bubble starts at (9, 260).
    QPoint p(celda.center().x() + 1 - burbuja->width() / 2, celda.bottom() + 1);
    if (const QScreen* pantalla = ancla->screen()) {
        const QRect zona = pantalla->availableGeometry();
        // The bubble moves above only when it overflows below and fits above; when it fits neither
        // way it stays below.
        if (p.y() + burbuja->height() - 1 > zona.bottom() && celda.top() - burbuja->height() >= zona.top())
            p.setY(celda.top() - burbuja->height());
        // The upper bound is the last x that keeps the right edge on screen; max keeps it at least
        // the left edge, so a bubble wider than the screen is aligned left.
        p.setX(std::clamp(p.x(), zona.left(), std::max(zona.left(), zona.right() + 1 - burbuja->width())));
    }
    burbuja->move(p);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::vector<Agente> EquipoAgentes::ordenados(const std::vector<Agente>& agentes) {
    std::vector<Agente> r = agentes;
    // stable_sort keeps the given order among agents that compare equal.
    std::stable_sort(r.begin(), r.end(), [](const Agente& a, const Agente& b) {
        if (a.conversaciones != b.conversaciones) return a.conversaciones > b.conversaciones;
        // With equal counts, an active agent goes before a paused one; two active or two paused
        // agents compare equal.
        return a.activo && !b.activo;
    });
    return r;
}

EquipoAgentes::Reparto EquipoAgentes::repartir(const std::vector<Agente>& agentes, int filas) {
    const std::vector<Agente> orden = ordenados(agentes);
    // A row count below 1 counts as 1. Example: 9 columns by 3 rows hold 27 cells.
    const size_t cabe = size_t(columnas) * size_t(std::max(filas, 1));
    Reparto r;
    if (orden.size() <= cabe) {
        r.caras = orden;
    } else {
        // On overflow the last slot goes to the "+N" cell, so 20 agents in one row give 8 faces
        // and a resto of 12.
        r.caras.assign(orden.begin(), orden.begin() + long(cabe - 1));
        r.resto.assign(orden.begin() + long(cabe - 1), orden.end());
    }
    return r;
}

QString EquipoAgentes::nombreCorto(const QString& nombre) {
    static const QRegularExpression cortes(QStringLiteral("[_ \\-]"));
    // A name that is empty or has only separators yields no pieces, so the whole name is
    // capitalised instead.
    const QStringList piezas = nombre.split(cortes, Qt::SkipEmptyParts);
    return capitalizar(piezas.isEmpty() ? nombre : piezas.first());
}

QString EquipoAgentes::nombreLargo(const QString& nombre) {
    QString n = nombre;
    // replace changes the local copy n and leaves the argument untouched.
    return capitalizar(n.replace(u'_', u' '));
}

QString EquipoAgentes::estado(const Agente& a) {
    if (!a.activo) return QStringLiteral("En pausa");
    // An active agent with a count of zero or less reads "Activo".
    if (a.conversaciones <= 0) return QStringLiteral("Activo");
    return QStringLiteral("Atendiendo ") + QString::number(a.conversaciones) + QStringLiteral(" chat") +
           (a.conversaciones == 1 ? QString() : QStringLiteral("s"));
}

QString EquipoAgentes::cuenta(const std::vector<Agente>& agentes) {
    // The total counts every agent given, paused ones included.
    const auto activos = std::count_if(agentes.begin(), agentes.end(), [](const Agente& a) { return a.activo; });
    return QString::number(activos) + QStringLiteral(" de ") + QString::number(agentes.size()) + QStringLiteral(" activos");
}

EquipoAgentes::EquipoAgentes(ModeloAjustes& modelo, Esquema esquema, QWidget* padre)
    : Recuadro(esquema, padre), modelo_(modelo), esquema_(esquema) {
    QVBoxLayout* columna = this->columna();
    columna->setContentsMargins(16, 12, 16, 12);
    auto* cabecera = new QHBoxLayout;
    cabecera->setSpacing(8);
    cabecera->addWidget(etiquetaPlana(QStringLiteral("Tus agentes"), fuente(12.5, QFont::DemiBold), Paleta(esquema).texto));
    cabecera->addStretch(1);
    // Until the first snapshot, the count reads "0 de 0 activos".
    cuenta_ = etiquetaPlana(cuenta({}), fuente(11), Paleta(esquema).textoTerciario);
    cabecera->addWidget(cuenta_);
    columna->addLayout(cabecera);
    columna->addSpacing(6);
    contenedor_ = new QWidget(this);
    rejilla_ = new QGridLayout(contenedor_);
    rejilla_->setContentsMargins(0, 0, 0, 0);
    rejilla_->setHorizontalSpacing(4);
    rejilla_->setVerticalSpacing(10);
    // All nine columns stretch equally, so cells share the width evenly, and the minimum of 10
    // lets them shrink.
    for (int c = 0; c < columnas; ++c) {
        rejilla_->setColumnStretch(c, 1);
        rejilla_->setColumnMinimumWidth(c, 10);
    }
    columna->addWidget(contenedor_);
    // The block is fixed vertically, so its height follows the rows the grid holds.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The bubbles are children of the block. Closing them without notice keeps their callbacks, which
// write this block's members, from running during its destruction.
EquipoAgentes::~EquipoAgentes() { cerrarBurbujas(); }

void EquipoAgentes::setFoto(const Instantanea& foto) {
    // A snapshot without an agent list empties the grid.
    agentes_ = foto.agentes.value_or(std::vector<Agente>{});
    reconstruir();
}

void EquipoAgentes::setFilas(int filas) {
    // The same row count causes no rebuild.
    if (filas == filas_) return;
    filas_ = filas;
    reconstruir();
}

void EquipoAgentes::reconstruir() {
    cuenta_->setText(cuenta(agentes_));
    // The cells of agents still shown stay, moved to their new places and told the agent's new
    // state: the snapshot is read again every few seconds, and a cell deleted under the keyboard
    // would hand it on to the next one, and that one to the next, until it left the grid.
    std::map<qint64, Celda*> antes;
    BotonPintado* resto = nullptr;
    // takeAt(0) empties the layout item by item. The widgets stay children of contenedor_, so
    // cells can be found again by the id in their "agente" property.
    while (QLayoutItem* item = rejilla_->takeAt(0)) {
        if (auto* c = dynamic_cast<Celda*>(item->widget())) antes[c->property("agente").toLongLong()] = c;
        else if (auto* r = qobject_cast<BotonPintado*>(item->widget())) resto = r;
        delete item;
    }
    const Reparto r = repartir(agentes_, filas_);
    QList<QWidget*> orden;
    int i = 0;
    for (const Agente& a : r.caras) {
        QWidget* c = nullptr;
        // A cell for an agent already shown is reused and updated. Its entry is erased, so
        // whatever is left in antes afterwards belongs to agents no longer on the grid.
        if (auto viejo = antes.find(a.id); viejo != antes.end()) {
            viejo->second->setAgente(a);
            c = viejo->second;
            antes.erase(viejo);
        } else {
            c = celda(a, contenedor_);
        }
        // Cells are placed row by row: the twelfth face (i = 11) goes to row 1, column 2.
        rejilla_->addWidget(c, i / columnas, i % columnas, Qt::AlignHCenter | Qt::AlignTop);
        orden << c;
        ++i;
    }
    if (!r.resto.empty()) {
        if (resto) {
            cuantosResto(resto, int(r.resto.size()));
        } else {
            resto = celdaResto(int(r.resto.size()), esquema_, contenedor_);
            connect(resto, &QPushButton::clicked, this, [this] { abrirResto(true); });
        }
        // The "+N" button takes the slot after the last face, which repartir left free.
        rejilla_->addWidget(resto, i / columnas, i % columnas, Qt::AlignHCenter | Qt::AlignTop);
        orden << resto;
    } else if (resto) {
        // Hiding before deleteLater removes it from view at once, and the explicit hide stops the
        // show loop below from showing it again.
        resto->hide();
        resto->deleteLater();
    }
    for (auto& [id, c] : antes) {
        c->hide();
        c->deleteLater();
    }
    // Tab walks the cells in the grid's new order, whatever order they were made in.
    for (qsizetype k = 1; k < orden.size(); ++k) QWidget::setTabOrder(orden[k - 1], orden[k]);
    // Children added after the container was shown stay hidden until shown. This loop shows each
    // direct child that was never explicitly hidden and leaves alone the ones just hidden for
    // deletion.
    for (QWidget* w : contenedor_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->setVisible(true);
    // The container is hidden when there are no faces and no "+N".
    contenedor_->setVisible(i > 0 || !r.resto.empty());
    // A grid without faces takes no room; its bottom margin stays.
    updateGeometry();
}

QWidget* EquipoAgentes::celda(const Agente& a, QWidget* padre) {
    const qint64 id = a.id;
    // The click captures only the id, so abrirAgente looks up the agent's state in agentes_ as of
    // the latest snapshot.
    auto* c = new Celda(a, esquema_, [this, id] { abrirAgente(id); }, padre);
    // The "agente" property is how reconstruir and celdaDe find a cell again.
    c->setProperty("agente", id);
    c->setMinimumWidth(38);
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return c;
}

void EquipoAgentes::abrirResto(bool si) {
    // Nothing happens when already in the asked state. The exception is a request to open while
    // the flag is set but the bubble is gone, which builds the bubble again.
    if (si == restoAbierto_ && (!si || burbujaResto_)) return;
    restoAbierto_ = si;
    if (!si) {
        // The flag is already false here, so the bubble closes without its callback.
        if (burbujaResto_) static_cast<Burbuja*>(burbujaResto_.data())->cerrarSinAviso();
        return;
    }
    // The overflow list is computed again from the current agents and rows, so it matches the "+N"
    // count.
    const Reparto r = repartir(agentes_, filas_);
    // A click outside only clears the flag; burbujaResto_ becomes null once the bubble deletes
    // itself.
    auto* b = new Burbuja(esquema_, this, [this] { restoAbierto_ = false; });
    b->setWindowTitle(QStringLiteral("El resto del equipo"));
    auto* col = new QVBoxLayout(b);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    col->addWidget(etiquetaPlana(QStringLiteral("El resto del equipo"), fuente(12.5, QFont::DemiBold), Paleta(esquema_).texto));
    auto* rej = new QGridLayout;
    rej->setHorizontalSpacing(6);
    rej->setVerticalSpacing(12);
    int i = 0;
    for (const Agente& a : r.resto) {
        auto* c = celda(a, b);
        c->setFixedWidth(58);
        // Five cells to a row, each 58 wide.
        rej->addWidget(c, i / 5, i % 5, Qt::AlignHCenter | Qt::AlignTop);
        ++i;
    }
    col->addLayout(rej);
    b->adjustSize();
    QWidget* ancla = this;
    // The anchor ends as the last QPushButton directly inside the grid container, which is the
    // "+N" button, or the block itself when there is none.
    for (auto* w : contenedor_->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) ancla = w;
    colocarJunto(b, ancla);
    burbujaResto_ = b;
    b->show();
    // The keyboard goes into the bubble (Esc closes it and gives the keyboard back to its cell).
    if (!r.resto.empty()) rej->itemAt(0)->widget()->setFocus(Qt::PopupFocusReason);
}

void EquipoAgentes::abrirAgente(std::optional<qint64> id) {
    // Only one agent bubble is open at a time; the previous one closes silently because
    // agenteAbierto_ and botones_ are reset right here.
    if (burbuja_) static_cast<Burbuja*>(burbuja_.data())->cerrarSinAviso();
    agenteAbierto_ = id;
    botones_.clear();
    if (!id) return;
    const auto it = std::find_if(agentes_.begin(), agentes_.end(), [&](const Agente& a) { return a.id == *id; });
    // An id that is no longer in the snapshot leaves nothing open.
    if (it == agentes_.end()) {
        agenteAbierto_.reset();
        return;
    }
    QWidget* b = crearBurbuja(*it);
    b->adjustSize();
    // The bubble is anchored to the agent's cell, whether that cell is in the grid or in the
    // overflow bubble.
    colocarJunto(b, celdaDe(*id));
    burbuja_ = b;
    b->show();
    // The keyboard goes to the pause or resume button.
    if (!botones_.empty() && botones_.front()) botones_.front()->setFocus(Qt::PopupFocusReason);
}

const QWidget* EquipoAgentes::celdaDe(qint64 id) const {
    // The overflow bubble is searched before the grid, so an agent clicked there anchors to its
    // cell in the bubble.
    for (const QWidget* donde : {static_cast<const QWidget*>(burbujaResto_.data()), static_cast<const QWidget*>(contenedor_)}) {
        if (!donde) continue;
        for (const QWidget* c : donde->findChildren<QWidget*>())
            if (!c->isHidden() && c->property("agente").isValid() && c->property("agente").toLongLong() == id) return c;
    }
    return this;
}

QWidget* EquipoAgentes::crearBurbuja(const Agente& a) {
    // A click outside clears the open agent and forgets its buttons.
    auto* b = new Burbuja(esquema_, this, [this] {
        agenteAbierto_.reset();
        botones_.clear();
    });
    b->setFixedWidth(230);
    b->setWindowTitle(nombreLargo(a.nombre));
    auto* col = new QVBoxLayout(b);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(10);
    col->addWidget(new Cara(a, 64, esquema_, b), 0, Qt::AlignHCenter);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(3);
    auto* nombre = etiquetaPlana(nombreLargo(a.nombre), fuente(14, QFont::DemiBold), Paleta(esquema_).texto);
    nombre->setAlignment(Qt::AlignHCenter);
    textos->addWidget(nombre);
    auto* fila = new QHBoxLayout;
    fila->setSpacing(6);
    fila->addStretch(1);
    auto* punto = new PuntoEstado(7, a.activo ? &Paleta::lima : &Paleta::apagado, esquema_, b);
    fila->addWidget(punto, 0, Qt::AlignVCenter);
    fila->addWidget(etiquetaPlana(estado(a), fuente(12), Paleta(esquema_).textoSecundario));
    fila->addStretch(1);
    textos->addLayout(fila);
    col->addLayout(textos);
    // While a change is running, the button shows the waiting text and is disabled, so a bubble
    // opened during a change cannot start a second one.
    auto* boton = new BotonBordeado(cambiandoAgente_ ? QStringLiteral("Un momento…")
                                                     : (a.activo ? QStringLiteral("Pausar") : QStringLiteral("Reanudar")),
                                    a.activo ? &Paleta::rojo : &Paleta::lima, 13, esquema_, b);
    boton->setMinimumWidth(120);
    boton->setEnabled(!cambiandoAgente_);
    // The lambda copies the agent as it was when the bubble was built, and cambiar asks for the
    // opposite of that state.
    connect(boton, &QPushButton::clicked, this, [this, a] { cambiar(a); });
    // botones_ holds QPointers, so cambiar skips buttons already deleted with their bubble.
    botones_.push_back(boton);
    col->addWidget(boton, 0, Qt::AlignHCenter);
    // The note about what a pause does appears only when the button would pause.
    if (a.activo) {
        auto* nota = etiquetaPlana(QStringLiteral("En pausa no contesta a nadie; sus chats te llegan a ti."), fuente(10.5),
                              Paleta(esquema_).textoTerciario, Lineas::varias);
        nota->setAlignment(Qt::AlignHCenter);
        col->addWidget(nota);
    }
    return b;
}

void EquipoAgentes::cerrarBurbujas() {
    if (burbuja_) static_cast<Burbuja*>(burbuja_.data())->cerrarSinAviso();
    if (burbujaResto_) static_cast<Burbuja*>(burbujaResto_.data())->cerrarSinAviso();
}

QCoro::Task<void> EquipoAgentes::cambiar(Agente agente) {
    // A call made while another is running returns at once; crearBurbuja also reads this flag to
    // build a disabled button.
    if (cambiandoAgente_) co_return;
    cambiandoAgente_ = true;
    for (auto& b : botones_)
        if (b) {
            b->setText(QStringLiteral("Un momento…"));
            b->setEnabled(false);
        }
    // The block may be destroyed while the model's call is pending, so the QPointer is checked
    // after the await before any member is touched.
    QPointer<EquipoAgentes> vivo(this);
    std::optional<QString> fallo;
    // Without a model function, no request is made and no failure is reported, but the snapshot is
    // still read again.
    if (modelo_.cambiarAgente) fallo = co_await modelo_.cambiarAgente(agente.id, !agente.activo);
    if (!vivo) co_return;
    if (fallo && alAviso) alAviso(*fallo);
    if (alReleer) alReleer();
    cambiandoAgente_ = false;
    // abrirAgente(nullopt) closes the bubble silently and clears agenteAbierto_ and botones_.
    abrirAgente(std::nullopt);
}
