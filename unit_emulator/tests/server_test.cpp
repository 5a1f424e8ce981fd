// The server as clients see it: independent sessions, and a client that misbehaves costs only itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server.hpp"
#include "unit_model.hpp"
#include "zirk_test/socket.hpp"
#include "zirk_test/zirksim_wire.hpp"

namespace zirksim {
namespace {

// Runs a server in a thread on port 49154 of an address of its own. A server that cannot listen there ends at
// once, and another address is tried. The stop is repeated until the server ends, since a stop that comes
// before the server has started is forgotten.
class RunningServer {
public:
    explicit RunningServer(UnitOptions options) : unit_(std::move(options)) {
        for (int attempt = 0; attempt < ADDRESS_ATTEMPTS; ++attempt) {
            address_ = RandomLoopbackAddress();
            done_ = false;
            thread_ = std::thread([this] {
                RunServer(ServerOptions{address_, UNIT_PORT, false}, unit_);
                done_ = true;
            });
            if (Listening()) return;
            Stop();
        }
        throw std::runtime_error("no loopback address of its own to listen on");
    }
    ~RunningServer() { Stop(); }
    const std::string& Address() const { return address_; }

private:
    // True once the server listens; false when it ended (it could not listen) or does not listen within two
    // seconds. The listening socket is looked for among this process's own, so that a listener of another
    // process on the address cannot pass for it.
    bool Listening() const {
        sockaddr_in want{};
        inet_pton(AF_INET, address_.c_str(), &want.sin_addr);
        for (int attempt = 0; attempt < 200 && !done_; ++attempt) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
                const int fd = std::atoi(entry.path().filename().c_str());
                int listening = 0;
                socklen_t size = sizeof listening;
                sockaddr_in a{};
                socklen_t length = sizeof a;
                if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_family == AF_INET &&
                    a.sin_port == htons(UNIT_PORT) && a.sin_addr.s_addr == want.sin_addr.s_addr) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Stop() {
        for (int i = 0; i < 1000 && !done_; ++i) {
            StopServer();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!done_) {
            std::fputs("the server did not stop\n", stderr);
            std::abort();
        }
        thread_.join();
    }

    UnitModel unit_;
    std::string address_;
    std::atomic<bool> done_{false};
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

TEST(ServerOutputLimit, RequestsWaitWhileTheClientsAnswersPileUp) {
    UnitModel unit(IdFlood::Options());
    Connection c;
    c.session = unit.NewSession();
    constexpr std::size_t REQUESTS = 16384 / FRAME_SIZE;  // one full read of the server: 682 requests
    for (std::size_t i = 0; i < REQUESTS; ++i) c.in += Request(CMD_ID_READ);
    c.in += Request(CMD_VERSION).substr(0, 10);  // and the start of one more

    std::size_t answered = 0;
    for (int round = 0; round < 100 && c.in.size() >= FRAME_SIZE; ++round) {
        ASSERT_TRUE(ServePending(c, unit));
        EXPECT_LT(c.out.size(), MAX_PENDING_OUTPUT + IdFlood::ANSWER) << "no further than the limit, round " << round;
        if (c.in.size() >= FRAME_SIZE) {
            EXPECT_GE(c.out.size(), MAX_PENDING_OUTPUT) << "but up to it, round " << round;
        }
        ASSERT_EQ(c.out.size() % IdFlood::ANSWER, 0u);
        answered += c.out.size() / IdFlood::ANSWER;
        EXPECT_EQ(c.in.size(), (REQUESTS - answered) * FRAME_SIZE + 10) << "the rest stays buffered";
        c.out.clear();  // the client reads
    }
    EXPECT_EQ(answered, REQUESTS);
    EXPECT_EQ(c.in.size(), 10u) << "a partial request waits for its rest";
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
