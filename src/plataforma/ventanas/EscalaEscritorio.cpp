/*
 * Chooses, before Qt starts, a QT_SCALE_FACTOR for an X11 client of a KDE Wayland session.
 * `elegir` takes the environment, a deferred reader of the X resources and a file reader, so it
 * can run on supplied values; `fijarAntesDeQt` hands it this process's own. The checks run from
 * cheapest to dearest: Qt's own variables, then the session, then the kwinrc files, and only then
 * the X resources. The display is therefore contacted only once a usable scale has been found.
 */
#include "plataforma/ventanas/EscalaEscritorio.h"

#include "plataforma/base/Registro.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <xcb/xcb.h>
#include <cstdlib>

namespace EscalaEscritorio {

namespace {

// Holds only when the session is Wayland, a display is set and Qt would pick xcb. That means
// QT_QPA_PLATFORM is unset or starts with "xcb"; "wayland" gives false.
bool clienteX11DeWayland(const PlataformaQt::Entorno& entorno) {
    const QByteArray plataforma = entorno("QT_QPA_PLATFORM");
    return PlataformaQt::sesionWayland(entorno) && !entorno("DISPLAY").isEmpty() &&
           (plataforma.isEmpty() || plataforma.startsWith("xcb"));
}

bool dpiEnRecursos(const QByteArray& recursos) {
    // With the multiline option, a "Xft.dpi:" line anywhere in the resources matches; "Xft.dpi: 0"
    // counts as unset.
    static const QRegularExpression dpi(QStringLiteral("^Xft\\.dpi:\\s*(\\d+)"), QRegularExpression::MultilineOption);
    const auto m = dpi.match(QString::fromLatin1(recursos));
    return m.hasMatch() && m.captured(1).toInt() > 0;
}

QByteArray recursosDelDisplay() {
    QByteArray texto;
    // A connection of its own to $DISPLAY, because Qt's does not exist yet. It is closed whenever
    // xcb_connect returned one, even a failed one.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (c && !xcb_connection_has_error(c)) {
        const xcb_screen_t* pantalla = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        // Asks for up to 1 << 20 units of the root's RESOURCE_MANAGER; the text stays empty when
        // there is none.
        const auto cookie = xcb_get_property(c, 0, pantalla->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20);
        if (xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr)) {
            texto = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
            std::free(r);
        }
    }
    if (c) xcb_disconnect(c);
    return texto;
}

}  // namespace

std::optional<QByteArray> valorKde(const QByteArray& texto, const QByteArray& grupo, const QByteArray& clave) {
    bool dentro = false;
    // Each header line sets whether later lines belong to the group, so a repeated "[grupo]" is
    // entered again. The first matching key wins. Lines with no '=' or starting with '=' are
    // skipped.
    for (QByteArray linea : texto.split('\n')) {
        linea = linea.trimmed();
        if (linea.startsWith('[')) {
            dentro = linea == '[' + grupo + ']';
            continue;
        }
        if (!dentro) continue;
        const qsizetype igual = linea.indexOf('=');
        if (igual <= 0) continue;
        QByteArray nombre = linea.left(igual).trimmed();
        // A key may carry flags ("Scale[$i]"): the name is what comes before them.
        if (const qsizetype marca = nombre.indexOf("[$"); marca > 0) nombre = nombre.left(marca);
        if (nombre == clave) return linea.mid(igual + 1).trimmed();
    }
    return std::nullopt;
}

std::optional<double> elegir(const PlataformaQt::Entorno& entorno, const std::function<QByteArray()>& recursosX,
                             const Leer& leer) {
    // Any of these set, even to "0", means the owner chose, and nothing is forced.
    for (const char* propia : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING",
                               "QT_USE_PHYSICAL_DPI"})
        if (!entorno(propia).isEmpty()) return std::nullopt;
    // The match ignores case and splits on ':', so "kde:plasma" becomes "KDE", "PLASMA" and
    // matches.
    if (!clienteX11DeWayland(entorno) || !entorno("XDG_CURRENT_DESKTOP").toUpper().split(':').contains("KDE"))
        return std::nullopt;
    QStringList carpetas;
    QString propia = QString::fromLocal8Bit(entorno("XDG_CONFIG_HOME"));
    if (propia.isEmpty() && !entorno("HOME").isEmpty()) propia = QString::fromLocal8Bit(entorno("HOME")) + QStringLiteral("/.config");
    if (!propia.isEmpty()) carpetas << propia;
    const QString sistema = QString::fromLocal8Bit(entorno("XDG_CONFIG_DIRS"));
    carpetas += sistema.isEmpty() ? QStringList{QStringLiteral("/etc/xdg")} : sistema.split(':', Qt::SkipEmptyParts);
    std::optional<double> escala;
    // Folders run from the user's to the system's.
    for (const QString& carpeta : carpetas) {
        if (const auto v = valorKde(leer(carpeta + QStringLiteral("/kwinrc")), "Xwayland", "Scale")) {
            bool bien = false;
            const double e = v->toDouble(&bien);
            if (bien) escala = e;
            // The first file that has the key decides, even when its value does not parse, which
            // then gives no scale.
            break;
        }
    }
    // Qt draws from 1 up to what fits any screen; a scale past that is no setting of a desktop.
    if (!escala || *escala <= 1.001 || *escala > 8) return std::nullopt;
    // A set Xft.dpi means Qt already scales by it.
    if (dpiEnRecursos(recursosX())) return std::nullopt;
    return escala;
}

void fijarAntesDeQt() {
    const auto leer = [](const QString& ruta) {
        QFile f(ruta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto escala = elegir(PlataformaQt::delProceso, recursosDelDisplay, leer);
    if (!escala) return;
    qputenv("QT_SCALE_FACTOR", QByteArray::number(*escala));
    Registro::escribir(QStringLiteral("[ventanas] el escritorio escala sus programas X11 a %1").arg(*escala));
}

}  // namespace EscalaEscritorio
