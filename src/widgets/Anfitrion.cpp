#include "widgets/Anfitrion.h"

#include "apariencia/Paleta.h"
#include "compartido/EnlaceZentu.h"
#include "compartido/Instantanea.h"
#include "plataforma/base/CarpetaPrivada.h"
#include "plataforma/base/Contenedor.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "plataforma/ventanas/Pantallas.h"
#include "plataforma/ventanas/RegresoFoco.h"
#include "plataforma/sesion/ElementosBandeja.h"
#include "plataforma/sesion/InstanciaUnica.h"
#include "plataforma/sesion/RecargaWidgets.h"
#include "plataforma/base/Registro.h"
#include "widgets/Catalogo.h"
#include "widgets/Galeria.h"
#include "widgets/Proveedores.h"
#include "widgets/VentanaWidget.h"

#include <QApplication>
#include <functional>
#include <memory>
#include <algorithm>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QProxyStyle>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int kLadoVistaPrevia = 170;  // the small family's side

// The gallery's previews at each pixel ratio of the screens, so that the menu finds one drawn for
// the screen it opens on.
QIcon vistasPrevias(const QString& tipo, FamiliaW familia, bool oscuro) {
    QList<qreal> razones{1.0};
    for (const QScreen* s : QGuiApplication::screens())
        if (!razones.contains(s->devicePixelRatio())) razones << s->devicePixelRatio();
    QIcon icono;
    for (const qreal r : razones) icono.addPixmap(Anfitrion::vistaPrevia(tipo, familia, oscuro, r));
    return icono;
}

// The gallery's submenus show their previews large enough to read: the small family at its real size.
class EstiloGaleria : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metrica, const QStyleOption* opcion, const QWidget* widget) const override {
        if (metrica == PM_SmallIconSize) return kLadoVistaPrevia;
        return QProxyStyle::pixelMetric(metrica, opcion, widget);
    }

};

QStyle* estiloGaleria() {
    static QPointer<QStyle> estilo;
    if (!estilo) {
        estilo = new EstiloGaleria;
        estilo->setParent(qApp);
    }
    return estilo;
}

QIcon iconoBandeja() {
    QIcon icono;
    for (int lado : {16, 22, 24, 32, 48, 64}) icono.addPixmap(QPixmap::fromImage(Anfitrion::dibujarIcono(lado)));
    return icono;
}

}  // namespace

QPixmap Anfitrion::vistaPrevia(const QString& tipo, FamiliaW familia, bool oscuro, qreal razon) {
    // What the gallery shows: the quick entry of a preview, the demo when not linked, drawn at
    // the screen's own pixels, not drawn small and scaled.
    const QDateTime ahora = Reloj::sistema().ahora();
    const DefinicionWidget* def = Catalogo::buscar(tipo);
    const Instantanea foto = def && def->deAgentes ? ProveedorAgentes::snapshot(ahora).foto : Proveedor::snapshot(ahora, true).foto;
    const QSizeF tam = Catalogo::tamano(familia);
    const qreal escala = std::min(kLadoVistaPrevia / tam.width(), kLadoVistaPrevia / tam.height());
    const QSizeF puntos = tam * escala;
    QImage img((puntos * razon).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(razon);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(escala, escala);
        QPainterPath forma;
        forma.addRoundedRect(QRectF(QPointF(), tam), 20, 20);
        p.setClipPath(forma);
        Catalogo::pintar(p, QRectF(QPointF(), tam), tipo, familia, foto, 0, oscuro, nullptr, ahora);
    }
    return QPixmap::fromImage(img);
}

