#pragma once

#include "zentu/app/MenuBandeja.h"
#include "zentu/app/Puertos.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QTimer;

// The program's one permanent presence: its icon in the panel's tray (a StatusNotifierItem over
// D-Bus where the desktop offers one, the older XEmbed tray elsewhere) with the menu of every
// action. The icon is drawn in the ink that stands out from the panel that shows it (the
// desktop's colour scheme where the panel's shade cannot be seen) and carries the pending count.
// The menu is built again whenever something it shows may have changed, and only what differs
// from the one the panel has is sent to it.
class Bandeja : public PuertoBandeja {
    Q_OBJECT
public:
    explicit Bandeja(QObject* padre = nullptr);
    ~Bandeja() override;

    // Creates the tray item on first use, sets its tooltip from the hot keys and builds a new menu.
    void montar(const MenuBandeja::Datos& datos) override;
    // Shows or clears the pending count; with 1 or more it also takes the tooltip.
    void pintarContador(int total) override;

    // Whether the desktop has a panel that shows tray icons right now.
    static bool disponible();
    bool enElPanel() const override { return disponible(); }
    // The menu on its own, where the owner asked for it (global coordinates).
    void mostrarMenu(QPoint donde) override;

    QSystemTrayIcon* item() const { return item_; }
    QMenu* menu() const override { return menu_.get(); }
    QString ayuda() const override { return ayuda_; }
    int total() const override { return total_; }

private:
    // Looks at the panel's shade and draws the icon in the ink that stands out from it.
    void repintar();
    void pintar(const QColor& tinta);
    void ponerAyuda(const QString& texto);

    QSystemTrayIcon* item_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    QString ayuda_;
    int total_ = 0;
    QTimer* espera_ = nullptr;  // the menu waiting for the program to have the keyboard
    QTimer* mirarPanel_ = nullptr;  // the panel's shade looked at again while the icon docks
    int miradas_ = 0;
    QRgb tinta_ = 0;  // the ink and the badge the icon was last drawn with
    QString insigniaPintada_;
    QPoint donde_;
    std::vector<MenuBandeja::Elemento> mostrado_;  // what the menu shows
};
