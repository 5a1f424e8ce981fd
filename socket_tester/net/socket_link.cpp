#include "socket_link.h"

#include "winsock_errors.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace kelpra {

namespace {
// Bounds one arrival, so a flood is handed over in slices and the event loop keeps turning.
constexpr qint64 kReadSlice = 4 * 1024 * 1024;
} // namespace

SocketLink::SocketLink(QObject *parent) : QObject(parent)
{
    // Qt here tries a connection that times out again and again, and never reports it; like
    // Windows Sockets, the component gives up and reports 10060.
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_state == sckConnecting)
            Fail(kErrTimedOut, QStringLiteral("Connection timed out"));
    });
}

SocketLink::~SocketLink()
{
    CloseSocket();
}

quint16 SocketLink::ListeningPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

int SocketLink::FailNow(int number)
{
    DropSocket(false);
    DropServer();
    m_state = sckError;
    return number;
}

void SocketLink::Fail(int number, const QString &description)
{
    FailNow(number);
    emit Error(static_cast<qint16>(number), description);
}

int SocketLink::ConnectRemote()
{
    if (m_state != sckClosed)
        return FailNow(kErrAlreadyConnected);
    // The text goes as typed both ways; Qt itself reads blanks around an address as no part of it.
    // Anything but an IPv4 address is a name to look up, which needs an IPv4 address.
    QHostAddress address;
    if (address.setAddress(m_remoteHost) && address.protocol() == QAbstractSocket::IPv4Protocol) {
        StartTcpConnect(address);
        return 0;
    }
    m_state = sckResolvingHost;
    m_lookupId = QHostInfo::lookupHost(m_remoteHost, this, &SocketLink::OnLookup);
    return 0;
}

void SocketLink::OnLookup(const QHostInfo &info)
{
    if (info.lookupId() != m_lookupId || m_state != sckResolvingHost)
        return;
    m_lookupId = -1;
    const QList<QHostAddress> addresses = info.addresses();
    const auto ipv4 = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress &a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol;
    });
    const int number = WinsockNumberForLookup(info.error(), ipv4 != addresses.end());
    if (number != 0) {
        Fail(number, info.errorString());
        return;
    }
    m_state = sckHostResolved;
    StartTcpConnect(*ipv4);
}

void SocketLink::StartTcpConnect(const QHostAddress &address)
{
    auto *socket = new QTcpSocket(this);
    AttachSocket(socket);
    m_state = sckConnecting;
    if (m_localPort != 0 && !socket->bind(QHostAddress(QHostAddress::Any), quint16(m_localPort))) {
        const int number = WinsockNumberFor(socket->error(), socket->errorString());
        const QString text = socket->errorString();
        QTimer::singleShot(0, this, [this, number, text] {
            if (m_state == sckConnecting)
                Fail(number, text);
        });
        return;
    }
    socket->connectToHost(address, quint16(m_remotePort));
    m_connectTimer.start(m_connectTimeoutMs);
}

void SocketLink::AttachSocket(QTcpSocket *socket)
{
    m_socket = socket;
    m_sent = 0;
    socket->setParent(this);
    socket->setReadBufferSize(kReadSlice);
    connect(socket, &QTcpSocket::connected, this, [this] {
        m_connectTimer.stop();
        m_state = sckConnected;
        emit Connect();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        if (m_socket && m_state == sckConnected)
            emit DataArrival(static_cast<qint32>(m_socket->bytesAvailable()));
    });
    connect(socket, &QTcpSocket::bytesWritten, this, &SocketLink::OnBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &SocketLink::OnPeerClosed);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            // Reset or orderly end: either way the peer is gone, which is a close, not a failure.
            OnPeerClosed();
            return;
        }
        if (m_state == sckConnecting || m_state == sckConnected)
            Fail(WinsockNumberFor(error, m_socket ? m_socket->errorString() : QString()),
                 m_socket ? m_socket->errorString() : QString());
    });
}

