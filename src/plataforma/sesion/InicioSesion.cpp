/*
 * Reads, writes and removes the XDG autostart entry in the user's config folder. `estado` parses
 * the entry's [Desktop Entry] group for the Hidden and X-GNOME-Autostart-enabled keys. `registrar`
 * writes a fresh entry through QSaveFile with an escaped Exec line, and `quitar` deletes it.
 */
#include "plataforma/sesion/InicioSesion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace InicioSesion {

namespace {

QString carpetaConfiguracion() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as if it were unset.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// One argument of an Exec line: always quoted; inside quotes `"`, `` ` ``, `$` and `\` take a
// backslash, and a literal `%` is doubled (field codes start with it). The file format then
// doubles every backslash once more.
QString argumentoExec(const QString& arg) {
    QString dentro;
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') dentro += u'\\';
        if (c == u'%') dentro += u'%';
        dentro += c;
    }
    QString citado = u'"' + dentro + u'"';
    // For example `/opt/a b$` becomes `/opt/a b\$` inside, then `"/opt/a b\$"`, then `"/opt/a
    // b\\$"` in the file. `50%` becomes `"50%%"`.
    citado.replace(u'\\', QStringLiteral("\\\\"));
    return citado;
}

// Only the exact word `true` after trimming counts, so `True` or `1` read as false.
bool verdadero(const QString& valor) { return valor.trimmed() == QStringLiteral("true"); }

}  // namespace

QString rutaEntrada() { return carpetaConfiguracion() + QStringLiteral("/autostart/ai.zentu.voz.desktop"); }

Estado estado() {
    QFile f(rutaEntrada());
    // An entry that is missing or cannot be read counts as not registered.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return Estado::noRegistrado;
    QTextStream entrada(&f);
    bool enGrupo = false, esEntrada = false, oculta = false, desactivada = false;
    while (!entrada.atEnd()) {
        const QString linea = entrada.readLine().trimmed();
        if (linea.isEmpty() || linea.startsWith(u'#')) continue;
        if (linea.startsWith(u'[')) {
            enGrupo = linea == QStringLiteral("[Desktop Entry]");
            // Once a [Desktop Entry] group has been seen the file counts as an entry. Keys in any
            // other group are skipped by the next check.
            esEntrada = esEntrada || enGrupo;
            continue;
        }
        if (!enGrupo) continue;
        const int igual = linea.indexOf(u'=');
        if (igual < 0) continue;
        const QString clave = linea.left(igual).trimmed();
        const QString valor = linea.mid(igual + 1);
        if (clave == QStringLiteral("Hidden")) oculta = verdadero(valor);
        // A missing key leaves the entry enabled; only an explicit value other than `true`
        // disables it.
        if (clave == QStringLiteral("X-GNOME-Autostart-enabled")) desactivada = !verdadero(valor);
    }
    return esEntrada && !oculta && !desactivada ? Estado::activado : Estado::noRegistrado;
}

std::optional<QString> registrar(const QString& ejecutable) {
    const QString programa = ejecutable.isEmpty() ? QCoreApplication::applicationFilePath() : ejecutable;
    if (programa.isEmpty()) return QStringLiteral("No se sabe qué programa abrir al iniciar sesión.");
    const QString ruta = rutaEntrada();
    if (!QDir().mkpath(QFileInfo(ruta).absolutePath()))
        return QStringLiteral("No se pudo crear la carpeta ") + QFileInfo(ruta).absolutePath() + u'.';
    // QSaveFile writes to a temporary file and replaces the entry only on `commit`, so a failed
    // write leaves any previous entry intact.
    QSaveFile f(ruta);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return QStringLiteral("No se pudo escribir ") + ruta + QStringLiteral(": ") + f.errorString();
    QString texto;
    texto += QStringLiteral("[Desktop Entry]\n");
    texto += QStringLiteral("Type=Application\n");
    texto += QStringLiteral("Name=Zentu AI\n");
    texto += QStringLiteral("Exec=") + argumentoExec(programa) + u'\n';
    texto += QStringLiteral("Terminal=false\n");
    texto += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    f.write(texto.toUtf8());
    if (!f.commit()) return QStringLiteral("No se pudo escribir ") + ruta + QStringLiteral(": ") + f.errorString();
    return std::nullopt;
}

std::optional<QString> quitar() {
    const QString ruta = rutaEntrada();
    QFile f(ruta);
    // A missing entry is success, so removing twice gives no error.
    if (!f.exists()) return std::nullopt;
    if (!f.remove()) return QStringLiteral("No se pudo borrar ") + ruta + QStringLiteral(": ") + f.errorString();
    return std::nullopt;
}

}  // namespace InicioSesion
