#include "zentu/isla/VistaEnlace.h"

#include "apariencia/BotonTexto.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "zentu/conexion/ModeloEnlace.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/Controles.h"
#include "apariencia/Tipo.h"
#include "zentu/controles/Pildora.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

// Keys as Linux keyboards label them: Ctrl+V pastes, and Print Screen ("Impr Pant" on Spanish
// keyboards) opens the desktop's screenshot tool, from which the chosen area reaches the
// clipboard (GNOME's puts it there by itself).
const QString VistaEnlace::kTextoPegar = QStringLiteral("Copia el código con Impr Pant y pégalo aquí.");
const QString VistaEnlace::kTituloBoton = QStringLiteral("Pegar el código  Ctrl+V");

namespace {

constexpr int kAncho = 400;
constexpr QSize kCaja(340, 240);
constexpr qreal kRadioCaja = 16;
constexpr qreal kMira = 170;
constexpr qreal kRadioMira = 14;

QColor secundario(const QWidget& w) {
    QColor c = w.palette().color(QPalette::WindowText);
    c.setAlphaF(0.55);
    return c;
}

QPainterPath redondeado(const QRectF& r, qreal radio) {
    QPainterPath p;
    p.addRoundedRect(r, radio, radio);
    return p;
}

// The aiming square and, while a code is redeemed, the spinner: drawn over the camera picture,
// never in the way of clicks or drops.
class Superposicion : public QWidget {
public:
    Superposicion(ModeloEnlace& modelo, QWidget* padre) : QWidget(padre), modelo_(&modelo), giro_(new QTimer(this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        giro_->setInterval(1000 / 12);  // one turn a second, one spoke at a time
        connect(giro_, &QTimer::timeout, this, [this] {
            paso_ = (paso_ + 1) % 12;
            update();
        });
        connect(&modelo, &ModeloEnlace::ocupadoCambio, this, &Superposicion::seguir);
        connect(&modelo, &ModeloEnlace::sinCamaraCambio, this, qOverload<>(&QWidget::update));
        seguir();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor lima = Pildora::lima;
        lima.setAlphaF(0.8);
        QPen pluma(lima, 2);
        pluma.setDashPattern({10.0 / 2, 8.0 / 2});  // in units of the pen width
        pluma.setCapStyle(Qt::FlatCap);
        p.setPen(pluma);
        p.setBrush(Qt::NoBrush);
        const QRectF mira(QPointF(width() / 2.0 - kMira / 2, height() / 2.0 - kMira / 2), QSizeF(kMira, kMira));
        // Stroked inside the square: the line's centre runs half its width in. Nothing to aim
        // without a camera.
        if (modelo_ && !modelo_->sinCamara()) p.drawPath(redondeado(mira.adjusted(1, 1, -1, -1), kRadioMira - 1));

        if (modelo_ && modelo_->ocupado()) {
            // The large circular activity indicator: twelve spokes fading behind the lit one.
            p.translate(width() / 2.0, height() / 2.0);
            for (int i = 0; i < 12; ++i) {
                QColor c = Pildora::lima;
                c.setAlphaF(0.25 + 0.75 * ((12 + i - paso_) % 12) / 11.0);
                p.setPen(QPen(c, 3.2, Qt::SolidLine, Qt::RoundCap));
                p.save();
                p.rotate(30.0 * i);
                p.drawLine(QPointF(0, -8.5), QPointF(0, -15));
                p.restore();
            }
        }
    }

private:
    void seguir() {
        if (modelo_ && modelo_->ocupado()) {
            if (!giro_->isActive()) giro_->start();
        } else {
            giro_->stop();
        }
        update();
    }

    QPointer<ModeloEnlace> modelo_;
    QTimer* giro_;
    int paso_ = 0;
};

}  // namespace

// ------------------------------------------------------------------------------- VistaCamara

VistaCamara::VistaCamara(ModeloEnlace& modelo, QWidget* padre) : QWidget(padre) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Frames may come from the camera's own thread; the connection queues them to this one.
    connect(&modelo, &ModeloEnlace::cuadroCamara, this, [this](const CuadroCamara& cuadro) {
        cuadro_ = cuadro;
        if (isVisible()) update();
    });
}

