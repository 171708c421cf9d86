#pragma once

#include "compartido/VistasWidgets.h"

#include <QColor>
#include <QFont>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QString>
#include <algorithm>

// One-line texts of the day and agents views placed by their top edge, as the views' stacks place
// them; metrics are those of the device the painter draws on.
namespace Renglon {

// Texts from the service are bounded before anything lays them out: laying out or eliding
// megabytes of text on the main thread stops the program for seconds or minutes. A name is cut
// to more than any row shows; any other text to what a bubble shows before its fold.
inline constexpr qsizetype kNombre = 120;
inline constexpr qsizetype kTexto = 4000;

// `t` when it is at most `maximo` characters long, else its beginning (never half a character)
// with an ellipsis, `maximo` characters in all.
inline QString acotado(const QString& t, qsizetype maximo) {
    if (t.size() <= maximo) return t;
    qsizetype corte = std::max<qsizetype>(0, maximo - 1);
    if (corte > 0 && t.at(corte - 1).isHighSurrogate()) --corte;
    while (corte > 0 && t.at(corte).isMark()) --corte;  // an accent stays with its letter
    return t.left(corte) + QChar(0x2026);
}

// Whether some string in `v`, at any depth, is longer than `maximo`.
inline bool excede(const QJsonValue& v, qsizetype maximo) {
    if (v.isString()) return v.toString().size() > maximo;
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        return std::any_of(a.begin(), a.end(), [maximo](const QJsonValue& e) { return excede(e, maximo); });
    }
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        return std::any_of(o.begin(), o.end(), [maximo](const QJsonValue& e) { return excede(e, maximo); });
    }
    return false;
}

// Every string in `v`, at any depth, bounded to `maximo`. What needs no cut comes back as it was,
// sharing its data: lists the service sends again and again cost no copy of every entry.
inline QJsonValue acotado(const QJsonValue& v, qsizetype maximo) {
    if (!excede(v, maximo)) return v;
    if (v.isString()) return QJsonValue(acotado(v.toString(), maximo));
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            if (excede(a.at(i), maximo)) a.replace(i, acotado(a.at(i), maximo));
        return a;
    }
    QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (excede(QJsonValue(*it), maximo)) *it = acotado(QJsonValue(*it), maximo);
    return o;
}

inline QFontMetricsF metricas(const QPainter& p, const QFont& f) {
    return p.device() ? QFontMetricsF(f, p.device()) : QFontMetricsF(f);
}
inline double alto(const QPainter& p, const QFont& f) { return metricas(p, f).height(); }
inline double ancho(const QPainter& p, const QFont& f, const QString& t) { return metricas(p, f).horizontalAdvance(t); }

// Draws `t` on one line with its top at `y`, from `x`; cut with an ellipsis at `maximo` when given.
// Returns the width drawn.
inline double linea(QPainter& p, const QFont& f, const QColor& c, double x, double y, const QString& t,
                    double maximo = -1) {
    const QFontMetricsF m = metricas(p, f);
    const QString visible = maximo >= 0 ? m.elidedText(acotado(t, kNombre), Qt::ElideRight, maximo) : acotado(t, kNombre);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QPointF(x, y + m.ascent()), visible);
    return m.horizontalAdvance(visible);
}

// One line centred on `cx`, shrunk (down to `factor` of its size) to fit `maximo`, then cut.
inline void centrada(QPainter& p, QFont f, const QColor& c, double cx, double y, const QString& t, double maximo,
                     double factor = 1) {
    const QString corto = acotado(t, kNombre);
    if (factor < 1) f = TextoW::encoger(p, f, corto, maximo, factor);
    const QFontMetricsF m = metricas(p, f);
    const QString visible = m.elidedText(corto, Qt::ElideRight, maximo);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QPointF(cx - m.horizontalAdvance(visible) / 2, y + m.ascent()), visible);
}

}  // namespace Renglon
