#include "socket_link.hpp"

#include "winsock_errors.hpp"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace kelpra {

namespace {
// Bounds one arrival, so a flood is handed over in slices and the event loop keeps turning.
constexpr qint64 READ_SLICE = 4 * 1024 * 1024;
}  // namespace

SocketLink::SocketLink(QObject* parent) : Link(parent) {
    // Qt here tries a connection that times out again and again, and never reports it; like
    // Windows Sockets, the component gives up and reports 10060.
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        if (state_ == sckConnecting) Fail(ERR_TIMED_OUT, QStringLiteral("Connection timed out"));
    });
}

SocketLink::~SocketLink() {
    CloseSocket();
}

quint16 SocketLink::ListeningPort() const {
    return server_ ? server_->serverPort() : 0;
}

QHostAddress SocketLink::ListeningAddress() const {
    return server_ ? server_->serverAddress() : QHostAddress();
}

int SocketLink::FailNow(int number) {
    DropSocket(false);
    DropServer();
    state_ = sckError;
    return number;
}

void SocketLink::Fail(int number, const QString& description) {
    FailNow(number);
    emit Error(static_cast<qint16>(number), description);
}

int SocketLink::ConnectRemote() {
    if (state_ != sckClosed) return FailNow(ERR_ALREADY_CONNECTED);
    // The text goes as typed both ways; Qt itself reads blanks around an address as no part of it.
    // Anything but an IPv4 address is a name to look up, which needs an IPv4 address.
    QHostAddress address;
    if (address.setAddress(remoteHost_) && address.protocol() == QAbstractSocket::IPv4Protocol) {
        StartTcpConnect(address);
        return 0;
    }
    state_ = sckResolvingHost;
    lookupId_ = QHostInfo::lookupHost(remoteHost_, this, &SocketLink::OnLookup);
    return 0;
}

void SocketLink::OnLookup(const QHostInfo& info) {
    if (info.lookupId() != lookupId_ || state_ != sckResolvingHost) return;
    lookupId_ = -1;
    const QList<QHostAddress> addresses = info.addresses();
    const auto ipv4 = std::find_if(addresses.begin(), addresses.end(),
                                   [](const QHostAddress& a) { return a.protocol() == QAbstractSocket::IPv4Protocol; });
    const int number = WinsockNumberForLookup(info.error(), ipv4 != addresses.end());
    if (number != 0) {
        Fail(number, info.errorString());
        return;
    }
    state_ = sckHostResolved;
    StartTcpConnect(*ipv4);
}

void SocketLink::StartTcpConnect(const QHostAddress& address) {
    auto* socket = new QTcpSocket(this);
    AttachSocket(socket);
    state_ = sckConnecting;
    if (localPort_ != 0 && !socket->bind(QHostAddress(QHostAddress::Any), quint16(localPort_))) {
        const int number = WinsockNumberFor(socket->error(), socket->errorString());
        const QString text = socket->errorString();
        QTimer::singleShot(0, this, [this, number, text] {
            if (state_ == sckConnecting) Fail(number, text);
        });
        return;
    }
    socket->connectToHost(address, quint16(remotePort_));
    connectTimer_.start(connectTimeoutMs_);
}

void SocketLink::AttachSocket(QTcpSocket* socket) {
    socket_ = socket;
    sent_ = 0;
    socket->setParent(this);
    socket->setReadBufferSize(READ_SLICE);
    connect(socket, &QTcpSocket::connected, this, [this] {
        connectTimer_.stop();
        // Kept: Qt forgets it once the connection has ended.
        if (socket_) localAddress_ = socket_->localAddress();
        state_ = sckConnected;
        emit Connect();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        if (socket_ && state_ == sckConnected) emit DataArrival(static_cast<qint32>(socket_->bytesAvailable()));
    });
    connect(socket, &QTcpSocket::bytesWritten, this, &SocketLink::OnBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &SocketLink::OnPeerClosed);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            // Reset or orderly end: either way the peer is gone, which is a close, not a failure.
            OnPeerClosed();
            return;
        }
        if (state_ == sckConnecting || state_ == sckConnected)
            Fail(WinsockNumberFor(error, socket_ ? socket_->errorString() : QString()),
                 socket_ ? socket_->errorString() : QString());
    });
}