void SocketLink::OnPeerClosed()
{
    if (m_state != sckConnected || !m_socket)
        return;
    // Whatever came before the end is handed over first; nothing is dropped.
    while (m_socket && m_state == sckConnected && m_socket->bytesAvailable() > 0) {
        const qint64 before = m_socket->bytesAvailable();
        emit DataArrival(static_cast<qint32>(before));
        if (m_socket && m_socket->bytesAvailable() >= before)
            break; // nobody takes the data; do not spin
    }
    if (m_state != sckConnected)
        return;
    m_state = sckClosing;
    emit Close();
}

void SocketLink::OnBytesWritten(qint64 bytes)
{
    if (!m_socket)
        return;
    m_sent += bytes;
    const qint64 remaining = m_socket->bytesToWrite();
    emit SendProgress(static_cast<qint32>(m_sent), static_cast<qint32>(remaining));
    if (remaining == 0 && m_socket) {
        m_sent = 0;
        emit SendComplete();
    }
}

int SocketLink::Listen()
{
    if (m_state != sckClosed)
        return FailNow(kErrAlreadyConnected);
    auto *server = new QTcpServer(this);
    if (!server->listen(m_bindAddress, quint16(m_localPort))) {
        const int number = WinsockNumberFor(server->serverError(), server->errorString());
        delete server;
        return FailNow(number);
    }
    m_server = server;
    connect(server, &QTcpServer::newConnection, this, &SocketLink::OnNewConnection);
    m_state = sckListening;
    return 0;
}

void SocketLink::OnNewConnection()
{
    for (int guard = 0; guard < 64 && m_server && m_state == sckListening && m_server->hasPendingConnections();
         ++guard) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        socket->setParent(this);
        const qint32 id = ++m_nextRequestId;
        m_requests.insert(id, socket);
        emit ConnectionRequest(id);
        // A request the handler did not take is turned away.
        const QPointer<QTcpSocket> left = m_requests.take(id);
        if (left) {
            left->abort();
            left->deleteLater();
        }
    }
}

int SocketLink::Accept(qint32 requestId)
{
    if (m_state != sckClosed)
        return FailNow(kErrAlreadyConnected);
    const QPointer<QTcpSocket> socket = m_requests.take(requestId);
    if (!socket)
        return FailNow(kErrNotConnected);
    AttachSocket(socket);
    m_state = sckConnected;
    // Data or an end that came before the accept is told as if it came now.
    QTimer::singleShot(0, this, [this, s = QPointer<QTcpSocket>(socket)] {
        if (!s || s != m_socket || m_state != sckConnected)
            return;
        if (s->bytesAvailable() > 0)
            emit DataArrival(static_cast<qint32>(s->bytesAvailable()));
        if (s && s == m_socket && s->state() == QAbstractSocket::UnconnectedState)
            OnPeerClosed();
    });
    return 0;
}

int SocketLink::SendData(const QByteArray &bytes)
{
    if (m_state != sckConnected || !m_socket)
        return FailNow(kErrNotConnected);
    if (m_socket->write(bytes) != bytes.size())
        return FailNow(WinsockNumberFor(m_socket->error(), m_socket->errorString()));
    return 0;
}

QByteArray SocketLink::GetData()
{
    return m_socket ? m_socket->readAll() : QByteArray();
}

qint64 SocketLink::GetData(char *into, qint64 max)
{
    return m_socket ? m_socket->read(into, max) : 0;
}

void SocketLink::DropSocket(bool graceful)
{
    m_connectTimer.stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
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

void SocketLink::DropServer()
{
    if (!m_server)
        return;
    QTcpServer *server = m_server;
    m_server = nullptr;
    server->disconnect(this);
    server->close();
    server->deleteLater();
}

void SocketLink::CloseSocket()
{
    DropSocket(true);
    DropServer();
    m_state = sckClosed;
}

} // namespace kelpra
