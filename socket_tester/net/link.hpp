// What the window asks of its socket component, and the notifications it reacts to. SocketLink is
// the real one; tests put a link of their own in its place and drive the window event by event.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

namespace kelpra {

class Link : public QObject {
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

    explicit Link(QObject* parent = nullptr) : QObject(parent) {}

    virtual void SetProtocolTcp() = 0;
    virtual int State() const = 0;

    virtual void SetRemoteHost(const QString& host) = 0;
    virtual void SetRemotePort(qint32 port) = 0;
    virtual void SetLocalPort(qint32 port) = 0;
    // The address that listening binds to.
    virtual void SetBindAddress(const QHostAddress& address) = 0;
    // The address of this end of the last connection, kept after it has ended (null before the first).
    virtual QHostAddress LocalAddress() const = 0;

    // Each returns 0 when the operation started, or the failure number when it failed at once;
    // an immediate failure leaves the link in state 9 like a reported one, except a send without a
    // connection (10057), which leaves everything as it was.
    virtual int ConnectRemote() = 0;
    virtual int Listen() = 0;
    virtual int Accept(qint32 requestId) = 0;
    virtual int SendData(const QByteArray& bytes) = 0;

    // What has arrived, into a place of the caller's: at most max bytes, returns how many (0 or less: none).
    virtual qint64 GetData(char* into, qint64 max) = 0;
    virtual void CloseSocket() = 0;

signals:
    void Connect();
    void ConnectionRequest(qint32 requestId);
    void Close();
    void DataArrival(qint32 bytesTotal);
    void SendComplete();
    void SendProgress(qint32 bytesSent, qint32 bytesRemaining);
    void Error(qint16 number, const QString& description);
};

}  // namespace kelpra
