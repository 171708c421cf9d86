/*
 * Sizes, loads and draws image attachments. GeometriaAlbum::celdas gives the rectangles for up to
 * four pictures in a 240-wide grid. Mosaico uses those cells for painting, clicks, tooltips and
 * keyboard targets, and places file rows for the other attachments below the grid. ImagenAdjunta
 * shows a single picture in a 240 × 180 frame. For both widgets, the policy from Adjuntos::carga
 * decides whether a picture is fetched at once, at its first activation, or never. Each fetched
 * image arrives through the Adjuntos::cargarImagen callback, which stores it and repaints.
 */
#include "zentu/chat/Album.h"

#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "zentu/chat/Adjuntos.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Vidrio.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {

using Colores::conAlfa;

QColor primario(Esquema e) { return Paleta(e).plena; }

// The middle of `imagen` cropped to the proportions of `destino` (scaled to fill).
QRectF recorteParaLlenar(const QSize& imagen, const QSizeF& destino) {
    // f is the larger scale, so the image covers destino entirely. For a 1000×500 image into
    // 240×180: f = max(0.24, 0.36) = 0.36, the view is 666.7×500, and the crop starts at x =
    // 166.7, y = 0.
    const double f = std::max(destino.width() / imagen.width(), destino.height() / imagen.height());
    const QSizeF vista(destino.width() / f, destino.height() / f);
    return QRectF((imagen.width() - vista.width()) / 2, (imagen.height() - vista.height()) / 2, vista.width(),
                  vista.height());
}

void pintarLlenando(QPainter& p, const QRectF& destino, const QImage& imagen) {
    p.drawImage(destino, imagen, recorteParaLlenar(imagen.size(), destino.size()));
}

}  // namespace

namespace GeometriaAlbum {

// Worked sizes: one picture is 240×180. Two are 118.5×148.125 side by side. Three are one
// 240×134.4 picture over two 118.5×94.8 pictures at y = 137.4. Four or more are 118.5 squares in a
// 2×2 grid. With 7 images the fourth cell shows image 3 and carries mas = 3; images 4 to 6 get no
// cell.
std::vector<Celda> celdas(int n) {
    const double cuadrado = mitad;
    switch (n) {
        case 0:
            return {};
        case 1:
            return {{QRectF(0, 0, ancho, 180), 0, 0}};
        case 2:
            return {{QRectF(0, 0, mitad, mitad * 1.25), 0, 0}, {QRectF(mitad + hueco, 0, mitad, mitad * 1.25), 1, 0}};
        case 3: {
            const double alto1 = ancho * 0.56;
            return {{QRectF(0, 0, ancho, alto1), 0, 0},
                    {QRectF(0, alto1 + hueco, mitad, mitad * 0.8), 1, 0},
                    {QRectF(mitad + hueco, alto1 + hueco, mitad, mitad * 0.8), 2, 0}};
        }
        default:
            return {{QRectF(0, 0, cuadrado, cuadrado), 0, 0},
                    {QRectF(mitad + hueco, 0, cuadrado, cuadrado), 1, 0},
                    {QRectF(0, cuadrado + hueco, cuadrado, cuadrado), 2, 0},
                    {QRectF(mitad + hueco, cuadrado + hueco, cuadrado, cuadrado), 3, n - 4}};
    }
}

// The size comes from the union of all cell rectangles, so it tracks celdas without repeating its
// numbers. Four pictures give 240×240, three give 240×232.2, and none gives an empty size.
QSizeF tamano(int n) {
    QRectF todo;
    for (const Celda& c : celdas(n)) todo = todo.united(c.marco);
    return todo.size();
}

}  // namespace GeometriaAlbum

// ---------------------------------------------------------------------------------------------

