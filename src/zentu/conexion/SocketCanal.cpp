#include "zentu/conexion/SocketCanal.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtEndian>

namespace {

enum Codigo { continuacion = 0x0, texto = 0x1, binario = 0x2, cierre = 0x8, ping = 0x9, pong = 0xA };

constexpr int kCierreProtocolo = 1002;
constexpr int kCierreDatosInvalidos = 1007;
constexpr int kCierreDemasiado = 1009;
// The upgrade's answer is a few hundred bytes; a peer that sends this much without ending it is
// not answering the upgrade.
constexpr qsizetype kMaximoSaludo = 16 * 1024;

// The value the server must echo in Sec-WebSocket-Accept: the SHA-1 of the sent key with the
// protocol's fixed GUID appended, in Base64. leerSaludo compares it byte for byte.
QByteArray aceptacionDe(const QByteArray& clave) {
    return QCryptographicHash::hash(clave + QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                    QCryptographicHash::Sha1)
        .toBase64();
}

}  // namespace

SocketCanal::SocketCanal(qint64 maximo, QObject* padre) : QObject(padre), maximo_(maximo) {}

SocketCanal::~SocketCanal() = default;

void SocketCanal::abrir(const QUrl& direccion) {
    // A channel opens once: a second call while connecting, open or already ended does nothing.
    if (fase_ != Fase::nada) return;
    direccion_ = direccion;
    fase_ = Fase::conectando;
    if (direccion.scheme() == QLatin1String("wss")) {
        // On the wss path QWebSocket does the upgrade and the framing; these limits make it refuse
        // a message or frame over maximo_, as leerTramas does on the plain path.
        seguro_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        seguro_->setMaxAllowedIncomingMessageSize(maximo_);
        seguro_->setMaxAllowedIncomingFrameSize(maximo_);
        connect(seguro_, &QWebSocket::connected, this, [this] {
            fase_ = Fase::abierta;
            // Any QTcpSocket among the QWebSocket's children gets low delay too, as the plain
            // socket does in alConectarTcp.
            for (QTcpSocket* t : seguro_->findChildren<QTcpSocket*>())
                t->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            emit conectado();
        });
        connect(seguro_, &QWebSocket::textMessageReceived, this, &SocketCanal::textoRecibido);
        connect(seguro_, &QWebSocket::disconnected, this, &SocketCanal::terminar);
        connect(seguro_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError) { terminar(); });
        seguro_->open(direccion);
        return;
    }
    tcp_ = new QTcpSocket(this);
    connect(tcp_, &QTcpSocket::connected, this, &SocketCanal::alConectarTcp);
    connect(tcp_, &QTcpSocket::readyRead, this, &SocketCanal::alLeer);
    connect(tcp_, &QTcpSocket::disconnected, this, &SocketCanal::terminar);
    connect(tcp_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // The peer ending the connection after the closing handshake is no error.
        if (error_.isEmpty() && fase_ != Fase::cerrando) error_ = tcp_->errorString();
        // A failed connection attempt ends without a disconnection of its own.
        if (tcp_->state() == QAbstractSocket::UnconnectedState) terminar();
    });
    // With no port in the address, 80 is used.
    tcp_->connectToHost(direccion.host(), static_cast<quint16>(direccion.port(80)));
}

