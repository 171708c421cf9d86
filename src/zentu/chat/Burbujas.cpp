#include "zentu/chat/Burbujas.h"

#include "apariencia/Tipo.h"
#include "compartido/Cifras.h"
#include "apariencia/Colores.h"
#include "plataforma/base/Relevo.h"
#include "plataforma/sesion/Escritorio.h"
#include "zentu/chat/Adjuntos.h"
#include "zentu/chat/Album.h"
#include "zentu/chat/FilaArchivo.h"
#include "zentu/chat/TextoEnLinea.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Vidrio.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QFile>
#include <QSaveFile>
#include <QFontMetricsF>
#include <QHash>
#include <QHelpEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <numbers>

using Colores::conAlfa;

void enTiras(const QRect& zona, const std::function<void(const QRect&)>& pintar) {
    for (int y = zona.top(); y <= zona.bottom(); y += 64)
        pintar(QRect(zona.left(), y, zona.width(), std::min(64, zona.bottom() - y + 1)));
}

// ---------------------------------------------------------------------------------------------

bool Burbuja::seUne(const ChatZentu::Mensaje& u, const ChatZentu::Mensaje& m) {
    return !u.deZentu && !m.deZentu && m.adjunto && !m.adjunto->esAudio && u.adjunto && m.texto.trimmed().isEmpty() &&
           std::abs(u.fecha.msecsTo(m.fecha)) < 10'000;
}

QList<QList<ChatZentu::Mensaje>> Burbuja::agrupar(const QList<ChatZentu::Mensaje>& mensajes) {
    QList<QList<ChatZentu::Mensaje>> grupos;
    for (const ChatZentu::Mensaje& m : mensajes) {
        if (!grupos.isEmpty() && seUne(grupos.last().last(), m)) {
            grupos.last() << m;
            continue;
        }
        grupos << QList<ChatZentu::Mensaje>{m};
    }
    return grupos;
}

QString Burbuja::textoVisible(const ChatZentu::Mensaje& m) {
    if (m.deZentu) return m.texto;
    static const QRegularExpression mencion(QStringLiteral(R"(^\s*@[\w.\-áéíóúñ]+\s+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QString t = m.texto;
    return t.replace(mencion, QString());
}

namespace {

const QFont& fuenteTexto() {
    static const QFont f = Tipo::fuente(13, QFont::Normal);
    return f;
}

// The browser over a bubble's text: the wheel goes on to the list.
class NavegadorBurbuja : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    void wheelEvent(QWheelEvent* evento) override { evento->ignore(); }
};

}  // namespace

TextoBurbuja::TextoBurbuja(const QString& texto, const QColor& tinta, const QColor& seleccion, QWidget* padre)
    : QWidget(padre), tinta_(tinta), seleccion_(seleccion) {
    setFont(fuenteTexto());
    Acceso::rol(this, QAccessible::StaticText);
    poner(texto);
}

TextoBurbuja::~TextoBurbuja() {
    // The browser shows the document: it goes first.
    delete navegador_;
}

void TextoBurbuja::poner(const QString& texto) {
    quitarNavegador();
    if (!doc_) {
        doc_ = new QTextDocument(this);
        doc_->setUndoRedoEnabled(false);
        doc_->setDocumentMargin(0);
        doc_->setDefaultFont(fuenteTexto());
        QTextOption opcion = doc_->defaultTextOption();
        // A long address or token breaks anywhere rather than running out of the bubble.
        opcion.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        doc_->setDefaultTextOption(opcion);
        simple_ = true;
    } else {
        // The old text's layout goes first: kept, it would lay the new text out at the old width
        // before it is measured at the new one. The document makes a new one when next asked.
        doc_->setDocumentLayout(nullptr);
    }
    // Text without a mark of inline styling goes in as it is, as its rich text would have put it
    // (a line feed breaks the line within the paragraph): reading markup is most of the cost of
    // a plain message.
    static const QRegularExpression marcas(QStringLiteral("[\\\\`\\[*_~]"));
    const bool simple = !texto.contains(marcas);
    if (!simple) {
        doc_->setHtml(Burbuja::html(texto, tinta_));
    } else {
        QString linea = texto;
        // Over a plain text (or none), the one paragraph in the default format takes the new one
        // in place: clearing the document would build its frame and formats again for nothing.
        if (!simple_) doc_->clear();
        QTextCursor cursor(doc_);
        cursor.select(QTextCursor::Document);
        cursor.insertText(linea.replace(QLatin1Char('\n'), QChar::LineSeparator));
    }
    simple_ = simple;
    // The text's shaped glyphs are kept: otherwise every paint and every measure at another width
    // shapes the whole text again.
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) b.layout()->setCacheEnabled(true);
    ideal_.olvidar();
    alto_.olvidar();
    dispuesto_ = false;
    // What a screen reader reads of it before the browser exists.
    setAccessibleName(doc_->toPlainText());
    update();
}

