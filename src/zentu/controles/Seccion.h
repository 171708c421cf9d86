#pragma once

#include "compartido/Iconos.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <functional>

class QVBoxLayout;

// One section of a window that shows one section at a time (a settings window's panes): a row
// with an icon and a title, the chosen one filled and outlined. To a screen reader it is a tab of
// the tab list that holds it, selected while chosen; the arrow keys go from one section to the
// next, Space, Enter or a click choose. The looks are its creator's.
class Seccion : public QAbstractButton {
    Q_OBJECT
public:
    struct Aspecto {
        int alto;
        double radio;                      // of the chosen one's fill, and of the ring
        QFont fuente, fuenteElegida;
        QColor tinta, tintaElegida;        // the title's
        QColor icono, iconoElegido;
        QColor relleno, borde;             // the chosen one's
    };
    Seccion(const QString& titulo, Icono icono, const Aspecto& aspecto, QWidget* padre = nullptr);
    // As wide as its icon and its title in the wider of its two faces, so that a layout that
    // asks never cuts the title.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    // A click asks; the list it stands in chooses.
    void nextCheckState() override {}

private:
    Icono icono_;
    Aspecto aspecto_;
};

// The column of a window's sections, `separacion` apart, one of them chosen: a tab list to a
// screen reader, which is told as the chosen one changes.
class ListaSecciones : public QWidget {
    Q_OBJECT
public:
    explicit ListaSecciones(int separacion, QWidget* padre = nullptr);

    // Adds `seccion` under the others and returns it.
    Seccion* anadir(Seccion* seccion);
    const QList<Seccion*>& secciones() const { return secciones_; }
    // Shows section `i` as the chosen one (none with -1), telling a screen reader.
    void elegir(int i);
    int elegida() const;

    // Section `i` was chosen by the person (a click, Space or Enter), after it shows as chosen.
    std::function<void(int)> alElegir;

private:
    QVBoxLayout* columna_;
    QList<Seccion*> secciones_;
};
