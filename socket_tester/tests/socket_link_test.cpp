// The socket component against real loopback peers.
#include "socket_link.hpp"
#include "peers.hpp"
#include "winsock_errors.hpp"

#include <QSignalSpy>
#include <QTest>

using namespace kelpra;
using namespace kelpra::testing;

namespace {
// HERE and PEER are picked once, when the file's statics are initialized, and every test in the
// class shares them.
const QHostAddress HERE = RandomLoopbackAddress();  // where the socket under test listens
const QHostAddress PEER = RandomLoopbackAddress();  // where test servers listen
}  // namespace

class SocketLinkTest : public QObject {
    Q_OBJECT
private slots:
    // ConnectRemote must return 0 at once with the state still connecting. Connect then fires, and
    // a 3 MiB send must raise SendComplete exactly once, after SendData has returned. The last
    // SendProgress must carry 0 as its second argument, and the first buffer the server records
    // must equal the payload byte for byte.
    void connectSendsEverythingThenCompletesOnce() {
        RecordingServer server(PEER);
        SocketLink link;
        QSignalSpy connected(&link, &SocketLink::Connect);
        QSignalSpy complete(&link, &SocketLink::SendComplete);
        QSignalSpy progress(&link, &SocketLink::SendProgress);
        link.SetRemoteHost(PEER.toString());
        link.SetRemotePort(server.port());
        QCOMPARE(link.ConnectRemote(), 0);
        QCOMPARE(link.State(), int(SocketLink::sckConnecting));
        QTRY_COMPARE(connected.size(), 1);
        QCOMPARE(link.State(), int(SocketLink::sckConnected));

        QByteArray big(3 * 1024 * 1024, 'x');
        // Distinct first and last bytes make a lost or shifted edge of the buffer fail the final
        // comparison, which a run of 'x' alone would not.
        big[0] = 'a';
        big[big.size() - 1] = 'z';
        QCOMPARE(link.SendData(big), 0);
        // This check runs in the same call stack as SendData, so a SendComplete emitted from
        // inside SendData would already be counted here.
        QCOMPARE(complete.size(), 0);  // never before the send handler has returned
        QTRY_COMPARE_WITH_TIMEOUT(complete.size(), 1, 10000);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(1).toInt(), 0);
        // value(0) is polled rather than [0] because the server may hold no entry yet when the
        // wait starts.
        QTRY_COMPARE_WITH_TIMEOUT(server.received.value(0).size(), big.size(), 10000);
        QCOMPARE(server.received[0], big);
        QCOMPARE(complete.size(), 1);
    }

    // CloseSocket right after a 2 MiB SendData must switch the state to closed at once, yet the
    // server must still receive every byte.
    void closeStillDeliversWhatWasSent() {
        RecordingServer server(PEER);
        SocketLink link;
        QSignalSpy connected(&link, &SocketLink::Connect);
        link.SetRemoteHost(PEER.toString());
        link.SetRemotePort(server.port());
        link.ConnectRemote();
        QTRY_COMPARE(connected.size(), 1);
        const QByteArray data(2 * 1024 * 1024, 'q');
        QCOMPARE(link.SendData(data), 0);
        link.CloseSocket();
        QCOMPARE(link.State(), int(SocketLink::sckClosed));
        QTRY_COMPARE_WITH_TIMEOUT(server.received.value(0).size(), data.size(), 10000);
    }

    // Port 0 lets the system choose the port, which ListeningPort then reports. The
    // ConnectionRequest handler closes the listening socket before calling Accept(id) on the same
    // link, and the link then reaches sckConnected. Each DataArrival drains GetData into got.
    void listenAcceptAndPeerClose() {
        SocketLink link;
        link.SetBindAddress(HERE);
        link.SetLocalPort(0);
        QCOMPARE(link.Listen(), 0);
        QCOMPARE(link.State(), int(SocketLink::sckListening));
        QSignalSpy arrivals(&link, &SocketLink::DataArrival);
        QSignalSpy closes(&link, &SocketLink::Close);
        QByteArray got;
        connect(&link, &SocketLink::ConnectionRequest, this, [&](qint32 id) {
            link.CloseSocket();
            QCOMPARE(link.Accept(id), 0);
        });
        connect(&link, &SocketLink::DataArrival, this, [&] { got += link.GetData(); });

        Client peer(HERE, link.ListeningPort());
        QTRY_COMPARE(link.State(), int(SocketLink::sckConnected));
        peer.socket.write("hello");
        peer.socket.flush();
        QTRY_COMPARE(got, QByteArray("hello"));
        // Data sent right before the end still arrives before Close.
        peer.socket.write("bye");
        peer.socket.disconnectFromHost();
        // Close arrives once, only after "bye" has joined got, and the state stays sckClosing
        // rather than sckClosed.
        QTRY_COMPARE(closes.size(), 1);
        QCOMPARE(got, QByteArray("hellobye"));
        QCOMPARE(link.State(), int(SocketLink::sckClosing));
    }

    // No slot accepts the request, so the peer must see its connection closed or failed while the
    // link stays listening.
    void requestNotAcceptedIsTurnedAway() {
        SocketLink link;
        link.SetBindAddress(HERE);
        QCOMPARE(link.Listen(), 0);
        QSignalSpy requests(&link, &SocketLink::ConnectionRequest);
        Client peer(HERE, link.ListeningPort());
        QTRY_COMPARE(requests.size(), 1);
        QTRY_VERIFY(peer.closed || peer.failed);
        QCOMPARE(link.State(), int(SocketLink::sckListening));
    }

    // Listen on a port that another link already holds returns 10048 synchronously and leaves
    // sckError. This is the same number qtFailuresOnRealSockets expects for a port in use.
    void immediateFailuresLeaveErrorState() {
        SocketLink first;
        first.SetBindAddress(HERE);
        QCOMPARE(first.Listen(), 0);
        SocketLink second;
        second.SetBindAddress(HERE);
        second.SetLocalPort(first.ListeningPort());
        QCOMPARE(second.Listen(), 10048);
        QCOMPARE(second.State(), int(SocketLink::sckError));
        // Sending while only listening fails at once and leaves the listening as it was.
        QCOMPARE(first.SendData("x"), 10057);
        // The refused send of "x" must not disturb the listener: the state and the port both
        // survive until CloseSocket.
        QCOMPARE(first.State(), int(SocketLink::sckListening));
        QVERIFY(first.ListeningPort() != 0);
        first.CloseSocket();
        QCOMPARE(first.State(), int(SocketLink::sckClosed));
    }

    // Each row pairs the host text with the number the Error signal must carry. ConnectRemote
    // still returns 0 for every row, so each failure is reported later, through the signal.
    void failuresAreReported_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("number");
        QTest::newRow("refused") << PEER.toString() << 10061;
        QTest::newRow("no host name") << QString() << 11001;
        // The text goes to the lookup as typed, blank and all.
        QTest::newRow("name with a blank after it") << QStringLiteral("localhost ") << 11001;
        // It resolves, but to no IPv4 address (and nothing is sent).
        QTest::newRow("IPv6 address") << QStringLiteral("::1") << 11004;
    }
    void failuresAreReported() {
        QFETCH(QString, host);
        QFETCH(int, number);
        SocketLink link;
        QSignalSpy errors(&link, &SocketLink::Error);
        link.SetRemoteHost(host);
        // The port comes from FreePort(PEER), the same source the refused connect in
        // qtFailuresOnRealSockets uses.
        link.SetRemotePort(FreePort(PEER));
        QCOMPARE(link.ConnectRemote(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
        QCOMPARE(errors.first().at(0).toInt(), number);
        QCOMPARE(link.State(), int(SocketLink::sckError));
    }

    // A leading space and a trailing tab around an IP address still connect. In
    // failuresAreReported, by contrast, "localhost " fails with 11001.
    void blanksAroundAnAddressAreNoPartOfIt() {
        RecordingServer server(PEER);
        SocketLink link;
        QSignalSpy connected(&link, &SocketLink::Connect);
        link.SetRemoteHost(QStringLiteral(" %1\t").arg(PEER.toString()));
        link.SetRemotePort(server.port());
        QCOMPARE(link.ConnectRemote(), 0);
        QTRY_COMPARE(connected.size(), 1);
    }

    // A peer whose queue is full drops the request; Qt would try again for ever.
    void connectionThatNeverComesAboutTimesOut() {
        // A backlog of 0 and paused accepting let the first client fill the queue, so the link's
        // connect never completes. SetConnectTimeout(300) must end it with 10060 well inside the 5
        // s wait.
        QTcpServer full;
        full.setListenBacklogSize(0);
        QVERIFY(full.listen(PEER, 0));
        full.pauseAccepting();
        QTcpSocket first;  // takes the one place in the queue
        first.connectToHost(PEER, full.serverPort());
        QVERIFY(first.waitForConnected(5000));
        SocketLink link;
        QSignalSpy errors(&link, &SocketLink::Error);
        link.SetConnectTimeout(300);
        link.SetRemoteHost(PEER.toString());
        link.SetRemotePort(full.serverPort());
        QCOMPARE(link.ConnectRemote(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
        QCOMPARE(errors.first().at(0).toInt(), 10060);
        QCOMPARE(link.State(), int(SocketLink::sckError));
    }

    // What Qt says on real sockets gives the numbers the error table promises.
    void qtFailuresOnRealSockets() {
        QTcpServer taken;
        QVERIFY(taken.listen(PEER, 0));
        QTcpServer again;
        QVERIFY(!again.listen(PEER, taken.serverPort()));
        QCOMPARE(WinsockNumberFor(again.serverError(), again.errorString()), 10048);
        QTcpSocket bound;
        QVERIFY(!bound.bind(PEER, taken.serverPort()));
        QCOMPARE(WinsockNumberFor(bound.error(), bound.errorString()), 10048);
        // A connect that meets a port in use comes as a NetworkError with the same text.
        QCOMPARE(WinsockNumberFor(QAbstractSocket::NetworkError, bound.errorString()), 10048);

        QTcpSocket refused;
        QSignalSpy failed(&refused, &QTcpSocket::errorOccurred);
        refused.connectToHost(PEER, FreePort(PEER));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(WinsockNumberFor(refused.error(), refused.errorString()), 10061);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, whose event loop is enough for the
// signals and the QTRY waits.
QTEST_GUILESS_MAIN(SocketLinkTest)
#include "socket_link_test.moc"
