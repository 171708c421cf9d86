#pragma once

#include "plataforma/ventanas/EsquemaColor.h"
#include "compartido/Atajo.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace AtajosGnome { struct Entrada; }

class ModeloAjustes;
class QAbstractButton;
class QLabel;
class FilaInterruptor;

// The shortcuts pane: one row per hot key with a button that records a new combination, the
// Ctrl+Super hold-to-talk switch, the error line and "Restablecer atajos". Where global keys do
// not reach the program nothing offers to record (the subtitle says why); a hot key the desktop
// refused says so in its row.
class PanelAtajos : public QWidget {
    Q_OBJECT
public:
    struct Fila {
        Atajos::Cual cual;
        QString titulo;
        QString descripcion;
    };
    static const std::array<Fila, 5>& filas();
    static inline const QString descripcionFn =
        QStringLiteral("Mantén Ctrl+Super mientras hablas y suelta, como las notas de voz.");
    // Why nothing in this pane can work where global keys do not reach the program: the pane's
    // subtitle there.
    static QString avisoSinTeclas(bool wayland);
    // Where the desktop binds the keys: where the owner changes them (the pane's subtitle there).
    static QString avisoDelEscritorio(const QString& donde);
    // Where the desktop offers no way at all but its own custom shortcuts (GNOME on Wayland): the
    // actions a command can start (the call and the chat, through their links) with their
    // combinations, as the pane adds them there when the owner asks.
    static std::vector<AtajosGnome::Entrada> paraGnome(const ModeloAjustes& modelo);
    static inline const QString textoGnomeSin = QStringLiteral(
        "Puedes añadir la llamada y abrir el chat a los atajos de teclado de GNOME.");
    static inline const QString textoGnomeCon = QStringLiteral(
        "La llamada y abrir el chat están en los atajos de teclado de GNOME (Configuración › Teclado). "
        "Los demás solo responden sobre ventanas X11.");
    // What the card says once they are there and GNOME keeps some of their combinations for
    // itself (`retenidas`, as every view writes them, for the actions `acciones`, "la llamada").
    static QString textoGnomeRetenidas(const QStringList& retenidas, const QStringList& acciones);
    // The actions whose entries are in GNOME's shortcuts and whose stored combination GNOME keeps
    // for itself (empty while the entries are not there).
    static std::vector<Atajos::Cual> retenidasPorGnome();
    // What a row says when GNOME keeps its combination.
    static QString retenidaPorGnome(const Combinacion& combinacion);
    // The pane's subtitle once they are there: the actions that answer through them.
    QString avisoConGnome() const;
    // Whether the program's entries are in GNOME's shortcuts now.
    bool conGnome() const;
    static inline const QString textoFnSoloX11 = QStringLiteral("Aquí Ctrl+Super solo responde sobre ventanas X11.");

    PanelAtajos(ModeloAjustes& modelo, Esquema esquema, QWidget* padre = nullptr);

    QAbstractButton* boton(Atajos::Cual cual) const;
    QLabel* descripcion(Atajos::Cual cual) const;
    FilaInterruptor* filaFn() const { return fn_; }
    QLabel* error() const { return error_; }
    // The card that adds the actions to GNOME's shortcuts or removes them; null where it is not offered.
    QAbstractButton* botonGnome() const { return botonGnome_; }
    QLabel* textoGnome() const { return textoGnome_; }
    QAbstractButton* restablecer() const { return restablecer_; }

    // Reads the model (and the system's answer for global keys) again.
    void actualizar();

signals:
    // The owner added the actions to GNOME's shortcuts or removed them.
    void cambioGnome();

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Whether GNOME keeps the action's combination for itself (read from its settings once per
    // combination, until the pane shows again or the entries change).
    bool retenidaEnGnome(Atajos::Cual cual) const;
    // The entries as they are now rewritten with the actions' combinations (after a change).
    void reescribirGnome();

private:
    ModeloAjustes& modelo_;
    Esquema esquema_;
    std::array<QAbstractButton*, 5> botones_{};
    std::array<QLabel*, 5> descripciones_{};
    FilaInterruptor* fn_;
    QLabel* error_;
    QAbstractButton* restablecer_;
    QWidget* tarjetaGnome_ = nullptr;
    QAbstractButton* botonGnome_ = nullptr;
    QLabel* textoGnome_ = nullptr;
    std::optional<QString> errorGnome_;
    mutable std::map<QString, bool> retenidas_;  // GNOME accelerator → GNOME holds it
};
