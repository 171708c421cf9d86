#pragma once

#include "plataforma/captura/AccesoCamara.h"
#include "plataforma/captura/Camara.h"
#include "zentu/conexion/Cuenta.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

class Buzon;
class QMimeData;
class Reloj;

// The model behind the pairing window. It runs the camera, reads pairing codes from camera
// frames, the clipboard and dropped images, redeems one code at a time and hands the new
// account to the shell through `alEnlazar`. All its state lives on the main thread; camera
// frames are analysed on the worker thread "zentu.camara", which hands back only a found text.
class ModeloEnlace : public QObject {
    Q_OBJECT
public:
    explicit ModeloEnlace(Reloj& reloj, QObject* padre = nullptr);
    ModeloEnlace();
    ~ModeloEnlace() override;

    const std::optional<QString>& mensaje() const { return mensaje_; }  // status or error line
    bool ocupado() const { return ocupado_; }                           // a redemption is in flight
    bool camaraLista() const { return camaraLista_; }                   // the live preview can show
    // The computer has no camera at all (no video device), as last seen when the view came on
    // screen: pairing is by paste or drop alone.
    bool sinCamara() const { return sinCamara_; }
    // Where the model learns whether there are cameras and may use them; the video devices in
    // /dev unless a test says otherwise.
    void usarCamaras(std::function<AccesoCamara::Estado()> estado) { estadoCamaras_ = std::move(estado); }

    // Every camera frame comes through here, to the analysis and to the preview (`cuadroCamara`)
    // alike, on whatever thread delivers it; a frame handed in by hand takes the same way. The
    // camera itself is set up at the first encenderCamara: that costs seconds, and pasting or
    // dropping a code never needs it.
    void entregarCuadro(const CuadroCamara& cuadro);

    // Called once per successful redemption, on the main thread: none once the account is kept,
    // else why not, which the window then says (the code is spent; a new one pairs again).
    std::function<std::optional<QString>(const Cuenta&)> alEnlazar;

    void encenderCamara();   // each time the pairing view comes on screen
    void apagarCamara();     // each time it leaves the screen, and after success
    void pegar();            // a code from the clipboard: an image first, else text
    // Read on the camera's worker thread, so a large screenshot never stalls the window; the
    // code found (or the message that there is none) follows on the main thread.
    void leerImagen(const QImage& imagen);
    void canjear(const QString& texto);
    void reiniciar();        // the shell calls it each time it shows the pairing window

    // The picture carried by clipboard or drop data: image data, else the first local file
    // that is an image. A null image when there is none.
    static QImage imagenDe(const QMimeData& datos);

    // Shown when this user may not open the camera; paste and drop still work.
    static const QString kSinPermiso;
    // Shown when a paste finds neither a picture nor text on the clipboard.
    static const QString kNadaQuePegar;

    // How long a code that failed from the camera is not tried again from the camera.
    static constexpr double kPausaTrasFallo = 5.0;

signals:
    void mensajeCambio();
    void ocupadoCambio();
    void camaraListaCambio();
    void sinCamaraCambio();
    // Emitted on the thread that delivered the frame: connect across threads, queued.
    void cuadroCamara(const CuadroCamara& cuadro);

private:
    class Analista;

    AccesoCamara::Estado mirarCamaras();  // and says so when the computer gains or loses its cameras
    void configurarCamara();
    void textoDeCamara(const QString& texto);
    void textoDeImagen(const std::optional<QString>& texto);
    QCoro::Task<void> esperarCanje(QString texto, QString url, QString codigo);
    void ponerMensaje(std::optional<QString> m);
    void ponerOcupado(bool o);

    Reloj& reloj_;
    Buzon* buzon_;  // child of this model: what the camera thread hands back
    std::optional<QString> mensaje_;
    bool ocupado_ = false;
    bool camaraLista_ = false;
    bool sinCamara_ = false;
    std::function<AccesoCamara::Estado()> estadoCamaras_ = [] { return AccesoCamara::estado(); };
    std::unique_ptr<Camara> camara_;           // opened at the first encenderCamara with a camera
    QThread colaCamara_;
    Analista* analista_ = nullptr;             // lives on colaCamara_
    bool canjeando_ = false;
    bool enVuelo_ = false;                     // a redemption has not yet finished, even after reiniciar()

    // A code the service refused (or could not be asked about), and when: the camera sees the
    // same code many times a second, and asking again at once would only repeat the refusal.
    QString ultimoFallido_;
    double momentoFallo_ = 0;
    // A code the service took for an account that was not kept: spent, never tried again from
    // the camera, which would only trade the reason for the service's refusal.
    QString gastado_;
};