void TextoBurbuja::quitarNavegador() {
    delete navegador_;
    navegador_ = nullptr;
    pasando_ = reenviando_ = false;
}

QString TextoBurbuja::toPlainText() const { return doc_->toPlainText(); }

QTextBrowser* TextoBurbuja::activar() {
    if (navegador_) return navegador_;
    auto* b = new NavegadorBurbuja(this);
    b->setFrameShape(QFrame::NoFrame);
    b->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    b->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    b->setOpenLinks(false);
    b->setOpenExternalLinks(false);
    b->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    b->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // Read as the text it shows; a click gives it the keyboard (to copy), Tab does not stop at it.
    b->setFocusPolicy(Qt::ClickFocus);
    b->setAccessibleName(accessibleName());
    b->setContextMenuPolicy(Qt::DefaultContextMenu);
    b->setFont(fuenteTexto());
    b->viewport()->setAutoFillBackground(false);
    b->setAttribute(Qt::WA_TranslucentBackground);
    QPalette p = b->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Text, tinta_);
    p.setColor(QPalette::WindowText, tinta_);
    p.setColor(QPalette::Highlight, seleccion_);
    p.setColor(QPalette::HighlightedText, tinta_);
    b->setPalette(p);
    b->setGeometry(rect());
    b->setDocument(doc_);
    connect(b, &QTextBrowser::anchorClicked, this, &TextoBurbuja::anchorClicked);
    navegador_ = b;
    b->show();
    return b;
}

void TextoBurbuja::pasar(QEvent* evento) {
    // What the browser leaves comes back up to this widget, its parent: it goes on up from here.
    if (pasando_) {
        evento->ignore();
        return;
    }
    pasando_ = true;
    QWidget* destino = activar()->viewport();
    bool aceptado = false;
    if (evento->type() == QEvent::ContextMenu) {
        auto* e = static_cast<QContextMenuEvent*>(evento);
        QContextMenuEvent copia(e->reason(), e->pos(), e->globalPos(), e->modifiers());
        QCoreApplication::sendEvent(destino, &copia);
        aceptado = copia.isAccepted();
    } else {
        auto* e = static_cast<QMouseEvent*>(evento);
        QMouseEvent copia(e->type(), e->position(), e->scenePosition(), e->globalPosition(), e->button(), e->buttons(),
                          e->modifiers(), e->pointingDevice());
        QCoreApplication::sendEvent(destino, &copia);
        aceptado = copia.isAccepted();
    }
    pasando_ = false;
    evento->setAccepted(aceptado);
}

void TextoBurbuja::enterEvent(QEnterEvent* evento) {
    QWidget::enterEvent(evento);
    activar();
}

// Once the browser is there it gets the pointer itself; what reaches this widget then is what the
// browser left, and it goes on up. Only a press that came before the browser is handed on, with
// the moves and the release that follow it.
void TextoBurbuja::mousePressEvent(QMouseEvent* evento) {
    if (navegador_ && !reenviando_) return evento->ignore();
    reenviando_ = true;
    pasar(evento);
}

void TextoBurbuja::mouseMoveEvent(QMouseEvent* evento) {
    if (!reenviando_) return evento->ignore();
    pasar(evento);
}

void TextoBurbuja::mouseReleaseEvent(QMouseEvent* evento) {
    if (!reenviando_) return evento->ignore();
    pasar(evento);
    if (evento->buttons() == Qt::NoButton) reenviando_ = false;
}

