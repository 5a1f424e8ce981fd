// Floods a Kelpra window (offscreen) from a loopback peer and compares it with a plain socket reader.
//   kelpra_receive_bench [--quick] [--repeats N] [--case 0|1|2] [--window-only] [--no-flood]
//                        [--no-memory] [--memory-mb N] [--verbose]
// Each case runs N times (plain reader and window in turn); it prints the median, best and slowest
// seconds, MB/s, the ratio to the plain reader, the 40 MB / 10 MB growth of the medians, and how many
// ticks of the window's 500 ms Timer1 and of a 50 ms probe timer came during the floods with the
// worst lateness of each, in milliseconds behind the moment the tick was due. Then a sustained
// flood shows Timer1 ticking while the box is emptied at every 64 MB, as a user would. Last, three
// floods of 256 MB (80-character lines, bare line feeds, bytes that form no character) show the
// memory the box holds per byte received, as the box counts it, with the growth of the process's
// resident size beside it as a check from outside, and how long a screen reader's reading at the
// end and in the middle of each full box takes.
#include "frm_main.hpp"
#include "message_service.hpp"
#include "receive_view.hpp"
#include "socket_link.hpp"

#include <QAccessible>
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
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

// Everything listens on port 0, so runs side by side on one machine do not meet.
const QHostAddress PEER_ADDRESS(QHostAddress::LocalHost);
const QHostAddress WINDOW_ADDRESS(QHostAddress::LocalHost);
constexpr int RUN_LIMIT_MS = 120000;  // every run ends by then, finished or not
constexpr qsizetype FLOOD_CLEAR_BYTES = 64 * 1024 * 1024;

QByteArray MakeText(qsizetype size, bool lines) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) data[i] = char('a' + (i * 7 + i / 80) % 26);
    if (lines)
        for (qsizetype i = 79; i < size; i += 80) data[i] = '\n';  // 79 characters and the line feed
    return data;
}

// A peer on its own thread that takes one connection and writes all the data as fast as it can.
class Peer {
public:
    // Writes the data once, or over and over for floodMs milliseconds when that is given, or
    // over and over until total bytes when that is given.
    explicit Peer(const QByteArray& data, int floodMs = 0, qsizetype total = 0) {
        std::promise<quint16> port;
        auto ready = port.get_future();
        thread_ = std::thread([&data, floodMs, total, p = std::move(port)]() mutable {
#ifdef Q_OS_LINUX
            pthread_setname_np(pthread_self(), "bench-peer");  // apart from the window's thread in a profile
#endif
            QTcpServer server;
            if (!server.listen(PEER_ADDRESS, 0)) {
                p.set_value(0);
                return;
            }
            p.set_value(server.serverPort());
            if (!server.waitForNewConnection(30000)) return;
            QTcpSocket* s = server.nextPendingConnection();
            constexpr qsizetype chunk = 1024 * 1024;
            QElapsedTimer limit;
            limit.start();
            qsizetype written = 0;
            do {
                for (qsizetype off = 0; off < data.size() && limit.elapsed() < RUN_LIMIT_MS; off += chunk) {
                    qsizetype count = std::min(chunk, data.size() - off);
                    if (total > 0) count = std::min(count, total - written);
                    if (count <= 0) break;
                    s->write(data.constData() + off, count);
                    written += count;
                    while (s->bytesToWrite() > 0 && s->waitForBytesWritten(5000) && limit.elapsed() < RUN_LIMIT_MS) {}
                }
            } while ((limit.elapsed() < floodMs || written < total) && limit.elapsed() < RUN_LIMIT_MS &&
                     s->state() == QAbstractSocket::ConnectedState);
            s->disconnectFromHost();
            if (s->state() != QAbstractSocket::UnconnectedState) s->waitForDisconnected(5000);
        });
        port_ = ready.get();
    }
    ~Peer() {
        thread_.join();
    }
    quint16 port() const {
        return port_;
    }

private:
    std::thread thread_;
    quint16 port_ = 0;
};

