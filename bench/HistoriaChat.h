#pragma once

// What the chat benchmarks give the chat view: a long history of varied messages (a file every
// 25), and one turn of the event loop as the program takes it; and their anchor, a word-wrapped
// QListView of the same texts.

#include "zentu/chat/ChatZentu.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QImage>
#include <QList>
#include <QListView>
#include <QStringListModel>
#include <QStringList>
#include <QUrl>

inline QList<ChatZentu::Mensaje> historia(int n) {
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

// One turn of the event loop as the program's own takes it: posted events, then the deletions
// deferred to the loop (processEvents called from here would leave those for ever).
inline void procesar() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The anchor list of `modelo`'s texts, made as large as the chat's list, shown and painted once.
inline void mostrarAncla(QListView& lista, QStringListModel& modelo, QSize tamano) {
    lista.setWordWrap(true);
    lista.setSpacing(4);
    lista.setUniformItemSizes(false);
    lista.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lista.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lista.setModel(&modelo);
    lista.resize(tamano);
    lista.show();
    procesar();
    QImage lienzo(lista.size(), QImage::Format_ARGB32_Premultiplied);
    lienzo.fill(Qt::transparent);
    lista.render(&lienzo);
}