QImage Anfitrion::dibujarIcono(int lado) {
    QImage img(lado, lado, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(lado / 64.0, lado / 64.0);
    // The host's own mark, four tiles, as in its icon file: the program's mark sits in the same
    // panel, and the two must not be taken for one another.
    p.setPen(Qt::NoPen);
    p.setBrush(Marca::fondo);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    p.setBrush(Marca::figura);
    for (const double x : {12.0, 34.0})
        for (const double y : {12.0, 34.0}) p.drawRoundedRect(QRectF(x, y, 18, 18), 5, 5);
    return img;
}

Anfitrion::Anfitrion(Reloj& reloj, QObject* padre)
    : QObject(padre), programa(QCoreApplication::applicationDirPath() + QStringLiteral("/zentu")), reloj_(reloj) {
    // Several change notices of one atomic replacement come close together: take them as one.
    pausa_.setSingleShot(true);
    pausa_.setInterval(100);
    connect(&pausa_, &QTimer::timeout, this, &Anfitrion::carpetaCambiada);
    connect(&vigia_, &QFileSystemWatcher::directoryChanged, this, [this] { pausa_.start(); });
    connect(&vigia_, &QFileSystemWatcher::fileChanged, this, [this] { pausa_.start(); });
}

Anfitrion::~Anfitrion() {
    for (auto& v : ventanas_) delete v.data();
    delete menuBandeja_;
}

QString Anfitrion::archivoDisposicion() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/zentu/widgets.json");
}

QByteArray Anfitrion::codificar(const std::vector<Colocado>& lista) {
    QJsonArray widgets;
    for (const Colocado& c : lista)
        widgets.append(QJsonObject{{QStringLiteral("tipo"), c.tipo},
                                   {QStringLiteral("familia"), nombreFamilia(c.familia)},
                                   {QStringLiteral("x"), c.posicion.x()},
                                   {QStringLiteral("y"), c.posicion.y()}});
    return QJsonDocument(QJsonObject{{QStringLiteral("widgets"), widgets}}).toJson(QJsonDocument::Indented);
}

std::optional<std::vector<Anfitrion::Colocado>> Anfitrion::decodificar(const QByteArray& bytes, QString* error) {
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().value(QStringLiteral("widgets")).isArray()) {
        if (error) *error = e.error != QJsonParseError::NoError ? e.errorString() : QStringLiteral("no es una lista de widgets");
        return std::nullopt;
    }
    std::vector<Colocado> lista;
    for (const QJsonValue& v : doc.object().value(QStringLiteral("widgets")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString tipo = o.value(QStringLiteral("tipo")).toString();
        const auto familia = Catalogo::familiaDeNombre(o.value(QStringLiteral("familia")).toString());
        if (!familia || !Catalogo::ofrece(tipo, *familia)) continue;
        const QJsonValue x = o.value(QStringLiteral("x")), y = o.value(QStringLiteral("y"));
        lista.push_back({tipo, *familia, x.isDouble() && y.isDouble() ? QPoint(x.toInt(), y.toInt()) : QPoint(-1, -1)});
    }
    return lista;
}

std::vector<Anfitrion::Colocado> Anfitrion::disposicion() const {
    std::vector<Colocado> lista;
    for (const auto& v : ventanas_)
        if (v) lista.push_back({v->tipo(), v->familia(), v->sitio()});
    return lista;
}

void Anfitrion::guardar() const {
    const QString ruta = archivoDisposicion();
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    QSaveFile f(ruta);
    if (!f.open(QIODevice::WriteOnly) || f.write(codificar(disposicion())) < 0 || !f.commit())
        Registro::escribir(QStringLiteral("[widgets] no se pudo guardar la disposición: ") + f.errorString());
}

void Anfitrion::iniciar() {
    std::vector<Colocado> lista;
    QFile f(archivoDisposicion());
    if (f.exists()) {
        QString error;
        std::optional<std::vector<Colocado>> leida;
        if (f.open(QIODevice::ReadOnly)) leida = decodificar(f.readAll(), &error);
        else error = f.errorString();
        f.close();
        if (leida) {
            lista = *leida;
        } else {
            // Keep the owner's file aside instead of overwriting it with the next save.
            const QString aparte = archivoDisposicion() + QStringLiteral(".roto");
            QFile::remove(aparte);
            QFile::copy(archivoDisposicion(), aparte);
            Registro::escribir(QStringLiteral("[widgets] disposición ilegible (") + error + QStringLiteral("), guardada en ") + aparte);
        }
    } else {
        // The very first start: one widget, so that its menu shows the others.
        lista.push_back({QStringLiteral("pendientes"), FamiliaW::pequena, QPoint(-1, -1)});
    }
    for (const Colocado& c : lista)
        anadir(c.tipo, c.familia, c.posicion.x() < 0 ? std::nullopt : std::optional<QPoint>(c.posicion));
    guardar();

    connect(&EsquemaColor::sistema(), &EsquemaColor::cambio, this, [this] { ponerEsquema(); });
    ponerEsquema();
    vigilar();
    firma_ = firmaFoto();
    // The app's explicit request: redraw at once, even where the file's change was not seen.
    RecargaWidgets::escuchar(this, [this] {
        vigilar();
        firma_ = firmaFoto();
        recargarTodo();
    });

    if (QSystemTrayIcon::isSystemTrayAvailable()) bandejaTrasElPrograma();
}

