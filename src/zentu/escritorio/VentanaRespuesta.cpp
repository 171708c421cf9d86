#include "zentu/escritorio/VentanaRespuesta.h"

#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/BotonPrimario.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Vidrio.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {

using Colores::conOpacidad;


constexpr double kMargen = 16;   // on either side of the content
constexpr double kEntre = 4;     // between the title of what is answered and its text
constexpr double kBajoTexto = 10;  // between that text and the field

// The cards' face, sized in points of the card (pixels).
QFont fuenteEnPixeles(int pixeles, QFont::Weight peso) {
    QFont f = Tipo::fuente(pixeles, peso);
    f.setPixelSize(pixeles);
    return f;
}
QFont fuenteAsunto() { return fuenteEnPixeles(13, QFont::DemiBold); }
QFont fuenteTexto() { return fuenteEnPixeles(12, QFont::Normal); }

// `texto` broken into the lines it takes at `ancho` (at words, as a label wraps it), at most
// `maximo` of them, the last one ending in "…" when the text goes on.
QStringList lineas(const QString& texto, const QFont& fuente, double ancho, int maximo) {
    QStringList fuera;
    const QFontMetricsF fm(fuente);
    for (const QString& parrafo : texto.split(QLatin1Char('\n'))) {
        QTextLayout capa(parrafo, fuente);
        QTextOption opcion;
        opcion.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        capa.setTextOption(opcion);
        capa.beginLayout();
        for (QTextLine l = capa.createLine(); l.isValid(); l = capa.createLine()) {
            l.setLineWidth(ancho);
            if (fuera.size() == maximo) {
                fuera.last() = fm.elidedText(fuera.last() + QStringLiteral(" …"), Qt::ElideRight, ancho);
                if (!fuera.last().endsWith(QChar(0x2026))) fuera.last() += QChar(0x2026);
                capa.endLayout();
                return fuera;
            }
            fuera << parrafo.mid(l.textStart(), l.textLength()).trimmed();
        }
        capa.endLayout();
    }
    return fuera;
}

double anchoTexto() { return VentanaRespuesta::kAncho - 2 * kMargen; }

constexpr double kAltoFila = 34;  // the field's and the button's height
constexpr double kRadio = 10;

QFont fuenteCampo() { return fuenteEnPixeles(13, QFont::Normal); }
QFont fuenteBoton() { return fuenteEnPixeles(13, QFont::DemiBold); }

// What is answered above the field, then the field and the send button in one row.
QWidget* construirContenido(const Pendientes::PedidoRespuesta& pedido, Esquema esquema) {
    auto* contenido = new QWidget;
    auto* columna = new QVBoxLayout(contenido);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);

    const Paleta pal(esquema);
    const QColor tinta = pal.tinta;
    auto etiqueta = [&](const QString& nombre, const QStringList& texto, const QFont& f, double opacidad) {
        auto* l = new QLabel(texto.join(QLatin1Char('\n')), contenido);
        l->setObjectName(nombre);
        l->setFont(f);
        l->setTextFormat(Qt::PlainText);
        l->setContentsMargins(int(kMargen), 0, int(kMargen), 0);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(tinta.red(), tinta.green(), tinta.blue(), int(255 * opacidad)));
        l->setPalette(p);
        columna->addWidget(l);
        return l;
    };
    if (!pedido.asunto.isEmpty()) etiqueta(QStringLiteral("asunto"), lineas(pedido.asunto, fuenteAsunto(), anchoTexto(), 2), fuenteAsunto(), 1.0);
    if (!pedido.texto.isEmpty()) {
        if (!pedido.asunto.isEmpty()) columna->addSpacing(int(kEntre));
        etiqueta(QStringLiteral("texto"), lineas(pedido.texto, fuenteTexto(), anchoTexto(), VentanaRespuesta::kLineasTexto),
                 fuenteTexto(), 0.7);
    }
    if (!pedido.asunto.isEmpty() || !pedido.texto.isEmpty()) columna->addSpacing(int(kBajoTexto));

    auto* filaCampo = new QWidget(contenido);
    auto* fila = new QHBoxLayout(filaCampo);
    fila->setContentsMargins(16, 4, 16, 18);
    fila->setSpacing(8);
    columna->addWidget(filaCampo);
    columna->addStretch(1);

    // One line of text on a faint rounded fill with a hairline, as tall as the button beside it.
    const QFont fCampo = fuenteCampo();
    const double alto = std::ceil(QFontMetricsF(fCampo).lineSpacing()) + 2;
    auto [fondo, campo] = FondoCampo::conCampo(kRadio, conOpacidad(tinta, 0.07), 10, (kAltoFila - alto) / 2, 1, 1, fCampo,
                                               tinta, filaCampo);
    fondo->borde = conOpacidad(tinta, 0.16);
    campo->setObjectName(QStringLiteral("campo"));
    // Kept to its line as the text goes on: it moves along with the cursor instead of wrapping
    // out of sight.
    campo->setLineWrapMode(QPlainTextEdit::NoWrap);
    campo->setPlaceholderText(pedido.marcador);
    // Named as its placeholder says, and described by the key that sends: left without a
    // description, the toolkit's field would say its placeholder again there. What is answered is
    // the card's description.
    Acceso::nombrar(campo, pedido.marcador, QStringLiteral("Intro para enviar"));
    fila->addWidget(fondo, 1);

    // As tall as the field beside it.
    const QFont fBoton = fuenteBoton();
    auto* boton = new BotonPrimario(pedido.boton, fBoton, esquema, 28, kAltoFila - std::ceil(QFontMetricsF(fBoton).height()),
                                    kRadio, filaCampo);
    boton->setObjectName(QStringLiteral("enviar"));
    boton->setEnabled(false);
    fila->addWidget(boton);
    return contenido;
}

}  // namespace