// Watches a repeating timer while armed: how many ticks came and the worst lateness of a tick
// behind the moment it was due, which the timer itself tells (it counts from the previous due time).
class TickWatch {
public:
    explicit TickWatch(QTimer* timer) : timer_(timer) {
        QObject::connect(timer, &QTimer::timeout, [this] {
            if (!armed_) return;
            ++ticks_;
            worst_ = std::max(worst_, clock_.elapsed() - due_);
            due_ = clock_.elapsed() + timer_->remainingTime();
        });
    }
    void arm() {
        clock_.start();
        due_ = timer_->remainingTime();
        armed_ = true;
    }
    void disarm() { armed_ = false; }
    int ticks() const { return ticks_; }
    qint64 worst() const { return worst_; }

private:
    QTimer* timer_;
    QElapsedTimer clock_;
    bool armed_ = false;
    qint64 due_ = 0;
    int ticks_ = 0;
    qint64 worst_ = 0;
};

struct Result {
    double seconds = -1;
    int ticks = 0;
    qint64 worstTick = 0;
    int probes = 0;
    qint64 worstProbe = 0;
};

bool WaitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// Shows the window and lets it paint once, so that its first paint is not counted as receiving.
void ShowSettled(QWidget& window) {
    window.show();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

Result RunWindow(const QByteArray& data) {
    kelpra::BoxMessageService messages;  // never asked: the port is valid
    kelpra::frmMain window(messages, WINDOW_ADDRESS);
    ShowSettled(window);
    Peer peer(data);
    auto* host = window.findChild<QLineEdit*>(QStringLiteral("txtHostName"));
    auto* port = window.findChild<QLineEdit*>(QStringLiteral("txtPortNum"));
    auto* start = window.findChild<QPushButton*>(QStringLiteral("cmdStart"));
    auto* rx = window.findChild<kelpra::ReceiveView*>(QStringLiteral("txtRXData"));
    auto* link = window.findChild<kelpra::SocketLink*>(QStringLiteral("Winsock1"));
    TickWatch ticks(window.findChild<QTimer*>(QStringLiteral("Timer1")));
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(50);
    TickWatch probeTicks(&probe);
    probe.start();

    host->setText(PEER_ADDRESS.toString());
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
    if (WaitUntil([&] { return rx->byteCount() >= want; }, RUN_LIMIT_MS)) r.seconds = clock.nsecsElapsed() / 1e9;
    ticks.disarm();
    probeTicks.disarm();
    r.ticks = ticks.ticks();
    r.worstTick = ticks.worst();
    r.probes = probeTicks.ticks();
    r.worstProbe = probeTicks.worst();
    start->click();  // 停止
    return r;
}

struct Sustained {
    double seconds = -1;
    qint64 bytes = 0;
    int ticks = 0;
    qint64 worstTick = 0;
    int clears = 0;
};

// A flood long enough for Timer1 to tick several times; the receive box is emptied (as a user
// would press クリア) whenever it passes 64 MB, so memory stays bounded.
Sustained RunSustained(const QByteArray& data, int floodMs) {
    kelpra::BoxMessageService messages;
    kelpra::frmMain window(messages, WINDOW_ADDRESS);
    ShowSettled(window);
    Peer peer(data, floodMs);
    auto* rx = window.findChild<kelpra::ReceiveView*>(QStringLiteral("txtRXData"));
    auto* link = window.findChild<kelpra::SocketLink*>(QStringLiteral("Winsock1"));
    auto* timer = window.findChild<QTimer*>(QStringLiteral("Timer1"));
    TickWatch ticks(timer);
    Sustained r;
    window.findChild<QLineEdit*>(QStringLiteral("txtHostName"))->setText(PEER_ADDRESS.toString());
    window.findChild<QLineEdit*>(QStringLiteral("txtPortNum"))->setText(QString::number(peer.port()));
    QElapsedTimer clock;
    bool connected = false;
    QObject::connect(link, &kelpra::SocketLink::Connect, [&] {
        clock.start();
        ticks.arm();
        connected = true;
    });
    auto* start = window.findChild<QPushButton*>(QStringLiteral("cmdStart"));
    auto* clear = window.findChild<QPushButton*>(QStringLiteral("cmdRXClear"));
    start->click();
    // The peer's close makes the window listen again: that is the end of the flood.
    const bool done = WaitUntil(
        [&] {
            if (rx->byteCount() > FLOOD_CLEAR_BYTES) {
                r.bytes += rx->byteCount();
                ++r.clears;
                clear->click();
            }
            return connected && link->State() != kelpra::SocketLink::sckConnected;
        },
        RUN_LIMIT_MS);
    r.bytes += rx->byteCount();
    if (done) r.seconds = clock.nsecsElapsed() / 1e9;
    ticks.disarm();
    r.ticks = ticks.ticks();
    r.worstTick = ticks.worst();
    start->click();
    return r;
}

// The resident size of this process, in bytes (0 where it cannot be read).
qint64 ResidentBytes() {
#ifdef Q_OS_LINUX
    long long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
#else
    return 0;
#endif
}

struct Held {
    double perByte = -1;      // what the box holds, as it counts it, per byte received
    double rssPerByte = -1;   // growth of the resident size per byte received
    double lastThreeUs = -1;  // a screen reader's reading of the full box, best of 5, microseconds
    double middleLineUs = -1;
};

// Best of five runs of a call, in microseconds.
template <typename Call>
double BestUs(Call call) {
    double best = -1;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        call();
        const double us = double(clock.nsecsElapsed()) / 1e3;
        if (best < 0 || us < best) best = us;
    }
    return best;
}

