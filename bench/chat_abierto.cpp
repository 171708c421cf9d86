// What a long conversation costs the running program: the paired program (the build's, or
// ZENTU_PROGRAMA) on an X server of the benchmark's own (Xvfb) takes messages pushed by the
// stand-in service up to 1,000, 5,000 and 20,000, with the chat panel open ("nuestro") and, as the anchor, the same program
// taking the same pushes with the chat closed (the conversation is held, no list is shown).
// At each mark it reports:
//   - the processor time each push cost, the program's own idle rate taken off, and the X
//     server's time per push beside it (the drawing the program asks of it);
//   - how long the program kept D-Bus calls waiting DURING the burst: a second thread calls it
//     every 50 ms while the service pushes, and the slowest call, the median and how many waited
//     more than 16 ms are kept (the idle call, before the burst, is printed too);
//   - the floor under that figure, taken at the same time: a third thread pings the program every
//     50 ms (the ping is answered by its D-Bus thread, so it goes the same way through the bus
//     without waiting for the main thread), and a fourth sleeps 1 ms at a time and keeps the
//     longest it overslept (the machine itself not running a waiting thread on time);
//   - its memory.
// The service itself pushes at a steady pace (100 a second unless told), each packet at its own
// time from the start, so a slow round does not lower the rate; the rate reached is printed.
// Rounds alternate which of the two runs first. Every figure is the median over the rounds with
// the range [min–max]; a round in which either run could not be measured ends the run, and the
// figures are those of the rounds before it (the rounds not taken are counted).
// Run inside a desktop session with a D-Bus session bus and an unlocked keyring, for example:
//   dbus-run-session -- bash -c 'echo | gnome-keyring-daemon --unlock --components=secrets;
//                                build/bench/medir_chat_abierto'
// Usage: medir_chat_abierto [mensajes=20000] [rondas=3] [por segundo=100]; ZENTU_PROGRAMA=<path>
// measures another build of the program (an older one, to compare); ZENTU_REGISTRO=1 prints the
// end of each run's log.
#include "Medidas.h"
#include "Pantalla.h"
#include "Proceso.h"
#include "ProgramaEnlazado.h"

#include "comun/Ayudas.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

double kPorSegundo = 100;

// One mark of one run.
struct Marca {
    int mensajes = 0;
    double rssMb = 0;
    double msPorEmpuje = 0;   // processor time per push, idle rate taken off
    double xMsPorEmpuje = 0;  // the X server's, idle rate taken off
    double dbusMax = 0;       // the slowest D-Bus call during the burst
    double dbusMediana = 0;
    double dbusQuieto = 0;    // one call before the burst
    int dbusLentas = 0;       // calls over 16 ms
    int dbusLlamadas = 0;
    double pisoMax = 0;       // the slowest ping during the burst
    int pisoLentas = 0;       // pings over 16 ms
    int pisoLlamadas = 0;
    double maquinaMax = 0;    // the longest the machine overslept a 1 ms sleep
    double ritmo = 0;         // pushes a second the service reached
};

QJsonObject empuje(int i, const QDateTime& t0) {
    // The owner's side ("fromMe" false: no sound cue), texts of several lengths, each unique, a file now and then.
    static const QStringList textos = {
        "¿Cómo van las ventas de hoy?",
        "Pásame el resumen de la semana, con los martes aparte, y dime si conviene una promoción.",
        "Vale.",
        "Mañana abrimos una hora más tarde por el inventario; avisa a los clientes que pregunten por **pedidos** "
        "pendientes y dales la fecha nueva de entrega.",
    };
    QJsonObject m{{"messageId", QStringLiteral("b%1").arg(i)},
                  {"text", QStringLiteral("%1 · %2").arg(textos[i % textos.size()]).arg(i)},
                  {"fromMe", false},
                  {"timestamp", t0.addSecs(i).toString(Qt::ISODateWithMs)}};
    if (i % 25 == 7) {
        m.insert("type", "document");
        m.insert("mediaUrl", QStringLiteral("/api/media/b%1").arg(i));
        m.insert("fileName", QStringLiteral("informe-%1.pdf").arg(i));
    }
    return QJsonObject{{"phone", "dashboard"}, {"message", m}};
}