void VistaCamara::paintEvent(QPaintEvent*) {
    if (!cuadro_.valido()) return;
    const QImage imagen = cuadro_.imagen();
    if (imagen.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipPath(redondeado(rect(), kRadioCaja));
    // Fill the rectangle keeping the picture's proportions; the overflow is cut off.
    const qreal escala = std::max(width() / qreal(imagen.width()), height() / qreal(imagen.height()));
    const QSizeF tamano(imagen.width() * escala, imagen.height() * escala);
    // A mirror: the owner's left hand shows on the left.
    p.translate(width(), 0);
    p.scale(-1, 1);
    p.drawImage(QRectF(QPointF((width() - tamano.width()) / 2, (height() - tamano.height()) / 2), tamano), imagen);
}

// ------------------------------------------------------------------------------- camera box

class VistaEnlace::Caja : public QWidget {
public:
    Caja(ModeloEnlace& modelo, QWidget* padre)
        : QWidget(padre), modelo_(&modelo), camara_(new VistaCamara(modelo, this)), encima_(new Superposicion(modelo, this)) {
        setFixedSize(kCaja);
        setAcceptDrops(true);
        camara_->setGeometry(rect());
        encima_->setGeometry(rect());
        camara_->setVisible(modelo.camaraLista());
        connect(&modelo, &ModeloEnlace::camaraListaCambio, this, [this] {
            if (modelo_) camara_->setVisible(modelo_->camaraLista());
        });
        connect(&modelo, &ModeloEnlace::sinCamaraCambio, this, qOverload<>(&QWidget::update));
        connect(&modelo, &ModeloEnlace::ocupadoCambio, this, qOverload<>(&QWidget::update));
    }

    static const QString kSoltar;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!modelo_ || !modelo_->sinCamara()) {
            p.fillPath(redondeado(rect(), kRadioCaja), Neutro::visor);
            return;
        }
        // No camera: no black viewer, but the place where a screenshot of the code is dropped.
        QColor tenue = palette().color(QPalette::WindowText);
        tenue.setAlphaF(0.06);
        p.fillPath(redondeado(rect(), kRadioCaja), tenue);
        tenue.setAlphaF(0.45);
        QPen pluma(tenue, 1.5);
        pluma.setDashPattern({6, 4});
        p.setPen(pluma);
        p.drawPath(redondeado(QRectF(rect()).adjusted(1, 1, -1, -1), kRadioCaja - 1));
        if (modelo_->ocupado()) return;  // the spinner turns there
        tenue.setAlphaF(0.7);
        p.setPen(tenue);
        p.setFont(Tipo::fuente(13, QFont::Medium, false, false, this));
        p.drawText(QRectF(rect()).adjusted(32, 0, -32, 0), Qt::AlignCenter | Qt::TextWordWrap, kSoltar);
    }

    // Pictures and files are taken; a web link is not something the box can read.
    static bool aceptable(const QMimeData& datos) {
        if (datos.hasImage()) return true;
        const QList<QUrl> urls = datos.urls();
        return std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
    }

    void dragEnterEvent(QDragEnterEvent* e) override {
        if (aceptable(*e->mimeData())) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (aceptable(*e->mimeData())) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        const QMimeData* datos = e->mimeData();
        if (!aceptable(*datos)) return;
        // Only the first item counts; something that is not an image is quietly ignored.
        const QImage imagen = ModeloEnlace::imagenDe(*datos);
        e->acceptProposedAction();
        if (imagen.isNull()) return;
        // Read it after the drop has finished, so the dragging application is not kept waiting.
        QMetaObject::invokeMethod(
            this, [m = modelo_, imagen] { if (m) m->leerImagen(imagen); }, Qt::QueuedConnection);
    }

private:
    QPointer<ModeloEnlace> modelo_;
    VistaCamara* camara_;
    Superposicion* encima_;
};

const QString VistaEnlace::Caja::kSoltar = QStringLiteral("Suelta aquí una captura del código");

// ------------------------------------------------------------------------------- VistaEnlace

const QString VistaEnlace::kExplicacion =
    QStringLiteral("En el panel, abre Configuración → Conexiones → «Vincular tu teléfono» y enseña el código a la cámara.");
const QString VistaEnlace::kExplicacionSinCamara =
    QStringLiteral("Este equipo no tiene cámara. En el panel, abre Configuración → Conexiones → «Vincular tu "
                   "teléfono» y copia el código o haz una captura de él: pégalo aquí o suelta la captura en el recuadro.");

