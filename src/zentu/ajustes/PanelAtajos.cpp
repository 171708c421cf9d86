#include "zentu/ajustes/PanelAtajos.h"

#include "plataforma/base/PlataformaQt.h"
#include "plataforma/sesion/Privacidad.h"
#include "plataforma/teclado/AtajosGnome.h"
#include "plataforma/teclado/Teclado.h"
#include "zentu/ajustes/ModeloAjustes.h"
#include "apariencia/Colores.h"
#include "apariencia/Paleta.h"
#include "apariencia/Tipo.h"
#include "compartido/Atajo.h"
#include "zentu/controles/Controles.h"
#include "zentu/controles/Etiquetas.h"
#include "zentu/controles/Vidrio.h"
#include "zentu/controles/Recuadro.h"
#include "zentu/controles/Separador.h"
#include "zentu/controles/FilaInterruptor.h"
#include "zentu/controles/Tecla.h"
#include "zentu/controles/Acceso.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

using Colores::conOpacidad;
using Tipo::fuente;

namespace {

// The key button of a shortcut row: its caps, or the recording prompt in a capsule.
BotonAtajo* botonAtajo(const QString& titulo, Esquema esquema, QWidget* padre) {
    BotonAtajo::Teclas caps{[](const QString& t) { return Tecla::medida(t, false); },
                            [esquema](QPainter& p, const QRectF& r, const QString& t) { Tecla::pintar(p, r, t, false, esquema); }};
    auto* b = new BotonAtajo(titulo, std::move(caps), QStringLiteral("Pulsa la combinación…"), fuente(12, QFont::Medium),
                             Paleta(esquema).lima, padre);
    b->setToolTip(QStringLiteral("Clic y pulsa la combinación nueva. Esc cancela."));
    return b;
}

}  // namespace

const std::array<PanelAtajos::Fila, 5>& PanelAtajos::filas() {
    using C = Atajos::Cual;
    static const std::array<Fila, 5> f = {{
        {C::llamada, QStringLiteral("Llamada en tiempo real"), QStringLiteral("Hablas de corrido y lo puedes interrumpir.")},
        {C::conversacion, QStringLiteral("Notas de voz"), QStringLiteral("Mantén pulsado mientras hablas y suelta.")},
        {C::pantalla, QStringLiteral("Ver mi pantalla"), QStringLiteral("Le enseña a Zentu la ventana que tienes delante.")},
        {C::zona, QStringLiteral("Capturar una zona"), QStringLiteral("Eliges una parte de la pantalla con el cursor.")},
        {C::chat, QStringLiteral("Abrir el chat"), QStringLiteral("Lo abre y lo cierra desde cualquier app.")},
    }};
    return f;
}

QString PanelAtajos::avisoSinTeclas(bool wayland) {
    return wayland ? QStringLiteral("Aquí no funcionan: una sesión Wayland no entrega teclas globales a las apps.")
                   : QStringLiteral("Aquí no funcionan: sin una sesión X11 no hay teclas globales.");
}

