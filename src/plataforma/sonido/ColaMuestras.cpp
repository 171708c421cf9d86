/*
 * Hands out queued float frames chunk by chunk. tomar copies from the front chunk at offset
 * enTrozo_ and collects completions as chunks run out, while total_ and posicion_ count the frames
 * that went in and came out.
 */
#include "plataforma/sonido/ColaMuestras.h"

#include <algorithm>
#include <cstring>

void ColaMuestras::anadir(std::vector<float> muestras, std::function<void()> alTerminar) {
    total_ += qint64(muestras.size());
    trozos_.push_back({std::move(muestras), std::move(alTerminar)});
}

size_t ColaMuestras::tomar(float* destino, size_t caben, Terminados& terminados) {
    size_t escritas = 0;
    while (escritas < caben && !trozos_.empty()) {
        Trozo& t = trozos_.front();
        const size_t n = std::min(t.muestras.size() - enTrozo_, caben - escritas);
        if (n) std::memcpy(destino + escritas, t.muestras.data() + enTrozo_, n * sizeof(float));
        escritas += n;
        enTrozo_ += n;
        posicion_ += qint64(n);
        // An empty chunk reaches this point at once, so its completion is still collected.
        if (enTrozo_ == t.muestras.size()) {
            if (t.alTerminar) terminados.push_back(std::move(t.alTerminar));
            trozos_.pop_front();
            enTrozo_ = 0;
        }
    }
    return escritas;
}

void ColaMuestras::vaciar() {
    trozos_.clear();
    enTrozo_ = 0;
    // Dropped completions never run. Moving posicion_ up to total_ makes pendientes() zero.
    posicion_ = total_;
}
