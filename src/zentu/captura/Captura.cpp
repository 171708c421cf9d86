/*
 * Renders the program's views off screen into PNG pictures, in two runs. hacer draws the island's
 * states, the link view, chat bubbles, attachments and every settings section, most in both colour
 * schemes; widgets draws the floating cards and sheets of home-screen widgets from a demo snapshot
 * and the real one. Views are never shown: asentar delivers the resize and layout passes that
 * showing would, so geometry is final before rendering. Every picture is drawn on a lienzo at
 * twice its point size and saved by escribir, which replaces the file whole and reports each
 * written name to Captura::alEscribir when set. The static members at the end supply the demo data
 * and the widget sizes.
 */
#include "zentu/captura/Captura.h"

#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "compartido/Instantanea.h"
#include "compartido/VistaAgentesW.h"
#include "compartido/VistaDiaW.h"
#include "plataforma/base/CarpetaPrivada.h"
#include "plataforma/captura/Miniaturas.h"
#include "zentu/ajustes/ModeloAjustes.h"
#include "zentu/ajustes/VistaAjustes.h"
#include "zentu/chat/Burbujas.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/conexion/ModeloEnlace.h"
#include "zentu/escritorio/ModeloDudas.h"
#include "zentu/escritorio/VistaDudasFlotante.h"
#include "compartido/Atajo.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Pildora.h"
#include "zentu/isla/VistaCreditosFlotante.h"
#include "zentu/isla/VistaDiaFlotante.h"
#include "zentu/isla/VistaEnlace.h"

#include <QBoxLayout>
#include <QScrollArea>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QSemaphore>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QUrl>
#include <cmath>
#include <memory>

namespace {

// Device pixel ratio of every picture: a view 100 points wide becomes 200 pixels wide.
constexpr qreal kEscala = 2;

// Dark pictures carry no suffix and light ones end in "-claro", e.g. "isla-hablando" and
// "isla-hablando-claro".
QString sufijo(Esquema e) { return e == Esquema::oscuro ? QString() : QStringLiteral("-claro"); }

// A plain surface behind a picture: one colour, or the island's diagonal backdrop.
class Lamina : public QWidget {
public:
    explicit Lamina(QColor color) : color_(color) {}
    Lamina(QColor desde, QColor hasta) : color_(desde), hasta_(hasta) {}

protected:
    // A gradient from the top-left to the bottom-right corner when a second colour was given,
    // otherwise a flat fill.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF r = rect();
        if (hasta_) {
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, color_);
            g.setColorAt(1, *hasta_);
            p.fillRect(r, g);
        } else {
            p.fillRect(r, color_);
        }
    }

private:
    QColor color_;
    std::optional<QColor> hasta_;
};

// Lays out a view that is never shown (showing would start what the view does on screen, such
// as asking the service): layouts run top-down and each widget gets the resize event it would
// get on showing, which is when scroll areas decide whether they need a bar.
void asentarUnaVez(QWidget& w) {
    // Polishing comes first so style-dependent sizes are known. The pending first resize is then
    // delivered exactly once by clearing its flag before sending, with an invalid old size as on a
    // first show. Recursion skips child windows, which would not be part of this picture.
    w.ensurePolished();
    if (w.testAttribute(Qt::WA_PendingResizeEvent)) {
        w.setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent evento(w.size(), QSize());
        QCoreApplication::sendEvent(&w, &evento);
    }
    if (QLayout* l = w.layout()) l->activate();
    for (QObject* o : w.children())
        if (auto* hijo = qobject_cast<QWidget*>(o); hijo && !hijo->isWindow()) asentarUnaVez(*hijo);
}

