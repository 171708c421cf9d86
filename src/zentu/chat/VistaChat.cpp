/*
 * The chat panel: a rounded glass card holding a header, the message list, an error line with an
 * optional "show in its folder" row, staged files, the agent picker, the voice-note line and the
 * composer. The constructor builds the parts, connects the `ChatZentu` signals to per-part
 * refreshes, and then runs each refresh once so the view matches the model from the start. Errors
 * from staging, switching agents and opening attachments all go through `ponerError`, which keeps
 * the list's end in view. The card's shadow and glass are drawn once into `fondo_` and copied on
 * each repaint. A `Borde` overlay drawn on top outlines the card and marks a drag of local files,
 * which are staged one by one on drop.
 */
#include "zentu/chat/VistaChat.h"

#include "apariencia/Colores.h"
#include "apariencia/Tipo.h"
#include "plataforma/sesion/Escritorio.h"
#include "plataforma/ventanas/Compositor.h"
#include "plataforma/ventanas/RegresoFoco.h"
#include "zentu/chat/Adjuntos.h"
#include "zentu/chat/Burbujas.h"
#include "zentu/chat/FichasPendientes.h"
#include "zentu/chat/NotaVoz.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <utility>

// Shown by `elegirTarea` when `hablarCon` reports failure.
const QString VistaChat::kErrorAgente = QStringLiteral("No se pudo cambiar de agente. Revisa la conexión.");

namespace {

using Colores::conAlfa;

using Tipo::fuente;

// The card's rounded outline: glass hairline, and the accent border while files hover.
class Borde : public QWidget {
public:
    // `soltando` is a reference to the view's `soltandoEncima_`, so each paint reads the current
    // value without being told. The flag is a member of the view that owns the card and therefore
    // this overlay. Mouse events pass through to the card beneath.
    Borde(Esquema e, const bool& soltando, QWidget* padre) : QWidget(padre), e_(e), soltando_(soltando) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* evento) override {
        QPainter q(this);
        const QRectF r(rect());
        // The outline lies over the whole card, so every repaint of the list below repaints it too:
        // away from the rounded corners it is four straight hairlines, drawn as such.
        const int esquina = int(std::ceil(GeometriaChat::radio)) + 1;
        const QRect cruz1 = rect().adjusted(esquina, 0, -esquina, 0), cruz2 = rect().adjusted(0, esquina, 0, -esquina);
        const QRect zona = evento->rect();
        if (!soltando_ && (cruz1.contains(zona) || cruz2.contains(zona))) {
            const QColor c = Vidrio::colorBorde(e_);
            for (const QRect& linea : {QRect(0, 0, width(), 1), QRect(0, height() - 1, width(), 1),
                                       QRect(0, 0, 1, height()), QRect(width() - 1, 0, 1, height())}) {
                enTiras(linea.intersected(zona), [&](const QRect& tira) { q.fillRect(tira, c); });
            }
            return;
        }
        // The general case: the glass border along the rounded shape, plus a 2-pixel lime line at
        // 0.9 alpha just inside it while files hover.
        q.setRenderHint(QPainter::Antialiasing);
        Vidrio(FormaVidrio::redondeada(GeometriaChat::radio), e_).pintarBorde(q, r);
        if (soltando_) {
            q.setPen(QPen(conAlfa(Paleta(e_).lima, 0.9), 2));
            q.setBrush(Qt::NoBrush);
            q.drawPath(FormaVidrio::redondeada(GeometriaChat::radio).caminoInterior(r, 1));
        }
    }

private:
    Esquema e_;
    const bool& soltando_;
};

// The header drags the panel from its empty parts.
class Cabecera : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Presses that child widgets do not take reach here. A left press asks the window system to
    // move the panel's window, if it has a native handle.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
    }
};

}  // namespace

// ---------------------------------------------------------------- pure parts

QList<VistaChat::Opcion> VistaChat::sugerencias() const { return selector_->sugerencias(); }

// The box `d` is centred on `f` and then clamped into `v`. Because `min` is applied after `max`, a
// box larger than `v` aligns to its right and bottom edges. Example: v from 0 to 1920, f centred
// at x 1800, width 780 gives 1410, clamped to min(1140, 1410) = 1140.
QPointF VistaChat::colocarSobre(QSizeF d, const QRectF& f, const QRectF& v) {
    const qreal x = std::min(v.right() - d.width(), std::max(v.left(), f.center().x() - d.width() / 2));
    const qreal y = std::min(v.bottom() - d.height(), std::max(v.top(), f.center().y() - d.height() / 2));
    return {x, y};
}

