#pragma once

#include "plataforma/ventanas/EsquemaColor.h"

#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

// One key cap. The large one (12 pt, at least 26 × 26, raised) is the shortcut rows'; the small
// one (9.5 pt, at least 17 × 17, flat) is the quick-action buttons'. It is a picture under no
// pointer: whatever shows it tells a screen reader the combination.
class Tecla : public QWidget {
public:
    Tecla(const QString& texto, bool mini, Esquema esquema, QWidget* padre = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const QString& texto() const { return texto_; }

    // Size and drawing of a cap, for controls that paint their caps themselves.
    static QSizeF medida(const QString& texto, bool mini);
    static void pintar(QPainter& p, const QRectF& marco, const QString& texto, bool mini, Esquema esquema);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString texto_;
    bool mini_;
    Esquema esquema_;
};
