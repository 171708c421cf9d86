#pragma once

#include "apariencia/Paleta.h"
#include "plataforma/base/Reloj.h"
#include "plataforma/ventanas/EsquemaColor.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QColor>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <functional>
#include <optional>

class QPainter;

// One of each control the windows are built from. Each takes the keyboard from Tab (a click leaves
// it where it was), shows the ring (Acceso) around its own shape, and tells a screen reader its
// role, name, description and state, with an event whenever the state changes. Their looks come
// from their creators: colours and sizes are arguments, never a window's.

// A button painted by a function: a circle with an icon, a text link, a filled pill. Its hit
// shape is its rectangle, or with `circular` the disc inside it. Made `alternable` it stays
// pressed while on (the microphone's mute) and is said as pressed or not.
class BotonPintado : public QPushButton {
    Q_OBJECT
public:
    using Pintor = std::function<void(QPainter&, const QRectF&, const BotonPintado&)>;
    // Of size `tam`; an invalid size leaves the size to the creator.
    BotonPintado(QSize tam, Pintor pintor, QWidget* padre = nullptr);

    // The cards' close button: the "cerrar" cross `icono` wide on a faint disc `lado` wide, in
    // `tinta`, named "Cerrar" with Esc as its key.
    static BotonPintado* cerrar(double lado, double icono, QColor tinta, QWidget* padre = nullptr);
    // A button that is only its text in `fuente` and `color`: a shade fainter until the pointer is
    // over it, dimmed while disabled. Named by its text.
    static BotonPintado* texto(const QString& texto, const QFont& fuente, QColor color, QWidget* padre = nullptr);
    // A capsule around its text, `mx` × `my` of room inside: filled with `relleno`, outlined with
    // `borde` (either may be missing), dimmed while disabled. Named by its text.
    static BotonPintado* capsula(const QString& texto, const QFont& fuente, double mx, double my,
                                 std::optional<QColor> relleno, std::optional<QColor> borde, QColor colorTexto,
                                 QWidget* padre = nullptr);

    bool circular = false;
    bool encima() const { return encima_; }
    QSize sizeHint() const override { return tam_.isValid() ? tam_ : QPushButton::sizeHint(); }

protected:
    bool hitButton(const QPoint& p) const override;
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QSize tam_;
    Pintor pintor_;
    bool encima_ = false;
};

// A borderless text button drawn like a link: its text in `fuente` and `color` (dimmed while
// pressed), `holgura` of room around it, sized to its text and placed in that room by
// `alineacion`. Named by its text, which may change with what it has done ("Copiado"): `setTexto`
// resizes it and a screen reader is told.
class BotonEnlace : public QPushButton {
    Q_OBJECT
public:
    // `puntos` tall in the program's face, 2 of room above and below, centred.
    BotonEnlace(const QString& texto, const QColor& color, qreal puntos, QWidget* padre = nullptr);
    BotonEnlace(const QString& texto, const QFont& fuente, const QColor& color, QMargins holgura,
                Qt::Alignment alineacion = Qt::AlignLeft, QWidget* padre = nullptr);

    void setTexto(const QString& texto);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
    QMargins holgura_;
    Qt::Alignment alineacion_;
};

// A bordered button tinted with the colour of `tinte` in `esquema`: the text in it, a faint fill
// and outline of it.
class BotonBordeado : public QPushButton {
    Q_OBJECT
public:
    BotonBordeado(const QString& texto, Paleta::Rol tinte, qreal puntos, Esquema esquema, QWidget* padre = nullptr);
};

class CampoTexto;

// The rounded fill, and the hairline while `borde` holds one, behind a field or a group.
class FondoCampo : public QWidget {
    Q_OBJECT
public:
    FondoCampo(double radio, QColor relleno, QWidget* padre = nullptr);
    std::optional<QColor> borde;

    // A growing text field (`minimo` to `maximo` lines) in `fuente` and `tinta`, its placeholder a
    // faint `tinta`, on a fill of its own `mx` × `my` around it; the ring follows the fill.
    struct ConCampo {
        FondoCampo* fondo;
        CampoTexto* campo;
    };
    static ConCampo conCampo(double radio, QColor relleno, double mx, double my, int minimo, int maximo,
                             const QFont& fuente, QColor tinta, QWidget* padre = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radio_;
    QColor relleno_;
};

// A picture drawn by a function, under no pointer: no control, shown to a screen reader as `rol`
// (a graphic, a static text) named `nombre`.
class Dibujo : public QWidget {
    Q_OBJECT
public:
    using Pintor = std::function<void(QPainter&, const QRectF&)>;
    Dibujo(QSize tam, Pintor pintor, QAccessible::Role rol, const QString& nombre, QWidget* padre = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Pintor pintor_;
};

// A small spinning ring: a faint full circle (`pista`) and a turning arc (`arco`), `grosor` wide and
// as far inside the edge. It turns once a second while it is on screen; a screen reader meets it as
// a busy animation named `nombre`.
class Girador : public QWidget {
    Q_OBJECT
public:
    Girador(double lado, QColor arco, QColor pista, double grosor, QWidget* padre = nullptr,
            Reloj& reloj = Reloj::sistema());

