// A plain window of another program, for the window tests: it fills the screen's free area, with
// no title bar, and says on its standard output what reaches it, one line each: "lista" once it
// shows, "activa 1" and "activa 0" as it gains and loses the focus, "clic X Y" (screen pixels) for
// each press of a button, "tecla TEXTO" for each key. Its platform is Qt's usual choice (QT_QPA_PLATFORM), so it
// is a Wayland window or an X11 one as the test asks.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <cstdio>

namespace {

void decir(const QString& linea) {
    std::fputs((linea + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class Testigo : public QWidget {
protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::WindowActivate: decir(QStringLiteral("activa 1")); break;
        case QEvent::WindowDeactivate: decir(QStringLiteral("activa 0")); break;
        default: break;
        }
        return QWidget::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint p = e->globalPosition().toPoint();
        decir(QStringLiteral("clic %1 %2").arg(p.x()).arg(p.y()));
    }
    void keyPressEvent(QKeyEvent* e) override { decir(QStringLiteral("tecla ") + e->text()); }
    void paintEvent(QPaintEvent*) override {
        // Dark text on white, as most windows beneath the program's are.
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        QFont f;
        f.setPixelSize(20);
        p.setFont(f);
        p.setPen(Qt::black);
        // Text across the whole width, so that whatever lies over it shows whether it can be read.
        const QString linea = QStringLiteral("Testigo · una ventana de otro programa · ").repeated(8);
        for (int y = 24; y < height(); y += 32) p.drawText(QPoint(8, y), linea);
        if (!dicha_) {
            dicha_ = true;
            decir(QStringLiteral("lista"));
        }
    }

private:
    bool dicha_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // No decoration, its own or the compositor's: its pixels are then the screen's from its corner
    // on, and the places it reports are the screen's.
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    QApplication app(argc, argv);
    Testigo t;
    t.setWindowFlag(Qt::FramelessWindowHint);
    t.setWindowTitle(QStringLiteral("testigo"));
    t.showMaximized();
    return app.exec();
}