// ---------------------------------------------------------------- building

VistaChat::VistaChat(ChatZentu& chat, std::function<void()> cerrar, Esquinas::Accion redimensionar, Esquema esquema,
                     Reloj& reloj, QWidget* padre)
    : QWidget(padre), chat_(&chat), cerrar_(std::move(cerrar)), redimensionar_(std::move(redimensionar)),
      esquema_(esquema), p_(esquema), reloj_(reloj) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    Acceso::vista(this, esquema_);
    // These are the default hooks. `correrDialogo` gives no value when the dialog is not accepted,
    // and `elegirArchivo` then stages nothing.
    abrirArchivo = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    elegirEnEscritorio = [this](const SelectorArchivos::Pedido& p) { return SelectorArchivos::elegir(p, this); };
    correrDialogo = [](QFileDialog& d) -> std::optional<QList<QUrl>> {
        if (d.exec() != QDialog::Accepted) return std::nullopt;
        return d.selectedUrls();
    };
    // The parts must exist before the connections below, whose slots use them.
    construir();

    connect(&chat, &ChatZentu::borradorCambio, this, &VistaChat::alCambiarBorrador);
    connect(&chat, &ChatZentu::conAgenteCambio, this, &VistaChat::alCambiarAgente);
    connect(&chat, &ChatZentu::pendientesCambio, this, &VistaChat::alCambiarPendientes);
    connect(&chat, &ChatZentu::enviandoCambio, redactor_, &Redactor::alCambiarEnviando);
    connect(&chat, &ChatZentu::envioFallido, this, [this](const QString& texto) { ponerError(texto); });
    connect(&chat, &ChatZentu::avisoCambio, this, [this] {
        // A present aviso is always shown. An absent one clears the line only when it holds one of
        // the two size messages, so any other error stays.
        if (chat_ && (chat_->aviso() || error_ == ChatZentu::kHistorialGrande || error_ == ChatZentu::kMensajeGrande))
            ponerError(chat_->aviso());
    });
    if (chat.aviso()) ponerError(chat.aviso());
    connect(&chat, &ChatZentu::grabandoNotaCambio, this, [this] {
        nota_->rehacer();
        lista_->bajar(true);
    });
    connect(&chat, &ChatZentu::transcribiendoCambio, this, [this] {
        nota_->rehacer();
        lista_->bajar(true);
    });
    connect(&chat, &ChatZentu::vecesAbiertoCambio, this, [this] { lista_->bajar(false); });

    // The signals report only later changes, so each refresh runs once here to match the model's
    // current state.
    alCambiarAgente();
    alCambiarPendientes();
    nota_->rehacer();
    alCambiarBorrador();
    redactor_->alCambiarEnviando();
}

VistaChat::~VistaChat() = default;

QSize VistaChat::sizeHint() const {
    return QSize(int(GeometriaChat::anchoContenido + 2 * kMargen), int(GeometriaChat::altoContenido + 2 * kMargen));
}

