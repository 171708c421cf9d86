#include "plataforma/base/Buzon.h"

void Buzon::enviar(std::function<void()> tarea) {
    {
        std::lock_guard<std::mutex> l(cerrojo_);
        cola_.push_back(std::move(tarea));
        if (avisado_) return;  // one wake-up carries every task queued before it runs
        avisado_ = true;
    }
    QMetaObject::invokeMethod(this, "vaciar", Qt::QueuedConnection);
}

// Tasks still queued go unrun. They are taken out under the lock: the thread that queued them
// last may be another, and only the lock orders its writes before this one's reads (the queued
// deletion that brings the mailbox here goes through Qt's event queue, whose lock race detectors
// do not see).
Buzon::~Buzon() {
    std::vector<std::function<void()>> resto;
    std::lock_guard<std::mutex> l(cerrojo_);
    resto.swap(cola_);
}

void Buzon::vaciar() {
    std::vector<std::function<void()>> lote;
    {
        std::lock_guard<std::mutex> l(cerrojo_);
        lote.swap(cola_);
        avisado_ = false;
    }
    for (auto& tarea : lote) tarea();
}