VistaEnlace::VistaEnlace(ModeloEnlace& modelo, QWidget* padre) : QWidget(padre), modelo_(&modelo) {
    setFixedWidth(kAncho);
    setAutoFillBackground(true);
    // The desktop's scheme, dark or light, even where the toolkit's own palette stays light.
    setPalette(paletaVentana(EsquemaColor::sistema().actual()));
    connect(&EsquemaColor::sistema(), &EsquemaColor::cambio, this, [this](Esquema e) { setPalette(paletaVentana(e)); });
    Acceso::vista(this, EsquemaColor::sistema().actual());

    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(28, 28, 28, 28);
    columna->setSpacing(18);

    auto etiqueta = [this](const QString& texto, const QFont& f, bool envolver) {
        auto* l = new QLabel(texto, this);
        l->setFont(f);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(envolver);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    auto conColor = [](QLabel* l, const QColor& c) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, c);
        l->setPalette(pal);
    };

    auto* encabezado = new QVBoxLayout;
    encabezado->setSpacing(6);
    encabezado->addWidget(etiqueta(QStringLiteral("Enlaza Zentu AI con tu cuenta"), Tipo::fuente(20, QFont::DemiBold, false, false, this), false));
    explicacion_ = etiqueta(modelo.sinCamara() ? kExplicacionSinCamara : kExplicacion, Tipo::fuente(13, QFont::Normal, false, false, this), true);
    secundarios_ << explicacion_;
    encabezado->addWidget(explicacion_);
    connect(&modelo, &ModeloEnlace::sinCamaraCambio, this, [this] {
        if (!modelo_) return;
        explicacion_->setText(modelo_->sinCamara() ? kExplicacionSinCamara : kExplicacion);
        adjustSize();
    });
    columna->addLayout(encabezado);

    caja_ = new Caja(modelo, this);
    columna->addWidget(caja_, 0, Qt::AlignHCenter);

    auto* pegado = new QVBoxLayout;
    pegado->setSpacing(8);
    pegado->addWidget(etiqueta(QStringLiteral("¿El panel está abierto en este equipo?"), Tipo::fuente(13, QFont::Medium, false, false, this), true));
    auto* pista = etiqueta(kTextoPegar, Tipo::fuente(12.5, QFont::Normal, false, false, this), true);
    secundarios_ << pista;
    pegado->addWidget(pista);
    auto* boton = new BotonTexto(kTituloBoton, this);
    // The window's own ring goes round it (Acceso), as round every control of the program.
    boton->anilloPropio = false;
    boton_ = boton;
    boton_->setFont(Tipo::fuente(13, QFont::Normal, false, false, this));
    // The large control size: taller and with more room around the title than the default.
    boton_->setMinimumHeight(30);
    boton_->setMinimumWidth(boton_->sizeHint().width() + 24);
    boton_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    // Said as what it does, its key apart.
    Acceso::nombrar(boton_, QStringLiteral("Pegar el código"), QStringLiteral("Ctrl+V"));
    Acceso::anillo(boton_, FormaVidrio::redondeada(BotonTexto::radio));
    connect(boton_, &QPushButton::clicked, this, [this] {
        if (!modelo_) return;
        const std::optional<QString> antes = modelo_->mensaje();
        modelo_->pegar();
        // Pasting from an empty clipboard again says so again.
        if (antes && modelo_->mensaje() == antes && *antes == ModeloEnlace::kNadaQuePegar) Acceso::anunciar(this, *antes);
    });
    pegado->addWidget(boton_, 0, Qt::AlignHCenter);
    columna->addLayout(pegado);

    mensaje_ = etiqueta(QStringLiteral(" "), Tipo::fuente(12.5, QFont::Normal, false, false, this), true);
    mensaje_->setMinimumHeight(18);
    conColor(mensaje_, Pildora::rojo);
    columna->addWidget(mensaje_);

    connect(&modelo, &ModeloEnlace::mensajeCambio, this, &VistaEnlace::actualizar);
    actualizar();
    colorearSecundarios();
}

void VistaEnlace::colorearSecundarios() {
    for (QLabel* l : secundarios_) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, secundario(*this));
        l->setPalette(pal);
    }
}

void VistaEnlace::changeEvent(QEvent* evento) {
    QWidget::changeEvent(evento);
    // A change of the desktop's colour scheme arrives as a new palette.
    if (evento->type() == QEvent::PaletteChange) {
        colorearSecundarios();
        Acceso::vista(this, EsquemaColor::sistema().actual());
    }
}

void VistaEnlace::actualizar() {
    // A single space keeps the line's height when there is nothing to say.
    mensaje_->setText(modelo_ && modelo_->mensaje() ? *modelo_->mensaje() : QStringLiteral(" "));
    // The line is not where the keyboard is: a screen reader hears it as it comes.
    if (modelo_ && modelo_->mensaje() && !modelo_->mensaje()->trimmed().isEmpty()) Acceso::anunciar(this, *modelo_->mensaje());
}

void VistaEnlace::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    if (modelo_) modelo_->encenderCamara();
}

void VistaEnlace::hideEvent(QHideEvent* evento) {
    QWidget::hideEvent(evento);
    if (modelo_) modelo_->apagarCamara();
}
