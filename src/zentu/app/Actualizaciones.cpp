/*
 * Works out how the running program was installed and acts on the answer. It asks `dpkg-query`
 * which package owns the program's file and `apt-cache policy` whether any repository offers that
 * package. For a repository package it launches the first known software updater it finds on PATH;
 * otherwise, or when none starts, it hands an explanatory text to `alAvisar`. External tools run
 * through the replaceable `consultar`, by default in the C locale with no input and a 20 s limit.
 * `buscar` keeps look-ups from overlapping through `buscando_`.
 */
#include "zentu/app/Actualizaciones.h"

#include "plataforma/base/Registro.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QCoroProcess>
#include <memory>

namespace {

// Enough for a package database on a slow disk; the owner only waits for the island's answer.
constexpr int kPlazoConsultaMs = 20000;

// Yields nullopt when the program is not on PATH, fails to start, runs past the limit, crashes or
// exits non-zero; otherwise its standard output decoded as UTF-8.
QCoro::Task<std::optional<QString>> consultarDeVerdad(QString programa, QStringList argumentos) {
    const QString ruta = QStandardPaths::findExecutable(programa);
    if (ruta.isEmpty()) co_return std::nullopt;
    auto proceso = std::make_unique<QProcess>();
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    // The C locale keeps apt-cache's "Version table:" heading untranslated, which
    // `ofrecidoPorRepositorio` compares literally.
    entorno.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    proceso->setProcessEnvironment(entorno);
    // With the null device as input, a tool that reads standard input sees end of file at once
    // rather than waiting.
    proceso->setStandardInputFile(QProcess::nullDevice());
    if (!co_await qCoro(*proceso).start(ruta, argumentos)) co_return std::nullopt;
    if (!co_await qCoro(*proceso).waitForFinished(kPlazoConsultaMs)) {
        // After a timeout the process is killed and briefly awaited, so it has ended before the
        // unique_ptr deletes the QProcess.
        proceso->kill();
        proceso->waitForFinished(1000);
        co_return std::nullopt;
    }
    if (proceso->exitStatus() != QProcess::NormalExit || proceso->exitCode() != 0) co_return std::nullopt;
    co_return QString::fromUtf8(proceso->readAllStandardOutput());
}

}  // namespace

// Built once, on the first call, and shared by every later call.
const QList<Actualizaciones::Actualizador>& Actualizaciones::conocidos() {
    static const QList<Actualizador> lista = {
        {QStringLiteral("gnome-software"), {QStringLiteral("--mode=updates")}},
        {QStringLiteral("plasma-discover"), {QStringLiteral("--mode"), QStringLiteral("Update")}},
    };
    return lista;
}

QString Actualizaciones::textoSinActualizador() {
    return QStringLiteral("Zentu AI se actualiza con los paquetes del sistema.");
}