PanelAtajos::PanelAtajos(ModeloAjustes& modelo, Esquema esquema, QWidget* padre)
    : QWidget(padre), modelo_(modelo), esquema_(esquema) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);

    // GNOME on Wayland: the desktop's own custom shortcuts, added only when the owner asks. Shown
    // while no portal binds the keys (one that refuses them leaves this way open).
    if (PlataformaQt::sesionWayland() && AtajosGnome::disponible()) {
        auto* tarjetaGnome = new Recuadro(esquema, this);
        tarjetaGnome_ = tarjetaGnome;
        tarjetaGnome->columna()->setSpacing(10);
        textoGnome_ = etiquetaPlana(QString(), fuente(12), Paleta(esquema).textoSecundario, Lineas::varias);
        tarjetaGnome->columna()->addWidget(textoGnome_);
        auto* h = new QHBoxLayout;
        h->addStretch(1);
        auto* boton = new BotonBordeado(QStringLiteral("Añadir a GNOME"), &Paleta::lima, 12.5, esquema, tarjetaGnome);
        connect(boton, &QPushButton::clicked, this, [this] {
            errorGnome_ = AtajosGnome::puestos().isEmpty() ? AtajosGnome::anadir(paraGnome(modelo_)) : AtajosGnome::quitar();
            if (errorGnome_) errorGnome_ = QStringLiteral("No se pudo cambiar los atajos de GNOME: ") + *errorGnome_;
            retenidas_.clear();
            actualizar();
            emit cambioGnome();
        });
        botonGnome_ = boton;
        h->addWidget(boton);
        tarjetaGnome->columna()->addLayout(h);
        col->addWidget(tarjetaGnome);
        // A combination changed here is what GNOME's entries fire with.
        connect(&modelo_, &ModeloAjustes::combinacionesCambio, this, &PanelAtajos::reescribirGnome);
    }

    auto* tarjeta = new Recuadro(esquema, this);
    for (size_t i = 0; i < filas().size(); ++i) {
        const Fila& f = filas()[i];
        if (i > 0) tarjeta->columna()->addWidget(new Separador(esquema, tarjeta));
        auto* fila = new QWidget(tarjeta);
        auto* h = new QHBoxLayout(fila);
        h->setContentsMargins(0, 9, 0, 9);
        h->setSpacing(14);
        auto* textos = new QVBoxLayout;
        textos->setSpacing(2);
        textos->addWidget(etiquetaPlana(f.titulo, fuente(13.5, QFont::Medium), Paleta(esquema).texto));
        // Wraps rather than losing its end when the recording prompt takes the row's room.
        descripciones_[i] = etiquetaPlana(f.descripcion, fuente(11.5), Paleta(esquema).textoSecundario, Lineas::varias);
        textos->addWidget(descripciones_[i]);
        h->addLayout(textos, 1);
        auto* boton = botonAtajo(f.titulo, esquema, fila);
        const Atajos::Cual cual = f.cual;
        connect(boton, &QAbstractButton::clicked, this, [this, cual] {
            if (modelo_.atajos().decideElEscritorio()) return;  // the desktop's keys are changed there
            if (modelo_.grabando() == cual)
                modelo_.parar();
            else
                modelo_.grabar(cual);
        });
        botones_[i] = boton;
        h->addWidget(boton, 0, Qt::AlignVCenter);
        tarjeta->columna()->addWidget(fila);
    }
    col->addWidget(tarjeta);

    auto* tarjetaFn = new Recuadro(esquema, this);
    fn_ = new FilaInterruptor(QStringLiteral("También con Ctrl+Super"), descripcionFn, esquema, tarjetaFn);
    fn_->alCambiar = [this](bool v) { modelo_.cambiarFnControl(v); };
    tarjetaFn->columna()->addWidget(fn_);
    col->addWidget(tarjetaFn);

    auto* pie = new QHBoxLayout;
    pie->setSpacing(8);
    error_ = etiquetaPlana(QString(), fuente(12), Paleta(esquema).rojo, Lineas::varias);
    pie->addWidget(error_, 1);
    auto* enlace = new BotonEnlace(QStringLiteral("Restablecer atajos"), Paleta(esquema).lima, 12, this);
    connect(enlace, &QPushButton::clicked, this, [this] { modelo_.restablecerAtajos(); });
    restablecer_ = enlace;
    pie->addWidget(enlace, 0, Qt::AlignVCenter | Qt::AlignRight);
    col->addLayout(pie);
    col->addStretch(1);

    connect(&modelo_, &ModeloAjustes::cambio, this, &PanelAtajos::actualizar);
    // What the desktop bound may come, or change, while the pane is open.
    connect(&modelo_.atajos(), &Atajos::registroCambio, this, &PanelAtajos::actualizar);
    actualizar();
}

QAbstractButton* PanelAtajos::boton(Atajos::Cual cual) const {
    for (size_t i = 0; i < filas().size(); ++i)
        if (filas()[i].cual == cual) return botones_[i];
    return nullptr;
}

QLabel* PanelAtajos::descripcion(Atajos::Cual cual) const {
    for (size_t i = 0; i < filas().size(); ++i)
        if (filas()[i].cual == cual) return descripciones_[i];
    return nullptr;
}

void PanelAtajos::showEvent(QShowEvent* e) {
    // GNOME's own keys may have changed while the pane was away.
    retenidas_.clear();
    actualizar();
    QWidget::showEvent(e);
}