void TextoBurbuja::mouseDoubleClickEvent(QMouseEvent* evento) {
    if (!reenviando_) return evento->ignore();
    pasar(evento);
}

void TextoBurbuja::contextMenuEvent(QContextMenuEvent* evento) {
    if (navegador_) return evento->ignore();
    pasar(evento);
}

void TextoBurbuja::resizeEvent(QResizeEvent* evento) {
    QWidget::resizeEvent(evento);
    if (navegador_) navegador_->setGeometry(rect());
}

bool TextoBurbuja::yaCabe(int ancho) const {
    // Laid out wider, left-to-right text that is no wider than `ancho` breaks into the same lines
    // and draws the same: laying it out again would only shape it again.
    if (doc_->textWidth() < ancho || doc_->idealWidth() > ancho) return false;
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        const Qt::Alignment lado = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (b.textDirection() != Qt::LeftToRight || (lado & ~Qt::AlignLeft)) return false;
    }
    return true;
}

void TextoBurbuja::paintEvent(QPaintEvent* evento) {
    if (navegador_) return;
    if (doc_->textWidth() != width() && !yaCabe(width())) doc_->setTextWidth(width());
    dispuesto_ = true;
    QPainter p(this);
    QAbstractTextDocumentLayout::PaintContext contexto;
    contexto.palette.setColor(QPalette::Text, tinta_);
    contexto.clip = QRectF(evento->rect());
    p.setClipRect(evento->rect());
    doc_->documentLayout()->draw(&p, contexto);
}

void TextoBurbuja::devolverAncho() const {
    if (navegador_ && doc_->textWidth() != navegador_->viewport()->width())
        doc_->setTextWidth(navegador_->viewport()->width());
}

void TextoBurbuja::disponer(int ancho) const {
    // Laid out already at a width its lines fit within `ancho` (a list that measures its bubbles
    // with and without its scroll bar's room): the same lines, kept.
    if (!dispuesto_ || !yaCabe(ancho)) doc_->setTextWidth(ancho);
    dispuesto_ = true;
}

int TextoBurbuja::anchoIdeal(int anchoMax) const {
    if (const int* hecho = ideal_.buscar(anchoMax)) return *hecho;
    disponer(anchoMax);
    const int ideal = ideal_.poner(anchoMax, std::min(anchoMax, int(std::ceil(doc_->idealWidth())) + 1));
    // At its ideal width the text breaks into the same lines: its height is known already.
    alto_.poner(ideal, int(std::ceil(doc_->size().height())));
    devolverAncho();
    return ideal;
}

int TextoBurbuja::altoPara(int ancho) const {
    if (const int* hecho = alto_.buscar(ancho)) return *hecho;
    disponer(ancho);
    const int alto = alto_.poner(ancho, int(std::ceil(doc_->size().height())));
    devolverAncho();
    return alto;
}

QString Burbuja::principio(const QString& texto) {
    if (texto.size() <= kMaximoTexto) return texto;
    qsizetype corte = kMaximoTexto;
    // A line break or a space in the last stretch makes a cleaner end than the middle of a word.
    const QStringView cola = QStringView(texto).left(kMaximoTexto);
    for (qsizetype i = kMaximoTexto - 1; i >= kMaximoTexto - 300; --i)
        if (cola[i] == QLatin1Char('\n')) {
            corte = i;
            break;
        }
    if (corte == kMaximoTexto)
        for (qsizetype i = kMaximoTexto - 1; i >= kMaximoTexto - 80; --i)
            if (cola[i].isSpace()) {
                corte = i;
                break;
            }
    if (corte == kMaximoTexto && texto[corte - 1].isHighSurrogate()) --corte;
    QString r = texto.left(corte);
    while (!r.isEmpty() && r.back().isSpace()) r.chop(1);
    return r + QStringLiteral("…");
}

QString Burbuja::html(const QString& texto, const QColor& tinta) {
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + enLinea(texto, tinta) +
           QStringLiteral("</span>");
}

Burbuja::Burbuja(ChatZentu::Mensaje m, QList<ChatZentu::Mensaje> album, Abrir abrir, Esquema esquema, QWidget* padre)
    : QWidget(padre), abrir_(std::move(abrir)), esquema_(esquema) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    poner(std::move(m), std::move(album));
}