void SocketLink::OnPeerClosed() {
    if (state_ != sckConnected || !socket_) return;
    // Whatever came before the end is handed over first; nothing is dropped.
    while (socket_ && state_ == sckConnected && socket_->bytesAvailable() > 0) {
        const qint64 before = socket_->bytesAvailable();
        emit DataArrival(static_cast<qint32>(before));
        if (socket_ && socket_->bytesAvailable() >= before) break;  // nobody takes the data; do not spin
    }
    if (state_ != sckConnected) return;
    state_ = sckClosing;
    emit Close();
}

void SocketLink::OnBytesWritten(qint64 bytes) {
    if (!socket_) return;
    sent_ += bytes;
    const qint64 remaining = socket_->bytesToWrite();
    emit SendProgress(static_cast<qint32>(sent_), static_cast<qint32>(remaining));
    if (remaining == 0 && socket_) {
        sent_ = 0;
        emit SendComplete();
    }
}

int SocketLink::Listen() {
    if (state_ != sckClosed) return FailNow(ERR_ALREADY_CONNECTED);
    auto* server = new QTcpServer(this);
    if (!server->listen(bindAddress_, quint16(localPort_))) {
        const int number = WinsockNumberFor(server->serverError(), server->errorString());
        delete server;
        return FailNow(number);
    }
    server_ = server;
    connect(server, &QTcpServer::newConnection, this, &SocketLink::OnNewConnection);
    state_ = sckListening;
    return 0;
}

void SocketLink::OnNewConnection() {
    for (int guard = 0; guard < 64 && server_ && state_ == sckListening && server_->hasPendingConnections(); ++guard) {
        QTcpSocket* socket = server_->nextPendingConnection();
        if (!socket) break;
        socket->setParent(this);
        const qint32 id = ++nextRequestId_;
        requests_.insert(id, socket);
        emit ConnectionRequest(id);
        // A request the handler did not take is turned away.
        const QPointer<QTcpSocket> left = requests_.take(id);
        if (left) {
            left->abort();
            left->deleteLater();
        }
    }
}

int SocketLink::Accept(qint32 requestId) {
    if (state_ != sckClosed) return FailNow(ERR_ALREADY_CONNECTED);
    const QPointer<QTcpSocket> socket = requests_.take(requestId);
    if (!socket) return FailNow(ERR_NOT_CONNECTED);
    AttachSocket(socket);
    localAddress_ = socket->localAddress();
    state_ = sckConnected;
    // Data or an end that came before the accept is told as if it came now.
    QTimer::singleShot(0, this, [this, s = QPointer<QTcpSocket>(socket)] {
        if (!s || s != socket_ || state_ != sckConnected) return;
        if (s->bytesAvailable() > 0) emit DataArrival(static_cast<qint32>(s->bytesAvailable()));
        if (s && s == socket_ && s->state() == QAbstractSocket::UnconnectedState) OnPeerClosed();
    });
    return 0;
}

int SocketLink::SendData(const QByteArray& bytes) {
    if (state_ != sckConnected || !socket_) return ERR_NOT_CONNECTED;  // nothing was under way
    if (socket_->write(bytes) != bytes.size())
        return FailNow(WinsockNumberFor(socket_->error(), socket_->errorString()));
    return 0;
}

QByteArray SocketLink::GetData() {
    return socket_ ? socket_->readAll() : QByteArray();
}

qint64 SocketLink::GetData(char* into, qint64 max) {
    return socket_ ? socket_->read(into, max) : 0;
}

void SocketLink::DropSocket(bool graceful) {
    connectTimer_.stop();
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    if (!socket_) return;
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        // Let what was handed over still go out; the socket removes itself when done.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(30000, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    socket->deleteLater();
}

void SocketLink::DropServer() {
    if (!server_) return;
    QTcpServer* server = server_;
    server_ = nullptr;
    server->disconnect(this);
    server->close();
    server->deleteLater();
}

void SocketLink::CloseSocket() {
    DropSocket(true);
    DropServer();
    state_ = sckClosed;
}

}  // namespace kelpra