void VistaChat::construir() {
    auto* exterior = new QVBoxLayout(this);
    // The card sits `kMargen` inside the view on every side. `paintEvent` draws the shadow in that
    // band.
    exterior->setContentsMargins(int(kMargen), int(kMargen), int(kMargen), int(kMargen));
    tarjeta_ = new QWidget(this);
    exterior->addWidget(tarjeta_);

    auto* capa = new QVBoxLayout(tarjeta_);
    capa->setContentsMargins(0, 0, 0, 0);
    capa->setSpacing(0);
    capa->addWidget(cabecera());

    // The conversation.
    lista_ = new ListaMensajes(*chat_, esquema_, reloj_,
                               [this](const ChatZentu::Adjunto& a) {
                                   // An attachment that no program opens is reported on the error
                                   // line, together with the folder row.
                                   Adjuntos::abrir(a, this, [this](const QString& ruta) { avisarSinPrograma(ruta); });
                               },
                               tarjeta_);
    capa->addWidget(lista_, 1);

    // The error line.
    lineaError_ = etiqueta(QString(), fuente(12), p_.rojo, tarjeta_);
    lineaError_->setWordWrap(true);
    lineaError_->setContentsMargins(16, 4, 16, 0);
    lineaError_->hide();  // it exists only while there is an error to tell
    capa->addWidget(lineaError_);
    // Under the line that says no program opens a file: the way to it in the file manager.
    filaCarpeta_ = new QWidget(tarjeta_);
    auto* fc = new QHBoxLayout(filaCarpeta_);
    fc->setContentsMargins(12, 2, 16, 0);  // its text under the line's, with room for the focus ring
    {
        QFont f = fuente(12, QFont::DemiBold);
        f.setUnderline(true);
        const QString texto = QStringLiteral("Mostrar en su carpeta");
        const QFontMetricsF fm(f);
        botonCarpeta_ = new BotonPintado(
            QSize(int(std::ceil(fm.horizontalAdvance(texto))) + 8, int(std::ceil(fm.height())) + 6),
            [this, f, texto](QPainter& q, const QRectF& r, const BotonPintado& b) {
                q.setFont(f);
                q.setPen(b.isDown() || b.encima() ? conAlfa(p_.tinta, 0.65) : p_.tinta);
                q.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, texto);
            },
            filaCarpeta_);
        botonCarpeta_->setText(texto);
        botonCarpeta_->setToolTip(QStringLiteral("Mostrar el archivo en el gestor de archivos"));
        Acceso::control(botonCarpeta_, texto, QString(), FormaVidrio::redondeada(4));
        connect(botonCarpeta_, &QPushButton::clicked, this, [this] {
            if (!archivoSinPrograma_.isEmpty()) Escritorio::actual().mostrarEnCarpeta(archivoSinPrograma_);
        });
    }
    fc->addWidget(botonCarpeta_);
    fc->addStretch();
    filaCarpeta_->hide();
    capa->addWidget(filaCarpeta_);

    // Staged files, the picker, the voice-note line and the composer.
    fichas_ = new FichasPendientes(
        *chat_, esquema_,
        [this](const QUrl& url) {
            if (abrirArchivo) abrirArchivo(url);
        },
        [this] { ponerError(std::nullopt); }, tarjeta_);
    capa->addWidget(fichas_);
    // `redactor_` is assigned further down in this method, so the lambda tests it before asking
    // whether the composer has focus.
    selector_ = new SelectorAgentes(*chat_, esquema_, [this] { return redactor_ && redactor_->campo()->hasFocus(); },
                                    tarjeta_);
    selector_->alElegir = [this](const Opcion& o) { elegir(o); };
    capa->addWidget(selector_);
    nota_ = new NotaVoz(*chat_, esquema_, reloj_, tarjeta_);
    capa->addWidget(nota_);
    redactor_ = new Redactor(*chat_, esquema_, reloj_, *selector_, tarjeta_);
    redactor_->ponerError = [this](const std::optional<QString>& texto) { ponerError(texto); };
    redactor_->elegir = [this](const Opcion& o) { elegir(o); };
    connect(redactor_->botonAdjuntar(), &QPushButton::clicked, this, &VistaChat::elegirArchivo);
    capa->addWidget(redactor_);

    // The outline is created last and raised so it lies over every part. `eventFilter` keeps it
    // the card's size, since it is not in the layout.
    borde_ = new Borde(esquema_, soltandoEncima_, tarjeta_);
    borde_->raise();
    tarjeta_->installEventFilter(this);
    new Esquinas(tarjeta_, redimensionar_);
}

QWidget* VistaChat::cabecera() {
    auto* fila = new Cabecera(tarjeta_);
    auto* c = new QHBoxLayout(fila);
    c->setContentsMargins(16, 12, 16, 8);
    c->setSpacing(8);
    titulo_ = etiqueta(QString(), fuente(14, QFont::DemiBold), p_.tinta, fila);
    c->addWidget(titulo_);

    const QFont f11 = fuente(11);
    const QString textoVolver = QStringLiteral("volver a Zentu");
    const QSize tamVolver(int(std::ceil(QFontMetricsF(f11).horizontalAdvance(textoVolver))) + 4,
                          int(std::ceil(QFontMetricsF(f11).height())) + 2);
    botonVolver_ = new BotonPintado(
        tamVolver,
        [this, f11, textoVolver](QPainter& q, const QRectF& r, const BotonPintado&) {
            q.setFont(f11);
            q.setPen(p_.lima);
            q.drawText(r, Qt::AlignCenter, textoVolver);
        },
        fila);
    botonVolver_->setToolTip(QStringLiteral("Seguir hablando con Zentu"));
    Acceso::control(botonVolver_, textoVolver, QString(), FormaVidrio::redondeada(4));
    // The task is started and dropped. A failed return to the coordinator is not reported.
    connect(botonVolver_, &QPushButton::clicked, this, [this] { [[maybe_unused]] auto t = volverTarea(); });
    c->addWidget(botonVolver_);
    c->addStretch(1);

    botonCerrar_ = BotonPintado::cerrar(26, 11, p_.tinta, fila);
    botonCerrar_->setToolTip(QStringLiteral("Cerrar el chat (Esc)"));
    Acceso::controlSegunAyuda(botonCerrar_, FormaVidrio::capsula());
    connect(botonCerrar_, &QPushButton::clicked, this, [this] {
        if (cerrar_) cerrar_();
    });
    c->addWidget(botonCerrar_);
    return fila;
}