void Burbuja::poner(ChatZentu::Mensaje m, QList<ChatZentu::Mensaje> album) {
    m_ = std::move(m);
    album_ = std::move(album);
    autor_.clear();
    if (m_.deZentu && !m_.autor.isEmpty() && m_.autor.toLower() != QLatin1String("zentu")) autor_ = m_.autor;
    cache_.olvidar();
    // What it showed of another message goes (an attachment, the fold of a long text); the text's
    // own view is kept and given the new text.
    delete area_;
    area_ = nullptr;
    delete pliegue_;
    pliegue_ = nullptr;
    textoAcotado_ = false;
    ponerArea();

    const Paleta pal(esquema_);
    const QString visible = textoVisible(m_);
    if (visible.isEmpty()) {
        delete texto_;
        texto_ = nullptr;
    } else {
        const QString muestra = principio(visible);
        if (texto_) {
            texto_->poner(muestra);
        } else {
            texto_ = new TextoBurbuja(muestra, pal.tinta, conAlfa(pal.lima, 0.45), this);
            connect(texto_, &TextoBurbuja::anchorClicked, this, [](const QUrl& url) {
                const QString tipo = url.scheme().toLower();
                if (tipo == QLatin1String("http") || tipo == QLatin1String("https") || tipo == QLatin1String("mailto"))
                    Escritorio::actual().abrirUrl(url);
            });
        }
        if (visible.size() > kMaximoTexto)
            pliegue_ = new PliegueTexto(visible, m_.id, muestra.size() - 1, esquema_, this);
    }
    // A bubble used again has been on screen, at the list's width: what it shows now is placed
    // at once, and children made for it show with it. That holds while its list is off screen
    // too (the chat closed during a burst): its size may well not change, and nothing else would
    // place the new text, which kept the old one's height and lost its last lines. (A new one is
    // placed when it is sized.)
    if (isVisible() || testAttribute(Qt::WA_WState_Created)) {
        for (QWidget* w : {area_, static_cast<QWidget*>(texto_), static_cast<QWidget*>(pliegue_)})
            if (w && w->isHidden()) w->show();
        aplicar();
    }
    updateGeometry();
}

void Burbuja::vaciar() {
    delete area_;
    area_ = nullptr;
    delete pliegue_;
    pliegue_ = nullptr;
    if (texto_) texto_->setAccessibleName(QString());
    m_ = {};
    album_.clear();
    autor_.clear();
    cache_.olvidar();
}

void Burbuja::ponerArea() {
    const auto abrirUno = [this](const ChatZentu::Adjunto& a) {
        if (abrir_) abrir_(a);
    };
    if (album_.size() >= 2) {
        QList<ChatZentu::Adjunto> adjuntos;
        for (const ChatZentu::Mensaje& x : album_)
            if (x.adjunto) adjuntos << *x.adjunto;
        area_ = new Mosaico(adjuntos, esquema_, abrirUno, this);
        textoAcotado_ = true;
    } else if (m_.adjunto) {
        const ChatZentu::Adjunto a = *m_.adjunto;
        if (a.esImagen) {
            auto* img = new ImagenAdjunta(a, esquema_, [abrirUno, a] { abrirUno(a); }, this);
            img->alFallar = [this, a] {
                ponerFila(a);
                if (isVisible()) area_->show();
                aplicar();
                updateGeometry();
            };
            area_ = img;
        } else {
            ponerFila(a);
        }
    }
}

void Burbuja::ponerFila(const ChatZentu::Adjunto& a) {
    auto* fila = new FilaArchivo(a, esquema_, this);
    connect(fila, &QAbstractButton::clicked, this, [this, a] {
        if (abrir_) abrir_(a);
    });
    if (area_) area_->deleteLater();
    area_ = fila;
    cache_.olvidar();
}

bool Burbuja::imagenesListas() const {
    if (auto* img = qobject_cast<ImagenAdjunta*>(area_)) return img->estado() != ImagenAdjunta::Estado::cargando;
    if (auto* mos = qobject_cast<Mosaico*>(area_)) return mos->listo();
    return true;
}

