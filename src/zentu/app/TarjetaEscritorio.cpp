#include "zentu/app/TarjetaEscritorio.h"

#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/escritorio/VentanaRespuesta.h"
#include "zentu/escritorio/VistaAgentesFlotante.h"
#include "zentu/escritorio/VistaDudasFlotante.h"
#include "zentu/isla/VistaCreditosFlotante.h"
#include "zentu/isla/VistaDiaFlotante.h"

#include <QPlainTextEdit>

TarjetaEscritorio::TarjetaEscritorio(QSizeF tam, QWidget* contenido)
    : panel_(std::make_unique<PanelFlotante>(tam, contenido)) {}

TarjetaEscritorio::~TarjetaEscritorio() = default;

void TarjetaEscritorio::mostrarJunto(const QRectF& ancla) { panel_->mostrarJunto(ancla); }
void TarjetaEscritorio::mostrarCentrado(std::optional<QPointF> sinPuntero) { panel_->mostrarCentrado(sinPuntero); }
void TarjetaEscritorio::mostrarJuntoAlRaton(std::optional<QPointF> sinPuntero) {
    panel_->mostrarJuntoAlRaton(sinPuntero);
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
