#include "plataforma/ventanas/Pantallas.h"

#include "plataforma/ventanas/VentanasEscritorio.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {

// One watcher for the process: Qt reports a screen going away as several signals in a row
// (the screen removed, the others' frames, the primary changed, later the new free areas).
class Vigia : public QObject {
    Q_OBJECT
public:
    static Vigia& uno() {
        static Vigia* v = new Vigia(qApp);
        return *v;
    }
    bool cambiando() const { return cambiando_; }

Q_SIGNALS:
    void asentadas();

private:
    explicit Vigia(QObject* padre) : QObject(padre) {
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
            vigilar(s);
            cambio();
        });
        connect(qApp, &QGuiApplication::screenRemoved, this, &Vigia::cambio);
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, &Vigia::cambio);
        for (QScreen* s : QGuiApplication::screens()) vigilar(s);
    }
    void vigilar(QScreen* s) {
        connect(s, &QScreen::geometryChanged, this, &Vigia::cambio);
        connect(s, &QScreen::availableGeometryChanged, this, &Vigia::cambio);
    }
    void cambio() {
        if (cambiando_) return;
        cambiando_ = true;
        // Once every signal of this change has come: queued behind them.
        QTimer::singleShot(0, this, [this] {
            cambiando_ = false;
            Q_EMIT asentadas();
        });
    }
    bool cambiando_ = false;
};

}  // namespace

namespace Pantallas {

void seguir(QObject* contexto, std::function<void()> alCambiar) {
    if (!qApp) return;
    QObject::connect(&Vigia::uno(), &Vigia::asentadas, contexto, std::move(alCambiar));
}

bool cambiando() { return qApp && Vigia::uno().cambiando(); }

QRect enZona(const QRect& r, const QRect& zona) {
    // Past the right or bottom edge it moves back by what sticks out; the left and top edges win
    // when the window is larger than the zone.
    const int x = std::max(std::min(r.x(), zona.x() + zona.width() - r.width()), zona.x());
    const int y = std::max(std::min(r.y(), zona.y() + zona.height() - r.height()), zona.y());
    return QRect(QPoint(x, y), r.size());
}

QRect dentro(const QRect& r) {
    const QScreen* elegida = nullptr;
    qint64 mayor = 0;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect comun = s->geometry().intersected(r);
        const qint64 area = qint64(comun.width()) * comun.height();
        if (area > mayor) {
            mayor = area;
            elegida = s;
        }
    }
    if (!elegida) elegida = QGuiApplication::primaryScreen();
    return elegida ? enZona(r, elegida->availableGeometry()) : r;
}

void mantenerDentro(QWidget* ventana, std::function<void(QPoint)> alMover) {
    QPointer<QWidget> v(ventana);
    seguir(ventana, [v, alMover = std::move(alMover)] {
        if (!v || !v->isVisible()) return;
        const QRect marco = v->frameGeometry();
        const QRect nuevo = dentro(marco);
        if (nuevo == marco) return;
        // A window's position is that of its frame.
        if (alMover) alMover(nuevo.topLeft());
        v->move(nuevo.topLeft());
    });
}

QPointF dondeMira(std::optional<QPointF> sinPuntero) {
    if (const auto donde = VentanasEscritorio::puntero()) return QPointF(*donde);
    return sinPuntero.value_or(QPointF(QCursor::pos()));
}

}  // namespace Pantallas

#include "Pantallas.moc"
