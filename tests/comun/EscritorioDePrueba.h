#pragma once
// The desktop a test runs the program in, and the keys and clicks a person sends through it:
// openbox on the test's X server (xdotool), or a Wayland compositor of the test's own with
// XWayland (mutter, GNOME Shell, KWin), its input through the compositor itself.

#include "comun/Ayudas.h"
#include "comun/EscritorioX11.h"
#include "comun/Instalado.h"
#include "comun/SesionCompositor.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QScreen>
#include <linux/input-event-codes.h>
#include <memory>
#include <utility>

namespace pruebas {

enum class Escritorio { openbox, mutter, kwin, gnome };

inline const char* nombre(Escritorio e) {
    switch (e) {
    case Escritorio::openbox: return "openbox";
    case Escritorio::mutter: return "mutter";
    case Escritorio::kwin: return "kwin";
    case Escritorio::gnome: return "gnome";
    }
    return "";
}

// Whether that desktop can be started here.
inline bool disponible(Escritorio e) {
    switch (e) {
    case Escritorio::openbox: return EscritorioX11::disponible(false);
    case Escritorio::mutter: return SesionCompositor::disponible(SesionCompositor::Cual::mutter);
    case Escritorio::kwin: return SesionCompositor::disponible(SesionCompositor::Cual::kwin);
    case Escritorio::gnome: return SesionCompositor::disponible(SesionCompositor::Cual::gnome);
    }
    return false;
}

// The desktop the program runs in and the keys typed through it.
class EscritorioDePrueba {
public:
    explicit EscritorioDePrueba(Escritorio cual) : cual_(cual) {}
    bool arrancar() {
        if (cual_ == Escritorio::openbox) return x11_.arrancar(false);
        sesion_ = std::make_unique<SesionCompositor>(cual_ == Escritorio::mutter ? SesionCompositor::Cual::mutter
                                                     : cual_ == Escritorio::gnome ? SesionCompositor::Cual::gnome
                                                                                  : SesionCompositor::Cual::kwin);
        // KWin closes a window on Alt+F4 through its global shortcuts.
        if (cual_ == Escritorio::kwin) sesion_->conAtajosGlobales();
        return sesion_->arrancar();
    }
    QString registro() const { return sesion_ ? sesion_->registro() : QString(); }
    QProcessEnvironment entorno() const {
        return sesion_ ? sesion_->entorno() : QProcessEnvironment::systemEnvironment();
    }
    // An X11 tool (xprop, xwininfo, xdotool) on the desktop's X server.
    QString x(const QString& herramienta, const QStringList& argumentos) const {
        return sesion_ ? sesion_->x(herramienta, argumentos)
                       : pruebas::ejecutar(herramienta, argumentos, QProcessEnvironment::systemEnvironment());
    }
    // The owner clicks another program's window that fills the screen, far from the program's.
    void clicAbajo() { clic(QPoint(40, 1040)); }
    // A click at `p` (screen pixels).
    void clic(QPoint p) {
        if (sesion_) sesion_->clic(p);
        else pruebas::teclear({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    // The chat's hot key (Alt+Mayús+C) typed where the keyboard is.
    void atajoDelChat() {
        if (sesion_) sesion_->teclas({KEY_LEFTALT, KEY_LEFTSHIFT, KEY_C});
        else pruebas::teclear({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+shift+c")});
    }
    // Alt+F4: the window manager closes the window that has the keyboard.
    void cerrarVentana() {
        if (sesion_) sesion_->teclas({KEY_LEFTALT, KEY_F4});
        else pruebas::teclear({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
    }
    // What the screen shows, kept with the test's pictures.
    void foto(const QString& nombre) {
        QImage imagen;
        if (sesion_) imagen = sesion_->pantalla();
        else if (QScreen* s = QGuiApplication::primaryScreen()) imagen = s->grabWindow(0).toImage();
        if (!imagen.isNull())
            imagen.save(pruebas::carpetaArtefactos(QStringLiteral("foco")) + QLatin1Char('/') + nombre + QStringLiteral(".png"));
    }
    // A Wayland desktop's compositor (mutter, KWin) rather than openbox on an X server.
    bool compuesto() const { return sesion_ != nullptr; }
    Escritorio cual() const { return cual_; }
    // "Tab", "space", "Escape", "Return", "Down", "Up" (xdotool's names).
    void tecla(const QString& nombre) {
        if (!sesion_) {
            pruebas::teclear({QStringLiteral("key"), nombre});
            return;
        }
        static const std::pair<const char*, quint32> codigos[] = {{"Tab", KEY_TAB},   {"space", KEY_SPACE}, {"Escape", KEY_ESC},
                                                                  {"Return", KEY_ENTER}, {"Down", KEY_DOWN}, {"Up", KEY_UP}};
        for (const auto& [n, codigo] : codigos)
            if (nombre == QLatin1String(n)) sesion_->teclas({codigo});
    }

private:
    Escritorio cual_;
    pruebas::EscritorioX11 x11_;
    std::unique_ptr<SesionCompositor> sesion_;
};

}  // namespace pruebas
