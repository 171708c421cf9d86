#pragma once

#include "zentu/app/Puertos.h"

#include <QRect>
#include <memory>
#include <vector>

class PanelFlotante;

// The floating card as the desktop shows it: a borderless card window around its content. Its
// static members make the real contents of the cards, for the desktop's outside world and for
// the tests' fakes alike.
class TarjetaEscritorio : public PuertoTarjeta {
public:
    // The window takes `contenido`.
    TarjetaEscritorio(QSizeF tam, QWidget* contenido);
    // The window goes with it.
    ~TarjetaEscritorio() override;

    void mostrarJunto(const QRectF& ancla) override;
    void mostrarCentrado(std::optional<QPointF> sinPuntero) override;
    void mostrarJuntoAlRaton(std::optional<QPointF> sinPuntero) override;
    void ocultar() override;
    bool enPantalla() const override;
    QRect marco() const override;
    void pasarA(const QRect& libre) override;
    void cambiarContenido(QWidget* contenido) override;
    void darTecladoAlCampo() override;

    // What the program's floating windows on screen cover now (the chat's card, the island, the
    // cards' glass), `salvo` left out, in Qt's global coordinates: what a window of ours that opens
    // is kept clear of.
    static std::vector<QRect> ocupados(const QWidget* salvo);
    // The cards on screen that cover the chat or the island moved clear of them (and of one
    // another): the chat, which opens beside the island wherever a card is, came over them.
    static void apartarDelChat();

    static std::unique_ptr<ModeloDudas> modeloDudas(ModeloDudas::Almacen almacen, std::optional<qint64> abierta);
    static QWidget* vistaDudas(ModeloDudas& modelo, std::function<void()> cerrar, std::function<void()> abrirChat,
                               double ancho);
    static std::unique_ptr<ModeloAgentes> modeloAgentes(
        std::vector<Instantanea::Agente> lista,
        std::function<QCoro::Task<std::optional<QString>>(qint64 id, bool activo)> cambiar);
    static QWidget* vistaAgentes(ModeloAgentes& modelo, std::function<void()> cerrar);
    static QWidget* vistaRespuesta(Pendientes::PedidoRespuesta pedido, std::function<void()> cerrar);
    static QWidget* vistaCreditos(Instantanea foto, std::function<void()> cerrar);
    static QWidget* vistaDia(Instantanea foto, std::function<void()> cerrar);

private:
    std::unique_ptr<PanelFlotante> panel_;
};
