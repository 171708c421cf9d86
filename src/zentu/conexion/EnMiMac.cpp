#include "zentu/conexion/EnMiMac.h"

#include "plataforma/sesion/Escritorio.h"
#include "plataforma/base/Registro.h"
#include "plataforma/base/Relevo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A failure this component detects itself; its text is what the service gets back.
class Fallo : public FalloZentu {
public:
    explicit Fallo(std::optional<QString> texto) : errorDescription(std::move(texto)) {}
    QString descripcion() const override { return errorDescription.value_or(QString()); }
    std::optional<QString> errorDescription;
};

// The system's reason for a failed file operation, in the owner's language (the system's own
// text follows the process's locale, which is often English).
QString porQue(int numero) {
    switch (numero) {
    case EACCES:
    case EPERM: return QStringLiteral("no hay permiso");
    case ENOSPC: return QStringLiteral("el disco está lleno");
    case EDQUOT: return QStringLiteral("se acabó tu cuota de disco");
    case EROFS: return QStringLiteral("el disco es de solo lectura");
    case ENOENT: return QStringLiteral("no existe");
    case EEXIST: return QStringLiteral("ya existe");
    case ENOTDIR: return QStringLiteral("una parte de la ruta no es una carpeta");
    case EISDIR: return QStringLiteral("es una carpeta");
    case ENAMETOOLONG: return QStringLiteral("el nombre es demasiado largo");
    case ELOOP: return QStringLiteral("demasiados enlaces seguidos");
    case EXDEV: return QStringLiteral("está en otro disco");
    case EBUSY: return QStringLiteral("está en uso");
    case EMFILE:
    case ENFILE: return QStringLiteral("hay demasiados archivos abiertos");
    case EIO: return QStringLiteral("error de lectura o escritura del disco");
    default: return QStringLiteral("error del sistema %1").arg(numero);
    }
}

// Why a download failed, as the network layer classed it.
QString descargaFallida(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("el servicio no acepta la conexión");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("el servicio cerró la conexión");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("no se encontró el servicio");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return QStringLiteral("el servicio tardó demasiado");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("la conexión segura con el servicio falló");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError: return QStringLiteral("sin red");
    default: return QStringLiteral("la descarga se cortó");
    }
}

// A failure of the file system, with the system's reason.
class ErrorArchivos : public FalloZentu {
public:
    ErrorArchivos(const QString& que, int numero)
        : texto_(que + QStringLiteral(": ") + porQue(numero)), numero_(numero) {}
    explicit ErrorArchivos(QString texto) : texto_(std::move(texto)) {}
    QString descripcion() const override { return texto_; }
    int numero() const { return numero_; }

private:
    QString texto_;
    int numero_ = 0;
};

const QString kFaltaArchivo = QStringLiteral("falta el archivo");
const QString kFaltaDestino = QStringLiteral("falta la carpeta de destino");
const QString kNombreMalo = QStringLiteral("nombre de archivo no válido");
const QString kDireccionMala = QStringLiteral("dirección no válida");
// The host name by which a container reaches the machine it runs on; links built inside the
// service's development containers point there and mean this machine.
const QString kHostContenedor = QStringLiteral("host.docker.internal");
const QString kHostLocal = QStringLiteral("localhost");

QByteArray nativo(const QString& ruta) { return QFile::encodeName(ruta); }

// Something (file, folder, or a link, even a dangling one) is at `ruta`.
bool hayAlgo(const QString& ruta) {
    struct stat st {};
    return ::lstat(nativo(ruta).constData(), &st) == 0;
}

bool esCarpeta(const QString& ruta) {
    QFileInfo info(ruta);
    return info.isDir();
}

// A text that would be cut short at the system's boundary cannot name anything.
bool tieneNulo(const QString& texto) { return texto.contains(QChar(0)); }

// One plain component: not empty, not "." or "..", no "/" and no NUL.
bool nombreValido(const QString& nombre) {
    if (nombre.trimmed().isEmpty()) return false;
    if (nombre == QLatin1String(".") || nombre == QLatin1String("..")) return false;
    return !nombre.contains(QLatin1Char('/')) && !tieneNulo(nombre);
}

// Texts of the service shown back in a reply or a log line: no control characters.
QString mostrable(QString texto) {
    for (QChar& c : texto) {
        if (c.category() == QChar::Other_Control) c = QChar(0xFFFD);
    }
    return texto;
}

QString conTilde(const QString& ruta) {
    const QString& casa = EnMiMac::lugares().casa;
    if (ruta == casa) return QStringLiteral("~");
    if (casa != QLatin1String("/") && ruta.startsWith(casa + QLatin1Char('/'))) {
        return QStringLiteral("~") + ruta.mid(casa.size());
    }
    return ruta;
}

