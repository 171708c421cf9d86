/*
 * Builds the desktop's floating cards, each a PanelFlotante whose content comes from a recipe that
 * is called with a closure that hides the window. The recipe runs once when the card is made and
 * again on each rebuild. The window is also reached through a shared QPointer that the close
 * closures capture, so a closure does nothing once the panel is gone. The factories create a model
 * parented to the panel, so the model lives and dies with the window, and recipes capture that
 * model through a QPointer and return null once it is deleted. The decision and agent cards also
 * expose ports that forward to those models, and static helpers collect the screen areas the
 * program's floating windows cover so cards can be placed clear of them.
 */
#include "zentu/app/TarjetaEscritorio.h"

#include "compartido/VistaAgentesW.h"

#include "zentu/chat/PanelChat.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/escritorio/VentanaRespuesta.h"
#include "zentu/escritorio/VistaAgentesFlotante.h"
#include "zentu/escritorio/VistaDudasFlotante.h"
#include "zentu/isla/VistaCreditosFlotante.h"
#include "zentu/isla/VistaDiaFlotante.h"
#include "zentu/isla/Ventana.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

// The decision card's model behind the shell's port; the model itself goes with the card's window.
class DudasReales : public PuertoDudas {
public:
    // Forwards the model's sound cue to whatever alSonar the shell later sets on this port; the
    // guarded pointer makes the model's callback a no-op once this port has been destroyed.
    explicit DudasReales(ModeloDudas& modelo) : m_(&modelo) {
        QPointer<DudasReales> yo(this);
        modelo.alSonar = [yo](Sonidos::Cual c) {
            if (yo && yo->alSonar) yo->alSonar(c);
        };
    }
    // Every call checks the guarded model first: once the model has gone with the card's window,
    // reads return empty or nullopt and writes are dropped.
    QList<QJsonObject> lista() const override { return m_ ? m_->lista() : QList<QJsonObject>{}; }
    QList<QJsonObject> permisos() const override { return m_ ? m_->permisos() : QList<QJsonObject>{}; }
    std::optional<qint64> abierta() const override { return m_ ? m_->abierta() : std::nullopt; }
    void setAbierta(std::optional<qint64> id) override {
        if (m_) m_->setAbierta(id);
    }
    void setPermisoAbierto(std::optional<qint64> id) override {
        if (m_) m_->setPermisoAbierto(id);
    }
    void refrescar() override {
        if (m_) m_->refrescar();
    }

private:
    // Guarded, not owning: the model belongs to the card's panel.
    QPointer<ModeloDudas> m_;
};

class AgentesReales : public PuertoAgentes {
public:
    explicit AgentesReales(ModeloAgentes& modelo) : m_(&modelo) {}
    // The list reaches the model already in VistaAgentesW::ordenados' order, so the card shows the
    // same order as the widget.
    void setLista(const std::vector<Instantanea::Agente>& lista) override {
        if (m_) m_->setLista(VistaAgentesW::ordenados(lista));
    }

private:
    QPointer<ModeloAgentes> m_;
};

}  // namespace

// ventana_ must exist before the panel because PanelFlotante's constructor builds the first
// content with cerrar(), which captures ventana_; it is filled right after, so a close requested
// during that construction finds it null and does nothing.
TarjetaEscritorio::TarjetaEscritorio(QSizeF tam, Receta receta)
    : receta_(std::move(receta)), ventana_(std::make_shared<QPointer<PanelFlotante>>()) {
    // The window measures its first content as it is made; that content already closes it.
    panel_ = std::make_unique<PanelFlotante>(tam, receta_(cerrar()));
    *ventana_ = panel_.get();
}

TarjetaEscritorio::~TarjetaEscritorio() = default;

void TarjetaEscritorio::mostrarJunto(const QRectF& ancla) { panel_->mostrarJunto(ancla); }
void TarjetaEscritorio::mostrarCentrado(std::optional<QPointF> sinPuntero) {
    // Both placements that avoid other windows pass everything occupied except this card's own
    // panel; mostrarJunto places against the anchor alone.
    panel_->mostrarCentrado(sinPuntero, ocupados(panel_.get()));
}
void TarjetaEscritorio::mostrarJuntoAlRaton(std::optional<QPointF> sinPuntero) {
    panel_->mostrarJuntoAlRaton(sinPuntero, ocupados(panel_.get()));
}

// The chat card's rectangle comes first, then each visible, non-minimized top-level window that is
// the island (its whole geometry) or a floating card (only its glass); any other top-level window
// is ignored. With nothing on screen the list is empty.
std::vector<QRect> TarjetaEscritorio::ocupados(const QWidget* salvo) {
    std::vector<QRect> lista;
    if (const auto chat = PanelChat::tarjetaEnPantalla()) lista.push_back(*chat);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == salvo || !w->isVisible() || w->isMinimized()) continue;
        // The island's window is only the part it draws in: the pill and its bubble.
        if (qobject_cast<PanelIsla*>(w)) lista.push_back(w->geometry());
        else if (auto* tarjeta = qobject_cast<PanelFlotante*>(w)) lista.push_back(tarjeta->vidrio());
    }
    return lista;
}