void asentar(QWidget& w) {
    // A second pass settles what the layout requests of the first one changed.
    for (int i = 0; i < 2; ++i) {
        asentarUnaVez(w);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // A scroll area sized its content when it was first resized, before the panes it holds were
    // laid out: it measures again, and a second time once it knows whether a bar takes room.
    for (QScrollArea* area : w.findChildren<QScrollArea*>()) {
        QWidget* contenido = area->widget();
        if (!contenido || !area->widgetResizable()) continue;
        // The first pass measures against the largest viewport the area could have, without bars;
        // the second, given an invalid size, uses the viewport's real size after the first resize
        // event let the area decide on bars.
        for (const QSize vista : {area->maximumViewportSize(), QSize()}) {
            const QSize v = vista.isValid() ? vista : area->viewport()->size();
            int alto = contenido->heightForWidth(v.width());
            // heightForWidth answers -1 for content without height-for-width; the size hint's
            // height stands in then.
            if (alto < 0) alto = contenido->sizeHint().height();
            // Never shorter than the viewport, as a resizable area keeps its content.
            contenido->resize(v.width(), std::max(alto, v.height()));
            // A resize event with an unchanged size makes the area recompute its bars against the
            // content's new size.
            QResizeEvent evento(area->size(), area->size());
            QCoreApplication::sendEvent(area, &evento);
        }
    }
    // A last pass lays out whatever the scroll areas' new content sizes changed.
    asentarUnaVez(w);
}

// Writes the picture as "<nombre>.png" into an existing folder, replacing a file of that name
// whole (a reader never sees half a picture). Any failure skips the picture.
void escribir(const QImage& imagen, const QString& carpeta, const QString& nombre) {
    // A null image (such as an empty canvas) or a missing folder writes nothing and does not call
    // alEscribir.
    if (imagen.isNull() || !QFileInfo(carpeta).isDir()) return;
    QSaveFile archivo(QDir(carpeta).filePath(nombre + QStringLiteral(".png")));
    if (!archivo.open(QIODevice::WriteOnly)) return;
    if (!imagen.save(&archivo, "PNG") || !archivo.commit()) return;
    // Reached only after a successful commit; the name is passed without its extension.
    if (Captura::alEscribir) Captura::alEscribir(nombre);
}

QImage lienzo(QSizeF puntos) {
    // Each side is rounded up: 163.3 points gives 326.6 and then 327 pixels. An empty size gives a
    // null image, which every caller treats as "skip".
    const QSize px(int(std::ceil(puntos.width() * kEscala)), int(std::ceil(puntos.height() * kEscala)));
    if (px.isEmpty()) return {};
    QImage imagen(px, QImage::Format_ARGB32_Premultiplied);
    if (imagen.isNull()) return {};
    imagen.setDevicePixelRatio(kEscala);
    // Transparent, so whatever the view leaves unpainted stays clear in the PNG.
    imagen.fill(Qt::transparent);
    return imagen;
}

// Draws the view at the size it has (or asks for) and writes it.
void guardar(QWidget& vista, const QString& carpeta, const QString& nombre) {
    asentar(vista);
    QImage imagen = lienzo(vista.size());
    if (imagen.isNull()) return;
    // Draws at the origin with the window background and all children, from the size asentar left.
    vista.render(&imagen, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    escribir(imagen, carpeta, nombre);
}

// A view whose height follows from its width.
void ajustarAncho(QWidget& w, int ancho) {
    // Width first, then the height the layout needs at that width; when no height-for-width answer
    // exists (0 or less) the size hint's height is used, never below 1 pixel.
    w.setFixedWidth(ancho);
    asentar(w);
    const int alto = w.layout() ? w.layout()->totalHeightForWidth(ancho) : w.heightForWidth(ancho);
    w.setFixedHeight(std::max(1, alto > 0 ? alto : w.sizeHint().height()));
}

// A picture has nothing to scroll: the view grows by what its scroll areas cannot show.
void crecerSinDesplazar(QWidget& w) {
    // Up to three rounds: each lays out, takes the largest overflow of any scroll area's content
    // over its viewport, and grows the view by it, e.g. content 900 high in a 700 viewport adds
    // 200. Growing can change bars and wrapping, hence the repeat; whatever still overflows after
    // three rounds is left.
    for (int intento = 0; intento < 3; ++intento) {
        asentar(w);
        int falta = 0;
        for (QScrollArea* area : w.findChildren<QScrollArea*>())
            if (area->widget()) falta = std::max(falta, area->widget()->height() - area->viewport()->height());
        if (falta <= 0) return;
        w.resize(w.width(), w.height() + falta);
    }
}

void ajustarASuTamano(QWidget& w) {
    asentar(w);
    // The size hint, raised to the minimum size and to at least 1×1 so lienzo never gets an empty
    // size.
    w.resize(w.sizeHint().expandedTo(w.minimumSize()).expandedTo(QSize(1, 1)));
}

// ------------------------------------------------------------------ pictures of `hacer`

void isla(const Captura::EstadoIsla& fila, Esquema esquema, const QString& carpeta) {
    EstadoVoz voz;
    voz.setVisible(true);
    voz.setModoChat(fila.modoChat);
    voz.setVozEnChat(fila.vozEnChat);
    voz.setFase(fila.fase);
    voz.setSilencio(fila.silencio);
    voz.setAviso(fila.aviso);
    voz.nivelBruto = fila.nivelBruto;
    // Steps the state 90 times, with i/30 as argument, before drawing, so the picture shows the
    // state after those steps rather than the one just set.
    for (int i = 0; i < 90; ++i) voz.avanzar(i / 30.0);

    const bool oscuro = esquema == Esquema::oscuro;
    Lamina fondo(oscuro ? QColor::fromRgbF(0.11f, 0.17f, 0.27f) : QColor::fromRgbF(0.93f, 0.95f, 0.98f),
                 oscuro ? QColor::fromRgbF(0.06f, 0.07f, 0.10f) : QColor::fromRgbF(0.85f, 0.88f, 0.93f));
    auto* pildora = new Pildora(voz, &fondo);
    pildora->setEsquema(esquema);
    // Each action of the pill gets a no-op, so none is left empty while it is laid out and drawn.
    for (auto* accion : {&pildora->alSilenciar, &pildora->alTerminar, &pildora->alVerEnChat, &pildora->alContestar,
                         &pildora->alRechazar, &pildora->alNotaDeVoz, &pildora->alConversar})
        *accion = [] {};
    // The backdrop is exactly the pill's size hint, with the pill at its origin.
    const QSize tam = pildora->sizeHint();
    pildora->setGeometry(QRect(QPoint(), tam));
    fondo.resize(tam);
    guardar(fondo, carpeta, fila.nombre + sufijo(esquema));
}

void enlace(const QString& carpeta) {
    ModeloEnlace modelo;
    Lamina fondo(QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    fondo.setPalette(paletaVentana(Esquema::claro));
    auto* capa = new QVBoxLayout(&fondo);
    // No margins, so the picture is the link view at its own size hint.
    capa->setContentsMargins(0, 0, 0, 0);
    capa->addWidget(new VistaEnlace(modelo));
    ajustarASuTamano(fondo);
    guardar(fondo, carpeta, QStringLiteral("enlace"));
}

void burbujas(Esquema esquema, const QString& carpeta) {
    const bool oscuro = esquema == Esquema::oscuro;
    Lamina fondo(oscuro ? QColor::fromRgbF(0.12f, 0.12f, 0.12f) : QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    fondo.setPalette(paletaVentana(esquema));
    auto* capa = new QVBoxLayout(&fondo);
    capa->setContentsMargins(16, 16, 16, 16);
    capa->setSpacing(8);
    // The demo messages are stamped now; each becomes a capture bubble in one column 420 wide, its
    // height following from the text.
    for (const ChatZentu::Mensaje& m : Captura::mensajesDemo(QDateTime::currentDateTime()))
        capa->addWidget(new BurbujaParaCaptura(m, esquema));
    ajustarAncho(fondo, 420);
    guardar(fondo, carpeta, QStringLiteral("burbujas") + sufijo(esquema));
}

// The thumbnail of a file, made on a worker thread; the caller waits at most `espera` ms. A
// late result lands in a box nobody reads any more.
QImage miniatura(const QString& ruta, QSize pixeles, int espera) {
    struct Caja {
        QMutex cerrojo;
        QImage imagen;
        QSemaphore listo;
    };
    // The box is shared between caller and worker, so a worker finishing after the caller returned
    // still writes into live memory. On timeout the caller reads whatever the box holds, a null
    // image if the worker has not stored yet; the mutex keeps that read from overlapping the
    // worker's write.
    auto caja = std::make_shared<Caja>();
    QThreadPool::globalInstance()->start([caja, ruta, pixeles] {
        QImage img = Miniaturas::generar(ruta, pixeles);
        {
            QMutexLocker cierre(&caja->cerrojo);
            caja->imagen = std::move(img);
        }
        caja->listo.release();
    });
    caja->listo.tryAcquire(1, espera);
    QMutexLocker cierre(&caja->cerrojo);
    return caja->imagen;
}

// The thumbnail in a 56-point square with rounded corners, scaled to fill.
class CuadroMiniatura : public QWidget {
public:
    explicit CuadroMiniatura(QImage imagen) : imagen_(std::move(imagen)) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF cuadro(0, 0, 56, 56);
        QPainterPath forma;
        forma.addRoundedRect(cuadro, 10, 10);
        p.setClipPath(forma);
        const QSizeF img = imagen_.size();
        // Cover scaling: f is the larger ratio, so the image fills the square, and the source is
        // the centred part that fits. E.g. a 112×224 image gives f = max(0.5, 0.25) = 0.5 and a
        // 112×112 source starting at y = 56.
        const double f = std::max(cuadro.width() / img.width(), cuadro.height() / img.height());
        const QSizeF vista(cuadro.width() / f, cuadro.height() / f);
        p.drawImage(cuadro, imagen_,
                    QRectF((img.width() - vista.width()) / 2, (img.height() - vista.height()) / 2, vista.width(),
                           vista.height()));
    }

private:
    QImage imagen_;
};

// The thumbnail row's rounded wash of white at 0.06.
class FilaArchivoCaptura : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath forma;
        forma.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(forma, QColor::fromRgbF(1, 1, 1, 0.06f));
    }
};

// A file the thumbnailer can open: the file itself, or, for one carried inside the program, a
// copy of it in the private folder that lives while `copia` does; empty when there is none.
QString enDisco(const QString& ruta, std::unique_ptr<QTemporaryFile>& copia) {
    // A path not starting with ':' is taken as on disk and returned as given. A resource is copied
    // into the private folder, keeping its suffix, and the copy is deleted along with copia. Any
    // failure (no private folder, unreadable resource, failed write or flush) gives an empty path.
    if (!ruta.startsWith(u':')) return ruta;
    QFile dentro(ruta);
    const auto privada = CarpetaPrivada::ruta();
    if (!privada || !dentro.open(QIODevice::ReadOnly)) return {};
    copia = std::make_unique<QTemporaryFile>(*privada + QStringLiteral("/zentu-muestra-XXXXXX.") +
                                             QFileInfo(ruta).suffix());
    if (!copia->open() || copia->write(dentro.readAll()) < 0 || !copia->flush()) return {};
    return copia->fileName();
}

void adjuntos(const QString& carpeta) {
    // Declared here so the temporary copy outlives the thumbnail's making.
    std::unique_ptr<QTemporaryFile> copia;
    const QString ruta = enDisco(Captura::pdfMuestra(), copia);
    // Asked at 112 pixels (56 points × kEscala), so the square stays sharp at ratio 2; a missing
    // file gives a null image.
    const QImage img = !ruta.isEmpty() && QFileInfo(ruta).isFile()
                           ? miniatura(ruta, QSize(int(56 * kEscala), int(56 * kEscala)), Captura::esperaMiniatura)
                           : QImage();

    Lamina fondo(QColor::fromRgbF(0.13f, 0.13f, 0.13f));
    fondo.setPalette(paletaVentana(Esquema::oscuro));
    auto* columna = new QVBoxLayout(&fondo);
    columna->setContentsMargins(20, 20, 20, 20);
    columna->setSpacing(16);

    auto* fichas = new QHBoxLayout;
    fichas->setSpacing(10);
    // One 44-point type chip for each demo name, packed to the left by the stretch.
    for (const QString& n : Captura::nombresAdjuntos()) fichas->addWidget(new FichaTipo(n, 44), 0, Qt::AlignVCenter);
    fichas->addStretch(1);
    columna->addLayout(fichas);

    auto* fila = new FilaArchivoCaptura;
    auto* h = new QHBoxLayout(fila);
    h->setContentsMargins(10, 10, 10, 10);
    h->setSpacing(12);
    // Without a usable thumbnail, the row shows a 56-point chip for nombreSinMiniatura instead.
    if (!img.isNull() && img.width() > 0 && img.height() > 0)
        h->addWidget(new CuadroMiniatura(img), 0, Qt::AlignVCenter);
    else
        h->addWidget(new FichaTipo(Captura::nombreSinMiniatura, 56), 0, Qt::AlignVCenter);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(3);
    // Name and detail both come from ruta, the copy's path when the sample is a resource.
    textos->addWidget(etiqueta(QFileInfo(ruta).fileName(), Tipo::fuente(12.5, QFont::DemiBold), Qt::white, nullptr));
    textos->addWidget(etiqueta(TipoArchivo::detalle(QUrl::fromLocalFile(ruta)), Tipo::fuente(11, QFont::Normal),
                               QColor::fromRgbF(1, 1, 1, 0.55f), nullptr));
    h->addLayout(textos);
    h->setAlignment(textos, Qt::AlignVCenter);
    h->addStretch(1);
    columna->addWidget(fila);

    // Fixed at 460 wide; the height follows from the content.
    ajustarAncho(fondo, 460);
    guardar(fondo, carpeta, QStringLiteral("adjuntos"));
}

void ajustes(Atajos& atajos, EstadoVoz& voz, SeccionAjustes seccion, Esquema esquema, const QString& carpeta) {
    // A demo account and no-op callbacks; the same Atajos and EstadoVoz are shared by every
    // section's picture.
    ModeloAjustes modelo(
        atajos, voz, true, [] { return std::optional<Cuenta>(Captura::cuentaDemo()); }, [] {}, [](bool) {}, [] {});
    modelo.setLlamadas(true);
    // Never shown: showing would ask the service for the calls preference.
    VistaAjustes vista(modelo, seccion, esquema);
    vista.setPalette(paletaVentana(esquema));
    // The size hint first, then growth until no scroll area hides content, since a section can be
    // taller than its hint.
    ajustarASuTamano(vista);
    crecerSinDesplazar(vista);
    // E.g. "ajustes-" + the section's value, with "-claro" for the light scheme.
    guardar(vista, carpeta, QStringLiteral("ajustes-") + Secciones::valor(seccion) + sufijo(esquema));
}

// ------------------------------------------------------------------ pictures of `widgets`

QColor colorLamina(bool oscuro) {
    // The same backdrop serves the cards' pictures and the widget sheets.
    return oscuro ? QColor::fromRgbF(0.16f, 0.2f, 0.3f) : QColor::fromRgbF(0.62f, 0.72f, 0.85f);
}

// The decision card alone on the first demo question, over a model with no pending store; the
// model lives as long as the card.
QWidget* tarjetaDudas(const QJsonArray& preguntas, Esquema esquema) {
    QList<QJsonObject> lista;
    for (const QJsonValue& v : preguntas) lista.append(v.toObject());
    // No store, and 1 as the open question's id, the id of the first demo question.
    auto* modelo = new ModeloDudas(std::nullopt, 1, lista);
    auto* vista = new VistaDudasFlotante(*modelo, [] {}, [] {}, true, 864, esquema);
    // Parented to the view, so whoever deletes the view deletes the model too.
    modelo->setParent(vista);
    return vista;
}

void tarjetas(const QJsonArray& preguntas, bool oscuro, const QString& carpeta) {
    const Esquema esquema = oscuro ? Esquema::oscuro : Esquema::claro;
    Lamina fondo(colorLamina(oscuro));
    fondo.setPalette(paletaVentana(esquema));
    auto* fila = new QHBoxLayout(&fondo);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(0);
    // SetFixedSize makes the backdrop take the layout's size: the decision card on the left, with
    // the credits and day cards stacked to its right, both columns top-aligned.
    fila->setSizeConstraint(QLayout::SetFixedSize);
    fila->addWidget(tarjetaDudas(preguntas, esquema), 0, Qt::AlignTop);
    auto* columna = new QVBoxLayout;
    columna->setSpacing(0);
    columna->addWidget(new VistaCreditosFlotante(Instantanea::ejemplo(), [] {}, esquema), 0, Qt::AlignHCenter);
    columna->addWidget(new VistaDiaFlotante(Instantanea::ejemplo(), [] {}, esquema), 0, Qt::AlignHCenter);
    fila->addLayout(columna);
    fila->setAlignment(columna, Qt::AlignTop);
    ajustarASuTamano(fondo);
    guardar(fondo, carpeta, QStringLiteral("tarjetas-") + (oscuro ? "oscuro" : "claro"));
}

struct Pieza {
    FamiliaW tamano;  // the frame's size
    // Handed to the frame as given, one of the three points below.
    QPointF brillo;
    std::function<void(QPainter&, const QRectF&, const PaletaW&)> contenido;
};

const QPointF kArribaIzquierda(0, 0), kCentro(0.5, 0.5), kAbajoDerecha(1, 1);

// The widget sheet's rows, top to bottom, each left to right.
std::vector<std::vector<Pieza>> filasHoja(const Instantanea& foto) {
    // Each helper copies the snapshot into the painter it returns, so the pieces stay valid after
    // filasHoja returns.
    const auto pendientes = [foto](FamiliaW f) {
        return [foto, f](QPainter& q, const QRectF& r, const PaletaW& p) { VistaPendientesW{foto, f, p}.pintar(q, r); };
    };
    const auto dia = [foto](FamiliaW f) {
        return [foto, f](QPainter& q, const QRectF& r, const PaletaW& p) { VistaDiaW{foto, f, p}.pintar(q, r); };
    };
    const auto agentes = [foto](FamiliaW f, qint64 i) {
        return [foto, f, i](QPainter& q, const QRectF& r, const PaletaW& p) { VistaAgentesW{foto, f, p, i}.pintar(q, r); };
    };
    using F = FamiliaW;
    // Five rows: three small pieces, two medium, two large, then agents at two small and one
    // medium, and one large agents piece.
    return {
        {{F::pequena, kArribaIzquierda, pendientes(F::pequena)},
         {F::pequena, kCentro, [](QPainter& q, const QRectF& r, const PaletaW& p) { VistaHablarW{p}.pintar(q, r); }},
         {F::pequena, kCentro,
          [foto](QPainter& q, const QRectF& r, const PaletaW& p) { VistaCreditosW{foto, p}.pintar(q, r); }}},
        {{F::mediana, kArribaIzquierda, pendientes(F::mediana)}, {F::mediana, kAbajoDerecha, dia(F::mediana)}},
        {{F::grande, kArribaIzquierda, pendientes(F::grande)}, {F::grande, kAbajoDerecha, dia(F::grande)}},
        {{F::pequena, kCentro, agentes(F::pequena, 0)},
         {F::pequena, kCentro, agentes(F::pequena, 1)},
         {F::mediana, kArribaIzquierda, agentes(F::mediana, 0)}},
        {{F::grande, kArribaIzquierda, agentes(F::grande, 0)}},
    };
}

void hoja(const Instantanea& foto, const Captura::Tamanos& tamanos, bool oscuro, const QString& nombre,
          const QString& carpeta) {
    // Two passes over the same rows: the first measures (a row's width is its pieces' widths plus
    // 18 between them, its height the tallest piece; the sheet takes the widest row and sums the
    // rows with 18 between), the second draws at those places inside a 28 margin. With the default
    // sizes the widest row is 164+164+344+36 = 708 and the rows sum to 1252, so the canvas is
    // 764×1308 points, 1528×2616 pixels.
    constexpr qreal margen = 28, espacio = 18;
    const auto filas = filasHoja(foto);
    qreal ancho = 0, alto = 0;
    for (const auto& fila : filas) {
        qreal w = 0, h = 0;
        for (const Pieza& p : fila) {
            // at never misses: every Tamanos here starts from the defaults, which hold all three
            // families.
            const QSizeF t = tamanos.at(p.tamano);
            w += t.width() + (w > 0 ? espacio : 0);
            h = std::max(h, t.height());
        }
        ancho = std::max(ancho, w);
        alto += h + (alto > 0 ? espacio : 0);
    }
    QImage imagen = lienzo(QSizeF(ancho + 2 * margen, alto + 2 * margen));
    if (imagen.isNull()) return;
    QPainter pintor(&imagen);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.fillRect(QRectF(0, 0, ancho + 2 * margen, alto + 2 * margen), colorLamina(oscuro));
    qreal y = margen;
    for (const auto& fila : filas) {
        qreal x = margen, h = 0;
        for (const Pieza& p : fila) {
            const QRectF marco(QPointF(x, y), tamanos.at(p.tamano));
            // The clip to a rounded frame of radius 22 is saved and restored, so it never carries
            // into the next piece.
            pintor.save();
            QPainterPath forma;
            forma.addRoundedRect(marco, 22, 22);
            pintor.setClipPath(forma);
            MarcoW m;
            m.oscuro = oscuro;
            m.brillo = p.brillo;
            m.actualizado = std::nullopt;
            // The content hook's ZonasEnlace is ignored; capturing p by reference holds because
            // m.pintar runs before the loop moves on.
            m.contenido = [&p](QPainter& q, const QRectF& r, const PaletaW& pal, ZonasEnlace*) { p.contenido(q, r, pal); };
            m.pintar(pintor, marco);
            pintor.restore();
            x += marco.width() + espacio;
            h = std::max(h, marco.height());
        }
        y += h + espacio;
    }
    // Painting ends before the image is saved.
    pintor.end();
    escribir(imagen, carpeta, nombre);
}

}  // namespace

