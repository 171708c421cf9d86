// What a change of the pending list costs the running program: the paired program (the build's,
// installed, or ZENTU_PROGRAMA) on an X server of the benchmark's own, its tray item registered
// with a panel of ours (a StatusNotifierWatcher on the session bus, as a desktop with a tray
// has), takes bursts of "dudas:cambiaron" pushed by the stand-in service while it holds 10, 100
// and 1,000 open questions. Three contenders, each a burst of the same number of events at the
// same pace:
//   - "igual": every event carries the list the program already holds (nothing it shows changes);
//   - "cambia": the events take turns between the list and the list without its last question
//     (the count changes every time: the tray and the widgets' snapshot have something to show);
//   - the anchor: an event nobody listens to, with the same payload (what reading it costs).
// Each is the program's processor time per event, its idle rate taken off. Before each burst the
// program is given the whole list once and left to settle. The three take turns, the order
// turning every round; every figure is the median of the rounds [lowest–highest], ratios taken
// round by round.
// Run inside a desktop session with a D-Bus session bus and an unlocked keyring, for example:
//   dbus-run-session -- bash -c 'echo | gnome-keyring-daemon --unlock --components=secrets;
//                                build/bench/medir_dudas'
// Usage: medir_dudas [eventos por ráfaga=60] [rondas=3] [por segundo=20]
#include "Medidas.h"
#include "Pantalla.h"
#include "Proceso.h"
#include "ProgramaEnlazado.h"

#include "comun/Ayudas.h"
#include "comun/PanelBandeja.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <cstdio>
#include <vector>

namespace {

constexpr int kContendientes = 3;
const char* const kNombres[kContendientes] = {"igual", "cambia", "ancla"};

QJsonArray dudas(int n) {
    static const QStringList preguntas = {
        "¿Le hago 10 % de descuento a un cliente que pide 40 bolillos para mañana?",
        "Jorge quiere recoger su pastel a las 7 de la mañana, antes de abrir. ¿Le digo que sí?",
        "¿Le confirmo la reserva del sábado aunque no ha pagado el depósito?",
    };
    static const QStringList agentes = {"ventas", "atencion_cliente", "reservas"};
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-1);
    QJsonArray r;
    for (int i = 0; i < n; ++i)
        r.append(QJsonObject{{"id", 1000 + i},
                             {"agent_name", agentes[i % agentes.size()]},
                             {"question", QStringLiteral("%1 (%2)").arg(preguntas[i % preguntas.size()]).arg(i)},
                             {"context", "El cliente escribió por WhatsApp hace un rato."},
                             {"created_at", t0.addSecs(i * 60).toString(Qt::ISODate)}});
    return r;
}

QJsonArray argumentos(const QJsonArray& lista) {
    return QJsonArray{QJsonObject{{"total", lista.size()}, {"dudas", lista}}};
}

