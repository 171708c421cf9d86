// Opening the chat card on a 2,000-message history and scrolling it end to end: the time to the
// first painted picture, and the cost of one scrolled frame (scroll by 40 points, then repaint the
// list), against the 16.7 ms of a 60 fps frame. It runs the chat view alone (VistaChat over a
// chat model given its history in place, offscreen), not the installed program: the history is
// set at once and each scrolled frame is timed from inside, which a running program allows
// neither of. What the open chat costs the running program on an X server, the X server's share
// included, is medir_chat_abierto's.
// The anchor, in the same run: nanoseconds for one std::sin (Referencia.h), measured in every
// round, before the view in one round and after it in the next; every figure is the median of the
// rounds with the lowest and highest beside it, and each time is also given in sines, taken
// round by round.
// Usage (run by hand): build/bench/medir_vista_chat [rondas=3]
#include "Medidas.h"
#include "Referencia.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/chat/VistaChat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

QList<ChatZentu::Mensaje> historia(int n) {
    const QStringList textos = {
        "Hola, ¿cómo van las ventas de hoy?",
        "Hoy van **1.240 €** en 31 pedidos. El ticket medio es de `40 €` y la hora fuerte fue entre la una y las tres.",
        "Perfecto, gracias.",
        "Te dejo el resumen de la semana: los martes siguen flojos, pero el sábado batió el récord del mes. "
        "Si quieres preparo una promoción para el martes que viene y te la enseño antes de publicarla.",
        "Vale, hazlo.",
    };
    QList<ChatZentu::Mensaje> r;
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < n; ++i) {
        ChatZentu::Mensaje m;
        m.id = QString::number(i);
        m.deZentu = i % 2 == 1;
        m.texto = textos[i % textos.size()];
        m.fecha = t0.addSecs(i * 90);
        if (m.deZentu) m.autor = QStringLiteral("Agente Ventas");
        if (i % 25 == 7)
            m.adjunto = ChatZentu::Adjunto{QUrl("https://zentu.example/api/files/view/eA?token=t"),
                                           QStringLiteral("informe-%1.pdf").arg(i), false, false};
        r.append(m);
    }
    return r;
}

void procesar() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The figures of one round, in ms.
struct Ronda {
    double nsSeno = 0;
    double primera = 0, tarjeta = 0;
    double media = 0, p50 = 0, p95 = 0, maximo = 0;
    int cuadros = 0, recorrido = 0, burbujas = 0, creadas = 0;
};

Ronda medirVista(ChatZentu& chat) {
    Ronda r;
    QImage lienzo(QSize(428, 680), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer reloj;
    reloj.start();
    VistaChat vista(chat, [] {}, nullptr, Esquema::claro);
    vista.resize(428, 680);
    vista.show();
    procesar();
    lienzo.fill(Qt::transparent);
    vista.render(&lienzo);
    r.primera = reloj.nsecsElapsed() / 1e6;

    // One whole-card paint (glass, shadow, every row), for comparison.
    reloj.start();
    lienzo.fill(Qt::transparent);
    vista.render(&lienzo);
    r.tarjeta = reloj.nsecsElapsed() / 1e6;

    QImage marco(vista.lista()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* barra = vista.lista()->verticalScrollBar();
    barra->setValue(barra->maximum());
    procesar();
    r.burbujas = int(vista.burbujas().size());
    std::vector<double> cuadros;
    // Up by 40 points a frame until the oldest message shows (older bubbles are built on the way).
    while (barra->value() > 0) {
        reloj.start();
        barra->setValue(barra->value() - 40);
        r.recorrido += 40;
        procesar();
        // What a scroll repaints: the list's viewport (the card around it stays as it was).
        marco.fill(Qt::transparent);
        vista.lista()->viewport()->render(&marco);
        cuadros.push_back(reloj.nsecsElapsed() / 1e6);
    }
    std::sort(cuadros.begin(), cuadros.end());
    double suma = 0;
    for (double c : cuadros) suma += c;
    r.cuadros = int(cuadros.size());
    r.media = cuadros.empty() ? 0 : suma / double(cuadros.size());
    r.p50 = cuadros.empty() ? 0 : cuadros[cuadros.size() / 2];
    r.p95 = cuadros.empty() ? 0 : cuadros[size_t(double(cuadros.size() - 1) * 0.95)];
    r.maximo = cuadros.empty() ? 0 : cuadros.back();
    r.creadas = vista.burbujasCreadas();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    CanalEnVivo canal(Cuenta{"http://127.0.0.1:9", "t", "", ""});  // never connected
    ChatZentu chat(canal);
    chat.setMensajes(historia(2000));

    std::vector<Ronda> r;
    for (int i = 0; i < rondas; ++i) {
        // The anchor before the view in one round, after it in the next.
        double ns = 0;
        if (i % 2 == 0) ns = nsPorSeno(2'000'000);
        Ronda ronda = medirVista(chat);
        if (i % 2 == 1) ns = nsPorSeno(2'000'000);
        ronda.nsSeno = ns;
        r.push_back(ronda);
    }
    auto serie = [&](auto campo) {
        std::vector<double> v;
        for (const Ronda& x : r) v.push_back(campo(x));
        return v;
    };
    // A time in ms as sines of the same round.
    auto senos = [](double ms, const Ronda& x) { return ms * 1e6 / x.nsSeno; };
    // Median [lowest–highest] over the rounds, as text.
    auto c = [](const std::vector<double>& v, int decimales) { return cifra(v, decimales).toStdString(); };
    const auto primera = serie([](const Ronda& x) { return x.primera; });
    const auto tarjeta = serie([](const Ronda& x) { return x.tarjeta; });
    const auto media = serie([](const Ronda& x) { return x.media; });

    std::printf("chat card, 2000 messages (%d bubbles), 428 x 680, offscreen; %d rounds, each figure the median "
                "[lowest–highest] of the rounds; anchor: one std::sin, %s ns\n",
                r.front().burbujas, rondas, c(serie([](const Ronda& x) { return x.nsSeno; }), 2).c_str());
    std::printf("first paint       %s ms  = %s sines\n", c(primera, 2).c_str(),
                c(serie([&](const Ronda& x) { return senos(x.primera, x); }), 0).c_str());
    std::printf("whole-card paint  %s ms  = %s sines\n", c(tarjeta, 2).c_str(),
                c(serie([&](const Ronda& x) { return senos(x.tarjeta, x); }), 0).c_str());
    std::printf("scrolled frames   %d a round over %d points (%d bubbles built by the end of a round)\n",
                r.front().cuadros, r.front().recorrido, r.front().creadas);
    std::printf("frame mean        %s ms  = %s sines; %s %% of a 60 fps frame\n", c(media, 2).c_str(),
                c(serie([&](const Ronda& x) { return senos(x.media, x); }), 0).c_str(),
                c(serie([](const Ronda& x) { return x.media / 16.67 * 100; }), 0).c_str());
    std::printf("frame p50         %s ms\n", c(serie([](const Ronda& x) { return x.p50; }), 2).c_str());
    std::printf("frame p95         %s ms\n", c(serie([](const Ronda& x) { return x.p95; }), 2).c_str());
    std::printf("frame max         %s ms\n", c(serie([](const Ronda& x) { return x.maximo; }), 2).c_str());
    return 0;
}
