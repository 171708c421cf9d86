/*
 * Fetches chat attachments into a private cache folder under safe, length-limited names, then
 * opens them with the desktop or reveals launchers and scripts in the file manager. It also loads
 * pictures, decoding them on a worker thread, and decides which hosts a picture may be fetched
 * from. Every request goes through one shared network manager. A download runs bajar, then carpeta
 * and nombreArchivo when the first 200 data arrives, then an atomic commit. A picture runs carga,
 * then a DNS check for foreign hosts, then cargarCon, and the result comes back through the main
 * thread.
 */
#include "zentu/chat/Adjuntos.h"

#include "plataforma/sesion/Escritorio.h"
#include "plataforma/base/Registro.h"
#include "plataforma/base/Relevo.h"
#include "zentu/chat/TipoArchivo.h"

#include <QBuffer>
#include <QHostAddress>
#include <QHostInfo>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <memory>

namespace Adjuntos {
namespace {

// Created on first use and parented to the application object, so every request shares one manager
// that lives as long as the application.
QNetworkAccessManager& red() {
    static auto* nam = new QNetworkAccessManager(QCoreApplication::instance());
    return *nam;
}

// Leaves room in a 255-byte file name for the temporary suffix of the atomic write.
constexpr int kMaximoBytes = 200;

}  // namespace

// An existing folder also has its mode reset to 0700 on every call. A failure there gives an empty
// path, just as a missing cache location does.
QString carpeta() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return {};
    const QString ruta = cache + QStringLiteral("/zentu-adjuntos");
    const QFileInfo info(ruta);
    // A symlink is refused even when it points to a folder, so files cannot be written somewhere
    // else through it.
    if (info.isSymLink() || (info.exists() && !info.isDir())) return {};
    if (!info.exists() && !QDir().mkpath(ruta)) return {};
    if (!QFile::setPermissions(ruta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return {};
    return ruta;
}

// For example, "a/b" with a zero-width space before ".txt" (a format character) becomes "a-b.txt".
// A name made only of spaces becomes "Archivo".
QString nombreSeguro(const QString& nombre) {
    QString n;
    n.reserve(nombre.size());
    for (const QChar c : nombre) {
        if (c == QLatin1Char('/'))
            n += QLatin1Char('-');
        else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            n += c;
    }
    if (n.trimmed().isEmpty() || n == QLatin1String(".") || n == QLatin1String("..")) return QStringLiteral("Archivo");
    // The limit counts UTF-8 bytes, because file systems limit names in bytes, not characters.
    if (n.toUtf8().size() <= kMaximoBytes) return n;
    // Shortened in the middle of the stem, the extension kept.
    const QString ext = TipoArchivo::extension(n);
    // An extension longer than 20 bytes is not kept, so such a name is simply cut from its end.
    const QString cola = ext.isEmpty() || ext.toUtf8().size() > 20 ? QString() : QLatin1Char('.') + ext;
    QString raiz = n.left(n.size() - cola.size());
    // For example, 250 "a" plus ".pdf" loses one character per pass until 196 "a" plus ".pdf" is
    // left, 200 bytes. If a chop leaves a lone high surrogate, that is dropped too, so no half
    // pair remains.
    while (!raiz.isEmpty() && (raiz + cola).toUtf8().size() > kMaximoBytes) {
        raiz.chop(1);
        if (!raiz.isEmpty() && raiz.back().isHighSurrogate()) raiz.chop(1);
    }
    return raiz + cola;
}

// Parameters are stripped from the type, so "image/png; x=y" gives "image/png" and "foto" becomes
// "foto.png". The suffix is added only if the result still fits in kMaximoBytes.
QString nombreArchivo(const QString& nombre, const QString& tipoMime) {
    QString n = nombreSeguro(nombre);
    const QString tipo = tipoMime.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (!TipoArchivo::extension(n).isEmpty() || tipo.isEmpty() || tipo == QLatin1String("application/octet-stream"))
        return n;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(tipo);
    if (!mime.isValid() || mime.preferredSuffix().isEmpty()) return n;
    const QString conExtension = n + QLatin1Char('.') + mime.preferredSuffix();
    return conExtension.toUtf8().size() <= kMaximoBytes ? conExtension : n;
}

bool esEjecutable(const QString& ruta) {
    static const char* const tipos[] = {
        "application/x-desktop",       "application/x-shellscript",      "application/x-executable",
        "application/x-sharedlib",     "application/x-pie-executable",   "application/x-ms-dos-executable",
        "application/x-msdownload",    "application/vnd.appimage",       "application/x-perl",
        "text/x-python",               "text/x-python3",                 "application/x-ruby",
        "application/x-java-archive",  "application/x-csh",              "application/x-desktop-entry",
        "application/x-executable-script",
    };
    const QMimeDatabase db;
    // Both the name-based and the content-based guesses are checked, so a script with a
    // harmless-looking extension is still caught by its content. inherits() also matches subtypes
    // of the listed types.
    for (const QMimeType& m : {db.mimeTypeForFile(ruta), db.mimeTypeForFile(ruta, QMimeDatabase::MatchContent)}) {
        for (const char* t : tipos)
            if (m.inherits(QString::fromLatin1(t))) return true;
    }
    // Any file neither guess flags still counts as executable when its permission bits say so.
    return QFileInfo(ruta).isExecutable();
}

void bajar(const QUrl& url, const QString& nombre, QObject* contexto,
           std::function<void(QString)> listo) {
    QPointer<QObject> vivo(contexto);
    const auto terminar = [vivo, listo](const QString& ruta) {
        if (vivo && listo) listo(ruta);
    };
    // The callback runs before bajar returns here, unlike every other outcome.
    if (!url.isValid()) {
        Registro::escribir(QStringLiteral("[chat] no se pudo bajar el adjunto"));
        terminar(QString());
        return;
    }
    QNetworkRequest pedido(url);
    // Redirects are followed, except from https to http.
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* r = red().get(pedido);
    // The body goes straight to a temporary file beside its final name and replaces that name
    // only once complete.
    auto archivo = std::make_shared<std::unique_ptr<QSaveFile>>();
    auto fallida = std::make_shared<bool>(false);
    auto escrito = std::make_shared<qint64>(0);
    const auto estado = [r] { return r->attribute(QNetworkRequest::HttpStatusCodeAttribute); };
    // The file opens only once headers are known, because Content-Type decides the extension. Once
    // it fails, it is not tried again.
    const auto abrirArchivo = [r, nombre, archivo, fallida] {
        if (*archivo || *fallida) return;
        const QString dir = carpeta();
        if (dir.isEmpty()) {
            *fallida = true;
            return;
        }
        const QString tipo = r->header(QNetworkRequest::ContentTypeHeader).toString();
        auto f = std::make_unique<QSaveFile>(dir + QLatin1Char('/') + nombreArchivo(nombre, tipo));
        if (!f->open(QIODevice::WriteOnly)) {
            *fallida = true;
            return;
        }
        *archivo = std::move(f);
    };
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, estado, abrirArchivo, archivo, fallida, escrito] {
        const QByteArray trozo = r->readAll();
        // The body is read before the status check, so a non-200 body is drained and discarded and
        // never reaches disk.
        if (estado().toInt() != 200) return;
        abrirArchivo();
        if (!*archivo) return;
        // escrito counts bytes received even after a short write, so the length check below
        // compares against everything the server sent.
        if ((*archivo)->write(trozo) != trozo.size()) *fallida = true;
        *escrito += trozo.size();
    });
    QObject::connect(r, &QNetworkReply::finished, r, [r, estado, abrirArchivo, archivo, fallida, escrito, terminar] {
        r->deleteLater();
        const QVariant codigo = estado();
        const QVariant largo = r->header(QNetworkRequest::ContentLengthHeader);
        // For example, with Content-Length 1000, 600 bytes seen in readyRead and 400 still
        // buffered, 600 + 400 = 1000, so the reply is complete. Without a length header, only the
        // error and the status are checked.
        const bool completa = r->error() == QNetworkReply::NoError && codigo.isValid() && codigo.toInt() == 200 &&
                              (!largo.isValid() || largo.toLongLong() == *escrito + r->bytesAvailable());
        if (!completa) {
            // cancelWriting drops the temporary file, so an older file of the final name stays as
            // it was.
            if (*archivo) (*archivo)->cancelWriting();
            archivo->reset();
            Registro::escribir(QStringLiteral("[chat] no se pudo bajar el adjunto"));
            terminar(QString());
            return;
        }
        const QByteArray resto = r->readAll();
        // Opened again here because a body that never raised readyRead, such as an empty one, has
        // no file yet. Commit then creates the file, empty if the body was.
        abrirArchivo();
        if (*archivo && !resto.isEmpty() && (*archivo)->write(resto) != resto.size()) *fallida = true;
        if (*fallida || !*archivo || !(*archivo)->commit()) {
            if (*archivo) (*archivo)->cancelWriting();
            archivo->reset();
            Registro::escribir(QStringLiteral("[chat] no se pudo guardar el adjunto"));
            terminar(QString());
            return;
        }
        const QString ruta = (*archivo)->fileName();
        // The QSaveFile is closed before its permissions are narrowed.
        archivo->reset();
        // A customer's file is the owner's alone, whatever the umask made of it.
        QFile::setPermissions(ruta, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        terminar(ruta);
    });
}

void abrir(const ChatZentu::Adjunto& adjunto, QObject* contexto, std::function<void(QString)> sinPrograma) {
    QPointer<QObject> vivo(contexto);
    QObject* app = QCoreApplication::instance();
    // The application is the download's context, so the download and the open go on after contexto
    // dies. Only sinPrograma is guarded by vivo.
    bajar(adjunto.url, adjunto.nombre, app, [app, vivo, sinPrograma](const QString& ruta) {
        // An empty path means bajar has already logged the failure, so nothing is opened.
        if (ruta.isEmpty()) return;
        if (esEjecutable(ruta)) {
            Escritorio::actual().mostrarEnCarpeta(ruta);
            return;
        }
        Escritorio::actual().abrirArchivo(ruta, app, [ruta, vivo, sinPrograma](bool abierto) {
            if (abierto) return;
            Registro::escribir(QStringLiteral("[chat] ninguna aplicación de este equipo abre «") +
                               QFileInfo(ruta).fileName() + QStringLiteral("»"));
            if (vivo && sinPrograma) sinPrograma(ruta);
        });
    });
}

namespace {
void cargarCon(const QUrl& url, QNetworkRequest::RedirectPolicy redirecciones, QSize cubrir, QObject* dueno,
               std::function<void(QImage)> listo) {
    QPointer<QObject> vivo(dueno);
    // The result always travels to the main thread first, and the owner's liveness is checked
    // there, not on the worker.
    auto entregar = [vivo, listo](QImage img) {
        Relevo::aPrincipal([vivo, listo, img = std::move(img)] {
            if (vivo) listo(img);
        });
    };
    // An empty ruta means decoding from the bytes in datos; otherwise the file at ruta is read
    // directly.
    auto decodificar = [cubrir, entregar](QByteArray datos, QString ruta) {
        Relevo::aTrabajador([cubrir, entregar, datos = std::move(datos), ruta] {
            QBuffer buffer;
            QImageReader lector;
            if (ruta.isEmpty()) {
                buffer.setData(datos);
                buffer.open(QIODevice::ReadOnly);
                lector.setDevice(&buffer);
            } else {
                lector.setFileName(ruta);
            }
            lector.setAutoTransform(true);
            const QSize tam = lector.size();
            if (tam.isValid() && !tam.isEmpty() && !cubrir.isEmpty()) {
                // The image is scaled down only, by the larger ratio, so it still covers cubrir.
                // For example, 4000x3000 into 400x200 gives f = max(0.1, 0.067) = 0.1, so the
                // result is 400x300.
                const double f = std::max(double(cubrir.width()) / tam.width(), double(cubrir.height()) / tam.height());
                if (f < 1) lector.setScaledSize(QSize(std::max(1, int(std::ceil(tam.width() * f))),
                                                      std::max(1, int(std::ceil(tam.height() * f)))));
            }
            // read() gives a null image for data that is not a picture, and that null image is
            // delivered as the failure.
            entregar(lector.read());
        });
    };
    if (url.isLocalFile()) {
        decodificar({}, url.toLocalFile());
        return;
    }
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        entregar({});
        return;
    }
    QNetworkRequest pedido(url);
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirecciones);
    QNetworkReply* r = red().get(pedido);
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [r](qint64 recibidos, qint64) {
        // Aborting ends the reply with an error, so finished delivers a null image.
        if (recibidos > kMaximoImagen) r->abort();
    });
    QObject::connect(r, &QNetworkReply::finished, r, [r, decodificar, entregar] {
        r->deleteLater();
        const int estado = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (r->error() != QNetworkReply::NoError || estado != 200) {
            entregar({});
            return;
        }
        decodificar(r->readAll(), {});
    });
    // A bubble that goes away takes its downloads with it.
    if (dueno) QObject::connect(dueno, &QObject::destroyed, r, &QNetworkReply::abort);
}
}  // namespace

