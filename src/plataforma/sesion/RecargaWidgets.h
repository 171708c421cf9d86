#pragma once

#include <QObject>
#include <functional>

// The app's request to the widget host to redraw every widget from the snapshot file now: one
// signal on the session bus, so the host does not depend on seeing the file change. The signal
// names the shared folder it is about; a host reading another folder ignores it.
namespace RecargaWidgets {

inline constexpr const char* kRuta = "/ai/zentu/widgets";
inline constexpr const char* kInterfaz = "ai.zentu.widgets";
inline constexpr const char* kSenal = "Recargar";
// The owner asks for the widgets from the keyboard: the first one takes it.
inline constexpr const char* kSenalTeclado = "DarTeclado";
// The host's switch that asks for that: a second host started with it hands the request to the
// running one and ends; a host that starts with it gives the keyboard to its first widget.
inline constexpr const char* kIrALosWidgets = "--ir-a-los-widgets";

// Sent by the app for the current shared folder; nothing happens when no host listens.
void pedir();

// The host's side: `accion` runs on the main thread for every request while `dueno` lives.
// False when the session bus is not available.
bool escuchar(QObject* dueno, std::function<void()> accion);

// The same for the keyboard's request (a second host's, for the running one).
void pedirTeclado();
bool escucharTeclado(QObject* dueno, std::function<void()> accion);

// Receives the bus signal for escuchar(); lives as a child of the owner.
class Oyente : public QObject {
    Q_OBJECT
public:
    Oyente(QObject* dueno, std::function<void()> accion) : QObject(dueno), accion_(std::move(accion)) {}
public slots:
    void recibir(const QString& carpeta);

private:
    std::function<void()> accion_;
};

}  // namespace RecargaWidgets
