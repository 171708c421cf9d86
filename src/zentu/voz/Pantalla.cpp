/*
 * Takes the screenshot the agent asks for, saves it as a JPEG in a private folder and returns its
 * path, throwing Error with a Fallo or a message on failure. On Wayland, the portal is asked for
 * the whole screen while the app's windows are taken out of view. Otherwise, a worker thread talks
 * to X11 and picks the front window of another process, or the screen under the pointer. Both
 * roads size the image with tamCaptura and write it with guardar off the main thread, through
 * lanzar and Hilo. loPide separately tells from a phrase whether it asks for the screen to be
 * seen.
 */
#include "zentu/voz/Pantalla.h"

#include "plataforma/captura/CapturaPantalla.h"
#include "plataforma/base/CarpetaPrivada.h"
#include "plataforma/sesion/Privacidad.h"
#include "plataforma/base/Registro.h"
#include "plataforma/ventanas/FueraDeLaFoto.h"
#include "compartido/Permisos.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QCoroSignal>
#include <QCoroThread>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <algorithm>
#include <cmath>
#include <memory>

// A Fallo outside the cases listed returns an empty string.
QString Pantalla::descripcion(Fallo fallo) {
    switch (fallo) {
    case Fallo::sinPermiso: return QStringLiteral("Falta el permiso de grabación de pantalla.");
    case Fallo::nada: return QStringLiteral("No encontré qué capturar en la pantalla.");
    case Fallo::sinCaptura: return QStringLiteral("No se pudo capturar la pantalla: este escritorio no ofrece capturas.");
    }
    return {};
}

// The name has one-second resolution. A second capture in the same second gets the same name, and
// the Truncate open in guardar replaces the first file.
QString Pantalla::nombreArchivo(const QDateTime& local) {
    return QStringLiteral("Pantalla ") + local.toString(QStringLiteral("yyyy-MM-dd 'a las' HH.mm.ss")) +
           QStringLiteral(".jpg");
}

QSize Pantalla::tamCaptura(QSize puntos) {
    const int lado = std::max(puntos.width(), puntos.height());
    if (lado <= 0) return {};
    // The longer side goes to 1600, never above twice the size. 1920×1080 gives s = 0.833 and
    // 1600×900; 500×300 would give 3.2, capped to 2, so 1000×600.
    const double s = std::min(1600.0 / lado, 2.0);
    return QSize(int(puntos.width() * s), int(puntos.height() * s));
}

std::optional<Pantalla::Eleccion> Pantalla::elegir(CapturaPantalla& x, int64_t miPid, const std::vector<QRect>& pantallas,
                                                   bool soloPantalla) {
    // With soloPantalla, the front window is skipped and only a screen is picked.
    const auto frente = soloPantalla ? std::nullopt : x.pidDelFrente();
    // A front window that belongs to this process is never chosen.
    if (frente && *frente != miPid) {
        if (const auto lista = x.ventanas()) {
            for (const auto& v : *lista) {
                if (v.pid != *frente) continue;
                // The first window of that process in list order that is larger than 120×80 wins;
                // smaller ones, such as tooltips, are passed over.
                if (v.marco.width() > 120 && v.marco.height() > 80) return Eleccion{v.id, v.marco};
            }
        }
    }
    if (pantallas.empty()) return std::nullopt;
    const QPoint p = x.puntero();
    for (const QRect& r : pantallas)
        if (r.contains(p)) return Eleccion{std::nullopt, r};
    // A pointer on no listed screen falls back to the first, which capturar lists as the primary.
    return Eleccion{std::nullopt, pantallas.front()};
}