// ------------------------------------------------------------------ data

const std::vector<Captura::EstadoIsla>& Captura::estadosIsla() {
    // Each row becomes two pictures, dark and light, named after its first field.
    static const std::vector<EstadoIsla> filas = {
        {QStringLiteral("isla-escuchando"), Fase::escuchando, false, std::nullopt, false, false, 0.6},
        {QStringLiteral("isla-hablando"), Fase::hablando, false, std::nullopt, false, false, 0.6},
        {QStringLiteral("isla-pensando"), Fase::pensando, false, std::nullopt, false, false, 0.6},
        {QStringLiteral("isla-silencio"), Fase::escuchando, true, std::nullopt, false, false, 0.6},
        {QStringLiteral("isla-error"), Fase::reposo, false, QStringLiteral("No te quedan créditos para hablar con Zentu."),
         false, false, 0.6},
        {QStringLiteral("isla-chat"), Fase::reposo, false, std::nullopt, true, false, 0},
        {QStringLiteral("isla-chat-nota"), Fase::escuchando, false, std::nullopt, true, true, 0.6},
    };
    return filas;
}

QList<ChatZentu::Mensaje> Captura::mensajesDemo(const QDateTime& ahora) {
    // Two messages with the same timestamp; the second comes from the named agent.
    return {
        {QStringLiteral("1"), false,
         QStringLiteral("@arquitecto Mira estas tres fotos y dime qué ves en cada una, por favor."), ahora, std::nullopt,
         QString()},
        {QStringLiteral("2"), true, QStringLiteral("Veo una cascada, unas flores y la isla de Zentu."), ahora, std::nullopt,
         QStringLiteral("arquitecto")},
    };
}

