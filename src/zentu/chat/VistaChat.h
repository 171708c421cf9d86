#pragma once

#include "compartido/Instantanea.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "plataforma/sesion/SelectorArchivos.h"
#include "plataforma/base/Reloj.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/chat/ListaMensajes.h"
#include "zentu/chat/PanelChat.h"
#include "zentu/chat/Redactor.h"
#include "zentu/chat/SelectorAgentes.h"
#include "zentu/controles/Vidrio.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class Burbuja;
class FichasPendientes;
class NotaVoz;
class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

// The whole content of the chat panel: a glass card with the header, the conversation, the
// error line, the staged files, the "/" agent picker, the voice-note line and the composer.
// It puts those parts together (the list is a ListaMensajes, the staged files FichasPendientes,
// the picker SelectorAgentes, the voice-note line NotaVoz, the composer Redactor) and keeps the
// card, the header, the error line, the file chooser and the drop. Everything it shows comes from
// the chat model; every action goes to the model or to the closures it was given. A transparent
// margin of 24 around the card is part of the drop target.
class VistaChat : public QWidget {
    Q_OBJECT
public:
    // One row of the agent picker.
    using Opcion = SelectorAgentes::Opcion;

    static constexpr qreal kMargen = 24;
    static constexpr int kMaximoSugerencias = SelectorAgentes::kMaximoSugerencias;
    // How the conversation builds its bubbles (see ListaMensajes).
    static constexpr int kTanda = ListaMensajes::kTanda;
    static constexpr int kMaximo = ListaMensajes::kMaximo;
    static constexpr int kReserva = ListaMensajes::kReserva;
    static constexpr int kPaso = ListaMensajes::kPaso;
    static constexpr int kLibres = ListaMensajes::kLibres;
    static constexpr int kRafagaMs = ListaMensajes::kRafagaMs;
    static inline const QString& kErrorEnvio = Redactor::kErrorEnvio;  // "No se pudo enviar. Revisa la conexión."
    static const QString kErrorAgente;  // "No se pudo cambiar de agente. Revisa la conexión."
    // "Ningún programa de este equipo abre «nombre»."
    static QString sinPrograma(const QString& nombre);

    VistaChat(ChatZentu& chat, std::function<void()> cerrar, Esquinas::Accion redimensionar,
              Esquema esquema = EsquemaColor::sistema().actual(), Reloj& reloj = Reloj::sistema(),
              QWidget* padre = nullptr);
    ~VistaChat() override;

    // "Zentu" for none; otherwise "_" and "-" become spaces and the first character is upper-cased.
    static QString nombreVisible(const std::optional<QString>& agente) { return SelectorAgentes::nombreVisible(agente); }
    static QString categoria(const QString& clave) { return SelectorAgentes::categoria(clave); }
    // The picker's rows for a composer text and a snapshot: empty unless the text starts with "/"
    // and holds no space or line feed; at most 7, the coordinator first.
    static QList<Opcion> sugerencias(const QString& borrador, const Instantanea& instantanea) {
        return SelectorAgentes::sugerencias(borrador, instantanea);
    }
    // The rows now, from the snapshot file as it stands.
    QList<Opcion> sugerencias() const;
    // What a screen reader says of each row (see SelectorAgentes).
    static QStringList nombresOpciones(const QList<Opcion>& opciones, const std::optional<QString>& ahora) {
        return SelectorAgentes::nombresOpciones(opciones, ahora);
    }
    // What a screen reader says of a message: who wrote it and what it says.
    static QString nombreMensaje(const ChatZentu::Mensaje& m) { return ListaMensajes::nombreMensaje(m); }
    // The message the arrows stand on in the list (-1: none).
    int mensajeActual() const;
    // Where the file chooser goes: centred over the chat panel `panel`, inside `visible`.
    static QPointF colocarSobre(QSizeF dialogo, const QRectF& panel, const QRectF& visible);