ImagenAdjunta::ImagenAdjunta(ChatZentu::Adjunto a, Esquema esquema, std::function<void()> alPulsar, QWidget* padre,
                             Reloj& reloj)
    : QWidget(padre), a_(std::move(a)), esquema_(esquema), reloj_(reloj), alPulsar_(std::move(alPulsar)) {
    // The fixed size matches the single-picture cell of GeometriaAlbum.
    setFixedSize(240, 180);
    const Adjuntos::Carga carga = Adjuntos::carga(a_);
    const QString espera = Adjuntos::textoCarga(a_, carga);
    setToolTip(carga == Adjuntos::Carga::ahora ? QStringLiteral("Abrir la imagen") : espera);
    if (carga != Adjuntos::Carga::nunca) setCursor(Qt::PointingHandCursor);
    // The accessible name invites loading while the picture waits for the owner; otherwise it
    // reuses the tooltip set above.
    Acceso::control(this, carga == Adjuntos::Carga::alPedir ? QStringLiteral("Cargar la imagen") : toolTip(), QString(),
                    FormaVidrio::redondeada(10));
    setAccessibleDescription(carga == Adjuntos::Carga::ahora ? a_.nombre : espera);
    Acceso::activable(this, [this] { pulsar(); });
    // Only a picture allowed now starts loading here. Otherwise alPedir becomes esperando, and
    // nunca becomes rechazada.
    if (carga == Adjuntos::Carga::ahora)
        cargar();
    else
        estado_ = carga == Adjuntos::Carga::alPedir ? Estado::esperando : Estado::rechazada;
}

void ImagenAdjunta::pulsar() {
    // Activation is ignored while refused or loading. A waiting picture relabels itself and starts
    // loading. A loaded or failed one calls alPulsar_.
    if (estado_ == Estado::rechazada || estado_ == Estado::cargando) return;
    if (estado_ == Estado::esperando) {
        setToolTip(QStringLiteral("Abrir la imagen"));
        setAccessibleName(toolTip());
        setAccessibleDescription(a_.nombre);
        return cargar();
    }
    if (alPulsar_) alPulsar_();
}

void ImagenAdjunta::cargar() {
    estado_ = Estado::cargando;
    // A ring 16 across, 2 wide, in the middle of the placeholder while the picture loads.
    const QColor tinta = Paleta(esquema_).tinta;
    girador_ = new Girador(20, conAlfa(tinta, 0.6), conAlfa(tinta, 0.2), 2, this, reloj_);
    // The spinner is centred in the frame. On a widget already shown, a new child stays hidden
    // until show() is called.
    girador_->move((width() - girador_->width()) / 2, (height() - girador_->height()) / 2);
    if (isVisible()) girador_->show();
    update();
    // The requested size is twice the 240×180 frame. The callback always removes the spinner. A
    // null image means the load failed: the state becomes fallida and alFallar runs instead of a
    // repaint.
    Adjuntos::cargarImagen(a_, QSize(480, 360), this, [this](QImage img) {
        delete girador_;
        girador_ = nullptr;
        if (img.isNull()) {
            estado_ = Estado::fallida;
            if (alFallar) alFallar();
            return;
        }
        imagen_ = std::move(img);
        estado_ = Estado::cargada;
        update();
    });
}

void ImagenAdjunta::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    QPainterPath forma;
    forma.addRoundedRect(r, 10, 10);
    // A loaded picture is cropped to fill the rounded frame, and nothing else is drawn.
    if (estado_ == Estado::cargada) {
        p.setClipPath(forma);
        pintarLlenando(p, r, imagen_);
        return;
    }
    // The placeholder; the spinner turns over it while the picture loads, or it says why the
    // picture is not there.
    const QColor tinta = Paleta(esquema_).tinta;
    p.fillPath(forma, conAlfa(tinta, 0.08));
    // While loading or after a failure, only the tinted shape is drawn. Waiting and refused
    // pictures also print the text from textoCarga for their state.
    if (estado_ != Estado::esperando && estado_ != Estado::rechazada) return;
    p.setFont(Tipo::fuente(12, QFont::Medium));
    p.setPen(conAlfa(tinta, 0.75));
    p.drawText(r.adjusted(16, 12, -16, -12), Qt::AlignCenter | Qt::TextWordWrap,
               Adjuntos::textoCarga(a_, estado_ == Estado::esperando ? Adjuntos::Carga::alPedir : Adjuntos::Carga::nunca));
}

void ImagenAdjunta::mouseReleaseEvent(QMouseEvent* evento) {
    // A click counts only if the left button is released inside the widget.
    if (evento->button() == Qt::LeftButton && rect().contains(evento->position().toPoint())) pulsar();
}

