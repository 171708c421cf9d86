#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// The desktop's notifications with action buttons, on the session bus's
// org.freedesktop.Notifications server. Notifications carry our own identifiers; the server's
// numeric ids stay in here, so posting an identifier that is still shown replaces it and closing
// one closes the right bubble. A text action becomes the server's "inline-reply" where it offers
// that; elsewhere it is a plain button and the answer comes without text.
//
// Main thread only. Every call to the server is asynchronous, so a server living in this very
// process (the tests' own) never blocks us.
class Notificaciones : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServicio = "org.freedesktop.Notifications";
    // The action key of a tap on the notification itself.
    static constexpr const char* kTocar = "default";

    struct Accion {
        QString id;
        QString titulo;
        bool conTexto = false;  // asks the owner to type something
        QString boton;          // text actions: the send button's title
        QString marcador;       // text actions: the field's placeholder
        bool destructiva = false;  // no server draws this differently; kept for what the owner is shown elsewhere
    };
    struct Categoria {
        QString id;
        std::vector<Accion> acciones;
    };

    struct Aviso {
        QString identificador;
        QString titulo;
        QString subtitulo;  // the server has no subtitle: it becomes the body's first line
        QString cuerpo;
        // The body leads and the subtitle's line follows it, plain: a desktop that shows one line
        // of the body then shows what matters. GNOME Shell, whose banner shows one line of the
        // body unless it is expanded, is asked for the expanded banner (the urgent kind, the only
        // one it expands by itself), so that the body is read whole, while the owner's banners
        // are on: with "do not disturb" it waits in the list as any other.
        bool cuerpoDelante = false;
        QString categoria;  // empty: no actions besides the tap
        // None: silent. An empty text: the desktop's default sound. Else a sound file's path.
        std::optional<QString> sonido;
        QMap<QString, QString> datos;  // handed back with every answer
    };

    struct Respuesta {
        QString identificador;
        QMap<QString, QString> datos;
        QString accion;                // an action's id, or kTocar
        std::optional<QString> texto;  // what the owner typed, for a reply written in the bubble
        QString titulo;                // what the notification showed: its title,
        QString mostrado;              // and its text, its lines in the order shown
    };

    explicit Notificaciones(QString servicio = QString::fromLatin1(kServicio), QObject* padre = nullptr);
    ~Notificaciones() override;

    // The process-wide instance on the desktop's server.
    static Notificaciones& centro();

    void registrarCategorias(std::vector<Categoria> categorias);
    const std::vector<Categoria>& categorias() const { return categorias_; }

    // Asks the server who it is: none when one answers, else the reason there is none.
    QCoro::Task<std::optional<QString>> autorizar();
    // Whether the server lets the owner type into a notification (known after the first post).
    QCoro::Task<bool> respuestaEnLinea();

    // Posts (or replaces) a notification; true once the server has taken it.
    QCoro::Task<bool> publicar(Aviso aviso);
    // Closes the delivered notification with that identifier, if it is still shown; one whose post
    // is still on its way is closed as soon as the server has it (or not posted at all).
    void retirar(const QString& identificador);

    // What the server is told to show as the program's icon: its name in the icon theme where the
    // install put it there, else a picture of the program's window icon in the private folder
    // (a build folder's run), else the name all the same.
    static QString icono();

    // Called on the main thread for every action, tap or reply on one of our notifications.
    std::function<void(const Respuesta&)> alResponder;

signals:
    void turnoTerminado();

private:
    struct Entrega {
        QString identificador;
        QString categoria;
        QMap<QString, QString> datos;
        QString titulo;
        QString mostrado;
    };
    QCoro::Task<QStringList> capacidades();
    // The server's name, as it gives it ("gnome-shell", "dunst"); empty when it did not say.
    QCoro::Task<QString> nombreServidor();
    const Categoria* categoria(const QString& id) const;

private slots:
    void accionInvocada(uint id, const QString& clave);
    void respondida(uint id, const QString& texto);
    void cerrada(uint id, uint motivo);

private:
    QString servicio_;
    std::vector<Categoria> categorias_;
    std::optional<QStringList> capacidades_;
    std::optional<QString> nombreServidor_;
    std::map<QString, uint> porIdentificador_;
    std::map<uint, Entrega> entregas_;
    quint64 turnos_ = 0;     // posts handed out
    quint64 terminados_ = 0; // posts finished: they go out one at a time, so a replacement finds its id
    std::map<QString, int> enCamino_;  // posts not yet answered, by identifier
    // Withdrawn while a post was on its way: the last post handed out then, by identifier; posts
    // handed out later are not withdrawn.
    std::map<QString, quint64> retirados_;
};