    // Actions of the composer and the picker.
    bool listo() const;
    void enviar();
    void elegirArchivo();
    void elegir(const Opcion& opcion);

    // State of the moment.
    bool enviando() const { return chat_ && chat_->enviando(); }
    const std::optional<QString>& error() const { return error_; }
    bool soltandoEncima() const { return soltandoEncima_; }
    int marcada() const;

    // Parts, for the owner and the tests.
    QWidget* tarjeta() const { return tarjeta_; }
    QPlainTextEdit* campo() const;
    QScrollArea* lista() const;
    QPushButton* botonEnviar() const;
    QPushButton* botonAdjuntar() const;
    QPushButton* botonVolver() const { return botonVolver_; }
    QPushButton* botonCerrar() const { return botonCerrar_; }
    QLabel* titulo() const { return titulo_; }
    QLabel* lineaError() const { return lineaError_; }
    // Under the error line when it tells of a file no program opens: shows it in its folder.
    QPushButton* botonCarpeta() const { return botonCarpeta_; }
    QWidget* selector() const;
    QWidget* fichas() const;
    QWidget* nota() const;
    // The bubbles built now, in list order (the newest, or the stretch the owner scrolled to),
    // and the typing row.
    QList<Burbuja*> burbujas() const;
    QWidget* filaEscribiendo() const;
    // How many bubble views were made for a message so far, new or used again (a bubble is made
    // once while it stays near the screen, not at every change).
    int burbujasCreadas() const;

    // The file chooser runs through this (it returns the chosen files, none when cancelled);
    // by default the dialog runs modally.
    std::function<std::optional<QList<QUrl>>(QFileDialog&)> correrDialogo;
    // The desktop's own chooser (none: it offers none, and Qt's dialog shows instead).
    std::function<std::optional<QList<QUrl>>(const SelectorArchivos::Pedido&)> elegirEnEscritorio;
    // Opens a staged file with the desktop's default application.
    std::function<void(const QUrl&)> abrirArchivo;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void dragEnterEvent(QDragEnterEvent* evento) override;
    void dragMoveEvent(QDragMoveEvent* evento) override;
    void dragLeaveEvent(QDragLeaveEvent* evento) override;
    void dropEvent(QDropEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void construir();
    QWidget* cabecera();
    void alCambiarBorrador();
    void alCambiarAgente();
    void alCambiarPendientes();
    void ponerError(const std::optional<QString>& texto, const QString& archivo = {});
    // An attachment was downloaded to `ruta`, and no program of this computer opens it.
    void avisarSinPrograma(const QString& ruta);
    void ponerSoltando(bool valor);
    void enfocar();
    QCoro::Task<void> elegirTarea(std::optional<QString> nombre);
    QCoro::Task<void> volverTarea();

    QPointer<ChatZentu> chat_;
    std::function<void()> cerrar_;
    Esquinas::Accion redimensionar_;
    Esquema esquema_;
    Paleta p_;
    Reloj& reloj_;

    std::optional<QString> error_;
    bool soltandoEncima_ = false;

    QWidget* tarjeta_ = nullptr;
    QWidget* borde_ = nullptr;
    QLabel* titulo_ = nullptr;
    QPushButton* botonVolver_ = nullptr;
    QPushButton* botonCerrar_ = nullptr;
    ListaMensajes* lista_ = nullptr;
    QLabel* lineaError_ = nullptr;
    QWidget* filaCarpeta_ = nullptr;
    QPushButton* botonCarpeta_ = nullptr;
    QString archivoSinPrograma_;
    FichasPendientes* fichas_ = nullptr;
    SelectorAgentes* selector_ = nullptr;
    NotaVoz* nota_ = nullptr;
    Redactor* redactor_ = nullptr;

    bool mostradaAntes_ = false;
    // The card's shadow and glass as last drawn, and the look they were drawn for.
    QImage fondo_;
    QColor fondoMaterial_;
    bool fondoSombra_ = false;
};
