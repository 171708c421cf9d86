#pragma once

// The test's X screen split into two monitors side by side, as RandR 1.5 lists them (what
// `xrandr --setmonitor` makes), and the right one taken away as when it is unplugged. The screen
// gets its one monitor back when the object goes. The X server keeps client monitors only while
// a client stays connected: the test's own connection does.

#include "comun/Ayudas.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>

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
        if (!xrandr({"--setmonitor", "ZENTU-IZQ", geometria(izquierdo_), salida}) ||
            !xrandr({"--setmonitor", "ZENTU-DER", geometria(derecho_), "none"}))
            return false;
        return esperarHasta([&] { return pantallas() == QList<QRect>{izquierdo_, derecho_}; }, 20000);
    }

    // The right monitor unplugged; true once Qt lists the left one alone.
    bool quitarDerecho() {
        if (!xrandr({"--delmonitor", "ZENTU-DER"})) return false;
        return esperarHasta([&] { return pantallas() == QList<QRect>{izquierdo_}; }, 20000);
    }

    // The right monitor plugged in again.
    bool volverDerecho() {
        if (!xrandr({"--setmonitor", "ZENTU-DER", geometria(derecho_), "none"})) return false;
        return esperarHasta([&] { return pantallas() == QList<QRect>{izquierdo_, derecho_}; }, 20000);
    }

    const QRect& izquierdo() const { return izquierdo_; }
    const QRect& derecho() const { return derecho_; }

    ~MonitoresX11() {
        if (!partido_) return;
        xrandr({"--delmonitor", "ZENTU-DER"});
        xrandr({"--delmonitor", "ZENTU-IZQ"});
        esperarHasta([] { return QGuiApplication::screens().size() == 1; }, 20000);
    }

    // The screens as Qt lists them, left to right.
    static QList<QRect> pantallas() {
        QList<QRect> r;
        for (QScreen* s : QGuiApplication::screens()) r << s->geometry();
        std::sort(r.begin(), r.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        return r;
    }

private:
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
};

}  // namespace pruebas
