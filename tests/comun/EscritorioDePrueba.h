#pragma once
// The desktop a test runs the program in, and the keys and clicks a person sends through it:
// openbox on the test's X server (xdotool), or a Wayland compositor of the test's own with
// XWayland (mutter, GNOME Shell, KWin), its input through the compositor itself.

#include "comun/Ayudas.h"
#include "comun/EscritorioX11.h"
#include "comun/Instalado.h"
#include "comun/ProcesoNode.h"
#include "comun/SesionCompositor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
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
    // Lowercase letters typed where the keyboard is, one key each (a US keyboard's places).
    void escribir(const QString& letras) {
        if (!sesion_) {
            pruebas::teclear({QStringLiteral("type"), letras});
            return;
        }
        static const std::pair<QLatin1String, quint32> filas[] = {
            {QLatin1String("qwertyuiop"), KEY_Q}, {QLatin1String("asdfghjkl"), KEY_A}, {QLatin1String("zxcvbnm"), KEY_Z}};
        for (const QChar letra : letras)
            for (const auto& [fila, primera] : filas)
                if (const qsizetype i = fila.indexOf(letra); i >= 0) sesion_->teclas({primera + quint32(i)});
    }

private:
    Escritorio cual_;
    pruebas::EscritorioX11 x11_;
    std::unique_ptr<SesionCompositor> sesion_;
};

// Another program's window, filling the screen, where the owner works: it says on its output when
// it gains and loses the keyboard. Ends with the test.
class Testigo {
public:
    // Starts it on `escritorio` and has the owner work in it (a click, where the desktop gave it no
    // keyboard as it opened): empty once it has the keyboard, otherwise what it said.
    QString arrancar(EscritorioDePrueba& escritorio) {
        proceso_.setProcessEnvironment(escritorio.entorno());
        pruebas::morirConLaPrueba(proceso_);
        proceso_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zentu-testigo"), {});
        if (!proceso_.waitForStarted(5000)) return QStringLiteral("zentu-testigo no arrancó");
        const bool listo = pruebas::esperarHasta([&] {
            if (activo()) return true;
            if (dijo_.contains(QStringLiteral("lista"))) escritorio.clicAbajo();
            return false;
        }, 20000);
        return listo ? QString() : QStringLiteral("el testigo no tomó el teclado: ") + dijo_;
    }
    // Whether it has the keyboard now (the last thing it said of it).
    bool activo() {
        dijo_ += QString::fromUtf8(proceso_.readAllStandardOutput());
        const qsizetype si = dijo_.lastIndexOf(QStringLiteral("activa 1")), no = dijo_.lastIndexOf(QStringLiteral("activa 0"));
        return si >= 0 && si > no;
    }
    // All it said, for a failure's message.
    const QString& dijo() const { return dijo_; }
    void terminar() {
        if (proceso_.state() == QProcess::NotRunning) return;
        proceso_.kill();
        proceso_.waitForFinished(5000);
    }
    ~Testigo() { terminar(); }

private:
    QProcess proceso_;
    QString dijo_;
};

}  // namespace pruebas