void Anfitrion::mostrarBandeja() {
    esperaPrograma_.stop();
    plazoPrograma_.stop();
    if (bandeja_) return;
    bandeja_ = new QSystemTrayIcon(iconoBandeja(), this);
    bandeja_->setToolTip(QStringLiteral("Widgets de Zentu"));
    menuBandeja_ = menu();
    bandeja_->setContextMenu(menuBandeja_);
    // A plain click opens the menu too, as the program's icon and the panel's other items do.
    connect(bandeja_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason razon) {
        if (razon == QSystemTrayIcon::Trigger && menuBandeja_) menuConTeclado();
    });
    bandeja_->show();
}

void Anfitrion::bandejaTrasElPrograma() {
    const std::optional<uint> programa = ElementosBandeja::procesoDe(QString::fromLatin1(Contenedor::nombre));
    // The program is not running, or the panel lists no items (an older tray): no one to follow.
    if (!programa) return mostrarBandeja();
    const uint pid = *programa;
    // Not for long: the program may run without an icon of its own.
    plazoPrograma_.setSingleShot(true);
    plazoPrograma_.setInterval(10000);
    connect(&plazoPrograma_, &QTimer::timeout, this, &Anfitrion::mostrarBandeja);
    plazoPrograma_.start();
    // The panel's list of items, asked again until one of them is the program's.
    esperaPrograma_.setInterval(200);
    connect(&esperaPrograma_, &QTimer::timeout, this, [this, pid] {
        ElementosBandeja::pedir(this, [this, pid](std::optional<QStringList> elementos) {
            if (!elementos || bandeja_) {
                if (!elementos) mostrarBandeja();
                return;
            }
            // An item is "service" or "service/path"; Qt's items may also give the path alone.
            for (const QString& item : *elementos) {
                const QString servicio = item.section(QLatin1Char('/'), 0, 0);
                if (servicio.isEmpty()) continue;
                const std::optional<uint> suyo = ElementosBandeja::procesoDe(servicio);
                if (suyo && *suyo == pid) return mostrarBandeja();
            }
        });
    });
    esperaPrograma_.start();
}

void Anfitrion::ponerEsquema() {
    const bool oscuro = EsquemaColor::sistema().oscuro();
    for (auto& v : ventanas_)
        if (v) v->ponerOscuro(oscuro);
}

QPoint Anfitrion::sitioLibre(QSize tam) const {
    const QScreen* pantalla = QGuiApplication::primaryScreen();
    const QRect zona = pantalla ? pantalla->availableGeometry() : QRect(0, 0, 1280, 800);
    // Down the right-hand side of the screen, the first place no other widget covers.
    for (int columna = 0; columna < 4; ++columna) {
        const int x = zona.right() - 24 - tam.width() - columna * (364 + 16);
        for (int y = zona.top() + 24; y + tam.height() <= zona.bottom(); y += 16) {
            const QRect r(QPoint(x, y), tam);
            bool libre = true;
            for (const auto& v : ventanas_)
                if (v && v->geometry().adjusted(-8, -8, 8, 8).intersects(r)) {
                    libre = false;
                    y = v->geometry().bottom();
                    break;
                }
            if (libre) return r.topLeft();
        }
    }
    return zona.topLeft() + QPoint(24, 24);
}