const QStringList& Captura::nombresAdjuntos() {
    // Seven names, one type chip each in the attachments picture.
    static const QStringList nombres = {QStringLiteral("a.pdf"),  QStringLiteral("b.xlsx"), QStringLiteral("c.docx"),
                                        QStringLiteral("d.pptx"), QStringLiteral("e.zip"),  QStringLiteral("f.m4a"),
                                        QStringLiteral("g.mov")};
    return nombres;
}

Cuenta Captura::cuentaDemo() {
    // The same demo account on every call, shown by the settings pictures.
    return Cuenta{QStringLiteral("https://app.zentu.ai"), QString(), QStringLiteral("dueno@example.com"),
                  QStringLiteral("Mi Negocio")};
}

QJsonArray Captura::preguntasDemo(const QDateTime& ahora) {
    // created_at is now minus 600, 3600 and 7200 seconds, in UTC ISO form, so the ages the card
    // shows are the same on every run.
    const auto fecha = [&](int segundos) {
        return ahora.toUTC().addSecs(-segundos).toString(Qt::ISODate);
    };
    QJsonObject uno{
        {"id", 1},
        {"agent_name", "reservas"},
        {"question", QStringLiteral("¿Le confirmo la reserva del sábado a la familia Tolmira aunque todavía no ha pagado "
                                    "el depósito?")},
        {"context", QStringLiteral("Pidieron 2 habitaciones del 18 al 20. Dicen que transfieren el lunes.")},
        {"cliente", QStringLiteral("Familia Tolmira")},
        {"options", QJsonArray{QStringLiteral("Sí, confírmala"), QStringLiteral("No, espera el pago"),
                               QStringLiteral("Dale hasta el lunes")}},
        {"created_at", fecha(600)},
    };
    // The second question has no context and no options, the third two options, so the card's
    // pictures cover both cases.
    QJsonObject dos{
        {"id", 2},
        {"agent_name", "ventas"},
        {"question", QStringLiteral("Un cliente pide 10 % de descuento por pagar al contado. ¿Se lo doy?")},
        {"context", QString()},
        {"options", QJsonArray{}},
        {"created_at", fecha(3600)},
    };
    QJsonObject tres{
        {"id", 3},
        {"agent_name", "contador"},
        {"question", QStringLiteral("¿La factura de ayer va con comprobante B01 o B02?")},
        {"context", QString()},
        {"options", QJsonArray{"B01", "B02"}},
        {"created_at", fecha(7200)},
    };
    return {uno, dos, tres};
}

