#include "zentu/ajustes/PanelEstado.h"

#include "plataforma/sesion/Privacidad.h"
#include "zentu/ajustes/EquipoAgentes.h"
#include "zentu/ajustes/ModeloAjustes.h"
#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "compartido/Atajo.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/BotonAccion.h"
#include "zentu/controles/PuntoEstado.h"
#include "zentu/controles/Vidrio.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

using Colores::conOpacidad;
using Tipo::fuente;

namespace {

// One day tile on glass: value, title and an optional note.
class VistaCifra : public QWidget {
public:
    VistaCifra(Esquema esquema, QLabel*& valor, QLabel*& nota, const QString& titulo, QWidget* padre) : QWidget(padre) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(16, 12, 16, 12);
        col->setSpacing(2);
        valor = etiquetaPlana(QString(), fuente(28, QFont::DemiBold, true), Paleta(esquema).texto);
        col->addWidget(valor);
        // The three tiles share the row equally; a title or note longer than its share wraps
        // (and the row grows to the tallest tile) instead of widening its tile.
        col->addWidget(etiquetaPlana(titulo, fuente(12.5, QFont::Medium), Paleta(esquema).texto, Lineas::varias));
        nota = etiquetaPlana(QString(), fuente(11), Paleta(esquema).textoSecundario, Lineas::varias);
        col->addWidget(nota);
        col->addStretch(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        Vidrio(FormaVidrio::redondeada(14), esquema).aplicar(this);
    }
};

// A dot and a short text.
QWidget* estadoMac(bool ok, const QString& texto, Esquema esquema, QWidget* padre) {
    auto* w = new QWidget(padre);
    auto* fila = new QHBoxLayout(w);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(5);
    auto* punto = new PuntoEstado(6, ok ? &Paleta::lima : &Paleta::aviso, esquema, w);
    fila->addWidget(punto, 0, Qt::AlignVCenter);
    auto* l = recortada(texto, fuente(11), Paleta(esquema).textoSecundario);
    l->setObjectName(ok ? QStringLiteral("ok") : QStringLiteral("falta"));
    fila->addWidget(l);
    return w;
}

// A wrapped note whose row is as tall as its words at the width the row gives them: the layouts
// up to the pane's scrolling box ask each other the height for a width.
class NotaEnvuelta : public QLabel {
public:
    NotaEnvuelta(const QString& texto, const QFont& f, const QColor& color) : QLabel(texto) {
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color);
        setPalette(pal);
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setMinimumWidth(60);
        // A policy set whole drops the height-for-width mark that wrapping gave the label: without
        // it the rows take their height from the label's size hint, the words wrapped at a narrow
        // guess of a width (three or four lines of a one-line note), not at the width they get.
        // No minimum height either: the label's height for a width never goes below it, so one
        // taken at a narrow width would keep the row that tall once the window is widened.
        QSizePolicy politica(QSizePolicy::Expanding, QSizePolicy::Preferred);
        politica.setHeightForWidth(true);
        setSizePolicy(politica);
    }
};

