/*
 * Decides the session kind from the environment and sends each question about screen capture and
 * global keys to the way for that kind. It also finds the settings command for a desktop from its
 * name list, starts programs detached and ends the event loop. `actual` gives a process-wide
 * instance that `usar` can swap for another implementation.
 */
#include "plataforma/sesion/Privacidad.h"
#include "plataforma/sesion/PrivacidadVias.h"

#include "plataforma/sonido/FlujoSonido.h"

#include <QAtomicPointer>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {
// Holds the replacement that `usar` installs; acquire and release ordering make an instance
// installed on one thread usable from another.
QAtomicPointer<Privacidad> instalada;

bool hayVariable(const char* nombre) { return !qEnvironmentVariableIsEmpty(nombre); }
}  // namespace

// With the type "x11" but WAYLAND_DISPLAY set, the result is wayland. With the type "x11" and no
// DISPLAY, it is ninguna. With the type "tty" but DISPLAY set, it is x11.
Privacidad::Sesion Privacidad::sesionSegun(const QString& tipo, bool hayWayland, bool hayX) {
    const QString t = tipo.trimmed().toLower();
    if (t == QLatin1String("wayland") || hayWayland) return Sesion::wayland;
    if (t == QLatin1String("x11") || hayX) return hayX ? Sesion::x11 : Sesion::ninguna;
    return Sesion::ninguna;
}

Privacidad::Sesion Privacidad::sesion() {
    return sesionSegun(qEnvironmentVariable("XDG_SESSION_TYPE"), hayVariable("WAYLAND_DISPLAY"),
                       hayVariable("DISPLAY"));
}

void Privacidad::consultarMicrofono(QObject* contexto, std::function<void(std::optional<QString>)> alSaber) {
    FlujoSonido::consultarMicrofono(contexto, std::move(alSaber));
}

bool Privacidad::pantallaPermitida() {
    // Each enumerator returns inside the switch; the trailing return covers a value outside the
    // enum.
    switch (sesion()) {
        case Sesion::x11:
            return PrivacidadVias::pantallaX11Disponible();
        case Sesion::wayland:
            return true;
        case Sesion::ninguna:
            return false;
    }
    return false;
}

QCoro::Task<Privacidad::Captura> Privacidad::probarPantalla() {
    switch (sesion()) {
        case Sesion::x11:
            co_return PrivacidadVias::probarPantallaX11();
        case Sesion::wayland:
            co_return co_await PrivacidadVias::probarPantallaPortal();
        case Sesion::ninguna:
            co_return Captura::noOfrecida;
    }
    co_return Captura::noOfrecida;
}

bool Privacidad::teclasGlobalesPermitidas() { return sesion() == Sesion::x11 && PrivacidadVias::pantallaX11Disponible(); }

std::optional<Privacidad::Orden> Privacidad::ordenAjustes(Ajuste ajuste, const QString& escritorio) {
    // "ubuntu:GNOME" becomes ["UBUNTU", "GNOME"], so the match ignores case and order. The first
    // desktop family that matches wins, and an empty or unknown list gives none.
    const QStringList nombres = escritorio.toUpper().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const auto es = [&](const char* nombre) { return nombres.contains(QLatin1String(nombre)); };
    if (es("GNOME") || es("UNITY") || es("BUDGIE")) {
        switch (ajuste) {
            case Ajuste::microfono:
                return Orden{QStringLiteral("gnome-control-center"), {QStringLiteral("microphone")}};
            case Ajuste::pantalla:
                return std::nullopt;  // the portal asks on each capture; no page grants it
            case Ajuste::teclasGlobales:
                return Orden{QStringLiteral("gnome-control-center"), {QStringLiteral("keyboard")}};
        }
    }
    if (es("KDE")) {
        switch (ajuste) {
            case Ajuste::microfono:
                return Orden{QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}};
            case Ajuste::pantalla:
                return std::nullopt;
            case Ajuste::teclasGlobales:
                return Orden{QStringLiteral("systemsettings"), {QStringLiteral("kcm_keys")}};
        }
    }
    return std::nullopt;
}

bool Privacidad::abrirAjustes(Ajuste ajuste) {
    const auto orden = ordenAjustes(ajuste, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    if (!orden) return false;
    // The command is looked up on PATH, and nothing is started when it is missing.
    const QString programa = QStandardPaths::findExecutable(orden->programa);
    if (programa.isEmpty()) return false;
    return lanzar(programa, orden->argumentos);
}

bool Privacidad::lanzar(const QString& programa, const QStringList& argumentos) {
    return QProcess::startDetached(programa, argumentos);
}

void Privacidad::terminar() {
    // Without an application object, this call does nothing.
    if (QCoreApplication::instance()) QCoreApplication::exit(0);
}

Privacidad& Privacidad::actual() {
    // The built-in instance is used whenever none is installed, also after `usar(nullptr)`.
    static Privacidad deLaSesion;
    Privacidad* otra = instalada.loadAcquire();
    return otra ? *otra : deLaSesion;
}

void Privacidad::usar(Privacidad* otra) { instalada.storeRelease(otra); }