Captura::Tamanos Captura::tamanosPorDefecto() {
    // The size each family's frame takes when no file says otherwise.
    return {{FamiliaW::pequena, {164, 164}}, {FamiliaW::mediana, {344, 164}}, {FamiliaW::grande, {344, 344}}};
}

Captura::Tamanos Captura::tamanosDesde(const std::optional<QByteArray>& json) {
    // A missing value, a parse error or a non-object leaves the defaults untouched.
    Tamanos tamanos = tamanosPorDefecto();
    if (!json) return tamanos;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return tamanos;
    const QJsonObject objeto = doc.object();
    // One value that is not a list of numbers spoils the whole file.
    for (auto it = objeto.begin(); it != objeto.end(); ++it) {
        if (!it->isArray()) return tamanos;
        for (const QJsonValue& v : it->toArray())
            if (!v.isDouble()) return tamanos;
    }
    // Each family takes the first two numbers of its list when both lie in (0, ladoMaximo]; extra
    // elements are ignored and unknown keys play no part. A list [360] or [0, 170] leaves that
    // family at its default.
    for (auto& [familia, tam] : tamanos) {
        const QJsonArray lista = objeto.value(nombreFamilia(familia)).toArray();
        if (lista.size() < 2) continue;
        const double w = lista.at(0).toDouble(), h = lista.at(1).toDouble();
        if (!(w > 0 && w <= ladoMaximo && h > 0 && h <= ladoMaximo)) continue;
        tam = QSizeF(w, h);
    }
    return tamanos;
}