// Sends total bytes of the pattern, over and over, into a fresh window and sees what the full box holds.
Held RunMemory(const QByteArray& pattern, qsizetype total) {
    kelpra::BoxMessageService messages;
    kelpra::frmMain window(messages, WINDOW_ADDRESS);
    ShowSettled(window);
    auto* rx = window.findChild<kelpra::ReceiveView*>(QStringLiteral("txtRXData"));
    auto* start = window.findChild<QPushButton*>(QStringLiteral("cmdStart"));
    const qint64 before = ResidentBytes();
    Held r;
    {
        Peer peer(pattern, 0, total);
        window.findChild<QLineEdit*>(QStringLiteral("txtHostName"))->setText(PEER_ADDRESS.toString());
        window.findChild<QLineEdit*>(QStringLiteral("txtPortNum"))->setText(QString::number(peer.port()));
        start->click();
        if (WaitUntil([&] { return rx->byteCount() >= total; }, RUN_LIMIT_MS)) {
            r.perByte = double(rx->heldBytes()) / double(total);
            r.rssPerByte = double(ResidentBytes() - before) / double(total);
            QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(rx)->textInterface();
            const int count = reader->characterCount();
            int from = 0, to = 0;
            r.lastThreeUs = BestUs([&] { return reader->text(count - 3, count); });
            r.middleLineUs =
                BestUs([&] { return reader->textAtOffset(count / 2, QAccessible::LineBoundary, &from, &to); });
        }
        start->click();  // 停止, which lets the peer end
    }
    return r;
}