// ---------------------------------------------------------------------------------------------

Mosaico::Mosaico(const QList<ChatZentu::Adjunto>& adjuntos, Esquema esquema,
                 std::function<void(const ChatZentu::Adjunto&)> abrir, QWidget* padre)
    : QWidget(padre), esquema_(esquema), abrir_(std::move(abrir)) {
    // Image attachments go to the grid; every other attachment becomes a FilaArchivo row that
    // opens it through abrir_.
    for (const ChatZentu::Adjunto& a : adjuntos) {
        if (a.esImagen) {
            imagenes_ << a;
            continue;
        }
        auto* fila = new FilaArchivo(a, esquema_, this);
        connect(fila, &QAbstractButton::clicked, this, [this, a] {
            if (abrir_) abrir_(a);
        });
        filas_ << fila;
    }
    // Cells come in index order 0..3, so position i in cargadas_, cargas_ and terminadas_ is cell
    // i. Pictures beyond the fourth get no entry and are never loaded. terminadas_ starts true for
    // pictures not fetched now, so they never hold back listo().
    celdas_ = GeometriaAlbum::celdas(int(imagenes_.size()));
    for (const GeometriaAlbum::Celda& c : celdas_) {
        cargadas_ << QImage();
        cargas_ << Adjuntos::carga(imagenes_[c.indice]);
        terminadas_ << (cargas_.back() != Adjuntos::Carga::ahora);
    }
    // Loads start only after the three lists are full, because the callback writes to cargadas_[i]
    // and terminadas_[i].
    for (const GeometriaAlbum::Celda& c : celdas_)
        if (cargas_[c.indice] == Adjuntos::Carga::ahora) cargarCelda(c);
    if (!celdas_.empty()) setCursor(Qt::PointingHandCursor);
    // Each picture of the grid is reached with the keyboard as a button of its own, over its cell
    // (the clicks stay the grid's).
    for (const GeometriaAlbum::Celda& c : celdas_) {
        // Each overlay ignores the mouse, so the grid's own mouseReleaseEvent still handles clicks
        // on that cell.
        auto* celda = new QWidget(this);
        celda->setAttribute(Qt::WA_TransparentForMouseEvents);
        celda->setGeometry(c.marco.toAlignedRect());
        const ChatZentu::Adjunto a = imagenes_[c.indice];
        const Adjuntos::Carga carga = cargas_[c.indice];
        Acceso::control(celda,
                        carga == Adjuntos::Carga::ahora ? QStringLiteral("Abrir ") + a.nombre
                                                        : Adjuntos::textoCarga(a, carga),
                        QString(), FormaVidrio::redondeada(4));
        Acceso::activable(celda, [this, c] { pulsar(c); });
    }
}

void Mosaico::cargarCelda(const GeometriaAlbum::Celda& c) {
    const int i = c.indice;
    // Marking the cell ahora makes the next activation open the picture instead of fetching it
    // again. terminadas_ stays false until the callback runs.
    cargas_[i] = Adjuntos::Carga::ahora;
    terminadas_[i] = false;
    // Twice the cell size, rounded up: a 118.5 cell asks for 237.
    const QSize cubrir(int(std::ceil(c.marco.width() * 2)), int(std::ceil(c.marco.height() * 2)));
    Adjuntos::cargarImagen(imagenes_[i], cubrir, this, [this, i](QImage img) {
        // A failed load stores a null image, which paints as the plain fill. No text is drawn,
        // since the cell is already marked ahora.
        cargadas_[i] = std::move(img);
        terminadas_[i] = true;
        update();
    });
}

// A picture that waits for the owner is fetched at its first click; then, as every other, opened.
void Mosaico::pulsar(const GeometriaAlbum::Celda& c) {
    switch (cargas_[c.indice]) {
    case Adjuntos::Carga::alPedir: return cargarCelda(c);
    case Adjuntos::Carga::nunca: return;
    case Adjuntos::Carga::ahora:
        if (abrir_) abrir_(imagenes_[c.indice]);
    }
}

// With no pictures the list is empty, and this returns true.
bool Mosaico::listo() const { return std::all_of(terminadas_.begin(), terminadas_.end(), [](bool b) { return b; }); }

