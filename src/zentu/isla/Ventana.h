#pragma once

#include "compartido/GeometriaIsla.h"
#include "zentu/controles/Flotante.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class EstadoVoz;
class QKeyEvent;

// The island's window: frameless and see-through (all that shows is the pill), above the other
// windows on every workspace, out of the taskbar, shown without taking the focus. It grows and
// shrinks with the island's scale keeping its top centre, stays whole inside the visible part of
// its screen, remembers where the owner drags it ("zentu.isla.sitio", the top-centre point in the
// coordinates of GeometriaIsla), and offers its keys to the shell first. A move the owner did not
// make (a window manager placing or nudging the window by its own rules) is not remembered: the
// window goes back to its place.
class PanelIsla : public Flotante {
    Q_OBJECT
public:
    // Takes `contenido` (the root view) as its only child, filling the window.
    explicit PanelIsla(QWidget* contenido);

    // The shell's key handler; true means the key was handled.
    std::function<bool(QKeyEvent*)> alTeclear;

    double escala() const { return escala_; }
    // Resizes the window for a new scale, keeping its top centre (within reach of its screen).
    void cambiarEscala(double escala);
    // Puts the window at the stored place, or at the top centre of the pointer's screen.
    void colocar();
    // The pill's rectangle on the screen, in Qt's global coordinates.
    QRectF marcoPildora() const;
    // The island's frame (320·e × 176·e, or taller while a long notice shows) in Qt's global
    // coordinates. The window itself is only the part of it the island draws in (the pill and its
    // bubble, with their shadow where the desktop keeps a margin for it): everywhere else the
    // windows beneath show and take the clicks, also where the desktop keeps no input shape.
    QRect marco() const;
    // Puts the shown island on top of the program's other floating windows.
    void alFrente();

protected:
    bool event(QEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void moveEvent(QMoveEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void hideEvent(QHideEvent* evento) override;
    QRect marcoEnVentana() const override;
    std::optional<Contorno> contorno() const override;
    void alCambiarCompositor() override;

private:
    void aplicar(const QRectF& marcoQt);
    // The frame's size now, and the part of it the window covers (in the frame's own pixels).
    QSize tamanoMarco() const;
    QRect recorte(QSize marco) const;
    // The window fitted again to what the island draws, the frame's top-left corner kept.
    void ajustarRecorte();
    // The window's height: its scaled height, or what its content asks for when that is more
    // (a long notice). The top edge stays where it is.
    int altoConContenido(double altoEscalado) const;
    void ajustarAlto();
    void seMovio();
    // The screens came, went or changed: the shown island stays whole on one that exists.
    void pantallasCambiaron();
    std::optional<QPointF> sitioGuardado() const;
    static QRectF principal();
    static std::vector<GeometriaIsla::Pantalla> pantallas(const QRectF& base, int* indicePrincipal = nullptr);

    QRect recorte_;  // the window's part of the frame, in the frame's pixels
    double escala_ = 1;
    bool moviendoYo_ = false;
    std::optional<QPoint> esperado_;  // where our own last move put the window
    bool devuelto_ = false;           // put back once since the last placing
    std::optional<QPoint> pulsadaEn_; // where the owner's left button went down on the island
    bool arrastrada_ = false;         // dragged by the owner since the last placing
};

// The window's root view: the content laid out in 320 × 176 points and scaled by the island's
// scale from its top-left corner. The content draws itself at its width divided by 320; when its
// size hint asks for more than 176 points of height (a long notice), it gets them, and so does
// this view's own size hint, which the window follows.
class RaizIsla : public QWidget {
    Q_OBJECT
public:
    RaizIsla(EstadoVoz& voz, QWidget* contenido, QWidget* padre = nullptr);

    QSize sizeHint() const override;

    // What the island draws, in this view's pixels: the pill's capsule and the bubble shown with
    // it; nothing while the island is hidden. The window is cut to it where nothing can be
    // see-through.
    QRegion forma() const;
    // Everything the island may paint, in this view's pixels: the capsule with its shadow, the
    // orb's glow and the bubble, whether shown or fading.
    QRect dibujo() const;
    // The capsule and the bubble alone, without what they cast around them.
    QRect contorno() const;

signals:
    void formaCambio();
    // A notice came up.
    void avisoCambio();

protected:
    bool event(QEvent* evento) override;
    void resizeEvent(QResizeEvent* evento) override;

private:
    void ajustar();
    QSize tamanoContenido() const;
    void decir();
    EstadoVoz& voz_;
    QPointer<QWidget> contenido_;
    QString dicho_;  // the state last told to a screen reader
};
