#pragma once

#include "plataforma/base/Reloj.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/chat/Adjuntos.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/chat/FilaArchivo.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <vector>

class Girador;

// The image grid of an album: 240 wide, gaps of 3, cells by the number of images.
namespace GeometriaAlbum {

inline constexpr double ancho = 240;
inline constexpr double hueco = 3;
inline constexpr double mitad = (ancho - hueco) / 2;  // 118.5

struct Celda {
    QRectF marco;  // within the grid, origin at its top-left
    int indice;    // which image
    int mas;       // images beyond the fourth, shown on the fourth cell (0: none)
};

// The cells for n images (at most four are shown).
std::vector<Celda> celdas(int n);
// The grid's size for n images; empty for none.
QSizeF tamano(int n);

}  // namespace GeometriaAlbum

// A single image attachment, 240 × 180: a placeholder with a turning spinner (said as busy) while
// it loads, the picture once loaded; `alFallar` runs when it cannot be loaded.
class ImagenAdjunta : public QWidget {
    Q_OBJECT
public:
    // `esperando`: a picture of another host, fetched once the owner asks (a click, or Enter);
    // `rechazada`: one that is never fetched. Each says so on its placeholder.
    enum class Estado { cargando, cargada, fallida, esperando, rechazada };
    ImagenAdjunta(ChatZentu::Adjunto a, Esquema esquema, std::function<void()> alPulsar, QWidget* padre = nullptr,
                  Reloj& reloj = Reloj::sistema());
    Estado estado() const { return estado_; }
    // The spinner while the picture loads; none once it is loaded or has failed.
    Girador* girador() const { return girador_; }
    std::function<void()> alFallar;

protected:
    void paintEvent(QPaintEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;

private:
    void cargar();
    void pulsar();

    ChatZentu::Adjunto a_;
    Esquema esquema_;
    Reloj& reloj_;
    std::function<void()> alPulsar_;
    Estado estado_ = Estado::cargando;
    QImage imagen_;
    Girador* girador_ = nullptr;
};

// The attachments of an album: the image grid, then one file row per other attachment.
class Mosaico : public QWidget {
    Q_OBJECT
public:
    Mosaico(const QList<ChatZentu::Adjunto>& adjuntos, Esquema esquema,
            std::function<void(const ChatZentu::Adjunto&)> abrir, QWidget* padre = nullptr);
    QSize tamanoPara(int anchoMax) const;
    void disponer(int anchoMax);
    const QList<ChatZentu::Adjunto>& imagenes() const { return imagenes_; }
    const QList<FilaArchivo*>& filas() const { return filas_; }
    // Whether every image has finished loading (or failed, or waits for the owner).
    bool listo() const;

protected:
    void paintEvent(QPaintEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;
    bool event(QEvent* evento) override;

private:
    void cargarCelda(const GeometriaAlbum::Celda& c);
    void pulsar(const GeometriaAlbum::Celda& c);
    const GeometriaAlbum::Celda* celdaEn(QPointF p) const;

    QList<ChatZentu::Adjunto> imagenes_;
    QList<FilaArchivo*> filas_;
    Esquema esquema_;
    std::function<void(const ChatZentu::Adjunto&)> abrir_;
    std::vector<GeometriaAlbum::Celda> celdas_;
    QList<QImage> cargadas_;
    QList<bool> terminadas_;
    QList<Adjuntos::Carga> cargas_;  // per picture: fetched at once, when the owner asks, or never
};