    // The drawing, for controls that show the ring in place of themselves.
    static void pintar(QPainter& p, const QRectF& caja, double angulo, QColor arco, QColor pista, double grosor);
    // Where the arc stands at `segundos`, in degrees.
    static double angulo(double segundos);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void paso();
    QColor arco_, pista_;
    double grosor_;
    Reloj& reloj_;
    Temporizador cuadro_;
};

// An on/off switch: a capsule in `encendido` or `apagado` with a white knob. It is said as a check
// box, checked while on. While `ocupado` (the change it asked for is on its way) it shows a turning
// ring instead, keeps the keyboard, and is said as busy.
class Interruptor : public QAbstractButton {
    Q_OBJECT
public:
    Interruptor(QSize tam, QColor encendido, QColor apagado, QWidget* padre = nullptr,
                Reloj& reloj = Reloj::sistema());

    QSize sizeHint() const override { return tam_; }
    void setOcupado(bool ocupado);
    bool ocupado() const { return ocupado_; }
    // The ring's colour while busy; by default the off colour, opaque.
    void setColorGiro(QColor color) { giro_ = color; }
    // A switch that only asks: a click does not move it (`clicked` carries the state it shows);
    // its owner shows the answer with setChecked.
    void setSoloPide(bool soloPide) { soloPide_ = soloPide; }

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override;

private:
    void paso();
    QSize tam_;
    QColor encendido_, apagado_, giro_;
    Reloj& reloj_;
    bool ocupado_ = false;
    bool soloPide_ = false;
    Temporizador cuadro_;
};

// A plain text field that grows with its lines, from `minimo` to `maximo` lines (0: its creator
// sizes it); past the maximum it scrolls. Tab leaves it; Enter without Shift calls `alIntro` when
// set. To a screen reader it is one editable text: the inner viewport is no second object.
class CampoTexto : public QPlainTextEdit {
    Q_OBJECT
public:
    CampoTexto(int minimo, int maximo, QWidget* padre = nullptr);

    std::function<void()> alIntro;
    std::function<void()> alCrecer;       // its height changed
    std::function<void()> alCambiarAncho; // its width changed (told on the next turn, once)

    // Lines the text takes, kept between the minimum and the maximum.
    int lineas() const;
    // How many lines the placeholder takes at the field's width, wrapped at words as it is drawn.
    int lineasMarcador() const;
    void ajustar();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void insertFromMimeData(const QMimeData* fuente) override;

private:
    int minimo_, maximo_;
    bool avisoPendiente_ = false;
};

// A horizontal slider over `pasos` steps drawn as a thin groove, filled in `relleno` up to a white
// round handle. The arrow keys move it a twentieth of its range, Page Up and Page Down a fifth.
class Deslizador : public QSlider {
    Q_OBJECT
public:
    Deslizador(int pasos, QColor surco, QColor relleno, QColor bordeTirador, QWidget* padre = nullptr);
};

// The button of a hot key: its combination as key caps side by side, or, while it records a new
// one, `aviso` in a capsule of `acento`. A click (Space, Enter) asks to record or to stop; its owner
// says which with `mostrar`. To a screen reader it is a button named after its action and what it
// shows ("Abrir el chat: Ctrl+Alt+Z"), described by its tooltip, and pressed while it records.
class BotonAtajo : public QAbstractButton {
    Q_OBJECT
public:
    // How a cap is measured and drawn: the caps are its creator's.
    struct Teclas {
        std::function<QSizeF(const QString&)> medida;
        std::function<void(QPainter&, const QRectF&, const QString&)> pintar;
    };
    BotonAtajo(const QString& accion, Teclas teclas, const QString& aviso, const QFont& fuente, QColor acento,
               QWidget* padre = nullptr);

    // Shows `teclas` (each a cap's text), or the recording prompt while `grabando`.
    void mostrar(const QStringList& teclas, bool grabando);
    bool grabando() const { return grabando_; }
    const QStringList& teclas() const { return teclas_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    QString accion_;
    Teclas pintor_;
    QString aviso_;
    QFont fuente_;
    QColor acento_;
    QStringList teclas_;
    bool grabando_ = false;
};
