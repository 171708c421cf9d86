// Cold start and idle cost of the installed tray program, paired with the stand-in service,
// beside a plain Qt tray program (bench/anclas/bandeja.cpp: QApplication and one tray icon,
// linking Qt Widgets alone) in the same run. For each: the time from launch to its tray item
// registered with the panel (a StatusNotifierWatcher of our own on the session bus) and the
// processor time it had spent by then (loading its libraries counts there too); then its
// resident and anonymous memory (heap and the pages it wrote: what is its own whatever else runs
// on the machine, where private pages of shared libraries turn shared as soon as another program
// maps them) and, over a stretch of idleness, its processor time (the process
// and any it started) and the X server's: every program here draws on an Xvfb of the
// benchmark's own, so what that server spends is theirs.
// A third contender is the installed program again, without Qt's Spanish catalogue (a copy of it
// beside a qt.conf whose translations folder is empty): the difference, round by round, is what
// that catalogue costs while idle. A fourth is the plain tray program again, holding one live
// WebSocket to the same service (Qt's QWebSocket, answering the Socket.IO handshake and the
// heartbeat), as the least any tray client of a live service would carry.
// The four alternate, the order turning every round; each figure is the median of the rounds
// with the lowest and highest beside it, each ratio ours / anchor taken round by round.
// The program's preferences live in a folder of the run's own with the morning summary off (it
// would otherwise ask its question 12 s in, between 6 and 12 o'clock) and its login entry
// already registered, so every round starts the same way.
// Run inside a session bus with an unlocked keyring, for example:
//   dbus-run-session -- bash -c 'echo | gnome-keyring-daemon --unlock --components=secrets;
//                                build/bench/medir_arranque'
// Usage: medir_arranque [segundosQuieto=10] [rondas=5]
#include "Medidas.h"
#include "Preparar.h"
#include "Proceso.h"

#include "comun/Ayudas.h"
#include "comun/PanelBandeja.h"
#include "comun/ServicioSimulado.h"
#include "zentu/conexion/Cuenta.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

struct Cifras {
    double arranqueMs = 0;
    double arranqueCpuMs = 0;  // processor time spent up to the tray item, the program and its children
    double rssMb = 0;
    double anonimaMb = 0;
    double cpuPorCiento = 0;   // the program and its children
    double cpuXPorCiento = 0;  // the X server over the same stretch
};

// Runs the event loop for `ms` without polling: the benchmark itself stays asleep.
void dormir(int ms) {
    QEventLoop bucle;
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec();
}

