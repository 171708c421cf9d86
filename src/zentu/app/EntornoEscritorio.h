#pragma once

#include "zentu/app/Puertos.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class CanalEnVivo;
class Despertar;
class Sonidos;
class TeclasGlobales;

// The live channel behind its port. What runs over the channel is made over `canal()`.
class CanalReal : public PuertoCanal {
public:
    explicit CanalReal(const Cuenta& cuenta, Reloj& reloj = Reloj::sistema());
    ~CanalReal() override;
    void conectar() override;
    void cerrar() override;
    void on(const QString& evento, std::function<void(std::optional<QJsonValue>)> oyente) override;
    CanalEnVivo& canal() { return *canal_; }

private:
    std::unique_ptr<CanalEnVivo> canal_;
};

// The hot keys over a desktop's global keys, behind their port. The settings window changes them
// through `atajos()`.
class AtajosReales : public PuertoAtajos {
public:
    AtajosReales(TeclasGlobales& teclas, std::function<void(Atajos::Cual)> pulsar,
                 std::function<void(Atajos::Cual)> soltar);
    bool decideElEscritorio() const override;
    bool registrada(Atajos::Cual cual) const override;
    std::optional<Combinacion> enUso(Atajos::Cual cual) const override;
    Atajos& atajos() { return atajos_; }

private:
    Atajos atajos_;
};

// The settings model behind its port.
class AjustesReales : public PuertoAjustes {
public:
    AjustesReales(Atajos& atajos, EstadoVoz& voz, AccionesAjustes acciones);
    ~AjustesReales() override;
    void setVentanaVisible(bool visible) override;
    void parar() override;
    ModeloAjustes& modelo() { return *modelo_; }

private:
    std::unique_ptr<ModeloAjustes> modelo_;
};

// The shell's outside world on this desktop: the real components behind the ports.
class EntornoEscritorio : public Entorno {
public:
    EntornoEscritorio();
    ~EntornoEscritorio() override;

    // Every chat model made from here on probes the conversation's newest attachment once its
    // history is loaded (ChatZentu::probarAdjuntosAlCargar).
    bool probarAdjuntos = false;

    Reloj& reloj() override;
    std::optional<Cuenta> leerCuenta() override;
    bool llaveroBloqueado() override { return llaveroBloqueado_; }
    std::optional<QString> guardarCuenta(const Cuenta& cuenta) override;
    void borrarCuenta() override;
    PuertoSonidos& sonidos() override;
    std::optional<QString> abrirAlIniciarSesion(bool si) override;
    bool alIniciarSesion() override;
    std::unique_ptr<PuertoIsla> crearIsla(EstadoVoz& voz, AccionesIsla acciones) override;
    std::unique_ptr<PuertoAtajos> crearAtajos(std::function<void(Atajos::Cual)> pulsar,
                                              std::function<void(Atajos::Cual)> soltar) override;
    std::unique_ptr<PuertoBandeja> crearBandeja() override;
    std::unique_ptr<PuertoActualizaciones> crearActualizaciones() override;
    void instalarAcorde(std::function<void()> pulsar, std::function<void()> soltar,
                        std::function<void()> cancelar) override;
    void observarDespertar(std::function<void()> alDespertar) override;
    EnVivo crearEnVivo(const Cuenta& cuenta) override;
    // The chat over a live connection, with the makers of what comes over it, as crearEnVivo makes
    // them (tests put it beside fakes); the rest of the set is left empty.
    EnVivo chatSobre(CanalEnVivo& conexion);
    // The chat's window with an empty card, for a chat that is not the real one.
    static std::unique_ptr<PuertoPanelChat> panelSinChat();
    // The pending store over a live connection, as crearEnVivo makes it.
    static std::unique_ptr<PuertoPendientes> pendientesSobre(const Cuenta& cuenta, CanalEnVivo& conexion);
    void reanudarEsperas() override;
    std::unique_ptr<PuertoLlamada> crearLlamada(const Cuenta& cuenta, std::optional<QString> agente,
                                                std::optional<qint64> consulta) override;
    void borrarInstantanea() override;
    EnlaceConVentana crearEnlace() override;
    Ajustes crearAjustes(EstadoVoz& voz, AccionesAjustes acciones) override;
    // The settings window over a model (tests put it over theirs).
    // `foto`, when given, is where its status pane reads the snapshot (else the file).
    std::unique_ptr<PuertoVentana> crearVentanaAjustes(ModeloAjustes& modelo, std::function<Instantanea()> foto = {});
    std::unique_ptr<PuertoTarjeta> crearTarjetaDudas(AlmacenDudas almacen, std::optional<qint64> abierta,
                                                     std::function<void(PuertoDudas&)> preparar,
                                                     std::function<void()> abrirChat, double ancho) override;
    std::unique_ptr<PuertoTarjeta> crearTarjetaAgentes(
        std::vector<Instantanea::Agente> lista,
        std::function<QCoro::Task<std::optional<QString>>(qint64 id, bool activo)> cambiar) override;
    std::unique_ptr<PuertoTarjeta> crearTarjetaRespuesta(Pendientes::PedidoRespuesta pedido) override;
    std::unique_ptr<PuertoTarjeta> crearTarjetaCreditos(Instantanea foto) override;
    std::unique_ptr<PuertoTarjeta> crearTarjetaDia(Instantanea foto) override;
    void encenderAcorde(bool si) override;
    void anunciar(const QString& texto) override;
    QCoro::Task<CapturaDePantalla> capturarPantalla() override;
    QCoro::Task<bool> probarPantalla() override;
    void pedirPermisoPantalla() override;
    void avisarAlServicio(const Cuenta& cuenta, const QString& ruta, const QString& metodo,
                          std::optional<QJsonObject> cuerpo) override;
    QString tamanosDeWidgets() override;
    bool hayWidgets() override;
    std::optional<QString> irALosWidgets() override;
    void terminarProceso() override;

    // The sizes file's text as the start-up line shows it: "{}" unless it is an object of
    // family name → list of numbers.
    static QString tamanosDeTexto(const QByteArray& datos);

private:
    std::unique_ptr<PuertoSonidos> sonidos_;
    std::unique_ptr<Despertar> despertar_;
    QPointer<AtajosReales> atajos_;  // the hot keys the settings change
    bool llaveroBloqueado_ = false;
};