// "~" and "~/…" become the home folder; everything else stays.
QString expandir(const QString& texto) {
    if (texto == QLatin1String("~")) return EnMiMac::lugares().casa;
    if (texto.startsWith(QLatin1String("~/"))) return EnMiMac::lugares().casa + texto.mid(1);
    return texto;
}

// Every folder made here is the owner's alone (0700), whatever the umask: a private file moved
// into a new folder of a shared place such as /tmp stays unreadable to others.
void crearCarpeta(const QString& ruta) {
    if (esCarpeta(ruta)) return;
    const QString limpia = QDir::cleanPath(ruta);
    for (qsizetype barra = limpia.indexOf(QLatin1Char('/'), 1);; barra = limpia.indexOf(QLatin1Char('/'), barra + 1)) {
        const QString parte = barra < 0 ? limpia : limpia.left(barra);
        if (!esCarpeta(parte) && ::mkdir(nativo(parte).constData(), 0700) != 0 && errno != EEXIST) {
            const int numero = errno;
            throw ErrorArchivos(QStringLiteral("no se pudo crear la carpeta «") + parte + QStringLiteral("»"), numero);
        }
        if (barra < 0) break;
    }
    if (!esCarpeta(limpia))
        throw ErrorArchivos(QStringLiteral("no se pudo crear la carpeta «") + limpia + QStringLiteral("»"), ENOTDIR);
}

// name, n -> "name n.ext" (n >= 2); n == 1 is the name itself.
QString variante(const QString& ruta, int n) {
    if (n <= 1) return ruta;
    const QFileInfo info(ruta);
    const QString nombre = info.fileName();
    const int punto = nombre.lastIndexOf(QLatin1Char('.'));
    const bool conExtension = punto > 0 && punto < nombre.size() - 1;
    const QString base = conExtension ? nombre.left(punto) : nombre;
    QString nuevo = base + QLatin1Char(' ') + QString::number(n);
    if (conExtension) nuevo += nombre.mid(punto);
    return info.path() + QLatin1Char('/') + nuevo;
}

QString nombreTemporal(const QString& carpeta, const char* clase) {
    const quint64 azar = QRandomGenerator::system()->generate64();
    return carpeta + QStringLiteral("/.zentu-") + QLatin1String(clase) + QLatin1Char('-') +
           QString::number(azar, 36) + QStringLiteral(".parcial");
}

