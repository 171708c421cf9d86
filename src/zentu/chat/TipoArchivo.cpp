/*
 * Turns a file name into a coloured badge and a one-line detail, and draws that badge or a
 * thumbnail in a rounded square. `TipoArchivo::de` is the single lookup behind both: `detalle`
 * takes the badge label and adds a page count, pixel size and byte size, and `FichaTipo::pintar`
 * draws the badge. `Miniatura` asks for a thumbnail each time it is shown and paints the badge
 * until a usable image arrives. A request counter makes sure only the newest result is kept. Both
 * widgets are fixed squares of side `lado`, rounded up to whole pixels.
 */
#include "zentu/chat/TipoArchivo.h"

#include "plataforma/base/Relevo.h"
#include "plataforma/captura/Miniaturas.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace TipoArchivo {
namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// SI units (powers of 1000) with locale formatting: 999999 bytes gets 0 decimals, 1500000 gets 1
// (about "1.5 MB") and 2345000000 gets 2 (about "2.35 GB").
QString tamanoEnBytes(qint64 bytes) {
    // Decimal units, with more digits as the unit grows, the way file sizes are usually shown.
    const int decimales = bytes < 1'000'000 ? 0 : bytes < 1'000'000'000 ? 1 : 2;
    return QLocale().formattedDataSize(bytes, decimales, QLocale::DataSizeSIFormat);
}

}  // namespace

// Trailing slashes are trimmed before the last component is taken, so "dir/a.tar.gz/" gives "gz".
// A name with no dot (lastIndexOf gives -1) and a name whose only dot is first both fail `punto <=
// 0`. A trailing dot ("nota.") gives an empty string through `mid`.
QString extension(const QString& nombre) {
    QString ultimo = nombre;
    while (ultimo.endsWith(QLatin1Char('/'))) ultimo.chop(1);
    ultimo = ultimo.mid(ultimo.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype punto = ultimo.lastIndexOf(QLatin1Char('.'));
    // A hidden file's leading dot (".bashrc") does not start an extension.
    if (punto <= 0) return {};
    return ultimo.mid(punto + 1);
}

// The extension is lower-cased, so "Informe.PDF" finds the pdf row and shows "PDF" in red. An
// unknown extension keeps its first five characters, upper-cased, in grey ("datos.parquet" gives
// "PARQU"). A name with no extension shows "ARCHIVO".
Insignia de(const QString& nombre) {
    const QString e = extension(nombre).toLower();
    struct Fila {
        QStringList extensiones;
        QColor color;
    };
    static const Fila filas[] = {
        {{"pdf"}, rgb(0.91, 0.30, 0.27)},
        {{"xls", "xlsx", "csv", "numbers"}, rgb(0.13, 0.62, 0.38)},
        {{"doc", "docx", "pages", "rtf", "txt", "md"}, rgb(0.24, 0.48, 0.93)},
        {{"ppt", "pptx", "key"}, rgb(0.95, 0.55, 0.18)},
        {{"zip", "rar", "7z"}, rgb(0.5, 0.5, 0.5)},
        {{"mp3", "m4a", "wav", "ogg", "opus"}, rgb(0.60, 0.40, 0.90)},
        {{"mp4", "mov", "webm"}, rgb(0.85, 0.30, 0.60)},
    };
    // The first row whose list holds the extension wins. No extension appears in two rows, so row
    // order only decides the time spent looking.
    for (const Fila& f : filas)
        if (f.extensiones.contains(e)) return {e.toUpper(), f.color};
    const QColor gris = rgb(0.5, 0.5, 0.5);
    if (e.isEmpty()) return {QStringLiteral("ARCHIVO"), gris};
    return {e.left(5).toUpper(), gris};
}

// For a URL that is not a local file, `toLocalFile` is empty, so the name comes from the URL
// itself and no page, pixel or byte part can follow. Page count is asked only of ".pdf" paths.
// When that gives no value, the image size is tried instead, so a PDF that cannot be read may
// still show nothing but its label.
QString detalle(const QUrl& archivo) {
    const QString ruta = archivo.toLocalFile();
    const QFileInfo info(ruta);
    QStringList piezas{de(info.fileName().isEmpty() ? archivo.fileName() : info.fileName()).etiqueta};
    std::optional<int> paginas;
    if (extension(ruta).toLower() == QLatin1String("pdf")) paginas = Miniaturas::paginasPdf(ruta);
    if (paginas) {
        piezas << (*paginas == 1 ? QStringLiteral("1 página") : QString::number(*paginas) + QStringLiteral(" páginas"));
    } else if (const auto tam = Miniaturas::tamanoImagen(ruta)) {
        piezas << QStringLiteral("%1 × %2").arg(tam->width()).arg(tam->height());
    }
    // `isFile` is false for a missing path or a directory, so no size is added then.
    if (info.isFile()) piezas << tamanoEnBytes(info.size());
    return piezas.join(QStringLiteral(" · "));
}

}  // namespace TipoArchivo

// ---------------------------------------------------------------------------------------------

FichaTipo::FichaTipo(QString nombre, qreal lado, QWidget* padre) : QWidget(padre), nombre_(std::move(nombre)), lado_(lado) {
    setAttribute(Qt::WA_TranslucentBackground);
    const int l = int(std::ceil(lado_));
    setFixedSize(l, l);
}

QSize FichaTipo::sizeHint() const { return QSize(int(std::ceil(lado_)), int(std::ceil(lado_))); }

