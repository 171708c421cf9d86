#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QCoroTask>
#include <functional>
#include <optional>
#include <vector>

// The running program's automation actions as an interface on the session bus
// ("ai.zentu.voz.Atajos" at "/ai/zentu/voz/Atajos"), one method per action. What each action does
// is the program's: it comes in `Acciones`. Success answers the action's text (and, for
// VerPendientes, a number after it); a failure is an error reply named "ai.zentu.voz.Error.Fallo"
// whose message is the failure's text.
//
// It is on the bus before the program owns its name, so the first caller finds it; calls that
// come before `listo()` wait for it and are answered then, never with what a half-started program
// would say.
class Automatizacion : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ai.zentu.voz.Atajos")
public:
    static QString camino() { return QStringLiteral("/ai/zentu/voz/Atajos"); }
    static QString interfaz() { return QStringLiteral("ai.zentu.voz.Atajos"); }
    static QString nombreError() { return QStringLiteral("ai.zentu.voz.Error.Fallo"); }

    // What an action came to: its text, and the number that VerPendientes sends after it.
    struct Resultado {
        bool ok = false;
        QString texto;
        int valor = 0;
    };
    using Tarea = QCoro::Task<Resultado>;
    struct Acciones {
        std::function<Tarea(QString pregunta)> preguntar;
        std::function<Tarea()> llamar;
        std::function<Tarea()> abrirChat;
        std::function<Tarea()> verPendientes;
        std::function<Tarea(QString ruta, QString mensaje)> enviarArchivo;
    };

    explicit Automatizacion(Acciones acciones, QObject* padre = nullptr);
    // On the session bus; false where there is none.
    bool registrar(QDBusConnection conexion = QDBusConnection::sessionBus());
    // Off the bus it was put on.
    void quitar();
    // Start-up is over: the calls that waited are answered, and later ones at once.
    void listo();

public slots:
    QString Preguntar(const QString& pregunta);
    QString Llamar();
    QString AbrirChat();
    QString VerPendientes(int& total);
    QString EnviarArchivo(const QString& ruta, const QString& mensaje);

private:
    // Runs `accion` now or once the program is ready, and answers the call with its result
    // (`conValor`: the number follows the text).
    QString atender(std::function<Tarea()> accion, bool conValor = false);

    Acciones acciones_;
    QDBusConnection conexion_{QString()};
    bool registrado_ = false;
    bool listo_ = false;
    std::vector<std::function<void()>> enEspera_;
};

// The caller's side: another process asks the running program's interface and waits for the
// answer.
class ClienteAutomatizacion {
public:
    // A connection of its own to the session bus of the desktop where the program runs, closed
    // when this goes. Without DBUS_SESSION_BUS_ADDRESS (cron sets none) the bus is found where the
    // user's session manager keeps it.
    ClienteAutomatizacion();
    // Over a connection already open under that name, left open.
    explicit ClienteAutomatizacion(const QString& conexion);
    // The name of the process's shared connection to the session bus.
    static QString delBusDeSesion();
    ~ClienteAutomatizacion();
    ClienteAutomatizacion(const ClienteAutomatizacion&) = delete;
    ClienteAutomatizacion& operator=(const ClienteAutomatizacion&) = delete;

    bool conectado() const;
    // Whether the desktop's Secret Service holds a secret under these names, locked or not, asked
    // on this same bus without unlocking anything (see AlmacenSecreto::hay): why a program that
    // does not answer is not running. None when the keyring does not answer.
    std::optional<bool> haySecreto(const QString& servicio, const QString& cuenta) const;

    struct Respuesta {
        enum class Como {
            respondio,     // `texto` is the answer
            fallo,         // the action failed: `texto` says why
            sinPrograma,   // nobody owns the name
            sinRespuesta,  // no answer in time, and the same program still owns the name
            cerrado,       // no answer, and the program that was asked went away
            otro,          // any other error: `texto` is its message
        };
        Como como = Como::otro;
        QString texto;
    };
    // Calls `metodo` of the interface of the owner of `servicio`, waiting up to `espera` ms for the
    // answer. While nobody owns the name yet and `arrancando` says a program is starting, waits
    // up to `esperaArranque` ms for it to take the name.
    Respuesta llamar(const QString& servicio, const QString& metodo, const QVariantList& argumentos, int espera,
                     int esperaArranque, const std::function<bool()>& arrancando);

private:
    // The bus itself stays in this layer: the single instance hands its arguments over it.
    friend class InstanciaUnica;
    QDBusConnection conexion() const;

    QString nombre_;
    bool propia_ = false;
};