void cargarImagen(const QUrl& url, QSize cubrir, QObject* dueno, std::function<void(QImage)> listo) {
    cargarCon(url, QNetworkRequest::NoLessSafeRedirectPolicy, cubrir, dueno, std::move(listo));
}

// Text that parses as an address is judged as an address. A name without any dot, such as "nas",
// is taken as local.
bool esLocal(const QString& nombre) {
    const QString host = nombre.toLower();
    const QHostAddress direccion(host);
    if (!direccion.isNull()) return esLocal(direccion);
    // Names that only this computer or its own network answer.
    return host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
           host.endsWith(QLatin1String(".local")) || host.endsWith(QLatin1String(".internal")) ||
           host.endsWith(QLatin1String(".lan")) || host.endsWith(QLatin1String(".home.arpa")) || !host.contains(u'.');
}

bool esLocal(const QHostAddress& a) {
    bool mapeada = false;
    const quint32 v4 = a.toIPv4Address(&mapeada);
    if (mapeada || a.protocol() == QAbstractSocket::IPv4Protocol) {
        const auto en = [v4](quint32 red, int bits) { return (v4 >> (32 - bits)) == (red >> (32 - bits)); };
        // The prefixes are 0/8, 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16, 100.64/10 and
        // 224/4, plus the broadcast address.
        return en(0x00000000, 8) || en(0x0A000000, 8) || en(0x7F000000, 8) || en(0xA9FE0000, 16) ||
               en(0xAC100000, 12) || en(0xC0A80000, 16) || en(0x64400000, 10) || en(0xE0000000, 4) || v4 == 0xFFFFFFFF;
    }
    return a.isLoopback() || a.isLinkLocal() || a.isSiteLocal() || a.isUniqueLocalUnicast() || a.isMulticast() ||
           a == QHostAddress(QHostAddress::AnyIPv6);
}

