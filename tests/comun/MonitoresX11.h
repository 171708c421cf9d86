#pragma once

// The test's X screen split into two monitors side by side, as RandR 1.5 lists them (what
// `xrandr --setmonitor` makes), and the right one taken away as when it is unplugged, or made
// smaller where it stands as when its resolution is lowered (Xvfb's one output has one mode, so
// a monitor is what can change its size there). The screen
// gets its one monitor back when the object goes. The X server keeps client monitors only while
// a client stays connected: the test's own connection does.

#include "comun/Ayudas.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <ostream>
#include <string>

namespace pruebas {

class MonitoresX11 {
public:
    // Two monitors, each half the screen wide; true once Qt lists both.
    bool partir() {
        const QRect todo = QGuiApplication::primaryScreen()->virtualGeometry();
        const int mitad = todo.width() / 2;
        izquierdo_ = QRect(0, 0, mitad, todo.height());
        derecho_ = QRect(mitad, 0, todo.width() - mitad, todo.height());
        const QString salida = primeraSalida();
        if (salida.isEmpty()) return false;
        partido_ = true;
        if (!xrandr({"--setmonitor", "ZENTU-IZQ", geometria(izquierdo_), salida}) || !ponerDerecho(derecho_)) return false;
        return esperarHasta([&] { return pantallas() == QList<QRect>{izquierdo_, derecho_}; }, 20000);
    }

    // The right monitor unplugged; true once Qt lists the left one alone.
    bool quitarDerecho() {
        if (!xrandr({"--delmonitor", nombreDerecho()})) return false;
        hayDerecho_ = false;
        return esperarHasta([&] { return pantallas() == QList<QRect>{izquierdo_}; }, 20000);
    }

    // The right monitor at half its width and height, from the same corner; true once Qt lists
    // it so.
    bool achicarDerecho() {
        const QRect menor(derecho_.topLeft(), derecho_.size() / 2);
        return ponerDerecho(menor) && esperarHasta([&] { return pantallas() == QList<QRect>{izquierdo_, menor}; }, 20000);
    }

    // The right monitor plugged in again, or back at its size.
    bool volverDerecho() {
        return ponerDerecho(derecho_) &&
               esperarHasta([&] { return pantallas() == QList<QRect>{izquierdo_, derecho_}; }, 20000);
    }

    const QRect& izquierdo() const { return izquierdo_; }
    const QRect& derecho() const { return derecho_; }

    ~MonitoresX11() {
        if (!partido_) return;
        if (hayDerecho_) xrandr({"--delmonitor", nombreDerecho()});
        xrandr({"--delmonitor", "ZENTU-IZQ"});
        esperarHasta([] { return QGuiApplication::screens().size() == 1; }, 20000);
    }

    // The same, as text for a failure's message.
    static std::string descritas() {
        QString t;
        for (const QRect& r : pantallas())
            t += QStringLiteral("%1,%2 %3×%4; ").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        return t.toStdString();
    }

    // The screens as Qt lists them, left to right.
    static QList<QRect> pantallas() {
        QList<QRect> r;
        for (QScreen* s : QGuiApplication::screens()) r << s->geometry();
        std::sort(r.begin(), r.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        return r;
    }

    // What happens to the right monitor, for tests that hold for either.
    struct Cambio {
        const char* nombre;
        bool (MonitoresX11::*hacer)();
        friend void PrintTo(const Cambio& c, std::ostream* os) { *os << c.nombre; }
    };
    static constexpr Cambio cambios[] = {{"SeQuita", &MonitoresX11::quitarDerecho},
                                         {"SeAchica", &MonitoresX11::achicarDerecho}};

private:
    // The server refuses a second monitor of the same name, and Qt does not take a new size of a
    // monitor that keeps its name: one that changes its size is taken away and set again, under
    // the other of two names, in one request list, which clients learn of as one change.
    bool ponerDerecho(const QRect& r) {
        QStringList argumentos;
        if (hayDerecho_) argumentos << "--delmonitor" << nombreDerecho();
        const int siguiente = hayDerecho_ ? 1 - vezDerecho_ : vezDerecho_;
        argumentos << "--setmonitor" << QStringLiteral("ZENTU-DER%1").arg(siguiente) << geometria(r) << "none";
        if (!xrandr(argumentos)) return false;
        vezDerecho_ = siguiente;
        hayDerecho_ = true;
        return true;
    }
    QString nombreDerecho() const { return QStringLiteral("ZENTU-DER%1").arg(vezDerecho_); }
    static bool xrandr(const QStringList& argumentos) {
        QProcess p;
        p.start(QStringLiteral("xrandr"), argumentos);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static QString primeraSalida() {
        QProcess p;
        p.start(QStringLiteral("xrandr"), {QStringLiteral("--query")});
        if (!p.waitForFinished(20000)) return {};
        const auto m = QRegularExpression(QStringLiteral("^(\\S+) connected"), QRegularExpression::MultilineOption)
                           .match(QString::fromUtf8(p.readAllStandardOutput()));
        return m.hasMatch() ? m.captured(1) : QString();
    }
    // WIDTH/mmWIDTHxHEIGHT/mmHEIGHT+X+Y, at about 96 dots per inch.
    static QString geometria(const QRect& r) {
        return QStringLiteral("%1/%2x%3/%4+%5+%6")
            .arg(r.width())
            .arg(r.width() * 254 / 960)
            .arg(r.height())
            .arg(r.height() * 254 / 960)
            .arg(r.x())
            .arg(r.y());
    }

    QRect izquierdo_, derecho_;
    bool partido_ = false;
    bool hayDerecho_ = false;
    int vezDerecho_ = 0;
};

}  // namespace pruebas
