#include "zentu/app/TarjetaEscritorio.h"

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

TarjetaEscritorio::TarjetaEscritorio(QSizeF tam, QWidget* contenido)
    : panel_(std::make_unique<PanelFlotante>(tam, contenido)) {}

TarjetaEscritorio::~TarjetaEscritorio() = default;

void TarjetaEscritorio::mostrarJunto(const QRectF& ancla) { panel_->mostrarJunto(ancla); }
void TarjetaEscritorio::mostrarCentrado(std::optional<QPointF> sinPuntero) {
    panel_->mostrarCentrado(sinPuntero, ocupados(panel_.get()));
}
void TarjetaEscritorio::mostrarJuntoAlRaton(std::optional<QPointF> sinPuntero) {
    panel_->mostrarJuntoAlRaton(sinPuntero, ocupados(panel_.get()));
}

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
    if (!PanelChat::tarjetaEnPantalla()) return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tarjeta = qobject_cast<PanelFlotante*>(w); tarjeta && tarjeta->isVisible())
            tarjeta->apartarDe(ocupados(tarjeta));
}
void TarjetaEscritorio::ocultar() { panel_->hide(); }
bool TarjetaEscritorio::enPantalla() const { return panel_->isVisible(); }
QRect TarjetaEscritorio::marco() const { return panel_->frameGeometry(); }
void TarjetaEscritorio::pasarA(const QRect& libre) { panel_->pasarA(libre); }
void TarjetaEscritorio::cambiarContenido(QWidget* contenido) { panel_->cambiarContenido(contenido); }

void TarjetaEscritorio::darTecladoAlCampo() {
    if (auto* campo = panel_->findChild<QPlainTextEdit*>(QStringLiteral("campo"))) campo->setFocus(Qt::OtherFocusReason);
}

std::unique_ptr<ModeloDudas> TarjetaEscritorio::modeloDudas(ModeloDudas::Almacen almacen, std::optional<qint64> abierta) {
    return std::make_unique<ModeloDudas>(std::move(almacen), abierta, QList<QJsonObject>{});
}

QWidget* TarjetaEscritorio::vistaDudas(ModeloDudas& modelo, std::function<void()> cerrar,
                                       std::function<void()> abrirChat, double ancho) {
    return new VistaDudasFlotante(modelo, std::move(cerrar), std::move(abrirChat), true, ancho);
}

std::unique_ptr<ModeloAgentes> TarjetaEscritorio::modeloAgentes(
    std::vector<Instantanea::Agente> lista,
    std::function<QCoro::Task<std::optional<QString>>(qint64 id, bool activo)> cambiar) {
    return std::make_unique<ModeloAgentes>(std::move(lista), std::move(cambiar));
}

QWidget* TarjetaEscritorio::vistaAgentes(ModeloAgentes& modelo, std::function<void()> cerrar) {
    return new VistaAgentesFlotante(modelo, std::move(cerrar));
}

QWidget* TarjetaEscritorio::vistaRespuesta(Pendientes::PedidoRespuesta pedido, std::function<void()> cerrar) {
    return new VentanaRespuesta(std::move(pedido), std::move(cerrar));
}

QWidget* TarjetaEscritorio::vistaCreditos(Instantanea foto, std::function<void()> cerrar) {
    return new VistaCreditosFlotante(std::move(foto), std::move(cerrar));
}

QWidget* TarjetaEscritorio::vistaDia(Instantanea foto, std::function<void()> cerrar) {
    return new VistaDiaFlotante(std::move(foto), std::move(cerrar));
}
