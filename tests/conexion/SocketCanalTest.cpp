// The channel's own WebSocket client against a peer on a real loopback TCP port that answers the
// upgrade and writes frames byte for byte, as a faulty or hostile server could. (The channel's
// tests run it against the stand-in service's real Socket.IO server and Qt's WebSocket server.)
#include "zentu/conexion/SocketCanal.h"

#include "comun/Ayudas.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

using pruebas::esperarHasta;

namespace {

// A frame as a server writes it: never masked.
QByteArray trama(int codigo, const QByteArray& datos, bool fin = true, bool enmascarada = false) {
    QByteArray t;
    t.append(char((fin ? 0x80 : 0) | codigo));
    const char mascara = enmascarada ? char(0x80) : char(0);
    if (datos.size() < 126) {
        t.append(char(mascara | datos.size()));
    } else {
        t.append(char(mascara | 126));
        t.append(char(datos.size() >> 8)).append(char(datos.size() & 0xFF));
    }
    if (enmascarada) t.append(QByteArray(4, '\0'));
    return t + datos;
}

QByteArray cierre(int codigo, const QByteArray& razon = {}) {
    QByteArray c(2, '\0');
    qToBigEndian<quint16>(quint16(codigo), c.data());
    return trama(0x8, c + razon);
}

QByteArray aceptar(const QByteArray& clave) {
    return QCryptographicHash::hash(clave + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

QByteArray saludo(const QByteArray& clave) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           aceptar(clave) + "\r\n\r\n";
}

// What the client wrote after its upgrade request: each frame's opcode and unmasked payload.
struct TramaCliente {
    int codigo;
    QByteArray datos;
    bool enmascarada;
};

std::vector<TramaCliente> leerTramasCliente(const QByteArray& b) {
    std::vector<TramaCliente> r;
    qsizetype p = 0;
    while (b.size() - p >= 2) {
        const auto* u = reinterpret_cast<const uchar*>(b.constData() + p);
        qsizetype largo = u[1] & 0x7F, cabecera = 2;
        if (largo == 126) largo = qFromBigEndian<quint16>(u + 2), cabecera = 4;
        else if (largo == 127) largo = qsizetype(qFromBigEndian<quint64>(u + 2)), cabecera = 10;
        const bool m = u[1] & 0x80;
        const QByteArray clave = m ? b.mid(p + cabecera, 4) : QByteArray();
        if (m) cabecera += 4;
        if (b.size() - p < cabecera + largo) break;
        QByteArray datos = b.mid(p + cabecera, largo);
        for (qsizetype i = 0; m && i < datos.size(); ++i) datos[i] = char(datos[i] ^ clave[i & 3]);
        r.push_back({u[0] & 0x0F, datos, m});
        p += cabecera + largo;
    }
    return r;
}

int codigoDeCierre(const TramaCliente& t) {
    return t.datos.size() >= 2 ? qFromBigEndian<quint16>(t.datos.constData()) : -1;
}

// One connection at a time: reads the upgrade request and answers with what the case writes.
class Par : public QObject {
public:
    std::function<QByteArray(const QByteArray& clave)> respuesta;
    QByteArray peticion, recibido;
    QPointer<QTcpSocket> conexion;
    bool cerrada = false;

    Par() {
        servidor_.listen(QHostAddress::LocalHost);
        connect(&servidor_, &QTcpServer::newConnection, this, [this] {
            conexion = servidor_.nextPendingConnection();
            connect(conexion, &QTcpSocket::disconnected, this, [this] { cerrada = true; });
            connect(conexion, &QTcpSocket::readyRead, this, [this] {
                const QByteArray b = conexion->readAll();
                if (!peticion.contains("\r\n\r\n")) {
                    peticion += b;
                    const qsizetype fin = peticion.indexOf("\r\n\r\n");
                    if (fin < 0) return;
                    recibido += peticion.mid(fin + 4);
                    peticion.truncate(fin + 4);
                    QByteArray clave;
                    for (const QByteArray& l : peticion.split('\n'))
                        if (l.toLower().startsWith("sec-websocket-key:")) clave = l.mid(18).trimmed();
                    conexion->write(respuesta(clave));
                    return;
                }
                recibido += b;
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/canal/?EIO=4").arg(servidor_.serverPort())); }

private:
    QTcpServer servidor_;
};

}  // namespace

// The upgrade is made as the protocol asks, and what the server sends in the same packet as its
// answer, in fragments with a ping between them (a character split across two of them), reaches
// the channel as one message; what the client sends is masked.
TEST(SocketCanal, MensajeFragmentadoConPingEnMedio) {
    Par par;
    const QByteArray ene = QStringLiteral("ñ").toUtf8();
    par.respuesta = [&](const QByteArray& clave) {
        return saludo(clave) + trama(0x1, "ho" + ene.left(1), false) + trama(0x9, "latido") +
               trama(0x0, ene.mid(1) + "la", true);
    };
    // The message fills the limit exactly: the ping between its fragments does not count toward it.
    SocketCanal s(4 + ene.size());
    QStringList textos;
    bool conectado = false, terminado = false;
    QObject::connect(&s, &SocketCanal::conectado, [&] {
        conectado = true;
        s.enviarTexto(QStringLiteral("40{\"token\":\"t\"}"));
    });
    QObject::connect(&s, &SocketCanal::textoRecibido, [&](const QString& t) { textos << t; });
    QObject::connect(&s, &SocketCanal::terminado, [&] { terminado = true; });
    s.abrir(par.url());
    ASSERT_TRUE(esperarHasta([&] { return textos.size() == 1 && leerTramasCliente(par.recibido).size() >= 2; }));
    EXPECT_TRUE(conectado);
    EXPECT_FALSE(terminado);
    EXPECT_EQ(textos.at(0), QStringLiteral("hoñla"));
    EXPECT_TRUE(par.peticion.startsWith("GET /canal/?EIO=4 HTTP/1.1\r\n")) << par.peticion.constData();
    EXPECT_TRUE(par.peticion.contains("\r\nUpgrade: websocket\r\n"));
    EXPECT_TRUE(par.peticion.contains("\r\nSec-WebSocket-Version: 13\r\n"));
    EXPECT_TRUE(par.peticion.contains(QStringLiteral("\r\nHost: 127.0.0.1:%1\r\n").arg(par.url().port()).toUtf8()));
    const auto enviadas = leerTramasCliente(par.recibido);
    // The answer to the ping and the message, in the order they were due.
    std::vector<std::pair<int, QByteArray>> esperadas = {{0xA, "latido"}, {0x1, "40{\"token\":\"t\"}"}};
    std::vector<std::pair<int, QByteArray>> vistas;
    for (const auto& t : enviadas) {
        EXPECT_TRUE(t.enmascarada);
        vistas.emplace_back(t.codigo, t.datos);
    }
    std::sort(vistas.begin(), vistas.end());
    std::sort(esperadas.begin(), esperadas.end());
    EXPECT_EQ(vistas, esperadas);
}

// Whatever the server does wrong ends the connection once, with a reason that says what, and
// the server is told the matching close code where the connection was open.
TEST(SocketCanal, FallosDelServidorTerminanLaConexionConSuMotivo) {
    const QByteArray largo(2000, 'a');
    const struct Caso {
        const char* nombre;
        std::function<QByteArray(const QByteArray&)> respuesta;
        bool conecta;
        QString motivo;
        int cierre;  // the code the client closed with; 0 for none
    } casos[] = {
        {"mejora rechazada", [](const QByteArray&) { return QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n"); }, false,
         "WebSocket upgrade refused: HTTP/1.1 403 Forbidden", 0},
        {"aceptación equivocada",
         [](const QByteArray&) {
             return QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: cualquiera=\r\n\r\n");
         },
         false, "Invalid WebSocket handshake response", 0},
        {"trama enmascarada", [](const QByteArray& c) { return saludo(c) + trama(0x1, "hola", true, true); }, true,
         "Masked frame from the server", 1002},
        {"UTF-8 inválido", [](const QByteArray& c) { return saludo(c) + trama(0x1, "\xC3(") ; }, true,
         "Invalid UTF-8 in a text message", 1007},
        {"mensaje demasiado grande", [&](const QByteArray& c) { return saludo(c) + trama(0x1, largo); }, true,
         "Message too big", 1009},
        {"continuación sin mensaje", [](const QByteArray& c) { return saludo(c) + trama(0x0, "x"); }, true,
         "Continuation frame without a message", 1002},
        {"cierre con razón", [](const QByteArray& c) { return saludo(c) + cierre(1000, "adiós"); }, true, "adiós",
         1000},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Par par;
        par.respuesta = caso.respuesta;
        SocketCanal s(1024);
        bool conectado = false;
        int terminado = 0;
        QStringList textos;
        QObject::connect(&s, &SocketCanal::conectado, [&] { conectado = true; });
        QObject::connect(&s, &SocketCanal::textoRecibido, [&](const QString& t) { textos << t; });
        QObject::connect(&s, &SocketCanal::terminado, [&] { ++terminado; });
        s.abrir(par.url());
        ASSERT_TRUE(esperarHasta([&] { return terminado > 0 && par.cerrada; }));
        EXPECT_EQ(conectado, caso.conecta);
        EXPECT_TRUE(textos.isEmpty());
        EXPECT_EQ(s.motivoDeCierre(), caso.motivo);
        EXPECT_TRUE(s.sinConexion());
        EXPECT_FALSE(s.enviarTexto(QStringLiteral("2")));
        const auto enviadas = leerTramasCliente(par.recibido);
        if (caso.cierre) {
            ASSERT_EQ(enviadas.size(), 1u);
            EXPECT_EQ(enviadas[0].codigo, 0x8);
            EXPECT_EQ(codigoDeCierre(enviadas[0]), caso.cierre);
        } else {
            EXPECT_TRUE(enviadas.empty());
        }
        pruebas::girar(0);
        EXPECT_EQ(terminado, 1);
    }
}

// Nobody listening: the attempt ends at once, with the network layer's reason.
TEST(SocketCanal, SinServidorTerminaConElMotivoDeLaRed) {
    QTcpServer libre;
    ASSERT_TRUE(libre.listen(QHostAddress::LocalHost));
    const quint16 puerto = libre.serverPort();
    libre.close();
    SocketCanal s(1024);
    int terminado = 0;
    QObject::connect(&s, &SocketCanal::terminado, [&] { ++terminado; });
    s.abrir(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(puerto)));
    ASSERT_TRUE(esperarHasta([&] { return terminado > 0; }));
    EXPECT_EQ(s.motivoDeCierre(), QStringLiteral("Connection refused"));
    EXPECT_TRUE(s.sinConexion());
}