// Corner radius is 22% of the side. The fill is the kind's colour at alpha 0.16 and the outline
// the same colour at 0.35. The outline is inset by half a pixel so the 1-pixel pen falls wholly
// inside the square instead of half outside it.
void FichaTipo::pintar(QPainter& p, const QRectF& cuadro, const QString& nombre) {
    const auto [etiqueta, color] = TipoArchivo::de(nombre);
    const qreal lado = cuadro.width();
    const qreal r = 0.22 * lado;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor relleno = color;
    relleno.setAlphaF(0.16f);
    QPainterPath forma;
    forma.addRoundedRect(cuadro, r, r);
    p.fillPath(forma, relleno);
    QColor borde = color;
    borde.setAlphaF(0.35f);
    p.setPen(QPen(borde, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(cuadro.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);

    // One line, shrinking to 0.6 of its size before it is cut.
    const QRectF zona = cuadro.adjusted(4, 0, -4, 0);
    QFont f = Tipo::fuente(0.24 * lado, QFont::Bold, true);
    // Metrics come from the painter's device when it has one, so widths match the resolution
    // actually painted into.
    const auto medida = [&](const QFont& fu) { return p.device() ? QFontMetricsF(fu, p.device()) : QFontMetricsF(fu); };
    const qreal base = f.pointSizeF();
    const qreal ancho = medida(f).horizontalAdvance(etiqueta);
    // Example: side 40 gives a zone 32 wide and a 9.6 base size. A label 40 wide becomes max(5.76,
    // 9.6·32/40·0.98 ≈ 7.53) ≈ 7.53. The 0.98 leaves a small margin, and `ancho > 0` keeps the
    // division defined.
    if (ancho > zona.width() && ancho > 0) f.setPointSizeF(std::max(base * 0.6, base * zona.width() / ancho * 0.98));
    // Cut only what still does not fit at 0.6; a hair over the edge is rounding, not length.
    const QString texto = medida(f).horizontalAdvance(etiqueta) <= zona.width() + 1
                              ? etiqueta
                              : medida(f).elidedText(etiqueta, Qt::ElideRight, zona.width());
    p.setFont(f);
    p.setPen(color);
    p.drawText(zona, Qt::AlignCenter | Qt::TextSingleLine, texto);
    p.restore();
}

void FichaTipo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    pintar(p, QRectF(0, 0, lado_, lado_), nombre_);
}

// ---------------------------------------------------------------------------------------------

Miniatura::Miniatura(QUrl url, qreal lado, Esquema esquema, QWidget* padre)
    : QWidget(padre), url_(std::move(url)), lado_(lado), esquema_(esquema) {
    setAttribute(Qt::WA_TranslucentBackground);
    const int l = int(std::ceil(lado_));
    setFixedSize(l, l);
}

QSize Miniatura::sizeHint() const { return QSize(int(std::ceil(lado_)), int(std::ceil(lado_))); }

void Miniatura::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    pedir();
}

void Miniatura::pedir() {
    // Each call takes a new number. The reply checks it against `peticion_` so that an older,
    // slower request cannot overwrite a newer one.
    const quint64 numero = ++peticion_;
    const QScreen* s = QGuiApplication::primaryScreen();
    // Without a primary screen a ratio of 2 is assumed. The side in device pixels is at least 1,
    // for example side 40 at ratio 1.5 gives 60.
    const qreal escala = s ? s->devicePixelRatio() : 2;
    const int px = std::max(1, int(std::ceil(lado_ * escala)));
    // A non-local URL leaves `ruta` empty, so no generation runs. The null image keeps the badge,
    // and `intentada` is still emitted.
    const QString ruta = url_.isLocalFile() ? url_.toLocalFile() : QString();
    QPointer<Miniatura> yo(this);
    Relevo::aTrabajador([yo, numero, ruta, px] {
        QImage img = ruta.isEmpty() ? QImage() : Miniaturas::generar(ruta, QSize(px, px));
        // The view may be gone by now.
        Relevo::aPrincipal([yo, numero, img = std::move(img)] {
            // Nothing happens if the widget was destroyed (`yo` is null) or a newer request has
            // started since.
            if (!yo || yo->peticion_ != numero) return;
            yo->imagen_ = img;
            yo->update();
            Q_EMIT yo->intentada();
        });
    });
}

// The scale factor is the larger of the two ratios, so the image covers the square and the excess
// is cropped evenly. Example: a 200×100 image in a 40 square gives f = max(0.2, 0.4) = 0.4 and a
// 100×100 source at x=50, y=0, the middle of the picture. The image must have nonzero size;
// `paintEvent` ensures that before calling.
void Miniatura::pintarImagen(QPainter& p, const QRectF& cuadro, const QImage& imagen, Esquema esquema) {
    const qreal r = 0.18 * cuadro.width();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath forma;
    forma.addRoundedRect(cuadro, r, r);
    p.setClipPath(forma);
    // Scaled to fill: the middle of the picture, cropped to the square's proportions.
    const QSizeF img = imagen.size();
    const double f = std::max(cuadro.width() / img.width(), cuadro.height() / img.height());
    const QSizeF vista(cuadro.width() / f, cuadro.height() / f);
    const QRectF origen((img.width() - vista.width()) / 2, (img.height() - vista.height()) / 2, vista.width(), vista.height());
    p.drawImage(cuadro, imagen, origen);
    // Clipping is turned off before the outline so the hairline is not cut by the rounded clip
    // path.
    p.setClipping(false);
    QColor borde = Paleta(esquema).plena;
    borde.setAlphaF(0.12f);
    p.setPen(QPen(borde, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(cuadro.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    p.restore();
}

// A null or zero-sized image falls back to the badge, which also keeps `pintarImagen` from
// dividing by a zero width.
void Miniatura::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF cuadro(0, 0, lado_, lado_);
    if (imagen_.isNull() || imagen_.width() < 1 || imagen_.height() < 1)
        FichaTipo::pintar(p, cuadro, url_.fileName());
    else
        pintarImagen(p, cuadro, imagen_, esquema_);
}