// Pushes `lista` (the arguments of one event each) as `evento` at the benchmark's pace and waits
// until the service has sent them all.
void rafaga(ServicioSimulado& servicio, const QString& evento, const QJsonArray& lista, double porSegundo) {
    servicio.control(QStringLiteral("POST"), QStringLiteral("rafaga"),
                     QJsonObject{{"evento", evento}, {"lista", lista}, {"porSegundo", porSegundo}});
    while (servicio.control(QStringLiteral("GET"), QStringLiteral("rafaga")).toObject().value("emitidos").toInt() <
           lista.size())
        pruebas::girar(50);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int eventos = args.size() > 1 ? std::max(2, args[1].toInt()) : 60;
    const int rondas = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    const double porSegundo = args.size() > 3 ? std::max(1.0, args[3].toDouble()) : 20;

    pruebas::PanelBandeja panel;
    if (!panel.listo()) {
        std::fprintf(stderr, "sin bus de sesión propio: ejecútalo dentro de dbus-run-session\n");
        return 1;
    }
    ProgramaEnlazado enlazado;
    PantallaPropia pantalla;
    if (!prepararConPantalla(enlazado, pantalla)) return 1;
    ServicioSimulado& servicio = enlazado.servicio;
    // The day's pulse answers, as the service does: a program whose pulse keeps failing asks for
    // it again at every change of the pending counts.
    servicio.responder(QStringLiteral("GET"), QStringLiteral("/api/pulso"),
                       QJsonObject{{"estado", 200},
                                   {"cuerpo", QJsonObject{{"hoy", QJsonObject{{"conversaciones", 18}, {"mensajes", 142}}},
                                                          {"ayer", QJsonObject{{"conversaciones", 14}}}}},
                                   {"veces", 1000000}});
    QProcess p;
    p.setProcessEnvironment(pantalla.entorno());
    QByteArray errores;
    if (!enlazado.arrancar(p, errores) || !pruebas::esperarHasta([&] { return !panel.items().isEmpty(); }, 30000)) {
        std::fprintf(stderr, "zentu no registró su bandeja:\n%s\n", errores.right(3000).constData());
        terminar(p);
        return 1;
    }
    const qint64 pid = p.processId();
    pruebas::girar(3000);
    const double c0 = cpuSegundosFino(pid);
    QElapsedTimer reloj;
    reloj.start();
    pruebas::girar(3000);
    // Every round has this rate taken off: one not read whole (the program ended meanwhile) would
    // turn what follows into figures of nothing.
    const double ritmoQuieto = creciente(c0, cpuSegundosFino(pid)) / (reloj.nsecsElapsed() / 1e9);
    if (!medida(ritmoQuieto)) {
        std::fprintf(stderr, "no se pudo medir el ritmo quieto de zentu: terminó\n");
        terminar(p);
        return 1;
    }

    const std::vector<int> marcas = {10, 100, 1000};
    std::vector<double> ms[3][kContendientes];  // [marca][contendiente], one per round
    for (size_t m = 0; m < marcas.size(); ++m) {
        const QJsonArray todas = dudas(marcas[m]);
        QJsonArray menos = todas;
        menos.removeLast();
        QJsonArray listas[kContendientes];
        for (int i = 0; i < eventos; ++i) {
            listas[0].append(argumentos(todas));
            listas[1].append(argumentos(i % 2 == 0 ? menos : todas));
            listas[2].append(argumentos(todas));
        }
        for (int r = 0; r < rondas; ++r)
            for (int k = 0; k < kContendientes; ++k) {
                const int cual = turno(r, k, kContendientes);
                // The program holds the whole list before every burst.
                servicio.emitir(QStringLiteral("dudas:cambiaron"), argumentos(todas));
                pruebas::girar(300);
                esperarQuieto(pid, ritmoQuieto);
                const double antes = cpuSegundosFino(pid);
                reloj.start();
                rafaga(servicio, cual == 2 ? QStringLiteral("zentu:nadie-escucha") : QStringLiteral("dudas:cambiaron"),
                       listas[cual], porSegundo);
                esperarQuieto(pid, ritmoQuieto);
                const double cpu = creciente(antes, cpuSegundosFino(pid)) - ritmoQuieto * (reloj.nsecsElapsed() / 1e9);
                ms[m][cual].push_back(msPor(cpu, eventos));
                if (medida(ms[m][cual].back()))
                    std::fprintf(stderr, "  %4d dudas, ronda %d, %-6s %.3f ms por evento\n", marcas[m], r + 1,
                                 kNombres[cual], ms[m][cual].back());
                else
                    std::fprintf(stderr, "  %4d dudas, ronda %d, %-6s sin medida: menos que su ritmo quieto, o zentu terminó\n",
                                 marcas[m], r + 1, kNombres[cual]);
            }
    }
    terminar(p);

    std::printf("dudas:cambiaron en zentu instalado, bandeja registrada, %d eventos por ráfaga a %.0f por segundo, "
                "%d rondas alternadas; ms de procesador por evento, su ritmo quieto descontado; mediana "
                "[mín–máx]; igual = la lista que ya tiene, cambia = quita y pone la última duda, ancla = un "
                "evento que nadie escucha con la misma carga\n",
                eventos, porSegundo, rondas);
    std::printf("%6s | %s%s%s| %s%s\n", "dudas", columna(QStringLiteral("igual"), 24).constData(),
                columna(QStringLiteral("cambia"), 24).constData(), columna(QStringLiteral("ancla"), 24).constData(),
                columna(QStringLiteral("igual / ancla"), 32).constData(), "cambia / ancla");
    for (size_t m = 0; m < marcas.size(); ++m)
        std::printf("%6d | %s%s%s| %s%s\n", marcas[m], columna(cifra(ms[m][0], 3), 24).constData(),
                    columna(cifra(ms[m][1], 3), 24).constData(), columna(cifra(ms[m][2], 3), 24).constData(),
                    columna(cifraConMeta(razones(ms[m][0], ms[m][2]), 1, 1.1), 32).constData(),
                    qPrintable(cifraConMeta(razones(ms[m][1], ms[m][2]), 1, 1.5)));
    return 0;
}