QString Pantalla::guardar(const QImage& imagen, QSize puntos, bool ventana, const QString& carpeta,
                          const QDateTime& local) {
    const QSize tam = tamCaptura(puntos);
    if (imagen.isNull() || tam.isEmpty()) throw Error(Fallo::nada);
    // The image is stretched to tam exactly, whatever its pixel size, so device pixels end up at
    // the size derived from points.
    const QImage escalada = imagen.scaled(tam, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter escritor(&buffer, "jpeg");
    escritor.setQuality(72);
    if (!escritor.write(escalada)) throw Error(Fallo::nada);
    const QString ruta = carpeta + QLatin1Char('/') + nombreArchivo(local);
    QFile archivo(ruta);
    // A failed open, a short write or a failed flush all throw, with the file's error string.
    if (!archivo.open(QIODevice::WriteOnly | QIODevice::Truncate) || archivo.write(jpeg) != jpeg.size() ||
        !archivo.flush())
        throw Error(QStringLiteral("No se pudo guardar la captura: %1").arg(archivo.errorString()));
    archivo.close();
    Registro::escribir(QStringLiteral("[pantalla] captura %1×%2 · %3 KB · %4")
                           .arg(tam.width())
                           .arg(tam.height())
                           .arg(jpeg.size() / 1024)
                           .arg(ventana ? QStringLiteral("ventana activa") : QStringLiteral("pantalla entera")));
    return ruta;
}

QString Pantalla::capturarCon(CapturaPantalla& x, int64_t miPid, const std::vector<QRect>& pantallas,
                              const QString& carpeta, const QDateTime& local) {
    // The capturer's own failure is thrown before anything is chosen.
    if (const auto fallo = x.fallo()) throw Error(*fallo);
    const auto eleccion = elegir(x, miPid, pantallas);
    if (!eleccion) throw Error(Fallo::nada);
    if (eleccion->ventana) {
        const QImage imagen = x.ventana(*eleccion->ventana);
        if (!imagen.isNull()) return guardar(imagen, eleccion->zona.size(), true, carpeta, local);
        // A window the server will not read whole (partly off the screen): the screen instead.
    }
    // The second pick ignores windows and finds the screen under the pointer.
    const auto pantalla = elegir(x, miPid, pantallas, true);
    if (!pantalla) throw Error(Fallo::nada);
    const QImage imagen = x.zona(pantalla->zona, miPid);
    if (imagen.isNull()) throw Error(QStringLiteral("No se pudo leer la imagen de la pantalla."));
    return guardar(imagen, pantalla->zona.size(), false, carpeta, local);
}

namespace {

// Work on a thread of its own; the caller awaits the thread's end, then reads the outcome.
// (A plain function: GCC 12 mishandles closures passed into a coroutine's frame.)
struct Hilo {
    std::unique_ptr<QThread> hilo;
    std::shared_ptr<std::optional<QString>> resultado = std::make_shared<std::optional<QString>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();

    // Only meaningful once the thread has finished: the worker's exception is rethrown on the
    // caller's side, and with no result the value is an empty string.
    QString valor() const {
        if (*error) std::rethrow_exception(*error);
        return resultado->value_or(QString());
    }
};

Hilo lanzar(std::function<QString()> trabajo) {
    Hilo h;
    // The closure holds its own references to the result and error slots, so the worker writes
    // where the Hilo later reads.
    h.hilo.reset(QThread::create([trabajo = std::move(trabajo), r = h.resultado, e = h.error] {
        try {
            r->emplace(trabajo());
        } catch (...) {
            *e = std::current_exception();
        }
    }));
    h.hilo->start();
    return h;
}

}  // namespace

QCoro::Task<QString> Pantalla::capturar() {
    // When permission is not granted, the error is sinPermiso if screen capture was ever offered,
    // else sinCaptura.
    if (!co_await Permiso::probarPantalla())
        throw Error(Permiso::pantallaOfrecida() ? Fallo::sinPermiso : Fallo::sinCaptura);
    QString motivo;
    const auto carpeta = CarpetaPrivada::ruta(&motivo);
    if (!carpeta) throw Error(QStringLiteral("No se pudo guardar la captura: %1").arg(motivo));
    // The time is taken once, before capturing, so the file name shows when the screenshot was
    // asked for.
    const QDateTime local = QDateTime::currentDateTime();

    if (Privacidad::actual().sesion() == Privacidad::Sesion::wayland) {
        CapturaPantalla::DelPortal r;
        {
            // The portal shows the screen as the compositor paints it: our windows are taken out
            // of it first, as the X11 road leaves them out, and come back however it answers.
            FueraDeLaFoto fuera;
            // Waits at most 1 s, in 10 ms steps, for the windows to settle out of view, then asks
            // the portal anyway.
            const QDeadlineTimer limite(1000);
            while (!fuera.asentado() && !limite.hasExpired()) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            // Inside the block, so fuera is destroyed and the windows return whatever the portal
            // answers.
            r = co_await CapturaPantalla::portal();
        }
        if (r.negado) throw Error(Fallo::sinPermiso);
        if (r.sinPortal) {
            // Marks capture as not offered, so a later failed permission check reports sinCaptura
            // rather than sinPermiso.
            Permiso::ponerPantallaOfrecida(false);
            throw Error(Fallo::sinCaptura);
        }
        if (!r.error.isEmpty()) throw Error(QStringLiteral("No se pudo capturar la pantalla: ") + r.error);
        const QImage imagen = r.imagen;
        const QString destino = *carpeta;
        // The portal gives device pixels of the whole screen; its size in points is the screen's.
        QSize puntos = imagen.size();
        // Device pixels divided by the primary screen's ratio: 3840×2160 at ratio 2 gives
        // 1920×1080 points, and so a 1600×900 file.
        if (QScreen* s = QGuiApplication::primaryScreen(); s && s->devicePixelRatio() > 0)
            puntos = (QSizeF(imagen.size()) / s->devicePixelRatio()).toSize();
        Hilo h = lanzar([imagen, puntos, destino, local] { return guardar(imagen, puntos, false, destino, local); });
        // Waits for the worker without blocking the main thread; only then is the result read.
        co_await qCoro(h.hilo.get()).waitForFinished();
        co_return h.valor();
    }

    // Screens are Qt's to list; everything else talks to the X server from the worker.
    std::vector<QRect> pantallas;
    if (QScreen* principal = QGuiApplication::primaryScreen()) pantallas.push_back(principal->geometry());
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen()) pantallas.push_back(s->geometry());
    // The primary first keeps the fallback; the order of the rest decides which one contains
    // the pointer first, as listed.
    const int64_t miPid = QCoreApplication::applicationPid();
    const QString destino = *carpeta;
    Hilo h = lanzar([pantallas, miPid, destino, local] {
        // The X11 capturer is created and used only on the worker thread.
        const auto x = CapturaPantalla::x11();
        return capturarCon(*x, miPid, pantallas, destino, local);
    });
    co_await qCoro(h.hilo.get()).waitForFinished();
    co_return h.valor();
}

