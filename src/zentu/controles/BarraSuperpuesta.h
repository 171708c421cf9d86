#pragma once

#include "plataforma/base/Reloj.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QScrollBar>

class QAbstractScrollArea;
class QVariantAnimation;

// A scroll bar laid over the edge of what it scrolls, taking none of its room: the content keeps
// its width whether the bar shows or not, and nothing jumps when it comes or goes. It is drawn
// while the content moves at the owner's hand (the wheel, the keys, a drag or a click on its
// track, the keyboard reaching a control out of view) and while the pointer is over it, thin
// then and wider under the pointer; after a moment of quiet it fades out. While the content fits
// there is none. Drawn or not it stays the area's own scroll bar: a screen reader finds it with
// its value, and the keys scroll the area as before.
class BarraSuperpuesta : public QScrollBar {
    Q_OBJECT
public:
    static constexpr double kReposo = 1.0;     // seconds of quiet before it fades
    static constexpr int kDesvanecerMs = 250;  // the fade itself
    static constexpr int kFranja = 12;         // the strip along the edge that it answers the pointer in
    static constexpr int kFino = 4;            // drawn thickness while the content moves
    static constexpr int kAncho = 8;           // drawn thickness under the pointer or in a drag
    static constexpr int kAsaMinima = 24;      // the shortest handle

    // Puts one in `area` in place of its bar of orientation `o` (before anything is connected to
    // that bar: the old one goes). `asa` is the handle's colour; `margenes` keep its track off the
    // area's edges (a rounded corner, a border).
    static BarraSuperpuesta* poner(QAbstractScrollArea* area, Qt::Orientation o, QColor asa,
                                   QMargins margenes = QMargins(2, 2, 2, 2), Reloj& reloj = Reloj::sistema());

    BarraSuperpuesta(Qt::Orientation o, QColor asa, QMargins margenes, Reloj& reloj, QWidget* padre = nullptr);
    ~BarraSuperpuesta() override;

    // Shows it for a while, for a move the owner caused that the bar does not see as theirs (a
    // glide the program runs on their request).
    void mostrar();
    // Drawn now, wholly or fading; and how opaque (0: not drawn).
    bool mostrada() const { return opacidad_ > 0; }
    double opacidad() const { return opacidad_; }
    // Under the pointer now.
    bool encima() const { return encima_; }
    QMargins margenes() const { return margenes_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void sliderChange(SliderChange cambio) override;

private:
    void descansar();
    void desvanecer();
    void ponerOpacidad(double o);
    void pintable(bool si);

    QColor asa_;
    QMargins margenes_;
    Reloj& reloj_;
    double opacidad_ = 0;
    bool encima_ = false;
    Temporizador reposo_;
    QPointer<QVariantAnimation> fundido_;
};
