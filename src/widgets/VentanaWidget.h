#pragma once

#include "compartido/Instantanea.h"
#include "compartido/VistasWidgets.h"
#include "plataforma/base/Reloj.h"

#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

// One widget on the desktop: a frameless window below the other windows, on every workspace and
// out of the taskbar, drawn by the shared views from its timeline. It follows its timeline (the
// agents widget steps through its agents), asks for a new one when the timeline says, and at once
// when told to reload. A click opens the link under the pointer; a drag moves the window. A screen
// reader hears its name and what it shows; with the keyboard, Enter opens the widget's link,
// the Menu key or Shift+F10 its menu, Tab and the arrow keys go on to the next widget (Mayús+Tab,
// ← and ↑ to the one before) and Esc gives the keyboard back.
class VentanaWidget : public QWidget {
    Q_OBJECT
public:
    VentanaWidget(QString tipo, FamiliaW familia, Reloj& reloj = Reloj::sistema(), QWidget* padre = nullptr);

    const QString& tipo() const { return tipo_; }
    FamiliaW familia() const { return familia_; }
    void cambiarFamilia(FamiliaW familia);
    void ponerOscuro(bool oscuro);

    // The owner's place for the window (its top-left corner): the window stands there, or as
    // near as a screen that exists lets it, whole on that screen.
    void ponerSitio(QPoint sitio);
    QPoint sitio() const { return sitio_.value_or(pos()); }

    // Asks the provider for a new timeline now (the app's reload request, a new size).
    void recargar();

    // Opens a link (the host hands it to the program).
    std::function<void(const QUrl&)> alAbrir;
    // The keyboard to the next widget (+1) or the one before (-1); and back where it came from.
    std::function<void(int)> alPasar;
    std::function<void()> alSoltar;

    // Says something over the widget, at its foot, for a few seconds (a click that went nowhere).
    void avisar(const QString& texto);
    const QString& aviso() const { return aviso_; }
    static constexpr double kSegundosAviso = 6;

    // What is shown now, for tests and pictures.
    const Instantanea& foto() const;
    qint64 indice() const;
    QDateTime proximaRecarga() const { return proximaRecarga_; }
    int recargas() const { return recargas_; }
    const ZonasEnlace& zonas() const { return zonas_; }

    static constexpr double kRadio = 20;

signals:
    // The owner finished dragging the window to a new place.
    void movido();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool focusNextPrevChild(bool siguiente) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    struct Paso {
        QDateTime date;
        Instantanea foto;
        qint64 indice = 0;
    };
    void seguir();  // shows the entry due now and waits for the next one
    void darForma();
    void describir();  // the accessible description from what is shown now

    QString tipo_;
    FamiliaW familia_;
    Reloj& reloj_;
    bool oscuro_ = false;
    std::vector<Paso> pasos_;
    size_t actual_ = 0;
    QDateTime proximaRecarga_;
    int recargas_ = 0;
    Temporizador siguientePaso_;
    Temporizador siguienteRecarga_;
    QString aviso_;
    Temporizador finAviso_;
    ZonasEnlace zonas_;
    std::optional<QPoint> sitio_;
    QPoint agarre_;
    QPoint inicioPulsacion_;
    bool pulsado_ = false;
    bool arrastrando_ = false;
    bool anillo_ = false;  // the keyboard brought the focus here: a ring shows it
    bool delante_ = false;  // in front of the other windows meanwhile
    QString descripcion_;
};
