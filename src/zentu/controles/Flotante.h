#pragma once

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <optional>

// The floating window every see-through window of the program is: frameless, above the other
// windows on every workspace, out of the taskbar, carrying one content view that draws inside a
// frame larger than what it shows (a card or the pill with the room for its shadow). Where the
// desktop keeps no see-through margin the window is only part of that frame, and the content
// reaches past its edges by the rest. The window is cut to what the content draws where nothing
// can be see-through, tells the desktop which edges are its own shadow, and is fitted again when
// a compositor comes or goes. What each window shows, where it goes and what its keys do is its
// own.
class Flotante : public QWidget {
    Q_OBJECT
public:
    QWidget* contenido() const { return contenido_; }

protected:
    // How a window is cut: the shape it is given (none gives it its whole rectangle back) and the
    // edges it marks as its own shadow (none takes the mark away).
    struct Contorno {
        std::optional<QRegion> forma;
        QMargins sombra;
        bool operator==(const Contorno&) const = default;
    };

    // Takes `contenido` as its only child. With `fijarAlMostrar` the window asks for its floating
    // states each time it is shown; without it, whoever shows it asks once it stands in its place.
    Flotante(QWidget* contenido, bool fijarAlMostrar);

    // The frame in the window's own coordinates: where the content lies.
    virtual QRect marcoEnVentana() const = 0;
    // How the window is cut now; none while it cannot tell (it is left as it is).
    virtual std::optional<Contorno> contorno() const = 0;
    // A compositor came or went: the window takes or leaves the margin of its shadow.
    virtual void alCambiarCompositor() = 0;

    // Puts the content in its place in the frame.
    void ajustarContenido();
    // Cuts the shown window as `contorno` says, unless it is cut so already.
    void darForma();
    // The next `darForma` cuts the window whatever it was cut to before (the window system may
    // have forgotten it, or read it before it could apply it).
    void olvidarForma() { dado_.reset(); }
    // Puts `nuevo` in place of the content, shown where it was. Whatever the owner typed in the
    // content's text fields goes over to the same fields of the new one, and so does the keyboard;
    // a keyboard that was elsewhere in the content goes to its first field that takes text, else
    // to the content.
    void cambiarContenido(QWidget* nuevo);

    // The margin between a window of `tam` and the bounding rectangle of `forma` inside it.
    static QMargins alrededor(const QRegion& forma, QSize tam);

    void showEvent(QShowEvent* evento) override;
    void resizeEvent(QResizeEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

    QPointer<QWidget> contenido_;

private:
    bool fijarAlMostrar_;
    std::optional<Contorno> dado_;
};