// ---------------------------------------------------------------- following the model

void VistaChat::alCambiarBorrador() {
    if (!chat_) return;
    redactor_->alCambiarBorrador();
    selector_->reiniciar();
    redactor_->pintarBotones();
}

void VistaChat::alCambiarAgente() {
    if (!chat_) return;
    titulo_->setText(nombreVisible(chat_->conAgente()));
    // "volver a Zentu" shows only while an agent is chosen, that is, while `conAgente` has a
    // value.
    botonVolver_->setVisible(chat_->conAgente().has_value());
    redactor_->alCambiarAgente();
    nota_->rehacer();
    selector_->rehacer();
}

void VistaChat::alCambiarPendientes() {
    if (!chat_) return;
    fichas_->rehacer();
    redactor_->pintarBotones();
}

// Whether the list was at its end is read before the line changes. If it was, and the view is
// shown, the layout is applied at once so the scroll bar's maximum reflects the list's new height
// before scrolling to it. `archivo` is kept only while there is error text, and the folder row
// shows only with it.
void VistaChat::ponerError(const std::optional<QString>& texto, const QString& archivo) {
    // The line takes its height from the list: the list's end stays in view, so the line never
    // hides the bottom of the last bubble.
    QScrollBar* barra = lista_->verticalScrollBar();
    const bool alFinal = barra->value() >= barra->maximum();
    error_ = texto;
    archivoSinPrograma_ = texto ? archivo : QString();
    lineaError_->setText(texto.value_or(QString()));
    lineaError_->setVisible(texto.has_value());
    filaCarpeta_->setVisible(!archivoSinPrograma_.isEmpty());
    if (!alFinal || !isVisible()) return;
    tarjeta_->layout()->activate();
    barra->setValue(barra->maximum());
}

QString VistaChat::sinPrograma(const QString& nombre) {
    return QStringLiteral("Ningún programa de este equipo abre «") + nombre + QStringLiteral("».");
}

void VistaChat::avisarSinPrograma(const QString& ruta) {
    ponerError(sinPrograma(QFileInfo(ruta).fileName()), ruta);
}

void VistaChat::ponerSoltando(bool valor) {
    if (soltandoEncima_ == valor) return;
    soltandoEncima_ = valor;
    borde_->update();
}

