// Loopback peers for the tests: a server that records what each client sends, and a client.
//
// Servers listen on port 0. A test that needs a port number before it listens (one to type into the window,
// one where nothing listens) picks one on a loopback address of its own process, so that tests running side
// by side on the machine do not take it meanwhile.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

namespace kelpra::testing {

// 127.x.y.z from the system's random source, x and z from 1 to 254: no network or broadcast address, and none
// of 127.0.0.*, which is left to people's own runs.
inline QHostAddress RandomLoopbackAddress() {
    QRandomGenerator* source = QRandomGenerator::system();
    const quint32 x = source->bounded(1u, 255u), y = source->bounded(256u), z = source->bounded(1u, 255u);
    return QHostAddress(127u << 24 | x << 16 | y << 8 | z);
}

// Free TCP port on the address, found by binding and letting go.
inline quint16 FreePort(const QHostAddress& address) {
    QTcpServer probe;
    if (!probe.listen(address, 0)) return 0;
    return probe.serverPort();
}

class RecordingServer : public QObject {
public:
    explicit RecordingServer(const QHostAddress& address) {
        server_.listen(address, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                peers.append(s);
                received.append(QByteArray());
                const qsizetype index = peers.size() - 1;
                connect(s, &QTcpSocket::readyRead, this, [this, s, index] { received[index] += s->readAll(); });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QList<QPointer<QTcpSocket>> peers;
    QList<QByteArray> received;

private:
    QTcpServer server_;
};

class Client : public QObject {
public:
    Client(const QHostAddress& address, quint16 port) {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { received += socket.readAll(); });
        connect(&socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
        connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { failed = true; });
        socket.connectToHost(address, port);
    }
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    bool failed = false;
};

}  // namespace kelpra::testing
