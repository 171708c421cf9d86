#pragma once

#include "plataforma/base/Reloj.h"
#include "plataforma/sesion/Notificaciones.h"
#include "zentu/conexion/CanalEnVivo.h"
#include "zentu/conexion/Cuenta.h"
#include "compartido/Sonidos.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

// What waits for the owner: the agents' open questions and the permission requests to write to a
// customer. Kept current from the service's REST loads and the live channel's events; announced
// once each as actionable desktop notifications; and the owner's answers to those notifications
// are carried out here, with a confirmation notification saying how it went. The service's own
// figures are told at once when the last telling is older than kPausa, else with the newest
// figures at the end of that pause (a burst of its events is a few tellings, and what others show
// is never older than kPausa); the owner's own answers and discards are told at once.
class Pendientes : public QObject {
    Q_OBJECT
public:
    // The outcome of answering a question.
    struct Respondida {
        bool porPlantilla = false;  // the customer was told through a message template
        bool sinPlantilla = false;  // saved, but the customer received nothing
    };
    struct Vieja {  // too old for a plain answer: the owner must decide
        double horas = 0;
        std::optional<QString> pista;
        bool fueraDeVentana = false;
    };
    struct Fallo {
        QString mensaje;
    };
    using ResultadoDuda = std::variant<Respondida, Vieja, Fallo>;

    // A reply to type in a window of its own, where the notification server has no reply field.
    struct PedidoRespuesta {
        QString titulo;
        QString marcador;
        QString boton;
        std::function<void(QString)> enviar;  // starts the same flow as a reply typed in the bubble
        // What is being answered, as its notification showed it: its title and its text.
        QString asunto;
        QString texto;
    };

    static constexpr int kMaximoAvisados = 500;
    static constexpr double kPausa = 0.5;  // seconds: the service's figures are told at most once per this

    Pendientes(Cuenta cuenta, CanalEnVivo& canal, Notificaciones& avisos = Notificaciones::centro(),
               Reloj& reloj = Reloj::sistema(), QObject* padre = nullptr);
    ~Pendientes() override;

    std::function<void(int)> alCambiarTotal;
    std::function<void(int, const QList<QJsonObject>&, int)> alCambiar;
    std::function<void()> alCambiarLista;
    std::function<void()> alAbrirChat;
    std::function<void(qint64)> alAbrirPermiso;
    // A tap on a question's notification (or its «Abrir»): the decision card on that question.
    std::function<void(qint64)> alAbrirDuda;
    std::function<void(Sonidos::Cual)> alSonar;
    std::function<void(PedidoRespuesta)> alPedirRespuesta;

    QList<QJsonObject> listaDudas;
    QList<QJsonObject> permisos;
    int dudas() const { return dudas_; }
    bool primeraCarga() const { return primeraCarga_; }
    // The service's list of questions has been read at least once (a failed load does not count).
    bool listaConocida() const { return listaConocida_; }
    // Announced identifiers, oldest first.
    const QStringList& avisados() const { return avisados_; }

    QCoro::Task<void> cargar();

    QCoro::Task<ResultadoDuda> responderDuda(qint64 id, QString texto, std::optional<bool> avisarCliente);
    QCoro::Task<std::optional<QString>> descartar(qint64 id);
    QCoro::Task<std::optional<QString>> decidirPermiso(qint64 id, bool aprobar, std::optional<QString> texto);

    // The owner's answer to one of our notifications (what the notification server reported).
    QCoro::Task<void> atender(Notificaciones::Respuesta respuesta);

    static QString telefonoBonito(const QString& telefono);

    // What each kind of notification shows; none when the payload has no "id".
    static std::optional<Notificaciones::Aviso> avisoDuda(const QJsonObject& payload);
    static Notificaciones::Aviso avisoHumano(const QString& phone, const std::optional<QString>& motivo);
    static std::optional<Notificaciones::Aviso> avisoPermiso(const QJsonObject& permiso);
    static Notificaciones::Aviso avisoDecidir(const QString& id, double horas, const std::optional<QString>& pista,
                                              const QString& texto);
    static Notificaciones::Aviso avisoConfirmacion(const QString& texto);
    // What stands for the questions and permissions of a burst that got no notification of their
    // own; a tap on it goes where `destino` (a notification's user info) leads.
    static Notificaciones::Aviso avisoResumen(int dudas, int permisos, const QMap<QString, QString>& destino);
    // More than this many announcements waiting at once are a burst.
    static constexpr int kSueltos = 3;
    static std::vector<Notificaciones::Categoria> categorias();
    // The sound of the kinds that ring: the notification sound file when it exists, else the
    // desktop's default (an empty text).
    static QString sonidoAviso();

    // A decimal integer with an optional sign, nothing else; none otherwise.
    static std::optional<qint64> leerEntero(const QString& texto);

private:
    QCoro::Task<void> cargarPermisos();
    QCoro::Task<std::optional<QList<QJsonObject>>> pedirPermisos();
    void publicar();
    // The service's figures: told now, or at the end of the pause since the last telling.
    void publicarConPausa();
    void recordar(const QString& identificador);
    void avisarDuda(const QJsonObject& payload);
    void avisarHumano(const QString& phone, const std::optional<QString>& motivo);
    void avisarPermiso(const QJsonObject& permiso);
    void confirmar(const QString& texto);
    // Questions and permissions go out through one lane: while the server takes one, those that
    // come meanwhile wait, and a burst goes out as its newest question and a summary.
    void anunciar(Notificaciones::Aviso aviso);
    QCoro::Task<void> anunciarEnOrden();
    // `cifrasAlPedir`: the service's figures held when the answer or discard was sent.
    void quitar(qint64 id, quint64 cifrasAlPedir);

    QCoro::Task<void> responder(QString id, QString texto, std::optional<bool> avisarCliente);
    QCoro::Task<void> responderCliente(QString phone, QString texto);
    QCoro::Task<void> tomarChat(QString phone);
    QCoro::Task<void> decidir(QString id, bool aprobar);
    void abrirConversacion(const QString& phone);
    void pedirRespuesta(const QString& tipo, const QString& id, const Notificaciones::Respuesta& respuesta);

    const Cuenta cuenta_;
    QPointer<CanalEnVivo> canal_;
    QPointer<Notificaciones> avisos_;
    Reloj& reloj_;
    Temporizador publicacion_;               // the service's figures waiting for the pause's end
    std::optional<double> ultimaPublicacion_;  // Reloj::segundos() of the last telling
    // What the last telling told: the count, the questions and the number of permission requests.
    struct Dicho {
        int dudas = 0;
        QList<QJsonObject> lista;
        qsizetype permisos = 0;
        bool operator==(const Dicho&) const = default;
    };
    std::optional<Dicho> dicho_;
    int dudas_ = 0;
    // Counts every arrival of the service's own figures (its event or a full load), so that a
    // local removal can tell whether the service has already counted the question out.
    quint64 cifras_ = 0;
    int porLlegar_ = 0;  // the service's lists read and queued, not yet taken in
    QSet<QString> conocidos_;
    QStringList avisados_;  // the same identifiers in the order they were announced
    bool primeraCarga_ = true;
    bool listaConocida_ = false;
    bool dudasLeidas_ = false;  // read at least once, told or not yet
    quint64 publicadas_ = 0;    // counts every time the figures were told
    std::vector<Notificaciones::Aviso> porAnunciar_;  // waiting for the lane, oldest first
    bool anunciando_ = false;
    int resumidasDudas_ = 0;      // folded into the current burst's summary
    int resumidosPermisos_ = 0;
    std::shared_ptr<bool> vivo_;
};