constexpr double kLenta = 16;  // ms: one frame of a 60 Hz display

int lentas(const std::vector<double>& v) {
    return int(std::count_if(v.begin(), v.end(), [](double ms) { return ms > kLenta; }));
}

// Calls the program over D-Bus every 50 ms from a thread of its own, on a connection of its own,
// and keeps how long each call waited. The call is one the main thread answers, or (the floor) a
// ping, which the program's D-Bus thread answers without it.
class Sonda {
public:
    explicit Sonda(bool ping)
        : nombre_(ping ? QStringLiteral("sonda-ping") : QStringLiteral("sonda")),
          llamada_(ping ? QDBusMessage::createMethodCall(QStringLiteral("ai.zentu.voz"), QStringLiteral("/"),
                                                         QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"))
                        : llamadaAtajos(QStringLiteral("VerPendientes"))),
          conexion_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, nombre_)) {}
    ~Sonda() {
        parar();
        QDBusConnection::disconnectFromBus(nombre_);
    }
    // desfaseMs: a wait before the first call, so that two probes take turns rather than calling together.
    void empezar(int desfaseMs = 0) {
        parar();
        tiempos_.clear();
        seguir_ = true;
        hilo_ = std::thread([this, desfaseMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(desfaseMs));
            while (seguir_) {
                QElapsedTimer t;
                t.start();
                const QDBusMessage r = conexion_.call(llamada_, QDBus::Block, 600000);
                const double ms = t.nsecsElapsed() / 1e6;
                if (r.type() == QDBusMessage::ErrorMessage) std::fprintf(stderr, "D-Bus: %s\n", qPrintable(r.errorMessage()));
                {
                    std::lock_guard<std::mutex> l(m_);
                    tiempos_.push_back(ms);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    std::vector<double> parar() {
        seguir_ = false;
        if (hilo_.joinable()) hilo_.join();
        std::lock_guard<std::mutex> l(m_);
        return tiempos_;
    }
    double una() {
        QElapsedTimer t;
        t.start();
        conexion_.call(llamada_, QDBus::Block, 600000);
        return t.nsecsElapsed() / 1e6;
    }

private:
    QString nombre_;
    QDBusMessage llamada_;
    QDBusConnection conexion_;
    std::thread hilo_;
    std::atomic<bool> seguir_{false};
    std::mutex m_;
    std::vector<double> tiempos_;
};

// Sleeps 1 ms at a time on a thread of its own and keeps the longest it woke late: how long this
// machine may leave any waiting thread (the bus's, the program's, the probe's) unrun.
class Reloj1ms {
public:
    ~Reloj1ms() { parar(); }
    void empezar() {
        parar();
        peor_ = 0;
        seguir_ = true;
        hilo_ = std::thread([this] {
            double peor = 0;
            while (seguir_) {
                const auto a = std::chrono::steady_clock::now();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                peor = std::max(peor, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count() - 1);
            }
            peor_ = peor;
        });
    }
    double parar() {
        seguir_ = false;
        if (hilo_.joinable()) hilo_.join();
        return peor_;
    }

private:
    std::thread hilo_;
    std::atomic<bool> seguir_{false};
    double peor_ = 0;
};

struct Sondas {
    Sonda llamada{false};
    Sonda ping{true};
    Reloj1ms maquina;
};

std::optional<std::vector<Marca>> medir(ProgramaEnlazado& enlazado, const PantallaPropia& pantalla, Sondas& sondas,
                                        bool abierto, const std::vector<int>& marcas) {
    Sonda& sonda = sondas.llamada;
    ServicioSimulado& servicio = enlazado.servicio;
    servicio.control(QStringLiteral("POST"), QStringLiteral("chat"), QJsonObject{{"mensajes", QJsonArray{}}});
    QByteArray errores;
    QProcess p;
    p.setProcessEnvironment(pantalla.entorno());
    if (!enlazado.arrancar(p, errores)) {
        terminar(p);
        return std::nullopt;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (abierto) {
        const QDBusMessage r = bus.call(llamadaAtajos(QStringLiteral("AbrirChat")), QDBus::Block, 10000);
        if (r.type() == QDBusMessage::ErrorMessage) {
            std::fprintf(stderr, "AbrirChat: %s\n", qPrintable(r.errorMessage()));
            terminar(p);
            return std::nullopt;
        }
    }
    pruebas::girar(3000);

    // The idle rates (the island may be animating while the chat is open).
    const qint64 pid = p.processId();
    const qint64 x = pantalla.pid();
    const double c0 = cpuSegundosFino(pid), x0 = cpuSegundosFino(x);
    QElapsedTimer reloj;
    reloj.start();
    pruebas::girar(3000);
    const double quieto = reloj.nsecsElapsed() / 1e9;
    const double ritmoQuieto = creciente(c0, cpuSegundosFino(pid)) / quieto;
    const double ritmoQuietoX = creciente(x0, cpuSegundosFino(x)) / quieto;
    // Every round has these rates taken off: one not read whole would make figures of nothing.
    if (!medida(ritmoQuieto) || !medida(ritmoQuietoX)) {
        std::fprintf(stderr, "no se pudo medir el ritmo quieto: zentu o el servidor X terminó\n");
        terminar(p);
        return std::nullopt;
    }
    const double rss0 = rssMb(pid);

    std::vector<Marca> r;
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-1);
    int enviados = 0;
    for (int marca : marcas) {
        Marca m;
        m.mensajes = marca;
        m.dbusQuieto = sonda.una();
        QJsonArray lista;
        for (int i = enviados; i < marca; ++i) lista.append(QJsonArray{empuje(i, t0)});  // the arguments of one packet
        const int empujes = marca - enviados;
        const double cpuAntes = cpuSegundosFino(pid), xAntes = cpuSegundosFino(x);
        reloj.start();
        sonda.empezar();
        sondas.ping.empezar(25);
        sondas.maquina.empezar();
        servicio.control(QStringLiteral("POST"), QStringLiteral("rafaga"),
                         QJsonObject{{"evento", "messages:new"}, {"lista", lista}, {"porSegundo", kPorSegundo}});
        QJsonObject estado;
        while (true) {
            pruebas::girar(100);
            estado = servicio.control(QStringLiteral("GET"), QStringLiteral("rafaga")).toObject();
            if (estado.value("emitidos").toInt() >= empujes) break;
        }
        const std::vector<double> llamadas = sonda.parar();
        const std::vector<double> pings = sondas.ping.parar();
        m.maquinaMax = sondas.maquina.parar();
        m.dbusLentas = lentas(llamadas);
        m.dbusLlamadas = int(llamadas.size());
        m.pisoMax = pings.empty() ? 0 : *std::max_element(pings.begin(), pings.end());
        m.pisoLentas = lentas(pings);
        m.pisoLlamadas = int(pings.size());
        enviados = marca;
        m.ritmo = empujes / std::max(1e-3, estado.value("segundos").toDouble());
        m.dbusMax = llamadas.empty() ? 0 : *std::max_element(llamadas.begin(), llamadas.end());
        m.dbusMediana = mediana(llamadas);
        esperarQuieto(pid, ritmoQuieto);
        const double segundos = reloj.nsecsElapsed() / 1e9;
        const double cpu = creciente(cpuAntes, cpuSegundosFino(pid)) - ritmoQuieto * segundos;
        m.msPorEmpuje = msPor(cpu, empujes);
        m.xMsPorEmpuje = msPor(creciente(xAntes, cpuSegundosFino(x)) - ritmoQuietoX * segundos, empujes);
        m.rssMb = rssMb(pid);
        r.push_back(m);
        std::fprintf(stderr,
                     "  %s %6d mensajes: %.1f MB (al empezar %.1f), %.3f ms por empuje (X %.3f) a %.0f por segundo, "
                     "D-Bus durante la ráfaga %.1f ms la más lenta, %.1f la mediana, %d de %zu sobre %.0f ms (quieto %.1f); "
                     "piso: ping %.1f ms el más lento, %d de %zu sobre %.0f ms; la máquina tardó hasta %.1f ms en despertar\n",
                     abierto ? "abierto" : "cerrado", marca, m.rssMb, rss0, m.msPorEmpuje, m.xMsPorEmpuje, m.ritmo,
                     m.dbusMax, m.dbusMediana, m.dbusLentas, llamadas.size(), kLenta, m.dbusQuieto, m.pisoMax,
                     m.pisoLentas, pings.size(), kLenta, m.maquinaMax);
    }
    errores += p.readAllStandardError();
    if (qEnvironmentVariableIsSet("ZENTU_REGISTRO")) std::fprintf(stderr, "%s\n", errores.right(4000).constData());
    terminar(p);
    return r;
}

// The figures of one magnitude over the rounds.
struct Serie {
    std::vector<double> v;
    void sumar(double x) { v.push_back(x); }
    std::string celda(int decimales) const { return cifra(v, decimales).toStdString(); }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int tope = args.size() > 1 ? args[1].toInt() : 20000;
    const int rondas = args.size() > 2 ? args[2].toInt() : 3;
    if (args.size() > 3) kPorSegundo = args[3].toDouble();
    std::vector<int> marcas;
    for (int m : {1000, 5000, 20000})
        if (m <= tope) marcas.push_back(m);
    if (marcas.empty() || marcas.back() != tope) marcas.push_back(tope);

    // An X server of its own: the drawing the open chat asks for is read from it, and nothing
    // else draws there.
    ProgramaEnlazado enlazado;
    PantallaPropia pantalla;
    if (!prepararConPantalla(enlazado, pantalla)) return 1;
    Sondas sondas;

    // Per mark: [abierto] series over the rounds; counts of slow calls are added over the rounds.
    std::map<int, Serie> mem[2], ms[2], xms[2], dmax[2], dmed[2], dquieto[2], ritmo[2], pmax[2], maquina[2];
    std::map<int, int> dlentas[2], dllamadas[2], plentas[2], pllamadas[2];
    int sinMedida = 0;
    for (int ronda = 0; ronda < rondas; ++ronda) {
        const bool primero = ronda % 2 == 0;
        // A round is read only whole: its ratio pairs the open chat with the closed one of the same
        // round. One that could not be measured (the program did not load its chat on a busy
        // machine) ends the run, and the rounds measured before it are kept: after it the
        // benchmark's own X server or service may be gone, and a later round would time a program
        // that takes no pushes.
        std::optional<std::vector<Marca>> corridas[2];
        for (const bool abierto : {primero, !primero}) {
            std::fprintf(stderr, "ronda %d, chat %s\n", ronda + 1, abierto ? "abierto" : "cerrado");
            corridas[abierto] = medir(enlazado, pantalla, sondas, abierto, marcas);
            if (!corridas[abierto]) break;
        }
        if (!corridas[0] || !corridas[1]) {
            sinMedida = rondas - ronda;
            std::fprintf(stderr, "ronda %d de %d sin medida: las %d que faltan no se toman\n", ronda + 1, rondas,
                         sinMedida);
            break;
        }
        for (const bool abierto : {false, true}) {
            for (const Marca& m : *corridas[abierto]) {
                mem[abierto][m.mensajes].sumar(m.rssMb);
                ms[abierto][m.mensajes].sumar(m.msPorEmpuje);
                xms[abierto][m.mensajes].sumar(m.xMsPorEmpuje);
                dmax[abierto][m.mensajes].sumar(m.dbusMax);
                dmed[abierto][m.mensajes].sumar(m.dbusMediana);
                dquieto[abierto][m.mensajes].sumar(m.dbusQuieto);
                ritmo[abierto][m.mensajes].sumar(m.ritmo);
                pmax[abierto][m.mensajes].sumar(m.pisoMax);
                maquina[abierto][m.mensajes].sumar(m.maquinaMax);
                dlentas[abierto][m.mensajes] += m.dbusLentas;
                dllamadas[abierto][m.mensajes] += m.dbusLlamadas;
                plentas[abierto][m.mensajes] += m.pisoLentas;
                pllamadas[abierto][m.mensajes] += m.pisoLlamadas;
            }
        }
    }

    if (sinMedida == rondas) {
        std::fprintf(stderr, "ninguna ronda dio medida\n");
        return 1;
    }
    std::printf("chat con %d rondas alternadas (%d sin medida), %.0f empujes por segundo pedidos; cada cifra: mediana "
                "[mín–máx] de las rondas medidas; nuestro = chat abierto, ancla = el mismo programa con el chat cerrado\n",
                rondas, sinMedida, kPorSegundo);
    std::printf("%8s | %-22s %-22s %s| %-22s %-22s | %-16s %-16s | %-18s %-18s\n", "mensajes", "ms/empuje nuestro",
                "ms/empuje ancla", columna(QStringLiteral("nuestro / ancla"), 34).constData(), "X ms/empuje nuestro",
                "X ms/empuje ancla", "ritmo nuestro", "ritmo ancla", "memoria MB nuestro", "memoria MB ancla");
    for (int m : marcas)
        std::printf("%8d | %-22s %-22s %s| %-22s %-22s | %-16s %-16s | %-18s %-18s\n", m,
                    ms[1][m].celda(3).c_str(), ms[0][m].celda(3).c_str(),
                    columna(cifraConMeta(razones(ms[1][m].v, ms[0][m].v), 2, 1.5), 34).constData(),
                    xms[1][m].celda(3).c_str(), xms[0][m].celda(3).c_str(),
                    ritmo[1][m].celda(0).c_str(), ritmo[0][m].celda(0).c_str(),
                    mem[1][m].celda(1).c_str(), mem[0][m].celda(1).c_str());
    std::printf("D-Bus durante la ráfaga, en ms: una llamada cada 50 ms que atiende el hilo principal; piso = un ping "
                "cada 50 ms a la vez, que atiende el hilo de D-Bus del programa sin el principal; máquina = lo más que "
                "un hilo dormido 1 ms tardó de más en despertar; lentas = de más de %.0f ms, sumadas las rondas\n",
                kLenta);
    std::printf("%8s | %-18s %-18s | %-18s %-18s | %-14s %-14s | %-18s %-18s | %-14s %-14s | %-18s %-18s | %-16s %-16s\n",
                "mensajes", "máx nuestro", "máx ancla", "mediana nuestro", "mediana ancla", "lentas nuestro",
                "lentas ancla", "piso máx nuestro", "piso máx ancla", "piso lentas nu.", "piso lentas an.",
                "máquina nuestro", "máquina ancla", "quieto nuestro", "quieto ancla");
    auto cuenta = [](int lentas, int total) {
        char b[32];
        std::snprintf(b, sizeof b, "%d de %d", lentas, total);
        return std::string(b);
    };
    for (int m : marcas)
        std::printf("%8d | %-18s %-18s | %-18s %-18s | %-14s %-14s | %-18s %-18s | %-14s %-14s | %-18s %-18s | %-16s %-16s\n", m,
                    dmax[1][m].celda(1).c_str(), dmax[0][m].celda(1).c_str(),
                    dmed[1][m].celda(1).c_str(), dmed[0][m].celda(1).c_str(),
                    cuenta(dlentas[1][m], dllamadas[1][m]).c_str(), cuenta(dlentas[0][m], dllamadas[0][m]).c_str(),
                    pmax[1][m].celda(1).c_str(), pmax[0][m].celda(1).c_str(),
                    cuenta(plentas[1][m], pllamadas[1][m]).c_str(), cuenta(plentas[0][m], pllamadas[0][m]).c_str(),
                    maquina[1][m].celda(1).c_str(), maquina[0][m].celda(1).c_str(),
                    dquieto[1][m].celda(1).c_str(), dquieto[0][m].celda(1).c_str());
    return 0;
}
