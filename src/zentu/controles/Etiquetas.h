#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QLayout;

// Labels the views are built from: text in a font and a colour, and a name shortened to its width;
// and the emptying of a layout that is built again as its source changes.

// A label showing `texto` in `f` and `color`.
QLabel* etiqueta(const QString& texto, const QFont& f, const QColor& color, QWidget* padre);

// Whether a plain label keeps to one line or wraps onto more as its width asks (its height then
// follows its width).
enum class Lineas { una, varias };

// A label showing `texto` exactly as written, never read as markup (names, addresses, messages
// that come from people or the service), in `f` and `color`.
QLabel* etiquetaPlana(const QString& texto, const QFont& f, const QColor& color, Lineas lineas = Lineas::una,
                      QWidget* padre = nullptr);

// A label whose text is shortened to its width (in the middle by default), shown as written (never
// read as markup); the whole text is its tooltip and its name to a screen reader.
class NombreCorto : public QLabel {
public:
    NombreCorto(QString texto, QWidget* padre, Qt::TextElideMode modo = Qt::ElideMiddle);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QString completo_;
    Qt::TextElideMode modo_;
};

// One line of plain text that, when short of room, ends in "…" instead of being clipped. Unlike
// `NombreCorto` it keeps its whole text (screen readers read all of it, and it asks for the width
// of all of it) and only draws it shortened; the whole text is its tooltip.
class Recortada : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};
// A `Recortada` showing `texto` in `f` and `color`, as tall as its one line.
QLabel* recortada(const QString& texto, const QFont& f, const QColor& color, QWidget* padre = nullptr);

// Empties a layout that is built again as its source changes: each widget leaves the tree at once
// (a button in it may be running its own click) and is freed once its event is over.
void vaciar(QLayout* capa);
