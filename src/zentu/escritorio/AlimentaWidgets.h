#pragma once

#include "compartido/Instantanea.h"
#include "plataforma/base/Reloj.h"
#include "zentu/conexion/CanalEnVivo.h"
#include "zentu/conexion/Cuenta.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QCoroTask>
#include <array>
#include <functional>
#include <optional>
#include <vector>

// Keeps the widgets' snapshot: credits pushed on the live channel, the pending counts forwarded
// by the app, the day's pulse and the agents fetched on timers and on every connection. A change
// is written to the file at once when the last write is older than kEscritura, else with the
// other changes of that interval at its end (a burst of changes is one write, and what the file
// holds is never older than kEscritura); the widget host is asked to redraw 3 s after the last
// write of a burst.
class AlimentaWidgets : public QObject {
    Q_OBJECT
public:
    static constexpr double kCadaPulso = 900;    // seconds
    static constexpr double kCadaAgentes = 300;  // seconds
    static constexpr double kRecarga = 3.0;      // seconds after the last save
    static constexpr double kEscritura = 0.5;    // seconds: at most one write of the file per this
    static constexpr int kMaximoDudas = 20;
    static constexpr int kMaximoHechos = 8;
    // How long pending counts that did not change leave the snapshot's stamp as it is, seconds.
    static constexpr qint64 kSelloVigente = 60;

    AlimentaWidgets(Cuenta cuenta, CanalEnVivo& canal, Reloj& reloj = Reloj::sistema(), QObject* padre = nullptr);
    // A change not yet written is written on the way out (the program quitting), unless a newer
    // feeder or the empty snapshot of unlinking has taken the file since.
    ~AlimentaWidgets() override;

    const Instantanea& foto() const { return foto_; }
    QDateTime ultimoPulso() const { return ultimoPulso_; }

    std::function<void(const std::vector<Instantanea::Agente>&)> alCambiarAgentes;

    // Main thread: the store's counts and its open questions as the service sent them. Counts
    // and questions the snapshot already holds are not written again (see kSelloVigente).
    void pendientes(int total, const QList<QJsonObject>& dudas, int permisos);
    QCoro::Task<void> pedirPulso();
    QCoro::Task<void> pedirAgentes();
    // Pauses (false) or resumes (true) an agent; none on success, else a message for the owner.
    QCoro::Task<std::optional<QString>> cambiarAgente(qint64 id, bool activo);

    // Writes the empty snapshot and asks the widgets to redraw at once; needs no feeder.
    static void borrar();

    // The service's dates: RFC 3339 with or without a fraction of the second, at a moment of the
    // years 1 to 9999 (UTC); none otherwise.
    static std::optional<QDateTime> leerFecha(const QString& texto);

private:
    // `foto_` changed: written now, or at the end of the interval of the last write.
    void guardar();
    // Writes `foto_` now; `siempre` even when it holds what the last write did. Whether the file
    // was written (or needed no writing).
    bool escribir(bool siempre);
    bool vigente() const;
    void vigilarArchivo();
    void revisarArchivo();
    void programarPulso();
    void programarAgentes();
    QDateTime fecha(const QString& texto) const;

    const Cuenta cuenta_;
    Reloj& reloj_;
    Instantanea foto_;
    Temporizador recarga_;
    Temporizador escritura_;  // the write of the changes made since the last one
    std::optional<double> ultimaEscritura_;  // Reloj::segundos() of the last write
    std::optional<Instantanea> escrita_;     // what the last write put in the file
    const quint64 generacion_;               // which feeder (or unlinking) owns the file
    Temporizador relojPulso_;
    QDateTime ultimoPulso_ = Instantanea::pasadoLejano();
    Temporizador relojAgentes_;
    QFileSystemWatcher* vigia_ = nullptr;
    bool escrituraFallida_ = false;  // the last repair could not be written (a write error)
    // The file as our last write left it (its inode, size and change time), so the watcher's
    // news of that write reads nothing back.
    std::optional<std::array<qint64, 4>> escrito_;
};