// Puts `desde` at `deseado`, or at the first free numbered variant of it, never replacing
// anything: the system refuses the rename when the name is taken, so two actions that race for
// one name each end under a name of their own. Returns the final location.
QString colocar(const QString& desde, const QString& deseado) {
    const QByteArray origen = nativo(desde);
    for (int n = 1; n < INT_MAX; ++n) {
        const QString candidato = variante(deseado, n);
        const QByteArray destino = nativo(candidato);
        if (::renameat2(AT_FDCWD, origen.constData(), AT_FDCWD, destino.constData(), RENAME_NOREPLACE) == 0) {
            return candidato;
        }
        int numero = errno;
        if (numero == EEXIST) continue;
        if (numero == EINVAL || numero == ENOSYS) {
            // A file system without exclusive rename: a hard link is just as exclusive for files.
            struct stat st {};
            if (::lstat(origen.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                if (::link(origen.constData(), destino.constData()) == 0) {
                    ::unlink(origen.constData());
                    return candidato;
                }
                numero = errno;
                if (numero == EEXIST) continue;
            } else if (!hayAlgo(candidato)) {
                if (::rename(origen.constData(), destino.constData()) == 0) return candidato;
                numero = errno;
            } else {
                continue;
            }
        }
        throw ErrorArchivos(QStringLiteral("no se pudo poner «") + QFileInfo(deseado).fileName() +
                                QStringLiteral("» en su sitio"),
                            numero);
    }
    throw ErrorArchivos(QStringLiteral("no quedan nombres libres"));
}

void borrarTemporal(const QString& ruta) {
    QFileInfo info(ruta);
    if (info.isDir() && !info.isSymLink()) {
        QDir(ruta).removeRecursively();
    } else {
        QFile::remove(ruta);
    }
}

// Copies a file, a link or a whole folder to `hacia`, which must not exist. Links are copied as
// links, so a loop of links cannot make the copy endless. Each copy is as private as its original;
// with `ejecutable` false a file copied loses its permission to run (nothing the service asks for
// becomes a program), a moved one keeps what it had.
void copiarArbol(const QString& desde, const QString& hacia, bool ejecutable) {
    const QFileInfo info(desde);
    if (info.isSymLink()) {
        const QByteArray destinoEnlace = [&] {
            QByteArray b(PATH_MAX, '\0');
            const ssize_t n = ::readlink(nativo(desde).constData(), b.data(), b.size());
            return n < 0 ? QByteArray() : b.left(n);
        }();
        if (destinoEnlace.isEmpty() || ::symlink(destinoEnlace.constData(), nativo(hacia).constData()) != 0) {
            throw ErrorArchivos(QStringLiteral("no se pudo copiar «") + info.fileName() + QStringLiteral("»"),
                                errno ? errno : EIO);
        }
        return;
    }
    if (info.isDir()) {
        if (::mkdir(nativo(hacia).constData(), 0700) != 0) {
            throw ErrorArchivos(QStringLiteral("no se pudo copiar «") + info.fileName() + QStringLiteral("»"), errno);
        }
        QDirIterator entradas(desde, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entradas.hasNext()) {
            entradas.next();
            copiarArbol(entradas.filePath(), hacia + QLatin1Char('/') + entradas.fileName(), ejecutable);
        }
        struct stat st {};
        if (::stat(nativo(desde).constData(), &st) == 0) ::chmod(nativo(hacia).constData(), st.st_mode & 0777);
        return;
    }
    QFile archivo(desde);
    if (!archivo.copy(hacia)) {
        const int numero = errno;
        throw ErrorArchivos(QStringLiteral("no se pudo copiar «") + info.fileName() + QStringLiteral("»"),
                            numero ? numero : EIO);
    }
    struct stat st {};
    if (::stat(nativo(desde).constData(), &st) == 0)
        ::chmod(nativo(hacia).constData(), st.st_mode & (ejecutable ? 0777 : 0666));
}

// Runs `f` on the main thread and waits for it (bounded, so that a worker never hangs on a
// main loop that has stopped turning at exit).
void enPrincipal(std::function<void()> f) { Relevo::aPrincipalYEsperar(std::move(f), 10000); }

// Opens the file from the main thread and waits, here, for whether an application took it
// (false when that could not be asked).
bool abrirYEsperar(const QString& ruta) {
    struct Resultado {
        std::mutex cerrojo;
        std::condition_variable hecho;
        std::optional<bool> abierto;
    };
    auto r = std::make_shared<Resultado>();
    Relevo::aPrincipal([ruta, r] {
        Escritorio::actual().abrirArchivo(ruta, QCoreApplication::instance(), [r](bool abierto) {
            std::lock_guard<std::mutex> l(r->cerrojo);
            r->abierto = abierto;
            r->hecho.notify_all();
        });
    });
    std::unique_lock<std::mutex> l(r->cerrojo);
    r->hecho.wait_for(l, std::chrono::seconds(30), [&] { return r->abierto.has_value(); });
    return r->abierto.value_or(false);
}

// Desktop calls belong to the main thread; their outcome is not waited for.
void alEscritorio(std::function<void(Escritorio&)> f) {
    Relevo::aPrincipal([f = std::move(f)] { f(Escritorio::actual()); });
}

QThreadPool& trabajadores() {
    // Never destroyed: a download still running at exit must not hold the process open.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

QString textoDe(const QJsonObject& pedido, const char* clave, std::optional<QString> porDefecto = std::nullopt,
                bool* presente = nullptr) {
    const QJsonValue v = pedido.value(QLatin1String(clave));
    if (presente) *presente = v.isString();
    if (v.isString()) return v.toString();
    return porDefecto.value_or(QString());
}

// The deepest existing folder of `ruta` with links resolved, plus the part that does not exist.
QString real(const QString& ruta) {
    QString actual = QDir::cleanPath(ruta);
    QString resto;
    while (!actual.isEmpty()) {
        const QString canonica = QFileInfo(actual).canonicalFilePath();
        if (!canonica.isEmpty()) return QDir::cleanPath(canonica + resto);
        const int barra = actual.lastIndexOf(QLatin1Char('/'));
        if (barra < 0) break;
        resto = actual.mid(barra) + resto;
        actual = barra == 0 ? QStringLiteral("/") : actual.left(barra);
        if (actual == QLatin1String("/") && resto.isEmpty()) break;
    }
    return QDir::cleanPath(ruta);
}

bool dentroDe(const QString& ruta, const QString& carpeta) {
    if (ruta == carpeta) return true;
    if (carpeta == QLatin1String("/")) return true;
    return ruta.startsWith(carpeta + QLatin1Char('/'));
}

// Where the desktop, the session or a shell runs what it finds: a file the service puts there
// would run as the owner without the owner ever choosing it. Each place with the reason told.
struct LugarQueEjecuta {
    QString ruta;
    const char* porQue;
};

const char* const kAlIniciar = "el escritorio ejecuta lo que hay ahí al iniciar la sesión";
const char* const kConsola = "la consola o la sesión lo ejecutan al empezar";
const char* const kOrdenes = "lo que hay ahí se ejecuta como una orden";
const char* const kServicios = "lo que hay ahí se ejecuta como un servicio de la sesión";
const char* const kLanzador = "un lanzador del escritorio puede ejecutar programas";

std::vector<LugarQueEjecuta> lugaresQueEjecutan() {
    const QString casa = EnMiMac::lugares().casa;
    const auto xdg = [&](const char* variable, const QString& porDefecto) {
        const QString v = qEnvironmentVariable(variable);
        return !v.isEmpty() && QDir::isAbsolutePath(v) ? QDir::cleanPath(v) : porDefecto;
    };
    QStringList configuraciones{casa + QStringLiteral("/.config"), xdg("XDG_CONFIG_HOME", casa + QStringLiteral("/.config"))};
    const QStringList datos{casa + QStringLiteral("/.local/share"), xdg("XDG_DATA_HOME", casa + QStringLiteral("/.local/share"))};
    std::vector<LugarQueEjecuta> l;
    for (const QString& c : configuraciones) {
        l.push_back({c + QStringLiteral("/autostart"), kAlIniciar});
        l.push_back({c + QStringLiteral("/plasma-workspace/env"), kAlIniciar});
        l.push_back({c + QStringLiteral("/plasma-workspace/shutdown"), kAlIniciar});
        l.push_back({c + QStringLiteral("/fish"), kConsola});
        l.push_back({c + QStringLiteral("/environment.d"), kConsola});
        l.push_back({c + QStringLiteral("/systemd/user"), kServicios});
    }
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/etc/xdg");
    for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) l.push_back({QDir::cleanPath(d) + QStringLiteral("/autostart"), kAlIniciar});
    for (const QString& d : datos) l.push_back({d + QStringLiteral("/systemd/user"), kServicios});
    for (const char* archivo : {".bashrc", ".bash_profile", ".bash_login", ".bash_logout", ".bash_aliases", ".profile",
                                ".zshrc", ".zprofile", ".zshenv", ".zlogin", ".zlogout", ".xprofile", ".xsessionrc",
                                ".xsession", ".xinitrc", ".pam_environment"})
        l.push_back({casa + QLatin1Char('/') + QLatin1String(archivo), kConsola});
    l.push_back({casa + QStringLiteral("/.local/bin"), kOrdenes});
    l.push_back({casa + QStringLiteral("/bin"), kOrdenes});
    // Each also as the system resolves it, should a part of it be a link.
    const size_t n = l.size();
    for (size_t i = 0; i < n; ++i) {
        const QString resuelta = real(l[i].ruta);
        if (resuelta != l[i].ruta) l.push_back({resuelta, l[i].porQue});
    }
    return l;
}

// Why nothing may be written at `ruta` (a location with its links resolved), or none.
std::optional<QString> ejecutaria(const QString& ruta, const std::vector<LugarQueEjecuta>& lugares) {
    const QString nombre = QFileInfo(ruta).fileName();
    const auto rechazo = [&](const char* porQue) {
        return QStringLiteral("no escribo en «") + mostrable(conTilde(ruta)) + QStringLiteral("»: ") +
               QString::fromUtf8(porQue);
    };
    if (nombre.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)) return rechazo(kLanzador);
    for (const LugarQueEjecuta& lugar : lugares)
        if (dentroDe(ruta, lugar.ruta)) return rechazo(lugar.porQue);
    return std::nullopt;
}