VentanaWidget* Anfitrion::anadir(const QString& tipo, FamiliaW familia, std::optional<QPoint> posicion) {
    if (!Catalogo::ofrece(tipo, familia)) return nullptr;
    auto* v = new VentanaWidget(tipo, familia, reloj_);
    v->ponerOscuro(EsquemaColor::sistema().oscuro());
    // A stored place is brought back whole onto a screen (the screens may have changed since);
    // it stays the owner's place, where the widget goes back when its screen does.
    v->ponerSitio(posicion ? *posicion : sitioLibre(v->size()));
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& donde) {
        QMenu* m = menu(v);
        m->setAttribute(Qt::WA_DeleteOnClose);
        m->popup(v->mapToGlobal(donde));
    });
    connect(v, &VentanaWidget::movido, this, [this, v] {
        v->ponerSitio(v->pos());
        guardar();
    });
    QPointer<VentanaWidget> ventana(v);
    v->alAbrir = [this, ventana](const QUrl& enlace) { entregar(enlace, ventana); };
    v->alPasar = [this, ventana](int paso) { pasar(ventana, paso); };
    v->alSoltar = [this] { soltarTeclado(); };
    ventanas_.emplace_back(v);
    v->show();
    if (!posicion) guardar();
    rehacerMenuBandeja();
    return v;
}

void Anfitrion::quitar(VentanaWidget* ventana) {
    std::erase_if(ventanas_, [ventana](const QPointer<VentanaWidget>& v) { return !v || v == ventana; });
    if (ventana) {
        // Gone from the desktop at once; freed once the event that removed it is over.
        ventana->hide();
        ventana->deleteLater();
    }
    guardar();
    rehacerMenuBandeja();
}

void Anfitrion::cambiarFamilia(VentanaWidget* ventana, FamiliaW familia) {
    if (!ventana || !Catalogo::ofrece(ventana->tipo(), familia)) return;
    const QRect antes = ventana->geometry();
    ventana->cambiarFamilia(familia);
    // A bigger widget grows from its top-left corner as far as the screen lets it, and towards
    // the left and up from there: never past the edge.
    const QRect despues = Pantallas::dentro(QRect(antes.topLeft(), ventana->size()));
    ventana->ponerSitio(despues.topLeft());
    guardar();
    rehacerMenuBandeja();
}

void Anfitrion::itemsDe(QMenu* m, VentanaWidget* sobre) {
    QPointer<VentanaWidget> ventana(sobre);
    const DefinicionWidget* def = Catalogo::buscar(sobre->tipo());
    if (def && def->familias.size() > 1) {
        QMenu* tamanos = m->addMenu(QStringLiteral("Tamaño"));
        // One size among several: radio items.
        auto* grupo = new QActionGroup(tamanos);
        grupo->setExclusive(true);
        for (FamiliaW f : def->familias) {
            QAction* a = tamanos->addAction(Catalogo::nombreTamano(f));
            grupo->addAction(a);
            a->setCheckable(true);
            a->setChecked(f == sobre->familia());
            connect(a, &QAction::triggered, this, [this, ventana, f] { cambiarFamilia(ventana, f); });
        }
    }
    connect(m->addAction(QStringLiteral("Quitar widget")), &QAction::triggered, this, [this, ventana] {
        if (ventana) quitar(ventana);
    });
}

