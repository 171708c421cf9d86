#pragma once

#include "zentu/app/Puertos.h"

#include <QPointer>
#include <QRect>
#include <memory>
#include <vector>

class PanelFlotante;

// The floating card as the desktop shows it: a borderless card window around its content, which
// it makes again for another colour scheme. Its static members make the real cards, for the
// desktop's outside world and for the tests' fakes alike.
class TarjetaEscritorio : public PuertoTarjeta {
public:
    // What the card shows, made over `cerrar` (which hides this card): once as the card is made,
    // then again by `rehacer`.
    using Receta = std::function<QWidget*(std::function<void()> cerrar)>;
    TarjetaEscritorio(QSizeF tam, Receta receta);
    // The window goes with it, and the model of what it shows with the window.
    ~TarjetaEscritorio() override;

    void mostrarJunto(const QRectF& ancla) override;
    void mostrarCentrado(std::optional<QPointF> sinPuntero) override;
    void mostrarJuntoAlRaton(std::optional<QPointF> sinPuntero) override;
    void ocultar() override;
    bool enPantalla() const override;
    QRect marco() const override;
    void pasarA(const QRect& libre) override;
    void rehacer() override;
    void darTecladoAlCampo() override;
    PuertoDudas* dudas() override { return dudas_.get(); }
    PuertoAgentes* agentes() override { return agentes_.get(); }

    // What the program's floating windows on screen cover now (the chat's card, the island, the
    // cards' glass), `salvo` left out, in Qt's global coordinates: what a window of ours that opens
    // is kept clear of.
    static std::vector<QRect> ocupados(const QWidget* salvo);
    // The cards on screen that cover the chat or the island moved clear of them (and of one
    // another): the chat, which opens beside the island wherever a card is, came over them.
    static void apartarDelChat();

    static std::unique_ptr<TarjetaEscritorio> deDudas(AlmacenDudas almacen, std::optional<qint64> abierta,
                                                      const std::function<void(PuertoDudas&)>& preparar,
                                                      std::function<void()> abrirChat, double ancho);
    static std::unique_ptr<TarjetaEscritorio> deAgentes(
        std::vector<Instantanea::Agente> lista,
        std::function<QCoro::Task<std::optional<QString>>(qint64 id, bool activo)> cambiar);
    static std::unique_ptr<TarjetaEscritorio> deRespuesta(Pendientes::PedidoRespuesta pedido);
    static std::unique_ptr<TarjetaEscritorio> deCreditos(Instantanea foto);
    static std::unique_ptr<TarjetaEscritorio> deDia(Instantanea foto);

private:
    std::function<void()> cerrar() const;

    Receta receta_;
    std::shared_ptr<QPointer<PanelFlotante>> ventana_;  // what the contents close, made before the window
    std::unique_ptr<PuertoDudas> dudas_;
    std::unique_ptr<PuertoAgentes> agentes_;
    std::unique_ptr<PanelFlotante> panel_;
};
