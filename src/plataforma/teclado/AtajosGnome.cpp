#include "plataforma/teclado/AtajosGnome.h"

#include "plataforma/base/Registro.h"
#include "plataforma/teclado/Teclado.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace AtajosGnome {

namespace {

const QString kEsquema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString kLista = QStringLiteral("custom-keybindings");
const QString kEsquemaEntrada = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
const QString kCarpeta = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
// Every entry of ours lives under a path with this prefix: nothing else is ever removed.
const QString kPrefijo = QStringLiteral("zentu-");

struct Salida {
    bool ok = false;
    QString texto;
    QString error;
};

Salida gsettings(const QStringList& argumentos) {
    QProcess p;
    p.start(QStringLiteral("gsettings"), argumentos);
    Salida s;
    if (!p.waitForStarted(5000)) {
        s.error = QStringLiteral("no se encontró gsettings");
        return s;
    }
    p.waitForFinished(10000);
    s.texto = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    s.error = QString::fromUtf8(p.readAllStandardError()).trimmed();
    s.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return s;
}

// A GVariant text string: single quotes, with backslash and quote escaped.
QString cadena(const QString& texto) {
    QString t = texto;
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// The list of entry paths as gsettings prints it: "@as []" or "['/a/', '/b/']".
QStringList leerLista(const QString& texto) {
    QStringList lista;
    static const QRegularExpression elemento(QStringLiteral("'((?:[^'\\\\]|\\\\.)*)'"));
    for (auto it = elemento.globalMatch(texto); it.hasNext();) lista << it.next().captured(1);
    return lista;
}

QString escribirLista(const QStringList& lista) {
    if (lista.isEmpty()) return QStringLiteral("@as []");
    QStringList partes;
    for (const QString& s : lista) partes << cadena(s);
    return QLatin1Char('[') + partes.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool nuestra(const QString& ruta) { return ruta.startsWith(kCarpeta + kPrefijo); }

// The command line GNOME's daemon parses as a shell would (without running a shell).
QString lineaDeOrden(const QStringList& orden) {
    QStringList partes;
    static const QRegularExpression seguro(QStringLiteral("^[A-Za-z0-9_./:=+-]+$"));
    for (QString a : orden) {
        if (seguro.match(a).hasMatch()) {
            partes << a;
        } else {
            a.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
            partes << QLatin1Char('\'') + a + QLatin1Char('\'');
        }
    }
    return partes.join(QLatin1Char(' '));
}

std::optional<QString> fallo(const QString& que, const Salida& s) {
    const QString texto = que + (s.error.isEmpty() ? QString() : QStringLiteral(": ") + s.error);
    Registro::escribir(QStringLiteral("[atajo] GNOME: ") + texto);
    return texto;
}

}  // namespace

bool escritorioGnome() {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

bool disponible() {
    if (!escritorioGnome()) return false;
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) return false;
    return gsettings({QStringLiteral("writable"), kEsquema, kLista}).texto == QLatin1String("true");
}

QStringList puestos() {
    QStringList nuestros;
    for (const QString& r : leerLista(gsettings({QStringLiteral("get"), kEsquema, kLista}).texto))
        if (nuestra(r)) nuestros << r;
    return nuestros;
}

std::optional<QString> anadir(const std::vector<Entrada>& entradas) {
    const Salida actual = gsettings({QStringLiteral("get"), kEsquema, kLista});
    if (!actual.ok) return fallo(QStringLiteral("no se pudo leer la lista de atajos"), actual);
    QStringList lista = leerLista(actual.texto);
    for (const Entrada& a : entradas) {
        const QString ruta = kCarpeta + kPrefijo + a.id + QLatin1Char('/');
        const QString entrada = kEsquemaEntrada + QLatin1Char(':') + ruta;
        for (const auto& [clave, valor] : {std::pair{QStringLiteral("name"), a.nombre},
                                           std::pair{QStringLiteral("command"), lineaDeOrden(a.orden)},
                                           std::pair{QStringLiteral("binding"), a.teclas}}) {
            const Salida s = gsettings({QStringLiteral("set"), entrada, clave, cadena(valor)});
            if (!s.ok) return fallo(QStringLiteral("no se pudo escribir ") + ruta, s);
        }
        if (!lista.contains(ruta)) lista << ruta;
    }
    const Salida s = gsettings({QStringLiteral("set"), kEsquema, kLista, escribirLista(lista)});
    if (!s.ok) return fallo(QStringLiteral("no se pudo escribir la lista de atajos"), s);
    return std::nullopt;
}

std::optional<QString> quitar() {
    const Salida actual = gsettings({QStringLiteral("get"), kEsquema, kLista});
    if (!actual.ok) return fallo(QStringLiteral("no se pudo leer la lista de atajos"), actual);
    QStringList quedan;
    QStringList nuestros;
    for (const QString& r : leerLista(actual.texto)) (nuestra(r) ? nuestros : quedan) << r;
    const Salida s = quedan.isEmpty() ? gsettings({QStringLiteral("reset"), kEsquema, kLista})
                                      : gsettings({QStringLiteral("set"), kEsquema, kLista, escribirLista(quedan)});
    if (!s.ok) return fallo(QStringLiteral("no se pudo escribir la lista de atajos"), s);
    for (const QString& ruta : nuestros) {
        const QString entrada = kEsquemaEntrada + QLatin1Char(':') + ruta;
        for (const QString& clave : {QStringLiteral("name"), QStringLiteral("command"), QStringLiteral("binding")})
            gsettings({QStringLiteral("reset"), entrada, clave});
    }
    return std::nullopt;
}

QString normalizar(const QString& acelerador) {
    QString resto = acelerador.trimmed();
    if (resto.isEmpty() || resto == QLatin1String("disabled")) return {};
    QStringList mods;
    while (resto.startsWith(QLatin1Char('<'))) {
        const int fin = resto.indexOf(QLatin1Char('>'));
        if (fin < 0) return {};
        const QString m = resto.mid(1, fin - 1).toLower();
        resto = resto.mid(fin + 1);
        const QString comun = m == QLatin1String("primary") || m == QLatin1String("ctrl") || m == QLatin1String("ctl")
                                  ? QStringLiteral("control")
                              : m == QLatin1String("mod1") ? QStringLiteral("alt")
                              : m == QLatin1String("mod4") ? QStringLiteral("super")
                                                           : m;
        if (!mods.contains(comun)) mods << comun;
    }
    if (resto.isEmpty()) return {};
    mods.sort();
    return mods.join(QLatin1Char('+')) + QLatin1Char('|') + resto.toLower();
}

std::optional<QString> quienUsa(const QString& acelerador) {
    const QString buscado = normalizar(acelerador);
    if (buscado.isEmpty()) return std::nullopt;
    // The keys GNOME binds before any custom shortcut: its window manager's, the shell's, and the
    // settings daemon's own media keys. A schema this GNOME lacks is skipped.
    static const char* const esquemas[] = {"org.gnome.desktop.wm.keybindings", "org.gnome.mutter.keybindings",
                                           "org.gnome.mutter.wayland.keybindings", "org.gnome.shell.keybindings",
                                           "org.gnome.settings-daemon.plugins.media-keys"};
    for (const char* esquema : esquemas) {
        const Salida s = gsettings({QStringLiteral("list-recursively"), QString::fromLatin1(esquema)});
        if (!s.ok) continue;
        // One line per key: "schema key value".
        for (const QString& linea : s.texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString clave = linea.section(QLatin1Char(' '), 1, 1);
            if (clave == kLista) continue;
            for (const QString& a : leerLista(linea.section(QLatin1Char(' '), 2)))
                if (normalizar(a) == buscado) {
                    const QString quien = QString::fromLatin1(esquema) + QLatin1Char(' ') + clave;
                    Registro::escribir(QStringLiteral("[atajo] GNOME se queda con ") + acelerador + QStringLiteral(" (") + quien +
                                       QLatin1Char(')'));
                    return quien;
                }
        }
    }
    // The owner's own custom shortcuts: whichever the daemon takes first keeps it.
    for (const QString& ruta : leerLista(gsettings({QStringLiteral("get"), kEsquema, kLista}).texto)) {
        if (nuestra(ruta)) continue;
        const Salida s = gsettings({QStringLiteral("get"), kEsquemaEntrada + QLatin1Char(':') + ruta, QStringLiteral("binding")});
        const QStringList valor = leerLista(s.texto);
        if (s.ok && !valor.isEmpty() && normalizar(valor.first()) == buscado) {
            Registro::escribir(QStringLiteral("[atajo] otro atajo propio de GNOME ya usa ") + acelerador + QStringLiteral(" (") +
                               ruta + QLatin1Char(')'));
            return kEsquemaEntrada + QLatin1Char(':') + ruta;
        }
    }
    return std::nullopt;
}

QString acelerador(const QString& simbolo, quint32 modificadores) {
    QString a;
    if (modificadores & Teclado::control) a += QStringLiteral("<Control>");
    if (modificadores & Teclado::option) a += QStringLiteral("<Alt>");
    if (modificadores & Teclado::shift) a += QStringLiteral("<Shift>");
    if (modificadores & Teclado::command) a += QStringLiteral("<Super>");
    return a + simbolo;
}

}  // namespace AtajosGnome
