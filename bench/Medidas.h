#pragma once

// How every benchmark reports a figure measured over several rounds: the median, with the
// lowest and highest round beside it, and ratios taken round by round (ours and the anchor of
// the same round ran one right after the other, so a busy moment of the machine weighs on both).

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// A round the benchmark could not measure (its moments came out of order, or less than nothing
// was left once the idle rate was taken off) is kept as this: it counts in no figure, and the
// figure says how many rounds it left out, rather than report what was not measured.
inline constexpr double kSinMedida = std::numeric_limits<double>::quiet_NaN();
inline bool medida(double v) { return !std::isnan(v); }

inline std::vector<double> medidas(const std::vector<double>& v) {
    std::vector<double> r;
    for (double x : v)
        if (medida(x)) r.push_back(x);
    return r;
}

inline double mediana(std::vector<double> v) {
    v = medidas(v);
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A reading of something that only grows (processor time, a count) taken over a stretch: a
// drop means it was not read whole (a child that ended took its time with it), so the stretch
// was not measured.
inline double creciente(double antes, double despues) {
    return antes >= 0 && despues >= antes ? despues - antes : kSinMedida;
}

// "median [lowest–highest]", or "no disponible" without a measured round; rounds left out are
// counted after it.
inline QString cifra(const std::vector<double>& todas, int decimales) {
    const std::vector<double> v = medidas(todas);
    const size_t fuera = todas.size() - v.size();
    const QString rechazadas = fuera ? QStringLiteral(" (%1 sin medida)").arg(fuera) : QString();
    if (v.empty()) return QStringLiteral("no disponible") + rechazadas;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1 [%2–%3]")
               .arg(mediana(v), 0, 'f', decimales)
               .arg(*lo, 0, 'f', decimales)
               .arg(*hi, 0, 'f', decimales) +
           rechazadas;
}

// Ours over the anchor, round by round; a round where either was not measured, or the anchor
// read zero, gives no ratio (kept as kSinMedida, so that it is counted as left out).
inline std::vector<double> razones(const std::vector<double>& nuestro, const std::vector<double>& ancla) {
    std::vector<double> r;
    for (size_t i = 0; i < std::min(nuestro.size(), ancla.size()); ++i)
        r.push_back(medida(nuestro[i]) && medida(ancla[i]) && ancla[i] != 0 ? nuestro[i] / ancla[i] : kSinMedida);
    return r;
}

// A ratio's figure with the goal beside it: "1.3 [1.1–1.6] (meta ≤ 1.5)".
inline QString cifraConMeta(const std::vector<double>& razon, int decimales, double meta) {
    return cifra(razon, decimales) + QStringLiteral(" (meta ≤ %1)").arg(meta, 0, 'f', decimales);
}

// Processor seconds measured over a stretch with the idle rate taken off, per unit, in ms; a
// stretch where less than nothing is left (the idle rate was higher while the machine was
// loaded) was not measured.
inline double msPor(double cpuSegundos, int unidades) {
    return cpuSegundos > 0 && unidades > 0 ? cpuSegundos * 1000.0 / unidades : kSinMedida;
}

// Which of `n` contenders runs `k`-th in round `ronda`: the order turns every round, so no one
// always runs first (on a cold cache) or last (after the others warmed the machine).
inline int turno(int ronda, int k, int n) { return (k + ronda) % n; }

// `texto` padded to `ancho` characters (not bytes: the figures' dashes and the Spanish labels
// take more than one byte each), for columns that line up.
inline QByteArray columna(const QString& texto, int ancho) { return texto.leftJustified(ancho).toUtf8(); }
