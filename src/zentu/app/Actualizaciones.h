#pragma once

#include "zentu/app/Puertos.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <functional>
#include <optional>

// "Buscar actualizaciones…": there is no updater of our own, and what is true about updates
// depends on how this copy was installed. A package that one of the system's repositories offers
// is updated with the system's packages: the item opens the desktop's software updater where one
// is installed and otherwise says so. A package built on this computer (the root install of the
// start command) and a copy of a build (the install without root) are updated by nothing: the
// item says so and how to get a new version.
class Actualizaciones : public PuertoActualizaciones {
    Q_OBJECT
public:
    enum class Instalacion {
        deRepositorio,  // a package that a repository of the system offers
        paqueteLocal,   // a package that only this computer's package database knows
        copia,          // no package holds the program's file
    };

    struct Actualizador {
        QString programa;
        QStringList argumentos;
    };
    // In the order they are tried.
    static const QList<Actualizador>& conocidos();

    static QString textoSinActualizador();  // "Zentu AI se actualiza con los paquetes del sistema."
    static QString texto(Instalacion instalacion);

    // The package that holds `ruta`, from what `dpkg-query -S` printed for it; none when no line
    // names exactly that path.
    static std::optional<QString> paqueteDe(const QString& salidaDpkg, const QString& ruta);
    // Whether `apt-cache policy` (in the C locale) lists a source for the package other than the
    // package database of this computer.
    static bool ofrecidoPorRepositorio(const QString& salidaPolicy);

    // Replaceable for tests: where a program is on PATH (empty: not installed), starting it
    // detached with an argument list (never through a shell), and running a program with an
    // argument list in the C locale without blocking (its standard output, or none when it could
    // not run or failed).
    std::function<QString(const QString&)> buscarPrograma;
    std::function<bool(const QString&, const QStringList&)> lanzar;
    std::function<QCoro::Task<std::optional<QString>>(QString, QStringList)> consultar;
    // The running program's file.
    QString programa;

    explicit Actualizaciones(QObject* padre = nullptr);

    QCoro::Task<Instalacion> instalacion();
    // The menu item: looks up how this copy was installed, then acts. A click while a look-up
    // runs adds nothing.
    void buscar() override;

private:
    QCoro::Task<void> buscarTarea();
    bool buscando_ = false;
};