QString Actualizaciones::texto(Instalacion instalacion) {
    switch (instalacion) {
    case Instalacion::deRepositorio: return textoSinActualizador();
    case Instalacion::paqueteLocal:
        return QStringLiteral("Este Zentu AI se compiló en este equipo: ningún repositorio lo actualiza. "
                              "Instala la versión nueva igual que esta.");
    case Instalacion::copia:
        return QStringLiteral("Este Zentu AI se copió desde su código, sin paquete: nada lo actualiza. "
                              "Instala la versión nueva igual que esta.");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::optional<QString> Actualizaciones::paqueteDe(const QString& salidaDpkg, const QString& ruta) {
    // "paquete: /ruta", "paquete:arquitectura: /ruta" or "uno, otro: /ruta"; diversions add lines
    // of their own, which name no package this way.
    const QString cola = QStringLiteral(": ") + ruta;
    for (const QString& linea : salidaDpkg.split(QLatin1Char('\n'))) {
        if (!linea.endsWith(cola) || linea.startsWith(QLatin1String("diversion "))) continue;
        // Example: the line "zentu, otro:amd64: /usr/bin/zentu" with `ruta` "/usr/bin/zentu"
        // leaves "zentu, otro:amd64"; the next line keeps the text before the first comma and then
        // before any colon, giving "zentu".
        const QString paquetes = linea.left(linea.size() - cola.size());
        const QString primero = paquetes.section(QLatin1Char(','), 0, 0).trimmed().section(QLatin1Char(':'), 0, 0);
        // A candidate containing a space is prose rather than a package name, so that line is
        // skipped.
        if (!primero.isEmpty() && !primero.contains(QLatin1Char(' '))) return primero;
    }
    return std::nullopt;
}

bool Actualizaciones::ofrecidoPorRepositorio(const QString& salidaPolicy) {
    // Under "Version table:" each version is followed by its sources, one per line: a priority
    // and where it comes from. This computer's own database is "/var/lib/dpkg/status".
    static const QRegularExpression fuente(QStringLiteral(R"(^\s+-?\d+\s+(\S+))"));
    // Lines before the heading, such as "Installed:" and "Candidate:", are never matched.
    bool enTabla = false;
    for (const QString& linea : salidaPolicy.split(QLatin1Char('\n'))) {
        if (linea.trimmed() == QLatin1String("Version table:")) {
            enTabla = true;
            continue;
        }
        if (!enTabla) continue;
        const auto m = fuente.match(linea);
        // A source line such as "        500 <archive>" is a repository, so the result is true; "
        // 100 /var/lib/dpkg/status" alone leaves it false.
        if (m.hasMatch() && m.captured(1) != QLatin1String("/var/lib/dpkg/status")) return true;
    }
    return false;
}

Actualizaciones::Actualizaciones(QObject* padre)
    : buscarPrograma([](const QString& p) { return QStandardPaths::findExecutable(p); }),
      lanzar([](const QString& p, const QStringList& a) { return QProcess::startDetached(p, a); }),
      consultar(consultarDeVerdad),
      programa(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()) {
    setParent(padre);
}

QCoro::Task<Actualizaciones::Instalacion> Actualizaciones::instalacion() {
    // Later steps read these copies, not the members, so changes made to the members while the
    // coroutine is suspended do not reach this look-up.
    const QString ruta = programa;
    auto consulta = consultar;
    QStringList argumentos;
    argumentos << QStringLiteral("-S") << ruta;
    const std::optional<QString> dueno = co_await consulta(QStringLiteral("dpkg-query"), argumentos);
    const std::optional<QString> paquete = dueno ? paqueteDe(*dueno, ruta) : std::nullopt;
    // With no owning package, or no answer from dpkg-query, the program counts as a copy.
    if (!paquete) co_return Instalacion::copia;
    argumentos.clear();
    argumentos << QStringLiteral("policy") << *paquete;
    const std::optional<QString> politica = co_await consulta(QStringLiteral("apt-cache"), argumentos);
    // Without apt's answer nothing says the package is only this computer's.
    if (politica && !ofrecidoPorRepositorio(*politica)) co_return Instalacion::paqueteLocal;
    co_return Instalacion::deRepositorio;
}

void Actualizaciones::buscar() {
    if (buscando_) return;
    buscando_ = true;
    // The task is not awaited, so `buscar` returns while the look-up goes on in the event loop.
    [[maybe_unused]] auto t = buscarTarea();
}

QCoro::Task<void> Actualizaciones::buscarTarea() {
    QPointer<Actualizaciones> yo(this);
    const Instalacion como = co_await instalacion();
    // The QPointer tells whether the object survived the suspension; if it was destroyed, nothing
    // else runs.
    if (!yo) co_return;
    buscando_ = false;
    Registro::escribir(QStringLiteral("[actualizaciones] instalado como ") +
                       (como == Instalacion::deRepositorio ? QStringLiteral("paquete de un repositorio")
                        : como == Instalacion::paqueteLocal ? QStringLiteral("paquete de este equipo")
                                                             : QStringLiteral("copia sin paquete")));
    // Updaters are tried in list order and the first that launches ends the search; if none
    // launches, `texto(deRepositorio)` falls through to `alAvisar`.
    if (como == Instalacion::deRepositorio) {
        for (const Actualizador& a : conocidos()) {
            const QString ruta = buscarPrograma ? buscarPrograma(a.programa) : QString();
            if (ruta.isEmpty()) continue;
            if (lanzar && lanzar(ruta, a.argumentos)) {
                Registro::escribir(QStringLiteral("[actualizaciones] abierto ") + a.programa);
                co_return;
            }
        }
    }
    if (alAvisar) alAvisar(texto(como));
}
