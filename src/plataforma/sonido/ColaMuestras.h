#pragma once

#include <QtGlobal>
#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

// Chunks of float frames waiting for a playback stream to pull them, oldest first, each with what
// to run once its last frame is taken. It takes no lock: its owner keeps it under the lock it
// shares with the stream's thread, and runs the completions once it has let go of that lock (they
// may queue more).
class ColaMuestras {
public:
    using Terminados = std::vector<std::function<void()>>;

    void anadir(std::vector<float> muestras, std::function<void()> alTerminar = {});
    // Copies at most `caben` frames to `destino` and answers how many: nothing queued, nothing
    // handed over. The completions of the chunks taken whole (an empty one too) go to `terminados`.
    size_t tomar(float* destino, size_t caben, Terminados& terminados);
    // Drops every queued chunk with its completion.
    void vaciar();
    // Frames queued and not yet taken.
    qint64 pendientes() const { return total_ - posicion_; }

private:
    struct Trozo {
        std::vector<float> muestras;
        std::function<void()> alTerminar;
    };
    std::deque<Trozo> trozos_;
    size_t enTrozo_ = 0;
    qint64 total_ = 0;
    qint64 posicion_ = 0;
};
