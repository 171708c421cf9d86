#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpSocket;
class QWebSocket;

// The live channel's one WebSocket. A plain ws:// address is spoken to over a TCP socket by this
// class itself (the client side of the protocol: the upgrade, masked frames out, whole messages
// in, ping and close); a wss:// one goes through Qt's QWebSocket, made only then. Making a
// QWebSocket sets TLS up whatever the address (its libraries and their start cost several MB and
// tens of ms), which a plain address never needs.
// Lives on the channel's socket thread; everything is called there.
class SocketCanal : public QObject {
    Q_OBJECT
public:
    // `maximo`: the largest message taken in, in bytes; a longer one ends the connection.
    explicit SocketCanal(qint64 maximo, QObject* padre = nullptr);
    ~SocketCanal() override;

    void abrir(const QUrl& direccion);
    // False when the socket is not open (or no longer), the message unsent.
    bool enviarTexto(const QString& texto);
    bool enviarBinario(const QByteArray& datos);
    // The closing handshake, with the code the peer is told; `terminado` follows.
    void cerrar(int codigo);
    // Ends the connection at once.
    void abortar();
    // No connection is open or being opened (never was, or it ended).
    bool sinConexion() const;

    // What ended the connection, in the network layer's words where it has some.
    QString motivoDeCierre() const;
    // Why a message could not go out.
    QString motivoDeEnvio() const;

signals:
    void conectado();
    void textoRecibido(const QString& texto);
    // The connection ended or could not be made; once.
    void terminado();

private:
    enum class Fase { nada, conectando, saludando, abierta, cerrando, terminada };

    void alConectarTcp();
    void alLeer();
    bool leerSaludo();
    bool leerTramas();
    void alTrama(int codigo, bool fin, QByteArray datos);
    void escribirTrama(int codigo, const QByteArray& datos);
    void fallar(const QString& motivo, int codigoDeCierre);
    void terminar();

    const qint64 maximo_;
    QUrl direccion_;
    Fase fase_ = Fase::nada;
    QTcpSocket* tcp_ = nullptr;
    QWebSocket* seguro_ = nullptr;  // only for a wss:// address
    QByteArray clave_;              // the upgrade's Sec-WebSocket-Key
    QByteArray entrada_;            // bytes read and not yet taken
    QByteArray mensaje_;            // a fragmented message so far
    int codigoMensaje_ = 0;         // its opcode; 0 when none is under way
    QString error_;
    QString razonCierre_;
    int codigoCierre_ = 1005;  // no status received
};