void SocketCanal::alConectarTcp() {
    // Small messages go out at once: with Nagle's algorithm on, a request written while an
    // earlier one is unacknowledged waits for that acknowledgement (up to the peer's delayed
    // ACK), which shows as a tail of slow requests when many are in flight.
    tcp_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Sixteen random bytes, filled as four 32-bit words; their Base64 is the 24-character key.
    QByteArray azar(16, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(azar.data()), 4);
    clave_ = azar.toBase64();
    QByteArray ruta = direccion_.path(QUrl::FullyEncoded).toUtf8();
    if (ruta.isEmpty()) ruta = "/";
    if (direccion_.hasQuery()) ruta += '?' + direccion_.query(QUrl::FullyEncoded).toUtf8();
    QByteArray anfitrion = direccion_.host(QUrl::FullyEncoded).toUtf8();
    // An IPv6 literal is bracketed in Host, and the port is added only when the address names one.
    if (anfitrion.contains(':')) anfitrion = '[' + anfitrion + ']';
    if (direccion_.port() >= 0) anfitrion += ':' + QByteArray::number(direccion_.port());
    // Set before writing, so the first bytes read go to leerSaludo.
    fase_ = Fase::saludando;
    tcp_->write("GET " + ruta + " HTTP/1.1\r\nHost: " + anfitrion +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + clave_ +
                "\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

void SocketCanal::alLeer() {
    entrada_ += tcp_->readAll();
    // The upgrade's answer and the first frames may come in one read: once leerSaludo succeeds,
    // the rest of entrada_ goes on to leerTramas in this same call.
    if (fase_ == Fase::saludando && !leerSaludo()) return;
    if (fase_ == Fase::abierta || fase_ == Fase::cerrando) leerTramas();
}

bool SocketCanal::leerSaludo() {
    const qsizetype fin = entrada_.indexOf("\r\n\r\n");
    if (fin < 0) {
        // Code 0 sends no close frame: the channel is not open yet.
        if (entrada_.size() > kMaximoSaludo) fallar(QStringLiteral("Invalid WebSocket handshake response"), 0);
        return false;
    }
    const QList<QByteArray> lineas = entrada_.left(fin).split('\n');
    // The headers leave entrada_ before they are checked, so only frame bytes remain.
    entrada_.remove(0, fin + 4);
    const QList<QByteArray> estado = lineas.value(0).trimmed().split(' ');
    // The status line must be "HTTP/1.x 101 ..."; "HTTP/1.1 403 Forbidden" fails with that line in
    // the message.
    if (estado.size() < 2 || !estado[0].startsWith("HTTP/1.") || estado[1] != "101") {
        fallar(QStringLiteral("WebSocket upgrade refused: ") + QString::fromLatin1(lineas.value(0).trimmed()), 0);
        return false;
    }
    QByteArray mejora, conexion, aceptacion;
    // Header names are matched lowercased; Connection need only contain "upgrade" (as in
    // "keep-alive, Upgrade"); a repeated header keeps its last value.
    for (qsizetype i = 1; i < lineas.size(); ++i) {
        const qsizetype dos = lineas[i].indexOf(':');
        if (dos < 0) continue;
        const QByteArray nombre = lineas[i].left(dos).trimmed().toLower();
        const QByteArray valor = lineas[i].mid(dos + 1).trimmed();
        if (nombre == "upgrade") mejora = valor.toLower();
        else if (nombre == "connection") conexion = valor.toLower();
        else if (nombre == "sec-websocket-accept") aceptacion = valor;
    }
    if (mejora != "websocket" || !conexion.contains("upgrade") || aceptacion != aceptacionDe(clave_)) {
        fallar(QStringLiteral("Invalid WebSocket handshake response"), 0);
        return false;
    }
    fase_ = Fase::abierta;
    emit conectado();
    // A slot on `conectado` may already have closed or aborted the channel; then no frames are
    // read.
    return fase_ == Fase::abierta;
}

bool SocketCanal::leerTramas() {
    // pos moves over whole frames only; entrada_ is trimmed once at the end, so a partial frame
    // waits for the next readyRead.
    qsizetype pos = 0;
    // alTrama may call fallar, which sets error_ and ends the loop.
    while ((fase_ == Fase::abierta || fase_ == Fase::cerrando) && error_.isEmpty()) {
        const qsizetype disponible = entrada_.size() - pos;
        if (disponible < 2) break;
        const auto* b = reinterpret_cast<const uchar*>(entrada_.constData() + pos);
        const bool fin = b[0] & 0x80;
        const int codigo = b[0] & 0x0F;
        // No extension is negotiated, so all three reserved bits must be clear.
        if (b[0] & 0x70) {
            fallar(QStringLiteral("Reserved bits set in a frame"), kCierreProtocolo);
            return false;
        }
        // A server never masks what it sends.
        if (b[1] & 0x80) {
            fallar(QStringLiteral("Masked frame from the server"), kCierreProtocolo);
            return false;
        }
        // Length 126 means a 16-bit big-endian length follows, 127 a 64-bit one: a 300-byte
        // payload is 126 then 0x01 0x2C, a 4-byte header.
        quint64 largo = b[1] & 0x7F;
        qsizetype cabecera = 2;
        if (largo == 126) {
            // The extended length has not arrived yet; the frame waits.
            if (disponible < 4) break;
            largo = qFromBigEndian<quint16>(b + 2);
            cabecera = 4;
        } else if (largo == 127) {
            if (disponible < 10) break;
            largo = qFromBigEndian<quint64>(b + 2);
            cabecera = 10;
        }
        // Opcodes 8 and up are control frames, which must be unfragmented and at most 125 bytes.
        const bool control = codigo >= cierre;
        if (control && (!fin || largo > 125)) {
            fallar(QStringLiteral("Invalid control frame"), kCierreProtocolo);
            return false;
        }
        // A control frame may come between the fragments of a message: it adds nothing to it.
        if (largo > quint64(maximo_) || (!control && quint64(mensaje_.size()) + largo > quint64(maximo_))) {
            fallar(QStringLiteral("Message too big"), kCierreDemasiado);
            return false;
        }
        if (quint64(disponible - cabecera) < largo) break;
        QByteArray datos = entrada_.mid(pos + cabecera, qsizetype(largo));
        pos += cabecera + qsizetype(largo);
        alTrama(codigo, fin, std::move(datos));
    }
    entrada_.remove(0, pos);
    return true;
}

void SocketCanal::alTrama(int codigo, bool fin, QByteArray datos) {
    switch (codigo) {
    case ping:
        // A ping is answered with its own payload, only while open.
        if (fase_ == Fase::abierta) escribirTrama(pong, datos);
        return;
    case pong:
        return;
    case cierre: {
        // A close payload is empty or starts with a 2-byte code; one byte is malformed. Empty
        // gives 1005.
        if (datos.size() == 1) return fallar(QStringLiteral("Invalid close frame"), kCierreProtocolo);
        codigoCierre_ = datos.size() >= 2 ? qFromBigEndian<quint16>(datos.constData()) : 1005;
        razonCierre_ = QString::fromUtf8(datos.mid(2));
        // Answered with the same code, then the connection ends from our side too.
        if (fase_ == Fase::abierta) escribirTrama(cierre, datos.left(2));
        fase_ = Fase::cerrando;
        // The written frame goes out first; the `disconnected` that follows reaches terminar.
        tcp_->disconnectFromHost();
        return;
    }
    case texto:
    case binario:
        // A text or binary frame while a fragmented message is under way is a protocol error.
        if (codigoMensaje_ != 0) return fallar(QStringLiteral("A new message inside a fragmented one"), kCierreProtocolo);
        codigoMensaje_ = codigo;
        mensaje_ = std::move(datos);
        break;
    case continuacion:
        if (codigoMensaje_ == 0) return fallar(QStringLiteral("Continuation frame without a message"), kCierreProtocolo);
        mensaje_ += datos;
        break;
    default:
        return fallar(QStringLiteral("Unknown frame opcode"), kCierreProtocolo);
    }
    // A frame without the final bit waits for its continuations.
    if (!fin) return;
    const int tipo = std::exchange(codigoMensaje_, 0);
    const QByteArray completo = std::exchange(mensaje_, {});
    // A binary message, or any message completed while closing, is dropped after it is put
    // together.
    if (tipo != texto || fase_ != Fase::abierta) return;  // the channel takes no binary from the server
    // Decoding the whole message at once keeps a character split across fragments whole.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString cadena = utf8(completo);
    if (utf8.hasError()) return fallar(QStringLiteral("Invalid UTF-8 in a text message"), kCierreDatosInvalidos);
    emit textoRecibido(cadena);
}

void SocketCanal::escribirTrama(int codigo, const QByteArray& datos) {
    const qsizetype n = datos.size();
    QByteArray trama;
    // 14 bytes is the largest client header: 2, an 8-byte length and a 4-byte mask.
    trama.reserve(n + 14);
    trama.append(char(0x80 | codigo));
    // A 200-byte payload takes 0x80|126, then 0x00 0xC8; every length byte has the mask bit set.
    if (n < 126) {
        trama.append(char(0x80 | n));
    } else if (n <= 0xFFFF) {
        trama.append(char(0x80 | 126));
        uchar largo[2];
        qToBigEndian<quint16>(quint16(n), largo);
        trama.append(reinterpret_cast<const char*>(largo), 2);
    } else {
        trama.append(char(0x80 | 127));
        uchar largo[8];
        qToBigEndian<quint64>(quint64(n), largo);
        trama.append(reinterpret_cast<const char*>(largo), 8);
    }
    // Every frame a client sends is masked, with a key of its own.
    const quint32 clave = QRandomGenerator::global()->generate();
    uchar mascara[4];
    qToBigEndian<quint32>(clave, mascara);
    trama.append(reinterpret_cast<const char*>(mascara), 4);
    const qsizetype inicio = trama.size();
    trama.append(datos);
    char* p = trama.data() + inicio;
    // Each payload byte is XORed with mask byte i mod 4.
    for (qsizetype i = 0; i < n; ++i) p[i] = char(p[i] ^ char(mascara[i & 3]));
    tcp_->write(trama);
}

bool SocketCanal::enviarTexto(const QString& texto_) {
    if (seguro_) return seguro_->sendTextMessage(texto_) > 0;
    // True means queued on the socket, not delivered.
    if (fase_ != Fase::abierta) return false;
    escribirTrama(texto, texto_.toUtf8());
    return true;
}

bool SocketCanal::enviarBinario(const QByteArray& datos) {
    if (seguro_) return seguro_->sendBinaryMessage(datos) == datos.size();
    if (fase_ != Fase::abierta) return false;
    escribirTrama(binario, datos);
    return true;
}

void SocketCanal::cerrar(int codigo) {
    if (seguro_) return seguro_->close(static_cast<QWebSocketProtocol::CloseCode>(codigo));
    // While open, a close frame goes out and the peer's answer ends the connection; in any other
    // phase it is dropped at once.
    if (fase_ == Fase::abierta) {
        uchar c[2];
        qToBigEndian<quint16>(quint16(codigo), c);
        escribirTrama(cierre, QByteArray(reinterpret_cast<const char*>(c), 2));
        fase_ = Fase::cerrando;
        return;
    }
    abortar();
}

void SocketCanal::abortar() {
    if (seguro_) return seguro_->abort();
    if (tcp_) tcp_->abort();
    // A connection still being made ends without a disconnection of its own.
    terminar();
}

bool SocketCanal::sinConexion() const {
    // On the wss path the QWebSocket's own state decides; otherwise the phase.
    if (seguro_) return seguro_->state() == QAbstractSocket::UnconnectedState;
    return fase_ == Fase::nada || fase_ == Fase::terminada;
}

void SocketCanal::fallar(const QString& motivo, int codigoDeCierre) {
    // Once ended, nothing more is recorded or sent.
    if (fase_ == Fase::terminada) return;
    if (error_.isEmpty()) error_ = motivo;
    // No frame may go out during the upgrade, and while closing a close frame has already gone.
    if (fase_ == Fase::abierta && codigoDeCierre != 0) {
        uchar c[2];
        qToBigEndian<quint16>(quint16(codigoDeCierre), c);
        escribirTrama(cierre, QByteArray(reinterpret_cast<const char*>(c), 2));
    }
    fase_ = Fase::cerrando;
    entrada_.clear();
    mensaje_.clear();
    codigoMensaje_ = 0;
    // What was written (the close frame) still goes out before the connection ends.
    tcp_->disconnectFromHost();
    // An already unconnected socket emits no disconnection, so the channel ends here.
    if (tcp_->state() == QAbstractSocket::UnconnectedState) terminar();
}

void SocketCanal::terminar() {
    // Reached from disconnection, socket error, abortar and fallar; only the first call emits.
    if (fase_ == Fase::terminada) return;
    fase_ = Fase::terminada;
    emit terminado();
}

// Own error first, then the peer's reason, then its code: a close with 1000 and no reason reads
// "Socket closed (1000)".
QString SocketCanal::motivoDeCierre() const {
    if (seguro_) {
        if (seguro_->error() != QAbstractSocket::UnknownSocketError) return seguro_->errorString();
        if (!seguro_->closeReason().isEmpty()) return seguro_->closeReason();
        return QStringLiteral("Socket closed (%1)").arg(static_cast<int>(seguro_->closeCode()));
    }
    if (!error_.isEmpty()) return error_;
    if (!razonCierre_.isEmpty()) return razonCierre_;
    return QStringLiteral("Socket closed (%1)").arg(codigoCierre_);
}

QString SocketCanal::motivoDeEnvio() const {
    if (seguro_) {
        if (seguro_->error() != QAbstractSocket::UnknownSocketError) return seguro_->errorString();
        return QStringLiteral("Socket is not connected");
    }
    if (!error_.isEmpty()) return error_;
    return QStringLiteral("Socket is not connected");
}
