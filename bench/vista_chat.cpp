// Opening the chat card on a long history (10,000 messages unless told) and scrolling it end to
// end: the time to the first painted picture, the cost of one scrolled frame (scroll by 40 points,
// let the event loop run as the program's does, deferred deletions included, then repaint the
// list) against the 16.7 ms of a 60 fps frame, and the heap the view holds after scrolling
// through 1,000 messages and through all of them. It runs the chat view alone (VistaChat over a
// chat model given its history in place, offscreen), not the installed program: the history is
// set at once and each scrolled frame is timed from inside, which a running program allows
// neither of. What the open chat costs the running program on an X server, the X server's share
// included, is medir_chat_abierto's.
// Two anchors, in the same run:
//   - a word-wrapped QListView of the same texts, the same size, scrolled the same way and
//     measured the same way (frames and heap), before the view in one round and after it in the
//     next;
//   - nanoseconds for one std::sin (Referencia.h), measured in every round.
// Every figure is the median of the rounds with the lowest and highest beside it.
// Usage (run by hand): build/bench/medir_vista_chat [rondas=3] [mensajes=10000]
#include "HistoriaChat.h"
#include "Medidas.h"
#include "Referencia.h"
#include "zentu/chat/ChatZentu.h"
#include "zentu/chat/VistaChat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

