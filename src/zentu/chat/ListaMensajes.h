#pragma once

#include "plataforma/base/Reloj.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/chat/ChatZentu.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class Burbuja;
class Escribiendo;
class QVBoxLayout;
class QVariantAnimation;

// The conversation: the chat model's messages as bubbles, grouped (an album is one bubble), with
// a loading row before them and the typing row after them. Only a stretch of bubbles around what
// is on screen is built; bubbles let go of are used again for the next messages; messages pushed
// in a burst are shown in batches on the given clock; the keyboard on a bubble that is let go of
// waits on the list and goes back to it once it is built again. The arrows move from message to
// message, which a screen reader follows as the list's current item.
class ListaMensajes : public QScrollArea {
    Q_OBJECT
public:
    using Abrir = std::function<void(const ChatZentu::Adjunto&)>;

    static constexpr int kTanda = 40;  // bubbles built at a time, from the newest
    // The most bubbles built at once: the list keeps views only for a stretch of the conversation
    // around what is on screen; farther ones are released and built again when scrolled to.
    static constexpr int kMaximo = 3 * kTanda;
    // While the owner scrolls, the list keeps bubbles built for kReserva screenfuls beyond what
    // shows on either side, building (and letting go of) at most kPaso of them a turn.
    static constexpr int kReserva = 2;
    static constexpr int kPaso = 4;
    // Bubbles let go of are kept, up to this many, to show the next messages.
    static constexpr int kLibres = kTanda;
    // A pushed message after a quiet spell shows at once; those that follow it closely are
    // gathered and shown together ten times a second (one layout, one jump to the end, one
    // paint) rather than one at a time: a burst of a hundred a second costs ten frames, not
    // sixty, no glide runs through it, and no batch holds the program up for long. In a burst
    // each batch is new bubbles from top to bottom of the list, so a batch costs a whole
    // repaint whatever it holds; a tenth of a second is still within what reads as at once.
    static constexpr int kRafagaMs = 100;

    // `abrir` opens an attachment the owner clicks in a bubble.
    ListaMensajes(ChatZentu& chat, Esquema esquema, Reloj& reloj, Abrir abrir, QWidget* padre = nullptr);
    ~ListaMensajes() override;

    // What a screen reader says of a message: who wrote it and what it says.
    static QString nombreMensaje(const ChatZentu::Mensaje& m);
    // The message the arrows stand on (-1: none).
    int mensajeActual() const;

    // The bubbles built now, in list order (the newest, or the stretch the owner scrolled to),
    // and the typing row.
    QList<Burbuja*> burbujas() const;
    QWidget* filaEscribiendo() const { return filaEscribiendo_; }
    // How many bubble views were made for a message so far, new or used again (a bubble is made
    // once while it stays near the screen, not at every change).
    int burbujasCreadas() const;

    // To the end of the conversation, gliding or at once.
    void alFondo(bool animado);
    // To the end once on the next turn (layouts have settled by then) and once more 0.35 s later.
    void bajar(bool animado);

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void alAgregarMensaje();
    void ponerAlDia();
    void agrupar(bool desdeCero);
    QList<ChatZentu::Mensaje> grupo(int indice) const;
    void ventana(int desde, int hasta);
    void alargar(int hasta);
    void conCapaQuieta(const std::function<void()>& poner);
    void soltar(Burbuja* burbuja);
    void devolverFoco();
    void prepararNuevas();
    Burbuja* nuevaBurbuja(const QList<ChatZentu::Mensaje>& g);
    void conservandoVista(const std::function<void()>& cambio);
    void recortar();
    void alDia() const;
    void asentarLista();
    enum class Falta { nada, antiguas, nuevas };
    Falta falta() const;
    void completarVista();
    void masAntiguas();
    void masNuevas();
    void irAlFinal();
    void alCambiarEscribiendo();
    void moverMensaje(int paso);

    QPointer<ChatZentu> chat_;
    Esquema esquema_;
    Reloj& reloj_;
    Abrir abrir_;
    int mensajeActual_ = -1;

    QWidget* contenidoLista_ = nullptr;
    QVBoxLayout* capaLista_ = nullptr;
    QWidget* cargando_ = nullptr;
    QWidget* filaEscribiendo_ = nullptr;
    Escribiendo* escribiendo_ = nullptr;

    // The conversation's bubbles as spans of the model's list, kept up to date as messages are
    // appended; regrouped from scratch only when the model replaces its list.
    struct Grupo {
        qsizetype desde = 0;
        qsizetype cuantos = 0;
    };
    std::vector<Grupo> grupos_;
    bool listaNueva_ = true;  // the model replaced its list since it was last grouped
    qsizetype agrupados_ = 0;  // messages the groups cover
    // The built bubbles: those of groups [inicio_, inicio_ + filas_.size()), in order, each with
    // the group it shows.
    struct Fila {
        QPointer<Burbuja> vista;
        QList<ChatZentu::Mensaje> grupo;
    };
    std::vector<Fila> filas_;
    // The view of group `indice`: `f` while it still shows that group, else the one built ahead
    // for it, else a new one.
    Fila vistaDe(int indice, Fila f);
    // Bubbles built as their message came, by the id of its first message, for the batch that
    // shows them: a burst's bubbles are built one per push rather than all in the batch's turn.
    QHash<QString, Fila> hechas_;
    qsizetype preparados_ = 0;  // messages of the model's list looked at for that
    std::vector<QPointer<Burbuja>> libres_;  // let go of, emptied, waiting to show another message
    // The control of a bubble that had the keyboard when the bubble was let go: its message and
    // its place among the bubble's controls. The keyboard waits on the list meanwhile, and goes
    // back to the control once its bubble is built again, unless the owner took it elsewhere.
    struct Foco {
        QString id;
        int orden = -1;
    };
    Foco foco_;
    int inicio_ = 0;
    int burbujasCreadas_ = 0;
    bool ampliando_ = false;
    QString ultimoId_;
    Temporizador tanda_;  // the burst's next batch
    QTimer* recorte_ = nullptr;  // lets go of the oldest bubbles, in a turn after the batch
    QTimer* completar_ = nullptr;  // builds on beyond the view in the next turn
    std::optional<double> desdeTanda_;  // when the last batch was shown, on the view's clock
    bool rafaga_ = false;  // what is shown next came in a burst
    QPointer<QVariantAnimation> animacion_;
    std::vector<Temporizador> bajadas_;
};