void VistaChat::enfocar() {
    redactor_->campo()->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- parts

int VistaChat::mensajeActual() const { return lista_->mensajeActual(); }
int VistaChat::marcada() const { return selector_->marcada(); }
QPlainTextEdit* VistaChat::campo() const { return redactor_->campo(); }
QScrollArea* VistaChat::lista() const { return lista_; }
QPushButton* VistaChat::botonEnviar() const { return redactor_->botonEnviar(); }
QPushButton* VistaChat::botonAdjuntar() const { return redactor_->botonAdjuntar(); }
QWidget* VistaChat::selector() const { return selector_; }
QWidget* VistaChat::fichas() const { return fichas_; }
QWidget* VistaChat::nota() const { return nota_; }
QList<Burbuja*> VistaChat::burbujas() const { return lista_->burbujas(); }
QWidget* VistaChat::filaEscribiendo() const { return lista_->filaEscribiendo(); }
int VistaChat::burbujasCreadas() const { return lista_->burbujasCreadas(); }

// ---------------------------------------------------------------- composer

bool VistaChat::listo() const { return redactor_->listo(); }

void VistaChat::enviar() { redactor_->enviar(); }

void VistaChat::elegirArchivo() {
    // The limit in the message is `ChatZentu::kMaximoPendientes`.
    const QString mensaje = QStringLiteral("Elige los archivos que quieres mandar (hasta %1)").arg(ChatZentu::kMaximoPendientes);
    // The desktop's own chooser where its portal offers one; Qt's dialog otherwise.
    if (elegirEnEscritorio) {
        // Any returned value, even an empty list, ends the choice here. Only the absence of a
        // value falls through to Qt's dialog.
        if (const auto elegidos = elegirEnEscritorio({mensaje, QStringLiteral("Adjuntar"), true, QDir::homePath()})) {
            // The result of `agregar` goes straight to `ponerError`, so a staging problem replaces
            // the line and no value clears it.
            if (!elegidos->isEmpty() && chat_) ponerError(chat_->agregar(*elegidos));
            // The window manager hands the keyboard to some window when the chooser goes: the
            // owner was in the chat.
            RegresoFoco::activar(this);
            enfocar();
            return;
        }
    }
    QFileDialog d(window());
    // With Qt's own widget dialog, the "treeView" child looked up below is part of its widgets.
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setFileMode(QFileDialog::ExistingFiles);
    d.setDirectory(QDir::homePath());
    d.setLabelText(QFileDialog::Accept, QStringLiteral("Adjuntar"));
    d.setWindowTitle(mensaje);
    d.setLabelText(QFileDialog::LookIn, mensaje);
    d.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Room for the detail columns: each as wide as its heading and its contents, the name taking
    // what is left.
    if (auto* lista = d.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* cabecera = lista->header();
        cabecera->setStretchLastSection(false);
        for (int i = 1; i < cabecera->count(); ++i) cabecera->setSectionResizeMode(i, QHeaderView::ResizeToContents);
        cabecera->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    // At least 780×460, larger if the dialog asks for more.
    d.resize(d.sizeHint().expandedTo(QSize(780, 460)));
    // Over the chat panel, inside its screen.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<PanelChat*>(w);
        if (!panel || !panel->isVisible() || !panel->screen()) continue;
        const QPointF o = colocarSobre(QSizeF(d.size()), QRectF(panel->frameGeometry()),
                                       QRectF(panel->screen()->availableGeometry()));
        d.move(o.toPoint());
        break;
    }
    // The dialog is made the active window so it takes the keyboard at once.
    QApplication::setActiveWindow(&d);
    std::optional<QList<QUrl>> elegidos = correrDialogo ? correrDialogo(d) : std::nullopt;
    if (elegidos && !elegidos->isEmpty() && chat_) ponerError(chat_->agregar(*elegidos));
    // Focus returns to the composer whatever the outcome, including a cancelled dialog.
    RegresoFoco::activar(this);
    enfocar();
}

// ---------------------------------------------------------------- picker

void VistaChat::elegir(const Opcion& opcion) {
    if (!chat_) return;
    // The draft is cleared first. The picker only shows for a draft starting with "/", so it
    // closes at once.
    chat_->setBorrador(QString());
    [[maybe_unused]] auto t = elegirTarea(opcion.nombre);
}

// `yo` guards against the view being destroyed while `hablarCon` is awaited. A failure shows
// `kErrorAgente`, and the composer is focused again either way.
QCoro::Task<void> VistaChat::elegirTarea(std::optional<QString> nombre) {
    QPointer<VistaChat> yo(this);
    auto tarea = chat_->hablarCon(nombre);
    const bool ok = co_await std::move(tarea);
    if (!yo) co_return;
    if (!ok) ponerError(kErrorAgente);
    enfocar();
}

QCoro::Task<void> VistaChat::volverTarea() {
    if (!chat_) co_return;
    auto tarea = chat_->hablarCon(std::nullopt);
    co_await std::move(tarea);
}

// ---------------------------------------------------------------- events

bool VistaChat::eventFilter(QObject* objeto, QEvent* evento) {
    // The card was resized, so the overlay is resized to match and raised again, keeping it above
    // the parts.
    if (objeto == tarjeta_ && evento->type() == QEvent::Resize) {
        borde_->setGeometry(tarjeta_->rect());
        borde_->raise();
    }
    return QWidget::eventFilter(objeto, evento);
}

void VistaChat::paintEvent(QPaintEvent* evento) {
    QPainter q(this);
    const QRectF carta = QRectF(rect()).adjusted(kMargen, kMargen, -kMargen, -kMargen);
    // A repaint of the list inside the card, away from its rounded corners, is a flat fill of the
    // glass where the glass is opaque (no shadow under it).
    const int esquina = int(std::ceil(GeometriaChat::radio)) + 1;
    const QRect interior = carta.toRect();
    // This shortcut is taken only when the glass is opaque. A repaint inside the straight bands is
    // then a plain fill of the material colour, and no shadow shows through.
    if (!Vidrio::translucido() && (interior.adjusted(esquina, 0, -esquina, 0).contains(evento->rect()) ||
                                   interior.adjusted(0, esquina, 0, -esquina).contains(evento->rect()))) {
        const QColor material = Vidrio::colorMaterial(esquema_, false);
        enTiras(evento->rect(), [&](const QRect& tira) { q.fillRect(tira, material); });
        return;
    }
    // The shadow and the glass are drawn once for a size and a look and copied where a repaint
    // asks for them: every scrolled frame of the list repaints the card beneath it, and the
    // shadow's picture alone takes longer to prepare than the frame has.
    const bool translucido = Vidrio::translucido();
    const bool sombra = translucido && Compositor::sombraPropia();
    const qreal dpr = devicePixelRatioF();
    const QColor material = Vidrio::colorMaterial(esquema_, translucido);
    // The cache is rebuilt when the size, the pixel ratio, the material colour or the shadow
    // choice changes. Example: a 420×640 view at ratio 2 needs an 840×1280 image.
    if (fondo_.size() != size() * dpr || fondo_.devicePixelRatio() != dpr || fondoMaterial_ != material ||
        fondoSombra_ != sombra) {
        fondo_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        fondo_.setDevicePixelRatio(dpr);
        fondo_.fill(Qt::transparent);
        QPainter f(&fondo_);
        f.setRenderHint(QPainter::Antialiasing);
        const FormaVidrio forma = FormaVidrio::redondeada(GeometriaChat::radio);
        SombraVidrio(esquema_, GeometriaChat::radio).pintar(f, forma, carta, sombra);
        Vidrio(forma, esquema_).pintarFondo(f, carta, translucido);
        fondoMaterial_ = material;
        fondoSombra_ = sombra;
    }
    enTiras(evento->rect(), [&](const QRect& tira) {
        // `tira` is in logical pixels while `fondo_` holds device pixels, so the source rectangle
        // is scaled by `dpr`.
        q.drawImage(tira, fondo_, QRectF(QPointF(tira.topLeft()) * dpr, QSizeF(tira.size()) * dpr));
    });
}

void VistaChat::keyPressEvent(QKeyEvent* evento) {
    // Esc closes the panel when no focused child took the key first.
    if (evento->key() == Qt::Key_Escape) {
        if (cerrar_) cerrar_();
        evento->accept();
        return;
    }
    QWidget::keyPressEvent(evento);
}

void VistaChat::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    enfocar();
    // The first show is queued so it runs after the pending layout work. `yo` guards against the
    // view being deleted before then.
    if (!mostradaAntes_) {
        mostradaAntes_ = true;
        // The first time on screen: straight to the end, once the layout has settled.
        QPointer<VistaChat> yo(this);
        QMetaObject::invokeMethod(this, [yo] {
            if (yo) yo->lista_->alFondo(false);
        }, Qt::QueuedConnection);
    }
}