Carga carga(const ChatZentu::Adjunto& adjunto) {
    // An attachment marked propio is loaded at once whatever its scheme; a non-http(s) address
    // then simply yields a null image in cargarCon.
    if (adjunto.url.isLocalFile() || adjunto.propio) return Carga::ahora;
    const QString esquema = adjunto.url.scheme().toLower();
    if (!adjunto.url.isValid() || (esquema != QLatin1String("http") && esquema != QLatin1String("https")))
        return Carga::nunca;
    // Only the host as written is checked here. A name's resolved addresses are checked later, in
    // cargarImagen.
    return esLocal(adjunto.url.host()) ? Carga::nunca : Carga::alPedir;
}

// Carga::ahora needs no placeholder text, so it gets an empty one.
QString textoCarga(const ChatZentu::Adjunto& adjunto, Carga c) {
    const QString host = adjunto.url.host();
    if (c == Carga::alPedir) return QStringLiteral("Imagen de %1. Púlsala para cargarla.").arg(host);
    if (c == Carga::nunca)
        return host.isEmpty() ? QStringLiteral("Imagen con una dirección no válida: no se carga.")
                              : QStringLiteral("Imagen en %1, una dirección de tu red: no se carga.").arg(host);
    return {};
}

void cargarImagen(const ChatZentu::Adjunto& adjunto, QSize cubrir, QObject* dueno, std::function<void(QImage)> listo) {
    const Carga c = carga(adjunto);
    if (c == Carga::ahora) {
        cargarCon(adjunto.url,
                  adjunto.url.isLocalFile() ? QNetworkRequest::NoLessSafeRedirectPolicy
                                            : QNetworkRequest::SameOriginRedirectPolicy,
                  cubrir, dueno, std::move(listo));
        return;
    }
    if (c == Carga::nunca) {
        // Even a refusal arrives later, on the main thread, so listo never runs inside this call.
        Relevo::aPrincipal([vivo = QPointer<QObject>(dueno), listo] {
            if (vivo) listo({});
        });
        return;
    }
    // A name may lead into the owner's network as surely as an address: it is looked up first.
    QPointer<QObject> vivo(dueno);
    const QUrl url = adjunto.url;
    QHostInfo::lookupHost(url.host(), dueno, [vivo, url, cubrir, listo](const QHostInfo& info) {
        if (!vivo) return;
        const QList<QHostAddress> direcciones = info.addresses();
        // A failed lookup, an empty answer or any one local address among several blocks the
        // picture.
        const bool local = info.error() != QHostInfo::NoError || direcciones.isEmpty() ||
                           std::any_of(direcciones.begin(), direcciones.end(),
                                       [](const QHostAddress& a) { return esLocal(a); });
        if (local) {
            Registro::escribir(QStringLiteral("[chat] imagen no cargada: ") + url.host() +
                               QStringLiteral(" lleva a una dirección de tu red"));
            return listo({});
        }
        // Redirects are not followed, so a redirect cannot lead to a host that was never checked.
        // A 3xx reply is not 200 and yields a null image.
        cargarCon(url, QNetworkRequest::ManualRedirectPolicy, cubrir, vivo.data(), listo);
    });
}

}  // namespace Adjuntos