// The rounded block behind the missing permissions.
class BloquePermisos : public QWidget {
public:
    BloquePermisos(Esquema esquema, QWidget* padre) : QWidget(padre), esquema_(esquema) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor o = Paleta(esquema_).aviso;
        p.setPen(Qt::NoPen);
        p.setBrush(conOpacidad(o, 0.08));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        p.setPen(QPen(conOpacidad(o, 0.35), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    }

private:
    Esquema esquema_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

QString PanelEstado::comparacion(qint64 hoy, qint64 ayer) {
    const qint64 d = hoy - ayer;
    if (d == 0) return QStringLiteral("igual que ayer");
    if (d > 0) return QString::number(d) + QStringLiteral(" más que ayer");
    return QString::number(-d) + QStringLiteral(" menos que ayer");
}

std::array<PanelEstado::Cifra, 3> PanelEstado::cifras(const Instantanea& foto) {
    std::array<Cifra, 3> c;
    const QString raya = QStringLiteral("—");
    c[0].titulo = QStringLiteral("conversaciones hoy");
    c[1].titulo = QStringLiteral("atendidas sin ti");
    c[2].titulo = QStringLiteral("esperan por ti");
    if (foto.dia) {
        c[0].valor = QString::number(foto.dia->conversacionesHoy);
        c[0].nota = comparacion(foto.dia->conversacionesHoy, foto.dia->conversacionesAyer);
        c[1].valor = foto.dia->solas ? QString::number(*foto.dia->solas) + QStringLiteral(" %") : raya;
    } else {
        c[0].valor = raya;
        c[1].valor = raya;
    }
    c[2].valor = QString::number(foto.totalPendientes);
    c[2].resaltar = foto.totalPendientes >= 1;
    return c;
}

const std::array<PanelEstado::Accion, 4>& PanelEstado::acciones() {
    static const std::array<Accion, 4> a = {{
        {QStringLiteral("llamada"), QStringLiteral("Hablar"), Icono::microfono, true},
        {QStringLiteral("chat"), QStringLiteral("Escribir"), Icono::chat, false},
        {QStringLiteral("pantalla"), QStringLiteral("Mi pantalla"), Icono::monitor, false},
        {QStringLiteral("zona"), QStringLiteral("Una zona"), Icono::zona, false},
    }};
    return a;
}

namespace {

// "A", "A y B", "A, B y C".
QString enumerar(const QStringList& partes) {
    if (partes.size() <= 1) return partes.value(0);
    return partes.mid(0, partes.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + partes.last();
}

}  // namespace

QString PanelEstado::motivoSinTeclas(bool wayland) {
    return wayland ? QStringLiteral("no funcionan en una sesión Wayland") : QStringLiteral("no funcionan sin una sesión X11");
}

std::vector<PanelEstado::Falta> PanelEstado::faltan(const Sistema& s) {
    using B = Falta::Boton;
    std::vector<Falta> r;
    // Nothing grants a microphone on this desktop: the row says what the sound server lacks.
    if (s.sinMicrofono) r.push_back({QStringLiteral("Micrófono"), *s.sinMicrofono, B::ninguno, std::nullopt});
    const QString pantalla = QStringLiteral("Grabación de pantalla");
    if (!s.pantallaOfrecida)
        r.push_back({pantalla, QStringLiteral("este escritorio no ofrece capturas"), B::ninguno, std::nullopt});
    else if (!s.pantallaFunciona && s.pantallaPermitida)
        r.push_back({pantalla, QStringLiteral("dado: falta volver a abrir la app"), B::reabrir, std::nullopt});
    else if (!s.pantallaFunciona)
        r.push_back({pantalla, QStringLiteral("para ver tu pantalla"), B::darPermiso, Permiso::pantalla});
    // Global keys are the session's to give, not the owner's: where they cannot reach the program
    // neither the hot keys nor the chord are offered as a permission (whatever the chord's switch
    // says; nothing would be asked for it either).
    const QString atajos = QStringLiteral("Atajos de teclado");
    if (!s.teclasGlobales)
        r.push_back({atajos, motivoSinTeclas(s.wayland), B::ninguno, std::nullopt});
    else if (!s.atajosOcupados.isEmpty())
        r.push_back({atajos, QStringLiteral("el escritorio u otra app ya usa ") + enumerar(s.atajosOcupados), B::ninguno,
                     std::nullopt});
    return r;
}

PanelEstado::Sistema PanelEstado::sistemaActual(const ModeloAjustes& modelo) {
    Privacidad& p = Privacidad::actual();
    Sistema s;
    s.sinMicrofono = Permiso::microfonoFalta();
    s.pantallaFunciona = Permiso::pantallaFunciona();
    s.pantallaPermitida = p.pantallaPermitida();
    s.pantallaOfrecida = Permiso::pantallaOfrecida();
    // Where the desktop binds the keys itself, they reach the program whatever the session.
    s.teclasGlobales = p.teclasGlobalesPermitidas() || modelo.atajos().decideElEscritorio();
    s.wayland = p.sesion() == Privacidad::Sesion::wayland;
    // While a key records, every hot key is given back on purpose.
    if (s.teclasGlobales && !modelo.grabando() && !modelo.atajos().decideElEscritorio())
        for (Atajos::Cual c : Atajos::todas)
            if (!modelo.atajos().registrada(c)) s.atajosOcupados << modelo.combinacion(c).texto();
    return s;
}

bool PanelEstado::atajoFunciona(const ModeloAjustes& modelo, Atajos::Cual cual, bool teclasAqui) {
    return teclasAqui && (modelo.grabando() || modelo.atajos().registrada(cual));
}

PanelEstado::PanelEstado(ModeloAjustes& modelo, Esquema esquema, QWidget* padre)
    : QWidget(padre), modelo_(modelo), esquema_(esquema) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    auto* filaCifras = new QHBoxLayout;
    filaCifras->setSpacing(12);
    const auto c = cifras(Instantanea::vacia());
    for (int i = 0; i < 3; ++i) {
        tiles_[i] = new VistaCifra(esquema, valores_[i], notas_[i], c[i].titulo, this);
        filaCifras->addWidget(tiles_[i], 1);
    }
    col->addLayout(filaCifras);

    bloqueMac_ = new QVBoxLayout;
    bloqueMac_->setSpacing(10);
    auto* filaAcciones = new QHBoxLayout;
    filaAcciones->setSpacing(10);
    for (const Accion& a : acciones()) {
        auto* t = new BotonAccion(a.titulo, a.icono, a.principal ? BotonAccion::Disco::lleno : BotonAccion::Disco::tenue,
                                 esquema, this);
        const QString nombre = a.nombre;
        connect(t, &QAbstractButton::clicked, this, [this, nombre] {
            if (modelo_.accion) modelo_.accion(nombre);
        });
        tarjetas_.push_back(t);
        filaAcciones->addWidget(t, 1);
    }
    bloqueMac_->addLayout(filaAcciones);
    col->addLayout(bloqueMac_);

    equipo_ = new EquipoAgentes(modelo, esquema, this);
    col->addWidget(equipo_);
    aviso_ = etiquetaPlana(QString(), fuente(11.5), Paleta(esquema).textoSecundario, Lineas::varias);
    aviso_->hide();
    col->addWidget(aviso_);
    col->addStretch(1);

    setFoto(Instantanea::vacia());
    actualizarTeclas();
    actualizarPermisos();
    connect(&modelo_, &ModeloAjustes::combinacionesCambio, this, &PanelEstado::actualizarTeclas);
    connect(&modelo_.atajos(), &Atajos::registroCambio, this, &PanelEstado::actualizarTeclas);
    connect(&modelo_, &ModeloAjustes::cambio, this, &PanelEstado::actualizarPermisos);
}

void PanelEstado::actualizarTeclas() {
    const bool teclasAqui = Privacidad::actual().teclasGlobalesPermitidas();
    for (size_t i = 0; i < tarjetas_.size(); ++i) {
        const QString& n = acciones()[i].nombre;
        const Atajos::Cual cual = n == QLatin1String("llamada") ? Atajos::Cual::llamada
                                  : n == QLatin1String("chat")  ? Atajos::Cual::chat
                                  : n == QLatin1String("pantalla") ? Atajos::Cual::pantalla
                                                                   : Atajos::Cual::zona;
        const Combinacion comb = modelo_.combinacion(cual);
        // A key that does nothing here is not offered: the card keeps only its title.
        auto* t = static_cast<BotonAccion*>(tarjetas_[i]);
        if (modelo_.atajos().decideElEscritorio()) {
            const auto enUso = modelo_.atajos().enUso(cual);
            if (enUso)
                t->setTeclas(enUso->piezas(), enUso->texto());
            else
                t->setTeclas({}, std::nullopt);
        } else if (atajoFunciona(modelo_, cual, teclasAqui))
            t->setTeclas(comb.piezas(), comb.texto());
        else
            t->setTeclas({}, std::nullopt);
    }
}

void PanelEstado::setFoto(const Instantanea& foto) {
    const auto c = cifras(foto);
    for (int i = 0; i < 3; ++i) {
        valores_[i]->setText(c[i].valor);
        QPalette pal = valores_[i]->palette();
        pal.setColor(QPalette::WindowText, c[i].resaltar ? Paleta(esquema_).lima : Paleta(esquema_).texto);
        valores_[i]->setPalette(pal);
        notas_[i]->setText(c[i].nota.value_or(QString()));
        notas_[i]->setVisible(c[i].nota.has_value());
    }
    equipo_->setFoto(foto);
}

void PanelEstado::setAviso(const std::optional<QString>& aviso) {
    aviso_->setText(aviso.value_or(QString()));
    aviso_->setVisible(aviso.has_value());
}

void PanelEstado::setGrande(bool grande) { equipo_->setFilas(grande ? 3 : 1); }

void PanelEstado::actualizarPermisos() {
    const std::vector<Falta> f = faltan(sistemaActual(modelo_));
    const bool llamadas = modelo_.llamadas().value_or(false);
    // The block is looked at again every few seconds: built again only when what it says changed,
    // so that its button keeps the keyboard.
    if (permisos_ && mostrados_ && *mostrados_ == std::make_pair(f, llamadas)) {
        actualizarTeclas();
        return;
    }
    mostrados_ = std::make_pair(f, llamadas);
    if (permisos_) {
        bloqueMac_->removeWidget(permisos_);
        permisos_->hide();
        permisos_->deleteLater();
        permisos_ = nullptr;
    }
    if (f.empty()) {
        auto* linea = new QWidget(this);
        auto* fila = new QHBoxLayout(linea);
        fila->setContentsMargins(0, 0, 0, 0);
        fila->setSpacing(14);
        fila->addWidget(estadoMac(true, QStringLiteral("Todo listo en este equipo"), esquema_, linea));
        fila->addWidget(estadoMac(llamadas, llamadas ? QStringLiteral("Te pueden llamar aquí") : QStringLiteral("Llamadas apagadas"),
                                  esquema_, linea));
        fila->addStretch(1);
        permisos_ = linea;
    } else {
        auto* bloque = new BloquePermisos(esquema_, this);
        auto* col = new QVBoxLayout(bloque);
        col->setContentsMargins(14, 10, 14, 10);
        col->setSpacing(8);
        for (const Falta& falta : f) {
            auto* fila = new QHBoxLayout;
            fila->setSpacing(10);
            auto* punto = new PuntoEstado(7, &Paleta::aviso, esquema_, bloque);
            fila->addWidget(punto, 0, Qt::AlignVCenter);
            fila->addWidget(etiquetaPlana(falta.titulo, fuente(12.5, QFont::DemiBold), Paleta(esquema_).texto));
            // The note wraps rather than being cut: beside a button, the longer ones do not fit
            // the narrowest window on one line.
            auto* nota = new NotaEnvuelta(falta.nota, fuente(12), Paleta(esquema_).textoSecundario);
            fila->addWidget(nota, 1);
            if (falta.boton != Falta::Boton::ninguno) {
                fila->addSpacing(8);
                const bool reabrir = falta.boton == Falta::Boton::reabrir;
                auto* boton = new BotonBordeado(reabrir ? QStringLiteral("Volver a abrir Zentu AI") : QStringLiteral("Dar permiso"),
                                                &Paleta::aviso, 11.5, esquema_, bloque);
                const std::optional<Permiso> permiso = falta.permiso;
                connect(boton, &QPushButton::clicked, bloque, [reabrir, permiso] {
                    if (reabrir)
                        Permiso::reabrirApp();
                    else if (permiso)
                        permiso->pedir();
                });
                fila->addWidget(boton);
            }
            col->addLayout(fila);
        }
        permisos_ = bloque;
    }
    bloqueMac_->addWidget(permisos_);
    permisos_->setVisible(true);
    actualizarTeclas();
}
