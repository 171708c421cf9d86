// What building the chat's message list costs as the history grows: the chat view (VistaChat,
// offscreen, 428 x 680) made over a model that holds 1,000, 10,000 and 50,000 messages, from its
// creation to its first painted picture, and what the model itself takes to be given that
// history. The view builds bubbles for the newest messages only, so what grows with the history
// is its bookkeeping: it should grow as the history does, not faster.
// The anchor, in the same run: a word-wrapped QListView of the same texts, the same size, made
// and painted the same way (Qt lays all its rows out at once, in time that grows with them).
// Each size runs the view and the anchor one right after the other, the order turning every
// round; every figure is the median of the rounds with the lowest and highest beside it, and
// "growth" is how many times the time at one size is the time at the size before it.
// Usage (run by hand): build/bench/medir_lista_chat [rondas=5]
#include "HistoriaChat.h"
#include "Medidas.h"
#include "zentu/chat/VistaChat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr QSize kTamano(428, 680);

// From creation to the first picture, in ms.
double vista(ChatZentu& chat) {
    QImage lienzo(kTamano, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer reloj;
    reloj.start();
    VistaChat v(chat, [] {}, nullptr, Esquema::claro);
    v.resize(kTamano);
    v.show();
    procesar();
    lienzo.fill(Qt::transparent);
    v.render(&lienzo);
    return reloj.nsecsElapsed() / 1e6;
}

double ancla(const QStringList& textos) {
    QElapsedTimer reloj;
    reloj.start();
    QStringListModel modelo(textos);
    QListView lista;
    mostrarAncla(lista, modelo, kTamano);
    return reloj.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<int> tamanos = {1000, 10000, 50000};

    CanalEnVivo canal(Cuenta{"http://127.0.0.1:9", "t", "", ""});  // never connected
    ChatZentu chat(canal);
    // [size][round]
    std::vector<std::vector<double>> nuestro(tamanos.size()), anclas(tamanos.size()), modelo(tamanos.size());
    {
        // Fonts, styles and the first bubble's code warmed once, outside the figures.
        chat.setMensajes(historia(100));
        vista(chat);
    }
    for (size_t t = 0; t < tamanos.size(); ++t) {
        const QList<ChatZentu::Mensaje> h = historia(tamanos[t]);
        QStringList textos;
        for (const ChatZentu::Mensaje& m : h) textos << m.texto;
        for (int r = 0; r < rondas; ++r) {
            chat.setMensajes({});
            QElapsedTimer reloj;
            reloj.start();
            chat.setMensajes(h);
            modelo[t].push_back(reloj.nsecsElapsed() / 1e6);
            for (int k = 0; k < 2; ++k) {
                if (turno(r, k, 2) == 0) nuestro[t].push_back(vista(chat));
                else anclas[t].push_back(ancla(textos));
                procesar();
            }
        }
        std::fprintf(stderr, "%d mensajes hechos\n", tamanos[t]);
    }

    std::printf("chat message list built from a model holding the history, 428 x 680, offscreen, to its first "
                "painted picture; %d rounds, median [lowest–highest] in ms; anchor: a word-wrapped QListView of "
                "the same texts; growth: times the figure at the size before\n",
                rondas);
    std::printf("%8s | %-22s %-22s %-16s | %-10s %-10s | %-22s\n", "mensajes", "VistaChat", "QListView", "razón",
                "crece", "crece ancla", "modelo (setMensajes)");
    for (size_t t = 0; t < tamanos.size(); ++t) {
        const QString crece = t == 0 ? QStringLiteral("-") : QString::number(mediana(nuestro[t]) / mediana(nuestro[t - 1]), 'f', 1);
        const QString creceAncla =
            t == 0 ? QStringLiteral("-") : QString::number(mediana(anclas[t]) / mediana(anclas[t - 1]), 'f', 1);
        std::printf("%8d | %s %s %s | %s %s | %s\n", tamanos[t], columna(cifra(nuestro[t], 2), 22).constData(),
                    columna(cifra(anclas[t], 2), 22).constData(),
                    columna(cifra(razones(nuestro[t], anclas[t]), 2), 16).constData(), columna(crece, 10).constData(),
                    columna(creceAncla, 10).constData(), qPrintable(cifra(modelo[t], 2)));
    }
    return 0;
}
