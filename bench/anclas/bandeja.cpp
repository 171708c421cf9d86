// The anchors of the start-up benchmark: a plain Qt tray program and nothing else. One
// QApplication, one tray icon drawn in memory, the line "[bandeja] lista" on standard error once
// it is shown; it links Qt Widgets only, none of the project's code, so what it costs is what any
// Qt tray program costs on this desktop.
// Built a second time with ANCLA_CON_SOCKET (linking Qt WebSockets too), it also holds one live
// WebSocket to the service it is given, as any tray client of a live service would: Qt's own
// QWebSocket, which answers the Socket.IO handshake with the token and the server's heartbeat.
// Usage: ancla_bandeja_socket ws://host:puerto/socket.io/?EIO=4&transport=websocket TOKEN
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <cstdio>
#ifdef ANCLA_CON_SOCKET
#include <QWebSocket>
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap px(22, 22);
    px.fill(Qt::darkGreen);
    QSystemTrayIcon icono{QIcon(px)};
    icono.setToolTip(QStringLiteral("bandeja"));
    icono.show();
    std::fprintf(stderr, "[bandeja] lista\n");
#ifdef ANCLA_CON_SOCKET
    if (argc < 3) {
        std::fprintf(stderr, "uso: %s DIRECCION TOKEN\n", argv[0]);
        return 2;
    }
    QWebSocket socket;
    const QString token = QString::fromUtf8(argv[2]);
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&](const QString& t) {
        if (t.startsWith(QLatin1Char('0'))) socket.sendTextMessage(QStringLiteral("40{\"token\":\"%1\"}").arg(token));
        else if (t == QLatin1String("2")) socket.sendTextMessage(QStringLiteral("3"));
        else if (t.startsWith(QLatin1String("40"))) std::fprintf(stderr, "[bandeja] conectada\n");
    });
    socket.open(QUrl(QString::fromUtf8(argv[1])));
#endif
    return app.exec();
}
