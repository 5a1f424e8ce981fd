// The server as clients see it: independent sessions, and a client that misbehaves costs only itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server.hpp"
#include "text_output.hpp"
#include "unit_model.hpp"
#include "zirk_test/socket.hpp"
#include "zirk_test/zirksim_wire.hpp"

namespace zirksim {
namespace {

using zirktest::ADDRESS_ATTEMPTS;
using zirktest::Closed;
using zirktest::Connect;
using zirktest::RandomLoopbackAddress;
using zirktest::ReceiveAll;
using zirktest::Request;
using zirktest::Response;
using zirktest::UNIT_PORT;

// Runs a server in a thread on port 49154 of an address of its own, until the test ends. A server that cannot
// listen there ends at once, and another address is tried.
class RunningServer {
public:
    explicit RunningServer(UnitOptions options, ServerOptions server = {}) : unit_(std::move(options)) {
        server.control = false;
        server.port = UNIT_PORT;
        for (int attempt = 0; attempt < ADDRESS_ATTEMPTS; ++attempt) {
            address_ = server.address = RandomLoopbackAddress();
            auto listening = std::make_shared<std::promise<bool>>();
            std::future<bool> told = listening->get_future();
            server.onListening = [listening](const std::string&) { listening->set_value(true); };
            std::promise<int> ended;
            ended_ = ended.get_future();
            thread_ = std::thread([this, server, listening, ended = std::move(ended)]() mutable {
                const int status = RunServer(server, unit_);
                try {
                    listening->set_value(false);  // it never listened
                } catch (const std::future_error&) {}
                ended.set_value(status);
            });
            if (told.wait_for(std::chrono::seconds(10)) != std::future_status::ready) Abort("did not start");
            if (told.get()) return;
            thread_.join();
        }
        throw std::runtime_error("no loopback address of its own to listen on");
    }
    ~RunningServer() {
        if (ended_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) StopServer();
        if (!Ended(10)) Abort("did not stop");
        thread_.join();
    }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    const std::string& Address() const { return address_; }
    // True once the server has ended, within `seconds`.
    bool Ended(int seconds) const {
        return ended_.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    }

private:
    [[noreturn]] static void Abort(const char* what) {
        std::fprintf(stderr, "the server %s\n", what);
        std::abort();
    }