// Refuses placing `origen` (a file, or a folder with all it holds) at `destino`: where it would
// end up is checked with the destination's links and ".." resolved.
void comprobarDestino(const QString& destino, const std::optional<QString>& origen = std::nullopt) {
    const QString lugar = real(destino);
    const std::vector<LugarQueEjecuta> lugares = lugaresQueEjecutan();
    if (auto porQue = ejecutaria(lugar, lugares)) throw Fallo(*porQue);
    if (!origen) return;
    const QFileInfo info(*origen);
    if (info.isSymLink() || !info.isDir()) return;
    QDirIterator dentro(*origen, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
    while (dentro.hasNext()) {
        dentro.next();
        if (auto porQue = ejecutaria(lugar + dentro.filePath().mid(origen->size()), lugares)) throw Fallo(*porQue);
    }
}

}  // namespace

// ---------------------------------------------------------------- places

const EnMiMac::Lugares& EnMiMac::lugares() {
    static const Lugares lugares = [] {
        Lugares l;
        l.casa = QDir::cleanPath(QDir::homePath());
        const auto xdg = [&](QStandardPaths::StandardLocation tipo, const char* porDefecto) {
            const QString ruta = QStandardPaths::writableLocation(tipo);
            return ruta.isEmpty() ? l.casa + QLatin1Char('/') + QLatin1String(porDefecto) : QDir::cleanPath(ruta);
        };
        l.descargas = xdg(QStandardPaths::DownloadLocation, "Downloads");
        l.escritorio = xdg(QStandardPaths::DesktopLocation, "Desktop");
        l.documentos = xdg(QStandardPaths::DocumentsLocation, "Documents");
        l.imagenes = xdg(QStandardPaths::PicturesLocation, "Pictures");
        QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (caches.isEmpty()) caches = l.casa + QStringLiteral("/.cache");
        l.cache = QDir::cleanPath(caches + QStringLiteral("/Zentu/abiertos"));
        return l;
    }();
    return lugares;
}

