#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The command line's switches, read as pure functions of the argument list.
namespace Interruptores {

// The modes that run instead of the tray program, in the order in which they are tested.
enum class Previo { captura, capturaWidgets, probarWs, sonar, enlazarPortapapeles, ninguno };

struct Eleccion {
    Previo previo = Previo::ninguno;
    QString valor;  // the folder of the two capture modes
    bool operator==(const Eleccion&) const = default;
};

// The first switch that applies decides; a switch that needs a value and stands last is skipped.
Eleccion elegir(const QStringList& argumentos);

// Whether the mode shows nothing on screen (the probe, the sound demo, the pictures written to
// files), so that it also runs where no desktop is reachable.
bool sinPantalla(Previo previo);

// What a copy started with one of the automation switches asks of the running program:
// "--preguntar TEXTO", "--llamar", "--abrir-chat", "--pendientes",
// "--enviar-archivo RUTA [--mensaje TEXTO]".
struct Pedido {
    enum class Que { preguntar, llamar, abrirChat, pendientes, enviarArchivo };
    Que que = Que::llamar;
    QString valor;    // the question or the file as typed; empty when it is missing
    QString mensaje;  // the text that goes with the file
    bool operator==(const Pedido&) const = default;
};

// The automation switch of the command line, the first of them in the order above; none when it
// holds none.
std::optional<Pedido> pedido(const QStringList& argumentos);

// What "Enviar a Zentu AI" hands the program: "--enviar-a-zentu" followed by the files, or
// "--enviar-texto" whose text comes on standard input. `preparar` runs in the process that was
// started (before it hands its arguments to the running one): the files become absolute paths
// (from `carpeta`, the caller's working folder when not given) and the text read from standard
// input follows its switch.
QStringList preparar(const QStringList& argumentos, const std::function<QString()>& leerEntrada,
                     const QString& carpeta = {});
struct Envio {
    QStringList archivos;
    QString texto;
};
// None when the prepared arguments carry nothing to send.
std::optional<Envio> envio(const QStringList& argumentos);

// What the tray program itself is asked to do, from its own start or from a second start that
// hands it its arguments (`argumentos` without the program's name); the one reading of them.
struct Arranque {
    bool abrir = false;                // "--abrir": the call opens once paired
    bool soloIsla = false;             // "--solo-isla": the island alone, listening
    bool chat = false;                 // "--chat"
    bool abrirVentana = false;         // "--abrir-ventana": the settings window
    bool enlazarPortapapeles = false;  // a second start paired from the clipboard
    bool probarAdjuntos = false;       // "--probar-adjuntos": the chat tries its attachments
    QStringList enlaces;               // the zuzadari: links, as typed
    bool desdeWidget = false;          // the links come from a widget
    std::optional<Envio> envio;
    std::optional<QString> probarAtajo, probarEnvio, probarConversacion;
};
Arranque arranque(const QStringList& argumentos);

// The argument right after the switch's first occurrence; none when absent or last.
std::optional<QString> valor(const QStringList& argumentos, const QString& interruptor);

// The seven cues of the sound demo, in order, with their names.
QString nombreCue(int indice);

}  // namespace Interruptores