// `listo`, when given, is the line the program writes once it is in the state to be measured idle.
std::optional<Cifras> medir(const QString& programa, const QStringList& argumentos, const char* listo,
                            const QProcessEnvironment& entorno, pruebas::PanelBandeja& panel,
                            const PantallaPropia& pantalla, int quieto) {
    panel.olvidarItems();
    QProcess p;
    p.setProgram(programa);
    p.setArguments(argumentos);
    p.setProcessEnvironment(entorno);
    QByteArray errores;
    QObject::connect(&p, &QProcess::readyReadStandardError, &p,
                     [&] { errores = (errores + p.readAllStandardError()).right(65536); });
    QElapsedTimer t;
    t.start();
    p.start();
    if (!p.waitForStarted(5000)) return std::nullopt;
    Cifras c;
    if (!pruebas::esperarHasta([&] { return !panel.items().isEmpty() || p.state() != QProcess::Running; }, 60000) ||
        panel.items().isEmpty()) {
        std::fprintf(stderr, "%s no registró su bandeja:\n%s\n", qPrintable(programa), errores.right(3000).constData());
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    c.arranqueMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    // The program's own clock is read first: the walk through /proc for its children takes a while.
    double cpu = cpuSegundosFino(p.processId());
    for (qint64 hijo : conDescendientes(p.processId()))
        if (hijo != p.processId()) cpu += std::max(0.0, cpuSegundosFino(hijo));
    c.arranqueCpuMs = cpu * 1000.0;
    if (listo && (!pruebas::esperarHasta([&] { return errores.contains(listo) || p.state() != QProcess::Running; },
                                         30000) ||
                  !errores.contains(listo))) {
        std::fprintf(stderr, "%s no llegó a «%s»:\n%s\n", qPrintable(programa), listo, errores.right(3000).constData());
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    // What start-up leaves behind (the channel's connection, the first history) settles first.
    dormir(3000);
    const double cpu0 = cpuSegundosArbol(p.processId()), x0 = pantalla.cpu();
    QElapsedTimer reloj;
    reloj.start();
    dormir(quieto * 1000);
    const double cpu1 = cpuSegundosArbol(p.processId()), x1 = pantalla.cpu();
    const double s = static_cast<double>(reloj.nsecsElapsed()) / 1e9;
    c.rssMb = rssMb(p.processId());
    c.anonimaMb = anonimaMb(p.processId());
    c.cpuPorCiento = creciente(cpu0, cpu1) / s * 100.0;
    c.cpuXPorCiento = creciente(x0, x1) / s * 100.0;
    // A program that ended while idle left readings of nothing.
    if (c.rssMb < 0 || p.state() != QProcess::Running) {
        std::fprintf(stderr, "%s terminó mientras estaba quieto:\n%s\n", qPrintable(programa),
                     errores.right(3000).constData());
        return std::nullopt;
    }
    p.terminate();
    if (!p.waitForFinished(5000)) p.kill();
    return c;
}

// A copy of the installed program that finds every Qt folder where the system keeps it but no
// translations, and its modules where the installed one does. Empty on failure.
QString copiaSinCatalogo(const QTemporaryDir& dir, const QString& zentu) {
    const QString bin = dir.filePath(QStringLiteral("bin")), copia = bin + QStringLiteral("/zentu");
    QDir().mkpath(bin);
    QDir().mkpath(dir.filePath(QStringLiteral("vacia")));
    QDir().mkpath(dir.filePath(QStringLiteral("lib")));
    QFile::link(QFileInfo(zentu).absolutePath() + QStringLiteral("/../lib/zentu"), dir.filePath(QStringLiteral("lib/zentu")));
    if (!QFile::copy(zentu, copia)) return {};
    QFile conf(bin + QStringLiteral("/qt.conf"));
    if (!conf.open(QIODevice::WriteOnly)) return {};
    QTextStream t(&conf);
    t << "[Paths]\nPrefix=" << QLibraryInfo::path(QLibraryInfo::PrefixPath) << "\n";
    const std::pair<const char*, QLibraryInfo::LibraryPath> rutas[] = {
        {"Libraries", QLibraryInfo::LibrariesPath}, {"LibraryExecutables", QLibraryInfo::LibraryExecutablesPath},
        {"Binaries", QLibraryInfo::BinariesPath},   {"Plugins", QLibraryInfo::PluginsPath},
        {"QmlImports", QLibraryInfo::QmlImportsPath}, {"ArchData", QLibraryInfo::ArchDataPath},
        {"Data", QLibraryInfo::DataPath},           {"Settings", QLibraryInfo::SettingsPath}};
    for (const auto& [clave, ruta] : rutas) t << clave << "=" << QLibraryInfo::path(ruta) << "\n";
    t << "Translations=" << dir.filePath(QStringLiteral("vacia")) << "\n";
    return copia;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int quieto = args.size() > 1 ? std::max(1, args[1].toInt()) : 10;
    const int rondas = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;

    pruebas::PanelBandeja panel;
    if (!panel.listo()) {
        std::fprintf(stderr, "sin bus de sesión propio: ejecútalo dentro de dbus-run-session\n");
        return 1;
    }
    Instalacion instalacion;
    PantallaPropia pantalla;
    ServicioSimulado servicio;
    if (!preparar(instalacion, pantalla, servicio)) return 1;

    // The paired program: an account of the stand-in service in the keyring, preferences apart.
    QTemporaryDir casa;
    QProcessEnvironment entorno = pantalla.entorno();
    entorno.insert(QStringLiteral("XDG_CONFIG_HOME"), casa.filePath(QStringLiteral("config")));
    entorno.insert(QStringLiteral("XDG_DATA_HOME"), casa.filePath(QStringLiteral("datos")));
    entorno.insert(QStringLiteral("XDG_CACHE_HOME"), casa.filePath(QStringLiteral("cache")));
    {
        QSettings ajustes(casa.filePath(QStringLiteral("config/zentu/zentu.ini")), QSettings::IniFormat);
        ajustes.setValue(QStringLiteral("zentu.resumenManana"), false);
        ajustes.setValue(QStringLiteral("zentu.inicioRegistrado"), true);
    }
    Llavero::guardar(Cuenta{servicio.url(), QStringLiteral("token-bueno"), QStringLiteral("dueno@negocio.mx"),
                            QStringLiteral("Negocio")});

    QTemporaryDir sinTraducir;
    const QString copia = copiaSinCatalogo(sinTraducir, instalacion.zentu());
    if (copia.isEmpty()) {
        std::fprintf(stderr, "no se hizo la copia sin catálogo\n");
        Llavero::borrar();
        return 1;
    }
    // The tray anchor holding a live WebSocket talks to the same service at the channel's address.
    QString socket = servicio.url();
    socket.replace(QLatin1String("http://"), QLatin1String("ws://"));
    socket += QStringLiteral("/socket.io/?EIO=4&transport=websocket");
    constexpr int n = 4;
    const QString programas[n] = {instalacion.zentu(), QStringLiteral(ANCLA_BANDEJA), copia,
                                  QStringLiteral(ANCLA_BANDEJA_SOCKET)};
    const QStringList argumentos[n] = {{}, {}, {}, {socket, QStringLiteral("token-bueno")}};
    const char* nombres[n] = {"zentu", "bandeja Qt sencilla", "zentu sin catálogo", "bandeja Qt con WebSocket"};
    const char* listos[n] = {nullptr, nullptr, nullptr, "[bandeja] conectada"};
    std::vector<double> ms[n], msCpu[n], rss[n], anon[n], cpu[n], cpuX[n];
    int sinMedida = 0;
    for (int r = 0; r < rondas; ++r) {
        std::optional<Cifras> c[n];
        bool completa = true;
        for (int k = 0; k < n && completa; ++k) {
            const int cual = turno(r, k, n);
            c[cual] = medir(programas[cual], argumentos[cual], listos[cual], entorno, panel, pantalla, quieto);
            if (!c[cual]) {
                // A round is read only whole: its ratios pair each program with the others of it.
                std::fprintf(stderr, "ronda %d de %d sin medida: %s no se midió\n", r + 1, rondas, nombres[cual]);
                completa = false;
            }
        }
        if (!completa) {
            ++sinMedida;
            continue;
        }
        for (int k = 0; k < n; ++k) {
            ms[k].push_back(c[k]->arranqueMs), msCpu[k].push_back(c[k]->arranqueCpuMs);
            rss[k].push_back(c[k]->rssMb), anon[k].push_back(c[k]->anonimaMb);
            cpu[k].push_back(c[k]->cpuPorCiento), cpuX[k].push_back(c[k]->cpuXPorCiento);
        }
        std::fprintf(stderr, "ronda %d de %d\n", r + 1, rondas);
    }
    Llavero::borrar();
    const int medidas = rondas - sinMedida;
    if (medidas == 0) {
        std::fprintf(stderr, "ninguna ronda dio medida\n");
        return 1;
    }

    std::vector<double> difResidente, difAnonima;
    for (int r = 0; r < medidas; ++r) {
        difResidente.push_back(rss[0][size_t(r)] - rss[2][size_t(r)]);
        difAnonima.push_back(anon[0][size_t(r)] - anon[2][size_t(r)]);
    }
    std::vector<double> total[n];
    for (int k = 0; k < n; ++k)
        for (int r = 0; r < medidas; ++r) total[k].push_back(cpu[k][size_t(r)] + cpuX[k][size_t(r)]);

    std::printf("zentu instalado (%s), enlazado al servicio simulado, frente a una bandeja Qt sencilla\n"
                "(programa aparte, solo Qt Widgets) y a la misma bandeja con un WebSocket vivo al mismo servicio\n"
                "(QWebSocket de Qt, con el saludo de Socket.IO y el latido), en un Xvfb propio; %d rondas alternadas\n"
                "(%d sin medida), %d s quieto; mediana [mínima–máxima]; razón = zentu / ancla, ronda a ronda\n\n",
                qPrintable(instalacion.zentu()), rondas, sinMedida, quieto);
    std::printf("%s%s%s%s%s%s\n", columna({}, 36).constData(), columna(QStringLiteral("zentu"), 24).constData(),
                columna(QStringLiteral("bandeja Qt sencilla"), 24).constData(), columna(QStringLiteral("razón"), 32).constData(),
                columna(QStringLiteral("bandeja con WebSocket"), 24).constData(), "razón");
    // Each ratio with its goal beside it, where it has one.
    auto razon = [](const std::vector<double>& a, const std::vector<double>& b, double meta) {
        return meta > 0 ? cifraConMeta(razones(a, b), 2, meta) : cifra(razones(a, b), 2);
    };
    auto fila = [&](const char* que, const std::vector<double>* v, int decimales, double meta, double metaSocket,
                    const char* nota) {
        std::printf("%s%s%s%s%s%s%s\n", columna(QString::fromUtf8(que), 36).constData(),
                    columna(cifra(v[0], decimales), 24).constData(), columna(cifra(v[1], decimales), 24).constData(),
                    columna(razon(v[0], v[1], meta), 32).constData(), columna(cifra(v[3], decimales), 24).constData(),
                    columna(razon(v[0], v[3], metaSocket), 32).constData(), nota);
    };
    fila("arranque hasta la bandeja, ms", ms, 0, 0, 0, "");
    fila("procesador hasta la bandeja, ms", msCpu, 0, 1.2, 0, "");
    fila("memoria residente quieto, MB", rss, 1, 1.3, 1.1, "(meta ≤ 40 MB)");
    fila("memoria anónima quieto, MB", anon, 1, 0, 0, "");
    fila("procesador quieto, % de un núcleo", cpu, 3, 0, 0, "(meta 0 %)");
    fila("servidor X quieto, % de un núcleo", cpuX, 3, 0, 0, "");
    fila("los dos juntos, % de un núcleo", total, 3, 0, 0, "");
    std::printf("\ntextos de Qt en español (zentu menos zentu sin catálogo): residente %s MB · anónima %s MB\n",
                qPrintable(cifra(difResidente, 2)), qPrintable(cifra(difAnonima, 2)));
    std::printf("  ronda a ronda, residente:");
    for (double d : difResidente) std::printf(" %+.2f", d);
    std::printf(" MB\n");
    return 0;
}