VentanaRespuesta::VentanaRespuesta(Pendientes::PedidoRespuesta pedido, std::function<void()> cerrar, Esquema esquema,
                                   QWidget* padre)
    : Tarjeta(pedido.titulo, QSizeF(kAncho, alto(pedido)), cerrar, construirContenido(pedido, esquema), esquema, padre),
      enviar_(std::move(pedido.enviar)),
      cerrar_(std::move(cerrar)) {
    // What is answered, whole (the card may cut it short), is what the window says as it opens.
    QStringList dicho;
    for (const QString& t : {pedido.asunto, pedido.texto})
        if (!t.trimmed().isEmpty()) dicho << t.trimmed();
    setAccessibleDescription(dicho.join(QStringLiteral(": ")));
    campo_ = findChild<CampoTexto*>(QStringLiteral("campo"));
    boton_ = findChild<BotonPintado*>(QStringLiteral("enviar"));
    connect(campo_, &QPlainTextEdit::textChanged, this,
            [this] { boton_->setEnabled(!campo_->toPlainText().trimmed().isEmpty()); });
    // A reply is one line: Return sends, with Shift held too, rather than starting a second line.
    campo_->installEventFilter(this);
    connect(boton_, &QAbstractButton::clicked, this, &VentanaRespuesta::enviar);
}

bool VentanaRespuesta::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == campo_ && evento->type() == QEvent::KeyPress) {
        const auto* tecla = static_cast<QKeyEvent*>(evento);
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            enviar();
            return true;
        }
    }
    return Tarjeta::eventFilter(objeto, evento);
}

void VentanaRespuesta::focusInEvent(QFocusEvent* e) {
    // The keyboard given to the card goes to its field. Not as the card's focus proxy: the card
    // would then say it has the keyboard too, a second focused object to a screen reader.
    Tarjeta::focusInEvent(e);
    campo_->setFocus(e->reason());
}

void VentanaRespuesta::enviar() {
    const QString texto = campo_->toPlainText();
    if (texto.trimmed().isEmpty()) return;
    if (enviar_) enviar_(texto);
    if (cerrar_) cerrar_();
}

double VentanaRespuesta::alto(const Pendientes::PedidoRespuesta& pedido) {
    double arriba = 0;
    if (!pedido.asunto.isEmpty())
        arriba += lineas(pedido.asunto, fuenteAsunto(), anchoTexto(), 2).size() * QFontMetricsF(fuenteAsunto()).lineSpacing();
    if (!pedido.texto.isEmpty()) {
        if (arriba > 0) arriba += kEntre;
        arriba += lineas(pedido.texto, fuenteTexto(), anchoTexto(), kLineasTexto).size() *
                  QFontMetricsF(fuenteTexto()).lineSpacing();
    }
    // A few points to spare: a label's lines may stand a little taller than the face's spacing.
    if (arriba > 0) arriba += kBajoTexto + 4;
    return kAlto + std::ceil(arriba);
}

PanelFlotante* VentanaRespuesta::abrir(Pendientes::PedidoRespuesta pedido, const QRectF& ancla) {
    auto panel = std::make_shared<QPointer<PanelFlotante>>();
    auto cerrar = [panel] {
        if (*panel) {
            (*panel)->hide();
            (*panel)->deleteLater();
        }
    };
    auto* tarjeta = new VentanaRespuesta(std::move(pedido), cerrar);
    *panel = new PanelFlotante(QSizeF(tarjeta->sizeHint()), tarjeta);
    (*panel)->alCerrar = cerrar;
    (*panel)->mostrarJunto(ancla);
    tarjeta->campo()->setFocus(Qt::OtherFocusReason);
    return *panel;
}
