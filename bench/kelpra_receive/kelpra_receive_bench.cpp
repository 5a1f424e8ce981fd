// Floods a Kelpra window (offscreen) from a loopback peer and compares it with a plain socket reader.
//   kelpra_receive_bench [--quick]
// Prints seconds, MB/s, the ratio to the plain reader, the 40 MB / 10 MB growth and the worst lateness
// of a tick of the window's 500 ms Timer1 and of a 50 ms probe timer, in milliseconds.
#include "frm_main.h"
#include "message_service.h"
#include "receive_view.h"
#include "socket_link.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

namespace {

const QHostAddress kPeerAddress(QStringLiteral("127.0.0.80"));
const QHostAddress kWindowAddress(QStringLiteral("127.0.0.81"));
constexpr int kRunLimitMs = 120000; // every run ends by then, finished or not

QByteArray MakeText(qsizetype size, bool lines)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char('a' + (i * 7 + i / 80) % 26);
    if (lines)
        for (qsizetype i = 79; i < size; i += 80)
            data[i] = '\n'; // 79 characters and the line feed
    return data;
}

// A peer on its own thread that takes one connection and writes all the data as fast as it can.
class Peer {
public:
    // Writes the data once, or over and over for floodMs milliseconds when that is given.
    explicit Peer(const QByteArray &data, int floodMs = 0)
    {
        std::promise<quint16> port;
        auto ready = port.get_future();
        m_thread = std::thread([&data, floodMs, p = std::move(port)]() mutable {
            QTcpServer server;
            if (!server.listen(kPeerAddress, 0)) {
                p.set_value(0);
                return;
            }
            p.set_value(server.serverPort());
            if (!server.waitForNewConnection(30000))
                return;
            QTcpSocket *s = server.nextPendingConnection();
            constexpr qsizetype chunk = 1024 * 1024;
            QElapsedTimer limit;
            limit.start();
            do {
                for (qsizetype off = 0; off < data.size() && limit.elapsed() < kRunLimitMs; off += chunk) {
                    s->write(data.constData() + off, std::min(chunk, data.size() - off));
                    while (s->bytesToWrite() > 0 && s->waitForBytesWritten(5000) && limit.elapsed() < kRunLimitMs) {
                    }
                }
            } while (limit.elapsed() < floodMs && s->state() == QAbstractSocket::ConnectedState);
            s->disconnectFromHost();
            if (s->state() != QAbstractSocket::UnconnectedState)
                s->waitForDisconnected(5000);
        });
        m_port = ready.get();
    }
    ~Peer() { m_thread.join(); }
    quint16 port() const { return m_port; }

private:
    std::thread m_thread;
    quint16 m_port = 0;
};

// Watches a repeating timer and keeps the worst lateness of its ticks.
class TickWatch {
public:
    TickWatch(QTimer *timer) : m_interval(timer->interval())
    {
        QObject::connect(timer, &QTimer::timeout, [this] {
            if (m_clock.isValid() && m_armed)
                m_worst = std::max(m_worst, m_clock.elapsed() - m_interval);
            m_clock.start();
        });
    }
    void arm() { m_armed = true; m_clock.start(); }
    void disarm() { m_armed = false; }
    qint64 worst() const { return m_worst; }

private:
    int m_interval;
    QElapsedTimer m_clock;
    bool m_armed = false;
    qint64 m_worst = 0;
};

struct Result {
    double seconds = -1;
    qint64 worstTick = 0;
    qint64 worstProbe = 0;
};

bool WaitUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

Result RunWindow(const QByteArray &data)
{
    kelpra::BoxMessageService messages; // never asked: the port is valid
    kelpra::frmMain window(messages, kWindowAddress);
    window.show();
    Peer peer(data);
    auto *host = window.findChild<QLineEdit *>(QStringLiteral("txtHostName"));
    auto *port = window.findChild<QLineEdit *>(QStringLiteral("txtPortNum"));
    auto *start = window.findChild<QPushButton *>(QStringLiteral("cmdStart"));
    auto *rx = window.findChild<kelpra::ReceiveView *>(QStringLiteral("txtRXData"));
    auto *link = window.findChild<kelpra::SocketLink *>(QStringLiteral("Winsock1"));
    TickWatch ticks(window.findChild<QTimer *>(QStringLiteral("Timer1")));
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(50);
    TickWatch probeTicks(&probe);
    probe.start();

    host->setText(kPeerAddress.toString());
    port->setText(QString::number(peer.port()));
    QElapsedTimer clock;
    QObject::connect(link, &kelpra::SocketLink::Connect, [&] {
        clock.start();
        ticks.arm();
        probeTicks.arm();
    });
    start->click();
    // ASCII text: one character in the box per byte sent.
    const qsizetype want = data.size();
    Result r;
    if (WaitUntil([&] { return rx->byteCount() >= want; }, kRunLimitMs))
        r.seconds = clock.nsecsElapsed() / 1e9;
    ticks.disarm();
    probeTicks.disarm();
    r.worstTick = ticks.worst();
    r.worstProbe = probeTicks.worst();
    start->click(); // 停止
    return r;
}

struct Sustained {
    double seconds = -1;
    qint64 bytes = 0;
    int ticks = 0;
    qint64 worstTick = 0;
};

