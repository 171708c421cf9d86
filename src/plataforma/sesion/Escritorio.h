#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QObject;

// The desktop's "open this" and "show this in its folder". Calls go to the desktop session (the
// default application of a file type, the browser, the file manager); they must be made on the
// main thread. Tests replace the implementation with `usar` so that no application is launched.
class Escritorio {
public:
    virtual ~Escritorio() = default;

    // Opens a local file with the application the desktop associates with its type. Which one
    // that is, is asked away from the main thread (it takes a moment, and up to seconds when the
    // desktop is slow); `listo` then gets on the main thread whether an application took the file
    // (false: none opens files of that type, and nothing was started). `listo` does not run once
    // `contexto` is gone.
    virtual void abrirArchivo(const QString& ruta, QObject* contexto, std::function<void(bool abierto)> listo);
    // The desktop entry that opens this file as the desktop's opener chooses it (the default
    // application of its type, or of a type it derives from), by its file name; none when no
    // application opens it; an empty name when xdg-mime did not answer within 15 s (some
    // application may). It asks xdg-mime, so it takes a moment; any thread may call it.
    virtual std::optional<QString> aplicacionPara(const QString& ruta);
    // Opens an address with the desktop's handler of its scheme (the browser for http/https).
    virtual bool abrirUrl(const QUrl& url);
    // Shows the file selected in a file-manager window (org.freedesktop.FileManager1.ShowItems);
    // when no file manager offers that, opens the folder that holds it.
    virtual bool mostrarEnCarpeta(const QString& ruta);

    // `aviso` runs on the main thread, while `contexto` lives, each time the desktop has been
    // asked to open something for the owner (a file in its program, an address in the browser, a
    // folder in the file manager): a window of ours that floats above the others lets the window
    // that comes then show above it.
    static void alAbrirParaElDueno(QObject* contexto, std::function<void()> aviso);

    static Escritorio& actual();
    // Installs another implementation (not owned); nullptr goes back to the desktop's.
    static void usar(Escritorio* otro);

protected:
    // Runs the `alAbrirParaElDueno` callbacks of the contexts still alive.
    static void abiertoParaElDueno();
};
