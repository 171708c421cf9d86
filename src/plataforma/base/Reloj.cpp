/*
 * Two clocks behind one interface. `Reloj` uses real time and a single-shot QTimer. `RelojVirtual`
 * keeps its own time `t_` and a list of pending actions that run only when `avanzar` moves time
 * forward. Both return a `Temporizador` that shares a `Marca` with the scheduled action. Firing
 * and cancelling each clear `vivo`, and whichever comes first wins, so an action runs at most once
 * and a cancelled one never runs.
 */
#include "plataforma/base/Reloj.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>

Temporizador& Temporizador::operator=(Temporizador&& otro) noexcept {
    if (this != &otro) {
        // Assigning over a live `Temporizador` cancels what it held before taking the other's.
        cancelar();
        marca_ = std::move(otro.marca_);
    }
    return *this;
}

void Temporizador::cancelar() {
    if (!marca_) return;
    // Moving `marca_` out leaves this object empty, so a second `cancelar` returns at once.
    auto marca = std::move(marca_);
    if (marca->vivo) {
        marca->vivo = false;
        if (marca->alCancelar) marca->alCancelar();
    }
}

QDateTime Reloj::ahora() const { return QDateTime::currentDateTimeUtc(); }

double Reloj::segundos() const {
    // The origin is set on the first call, so `segundos` counts from then.
    static QElapsedTimer origen = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origen.nsecsElapsed() / 1e9;
}

Temporizador Reloj::programar(double segundos, QObject* dueno, std::function<void()> accion) {
    auto marca = std::make_shared<Temporizador::Marca>();
    auto* timer = new QTimer(dueno);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The delay is clamped to fit an int; NaN or infinity fires at once: 1.5 gives 1500 ms, -3
    // gives 0.
    const double ms = std::isfinite(segundos) ? std::clamp(segundos * 1000.0, 0.0, 2.0e9) : 0.0;
    // The guard turns a cancel after the timer is gone (with its owner, or after firing) into
    // nothing.
    QPointer<QTimer> guardia(timer);
    QObject::connect(timer, &QTimer::timeout, timer, [marca, timer, accion = std::move(accion)] {
        // The timer deletes itself after its one shot, whether or not the action runs.
        timer->deleteLater();
        if (!marca->vivo) return;
        marca->vivo = false;
        marca->alCancelar = nullptr;
        accion();
    });
    marca->alCancelar = [guardia] {
        if (guardia) guardia->deleteLater();
    };
    timer->start(static_cast<int>(std::llround(ms)));
    return Temporizador(marca);
}

Reloj& Reloj::sistema() {
    static Reloj reloj;
    return reloj;
}

RelojVirtual::RelojVirtual(QDateTime inicio) : inicio_(std::move(inicio)) {}

QDateTime RelojVirtual::ahora() const {
    // For example, `t_` of 2.0004 adds 2000 ms to the start.
    return inicio_.addMSecs(static_cast<qint64>(std::llround(t_ * 1000.0)));
}

Temporizador RelojVirtual::programar(double segundos, QObject* dueno, std::function<void()> accion) {
    auto marca = std::make_shared<Temporizador::Marca>();
    const double espera = std::isfinite(segundos) ? std::max(0.0, segundos) : 0.0;
    // `contador_` orders actions due at the same time by when they were scheduled; `teniaDueno`
    // tells "no owner" apart from "owner destroyed".
    pendientes_.push_back({t_ + espera, contador_++, QPointer<QObject>(dueno), dueno != nullptr, marca,
                           std::move(accion)});
    return Temporizador(marca);
}

void RelojVirtual::purgar() {
    std::erase_if(pendientes_, [](const Pendiente& p) {
        // This drops cancelled actions and those whose owner no longer exists.
        return !p.marca->vivo || (p.teniaDueno && p.dueno.isNull());
    });
}

void RelojVirtual::avanzar(double segundos) {
    const double meta = t_ + std::max(0.0, segundos);
    // The search is repeated each round because an action may schedule or cancel others; one it
    // adds that falls due before `meta` runs in this same call.
    for (;;) {
        purgar();
        auto siguiente = std::min_element(pendientes_.begin(), pendientes_.end(),
                                          [](const Pendiente& a, const Pendiente& b) {
                                              return a.cuando != b.cuando ? a.cuando < b.cuando
                                                                          : a.orden < b.orden;
                                          });
        if (siguiente == pendientes_.end() || siguiente->cuando > meta) break;
        // The action is taken out of the list before it runs, because it may change the list.
        Pendiente p = std::move(*siguiente);
        pendientes_.erase(siguiente);
        // Time jumps to the action's due time and never goes back.
        t_ = std::max(t_.load(), p.cuando);
        p.marca->vivo = false;
        p.marca->alCancelar = nullptr;
        p.accion();
    }
    // Time ends at `meta` even when nothing ran.
    t_ = meta;
}

int RelojVirtual::pendientes() const {
    // This applies the same test as `purgar`, without removing anything.
    return static_cast<int>(std::count_if(pendientes_.begin(), pendientes_.end(), [](const Pendiente& p) {
        return p.marca->vivo && !(p.teniaDueno && p.dueno.isNull());
    }));
}