// A flood long enough for Timer1 to tick several times; the receive box is cleared (as a user
// would) whenever it passes 64 M characters, so memory stays bounded.
Sustained RunSustained(const QByteArray &data, int floodMs)
{
    kelpra::BoxMessageService messages;
    kelpra::frmMain window(messages, kWindowAddress);
    window.show();
    Peer peer(data, floodMs);
    auto *rx = window.findChild<kelpra::ReceiveView *>(QStringLiteral("txtRXData"));
    auto *link = window.findChild<kelpra::SocketLink *>(QStringLiteral("Winsock1"));
    auto *timer = window.findChild<QTimer *>(QStringLiteral("Timer1"));
    TickWatch ticks(timer);
    Sustained r;
    QObject::connect(timer, &QTimer::timeout, [&] { ++r.ticks; });
    window.findChild<QLineEdit *>(QStringLiteral("txtHostName"))->setText(kPeerAddress.toString());
    window.findChild<QLineEdit *>(QStringLiteral("txtPortNum"))->setText(QString::number(peer.port()));
    QElapsedTimer clock;
    bool connected = false;
    QObject::connect(link, &kelpra::SocketLink::Connect, [&] {
        clock.start();
        ticks.arm();
        r.ticks = 0;
        connected = true;
    });
    auto *start = window.findChild<QPushButton *>(QStringLiteral("cmdStart"));
    auto *clear = window.findChild<QPushButton *>(QStringLiteral("cmdRXClear"));
    start->click();
    // The peer's close makes the window listen again: that is the end of the flood.
    const bool done = WaitUntil(
        [&] {
            if (rx->byteCount() > 64 * 1024 * 1024) {
                r.bytes += rx->byteCount();
                clear->click();
            }
            return connected && link->State() != kelpra::SocketLink::sckConnected;
        },
        kRunLimitMs);
    r.bytes += rx->byteCount();
    if (done)
        r.seconds = clock.nsecsElapsed() / 1e9;
    ticks.disarm();
    r.worstTick = ticks.worst();
    start->click();
    return r;
}

Result RunPlain(const QByteArray &data)
{
    Peer peer(data);
    QTcpSocket socket;
    qsizetype got = 0;
    QElapsedTimer clock;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { clock.start(); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { got += socket.readAll().size(); });
    socket.connectToHost(kPeerAddress, peer.port());
    Result r;
    if (WaitUntil([&] { return got >= data.size(); }, kRunLimitMs))
        r.seconds = clock.nsecsElapsed() / 1e9;
    socket.abort();
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kelpra::InstallFontSubstitutions();
    const bool quick = argc > 1 && QByteArrayView(argv[1]) == "--quick";
    const qsizetype mb = 1024 * 1024;

    struct Case {
        const char *name;
        qsizetype size;
        bool lines;
        Result window, plain;
    };
    Case cases[] = {
        {"10 MB, 80-char lines", (quick ? 2 : 10) * mb, true, {}, {}},
        {"40 MB, 80-char lines", (quick ? 8 : 40) * mb, true, {}, {}},
        {"1 MB, no line break", 1 * mb, false, {}, {}},
    };
    // Best of a few runs for the times (the machine is shared), worst of all runs for the ticks.
    const int runs = quick ? 1 : 5;
    for (Case &c : cases) {
        const QByteArray data = MakeText(c.size, c.lines);
        for (int run = 0; run < runs; ++run) {
            const Result plain = RunPlain(data);
            const Result window = RunWindow(data);
            if (run == 0 || (plain.seconds >= 0 && plain.seconds < c.plain.seconds))
                c.plain.seconds = plain.seconds;
            if (run == 0 || (window.seconds >= 0 && window.seconds < c.window.seconds))
                c.window.seconds = window.seconds;
            c.window.worstTick = std::max(c.window.worstTick, window.worstTick);
            c.window.worstProbe = std::max(c.window.worstProbe, window.worstProbe);
        }
    }

    std::printf("%-22s %9s %9s %9s %9s %7s %10s %10s\n", "case", "window s", "MB/s", "plain s", "MB/s", "ratio",
                "Timer1 ms", "50ms-probe");
    bool ok = true;
    for (const Case &c : cases) {
        const double size = double(c.size) / mb;
        if (c.window.seconds < 0 || c.plain.seconds < 0) {
            std::printf("%-22s did not finish within %d s\n", c.name, kRunLimitMs / 1000);
            ok = false;
            continue;
        }
        std::printf("%-22s %9.3f %9.1f %9.3f %9.1f %7.2f %10lld %10lld\n", c.name, c.window.seconds,
                    size / c.window.seconds, c.plain.seconds, size / c.plain.seconds,
                    c.window.seconds / c.plain.seconds, static_cast<long long>(c.window.worstTick),
                    static_cast<long long>(c.window.worstProbe));
    }
    if (ok)
        std::printf("growth 40 MB / 10 MB: %.2f (linear is 4)\n", cases[1].window.seconds / cases[0].window.seconds);

    const Sustained flood = RunSustained(MakeText(8 * mb, true), quick ? 1200 : 3000);
    if (flood.seconds < 0) {
        std::printf("sustained flood did not finish within %d s\n", kRunLimitMs / 1000);
        ok = false;
    } else {
        std::printf("sustained flood: %.0f MB in %.2f s (%.1f MB/s), Timer1 ticked %d times, worst lateness %lld ms\n",
                    double(flood.bytes) / mb, flood.seconds, double(flood.bytes) / mb / flood.seconds, flood.ticks,
                    static_cast<long long>(flood.worstTick));
    }
    return ok ? 0 : 1;
}