Burbuja::Disposicion Burbuja::calcular(int ancho) const {
    if (const Disposicion* hecha = cache_.buscar(ancho)) return *hecha;
    Disposicion d;
    const int maxBurbuja = std::max(60, ancho - 48);
    const int maxInterior = maxBurbuja - 24;
    int anchoInterior = 0;
    QList<QSize> partes;
    QSize tamAutor, tamArea, tamTexto;
    QFont fAutor = Tipo::fuente(11, QFont::DemiBold);
    if (!autor_.isEmpty()) {
        const QFontMetricsF fm(fAutor);
        tamAutor = QSize(std::min(maxInterior, int(std::ceil(fm.horizontalAdvance(autor_)))), int(std::ceil(fm.height())));
    }
    if (area_) {
        if (auto* mos = qobject_cast<Mosaico*>(area_))
            tamArea = mos->tamanoPara(maxInterior);
        else if (auto* fila = qobject_cast<FilaArchivo*>(area_))
            tamArea = fila->tamanoPara(maxInterior);
        else
            tamArea = area_->size();
    }
    QSize tamPliegue;
    if (texto_) {
        const int maxTexto = textoAcotado_ ? std::min(240, maxInterior) : maxInterior;
        int anchoTexto = texto_->anchoIdeal(maxTexto);
        if (pliegue_) {
            tamPliegue = pliegue_->tamanoPara(maxTexto);
            anchoTexto = std::max(anchoTexto, tamPliegue.width());
        }
        tamTexto = QSize(anchoTexto, texto_->altoPara(anchoTexto));
    }
    for (const QSize& t : {tamAutor, tamArea, tamTexto, tamPliegue}) anchoInterior = std::max(anchoInterior, t.width());
    const int anchoBurbuja = anchoInterior + 24;
    const int x0 = m_.deZentu ? 0 : ancho - anchoBurbuja;
    int y = 8;
    const auto poner = [&](const QSize& t, QRect& destino) {
        if (t.isEmpty()) return;
        if (y > 8) y += 6;
        destino = QRect(x0 + 12, y, t.width(), t.height());
        y += t.height();
    };
    poner(tamAutor, d.autor);
    poner(tamArea, d.area);
    poner(tamTexto, d.texto);
    poner(tamPliegue, d.pliegue);
    d.alto = y + 8;
    d.burbuja = QRectF(x0, 0, anchoBurbuja, d.alto);
    return cache_.poner(ancho, d);
}

int Burbuja::heightForWidth(int ancho) const { return calcular(ancho).alto; }

QSize Burbuja::sizeHint() const {
    // Before it has a width of its own, the width its list will give it: measured there, the
    // layout that follows finds the text already laid out at that width.
    int ancho = width();
    if (ancho <= 0 && parentWidget()) {
        const QMargins m = parentWidget()->layout() ? parentWidget()->layout()->contentsMargins() : QMargins();
        ancho = parentWidget()->width() - m.left() - m.right();
    }
    if (ancho <= 0) ancho = 380;
    return QSize(ancho, calcular(ancho).alto);
}

void Burbuja::aplicar() {
    const Disposicion d = calcular(width());
    burbuja_ = d.burbuja;
    if (area_) {
        area_->setGeometry(d.area);
        if (auto* mos = qobject_cast<Mosaico*>(area_)) mos->disponer(d.area.width());
    }
    if (texto_) texto_->setGeometry(d.texto);
    if (pliegue_) pliegue_->setGeometry(d.pliegue);
    if (height() != d.alto) setFixedHeight(d.alto);
    update();
}

void Burbuja::resizeEvent(QResizeEvent* evento) {
    QWidget::resizeEvent(evento);
    aplicar();
}

