#pragma once
// The fake desktop of the app tests with the island's and the chat panel's real windows in it,
// for tests on the X server; and a way to find those windows among the program's.

#include "Falsos.h"

#include "zentu/app/EntornoEscritorio.h"

#include <QApplication>
#include <QWidget>

namespace falsos {

// Fakes everywhere except the two windows, which are the desktop's own.
class ConVentanas : public Entorno {
public:
    std::unique_ptr<PuertoIsla> crearIsla(EstadoVoz& v, AccionesIsla a) override {
        voz = &v;
        return escritorio.crearIsla(v, std::move(a));
    }
    // The chat's real window: over the real chat where `chatReal` asks for it (on the real channel,
    // `canalReal`), else with an empty card over the fake chat. The conversation stays the fake.
    EnVivo crearEnVivo(const Cuenta& c) override {
        EnVivo r = Entorno::crearEnVivo(c);
        if (chatReal && canal) {
            EnVivo real = escritorio.chatSobre(*canal);
            r.chat = std::move(real.chat);
            r.panelChat = std::move(real.panelChat);
        } else if (chatReal) {
            r.chat.reset();  // no chat of the desktop's over a channel that connects nowhere
        } else {
            r.panelChat = [](std::function<void()>) { return EntornoEscritorio::panelSinChat(); };
        }
        return r;
    }
    EntornoEscritorio escritorio;
    bool chatReal = false;
};

// The program's top-level window of type T, if there is one.
template <typename T> T* ventana() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<T*>(w)) return v;
    return nullptr;
}

}  // namespace falsos
