/*
 * Turns "zuzadari" links and the files or text sent to the program into calls of the shell's
 * callbacks. leer splits a link by hand with partir, matches its host exactly against a fixed
 * table and, for "duda", reads an integer id from the last path component. abrir logs the first
 * link's origin and host, then calls the one callback its destination names, each only when it is
 * set. recibir prefers files to text and quotes text with citar; absoluta joins a caller's
 * relative name onto the caller's folder.
 */
#include "zentu/app/Entradas.h"

#include "plataforma/base/Registro.h"

#include <QDir>
#include <QUrl>

namespace Entradas {

namespace {

// Hosts are compared exactly as written: a URL parser would fold them to lower case.
struct Partes {
    QString esquema, host, camino;
};

std::optional<Partes> partir(const QString& enlace) {
    const qsizetype dosPuntos = enlace.indexOf(QLatin1Char(':'));
    if (dosPuntos <= 0) return std::nullopt;
    Partes p;
    p.esquema = enlace.left(dosPuntos);
    QString resto = enlace.mid(dosPuntos + 1);
    const qsizetype fin = [&] {
        qsizetype i = resto.indexOf(QLatin1Char('?'));
        const qsizetype j = resto.indexOf(QLatin1Char('#'));
        // The earlier of '?' and '#' ends the part kept; with neither, fin stays -1 and nothing is
        // cut.
        if (i < 0 || (j >= 0 && j < i)) i = j;
        return i;
    }();
    if (fin >= 0) resto = resto.left(fin);
    if (resto.startsWith(QLatin1String("//"))) {
        resto = resto.mid(2);
        const qsizetype barra = resto.indexOf(QLatin1Char('/'));
        QString autoridad = barra < 0 ? resto : resto.left(barra);
        p.camino = barra < 0 ? QString() : resto.mid(barra);
        // The last '@' drops any user part and the last ':' after it drops a port.
        const qsizetype arroba = autoridad.lastIndexOf(QLatin1Char('@'));
        if (arroba >= 0) autoridad = autoridad.mid(arroba + 1);
        const qsizetype puerto = autoridad.lastIndexOf(QLatin1Char(':'));
        if (puerto >= 0) autoridad = autoridad.left(puerto);
        p.host = autoridad;
    } else {
        // Without "//" there is no host: "zuzadari:chat" keeps an empty host and so leads nowhere.
        p.camino = resto;
    }
    return p;
}

// Only an optional sign followed by ASCII digits: "", "+" and "12a" give none, and toLongLong's ok
// rejects values beyond qint64.
std::optional<qint64> entero(const QString& texto) {
    if (texto.isEmpty()) return std::nullopt;
    int desde = (texto.front() == QLatin1Char('+') || texto.front() == QLatin1Char('-')) ? 1 : 0;
    if (desde == texto.size()) return std::nullopt;
    for (int i = desde; i < texto.size(); ++i)
        if (texto.at(i) < QLatin1Char('0') || texto.at(i) > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qint64 valor = texto.toLongLong(&ok);
    return ok ? std::optional<qint64>(valor) : std::nullopt;
}

QString ultimoComponente(const QString& camino) {
    // Empty segments are skipped, so "/duda/42/" still yields "42", which is then percent-decoded.
    QStringList partes = camino.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return partes.isEmpty() ? QString() : QUrl::fromPercentEncoding(partes.last().toUtf8());
}

}  // namespace

std::optional<Ruta> leer(const QString& enlace) {
    const auto partes = partir(enlace);
    // The scheme is matched in any case, while the host must match the table exactly.
    if (!partes || partes->esquema.compare(QLatin1String("zuzadari"), Qt::CaseInsensitive) != 0) return std::nullopt;
    Ruta r;
    r.host = partes->host;
    static const std::pair<const char*, Destino> tabla[] = {
        {"llamada", Destino::llamada},       {"chat", Destino::chat},   {"nota", Destino::nota},
        {"conversar", Destino::conversar},   {"pendientes", Destino::pendientes},
        {"duda", Destino::duda},             {"creditos", Destino::creditos},
        {"dia", Destino::dia},               {"agentes", Destino::agentes},
    };
    // The table's hosts are distinct, so at most one matches; an unknown host still returns a Ruta
    // with destino ninguno.
    for (const auto& [host, destino] : tabla)
        if (r.host == QLatin1String(host)) r.destino = destino;
    // A "duda" link whose last component is not an integer gets no id, and abrir then shows every
    // question, as "pendientes" does.
    if (r.destino == Destino::duda) r.id = entero(ultimoComponente(partes->camino));
    return r;
}

void abrir(const QStringList& enlaces, const Acciones& a, Origen origen) {
    // Only the first link counts; a link of another scheme is dropped without a log line.
    if (enlaces.isEmpty()) return;
    const auto ruta = leer(enlaces.first());
    if (!ruta) return;
    if (ruta->destino == Destino::ninguno) {
        Registro::escribir(QStringLiteral("[enlace] no lleva a ninguna parte, no se hace nada: ") + enlaces.first());
        return;
    }
    switch (origen) {
    case Origen::widget:
        Registro::escribir(QStringLiteral("[enlace] abierto desde un widget: ") + ruta->host);
        break;
    case Origen::argumentos:
        Registro::escribir(QStringLiteral("[enlace] abierto: ") + ruta->host);
        break;
    case Origen::automatizacion:
        Registro::escribir(QStringLiteral("[enlace] abierto desde la automatización: ") + ruta->host);
        break;
    }
    // Each callback is optional: an unset one makes its destination do nothing.
    auto llamar = [](const std::function<void()>& f) {
        if (f) f();
    };
    switch (ruta->destino) {
    case Destino::ninguno:
        break;
    // An unset enLlamada counts as no call in progress.
    case Destino::llamada:
        // A link never hangs up a call in progress.
        if (!(a.enLlamada && a.enLlamada())) llamar(a.alternarLlamada);
        break;
    case Destino::chat:
        llamar(a.abrirChat);
        break;
    case Destino::nota:
        // Voice notes and conversation need the chat on screen; an unset chatVisible counts as
        // hidden.
        if (a.chatVisible && a.chatVisible()) llamar(a.notaDeVoz);
        break;
    case Destino::conversar:
        if (a.chatVisible && a.chatVisible()) llamar(a.conversarDesdeElChat);
        break;
    case Destino::pendientes:
        if (a.mostrarDudas) a.mostrarDudas(std::nullopt);
        break;
    case Destino::duda:
        if (a.mostrarDudas) a.mostrarDudas(ruta->id);
        break;
    case Destino::creditos:
        llamar(a.tarjetaCreditos);
        break;
    case Destino::dia:
        llamar(a.tarjetaDia);
        break;
    case Destino::agentes:
        llamar(a.mostrarAgentes);
        break;
    }
}

QString citar(const QString& texto) {
    QStringList lineas = texto.split(QLatin1Char('\n'));
    for (QString& l : lineas) l.prepend(QStringLiteral("> "));
    return lineas.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
}

void recibir(const QStringList& archivos, const QString& texto, const Recepcion& r) {
    // Any file wins: the text is then ignored.
    if (!archivos.isEmpty()) {
        Registro::escribir(QStringLiteral("[servicios] archivo recibido"));
        if (r.abrirChatCon) r.abrirChatCon(std::nullopt, archivos.first());
        return;
    }
    const QString limpio = texto.trimmed();
    if (limpio.isEmpty()) return;
    // Characters as a person counts them, not UTF-16 units.
    qsizetype caracteres = 0;
    // The second half of a surrogate pair is not counted, so "a😀" logs 2.
    for (qsizetype i = 0; i < limpio.size(); ++i)
        if (!limpio.at(i).isLowSurrogate()) ++caracteres;
    Registro::escribir(QStringLiteral("[servicios] texto recibido: ") + QString::number(caracteres) +
                       QStringLiteral(" caracteres"));
    if (r.sonarRecibido) r.sonarRecibido();
    // "hola\nmundo" reaches the chat as "> hola\n> mundo\n\n".
    if (r.abrirChatCon) r.abrirChatCon(citar(limpio), std::nullopt);
}

QString absoluta(const QString& ruta, const QString& carpeta) {
    // An empty name stays empty; "../a.txt" from "/home/x/docs" becomes "/home/x/a.txt".
    if (ruta.isEmpty()) return ruta;
    // Joined by hand: QFileInfo and QDir see a resource in a name that begins with ":".
    return QDir::cleanPath(ruta.startsWith(QLatin1Char('/')) ? ruta : carpeta + QLatin1Char('/') + ruta);
}

}  // namespace Entradas
