#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QString>

// An icon read from its file only when something first asks for a picture of it. Reading an SVG
// icon loads Qt's SVG engine and library, which a program that idles in the tray for hours before
// its first window never needs until then. The pictures are those of the file's own engine.
class IconoAlPedirlo : public QIconEngine {
public:
    explicit IconoAlPedirlo(QString ruta);

    void paint(QPainter* p, const QRect& r, QIcon::Mode modo, QIcon::State estado) override;
    QPixmap pixmap(const QSize& t, QIcon::Mode modo, QIcon::State estado) override;
    QSize actualSize(const QSize& t, QIcon::Mode modo, QIcon::State estado) override;
    QList<QSize> availableSizes(QIcon::Mode modo, QIcon::State estado) override;
    bool isNull() override;
    QString key() const override;
    QIconEngine* clone() const override;

private:
    QIcon& icono();

    QString ruta_;
    QIcon icono_;
};