// This thread's processor time so far, in ms: what a frame costs whatever else the machine runs.
double msDeHilo() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The heap in use, in MB.
double montonMb() {
    malloc_trim(0);
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// The figures of one list, in ms and MB.
struct Cuadros {
    double primera = 0;
    double media = 0, p50 = 0, p95 = 0, maximo = 0;
    double cpuP95 = 0, cpuMaximo = 0;  // the main thread's processor time in a frame
    double memoria = 0;      // heap held once the list is on screen
    double tras1000 = 0;     // more than that, after scrolling through 1,000 messages
    double alFinal = 0;      // and after scrolling through all of them
    int cuadros = 0, recorrido = 0;
};

// Scrolls `barra` from its end to its start by 40 points a frame, repainting `vista` each time;
// each frame is timed on the clock and in this thread's processor time (which a busy machine
// does not lengthen by running other programs in between).
// `pasados` tells how many messages have come into view so far.
void recorrer(QScrollBar* barra, QWidget* vista, const std::function<int()>& pasados, double base, Cuadros& r) {
    QImage marco(vista->size(), QImage::Format_ARGB32_Premultiplied);
    barra->setValue(barra->maximum());
    procesar();
    std::vector<double> cuadros, cpu;
    QElapsedTimer reloj;
    while (barra->value() > 0) {
        reloj.start();
        const double cpu0 = msDeHilo();
        barra->setValue(barra->value() - 40);
        r.recorrido += 40;
        procesar();
        // What a scroll repaints: the list's viewport (the card around it stays as it was).
        marco.fill(Qt::transparent);
        vista->render(&marco);
        cuadros.push_back(reloj.nsecsElapsed() / 1e6);
        cpu.push_back(msDeHilo() - cpu0);
        if (r.tras1000 == 0 && pasados() >= 1000) r.tras1000 = montonMb() - base;
    }
    r.alFinal = montonMb() - base;
    std::sort(cuadros.begin(), cuadros.end());
    std::sort(cpu.begin(), cpu.end());
    r.cpuP95 = cpu.empty() ? 0 : cpu[size_t(double(cpu.size() - 1) * 0.95)];
    r.cpuMaximo = cpu.empty() ? 0 : cpu.back();
    double suma = 0;
    for (double c : cuadros) suma += c;
    r.cuadros = int(cuadros.size());
    r.media = cuadros.empty() ? 0 : suma / double(cuadros.size());
    r.p50 = cuadros.empty() ? 0 : cuadros[cuadros.size() / 2];
    r.p95 = cuadros.empty() ? 0 : cuadros[size_t(double(cuadros.size() - 1) * 0.95)];
    r.maximo = cuadros.empty() ? 0 : cuadros.back();
}

struct Ronda {
    double nsSeno = 0;
    double tarjeta = 0;
    int burbujas = 0, creadas = 0, maximasALaVez = 0;
    Cuadros nuestro, ancla;
};

void medirVista(ChatZentu& chat, Ronda& ronda) {
    Cuadros& r = ronda.nuestro;
    const double base = montonMb();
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
    r.memoria = montonMb() - base;

    // One whole-card paint (glass, shadow, every row), for comparison.
    reloj.start();
    lienzo.fill(Qt::transparent);
    vista.render(&lienzo);
    ronda.tarjeta = reloj.nsecsElapsed() / 1e6;

    ronda.burbujas = int(vista.burbujas().size());
    const int creadasAntes = vista.burbujasCreadas();
    recorrer(
        vista.lista()->verticalScrollBar(), vista.lista()->viewport(),
        [&] {
            ronda.maximasALaVez = std::max(ronda.maximasALaVez, int(vista.burbujas().size()));
            return vista.burbujasCreadas() - creadasAntes;
        },
        base + r.memoria, r);
    ronda.creadas = vista.burbujasCreadas();
}

void medirAncla(const QStringList& textos, QSize tamano, Cuadros& r) {
    const double base = montonMb();
    QElapsedTimer reloj;
    reloj.start();
    QStringListModel modelo(textos);
    QListView lista;
    mostrarAncla(lista, modelo, tamano);
    r.primera = reloj.nsecsElapsed() / 1e6;
    r.memoria = montonMb() - base;
    const int n = int(textos.size());
    recorrer(
        lista.verticalScrollBar(), lista.viewport(),
        [&] { return n - lista.indexAt(QPoint(1, 1)).row(); }, base + r.memoria, r);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int mensajes = argc > 2 ? std::max(100, std::atoi(argv[2])) : 10000;

    CanalEnVivo canal(Cuenta{"http://127.0.0.1:9", "t", "", ""});  // never connected
    ChatZentu chat(canal);
    chat.setMensajes(historia(mensajes));
    QStringList textos;
    for (const ChatZentu::Mensaje& m : chat.mensajes()) textos << m.texto;

    // The anchor's list as large as the chat's list is.
    QSize tamano;
    {
        VistaChat vista(chat, [] {}, nullptr, Esquema::claro);
        vista.resize(428, 680);
        vista.show();
        procesar();
        tamano = vista.lista()->size();
    }
    procesar();
    std::vector<Ronda> r(size_t(rondas), Ronda{});
    for (int i = 0; i < rondas; ++i) {
        // The anchors before the view in one round, after it in the next.
        Ronda& ronda = r[size_t(i)];
        if (i % 2 == 0) {
            ronda.nsSeno = nsPorSeno(2'000'000);
            medirAncla(textos, tamano, ronda.ancla);
        }
        medirVista(chat, ronda);
        if (i % 2 == 1) {
            ronda.nsSeno = nsPorSeno(2'000'000);
            medirAncla(textos, tamano, ronda.ancla);
        }
        std::fprintf(stderr, "ronda %d de %d\n", i + 1, rondas);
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
    auto fila = [&](const char* nombre, auto campo, int decimales, const char* unidad) {
        const auto nuestro = serie([&](const Ronda& x) { return campo(x.nuestro); });
        const auto ancla = serie([&](const Ronda& x) { return campo(x.ancla); });
        std::printf("%-16s %s %s   QListView %s %s   razón %s\n", nombre, c(nuestro, decimales).c_str(), unidad,
                    c(ancla, decimales).c_str(), unidad, c(razones(nuestro, ancla), 2).c_str());
    };

    std::printf("chat card, %d messages (%d bubbles at first), 428 x 680, offscreen; %d rounds, each figure the "
                "median [lowest–highest] of the rounds; anchors: a word-wrapped QListView of the same texts, "
                "scrolled the same way, and one std::sin, %s ns\n",
                mensajes, r.front().burbujas, rondas, c(serie([](const Ronda& x) { return x.nsSeno; }), 2).c_str());
    fila("first paint", [](const Cuadros& x) { return x.primera; }, 2, "ms");
    std::printf("whole-card paint %s ms  = %s sines\n", c(serie([](const Ronda& x) { return x.tarjeta; }), 2).c_str(),
                c(serie([&](const Ronda& x) { return senos(x.tarjeta, x); }), 0).c_str());
    std::printf("scrolled frames  %d a round over %d points (%d bubbles built by the end of a round, at most %d "
                "at once); QListView %d frames\n",
                r.front().nuestro.cuadros, r.front().nuestro.recorrido, r.front().creadas, r.front().maximasALaVez,
                r.front().ancla.cuadros);
    fila("frame mean", [](const Cuadros& x) { return x.media; }, 2, "ms");
    std::printf("frame mean       %s sines; %s %% of a 60 fps frame\n",
                c(serie([&](const Ronda& x) { return senos(x.nuestro.media, x); }), 0).c_str(),
                c(serie([](const Ronda& x) { return x.nuestro.media / 16.67 * 100; }), 0).c_str());
    fila("frame p50", [](const Cuadros& x) { return x.p50; }, 2, "ms");
    fila("frame p95", [](const Cuadros& x) { return x.p95; }, 2, "ms");
    fila("frame max", [](const Cuadros& x) { return x.maximo; }, 2, "ms");
    fila("frame CPU p95", [](const Cuadros& x) { return x.cpuP95; }, 2, "ms");
    fila("frame CPU max", [](const Cuadros& x) { return x.cpuMaximo; }, 2, "ms");
    fila("heap on screen", [](const Cuadros& x) { return x.memoria; }, 2, "MB");
    fila("heap +1000 msgs", [](const Cuadros& x) { return x.tras1000; }, 2, "MB");
    fila("heap +all msgs", [](const Cuadros& x) { return x.alFinal; }, 2, "MB");
    return 0;
}
