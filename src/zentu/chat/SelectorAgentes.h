#pragma once

#include "compartido/Instantanea.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/chat/ChatZentu.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

// The "/" agent picker over the composer: while the draft is "/" and part of a name, the agents
// it matches, one row each, the highlighted one moved with the composer's arrows. For a screen
// reader it is a list of its rows, the highlighted one selected and, while the keyboard is in the
// composer that moves it, focused.
class SelectorAgentes : public QWidget {
    Q_OBJECT
public:
    // One row.
    struct Opcion {
        QString id;                     // the agent's id in decimal, "zentu" for the coordinator
        std::optional<QString> nombre;  // the name the switch sends; none for the coordinator
        QString etiqueta;
        QString detalle;
        bool operator==(const Opcion&) const = default;
    };

    static constexpr int kMaximoSugerencias = 7;

    // "Zentu" for none; otherwise "_" and "-" become spaces and the first character is upper-cased.
    static QString nombreVisible(const std::optional<QString>& agente);
    static QString categoria(const QString& clave);
    // The rows for a composer text and a snapshot: empty unless the text starts with "/" and
    // holds no space or line feed; at most 7, the coordinator first.
    static QList<Opcion> sugerencias(const QString& borrador, const Instantanea& instantanea);
    // What a screen reader says of each row: the label and what the agent does, one name per row
    // (a row whose words another row already has adds the agent's own name), ", ahora" on the
    // agent the owner talks to.
    static QStringList nombresOpciones(const QList<Opcion>& opciones, const std::optional<QString>& ahora);

    // `conTeclado` tells whether the keyboard is in the composer that moves the picker.
    SelectorAgentes(ChatZentu& chat, Esquema esquema, std::function<bool()> conTeclado, QWidget* padre = nullptr);

    // The rows now, from the snapshot file as it stands.
    QList<Opcion> sugerencias() const;
    // The highlighted row.
    int marcada() const { return marcada_; }
    void ponerMarcada(int valor);
    // The first row highlighted again, the rows read afresh (the draft changed).
    void reiniciar();
    // The rows built again from the draft and the snapshot.
    void rehacer();

    // A row was clicked.
    std::function<void(const Opcion&)> alElegir;

private:
    QPointer<ChatZentu> chat_;
    Esquema esquema_;
    std::function<bool()> conTeclado_;
    int marcada_ = 0;
    QList<Opcion> mostradas_;  // the rows as last built
};
