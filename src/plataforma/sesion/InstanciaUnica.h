#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class ClienteAutomatizacion;

// One program per desktop session: the first start owns a name on the session bus; a later
// start hands its arguments (switches, links) to it over D-Bus and ends. Without a session bus
// every start runs alone.
class InstanciaUnica : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ai.zentu.voz.Instancia")
public:
    static inline const QString kRuta = QStringLiteral("/ai/zentu/voz");
    static inline const QString kInterfaz = QStringLiteral("ai.zentu.voz.Instancia");

    explicit InstanciaUnica(QString nombre, QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* padre = nullptr);
    // On the bus `cliente` found: the desktop's session bus, also where the environment names none
    // (a start from a remote shell or cron). `cliente` stays open while this lives.
    InstanciaUnica(QString nombre, const ClienteAutomatizacion& cliente, QObject* padre = nullptr);
    ~InstanciaUnica() override;

    // True when this process now owns the name (or there is no bus to ask).
    bool reclamar();
    // Hands the arguments to the owner, with the token of this start (the window it brings forward
    // for them takes the keyboard by it; see plataforma/ventanas/Activacion.h), if any; true once
    // it has taken them.
    bool entregar(const QStringList& argumentos, const QString& activacion = {});

    // How a hand-over without waiting ended.
    enum class Entrega {
        tomada,        // the owner took the arguments
        sinDueno,      // no program owns the name (or there is no session bus)
        sinRespuesta,  // the owner did not take them (it did not answer in time, or refused)
    };
    // Hands the arguments to the owner of `nombre` without blocking: `listo` gets the outcome on
    // the main thread, unless `contexto` is gone by then.
    static void entregarSinEsperar(const QString& nombre, const QStringList& argumentos, QObject* contexto,
                                   std::function<void(Entrega)> listo,
                                   QDBusConnection bus = QDBusConnection::sessionBus());

    // The arguments another start handed over, on the main thread; before them, the start's
    // token, where it handed one.
    std::function<void(const QStringList&)> alRecibir;
    std::function<void(const QString&)> alActivar;

public Q_SLOTS:
    Q_SCRIPTABLE void Argumentos(const QStringList& argumentos);
    Q_SCRIPTABLE void ArgumentosConActivacion(const QStringList& argumentos, const QString& activacion);

private:
    QString nombre_;
    QDBusConnection bus_;
    bool duena_ = false;
};