namespace {
const QString* conocida(const QString& minusculas) {
    const auto& l = EnMiMac::lugares();
    static const std::vector<std::pair<QString, const QString*>> tabla = {
        {QStringLiteral("descargas"), &l.descargas},     {QStringLiteral("downloads"), &l.descargas},
        {QStringLiteral("escritorio"), &l.escritorio},   {QStringLiteral("desktop"), &l.escritorio},
        {QStringLiteral("documentos"), &l.documentos},   {QStringLiteral("documents"), &l.documentos},
        {QStringLiteral("mis documentos"), &l.documentos}, {QStringLiteral("imagenes"), &l.imagenes},
        {QStringLiteral("imágenes"), &l.imagenes},       {QStringLiteral("fotos"), &l.imagenes},
        {QStringLiteral("pictures"), &l.imagenes},
    };
    for (const auto& [alias, carpeta] : tabla) {
        if (alias == minusculas) return carpeta;
    }
    return nullptr;
}
}  // namespace

QString EnMiMac::carpeta(const QString& destino, bool crear) {
    const QString texto = destino.trimmed();
    if (texto.isEmpty()) throw Fallo(kFaltaDestino);
    if (tieneNulo(texto)) throw Fallo(QStringLiteral("carpeta de destino no válida"));
    if (const QString* alias = conocida(texto.toLower())) return *alias;
    if (texto.startsWith(QLatin1Char('~')) || texto.startsWith(QLatin1Char('/'))) {
        if (texto.startsWith(QLatin1Char('~')) && texto != QLatin1String("~") && !texto.startsWith(QLatin1String("~/"))) {
            throw Fallo(QStringLiteral("carpeta de destino no válida"));
        }
        const QString ruta = QDir::cleanPath(expandir(texto));
        if (crear) crearCarpeta(ruta);
        return ruta;
    }
    const auto& l = lugares();
    for (const QString& base : {l.casa, l.documentos, l.escritorio, l.descargas}) {
        const QString ruta = QDir::cleanPath(base + QLatin1Char('/') + texto);
        if (esCarpeta(ruta)) return ruta;
    }
    const QString nueva = QDir::cleanPath(l.documentos + QLatin1Char('/') + texto);
    if (crear) crearCarpeta(nueva);
    return nueva;
}

std::optional<QString> EnMiMac::encontrar(const QString& origen) {
    const QString texto = origen.trimmed();
    if (texto.isEmpty() || tieneNulo(texto)) return std::nullopt;
    if (texto.startsWith(QLatin1Char('~')) || texto.startsWith(QLatin1Char('/'))) {
        const QString ruta = QDir::cleanPath(expandir(texto));
        if (!ruta.startsWith(QLatin1Char('/'))) return std::nullopt;
        return hayAlgo(ruta) ? std::optional<QString>(ruta) : std::nullopt;
    }
    const QString buscado = texto.toLower();
    const auto& l = lugares();
    std::optional<QString> mejor;
    QDateTime fechaMejor;
    for (const QString& carpeta : {l.descargas, l.escritorio, l.documentos}) {
        const QDir dir(carpeta);
        const QFileInfoList entradas =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo& e : entradas) {
            const QString nombre = e.fileName();
            const int punto = nombre.lastIndexOf(QLatin1Char('.'));
            const QString sinExtension = punto > 0 ? nombre.left(punto) : nombre;
            if (nombre.toLower() != buscado && sinExtension.toLower() != buscado) continue;
            QDateTime fecha = e.lastModified();
            if (!fecha.isValid()) fecha = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2);
            if (!mejor || fecha > fechaMejor) {
                mejor = e.absoluteFilePath();
                fechaMejor = fecha;
            }
        }
    }
    return mejor;
}