QMenu* Anfitrion::menu(VentanaWidget* sobre) {
    auto* m = new QMenu;
    m->setToolTipsVisible(true);
    if (!sobre) {
        // The desktop keeps its widgets out of the window cycling: this is their keyboard's road.
        connect(m->addAction(QStringLiteral("Ir a los widgets")), &QAction::triggered, this, [this] { irALosWidgets(); });
        m->addSeparator();
    }
    if (sobre) {
        const DefinicionWidget* def = Catalogo::buscar(sobre->tipo());
        // The widget's name as a header with room around it, not a bare section line.
        auto* cabecera = new QWidgetAction(m);
        auto* titulo = new QLabel(def ? def->nombre : sobre->tipo());
        titulo->setObjectName(QStringLiteral("cabecera"));
        titulo->setContentsMargins(14, 8, 14, 6);
        QFont negrita = titulo->font();
        negrita.setWeight(QFont::DemiBold);
        titulo->setFont(negrita);
        cabecera->setDefaultWidget(titulo);
        m->addAction(cabecera);
        m->addSeparator();
        itemsDe(m, sobre);
        m->addSeparator();
    } else if (!ventanas_.empty()) {
        for (const auto& v : ventanas_) {
            if (!v) continue;
            const DefinicionWidget* def = Catalogo::buscar(v->tipo());
            QMenu* propio = m->addMenu((def ? def->nombre : v->tipo()) + QStringLiteral(" (") +
                                       Catalogo::nombreTamano(v->familia()) + QLatin1Char(')'));
            itemsDe(propio, v);
        }
        m->addSeparator();
    }
    QMenu* galeria = m->addMenu(QStringLiteral("Añadir widget"));
    const bool oscuro = EsquemaColor::sistema().oscuro();
    for (const DefinicionWidget& def : Catalogo::widgets()) {
        QMenu* sub = galeria->addMenu(def.nombre);
        sub->setStyle(estiloGaleria());
        sub->setToolTipsVisible(true);
        sub->setToolTip(def.descripcion);
        sub->menuAction()->setToolTip(def.descripcion);
        // The description on its own line, not in the text column beside the wide previews.
        auto* descripcion = new QWidgetAction(sub);
        auto* texto = new QLabel(def.descripcion);
        texto->setContentsMargins(12, 6, 12, 4);
        descripcion->setDefaultWidget(texto);
        descripcion->setText(def.descripcion);
        descripcion->setEnabled(false);
        sub->addAction(descripcion);
        for (FamiliaW f : def.familias) {
            // Previews are drawn when the submenu opens, from the snapshot of that moment.
            QAction* a = sub->addAction(Catalogo::nombreTamano(f));
            a->setToolTip(def.descripcion);
            const QString tipo = def.tipo;
            connect(sub, &QMenu::aboutToShow, a, [a, tipo, f, oscuro] { a->setIcon(vistasPrevias(tipo, f, oscuro)); });
            connect(a, &QAction::triggered, this, [this, tipo, f] { anadir(tipo, f); });
        }
    }
    connect(m->addAction(QStringLiteral("Galería de widgets…")), &QAction::triggered, this, [this] { abrirGaleria(); });
    m->addSeparator();
    connect(m->addAction(QStringLiteral("Salir")), &QAction::triggered, qApp, &QCoreApplication::quit);
    return m;
}

QWidget* Anfitrion::abrirGaleria() {
    if (!galeria_) {
        galeria_ = new Galeria([this](const QString& tipo, FamiliaW f) { anadir(tipo, f); }, EsquemaColor::sistema().oscuro());
        galeria_->adjustSize();
        if (const QScreen* pantalla = QGuiApplication::primaryScreen())
            galeria_->move(pantalla->availableGeometry().center() - galeria_->rect().center());
    }
    galeria_->show();
    galeria_->raise();
    galeria_->activateWindow();
    return galeria_;
}