namespace {

// The actions GNOME's custom shortcuts can start (through their links), in the pane's order.
constexpr std::array<Atajos::Cual, 2> kEnGnome = {Atajos::Cual::llamada, Atajos::Cual::chat};

bool enGnome(Atajos::Cual cual) { return std::find(kEnGnome.begin(), kEnGnome.end(), cual) != kEnGnome.end(); }

QString enumerar(const QStringList& l) {
    return l.size() < 2 ? l.value(0) : l.mid(0, l.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + l.last();
}

}  // namespace

QString PanelAtajos::avisoConGnome() const {
    QStringList funcionan;
    for (Atajos::Cual cual : kEnGnome)
        if (!retenidaEnGnome(cual)) funcionan << Atajos::nombreDe(cual);
    if (funcionan.isEmpty())
        return QStringLiteral("Aquí no funciona ninguno: GNOME se queda con sus combinaciones.");
    return (funcionan.size() == 1 ? QStringLiteral("Aquí solo funciona ") : QStringLiteral("Aquí solo funcionan ")) +
           enumerar(funcionan) + QStringLiteral(", desde los atajos de GNOME.");
}

QString PanelAtajos::textoGnomeRetenidas(const QStringList& retenidas, const QStringList& acciones) {
    if (retenidas.isEmpty()) return textoGnomeCon;
    // One line, as the card keeps it: the rows say which action each combination is for, and the
    // subtitle what still answers.
    if (retenidas.size() > 1) return QStringLiteral("GNOME se queda con ") + enumerar(retenidas) + QStringLiteral(": elige otras aquí abajo.");
    return QStringLiteral("GNOME se queda con ") + retenidas.first() + QStringLiteral(": elige otra para ") +
           acciones.value(0) + QStringLiteral(" aquí abajo.");
}

QString PanelAtajos::retenidaPorGnome(const Combinacion& combinacion) {
    return QStringLiteral("GNOME se queda con ") + combinacion.texto() + QLatin1Char('.');
}

std::vector<Atajos::Cual> PanelAtajos::retenidasPorGnome() {
    std::vector<Atajos::Cual> r;
    if (!AtajosGnome::disponible() || AtajosGnome::puestos().isEmpty()) return r;
    for (Atajos::Cual cual : kEnGnome) {
        const Combinacion c = Atajos::combinacion(cual);
        const auto simbolo = Teclado::nombreSimbolo(c.tecla);
        if (simbolo && AtajosGnome::quienUsa(AtajosGnome::acelerador(*simbolo, c.modificadores))) r.push_back(cual);
    }
    return r;
}

bool PanelAtajos::conGnome() const { return botonGnome_ && !AtajosGnome::puestos().isEmpty(); }

bool PanelAtajos::retenidaEnGnome(Atajos::Cual cual) const {
    const Combinacion c = modelo_.combinacion(cual);
    const auto simbolo = Teclado::nombreSimbolo(c.tecla);
    if (!simbolo) return false;
    const QString acelerador = AtajosGnome::acelerador(*simbolo, c.modificadores);
    const auto it = retenidas_.find(acelerador);
    if (it != retenidas_.end()) return it->second;
    return retenidas_[acelerador] = AtajosGnome::quienUsa(acelerador).has_value();
}

void PanelAtajos::reescribirGnome() {
    if (!conGnome()) return;
    errorGnome_ = AtajosGnome::anadir(paraGnome(modelo_));
    if (errorGnome_) errorGnome_ = QStringLiteral("No se pudo cambiar los atajos de GNOME: ") + *errorGnome_;
    actualizar();
    emit cambioGnome();
}

QString PanelAtajos::avisoDelEscritorio(const QString& donde) {
    return QStringLiteral("Las teclas las asigna el escritorio: se cambian en ") + donde + QLatin1Char('.');
}

void PanelAtajos::actualizar() {
    // Where global keys do not reach the program the window's subtitle says why (VistaAjustes).
    const Atajos& atajos = modelo_.atajos();
    const bool delEscritorio = atajos.decideElEscritorio();
    const bool teclasAqui = Privacidad::actual().teclasGlobalesPermitidas() && !delEscritorio;
    // GNOME's custom shortcuts, once the owner added them: the actions there record their keys
    // here too, and GNOME's entries follow.
    const bool conEntradas = botonGnome_ && !delEscritorio && !AtajosGnome::puestos().isEmpty();
    for (size_t i = 0; i < filas().size(); ++i) {
        const Atajos::Cual cual = filas()[i].cual;
        const Combinacion comb = modelo_.combinacion(cual);
        const bool porGnome = conEntradas && enGnome(cual);
        // Where the desktop binds the keys, each row shows what it bound, and nothing records.
        const QString enUso = delEscritorio ? atajos.textoEnUso(cual) : QString();
        const QStringList mostradas = !delEscritorio ? comb.piezas()
                                      : atajos.enUso(cual) ? atajos.enUso(cual)->piezas()
                                                           : enUso.split(QLatin1Char('+'), Qt::SkipEmptyParts);
        static_cast<BotonAtajo*>(botones_[i])->mostrar(mostradas, modelo_.grabando() == cual);
        botones_[i]->setEnabled(teclasAqui || porGnome || (delEscritorio && !enUso.isEmpty()));
        botones_[i]->setFocusPolicy(delEscritorio ? Qt::NoFocus : Qt::StrongFocus);
        // While a row records every hot key is given back on purpose; otherwise a key the desktop
        // kept for itself or another program is not one this program answers to.
        const bool rechazada = teclasAqui && !modelo_.grabando() && !atajos.registrada(cual);
        const bool retenida = porGnome && modelo_.grabando() != cual && retenidaEnGnome(cual);
        const bool sinAsignar = delEscritorio && enUso.isEmpty();
        QLabel* d = descripciones_[i];
        d->setText(rechazada    ? QStringLiteral("El escritorio u otra app ya usa ") + comb.texto() + QLatin1Char('.')
                   : retenida   ? retenidaPorGnome(comb)
                   : sinAsignar ? QStringLiteral("El escritorio no le dio teclas.")
                                : filas()[i].descripcion);
        QPalette pal = d->palette();
        pal.setColor(QPalette::WindowText, rechazada || retenida || sinAsignar ? Paleta(esquema_).aviso : Paleta(esquema_).textoSecundario);
        d->setPalette(pal);
    }
    fn_->setValor(modelo_.fnControl());
    // The desktop that binds the keys reports the chord as well.
    fn_->setEnabled(teclasAqui || delEscritorio);
    if (tarjetaGnome_) tarjetaGnome_->setVisible(!delEscritorio);
    if (botonGnome_ && !delEscritorio) {
        QStringList retenidas, acciones;
        for (Atajos::Cual cual : kEnGnome)
            if (conEntradas && retenidaEnGnome(cual)) {
                retenidas << modelo_.combinacion(cual).texto();
                acciones << Atajos::nombreDe(cual);
            }
        textoGnome_->setText(conEntradas ? textoGnomeRetenidas(retenidas, acciones) : textoGnomeSin);
        botonGnome_->setText(conEntradas ? QStringLiteral("Quitar de GNOME") : QStringLiteral("Añadir a GNOME"));
        botonGnome_->setFixedSize(botonGnome_->sizeHint());
        Acceso::nombrar(botonGnome_, botonGnome_->text());
        botonGnome_->setAccessibleDescription(textoGnome_->text());
        // The hold-to-talk chord needs the release of its keys, which a desktop's shortcut never reports.
        fn_->setDescripcion(textoFnSoloX11, true);
    }
    const std::optional<QString> error = errorGnome_ ? errorGnome_ : modelo_.error();
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
}

std::vector<AtajosGnome::Entrada> PanelAtajos::paraGnome(const ModeloAjustes& modelo) {
    std::vector<AtajosGnome::Entrada> lista;
    const QString programa = QCoreApplication::applicationFilePath();
    // The chat's entry runs the switch the chat's own hot key stands for: pressed again, it puts the
    // chat away (its link only opens it), so "twice gives the island the keyboard" holds here too.
    for (const auto& [cual, id, enlace] : {std::tuple{Atajos::Cual::llamada, "llamada", "zuzadari://llamada"},
                                           std::tuple{Atajos::Cual::chat, "chat", "--chat"}}) {
        const Combinacion c = modelo.combinacion(cual);
        const auto simbolo = Teclado::nombreSimbolo(c.tecla);
        if (!simbolo) continue;
        QString titulo;
        for (const Fila& f : filas())
            if (f.cual == cual) titulo = f.titulo;
        lista.push_back({QString::fromLatin1(id), QStringLiteral("Zentu: ") + titulo,
                         {programa, QString::fromLatin1(enlace)}, AtajosGnome::acelerador(*simbolo, c.modificadores)});
    }
    return lista;
}
