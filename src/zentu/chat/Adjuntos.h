#pragma once

#include "zentu/chat/ChatZentu.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>

class QHostAddress;
class QObject;

// Opening an attachment the owner clicks: the file is fetched from the service (its address
// carries the token), written under its own name into the user's private attachments folder and
// handed to the desktop's default application. Launchers and scripts are shown in the file
// manager instead of being run. Main thread only; the download itself does not block.
namespace Adjuntos {

// "zentu-adjuntos" in the user's cache folder, mode 0700, made on demand; empty when it cannot
// be made or is not a plain folder of ours.
QString carpeta();

// The attachment's name as a file name that stays inside the folder: "/" becomes "-", control
// characters go, an empty name, "." or ".." becomes "Archivo", and a long one is shortened
// keeping its extension.
QString nombreSeguro(const QString& nombre);

// The file name for a download: the safe name, plus the extension of the reply's MIME type when
// the name has none and the type has a known one.
QString nombreArchivo(const QString& nombre, const QString& tipoMime);

// Whether the desktop would run the file rather than show it: desktop entries, shell and other
// scripts, executables.
bool esEjecutable(const QString& ruta);

// Fetches `url` into the folder. `listo` gets the file's path, or an empty text when the reply
// was not a complete 200 or the file could not be written; then an older file of that name is untouched
// and nothing partial is left. `listo` does not run once `contexto` is gone.
void bajar(const QUrl& url, const QString& nombre, QObject* contexto,
           std::function<void(QString)> listo);

// Downloads the attachment and opens it (or shows it in its folder when it is a launcher or a
// script). A failed download logs "[chat] no se pudo bajar el adjunto" and opens nothing. When no
// application of this computer opens the file, `sinPrograma` gets its path, on the main thread,
// unless `contexto` is gone by then; the download and the open go on without it.
void abrir(const ChatZentu::Adjunto& adjunto, QObject* contexto = nullptr,
           std::function<void(QString ruta)> sinPrograma = {});

// Fetches a picture (a web or a local address) and decodes it away from the main thread, scaled
// down so that it still covers `cubrir`. `listo` runs on the main thread with the image (null
// when it could not be loaded: not http(s) or a local file, a reply other than a complete 200,
// more than kMaximoImagen bytes, or data that is not a picture), unless `dueno` is gone by then;
// a download goes away with its `dueno`. Nothing is kept: each call fetches again.
inline constexpr qint64 kMaximoImagen = 64 * 1024 * 1024;
void cargarImagen(const QUrl& url, QSize cubrir, QObject* dueno, std::function<void(QImage)> listo);

// When a message's picture is fetched: at once from the service's own address (or a file of this
// computer); from another host only when the owner asks, since fetching tells that host the owner
// read the message; never from a loopback, private or link-local address the service does not
// own, which would reach into the owner's network.
enum class Carga { ahora, alPedir, nunca };
Carga carga(const ChatZentu::Adjunto& adjunto);
// Whether `host` (a name or an address) is this computer or on its local network.
bool esLocal(const QString& host);
bool esLocal(const QHostAddress& direccion);
// What a picture's placeholder says when it waits for the owner, or will not be fetched.
QString textoCarga(const ChatZentu::Adjunto& adjunto, Carga c);
// Fetches the picture of `adjunto` (which `carga` does not refuse): as cargarImagen, and for
// another host only once its name is known not to lead into the local network, and without
// following redirects; the service's own pictures follow redirects on its own address only.
void cargarImagen(const ChatZentu::Adjunto& adjunto, QSize cubrir, QObject* dueno, std::function<void(QImage)> listo);

}  // namespace Adjuntos
