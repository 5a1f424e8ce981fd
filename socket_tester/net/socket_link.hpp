// The window's socket component: one object that connects, listens, accepts a request on
// itself, sends, hands over what arrived and closes, reporting through notifications.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTcpServer;
class QTcpSocket;

namespace kelpra {

class SocketLink : public QObject {
    Q_OBJECT
public:
    enum SocketState {
        sckClosed = 0,
        sckOpen = 1,
        sckListening = 2,
        sckConnectionPending = 3,
        sckResolvingHost = 4,
        sckHostResolved = 5,
        sckConnecting = 6,
        sckConnected = 7,
        sckClosing = 8,
        sckError = 9,
    };

    explicit SocketLink(QObject* parent = nullptr);
    ~SocketLink() override;

    void SetProtocolTcp() {}  // the only protocol this component speaks
    int State() const { return state_; }

    void SetRemoteHost(const QString& host) { remoteHost_ = host; }
    void SetRemotePort(qint32 port) { remotePort_ = port; }
    void SetLocalPort(qint32 port) { localPort_ = port; }
    // The address that listening binds to; every address unless told otherwise.
    void SetBindAddress(const QHostAddress& address) { bindAddress_ = address; }
    // How long a connection may take to come about before it fails with 10060.
    void SetConnectTimeout(int milliseconds) { connectTimeoutMs_ = milliseconds; }
    // The port actually listened on (useful when 0 let the system choose).
    quint16 ListeningPort() const;

    // Each returns 0 when the operation started, or the failure number when it failed at once;
    // an immediate failure leaves the component in state 9 like a reported one, except a send
    // without a connection (10057), which leaves everything as it was: a listening component
    // goes on listening.
    int ConnectRemote();
    int Listen();
    int Accept(qint32 requestId);
    int SendData(const QByteArray& bytes);

    QByteArray GetData();
    // The same into a place of the caller's: at most max bytes, returns how many (0 or less: none).
    qint64 GetData(char* into, qint64 max);
    void CloseSocket();

signals:
    void Connect();
    void ConnectionRequest(qint32 requestId);
    void Close();
    void DataArrival(qint32 bytesTotal);
    void SendComplete();
    void SendProgress(qint32 bytesSent, qint32 bytesRemaining);
    void Error(qint16 number, const QString& description);

private:
    int FailNow(int number);
    void Fail(int number, const QString& description);
    void OnLookup(const QHostInfo& info);
    void StartTcpConnect(const QHostAddress& address);
    void AttachSocket(QTcpSocket* socket);
    void DropSocket(bool graceful);
    void DropServer();
    void OnNewConnection();
    void OnPeerClosed();
    void OnBytesWritten(qint64 bytes);

    int state_ = sckClosed;
    QString remoteHost_;
    qint32 remotePort_ = 0;
    qint32 localPort_ = 0;
    QHostAddress bindAddress_ = QHostAddress(QHostAddress::Any);
    int lookupId_ = -1;
    QPointer<QTcpSocket> socket_;
    QPointer<QTcpServer> server_;
    QHash<qint32, QPointer<QTcpSocket>> requests_;
    qint32 nextRequestId_ = 0;
    qint64 sent_ = 0;
    int connectTimeoutMs_ = 20000;  // about what Windows Sockets waits
    QTimer connectTimer_;
};

}  // namespace kelpra
