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

// A label whose text is shortened to its width (in the middle by default); the whole text is its
// tooltip.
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

// Empties a layout that is built again as its source changes: each widget leaves the tree at once
// (a button in it may be running its own click) and is freed once its event is over.
void vaciar(QLayout* capa);
