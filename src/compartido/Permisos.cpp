/*
 * Maps each Permiso case to its identifier text and to the Privacidad settings page it opens, and
 * keeps three process-wide answers: whether screen capture works, whether the desktop offers it,
 * and why a recording would find no microphone. The two screen answers start at -1 and are filled
 * lazily from Privacidad's preflight on first read, then replaced by probarPantalla or the
 * setters. The microphone reason changes only in the callback of probarMicrofono. reabrirApp
 * launches a delayed copy through /bin/sh, then ends this process.
 */
#include "compartido/Permisos.h"

#include "plataforma/sesion/Privacidad.h"

#include <QCoreApplication>
#include <atomic>

namespace {
// -1 until first used; then 0 or 1.
std::atomic<int> pantallaConocida{-1};
std::atomic<int> ofrecidaConocida{-1};
std::optional<QString> faltaMicrofono;  // main thread only

// Global keys use the teclasGlobales setting; the trailing return is reached only by a value
// outside the enum.
Privacidad::Ajuste ajusteDe(Permiso p) {
    switch (p) {
        case Permiso::microfono:
            return Privacidad::Ajuste::microfono;
        case Permiso::pantalla:
            return Privacidad::Ajuste::pantalla;
        case Permiso::accesibilidad:
            return Privacidad::Ajuste::teclasGlobales;
    }
    return Privacidad::Ajuste::microfono;
}
}  // namespace

const std::array<Permiso, 3>& Permiso::todos() {
    static const std::array<Permiso, 3> casos{Permiso::microfono, Permiso::pantalla, Permiso::accesibilidad};
    return casos;
}

QString Permiso::valor() const {
    switch (caso_) {
        case microfono:
            return QStringLiteral("microfono");
        case pantalla:
            return QStringLiteral("pantalla");
        case accesibilidad:
            return QStringLiteral("accesibilidad");
    }
    return {};
}

std::optional<Permiso> Permiso::desdeValor(const QString& valor) {
    for (const Permiso p : todos()) {
        if (p.valor() == valor) return p;
    }
    return std::nullopt;
}

void Permiso::pedir() const {
    Privacidad& sistema = Privacidad::actual();
    switch (caso_) {
        case microfono:
            break;  // nobody grants a microphone here: its settings are where one is chosen
        case pantalla:
            sistema.solicitarPantalla();
            break;
        case accesibilidad:
            break;
    }
    // Every case ends here, so pantalla opens its settings right after its request.
    sistema.abrirAjustes(ajusteDe(*this));
}

void Permiso::probarMicrofono(QObject* contexto, std::function<void()> hecho) {
    // Each answer replaces the last, so a probe that finds a microphone clears an earlier reason.
    Privacidad::actual().consultarMicrofono(contexto, [hecho](std::optional<QString> falta) {
        faltaMicrofono = std::move(falta);
        if (hecho) hecho();
    });
}

std::optional<QString> Permiso::microfonoFalta() { return faltaMicrofono; }

bool Permiso::pantallaFunciona() {
    int valor = pantallaConocida.load();
    if (valor < 0) {
        const int inicial = Privacidad::actual().pantallaPermitida() ? 1 : 0;
        // If a setter stored a value since the load, the exchange fails and that value is returned
        // instead of the preflight one.
        pantallaConocida.compare_exchange_strong(valor, inicial);
        valor = pantallaConocida.load();
    }
    return valor == 1;
}

void Permiso::ponerPantallaFunciona(bool funciona) { pantallaConocida.store(funciona ? 1 : 0); }

bool Permiso::pantallaOfrecida() {
    int valor = ofrecidaConocida.load();
    if (valor < 0) {
        const int inicial = Privacidad::actual().sesion() != Privacidad::Sesion::ninguna ? 1 : 0;
        ofrecidaConocida.compare_exchange_strong(valor, inicial);
        valor = ofrecidaConocida.load();
    }
    return valor == 1;
}

void Permiso::ponerPantallaOfrecida(bool ofrecida) { ofrecidaConocida.store(ofrecida ? 1 : 0); }

QCoro::Task<bool> Permiso::probarPantalla() {
    Privacidad& sistema = Privacidad::actual();
    // Without preflight permission nothing is probed and pantallaOfrecida keeps its previous
    // value.
    if (!sistema.pantallaPermitida()) {
        ponerPantallaFunciona(false);
        co_return false;
    }
    const Privacidad::Captura captura = co_await sistema.probarPantalla();
    // Only noOfrecida counts as not offered; a capture that is offered but fails still sets this
    // to true.
    ponerPantallaOfrecida(captura != Privacidad::Captura::noOfrecida);
    const bool funciona = captura == Privacidad::Captura::funciona;
    ponerPantallaFunciona(funciona);
    co_return funciona;
}

void Permiso::reabrirApp() {
    Privacidad& sistema = Privacidad::actual();
    const QString programa = QCoreApplication::applicationFilePath();
    if (!programa.isEmpty()) {
        // The new instance waits a second so that it starts after this one has gone. The script
        // is fixed text; the program and its arguments reach it as positional parameters, so no
        // shell ever parses the path.
        QStringList linea{QStringLiteral("-c"), QStringLiteral("sleep 1; exec \"$0\" \"$@\""), programa};
        // mid(1) drops the old program path, since the script's $0 already carries it.
        linea << argumentos.mid(1);
        sistema.lanzar(QStringLiteral("/bin/sh"), linea);
    }
    // Runs even with an empty program path, in which case the process ends without a relaunch.
    sistema.terminar();
}