    UnitModel unit_;
    std::string address_;
    std::shared_future<int> ended_;
    std::thread thread_;
};

class Server : public ::testing::Test {
protected:
    static UnitOptions WithPassword() {
        UnitOptions options;
        options.password = "pw";
        return options;
    }
    RunningServer server_{WithPassword()};
};

TEST_F(Server, SessionsAreIndependentAndMisbehavingClientsCostOnlyThemselves) {
    const int good = Connect(server_.Address());
    const int other = Connect(server_.Address());
    ASSERT_GE(good, 0);
    ASSERT_GE(other, 0);
    const std::string auth = Request(CMD_AUTH, 0, 0, "cHc=");
    send(good, auth.data(), auth.size(), 0);
    EXPECT_EQ(Response(good)->command, CMD_AUTH);
    const std::string version = Request(CMD_VERSION);
    send(other, version.data(), version.size(), 0);
    EXPECT_EQ(Response(other)->command, REFUSAL) << "authentication belongs to one connection";

    const int garbage = Connect(server_.Address());
    const std::string junk(24, 'x');
    send(garbage, junk.data(), junk.size(), 0);
    EXPECT_TRUE(Closed(garbage));
    close(garbage);

    const int half = Connect(server_.Address());
    send(half, version.data(), 10, 0);
    close(half);

    // A request split in pieces, and a request with data announced but sent late, still get their answers.
    const std::string read = Request(CMD_MEM_READ, ADDR_P1);
    send(good, read.data(), 5, 0);
    // The server has read the first piece before the rest is sent: two arrivals, not one.
    const int serverEnd = zirktest::OtherEndInThisProcess(good);
    ASSERT_GE(serverEnd, 0);
    EXPECT_TRUE(zirktest::WaitUntilTaken(good, serverEnd));
    send(good, read.data() + 5, read.size() - 5, 0);
    EXPECT_EQ(Response(good)->command, CMD_MEM_READ);
    send(good, version.data(), version.size(), 0);
    EXPECT_EQ(Response(good)->command, CMD_VERSION);
    close(good);
    close(other);
}

TEST(ServerLifetime, AServerStartedAfterASignalStoppedAnotherInTheSameProcessServes) {
    for (int run = 0; run < 2; ++run) {
        RunningServer server({});
        const int fd = Connect(server.Address());
        ASSERT_GE(fd, 0) << "run " << run;
        const std::string version = Request(CMD_VERSION);
        send(fd, version.data(), version.size(), 0);
        const auto answer = Response(fd);
        EXPECT_TRUE(answer && answer->command == CMD_VERSION) << "run " << run;
        close(fd);
        raise(SIGTERM);  // on this thread, while the server runs on another; its handler is in place once it listens
        EXPECT_TRUE(server.Ended(5)) << "run " << run;
    }
}

// A client that sends many requests for the longest ID and reads no answer.
struct IdFlood {
    static constexpr std::size_t ID_LENGTH = 0xFFFF;
    static constexpr std::size_t ANSWER = FRAME_SIZE + ID_LENGTH;
    static UnitOptions Options() {
        UnitOptions options;
        options.id.assign(ID_LENGTH, 'I');
        return options;
    }
};

// The client reads nothing until its answers reach the limit: each round adds at most its share, and the
// answers pile up to the limit and no further; the requests wait.
TEST(ServerOutputLimit, RequestsWaitWhileTheClientsAnswersPileUp) {
    UnitModel unit(IdFlood::Options());
    MemoryPool pool(MAX_TOTAL_HELD);
    Connection c;
    c.session = unit.NewSession();
    constexpr std::size_t REQUESTS = READ_SHARE / FRAME_SIZE;  // one full read of the server: 682 requests
    for (std::size_t i = 0; i < REQUESTS; ++i) c.in += Request(CMD_ID_READ);
    c.in += Request(CMD_VERSION).substr(0, 10);  // and the start of one more

    std::size_t answered = 0;
    for (int round = 0; round < 2000 && HasCompleteRequest(c); ++round) {
        const std::size_t before = c.out.Size();
        ASSERT_TRUE(ServePending(c, unit, pool));
        const std::size_t made = c.out.Size() - before;
        EXPECT_LE(made, SERVE_SHARE + IdFlood::ANSWER) << "one round's share, round " << round;
        EXPECT_LT(c.out.Size(), MAX_PENDING_OUTPUT + IdFlood::ANSWER) << "no further than the limit, round " << round;
        EXPECT_EQ(pool.Total(), c.out.Size());
        ASSERT_EQ(made % IdFlood::ANSWER, 0u);
        answered += made / IdFlood::ANSWER;
        EXPECT_EQ(c.in.size(), (REQUESTS - answered) * FRAME_SIZE + 10) << "the rest stays buffered";
        if (made == 0) {
            EXPECT_GE(c.out.Size(), MAX_PENDING_OUTPUT) << "held back below the limit, round " << round;
            pool.Remove(c.out.Size());  // the client reads
            c.out.Consume(c.out.Size());
        }
    }
    EXPECT_EQ(answered, REQUESTS);
    EXPECT_EQ(c.in.size(), 10u) << "a partial request waits for its rest";
}

// Clients that do not read fill the pool of all answers: then a client with answers waiting is served no
// more, while one with nothing waiting still gets one answer (a fresh client is never starved).
TEST(ServerOutputLimit, AFullPoolServesOneRequestToAClientWithNothingWaiting) {
    constexpr std::size_t LIMIT = 4096;
    const struct {
        const char* name;
        std::size_t othersHold;
        std::size_t waiting;
        std::size_t served;
    } cases[] = {
        {"room in the pool", 0, 0, 3},
        {"room in the pool, answers waiting", 0, FRAME_SIZE, 3},
        {"the pool full, nothing waiting", LIMIT, 0, 1},
        {"the pool full, answers waiting", LIMIT, FRAME_SIZE, 0},
    };
    for (const auto& k : cases) {
        UnitModel unit({});
        MemoryPool pool(LIMIT);
        pool.Add(k.othersHold + k.waiting);
        Connection c;
        c.session = unit.NewSession();
        c.out.Append(std::string(k.waiting, 'x'));
        for (int i = 0; i < 3; ++i) c.in += Request(CMD_VERSION);
        ASSERT_TRUE(ServePending(c, unit, pool)) << k.name;
        EXPECT_EQ((c.out.Size() - k.waiting) / FRAME_SIZE, k.served) << k.name;
        EXPECT_EQ(c.in.size(), (3 - k.served) * FRAME_SIZE) << k.name;
        EXPECT_EQ(pool.Total(), k.othersHold + c.out.Size()) << k.name;
    }
}

TEST(ServerOutputLimit, AFloodingClientIsAnsweredInFullOnceItReadsAndOthersAreServedMeanwhile) {
    RunningServer server(IdFlood::Options());
    const int flood = Connect(server.Address());
    const int other = Connect(server.Address());
    ASSERT_GE(flood, 0);
    ASSERT_GE(other, 0);
    constexpr std::size_t REQUESTS = 200;  // 13 MB of answers, well past the limit
    std::string requests;
    for (std::size_t i = 0; i < REQUESTS; ++i) requests += Request(CMD_ID_READ);
    ASSERT_EQ(send(flood, requests.data(), requests.size(), 0), static_cast<ssize_t>(requests.size()));

    const std::string version = Request(CMD_VERSION);
    send(other, version.data(), version.size(), 0);
    const auto answer = Response(other);
    EXPECT_TRUE(answer && answer->command == CMD_VERSION);

    // Every answer arrives, the last ones served only after the first were read.
    std::vector<char> buffer(1 << 16);
    std::size_t received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received < REQUESTS * IdFlood::ANSWER && std::chrono::steady_clock::now() < deadline) {
        pollfd p{flood, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = recv(flood, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(received, REQUESTS * IdFlood::ANSWER);
    close(flood);
    close(other);
}

// Sends pieces of the queue as a partial send leaves them: from an offset, across pieces, to the end.
TEST(OutputQueue, SendsFromWhereTheLastSendEnded) {
    OutputQueue queue;
    const std::string big(OutputQueue::JOIN_BELOW, 'b');
    queue.Append("abc");
    queue.Append("de");  // joins the small piece before it
    queue.Append(big);
    queue.Append("f");
    std::string sent;
    for (const std::size_t step : {2u, 1u, 4u, 16000u, 1000u}) {
        std::string_view pieces[4];
        const std::size_t count = queue.Front(pieces, 4, step);
        std::string front;
        for (std::size_t k = 0; k < count; ++k) front += pieces[k];
        ASSERT_EQ(front.size(), std::min(step, queue.Size())) << step;
        sent += front;
        queue.Consume(front.size());
    }
    EXPECT_EQ(sent, "abcde" + big + "f");
    EXPECT_TRUE(queue.Empty());
}

// A client that sends its requests and shuts its sending side (`printf ... | nc -N`) gets every answer, then
// the server closes. Answers of the longest ID take several rounds to make and to send.
TEST(ServerHalfClose, EveryRequestSentBeforeTheHalfCloseIsAnswered) {
    RunningServer server(IdFlood::Options());
    const struct {
        std::uint16_t command;
        int requests;
        std::size_t answer;
    } cases[] = {
        {CMD_ID_READ, 1, IdFlood::ANSWER},
        {CMD_ID_READ, 10, IdFlood::ANSWER},
        {CMD_VERSION, 10, FRAME_SIZE},
    };
    for (const auto& k : cases) {
        const int fd = Connect(server.Address());
        ASSERT_GE(fd, 0);
        std::string requests;
        for (int i = 0; i < k.requests; ++i) requests += Request(k.command);
        ASSERT_EQ(send(fd, requests.data(), requests.size(), 0), static_cast<ssize_t>(requests.size()));
        ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
        std::string answers(k.answer * static_cast<std::size_t>(k.requests), '\0');
        EXPECT_TRUE(ReceiveAll(fd, answers.data(), answers.size()))
            << k.requests << " requests of command " << k.command;
        for (int i = 0; i < k.requests; ++i) {
            const auto frame = DecodeFrame(reinterpret_cast<const std::uint8_t*>(answers.data()) + k.answer * i);
            EXPECT_TRUE(frame && frame->command == k.command) << "answer " << i << " of " << k.requests;
        }
        EXPECT_TRUE(Closed(fd)) << "closed once everything is answered";
        close(fd);
    }
}

// A pipe, both ends closed with it.
class Pipe {
public:
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        read_ = fds[0];
        write_ = fds[1];
        fcntl(read_, F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        if (read_ >= 0) close(read_);
        close(write_);
    }
    void CloseReadEnd() {
        close(read_);
        read_ = -1;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int ReadEnd() const { return read_; }
    int WriteEnd() const { return write_; }
    // Everything the pipe holds now.
    std::string Drain() const {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(read_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    int read_ = -1, write_ = -1;
};

// Text for a pipe: written at once while the reader keeps up; beyond the limit whole messages are dropped and
// counted, and the count is given once the reader has caught up; a reader that closed its end costs nothing.
TEST(TextOutput, DropsWholeMessagesAndCountsThemOnceTheReaderCatchesUp) {
    signal(SIGPIPE, SIG_IGN);  // as zirksim has it
    Pipe pipe;
    ASSERT_GT(fcntl(pipe.WriteEnd(), F_SETPIPE_SZ, 4096), 0);
    TextOutput out(pipe.WriteEnd(), 100);
    const std::string line = std::string(49, 'x') + "\n";
    EXPECT_TRUE(out.Write(line));
    EXPECT_EQ(pipe.Drain(), line) << "written at once";

    int lines = 0;  // in the pipe or waiting
    for (; lines < 1000 && !out.Waiting(); ++lines) ASSERT_TRUE(out.Write(line));
    ASSERT_TRUE(out.Waiting()) << "the pipe is full: one line waits";
    EXPECT_TRUE(out.Write(line)) << "two lines wait: 100 bytes";
    ++lines;
    EXPECT_FALSE(out.Write(line));
    EXPECT_FALSE(out.Write(line + line));
    EXPECT_EQ(out.TakeDropped(), 0u) << "told only once the reader has caught up";

    std::string read;
    for (int i = 0; i < 100 && out.Waiting(); ++i) {
        read += pipe.Drain();
        out.Flush();
    }
    read += pipe.Drain();
    EXPECT_EQ(read, [&] {
        std::string all;
        for (int i = 0; i < lines; ++i) all += line;
        return all;
    }());
    EXPECT_EQ(out.TakeDropped(), 3u);
    EXPECT_EQ(out.TakeDropped(), 0u);

    pipe.CloseReadEnd();
    EXPECT_FALSE(out.Write(line));
    EXPECT_FALSE(out.Write(line));
    EXPECT_EQ(out.TakeDropped(), 0u) << "nobody to tell";
}

// A stop asked for before the server starts is kept: the server ends at once, without listening; the next one
// serves.
TEST(ServerLifetime, AStopBeforeTheStartEndsTheServerAtOnce) {
    Pipe log;
    UnitModel unit({});
    ServerOptions options;
    options.address = RandomLoopbackAddress();
    options.control = false;
    options.logFd = log.WriteEnd();
    bool listened = false;
    options.onListening = [&](const std::string&) { listened = true; };
    StopServer();
    auto run = std::async(std::launch::async, [&] { return RunServer(options, unit); });
    if (run.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        StopServer();
        FAIL() << "the stop before the start was lost";
    }
    EXPECT_EQ(run.get(), 0);
    EXPECT_FALSE(listened);
    EXPECT_EQ(log.Drain(), "zirksim: stopped\n");

    RunningServer next({});
    const int fd = Connect(next.Address());
    ASSERT_GE(fd, 0);
    const std::string version = Request(CMD_VERSION);
    send(fd, version.data(), version.size(), 0);
    EXPECT_TRUE(Response(fd).has_value()) << "the stop was taken once";
    close(fd);
}

// Waiting for events fails: an interruption is waited out, any other failure ends the server with status 1 and
// its cause.
int pollFailure = 0;
int pollCalls = 0;
int FailingPoll(pollfd* fds, nfds_t count, int timeoutMs) {
    if (pollCalls++ == 0) {
        errno = pollFailure;
        return -1;
    }
    StopServer();  // reached only when the failure was waited out
    return poll(fds, count, timeoutMs);
}

TEST(ServerLifetime, AFailedPollEndsTheServerWithItsCause) {
    const struct {
        int error;
        int status;
        const char* log;
    } cases[] = {
        {ENOMEM, 1, "zirksim: poll failed: Cannot allocate memory\nzirksim: stopped\n"},
        {EINTR, 0, "zirksim: stopped\n"},
    };
    for (const auto& k : cases) {
        Pipe log;
        UnitModel unit({});
        ServerOptions options;
        options.address = RandomLoopbackAddress();
        options.control = false;
        options.logFd = log.WriteEnd();
        options.poll = FailingPoll;
        pollFailure = k.error;
        pollCalls = 0;
        auto run = std::async(std::launch::async, [&] { return RunServer(options, unit); });
        ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready) << k.error;
        EXPECT_EQ(run.get(), k.status) << k.error;
        const std::string text = log.Drain();
        ASSERT_EQ(text.rfind("zirksim: listening on ", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.find('\n') + 1), k.log);
    }
}

// Out of descriptors before it listens (in a child process with no descriptor to spare), the server says why
// socket() failed, not what a call on a descriptor that does not exist says.
int ServeWithoutDescriptors(const std::string& address) {
    UnitModel unit({});
    ServerOptions options;
    options.address = address;
    options.control = false;
    const rlimit none{0, 0};
    setrlimit(RLIMIT_NOFILE, &none);
    return RunServer(options, unit);
}

TEST(ServerLifetimeDeathTest, NoSocketToListenOnIsToldWithItsOwnCause) {
    GTEST_FLAG_SET(death_test_style, "fast");  // forked: the same address in the child
    const std::string address = RandomLoopbackAddress();
    EXPECT_EXIT(std::_Exit(ServeWithoutDescriptors(address)), testing::ExitedWithCode(1),
                "zirksim: cannot listen on " + address + ":49154: Too many open files\n");
}

// With the most clients served at once, further connections wait in the listen queue until one leaves.
TEST(ServerClientLimit, ConnectionsBeyondTheLimitWaitUntilAClientLeaves) {
    ServerOptions options;
    options.maxClients = 2;
    RunningServer server({}, options);
    const std::string version = Request(CMD_VERSION);
    int fds[3];
    for (int& fd : fds) {
        fd = Connect(server.Address());  // completes in the listen queue, accepted or not
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, version.data(), version.size(), 0), static_cast<ssize_t>(version.size()));
    }
    EXPECT_TRUE(Response(fds[0]).has_value());
    EXPECT_TRUE(Response(fds[1]).has_value());
    pollfd third{fds[2], POLLIN, 0};
    EXPECT_EQ(poll(&third, 1, 300), 0) << "a third client was served";
    close(fds[0]);
    const auto answer = Response(fds[2]);
    EXPECT_TRUE(answer && answer->command == CMD_VERSION) << "served once a client left";
    close(fds[1]);
    close(fds[2]);
}

// The log and the control answers go to pipes that nobody reads, each holding a page: clients are served all
// the same, whole lines are dropped, and once the reader catches up the log says how many.
TEST(ServerOutput, AReaderThatStopsHoldsNothingUp) {
    Pipe log, answers, control;
    for (const Pipe* p : {&log, &answers}) ASSERT_GT(fcntl(p->WriteEnd(), F_SETPIPE_SZ, 4096), 0);
    UnitModel unit({});
    ServerOptions options;
    options.address = RandomLoopbackAddress();
    options.controlFd = control.ReadEnd();
    options.logFd = log.WriteEnd();
    options.answerFd = answers.WriteEnd();
    options.maxWaitingText = 1024;
    std::promise<void> listening;
    options.onListening = [&](const std::string&) { listening.set_value(); };
    auto run = std::async(std::launch::async, [&] { return RunServer(options, unit); });
    ASSERT_EQ(listening.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready) << log.Drain();

    // 600 answers and 300 clients, each logged as it connects: far more than the pipes and the buffers hold, and
    // all of the clients connected before the last one is served.
    std::string shows;
    for (int i = 0; i < 600; ++i) shows += "show\n";
    ASSERT_EQ(write(control.WriteEnd(), shows.data(), shows.size()), static_cast<ssize_t>(shows.size()));
    for (int i = 0; i < 300; ++i) {
        const int fd = Connect(options.address);
        ASSERT_GE(fd, 0) << i;
        close(fd);
    }
    const int fd = Connect(options.address);
    ASSERT_GE(fd, 0);
    const std::string version = Request(CMD_VERSION);
    const auto start = std::chrono::steady_clock::now();
    send(fd, version.data(), version.size(), 0);
    const auto answer = Response(fd);
    EXPECT_TRUE(answer && answer->command == CMD_VERSION);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    close(fd);

    // The reader catches up.
    std::string logText, answerText;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((logText.find("log lines dropped") == std::string::npos ||
            logText.find("lines of control answers dropped") == std::string::npos) &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p[2] = {{log.ReadEnd(), POLLIN, 0}, {answers.ReadEnd(), POLLIN, 0}};
        poll(p, 2, 100);
        logText += log.Drain();
        answerText += answers.Drain();
    }
    EXPECT_NE(logText.find(" log lines dropped: standard error was not read in time\n"), std::string::npos);
    EXPECT_NE(logText.find(" lines of control answers dropped: standard output was not read in time\n"),
              std::string::npos);
    // Whole lines only, dropped or written.
    const auto lines = [](const std::string& text, const std::string& head) {
        bool whole = !text.empty() && text.back() == '\n';
        for (std::size_t at = 0; whole && at < text.size(); at = text.find('\n', at) + 1) {
            whole = text.compare(at, head.size(), head) == 0;
        }
        return whole;
    };
    EXPECT_TRUE(lines(logText, "zirksim: ")) << logText;
    EXPECT_TRUE(lines(answerText, "P1=")) << answerText;
    StopServer();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
}

TEST(ControlLines, ALineOverTheLimitIsDroppedWholeWhereverTheInputIsCut) {
    constexpr std::size_t LIMIT = 8;
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        bool finish;
        std::vector<std::string> lines;
        int dropped;
    } cases[] = {
        {"lines in one piece", {"set P1 1\n\nshow\n"}, false, {"set P1 1", "", "show"}, 0},
        {"a line at the limit", {"12345678\nok\n"}, false, {"12345678", "ok"}, 0},
        {"one byte over", {"123456789\nok\n"}, false, {"ok"}, 1},
        {"its tail in later pieces", {"12345", "6789 set", " P1 5\n", "ok\n"}, false, {"ok"}, 1},
        {"cut just after the limit", {"12345678", "9", "show\nok\n"}, false, {"ok"}, 1},
        {"two long lines", {"123456789\n", "abcdefghij\nok"}, true, {"ok"}, 2},
        {"an unfinished last line", {"ok\nsho", "w"}, true, {"ok", "show"}, 0},
        {"a long unfinished last line", {"ok\n123456789"}, true, {"ok"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        int dropped = 0;
        ControlLines control(
            LIMIT, [&](std::string_view line) { lines.emplace_back(line); }, [&] { ++dropped; });
        for (const std::string& piece : c.pieces) control.Feed(piece);
        if (c.finish) control.Finish();
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(dropped, c.dropped) << c.name;
    }
}

}  // namespace
}  // namespace zirksim
