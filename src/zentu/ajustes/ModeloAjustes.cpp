/*
 * Holds the settings window's state: the hot-key combinations copied from Atajos, the sound,
 * morning-summary, login and fnControl switches, the calls setting read from the server, and the
 * current error. Each setter stores and emits cambio only on a real change. Recording runs through
 * grabar, which pauses the hot keys and installs a GrabadorTeclas whose presses reach teclear.
 * teclear ends the recording with parar, gives the combination to Atajos, saves the preferences
 * and copies the combinations back with refrescar.
 */
#include "zentu/ajustes/ModeloAjustes.h"

#include "plataforma/sesion/InicioSesion.h"
#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"
#include "plataforma/teclado/Teclado.h"
#include "zentu/ajustes/GrabadorTeclas.h"

#include <QJsonObject>
#include <exception>

namespace Secciones {

// Each section has a fixed text value, and desdeValor maps such text back by trying every section.
QString valor(SeccionAjustes seccion) {
    switch (seccion) {
    case SeccionAjustes::estado: return QStringLiteral("estado");
    case SeccionAjustes::atajos: return QStringLiteral("atajos");
    case SeccionAjustes::isla: return QStringLiteral("isla");
    case SeccionAjustes::llamadas: return QStringLiteral("llamadas");
    case SeccionAjustes::cuenta: return QStringLiteral("cuenta");
    }
    // Reached only for a value outside the listed enumerators, which gives an empty string.
    return {};
}

std::optional<SeccionAjustes> desdeValor(const QString& texto) {
    for (SeccionAjustes s : todas)
        if (valor(s) == texto) return s;
    return std::nullopt;
}

}  // namespace Secciones

namespace {

constexpr quint32 esc = 53;

// A Cual value minus 1 is its array slot, so the Cual with value 1 uses slot 0.
int indice(Atajos::Cual cual) { return static_cast<int>(cual) - 1; }

}  // namespace

ModeloAjustes::ModeloAjustes(Atajos& atajos, EstadoVoz& voz, bool sonidos,
                             std::function<std::optional<Cuenta>()> cuentaActual, std::function<void()> desenlazar,
                             std::function<void(bool)> cambiarSonidosApp, std::function<void()> volverArriba,
                             QObject* padre)
    : QObject(padre),
      cuenta(std::move(cuentaActual)),
      alDesenlazar(std::move(desenlazar)),
      alCambiarSonidos(std::move(cambiarSonidosApp)),
      alVolverArriba(std::move(volverArriba)),
      atajos_(atajos),
      atajosVivos_(&atajos),
      voz_(voz),
      sonidos_(sonidos) {
    // The model keeps its own copy of every combination, and refrescar copies them again after
    // each change.
    for (Cual c : Atajos::todas) combinaciones_[indice(c)] = Atajos::combinacion(c);
    // Until replaced, every agent change fails with the not-linked text.
    cambiarAgente = [](qint64, bool) -> QCoro::Task<std::optional<QString>> { co_return textoNoEnlazada; };
    accion = [](const QString&) {};
    abrirAlIniciarSesion = [](bool si) {
        // registrar and quitar return failure text, or nothing on success; a failure is logged and
        // skips the success line.
        if (auto fallo = si ? InicioSesion::registrar() : InicioSesion::quitar()) {
            Registro::escribir(QStringLiteral("[inicio] no se pudo cambiar: ") + *fallo);
            return;
        }
        Registro::escribir(QStringLiteral("[inicio] abrir al iniciar sesión: ") + (si ? QStringLiteral("sí") : QStringLiteral("no")) +
                           QStringLiteral(" · estado ") + QString::number(static_cast<int>(InicioSesion::estado())));
    };
    estadoInicioSesion = [] { return InicioSesion::activado(); };
    encenderFnControl = [](bool si) { TeclasModificadoras::shared().encender(si); };
    // The login switch starts from what the system reports, through the same function that
    // cambiarAlIniciar reads later.
    alIniciar_ = estadoInicioSesion();
    // Read exactly as the morning check reads it, so the switch shows what will happen.
    resumen_ = Preferencias::booleano(QStringLiteral("zentu.resumenManana"), true);
    fnControl_ = TeclasModificadoras::encendido();
    // The panes show which hot keys work, so a key taken or refused redraws them.
    connect(&atajos, &Atajos::registroCambio, this, &ModeloAjustes::cambio);
}

// A model that goes away while recording takes its key filter with it and gives the hot keys back.
ModeloAjustes::~ModeloAjustes() {
    monitor_.reset();
    // Only a model that is still recording has paused hot keys to give back.
    if (grabando_ && atajosVivos_) atajosVivos_->pausar(false);
}

bool ModeloAjustes::aceptaSinModificador(quint32 tecla) {
    switch (tecla) {
    case 96: case 97: case 98: case 99: case 100: case 101:  // F5 F6 F7 F3 F8 F9
    case 103:                                                // F11
    case 109:                                                // F10
    case 111:                                                // F12
    case 122:                                                // F1
        return true;
    default:
        // The arrows (123 to 126) and the codes around them would take the key from every
        // program; F2 (120) and F4 (118) are refused like a letter.
        return false;
    }
}

Combinacion ModeloAjustes::combinacion(Cual cual) const { return combinaciones_[indice(cual)]; }

void ModeloAjustes::setError(const std::optional<QString>& valor) {
    // Setting the same value emits nothing.
    if (error_ == valor) return;
    error_ = valor;
    emit cambio();
}

void ModeloAjustes::setSonidos(bool valor) {
    if (sonidos_ == valor) return;
    sonidos_ = valor;
    emit cambio();
}

void ModeloAjustes::setResumen(bool valor) {
    if (resumen_ == valor) return;
    resumen_ = valor;
    emit cambio();
}