void TarjetaEscritorio::apartarDelChat() {
    // Nothing moves while the chat card is off screen. Inside the loop, cards already moved are
    // measured at their new places when later ones are placed.
    if (!PanelChat::tarjetaEnPantalla()) return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tarjeta = qobject_cast<PanelFlotante*>(w); tarjeta && tarjeta->isVisible())
            tarjeta->apartarDe(ocupados(tarjeta));
}
void TarjetaEscritorio::ocultar() { panel_->hide(); }
bool TarjetaEscritorio::enPantalla() const { return panel_->isVisible(); }
QRect TarjetaEscritorio::marco() const { return panel_->frameGeometry(); }
void TarjetaEscritorio::pasarA(const QRect& libre) { panel_->pasarA(libre); }
// Each rebuild hands the recipe a fresh close closure; if the recipe's model is gone, it returns
// null and that is what the panel receives.
void TarjetaEscritorio::rehacer() { panel_->cambiarContenido(receta_(cerrar())); }

std::function<void()> TarjetaEscritorio::cerrar() const {
    // Captures the shared pointer rather than this, so the closure stays callable after the card
    // is destroyed; the QPointer then reads null.
    return [ventana = ventana_] {
        if (*ventana) (*ventana)->hide();
    };
}

void TarjetaEscritorio::darTecladoAlCampo() {
    // Looks up the text field by object name; content without such a child leaves focus where it
    // is.
    if (auto* campo = panel_->findChild<QPlainTextEdit*>(QStringLiteral("campo"))) campo->setFocus(Qt::OtherFocusReason);
}

std::unique_ptr<TarjetaEscritorio> TarjetaEscritorio::deDudas(AlmacenDudas almacen,
                                                              std::optional<qint64> abierta,
                                                              const std::function<void(PuertoDudas&)>& preparar,
                                                              std::function<void()> abrirChat, double ancho) {
    // The model is set up before the first content reads it, and is handed to each content made.
    auto* modelo = new ModeloDudas(std::move(almacen), abierta, QList<QJsonObject>{});
    // The port wraps the model while it is still unowned; preparar then runs on it before the
    // first content is built, so hooks such as alSonar are already in place.
    auto puerto = std::make_unique<DudasReales>(*modelo);
    if (preparar) preparar(*puerto);
    QPointer<ModeloDudas> m(modelo);
    auto t = std::make_unique<TarjetaEscritorio>(
        QSizeF(ancho, 0), [m, abrirChat = std::move(abrirChat), ancho](std::function<void()> cerrar) -> QWidget* {
            if (!m) return nullptr;
            return new VistaDudasFlotante(*m, std::move(cerrar), abrirChat, true, ancho);
        });
    // Parenting to the panel gives the model the window's lifetime, since the recipe holds it only
    // through the QPointer m.
    modelo->setParent(t->panel_.get());
    t->dudas_ = std::move(puerto);
    return t;
}

std::unique_ptr<TarjetaEscritorio> TarjetaEscritorio::deAgentes(
    std::vector<Instantanea::Agente> lista,
    std::function<QCoro::Task<std::optional<QString>>(qint64 id, bool activo)> cambiar) {
    auto* modelo = new ModeloAgentes(std::move(lista), std::move(cambiar));
    QPointer<ModeloAgentes> m(modelo);
    auto t = std::make_unique<TarjetaEscritorio>(QSizeF(VistaAgentesFlotante::ancho, VistaAgentesFlotante::alto),
                                                 [m](std::function<void()> cerrar) -> QWidget* {
                                                     if (!m) return nullptr;
                                                     return new VistaAgentesFlotante(*m, std::move(cerrar));
                                                 });
    modelo->setParent(t->panel_.get());
    // Made after the card, over the model that the panel now owns.
    t->agentes_ = std::make_unique<AgentesReales>(*modelo);
    return t;
}

std::unique_ptr<TarjetaEscritorio> TarjetaEscritorio::deRespuesta(Pendientes::PedidoRespuesta pedido) {
    // The reply window's height depends on the request, so the card is sized from it up front.
    const QSizeF tam(VentanaRespuesta::kAncho, VentanaRespuesta::alto(pedido));
    return std::make_unique<TarjetaEscritorio>(tam, [pedido](std::function<void()> cerrar) -> QWidget* {
        return new VentanaRespuesta(pedido, std::move(cerrar));
    });
}

std::unique_ptr<TarjetaEscritorio> TarjetaEscritorio::deCreditos(Instantanea foto) {
    // The snapshot is captured by value, so every rebuild shows the same data the card was made
    // with.
    return std::make_unique<TarjetaEscritorio>(QSizeF(320, 300), [foto](std::function<void()> cerrar) -> QWidget* {
        return new VistaCreditosFlotante(foto, std::move(cerrar));
    });
}

std::unique_ptr<TarjetaEscritorio> TarjetaEscritorio::deDia(Instantanea foto) {
    return std::make_unique<TarjetaEscritorio>(QSizeF(380, 440), [foto](std::function<void()> cerrar) -> QWidget* {
        return new VistaDiaFlotante(foto, std::move(cerrar));
    });
}
