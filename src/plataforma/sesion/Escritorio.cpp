#include "plataforma/sesion/Escritorio.h"

#include "plataforma/base/Relevo.h"

#include <QAtomicPointer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
QAtomicPointer<Escritorio> instalado;
// Main thread only.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> avisosAlAbrir;
}  // namespace

void Escritorio::alAbrirParaElDueno(QObject* contexto, std::function<void()> aviso) {
    std::erase_if(avisosAlAbrir, [](const auto& a) { return !a.first; });
    avisosAlAbrir.emplace_back(contexto, std::move(aviso));
}

void Escritorio::abiertoParaElDueno() {
    std::erase_if(avisosAlAbrir, [](const auto& a) { return !a.first; });
    // A copy: a callback may register another.
    const auto avisos = avisosAlAbrir;
    for (const auto& [contexto, aviso] : avisos)
        if (contexto && aviso) aviso();
}

void Escritorio::abrirArchivo(const QString& ruta, QObject* contexto, std::function<void(bool)> listo) {
    QPointer<QObject> vivo(contexto);
    // The desktop's opener says nothing when no application takes the file: asked first, by a
    // worker, since xdg-mime may keep it for seconds.
    Relevo::aTrabajador([this, ruta, vivo, listo = std::move(listo)] {
        const bool alguna = aplicacionPara(ruta).has_value();
        Relevo::aPrincipal([ruta, vivo, listo, alguna] {
            if (!vivo) return;
            bool abierto = false;
            if (alguna) {
                // The desktop's opener itself, whatever Qt's window-system plugin offers (some open
                // nothing).
                const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
                abierto = xdgOpen.isEmpty() ? QDesktopServices::openUrl(QUrl::fromLocalFile(ruta))
                                            : QProcess::startDetached(xdgOpen, {ruta});
            }
            if (abierto) abiertoParaElDueno();
            if (listo) listo(abierto);
        });
    });
}

std::optional<QString> Escritorio::aplicacionPara(const QString& ruta) {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return std::nullopt;  // nor is there the opener that comes with it
    const QMimeType tipo = QMimeDatabase().mimeTypeForFile(ruta);
    if (!tipo.isValid() || tipo.name().isEmpty()) return std::nullopt;  // no type database: nothing to ask
    QStringList tipos{tipo.name()};
    tipos << tipo.allAncestors();
    // Quick as a rule, but xdg-mime is a shell script that a loaded machine may keep for seconds:
    // the questions share one budget, generous since they run on a worker. An answer that did not
    // come in time is "some application, unknown", so the desktop's opener is still tried rather
    // than the file reported as one nothing opens.
    const QDeadlineTimer plazo(15000);
    for (const QString& t : std::as_const(tipos)) {
        // Every file is also plain bytes; what takes bytes does not open a picture or a text.
        if (t == QLatin1String("application/octet-stream") && t != tipo.name()) continue;
        QProcess consulta;
        consulta.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), t});
        if (!consulta.waitForFinished(int(std::max<qint64>(1, plazo.remainingTime())))) {
            consulta.kill();
            consulta.waitForFinished(1000);
            return QString();
        }
        const QString entrada = QString::fromUtf8(consulta.readAllStandardOutput()).trimmed();
        if (consulta.exitStatus() == QProcess::NormalExit && consulta.exitCode() == 0 && !entrada.isEmpty())
            return entrada;
    }
    return std::nullopt;
}

bool Escritorio::abrirUrl(const QUrl& url) {
    const bool abierta = QDesktopServices::openUrl(url);
    if (abierta) abiertoParaElDueno();
    return abierta;
}

bool Escritorio::mostrarEnCarpeta(const QString& ruta) {
    const QUrl carpeta = QUrl::fromLocalFile(QFileInfo(ruta).absolutePath());
    QDBusConnection sesion = QDBusConnection::sessionBus();
    if (!sesion.isConnected()) {
        const bool abierta = QDesktopServices::openUrl(carpeta);
        if (abierta) abiertoParaElDueno();
        return abierta;
    }
    QDBusMessage llamada = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    llamada << QStringList{QUrl::fromLocalFile(ruta).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager that is slow to start must not stall the main thread.
    auto* espera = new QDBusPendingCallWatcher(sesion.asyncCall(llamada, 10000));
    QObject::connect(espera, &QDBusPendingCallWatcher::finished, espera, [carpeta](QDBusPendingCallWatcher* w) {
        if (w->isError()) QDesktopServices::openUrl(carpeta);
        w->deleteLater();
    });
    abiertoParaElDueno();
    return true;
}

Escritorio& Escritorio::actual() {
    static Escritorio delSistema;
    Escritorio* otro = instalado.loadAcquire();
    return otro ? *otro : delSistema;
}

void Escritorio::usar(Escritorio* otro) { instalado.storeRelease(otro); }