QSize Mosaico::tamanoPara(int anchoMax) const {
    const QSizeF rejilla = GeometriaAlbum::tamano(int(imagenes_.size()));
    qreal ancho = rejilla.width(), alto = rejilla.height();
    for (const FilaArchivo* f : filas_) {
        const QSize t = f->tamanoPara(anchoMax);
        ancho = std::max<qreal>(ancho, t.width());
        // The 6-pixel gap is added only when something sits above. A two-picture grid (148.125
        // high) plus a 40-high row gives 194.125, rounded up to 195.
        alto += (alto > 0 ? 6 : 0) + t.height();
    }
    return QSize(int(std::ceil(ancho)), int(std::ceil(alto)));
}

void Mosaico::disponer(int anchoMax) {
    // Rows start below the grid height rounded up, each at the width its own tamanoPara reports
    // for anchoMax.
    qreal y = std::ceil(GeometriaAlbum::tamano(int(imagenes_.size())).height());
    for (FilaArchivo* f : filas_) {
        if (y > 0) y += 6;
        const QSize t = f->tamanoPara(anchoMax);
        f->setGeometry(0, int(y), t.width(), t.height());
        y += t.height();
    }
}

void Mosaico::paintEvent(QPaintEvent*) {
    if (celdas_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath forma;
    // Clipping to the grid's rounded outline rounds only the outer corners. Each cell is clipped
    // again inside the loop.
    forma.addRoundedRect(QRectF(QPointF(0, 0), GeometriaAlbum::tamano(int(imagenes_.size()))), 10, 10);
    p.setClipPath(forma);
    for (const GeometriaAlbum::Celda& c : celdas_) {
        p.save();
        p.setClipRect(c.marco, Qt::IntersectClip);
        const QImage& img = cargadas_[c.indice];
        if (img.isNull())
            p.fillRect(c.marco, conAlfa(primario(esquema_), 0.08));
        else
            pintarLlenando(p, c.marco, img);
        // Only pictures not being fetched show the reason in their cell.
        if (img.isNull() && cargas_[c.indice] != Adjuntos::Carga::ahora) {
            p.setFont(Tipo::fuente(11, QFont::Medium));
            p.setPen(conAlfa(primario(esquema_), 0.7));
            p.drawText(c.marco.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                       cargas_[c.indice] == Adjuntos::Carga::alPedir ? QStringLiteral("Pulsa para cargarla")
                                                                     : QStringLiteral("No se carga"));
        }
        // The overlay darkens the fourth cell and counts the images left out.
        if (c.mas >= 1) {
            const Paleta pal(esquema_);
            p.fillRect(c.marco, conAlfa(pal.sombra, 128 / 255.0));
            p.setFont(Tipo::fuente(22, QFont::DemiBold));
            p.setPen(pal.sobreSombra);
            p.drawText(c.marco, Qt::AlignCenter, QStringLiteral("+") + QString::number(c.mas));
        }
        p.restore();
    }
}

// The result points into celdas_. Points in the gaps between cells give nullptr.
const GeometriaAlbum::Celda* Mosaico::celdaEn(QPointF punto) const {
    for (const GeometriaAlbum::Celda& c : celdas_)
        if (c.marco.contains(punto)) return &c;
    return nullptr;
}

void Mosaico::mouseReleaseEvent(QMouseEvent* evento) {
    if (evento->button() != Qt::LeftButton) return;
    if (const auto* c = celdaEn(evento->position())) pulsar(*c);
}

bool Mosaico::event(QEvent* evento) {
    if (evento->type() == QEvent::ToolTip) {
        auto* ayuda = static_cast<QHelpEvent*>(evento);
        // Passing the cell rectangle makes the tooltip hide when the pointer leaves that cell.
        // Returning true keeps QWidget from showing the widget-wide tooltip.
        if (const auto* c = celdaEn(ayuda->pos()))
            QToolTip::showText(ayuda->globalPos(),
                               cargas_[c->indice] == Adjuntos::Carga::ahora
                                   ? QStringLiteral("Abrir ") + imagenes_[c->indice].nombre
                                   : Adjuntos::textoCarga(imagenes_[c->indice], cargas_[c->indice]),
                               this, c->marco.toRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(evento);
}