QString EnMiMac::libre(const QString& ruta) {
    for (int n = 1; n < INT_MAX; ++n) {
        const QString candidato = variante(ruta, n);
        if (!hayAlgo(candidato)) return candidato;
    }
    return ruta;
}

namespace {
struct Descarga {
    QString nombre;
    QUrl direccion;
};

// Checks "id" and "nombre" before anything is created or fetched.
Descarga validarDescarga(const Cuenta& cuenta, const QJsonObject& pedido) {
    bool hayId = false, hayNombre = false;
    const QString id = textoDe(pedido, "id", std::nullopt, &hayId);
    const QString nombre = textoDe(pedido, "nombre", std::nullopt, &hayNombre);
    if (!hayId || !hayNombre) throw Fallo(kFaltaArchivo);
    if (!nombreValido(nombre)) throw Fallo(kNombreMalo);
    // The id is one path segment, every reserved character escaped: an id can never move the
    // request (and its bearer token) to another path or query of the service.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || tieneNulo(id)) {
        throw Fallo(kFaltaArchivo);
    }
    const QUrl direccion(cuenta.url + QStringLiteral("/api/files/download/") +
                             QString::fromLatin1(QUrl::toPercentEncoding(id)),
                         QUrl::StrictMode);
    if (!direccion.isValid() || direccion.scheme().isEmpty() || direccion.host().isEmpty()) {
        throw Fallo(kFaltaArchivo);
    }
    return Descarga{nombre, direccion};
}
}  // namespace

// ---------------------------------------------------------------- the component

EnMiMac::EnMiMac(Cuenta cuenta, CanalEnVivo& canalEnVivo, QObject* padre)
    : QObject(padre), canal(&canalEnVivo), cuenta_(std::move(cuenta)) {
    const QPointer<EnMiMac> yo(this);
    canalEnVivo.on(QStringLiteral("_conectado"), [yo](std::optional<QJsonValue>) {
        if (yo && yo->canal) yo->canal->emitir(QStringLiteral("mac:hola"), QJsonObject{});
    });
    canalEnVivo.emitir(QStringLiteral("mac:hola"), QJsonObject{});
    canalEnVivo.atender(QStringLiteral("mac:accion"), [yo](std::optional<QJsonValue> datos, Respondedor responder) {
        if (!yo) {
            responder(QJsonObject{{"ok", false}, {"error", QStringLiteral("pedido vacío")}});
            return;
        }
        yo->atender(std::move(datos), std::move(responder));
    });
}

void EnMiMac::atender(std::optional<QJsonValue> datos, Respondedor responder) {
    if (!datos || !datos->isObject()) {
        responder(QJsonObject{{"ok", false}, {"error", QStringLiteral("pedido vacío")}});
        return;
    }
    QPointer<EnMiMac> yo(this);
    Relevo::aTrabajador([yo, cuenta = cuenta_, pedido = datos->toObject(), responder = std::move(responder)] {
        QJsonObject respuesta;
        try {
            const std::optional<QString> ruta = hacer(cuenta, pedido);
            enPrincipal([yo] {
                if (yo && yo->alHacer) yo->alHacer();
            });
            respuesta = QJsonObject{{"ok", true}};
            if (ruta) respuesta.insert(QStringLiteral("ruta"), *ruta);
        } catch (const FalloZentu& e) {
            const QString texto = e.descripcion();
            Registro::escribir(QStringLiteral("[mac] no se pudo: ") + mostrable(texto));
            respuesta = QJsonObject{{"ok", false}, {"error", texto}};
        } catch (const std::exception& e) {
            // The library's own words are for the log; the service is told in the owner's language.
            const QString texto = QStringLiteral("error inesperado");
            Registro::escribir(QStringLiteral("[mac] no se pudo: ") + texto + QStringLiteral(" (") +
                               mostrable(QString::fromLocal8Bit(e.what())) + QStringLiteral(")"));
            respuesta = QJsonObject{{"ok", false}, {"error", texto}};
        } catch (...) {
            const QString texto = QStringLiteral("error inesperado");
            Registro::escribir(QStringLiteral("[mac] no se pudo: ") + texto);
            respuesta = QJsonObject{{"ok", false}, {"error", texto}};
        }
        responder(respuesta);
    }, &trabajadores());
}

