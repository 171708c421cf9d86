#include "zentu/app/Bandeja.h"

#include "apariencia/Paleta.h"
#include "plataforma/ventanas/EsquemaColor.h"
#include "plataforma/ventanas/FondoBandeja.h"
#include "zentu/controles/Vidrio.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// The menu as the program draws it itself (opened from the island or the tray's item), in the
// desktop's colour scheme as the desktop's own menus are: Qt's palette stays light on a desktop
// whose dark scheme only its portal states.
void colorear(QMenu& menu) {
    QPalette p = QGuiApplication::palette();
    if (EsquemaColor::sistema().oscuro() && EsquemaColor::segunPaleta() == Esquema::claro) {
        p = paletaVentana(Esquema::oscuro);
    }
    menu.setPalette(p);
    for (QMenu* sub : menu.findChildren<QMenu*>()) sub->setPalette(p);
}

}  // namespace

Bandeja::Bandeja(QObject* padre) : menu_(std::make_unique<QMenu>()) {
    setParent(padre);
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { colorear(*menu_); });
}

Bandeja::~Bandeja() {
    if (item_) item_->setContextMenu(nullptr);
    delete item_;
    MenuBandeja::vaciar(*menu_);
}

void Bandeja::montar(const MenuBandeja::Datos& datos) {
    if (!item_) {
        item_ = new QSystemTrayIcon(this);
        item_->setContextMenu(menu_.get());
        // A left click opens the menu too, as the panel's other items do.
        connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason razon) {
            if (razon != QSystemTrayIcon::Trigger) return;
            if (alPedirMenu) alPedirMenu();
            else menu_->popup(QCursor::pos());
        });
        connect(&EsquemaColor::sistema(), &EsquemaColor::cambio, this, [this] { repintar(); });
        repintar();
        item_->show();
        // The panel docks the icon a moment after it shows (or a panel comes later): its shade is
        // looked at again until the icon is in it, for a few seconds at most.
        mirarPanel_ = new QTimer(this);
        mirarPanel_->setInterval(500);
        connect(mirarPanel_, &QTimer::timeout, this, [this] {
            repintar();
            if (++miradas_ >= 20 || item_->geometry().isValid()) mirarPanel_->stop();
        });
        mirarPanel_->start();
    }
    ponerAyuda(MenuBandeja::ayudaIcono(datos.llamada, datos.conversacion));
    // The same QMenu object stays attached: the tray exports it once and follows its changes.
    // Most changes the service tells (a pending list told again) leave the menu as it is.
    std::vector<MenuBandeja::Elemento> elementos = MenuBandeja::construir(datos);
    if (elementos == mostrado_ && !menu_->isEmpty()) return;
    MenuBandeja::llenar(*menu_, elementos, [this](MenuBandeja::Accion a, qint64 etiqueta) {
        if (alElegir) alElegir(a, etiqueta);
    });
    mostrado_ = std::move(elementos);
}

bool Bandeja::disponible() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void Bandeja::mostrarMenu(QPoint donde) {
    donde_ = donde;
    if (!espera_) {
        // Opened before a window of the program has the keyboard, the menu would hold a grab that
        // XWayland keeps from the compositor's keyboard: it waits for the window that asked for
        // it, a moment at most.
        espera_ = new QTimer(this);
        espera_->setSingleShot(true);
        espera_->setInterval(1500);
        connect(espera_, &QTimer::timeout, this, [this] { menu_->popup(donde_); });
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState estado) {
            if (estado == Qt::ApplicationActive && espera_->isActive()) {
                espera_->stop();
                menu_->popup(donde_);
            } else if (estado != Qt::ApplicationActive && menu_->isVisible()) {
                // A click in another program's window (a Wayland one, beyond the menu's grab)
                // takes the keyboard away from the program: the menu goes with it.
                menu_->hide();
            }
        });
    }
    if (qApp->applicationState() == Qt::ApplicationActive) menu_->popup(donde_);
    else espera_->start();
}

void Bandeja::pintarContador(int total) {
    if (!item_) return;
    if (const auto ayuda = MenuBandeja::ayudaContador(total)) ponerAyuda(*ayuda);
    // The pending list is told again at every change the service reports, most of which leave
    // the count as it was: the icon, drawn at every size the panel may ask for and sent to it
    // whole, is drawn again only when its badge reads otherwise.
    const bool igual = MenuBandeja::insignia(total) == MenuBandeja::insignia(total_);
    total_ = total;
    if (igual) return;
    // The panel's shade is looked at as the icon docks and when the desktop's scheme changes, each
    // look a dozen round trips to the X server or more: a new count takes the ink last found.
    if (item_->icon().isNull()) repintar();
    else pintar(QColor::fromRgba(tinta_));
}

void Bandeja::ponerAyuda(const QString& texto) {
    ayuda_ = texto;
    if (item_->toolTip() != texto) item_->setToolTip(texto);
}

void Bandeja::repintar() {
    if (!item_) return;
    // A panel may be dark under a light desktop (Xfce's default) or the reverse.
    const Esquema panel = FondoBandeja::esquema(item_->geometry()).value_or(EsquemaColor::sistema().actual());
    pintar(Paleta(panel).tinta);
}

void Bandeja::pintar(const QColor& tinta) {
    if (tinta.rgba() == tinta_ && !item_->icon().isNull() && MenuBandeja::insignia(total_) == insigniaPintada_) return;
    tinta_ = tinta.rgba();
    insigniaPintada_ = MenuBandeja::insignia(total_);
    item_->setIcon(MenuBandeja::icono(tinta, total_));
}