void ModeloAjustes::setFnControl(bool valor) {
    if (fnControl_ == valor) return;
    fnControl_ = valor;
    emit cambio();
}

// A calls change emits its own signal before the general cambio; nullopt means the setting is
// unknown.
void ModeloAjustes::setLlamadas(std::optional<bool> valor) {
    if (llamadas_ == valor) return;
    llamadas_ = valor;
    emit llamadasCambio();
    emit cambio();
}

void ModeloAjustes::setVentanaVisible(bool valor) {
    if (ventanaVisible_ == valor) return;
    ventanaVisible_ = valor;
    emit ventanaVisibleCambio();
    emit cambio();
}

void ModeloAjustes::grabar(Cual cual) {
    // parar first ends any earlier recording, removing its filter and resuming its hot keys before
    // they are paused again.
    parar();
    setError(std::nullopt);
    grabando_ = cual;
    emit cambio();
    atajos_.pausar(true);
    QPointer<ModeloAjustes> vivo(this);
    // The filter holds a QPointer to the model; once the model is gone it answers false and lets
    // the press through.
    monitor_ = std::make_unique<GrabadorTeclas>([vivo](const Combinacion& c) { return vivo ? vivo->teclear(c) : false; });
}

void ModeloAjustes::parar() {
    // The filter is removed first, so no press reaches teclear once the hot keys resume.
    monitor_.reset();
    if (grabando_) atajos_.pausar(false);  // registers the five again; refusals were logged
    grabando_.reset();
    emit cambio();
}

bool ModeloAjustes::teclear(const Combinacion& tecla) {
    // The return value tells the filter whether to swallow the press; outside a recording, presses
    // pass.
    if (!grabando_) return false;
    if (tecla.tecla == esc) {
        parar();
        return true;
    }
    const Combinacion k{tecla.tecla, tecla.modificadores & Teclado::modificadores};
    if (k.modificadores == 0 && !aceptaSinModificador(k.tecla)) {
        setError(textoSinModificador);
        // A refused key shows the error, but recording continues and waits for another press.
        return true;
    }
    // The target is read before parar, because parar clears grabando_.
    const Cual cual = *grabando_;
    parar();
    // cambiar returns a refusal text or nothing, and the preferences are saved only when it
    // accepted.
    if (auto texto = atajos_.cambiar(cual, k)) setError(*texto);
    else if (auto fallo = Preferencias::guardar()) setError(*fallo);
    // refrescar runs after acceptance and refusal alike, so the panes show whatever Atajos holds
    // now.
    refrescar();
    return true;
}

void ModeloAjustes::refrescar() {
    for (Cual c : Atajos::todas) combinaciones_[indice(c)] = Atajos::combinacion(c);
    emit combinacionesCambio();
    emit cambio();
}

QCoro::Task<void> ModeloAjustes::cargarLlamadas() {
    const std::optional<Cuenta> c = cuenta ? cuenta() : std::nullopt;
    if (!c) co_return;
    QPointer<ModeloAjustes> vivo(this);
    std::optional<bool> leido;
    try {
        const QJsonObject r = co_await API::pedir(*c, QString::fromLatin1(rutaLlamadas), QStringLiteral("GET"),
                                                  std::nullopt, 20);
        const QJsonValue v = r.value(QStringLiteral("enabled"));
        // A reply without a boolean "enabled", or any exception, leaves the setting unknown.
        if (v.isBool()) leido = v.toBool();
    } catch (const std::exception&) {
        leido.reset();
    }
    if (vivo) setLlamadas(leido);
}

QCoro::Task<void> ModeloAjustes::cambiarLlamadas(bool valor) {
    const std::optional<Cuenta> c = cuenta ? cuenta() : std::nullopt;
    if (!c) co_return;
    // The new value shows at once; on failure the value is read back from the server below.
    setLlamadas(valor);
    QPointer<ModeloAjustes> vivo(this);
    std::optional<QString> fallo;
    try {
        QJsonObject cuerpo;
        cuerpo.insert(QStringLiteral("enabled"), valor);
        co_await API::pedir(*c, QString::fromLatin1(rutaLlamadas), QStringLiteral("PATCH"), cuerpo, 20);
    } catch (const FalloZentu& e) {
        fallo = e.descripcion();
    } catch (const std::exception& e) {
        fallo = QString::fromUtf8(e.what());
    }
    // Success keeps the value shown early, and a destroyed model does nothing more.
    if (!vivo || !fallo) co_return;
    setError(QStringLiteral("No se pudo cambiar: ") + *fallo);
    co_await cargarLlamadas();
}

void ModeloAjustes::cambiarSonidos(bool valor) {
    setSonidos(valor);
    if (alCambiarSonidos) alCambiarSonidos(valor);
    Preferencias::guardar();
}

void ModeloAjustes::cambiarResumen(bool valor) {
    setResumen(valor);
    // The value is written under the key the constructor reads, then saved.
    Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), valor);
    Preferencias::guardar();
}

void ModeloAjustes::cambiarAlIniciar(bool valor) {
    if (abrirAlIniciarSesion) abrirAlIniciarSesion(valor);
    // Shows what the system reports after the attempt, not what was asked; the signal also
    // lets a switch that moved on its own go back.
    alIniciar_ = estadoInicioSesion ? estadoInicioSesion() : valor;
    emit cambio();
}

void ModeloAjustes::cambiarFnControl(bool valor) {
    setFnControl(valor);
    if (encenderFnControl) encenderFnControl(valor);
    Preferencias::guardar();
}

void ModeloAjustes::restablecerAtajos() {
    parar();
    atajos_.restablecer();
    // guardar's result becomes the error, so a save that returns nothing clears any earlier error.
    setError(Preferencias::guardar());
    refrescar();
}