std::optional<QString> EnMiMac::hacer(const Cuenta& cuenta, const QJsonObject& pedido) {
    const QString accion = textoDe(pedido, "accion");
    Registro::escribir(QStringLiteral("[mac] acción pedida: ") + mostrable(accion));

    if (accion == QLatin1String("abrir")) {
        comprobarDestino(cache() + QLatin1Char('/') + validarDescarga(cuenta, pedido).nombre);
        const QString ruta = bajar(cuenta, pedido, cache());
        // The service is told it opened only when an application took it.
        if (!abrirYEsperar(ruta))
            throw Fallo(QStringLiteral("ninguna aplicación de este equipo abre «") + mostrable(QFileInfo(ruta).fileName()) +
                        QStringLiteral("»"));
        return ruta;
    }
    if (accion == QLatin1String("guardar")) {
        const QString destino = textoDe(pedido, "destino", QStringLiteral("Descargas"));
        carpeta(destino, false);  // a blank destination is refused first
        const Descarga descarga = validarDescarga(cuenta, pedido);  // and a bad name before any folder is created
        comprobarDestino(carpeta(destino, false) + QLatin1Char('/') + descarga.nombre);
        const QString ruta = bajar(cuenta, pedido, carpeta(destino));
        alEscritorio([ruta](Escritorio& e) { e.mostrarEnCarpeta(ruta); });
        return conTilde(ruta);
    }
    if (accion == QLatin1String("url")) {
        bool presente = false;
        QString texto = textoDe(pedido, "url", std::nullopt, &presente);
        if (!presente) throw Fallo(kDireccionMala);
        texto.replace(kHostContenedor, kHostLocal);
        const QUrl url(texto, QUrl::StrictMode);
        // Only web addresses: a "file:", "javascript:" or custom-scheme link from the network
        // must not reach the desktop's handlers.
        const QString esquema = url.scheme().toLower();
        if (!url.isValid() || (esquema != QLatin1String("http") && esquema != QLatin1String("https")) ||
            url.host().isEmpty()) {
            throw Fallo(kDireccionMala);
        }
        alEscritorio([url](Escritorio& e) { e.abrirUrl(url); });
        return QString::fromUtf8(url.toEncoded());
    }
    if (accion == QLatin1String("mover") || accion == QLatin1String("copiar")) {
        return moverOCopiar(pedido, accion == QLatin1String("mover"));
    }
    throw Fallo(QStringLiteral("no sé hacer «") + accion + QStringLiteral("»"));
}

QString EnMiMac::moverOCopiar(const QJsonObject& pedido, bool mover) {
    const QString origenTexto = textoDe(pedido, "origen");
    const std::optional<QString> origen = encontrar(origenTexto);
    if (!origen) {
        throw Fallo(QStringLiteral("no encontré «") + mostrable(origenTexto) +
                    QStringLiteral("» en este equipo (busqué en Descargas, Escritorio y Documentos)"));
    }
    const QString destinoTexto = textoDe(pedido, "destino");
    const QString destino = carpeta(destinoTexto, false);

    // Checked before anything is created: the root, the home folder (or a folder above it) and a
    // folder that holds the destination are never moved or copied.
    const QFileInfo infoOrigen(*origen);
    const QString origenReal = infoOrigen.isSymLink() ? QDir::cleanPath(infoOrigen.absoluteFilePath()) : real(*origen);
    const QString casaReal = real(lugares().casa);
    if (origenReal == QLatin1String("/") || dentroDe(casaReal, origenReal)) {
        throw Fallo(QStringLiteral("no muevo ni copio «") + mostrable(origenTexto) +
                    QStringLiteral("»: es la raíz o tu carpeta personal"));
    }
    if (!infoOrigen.isSymLink() && infoOrigen.isDir() && dentroDe(real(destino), origenReal)) {
        throw Fallo(QStringLiteral("la carpeta de destino está dentro de «") + mostrable(origenTexto) +
                    QStringLiteral("»"));
    }
    const QString nombre = infoOrigen.fileName();
    if (!nombreValido(nombre)) throw Fallo(kNombreMalo);
    // Moving takes it out of where it was: a start-up file moved away is a change there too.
    if (mover) comprobarDestino(*origen);
    comprobarDestino(destino + QLatin1Char('/') + nombre, *origen);

    const QString carpetaFinal = carpeta(destinoTexto, true);
    const QString deseado = carpetaFinal + QLatin1Char('/') + nombre;
    // A whole copy beside its final place first, so a failure half-way leaves no partial file.
    auto copiarYColocar = [&](const char* clase) {
        const QString temporal = nombreTemporal(carpetaFinal, clase);
        try {
            copiarArbol(*origen, temporal, mover);
            return colocar(temporal, deseado);
        } catch (...) {
            borrarTemporal(temporal);
            throw;
        }
    };
    QString final;
    if (mover) {
        try {
            final = colocar(*origen, deseado);
        } catch (const ErrorArchivos& e) {
            if (e.numero() != EXDEV) throw;
            // Another file system: copy whole, place the copy, then remove the original.
            final = copiarYColocar("mover");
            const bool quitado = infoOrigen.isDir() && !infoOrigen.isSymLink() ? QDir(*origen).removeRecursively()
                                                                               : QFile::remove(*origen);
            if (!quitado) {
                throw ErrorArchivos(QStringLiteral("se copió a «") + conTilde(final) +
                                    QStringLiteral("» pero no se pudo quitar el original"));
            }
        }
    } else {
        final = copiarYColocar("copia");
    }
    alEscritorio([final](Escritorio& e) { e.mostrarEnCarpeta(final); });
    return conTilde(final);
}