Captura::Tamanos Captura::tamanosDelArchivo() {
    // No path or an unreadable file gives the defaults; otherwise the whole file goes to
    // tamanosDesde.
    const std::optional<QString> ruta = ::Tamanos::archivo();
    if (!ruta) return tamanosPorDefecto();
    QFile archivo(*ruta);
    if (!archivo.open(QIODevice::ReadOnly)) return tamanosPorDefecto();
    return tamanosDesde(archivo.readAll());
}

QString& Captura::pdfMuestra() {
    // A reference to a function-local static, so callers can point it elsewhere before a run; the
    // resource path it starts with is copied to disk by enDisco.
    static QString ruta = QStringLiteral(":/captura/Presupuesto.pdf");
    return ruta;
}

// ------------------------------------------------------------------ the two runs

void Captura::hacer(const QString& carpeta) {
    // Both schemes for every island state, then the pictures drawn in one scheme or in both.
    for (Esquema esquema : {Esquema::oscuro, Esquema::claro})
        for (const EstadoIsla& fila : estadosIsla()) isla(fila, esquema, carpeta);

    enlace(carpeta);

    for (Esquema esquema : {Esquema::oscuro, Esquema::claro}) burbujas(esquema, carpeta);

    adjuntos(carpeta);

    // One Atajos and one EstadoVoz for all the settings pictures, 2 schemes × every section.
    Atajos atajos;
    EstadoVoz voz;
    for (Esquema esquema : {Esquema::oscuro, Esquema::claro})
        for (SeccionAjustes seccion : Secciones::todas) ajustes(atajos, voz, seccion, esquema, carpeta);
}

void Captura::widgets(const QString& carpeta) {
    // Set before any widget is drawn and not reset here.
    CapturaW::activa = true;
    const Tamanos tamanos = tamanosDelArchivo();
    // The questions are stamped once, so both cards' pictures show the same ages.
    const QJsonArray preguntas = preguntasDemo(QDateTime::currentDateTimeUtc());

    for (bool oscuro : {true, false}) tarjetas(preguntas, oscuro, carpeta);

    // The real snapshot as read now, drawn next to the demo one: four sheets, each in dark and
    // light.
    const Instantanea real = Instantanea::leer();
    const std::pair<QString, const Instantanea*> fotos[] = {{QStringLiteral("ejemplo"), &Instantanea::ejemplo()},
                                                            {QStringLiteral("real"), &real}};
    for (const auto& [nombre, foto] : fotos)
        for (bool oscuro : {true, false})
            hoja(*foto, tamanos, oscuro, QStringLiteral("widgets-") + nombre + (oscuro ? "-oscuro" : "-claro"), carpeta);
}