namespace {
// Any local file in the drop is enough. Mixed drops are accepted, and their other URLs are skipped
// in `dropEvent`.
bool conArchivos(const QMimeData* datos) {
    if (!datos || !datos->hasUrls()) return false;
    for (const QUrl& u : datos->urls())
        if (u.isLocalFile()) return true;
    return false;
}
}  // namespace

void VistaChat::dragEnterEvent(QDragEnterEvent* evento) {
    // Without a local file the drag is ignored, so the accent border never appears for it.
    if (!conArchivos(evento->mimeData())) return evento->ignore();
    evento->acceptProposedAction();
    ponerSoltando(true);
}

void VistaChat::dragMoveEvent(QDragMoveEvent* evento) {
    if (!conArchivos(evento->mimeData())) return evento->ignore();
    evento->acceptProposedAction();
}

void VistaChat::dragLeaveEvent(QDragLeaveEvent*) { ponerSoltando(false); }

void VistaChat::dropEvent(QDropEvent* evento) {
    // The hover mark is cleared before any check, so it does not stay on after an ignored drop.
    ponerSoltando(false);
    if (!conArchivos(evento->mimeData()) || !chat_) return evento->ignore();
    evento->acceptProposedAction();
    // Each file is staged on its own; the error line shows how the last one went.
    for (const QUrl& u : evento->mimeData()->urls()) {
        if (!u.isLocalFile()) continue;
        // Each staging overwrites the error line and refocuses the composer.
        ponerError(chat_->agregar({u}));
        enfocar();
    }
}