namespace {

// The bubble's shape: a rounded rectangle of radius 16 filled with `relleno` and, for the owner's
// bubbles, a hairline `trazo` inside its edge.
void pintarForma(QPainter& p, const QRectF& r, const QColor& relleno, std::optional<QColor> trazo) {
    QPainterPath forma;
    forma.addRoundedRect(r, 16, 16);
    p.fillPath(forma, relleno);
    if (!trazo) return;
    p.setPen(QPen(*trazo, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
}

// The four rounded corners of that shape, drawn once per look as one 32 × 32 circle; a bubble is
// then its corners and straight bands, copied and filled at every repaint of the list instead of
// rasterising its whole outline each time.
const QImage& esquinas(const QColor& relleno, std::optional<QColor> trazo, qreal dpr) {
    static QHash<QString, QImage> hechas;
    const QString clave = relleno.name(QColor::HexArgb) + (trazo ? trazo->name(QColor::HexArgb) : QString()) +
                          QString::number(dpr);
    auto i = hechas.find(clave);
    if (i != hechas.end()) return *i;
    QImage img(QSize(32, 32) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    pintarForma(p, QRectF(0, 0, 32, 32), relleno, trazo);
    p.end();
    return *hechas.insert(clave, img);
}

}  // namespace

void Burbuja::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Paleta pal(esquema_);
    const Disposicion& d = calcular(width());
    const bool oscuro = esquema_ == Esquema::oscuro;
    const QColor relleno = m_.deZentu ? conAlfa(pal.tinta, 0.09) : conAlfa(pal.lima, oscuro ? 0.16 : 0.24);
    const std::optional<QColor> trazo =
        m_.deZentu ? std::nullopt : std::optional<QColor>(conAlfa(pal.lima, oscuro ? 0.35 : 0.6));
    const QRect r = d.burbuja.toRect();
    if (QRectF(r) != d.burbuja || r.width() < 32 || r.height() < 32) {
        p.setRenderHint(QPainter::Antialiasing);
        pintarForma(p, d.burbuja, relleno, trazo);
    } else {
        const qreal dpr = devicePixelRatioF();
        const QImage& e = esquinas(relleno, trazo, dpr);
        const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
        for (const QPoint esquina : {QPoint(0, 0), QPoint(16, 0), QPoint(0, 16), QPoint(16, 16)})
            p.drawImage(QRectF(x + (esquina.x() ? w - 16 : 0), y + (esquina.y() ? h - 16 : 0), 16, 16), e,
                        QRectF(QPointF(esquina) * dpr, QSizeF(16, 16) * dpr));
        for (const QRect& banda :
             {QRect(x + 16, y, w - 32, h), QRect(x, y + 16, 16, h - 32), QRect(x + w - 16, y + 16, 16, h - 32)})
            enTiras(banda, [&](const QRect& tira) { p.fillRect(tira, relleno); });
        if (trazo) {
            p.fillRect(QRect(x + 16, y, w - 32, 1), *trazo);
            p.fillRect(QRect(x + 16, y + h - 1, w - 32, 1), *trazo);
            for (const QRect& linea : {QRect(x, y + 16, 1, h - 32), QRect(x + w - 1, y + 16, 1, h - 32)})
                enTiras(linea, [&](const QRect& tira) { p.fillRect(tira, *trazo); });
        }
    }
    p.setRenderHint(QPainter::Antialiasing);
    if (!autor_.isEmpty()) {
        const QFont f = Tipo::fuente(11, QFont::DemiBold);
        p.setFont(f);
        p.setPen(conAlfa(pal.tinta, 0.55));
        p.drawText(QRectF(d.autor).adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(f).elidedText(autor_, Qt::ElideRight, d.autor.width() + 1));
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

const QFont& fuenteAviso() {
    static const QFont f = Tipo::fuente(11, QFont::Normal);
    return f;
}

const QFont& fuenteEnlace() {
    static const QFont f = [] {
        QFont g = Tipo::fuente(11.5, QFont::DemiBold);
        g.setUnderline(true);
        return g;
    }();
    return f;
}

// The links under a folded message: underlined text in the ink colour, a point of room above and
// below and two to the right of the text.
BotonEnlace* enlace(const QString& texto, QColor tinta, QWidget* padre) {
    return new BotonEnlace(texto, fuenteEnlace(), tinta, QMargins(0, 1, 2, 1), Qt::AlignLeft, padre);
}

constexpr int kEntreLineas = 4;
constexpr int kEntreEnlaces = 14;

}  // namespace

PliegueTexto::PliegueTexto(QString entero, QString id, qsizetype mostrados, Esquema esquema, QWidget* padre)
    : QWidget(padre), entero_(std::move(entero)), id_(std::move(id)), aviso_(aviso(mostrados, entero_.size())),
      esquema_(esquema) {
    const QColor tinta = Paleta(esquema_).tinta;
    abrir_ = enlace(QStringLiteral("Abrir entero"), tinta, this);
    abrir_->setToolTip(QStringLiteral("Abrir el mensaje entero en el editor de textos"));
    copiar_ = enlace(QStringLiteral("Copiar entero"), tinta, this);
    copiar_->setToolTip(QStringLiteral("Copiar el mensaje entero al portapapeles"));
    connect(abrir_, &QAbstractButton::clicked, this, &PliegueTexto::abrir);
    connect(copiar_, &QAbstractButton::clicked, this, &PliegueTexto::copiar);
    colocar();
}

QString PliegueTexto::cifra(qsizetype n) { return Cifras::conPuntos(n, 5); }

QString PliegueTexto::aviso(qsizetype mostrados, qsizetype total) {
    return QStringLiteral("Mensaje largo: aquí ves %1 de %2 caracteres.").arg(cifra(mostrados), cifra(total));
}

QSize PliegueTexto::tamanoPara(int anchoMax) const {
    const QFontMetrics fm(fuenteAviso());
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(40, anchoMax), 10000), Qt::TextWordWrap, aviso_);
    const int enlaces = abrir_->width() + kEntreEnlaces + copiar_->width();
    const int ancho = std::min(std::max(40, anchoMax), std::max(r.width(), enlaces));
    return QSize(ancho, r.height() + kEntreLineas + std::max(abrir_->height(), copiar_->height()));
}

void PliegueTexto::colocar() {
    const QFontMetrics fm(fuenteAviso());
    const int altoAviso = fm.boundingRect(QRect(0, 0, std::max(40, width()), 10000), Qt::TextWordWrap, aviso_).height();
    abrir_->move(0, altoAviso + kEntreLineas);
    copiar_->move(abrir_->width() + kEntreEnlaces, altoAviso + kEntreLineas);
}

void PliegueTexto::resizeEvent(QResizeEvent* evento) {
    QWidget::resizeEvent(evento);
    colocar();
}

void PliegueTexto::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(fuenteAviso());
    p.setPen(conAlfa(Paleta(esquema_).tinta, 0.6));
    p.drawText(QRect(0, 0, width(), abrir_->y()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, aviso_);
}

void PliegueTexto::copiar() {
    QGuiApplication::clipboard()->setText(entero_);
    static_cast<BotonEnlace*>(copiar_)->setTexto(QStringLiteral("Copiado"));
}

void PliegueTexto::abrir() {
    const QString carpeta = Adjuntos::carpeta();
    auto fallo = [this] {
        aviso_ = QStringLiteral("No se pudo abrir el mensaje entero: cópialo.");
        update();
    };
    if (carpeta.isEmpty()) return fallo();
    const QString ruta = carpeta + QLatin1Char('/') + Adjuntos::nombreSeguro(QStringLiteral("mensaje-") + id_) +
                         QStringLiteral(".txt");
    // Megabytes of text are written away from the main thread; the file opens once it is whole.
    QPointer<PliegueTexto> yo(this);
    Relevo::aTrabajador([yo, ruta, texto = entero_, fallo] {
        QSaveFile f(ruta);
        const bool ok = f.open(QIODevice::WriteOnly) && f.write(texto.toUtf8()) >= 0 && f.commit() &&
                        QFile::setPermissions(ruta, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Relevo::aPrincipal([yo, ruta, ok, fallo] {
            if (!yo) return;
            if (!ok) return fallo();
            Escritorio::actual().abrirArchivo(ruta, yo, [fallo](bool abierto) {
                if (!abierto) fallo();
            });
        });
    });
}

// ---------------------------------------------------------------------------------------------

BurbujaParaCaptura::BurbujaParaCaptura(ChatZentu::Mensaje m, Esquema esquema, QWidget* padre)
    : Burbuja(std::move(m), {}, [](const ChatZentu::Adjunto&) {}, esquema, padre) {}
