#pragma once

#include "compartido/VistasWidgets.h"
#include "plataforma/base/Reloj.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QImage>
#include <QPixmap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class VentanaWidget;

// The widget host: the desktop has no widget host of its own, so this one shows the widgets the
// owner chose as desktop windows, remembers where they stand, offers the widgets from its own menu
// (the tray icon's and each widget's context menu), and redraws every widget as soon as the app
// writes a new snapshot.
class Anfitrion : public QObject {
    Q_OBJECT
public:
    // One placed widget of the remembered layout.
    struct Colocado {
        QString tipo;
        FamiliaW familia = FamiliaW::pequena;
        QPoint posicion;
        bool operator==(const Colocado&) const = default;
    };

    explicit Anfitrion(Reloj& reloj = Reloj::sistema(), QObject* padre = nullptr);
    ~Anfitrion() override;

    // Shows the remembered widgets (or, on the very first start, the pending widget), the tray
    // icon and starts watching the shared folder.
    void iniciar();

    VentanaWidget* anadir(const QString& tipo, FamiliaW familia, std::optional<QPoint> posicion = std::nullopt);
    void quitar(VentanaWidget* ventana);
    void cambiarFamilia(VentanaWidget* ventana, FamiliaW familia);
    // Every widget asks for a new timeline (a new snapshot file).
    void recargarTodo();

    const std::vector<QPointer<VentanaWidget>>& ventanas() const { return ventanas_; }
    std::vector<Colocado> disposicion() const;

    // The layout file (in the user's configuration folder) and its format.
    static QString archivoDisposicion();
    static QByteArray codificar(const std::vector<Colocado>& lista);
    // None when the bytes are not a layout; entries of unknown widgets or sizes are skipped.
    static std::optional<std::vector<Colocado>> decodificar(const QByteArray& bytes, QString* error = nullptr);

    // The menu of the tray icon and of each widget's context menu. The tray's also holds each
    // placed widget's own items, in a submenu named after it, for those who reach the desktop's
    // widgets only through the keyboard.
    QMenu* menu(VentanaWidget* sobre = nullptr);
    // The gallery window (shown and given the keyboard; the one already open, if any).
    QWidget* abrirGaleria();

    // The keyboard to the first widget in reading order (top to bottom, then left to right): the
    // desktop keeps its widgets out of the window cycling. With none placed, the gallery opens.
    void irALosWidgets();
    // The widgets in that order.
    std::vector<VentanaWidget*> enOrden() const;

    // A widget's link goes to the program itself, never through a desktop entry or an opener that
    // parses a path: to the running program over the session bus (what a second start of it
    // would hand over), or, when none runs, to `programa`, started with the link as its
    // argument. A click that reaches neither is said on the widget `desde` and logged.
    void entregar(const QUrl& enlace, VentanaWidget* desde);
    // The program that takes the links: `zentu` beside this host.
    QString programa;
    static QString noResponde();  // "Zentu AI no respondió. Vuelve a intentarlo."
    static QString noSeAbre();    // "No se pudo abrir Zentu AI."

    // The tray icon, once shown (none where the desktop has no tray).
    QSystemTrayIcon* bandeja() const { return bandeja_; }

    // A widget's preview in the gallery, as large as the small family's side at most, drawn for
    // a screen of pixel ratio `razon`.
    static QPixmap vistaPrevia(const QString& tipo, FamiliaW familia, bool oscuro, qreal razon);

    // The tray icon, `lado` pixels square: four bright tiles on a dark rounded square; the tiles
    // read on a dark panel, the square on a light one.
    static QImage dibujarIcono(int lado);

private:
    void guardar() const;
    // The tray menu for the panel's plain click on the icon, with the keyboard (see the .cpp).
    void menuConTeclado();
    // The keyboard back to the window the owner was in before the widgets took it.
    void soltarTeclado();
    // The keyboard from `desde` to the widget `paso` places on in reading order, round again.
    void pasar(VentanaWidget* desde, int paso);
    // A widget's own items (its sizes, "Quitar widget") into `m`.
    void itemsDe(QMenu* m, VentanaWidget* sobre);
    // The tray menu follows the widgets placed.
    void rehacerMenuBandeja();
    void vigilar();
    void carpetaCambiada();
    QByteArray firmaFoto() const;
    QPoint sitioLibre(QSize tam) const;
    void ponerEsquema();
    // Panels line their items up in the order they come: the host's icon comes after the
    // program's own, so that both keep their places from one login to the next.
    void bandejaTrasElPrograma();
    void mostrarBandeja();

    Reloj& reloj_;
    std::vector<QPointer<VentanaWidget>> ventanas_;
    QFileSystemWatcher vigia_;
    QTimer pausa_;
    QByteArray firma_;
    QSystemTrayIcon* bandeja_ = nullptr;
    QMenu* menuBandeja_ = nullptr;
    QPointer<QWidget> galeria_;
    QTimer esperaPrograma_;
    QTimer plazoPrograma_;
};