QString EnMiMac::bajar(const Cuenta& cuenta, const QJsonObject& pedido, const QString& carpetaDestino) {
    const auto [nombre, direccion] = validarDescarga(cuenta, pedido);

    crearCarpeta(carpetaDestino);
    if (carpetaDestino == cache()) {
        // Opened files may be private: only the owner reads this folder.
        QFile::setPermissions(carpetaDestino, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The body goes straight to a hidden file beside its final place, so that the final step is a
    // rename and a failed download leaves nothing behind.
    const QString temporal = nombreTemporal(carpetaDestino, "descarga");
    QFile archivo(temporal);
    if (!archivo.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const int numero = errno;
        throw ErrorArchivos(QStringLiteral("no se pudo escribir en «") + conTilde(carpetaDestino) + QStringLiteral("»"),
                            numero ? numero : EACCES);
    }
    if (carpetaDestino == cache()) archivo.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    QNetworkAccessManager red;
    QNetworkRequest peticion(direccion);
    peticion.setTransferTimeout(120000);
    // The bearer token goes to the service's own origin only, also across redirects.
    peticion.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    peticion.setRawHeader("Authorization", "Bearer " + cuenta.token.toUtf8());
    QNetworkReply* respuesta = red.get(peticion);
    respuesta->setReadBufferSize(256 * 1024);

    QEventLoop bucle;
    std::optional<int> fallaEscritura;  // errno of a failed write
    qint64 escritos = 0;
    const auto estado = [respuesta] {
        const QVariant v = respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return v.isValid() ? v.toInt() : 0;
    };
    QObject::connect(respuesta, &QNetworkReply::readyRead, &bucle, [&] {
        const QByteArray trozo = respuesta->readAll();
        if (estado() != 200 || fallaEscritura) return;
        if (archivo.write(trozo) != trozo.size()) {
            fallaEscritura = errno ? errno : EIO;
            respuesta->abort();
            return;
        }
        escritos += trozo.size();
    });
    QObject::connect(respuesta, &QNetworkReply::finished, &bucle, &QEventLoop::quit);
    if (!respuesta->isFinished()) bucle.exec();
    if (estado() == 200 && !fallaEscritura) {
        const QByteArray resto = respuesta->readAll();
        if (archivo.write(resto) != resto.size()) fallaEscritura = errno ? errno : EIO;
        escritos += resto.size();
    }
    archivo.close();

    const int codigo = estado();
    const bool esHttp = respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const QNetworkReply::NetworkError error = respuesta->error();
    const QVariant largo = respuesta->header(QNetworkRequest::ContentLengthHeader);
    delete respuesta;

    try {
        if (fallaEscritura) throw ErrorArchivos(QStringLiteral("no se pudo escribir «") + nombre + QStringLiteral("»"), *fallaEscritura);
        if (esHttp && codigo != 200) {
            throw Fallo(QStringLiteral("el servidor no dio el archivo (") + QString::number(codigo) +
                        QStringLiteral(")"));
        }
        if (error != QNetworkReply::NoError) throw ErrorTransporte(descargaFallida(error));
        if (!esHttp) throw Fallo(QStringLiteral("el servidor no dio el archivo (0)"));
        // A body shorter than announced is a cut download, whatever the network layer said.
        if (largo.isValid() && largo.toLongLong() != escritos) {
            throw ErrorTransporte(QStringLiteral("la descarga se cortó"));
        }
    } catch (...) {
        QFile::remove(temporal);
        throw;
    }

    const QString deseado = carpetaDestino + QLatin1Char('/') + nombre;
    if (carpetaDestino == cache()) {
        // An earlier download of this name is replaced in one step (a folder there is not).
        if (::rename(nativo(temporal).constData(), nativo(deseado).constData()) != 0) {
            const int numero = errno;
            QFile::remove(temporal);
            throw ErrorArchivos(QStringLiteral("no se pudo poner «") + nombre + QStringLiteral("» en su sitio"),
                                numero);
        }
        return deseado;
    }
    try {
        return colocar(temporal, deseado);
    } catch (...) {
        QFile::remove(temporal);
        throw;
    }
}