bool Pantalla::loPide(const QString& texto) {
    // Lower case, then accents folded away: NFD and the combining marks dropped.
    const QString descompuesto = texto.toLower().normalized(QString::NormalizationForm_D);
    QString plano;
    plano.reserve(descompuesto.size());
    for (const QChar c : descompuesto)
        if (c.category() != QChar::Mark_NonSpacing) plano.append(c);
    // Compiled once, on the first call, and shared by every later call.
    static const std::vector<QRegularExpression> patrones = [] {
        const char* const fuentes[] = {
            R"(\b(mira|miras|mirar|mirame|ve|ves|ver|verme|vea|revisa|revisar|fijate|lee|leer|chequea|analiza)\b.{0,40}\bpantalla\b)",
            R"(\bpantalla\b.{0,30}\b(ves|mira|ver|tengo|esta|aparece|sale)\b)",
            R"(\bque (ves|tengo) (aqui|aca|abierto|en frente|delante)\b)",
            R"(\b(mira|ve|fijate en|revisa) (esto|esta ventana|lo que tengo abierto|lo que estoy viendo)\b)",
        };
        std::vector<QRegularExpression> r;
        for (const char* f : fuentes)
            r.emplace_back(QString::fromUtf8(f), QRegularExpression::UseUnicodePropertiesOption);
        return r;
    }();
    // No line terminator joins words across lines.
    static const QRegularExpression saltos(QStringLiteral("[\\r\\x{2028}\\x{2029}\\x{85}]"));
    // The other line terminators become "\n", so no gap in the patterns runs from one line into
    // the next.
    plano.replace(saltos, QStringLiteral("\n"));
    return std::any_of(patrones.begin(), patrones.end(),
                       [&](const QRegularExpression& p) { return p.match(plano).hasMatch(); });
}