namespace {

// Asked of the window manager as the owner's own choice, once the window is on the screen: a
// window manager ignores requests about a window it has not taken in yet (one the host just showed).
class TecladoAlMostrarse : public QObject {
public:
    explicit TecladoAlMostrarse(QWidget* ventana) : QObject(ventana), ventana_(ventana) {
        ventana->windowHandle()->installEventFilter(this);
        QTimer::singleShot(5000, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (evento->type() == QEvent::Expose && static_cast<QWindow*>(objeto)->isExposed()) {
            objeto->removeEventFilter(this);
            if (ventana_) RegresoFoco::activar(ventana_);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> ventana_;
};

void darTeclado(QWidget* ventana) {
    ventana->raise();
    if (ventana->windowHandle() && ventana->windowHandle()->isExposed()) RegresoFoco::activar(ventana);
    else if (ventana->windowHandle()) new TecladoAlMostrarse(ventana);
}

}  // namespace

std::vector<VentanaWidget*> Anfitrion::enOrden() const {
    std::vector<VentanaWidget*> lista;
    for (const auto& v : ventanas_)
        if (v && v->isVisible()) lista.push_back(v);
    std::stable_sort(lista.begin(), lista.end(), [](const VentanaWidget* a, const VentanaWidget* b) {
        const QPoint pa = a->pos(), pb = b->pos();
        // Side by side when their tops are closer than half the smaller one's height.
        if (std::abs(pa.y() - pb.y()) * 2 >= std::min(a->height(), b->height())) return pa.y() < pb.y();
        return pa.x() < pb.x();
    });
    return lista;
}

void Anfitrion::irALosWidgets() {
    const std::vector<VentanaWidget*> lista = enOrden();
    if (lista.empty()) {
        abrirGaleria();
        return;
    }
    Registro::escribir(QStringLiteral("[widgets] el teclado va a los widgets"));
    // Esc gives it back to the window the owner was in.
    RegresoFoco::recordar();
    darTeclado(lista.front());
}

void Anfitrion::menuConTeclado() {
    const std::vector<VentanaWidget*> lista = enOrden();
    if (lista.empty()) {
        menuBandeja_->popup(QCursor::pos());
        return;
    }
    // The menu takes the keys only while a window of the host has the keyboard (in a Wayland
    // session XWayland hands a menu's grab no keys otherwise), and opens beside the first widget,
    // not at a place of the pointer the desktop keeps from the host: the first widget takes the
    // keyboard, the menu opens once it has it (a moment at most), and a menu left without a
    // choice gives the keyboard back.
    VentanaWidget* primero = lista.front();
    RegresoFoco::recordar();
    darTeclado(primero);
    QPointer<QMenu> menu(menuBandeja_);
    QPointer<VentanaWidget> junto(primero);
    auto hecho = std::make_shared<bool>(false);
    QPointer<Anfitrion> yo(this);
    const auto abrir = [menu, junto, hecho, yo] {
        if (*hecho || !menu || menu->isVisible()) return;
        *hecho = true;
        auto elegido = std::make_shared<bool>(false);
        QObject::connect(menu, &QMenu::triggered, menu, [elegido] { *elegido = true; }, Qt::SingleShotConnection);
        QObject::connect(menu, &QMenu::aboutToHide, menu, [elegido, yo] {
            QTimer::singleShot(0, yo, [elegido, yo] {
                if (!*elegido) yo->soltarTeclado();
            });
        }, Qt::SingleShotConnection);
        menu->popup(junto ? junto->mapToGlobal(QPoint(0, junto->height() / 3)) : QCursor::pos());
    };
    if (qApp->applicationState() == Qt::ApplicationActive) return abrir();
    auto* espera = new QObject(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, espera, [abrir, espera](Qt::ApplicationState estado) {
        if (estado != Qt::ApplicationActive) return;
        abrir();
        espera->deleteLater();
    });
    QTimer::singleShot(1500, espera, [abrir, espera] {
        abrir();
        espera->deleteLater();
    });
}

void Anfitrion::soltarTeclado() {
    if (RegresoFoco::devolverAhora()) return;
    // No window to ask for: in a Wayland session the owner's window may be a Wayland program's,
    // which only the compositor can give the keyboard to, and it does so when the window that has
    // the keyboard goes. Every widget goes for that moment (the compositor would otherwise pick the
    // one that had the keyboard before, another widget), the one with the keyboard last, and they
    // all come back, without the keyboard, once it has left the host.
    std::vector<QPointer<VentanaWidget>> idas;
    for (VentanaWidget* v : enOrden())
        if (!v->isActiveWindow()) idas.emplace_back(v);
    for (VentanaWidget* v : enOrden())
        if (v->isActiveWindow()) idas.emplace_back(v);
    if (idas.empty()) return;
    Registro::escribir(QStringLiteral("[widgets] el teclado vuelve a la ventana que elija el escritorio"));
    for (const auto& v : idas) v->hide();
    auto* espera = new QTimer(this);
    espera->setInterval(50);
    const auto inicio = std::make_shared<QElapsedTimer>();
    inicio->start();
    connect(espera, &QTimer::timeout, this, [espera, idas, inicio] {
        // The compositor's choice shows on the display as another active window (none it shows,
        // for a Wayland program's): ours are all away by then.
        const uint32_t activa = RegresoFoco::activa();
        bool nuestra = false;
        for (const auto& v : idas)
            if (v && v->windowHandle() && uint32_t(v->windowHandle()->winId()) == activa) nuestra = true;
        if (nuestra && inicio->elapsed() < 3000) return;
        espera->deleteLater();
        for (const auto& v : idas)
            if (v) v->show();
    });
    espera->start();
}

void Anfitrion::pasar(VentanaWidget* desde, int paso) {
    const std::vector<VentanaWidget*> lista = enOrden();
    if (lista.empty()) return;
    const auto donde = std::find(lista.begin(), lista.end(), desde);
    const qsizetype n = qsizetype(lista.size());
    const qsizetype i = donde == lista.end() ? 0 : ((donde - lista.begin()) + paso % n + n) % n;
    VentanaWidget* siguiente = lista[size_t(i)];
    if (siguiente != desde) darTeclado(siguiente);
}

void Anfitrion::rehacerMenuBandeja() {
    if (!menuBandeja_ || !bandeja_) return;
    QMenu* viejo = menuBandeja_;
    menuBandeja_ = menu();
    bandeja_->setContextMenu(menuBandeja_);
    viejo->deleteLater();
}

QString Anfitrion::noResponde() { return QStringLiteral("Zentu AI no respondió. Vuelve a intentarlo."); }
QString Anfitrion::noSeAbre() { return QStringLiteral("No se pudo abrir Zentu AI."); }

void Anfitrion::entregar(const QUrl& enlace, VentanaWidget* desde) {
    const QString texto = enlace.toString(QUrl::FullyEncoded);
    const QStringList argumentos{texto, QString::fromLatin1(EnlaceZentu::kDesdeWidget)};
    QPointer<VentanaWidget> ventana(desde);
    const auto fallo = [ventana, texto](const QString& aviso, const QString& causa) {
        Registro::escribir(QStringLiteral("[widgets] el enlace ") + texto + QStringLiteral(" no llegó a Zentu AI: ") + causa);
        if (ventana) ventana->avisar(aviso);
    };
    InstanciaUnica::entregarSinEsperar(
        QString::fromLatin1(Contenedor::nombre), argumentos, this,
        [this, argumentos, fallo](InstanciaUnica::Entrega e) {
            switch (e) {
            case InstanciaUnica::Entrega::tomada: return;
            case InstanciaUnica::Entrega::sinRespuesta: return fallo(noResponde(), QStringLiteral("no respondió"));
            case InstanciaUnica::Entrega::sinDueno: break;
            }
            // Not running: started with the link, as the desktop would start it, minus the desktop.
            if (!QFileInfo(programa).isExecutable())
                return fallo(noSeAbre(), QStringLiteral("no está ") + programa);
            if (!QProcess::startDetached(programa, argumentos))
                return fallo(noSeAbre(), QStringLiteral("no arrancó ") + programa);
        });
}

void Anfitrion::vigilar() {
    const auto carpeta = Contenedor::carpeta();
    if (!carpeta) return;
    CarpetaPrivada::crear(*carpeta);
    if (!vigia_.directories().contains(*carpeta)) vigia_.addPath(*carpeta);
    if (const auto archivo = Instantanea::archivo(); archivo && QFile::exists(*archivo) && !vigia_.files().contains(*archivo))
        vigia_.addPath(*archivo);
}

QByteArray Anfitrion::firmaFoto() const {
    const auto archivo = Instantanea::archivo();
    if (!archivo) return {};
    const QFileInfo i(*archivo);
    if (!i.exists()) return QByteArrayLiteral("-");
    return QByteArray::number(i.size()) + '/' + QByteArray::number(i.lastModified().toMSecsSinceEpoch()) + '/' +
           QByteArray::number(i.metadataChangeTime().toMSecsSinceEpoch());
}

void Anfitrion::carpetaCambiada() {
    // The folder also changes when a widget records its size: only a new snapshot file counts,
    // or every reload would cause another.
    vigilar();
    const QByteArray firma = firmaFoto();
    if (firma == firma_) return;
    firma_ = firma;
    recargarTodo();
}

void Anfitrion::recargarTodo() {
    for (auto& v : ventanas_)
        if (v) v->recargar();
}
