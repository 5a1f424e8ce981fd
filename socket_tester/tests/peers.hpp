// Loopback peers for the tests: a server that records what each client sends, and a client.
//
// Servers listen on port 0. A test that needs a port number before it listens (one to type into the window,
// one where nothing listens) picks one on a loopback address of its own process, so that tests running side
// by side on the machine do not take it meanwhile.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "zirk_test/loopback_address.hpp"

namespace kelpra::testing {

// 127.x.y.z of the process's own (see zirk_test/loopback_address.hpp); 127.0.0.* is left to people's own runs.
inline QHostAddress RandomLoopbackAddress() {
    return QHostAddress(QString::fromStdString(zirktest::RandomLoopbackAddress()));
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