Result RunPlain(const QByteArray& data) {
    Peer peer(data);
    QTcpSocket socket;
    qsizetype got = 0;
    QElapsedTimer clock;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { clock.start(); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { got += socket.readAll().size(); });
    socket.connectToHost(PEER_ADDRESS, peer.port());
    Result r;
    if (WaitUntil([&] { return got >= data.size(); }, RUN_LIMIT_MS)) r.seconds = clock.nsecsElapsed() / 1e9;
    socket.abort();
    return r;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? -1 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "12" or, when the timer never ticked during the floods, "-".
std::string Lateness(int ticks, qint64 worst) {
    return ticks == 0 ? std::string("-") : std::to_string(worst);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kelpra::InstallFontSubstitutions();
    bool quick = false, windowOnly = false, flood = true, memory = true, verbose = false;
    int repeats = 0, only = -1, memoryMb = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        if (arg == "--quick")
            quick = true;
        else if (arg == "--window-only")
            windowOnly = true;
        else if (arg == "--no-flood")
            flood = false;
        else if (arg == "--no-memory")
            memory = false;
        else if (arg == "--memory-mb" && i + 1 < argc)
            memoryMb = std::clamp(std::atoi(argv[++i]), 1, 4096);
        else if (arg == "--verbose")
            verbose = true;
        else if (arg == "--repeats" && i + 1 < argc)
            repeats = std::clamp(std::atoi(argv[++i]), 1, 100);
        else if (arg == "--case" && i + 1 < argc)
            only = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--repeats N] [--case 0|1|2] [--window-only] [--no-flood] [--no-memory] "
                         "[--memory-mb N] [--verbose]\n",
                         argv[0]);
            return 2;
        }
    }
    if (repeats == 0) repeats = quick ? 3 : 9;
    const qsizetype mb = 1024 * 1024;

    struct Case {
        std::string name;
        qsizetype size;
        bool lines;
        std::vector<double> window, plain;
        int ticks = 0, probes = 0;
        qint64 worstTick = 0, worstProbe = 0;
    };
    std::vector<Case> cases = {
        {quick ? "2 MB, 80-char lines" : "10 MB, 80-char lines", (quick ? 2 : 10) * mb, true, {}, {}},
        {quick ? "8 MB, 80-char lines" : "40 MB, 80-char lines", (quick ? 8 : 40) * mb, true, {}, {}},
        {"1 MB, no line break", 1 * mb, false, {}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (only >= 0 && std::size_t(only) != i) continue;
        Case& c = cases[i];
        const QByteArray data = MakeText(c.size, c.lines);
        for (int run = 0; run < repeats; ++run) {
            if (!windowOnly) {
                const Result plain = RunPlain(data);
                if (plain.seconds < 0) {
                    std::printf("%s: the plain reader did not finish within %d s\n", c.name.c_str(),
                                RUN_LIMIT_MS / 1000);
                    return 1;
                }
                c.plain.push_back(plain.seconds);
            }
            const Result window = RunWindow(data);
            if (window.seconds < 0) {
                std::printf("%s: the window did not finish within %d s\n", c.name.c_str(), RUN_LIMIT_MS / 1000);
                return 1;
            }
            if (verbose)
                std::printf("%s, run %d: window %.4f s, plain %.4f s\n", c.name.c_str(), run + 1, window.seconds,
                            c.plain.empty() ? -1.0 : c.plain.back());
            c.window.push_back(window.seconds);
            c.ticks += window.ticks;
            c.worstTick = std::max(c.worstTick, window.worstTick);
            c.probes += window.probes;
            c.worstProbe = std::max(c.worstProbe, window.worstProbe);
        }
    }

    const auto seconds = [](const std::vector<double>& runs) {
        if (runs.empty()) return std::string("-");
        char text[64];
        std::snprintf(text, sizeof text, "%.4f (%.4f-%.4f)", Median(runs), *std::min_element(runs.begin(), runs.end()),
                      *std::max_element(runs.begin(), runs.end()));
        return std::string(text);
    };
    const auto rate = [](double megabytes, const std::vector<double>& runs) {
        if (runs.empty()) return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", megabytes / Median(runs));
        return std::string(text);
    };
    std::printf(
        "%d runs per case, plain reader and window in turn; seconds as median (best-slowest), MB/s of the "
        "median\n",
        repeats);
    std::printf("%-21s %-26s %6s %-26s %6s %6s %6s %10s %10s\n", "case", "window s", "MB/s", "plain s", "MB/s", "ratio",
                "best", "Timer1 ms", "probe ms");
    for (const Case& c : cases) {
        if (c.window.empty()) continue;
        const double size = double(c.size) / mb;
        char ratio[16] = "-", best[16] = "-";
        if (!c.plain.empty()) {
            std::snprintf(ratio, sizeof ratio, "%.2f", Median(c.window) / Median(c.plain));
            std::snprintf(best, sizeof best, "%.2f",
                          *std::min_element(c.window.begin(), c.window.end()) /
                              *std::min_element(c.plain.begin(), c.plain.end()));
        }
        const std::string tick = Lateness(c.ticks, c.worstTick) + " (" + std::to_string(c.ticks) + ")";
        const std::string probe = Lateness(c.probes, c.worstProbe) + " (" + std::to_string(c.probes) + ")";
        std::printf("%-21s %-26s %6s %-26s %6s %6s %6s %10s %10s\n", c.name.c_str(), seconds(c.window).c_str(),
                    rate(size, c.window).c_str(), seconds(c.plain).c_str(), rate(size, c.plain).c_str(), ratio, best,
                    tick.c_str(), probe.c_str());
    }
    std::printf(
        "ratio: window median / plain median; best: best / best. Timer1 (500 ms) and the 50 ms probe: worst\n"
        "lateness behind the due time during the floods, ticks in brackets (\"-\": no tick came).\n");
    if (!cases[0].window.empty() && !cases[1].window.empty())
        std::printf("growth %s / %s (medians): %.2f (linear is 4)\n", quick ? "8 MB" : "40 MB",
                    quick ? "2 MB" : "10 MB", Median(cases[1].window) / Median(cases[0].window));

    if (flood) {
        const Sustained f = RunSustained(MakeText(8 * mb, true), quick ? 1200 : 3000);
        if (f.seconds < 0) {
            std::printf("sustained flood did not finish within %d s\n", RUN_LIMIT_MS / 1000);
            return 1;
        }
        std::printf(
            "sustained flood: %.0f MB in %.2f s (%.0f MB/s), the box emptied whenever it passed %lld MB "
            "(%d times); Timer1 ticked %d times, worst lateness %s ms\n",
            double(f.bytes) / mb, f.seconds, double(f.bytes) / mb / f.seconds,
            static_cast<long long>(FLOOD_CLEAR_BYTES / mb), f.clears, f.ticks, Lateness(f.ticks, f.worstTick).c_str());
    }

    if (memory) {
        const qsizetype total = qsizetype(memoryMb > 0 ? memoryMb : quick ? 32 : 256) * mb;
        const QByteArray patterns[] = {MakeText(mb, true), QByteArray(mb, '\n'), QByteArray(mb, '\xFF')};
        Held held[3];
        for (int i = 0; i < 3; ++i) {
            held[i] = RunMemory(patterns[i], total);
            if (held[i].perByte < 0) {
                std::printf("memory flood %d did not finish within %d s\n", i, RUN_LIMIT_MS / 1000);
                return 1;
            }
        }
        std::printf("held per received byte: text %.2f, newlines %.2f, invalid %.2f\n", held[0].perByte,
                    held[1].perByte, held[2].perByte);
        std::printf(
            "(%lld MB each of 80-character lines, bare line feeds, bytes that form no character; as the box "
            "counts its chunks and indexes. Resident size grew by %.2f, %.2f, %.2f per byte)\n",
            static_cast<long long>(total / mb), held[0].rssPerByte, held[1].rssPerByte, held[2].rssPerByte);
        std::printf(
            "a screen reader on the full box (best of 5, microseconds): last three characters %.0f, %.0f, %.0f; "
            "line in the middle %.0f, %.0f, %.0f\n",
            held[0].lastThreeUs, held[1].lastThreeUs, held[2].lastThreeUs, held[0].middleLineUs, held[1].middleLineUs,
            held[2].middleLineUs);
    }
    return 0;
}
