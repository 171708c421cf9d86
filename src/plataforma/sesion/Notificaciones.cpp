/*
 * Posts desktop notifications through the session bus's notification server and turns the server's
 * signals back into answers about our own identifiers. `publicar` runs posts one at a time by turn
 * number, so a replacement always finds the server id of the post before it. `retirar` and the
 * three signal slots all work on `porIdentificador_` (our identifier to the server id) and
 * `entregas_` (server id to what the answer hands back). `enCamino_` and `retirados_` let a
 * withdrawal reach a post whose reply has not come yet. The server's capabilities and name are
 * asked for once and kept after the first answer.
 */
#include "plataforma/sesion/Notificaciones.h"

#include "plataforma/base/CarpetaPrivada.h"
#include "plataforma/base/Registro.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QPointer>
#include <QProcess>
#include <QVariantMap>
#include <QCoroDBus>
#include <QCoroSignal>

namespace {

const QString kRuta = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterfaz = QStringLiteral("org.freedesktop.Notifications");
const QString kEnLinea = QStringLiteral("inline-reply");
// The bus's own "no time-out" (its infinite wait).
constexpr int kSinPlazo = 0x7fffffff;

QString escapar(const QString& texto) { return texto.toHtmlEscaped(); }

const QString kIcono = QStringLiteral("ai.zentu.voz");

// Whether the install put the icon where the desktop's icon theme finds it.
bool iconoInstalado() {
    for (const QString& datos : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        if (QFileInfo::exists(datos + QStringLiteral("/pixmaps/") + kIcono + QStringLiteral(".png"))) return true;
        QDirIterator tamanos(datos + QStringLiteral("/icons/hicolor"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (tamanos.hasNext()) {
            const QString apps = tamanos.next() + QStringLiteral("/apps/") + kIcono;
            if (QFileInfo::exists(apps + QStringLiteral(".svg")) || QFileInfo::exists(apps + QStringLiteral(".png")))
                return true;
        }
    }
    return false;
}

}  // namespace

Notificaciones::Notificaciones(QString servicio, QObject* padre) : QObject(padre), servicio_(std::move(servicio)) {
    auto bus = QDBusConnection::sessionBus();
    // Signals are matched on the service name, path and interface, so bubbles of other programs on
    // the same server also arrive here; the slots drop every id that is not in `entregas_`.
    bus.connect(servicio_, kRuta, kInterfaz, QStringLiteral("ActionInvoked"), this,
                SLOT(accionInvocada(uint, QString)));
    bus.connect(servicio_, kRuta, kInterfaz, QStringLiteral("NotificationReplied"), this,
                SLOT(respondida(uint, QString)));
    bus.connect(servicio_, kRuta, kInterfaz, QStringLiteral("NotificationClosed"), this,
                SLOT(cerrada(uint, uint)));
}

Notificaciones::~Notificaciones() = default;

Notificaciones& Notificaciones::centro() {
    static Notificaciones* unica = new Notificaciones();  // lives as long as the process
    return *unica;
}

void Notificaciones::registrarCategorias(std::vector<Categoria> categorias) { categorias_ = std::move(categorias); }

QString Notificaciones::icono() {
    if (iconoInstalado()) return kIcono;
    // Only a GUI application has a window icon; a core-only application gets a null icon and falls
    // back to the theme name.
    const QIcon propio = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::windowIcon() : QIcon();
    if (propio.isNull()) return kIcono;
    // Written once for each picture the program shows as its icon.
    static qint64 escrito = 0;
    static QString ruta;
    // The picture is written again only when the window icon's cache key changes or the file
    // written before has gone.
    if (escrito == propio.cacheKey() && QFileInfo::exists(ruta)) return ruta;
    QString motivo;
    const auto carpeta = CarpetaPrivada::ruta(&motivo);
    if (!carpeta) {
        Registro::escribir(QStringLiteral("[avisos] sin carpeta para el icono: ") + motivo);
        return kIcono;
    }
    QSaveFile archivo(*carpeta + QStringLiteral("/") + kIcono + QStringLiteral(".png"));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so the server
    // never reads a half-written PNG.
    if (!archivo.open(QIODevice::WriteOnly) || !propio.pixmap(QSize(128, 128)).save(&archivo, "PNG") || !archivo.commit()) {
        Registro::escribir(QStringLiteral("[avisos] no se pudo escribir el icono en ") + archivo.fileName());
        return kIcono;
    }
    escrito = propio.cacheKey();
    ruta = archivo.fileName();
    return ruta;
}

const Notificaciones::Categoria* Notificaciones::categoria(const QString& id) const {
    for (const Categoria& c : categorias_)
        if (c.id == id) return &c;
    return nullptr;
}

QCoro::Task<QStringList> Notificaciones::capacidades() {
    if (capacidades_) {
        // Returned as a copy: the task's result is moved out of whatever is returned.
        QStringList guardadas = *capacidades_;
        co_return guardadas;
    }
    QPointer<Notificaciones> yo(this);
    const auto llamada = QDBusMessage::createMethodCall(servicio_, kRuta, kInterfaz, QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> respuesta = co_await QDBusConnection::sessionBus().asyncCall(llamada);
    // This object may be destroyed during the wait; nothing of it is touched then.
    if (!yo) co_return {};
    // A server that does not answer offers nothing; asked again at the next post.
    if (respuesta.isError()) co_return {};
    const QStringList ofrecidas = respuesta.value();
    // Only a successful answer is kept, so an error is asked about again on the next call.
    capacidades_ = ofrecidas;
    co_return ofrecidas;
}

QCoro::Task<QString> Notificaciones::nombreServidor() {
    if (nombreServidor_) {
        QString guardado = *nombreServidor_;
        co_return guardado;
    }
    QPointer<Notificaciones> yo(this);
    const auto llamada =
        QDBusMessage::createMethodCall(servicio_, kRuta, kInterfaz, QStringLiteral("GetServerInformation"));
    const QDBusMessage respuesta = co_await QDBusConnection::sessionBus().asyncCall(llamada);
    // Anything but a real reply (an error or a time-out) gives an empty name that is not kept, so
    // the next call asks again.
    if (!yo || respuesta.type() != QDBusMessage::ReplyMessage) co_return QString();
    const QString nombre = respuesta.arguments().value(0).toString();
    nombreServidor_ = nombre;
    co_return nombre;
}

namespace {

// Whether GNOME shows banners now: its "do not disturb" turns them off.
bool bannersDeGnome() {
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.notifications"),
                                          QStringLiteral("show-banners")});
    // This also fails at once when gsettings cannot be started. In both cases banners count as on,
    // and only the exact output "false" turns them off.
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(1000);
        return true;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() != QLatin1String("false");
}

}  // namespace

QCoro::Task<std::optional<QString>> Notificaciones::autorizar() {
    const auto llamada =
        QDBusMessage::createMethodCall(servicio_, kRuta, kInterfaz, QStringLiteral("GetServerInformation"));
    const QDBusMessage respuesta = co_await QDBusConnection::sessionBus().asyncCall(llamada);
    // Only an error reply carries a reason; any other reply counts as a server being there.
    if (respuesta.type() == QDBusMessage::ErrorMessage) co_return respuesta.errorMessage();
    co_return std::nullopt;
}

QCoro::Task<bool> Notificaciones::respuestaEnLinea() {
    const QStringList lista = co_await capacidades();
    const bool hay = lista.contains(kEnLinea);
    co_return hay;
}

QCoro::Task<bool> Notificaciones::publicar(Aviso aviso) {
    QPointer<Notificaciones> yo(this);
    // Turns count up from 1. With three posts started together (turns 1, 2, 3) and `terminados_`
    // at 0, turn 1 goes at once; when it ends, `terminados_` becomes 1 and the signal wakes turn
    // 2, while turn 3 keeps waiting.
    const quint64 turno = ++turnos_;
    // Until its answer comes, withdrawing it must wait for the id the server gives it.
    ++enCamino_[aviso.identificador];
    // Whatever happens below, the next post may go, and a withdrawal noted for this one is spent
    // once no other post of the same identifier is on its way.
    struct Fin {
        QPointer<Notificaciones> yo;
        QString identificador;
        bool turnoTomado = false;
        ~Fin() {
            if (!yo) return;
            if (auto it = yo->enCamino_.find(identificador); it != yo->enCamino_.end() && --it->second <= 0) {
                yo->enCamino_.erase(it);
                yo->retirados_.erase(identificador);
            }
            if (!turnoTomado) return;
            ++yo->terminados_;
            emit yo->turnoTerminado();
        }
    } fin{yo, aviso.identificador};
    while (terminados_ + 1 != turno) {
        // Each finished post wakes every waiter, and each one checks again whether the turn is its
        // own.
        co_await qCoro(this, &Notificaciones::turnoTerminado);
        if (!yo) co_return false;
    }
    // From here on, `Fin` counts this post as finished even on an early return, so a later post
    // never waits forever.
    fin.turnoTomado = true;

    const QStringList caps = co_await capacidades();
    if (!yo) co_return false;
    const bool marcado = caps.contains(QStringLiteral("body-markup"));
    const bool enLinea = caps.contains(kEnLinea);

    QString cuerpo;
    // Empty parts add no line. Lines are joined with a newline and HTML-escaped only when the
    // server takes markup. With markup and no leading body, the subtitle line is bold.
    const auto linea = [&](const QString& texto, bool negrita) {
        if (texto.isEmpty()) return;
        if (!cuerpo.isEmpty()) cuerpo += QLatin1Char('\n');
        if (!marcado)
            cuerpo += texto;
        else
            cuerpo += negrita ? QStringLiteral("<b>") + escapar(texto) + QStringLiteral("</b>") : escapar(texto);
    };
    if (aviso.cuerpoDelante) {
        linea(aviso.cuerpo, false);
        linea(aviso.subtitulo, false);
    } else {
        linea(aviso.subtitulo, true);
        linea(aviso.cuerpo, false);
    }

    // The default action always comes first, so a tap on the bubble itself reaches
    // `accionInvocada` with kTocar.
    QStringList acciones{QString::fromLatin1(kTocar), QStringLiteral("Abrir")};
    QVariantMap pistas;
    if (const Categoria* c = categoria(aviso.categoria)) {
        bool textoPuesto = false;
        for (const Accion& a : c->acciones) {
            // Only the first text action of the category becomes the inline reply; `respondida`
            // maps a reply back to that same first action. Without inline replies, a text action
            // goes out as a plain button with its own id.
            if (a.conTexto && enLinea && !textoPuesto) {
                acciones << kEnLinea << a.titulo;
                pistas.insert(QStringLiteral("x-kde-reply-placeholder-text"), a.marcador);
                pistas.insert(QStringLiteral("x-kde-reply-submit-button-text"), a.boton);
                textoPuesto = true;
            } else {
                acciones << a.id << a.titulo;
            }
        }
    }
    // No sound asks for silence; an empty path asks for a theme sound by name; any other text is
    // sent as a sound file.
    if (!aviso.sonido) {
        pistas.insert(QStringLiteral("suppress-sound"), true);
    } else if (aviso.sonido->isEmpty()) {
        pistas.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    } else {
        pistas.insert(QStringLiteral("sound-file"), *aviso.sonido);
    }
    pistas.insert(QStringLiteral("desktop-entry"), QStringLiteral("ai.zentu.voz"));
    if (aviso.cuerpoDelante) {
        const QString servidor = co_await nombreServidor();
        if (!yo) co_return false;
        // Urgency 2 is the specification's critical level. It is asked for only when the server
        // names itself gnome-shell and banners are on.
        if (servidor == QLatin1String("gnome-shell") && bannersDeGnome())
            pistas.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    }

    auto retirado = [&] {
        const auto it = retirados_.find(aviso.identificador);
        // `retirar` stores the last turn handed out at that moment. A post withdraws itself only
        // if its own turn is not later than that turn, so a post started after the withdrawal is
        // shown.
        return it != retirados_.end() && it->second >= turno;
    };
    // Withdrawn while it waited for its turn: nothing to show.
    if (retirado()) co_return false;
    // Zero asks the server for a new notification; a stored id asks it to replace that bubble.
    uint reemplaza = 0;
    if (auto it = porIdentificador_.find(aviso.identificador); it != porIdentificador_.end()) reemplaza = it->second;

    auto llamada = QDBusMessage::createMethodCall(servicio_, kRuta, kInterfaz, QStringLiteral("Notify"));
    // An expire time-out of -1 leaves the display time to the server.
    llamada << QStringLiteral("Zentu") << reemplaza << icono() << aviso.titulo << cuerpo << acciones << pistas
            << qint32(-1);
    // A stalled server shows the notification when it wakes: its id must still come back to us,
    // or the owner's click on it finds nothing. So the call waits for the server as long as it
    // takes (a server that goes away ends it with an error all the same).
    QDBusPendingReply<uint> respuesta = co_await QDBusConnection::sessionBus().asyncCall(llamada, kSinPlazo);
    if (!yo) co_return false;
    if (respuesta.isError()) co_return false;
    const uint id = respuesta.value();
    // The server may answer with a new id instead of the one it was asked to replace; the old
    // entry would then never get a signal, so it is dropped.
    if (reemplaza != 0 && reemplaza != id) entregas_.erase(reemplaza);
    if (retirado()) {
        // Withdrawn while the server was taking it: it goes at once.
        if (auto it = porIdentificador_.find(aviso.identificador); it != porIdentificador_.end() && it->second == id)
            porIdentificador_.erase(it);
        auto cierre = QDBusMessage::createMethodCall(servicio_, kRuta, kInterfaz, QStringLiteral("CloseNotification"));
        cierre << id;
        QDBusConnection::sessionBus().asyncCall(cierre);
        co_return false;
    }
    porIdentificador_[aviso.identificador] = id;
    // `mostrado` holds the lines in display order as plain text without markup. With an empty
    // subtitle and the body "Hola", it is just "Hola".
    QStringList lineas{aviso.subtitulo, aviso.cuerpo};
    if (aviso.cuerpoDelante) lineas.swapItemsAt(0, 1);
    lineas.removeAll(QString());
    const QString mostrado = lineas.join(QLatin1Char('\n'));
    entregas_[id] = Entrega{aviso.identificador, aviso.categoria, aviso.datos, aviso.titulo, mostrado};
    co_return true;
}

void Notificaciones::retirar(const QString& identificador) {
    // The withdrawal is noted only while a post of this identifier awaits its reply; `Fin` clears
    // the note once the last such post has ended.
    if (enCamino_.count(identificador)) retirados_[identificador] = turnos_;
    const auto it = porIdentificador_.find(identificador);
    if (it == porIdentificador_.end()) return;
    const uint id = it->second;
    porIdentificador_.erase(it);
    entregas_.erase(id);
    auto llamada = QDBusMessage::createMethodCall(servicio_, kRuta, kInterfaz, QStringLiteral("CloseNotification"));
    llamada << id;
    QDBusConnection::sessionBus().asyncCall(llamada);
}

void Notificaciones::accionInvocada(uint id, const QString& clave) {
    const auto it = entregas_.find(id);
    // A button press answers with no text, even for a text action that went out as a plain button.
    if (it == entregas_.end() || !alResponder) return;
    // Servers without inline replies hand the text action back as a plain button.
    alResponder(Respuesta{it->second.identificador, it->second.datos, clave, std::nullopt, it->second.titulo,
                          it->second.mostrado});
}

void Notificaciones::respondida(uint id, const QString& texto) {
    const auto it = entregas_.find(id);
    if (it == entregas_.end() || !alResponder) return;
    // If the category is no longer registered, the action key stays "inline-reply".
    QString accion = kEnLinea;
    if (const Categoria* c = categoria(it->second.categoria))
        for (const Accion& a : c->acciones)
            if (a.conTexto) {
                accion = a.id;
                break;
            }
    alResponder(Respuesta{it->second.identificador, it->second.datos, accion, texto, it->second.titulo,
                          it->second.mostrado});
}

void Notificaciones::cerrada(uint id, uint) {
    const auto it = entregas_.find(id);
    if (it == entregas_.end()) return;
    // A later answer to a closed bubble cannot come; its identifier is free for a new one.
    const auto porId = porIdentificador_.find(it->second.identificador);
    // A newer post may already have taken the identifier with another id; only a mapping to this
    // closed id is freed.
    if (porId != porIdentificador_.end() && porId->second == id) porIdentificador_.erase(porId);
    entregas_.erase(it);
}
