// The window's socket component: one object that connects, listens, accepts a request on
// itself, sends, hands over what arrived and closes, reporting through notifications.
#pragma once

#include "link.hpp"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTcpServer;
class QTcpSocket;

namespace kelpra {

class SocketLink : public Link {
    Q_OBJECT
public:
    explicit SocketLink(QObject* parent = nullptr);
    ~SocketLink() override;

    void SetProtocolTcp() override {}  // the only protocol this component speaks
    int State() const override { return state_; }

    void SetRemoteHost(const QString& host) override { remoteHost_ = host; }
    void SetRemotePort(qint32 port) override { remotePort_ = port; }
    void SetLocalPort(qint32 port) override { localPort_ = port; }
    // Every address unless told otherwise.
    void SetBindAddress(const QHostAddress& address) override { bindAddress_ = address; }
    QHostAddress LocalAddress() const override { return localAddress_; }
    // How long a connection may take to come about before it fails with 10060.
    void SetConnectTimeout(int milliseconds) { connectTimeoutMs_ = milliseconds; }
    // The address and port actually listened on (useful when port 0 let the system choose).
    quint16 ListeningPort() const;
    QHostAddress ListeningAddress() const;

    int ConnectRemote() override;
    int Listen() override;
    int Accept(qint32 requestId) override;
    int SendData(const QByteArray& bytes) override;

    QByteArray GetData();
    qint64 GetData(char* into, qint64 max) override;
    void CloseSocket() override;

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
    QHostAddress localAddress_;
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
