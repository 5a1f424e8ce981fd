#include "server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <list>
#include <optional>
#include <vector>

#include "text_output.hpp"

namespace zirksim {
namespace {

using Clock = std::chrono::steady_clock;

// A file descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The stop token: a pipe made once, before main, that a stop writes a byte to. The server loop polls its read
// end, so that a stop is seen whenever it comes, also before the loop starts; the loop that sees it drains it.
class StopPipe {
public:
    StopPipe() {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read_ = Descriptor(fds[0]);
            write_ = Descriptor(fds[1]);
        } else {
            error_ = errno;
        }
    }
    // Async-signal-safe. A full pipe already holds a stop.
    void Request() const {
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(write_.Get(), &byte, 1);
        errno = saved;
    }
    // True when a stop was asked for; it is taken.
    bool Take() const {
        bool stop = false;
        char bytes[64];
        while (read(read_.Get(), bytes, sizeof bytes) > 0) stop = true;
        return stop;
    }
    int ReadFd() const { return read_.Get(); }
    int Error() const { return error_; }

private:
    Descriptor read_, write_;
    int error_ = 0;
};

const StopPipe stopPipe;

void OnSignal(int) {
    StopServer();
}

std::string PeerName(const sockaddr_in& a) {
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

struct Client {
    Descriptor fd;
    Connection c;
    bool pollsOutput = false;  // its descriptor was polled for room to send in this round
};

// Out of descriptors, a listener stays readable while accept fails: it is left out of the poll for this long,
// or until a client leaves, so that the server waits instead of spinning.
constexpr auto ACCEPT_PAUSE = std::chrono::seconds(1);
// Connections taken per round at most; the listen queue holds no more than this anyway.
constexpr int MAX_ACCEPTS_PER_ROUND = 65536;
// The bytes of answers made and sent in one round for all clients together, so that a thousand clients that do
// not read cannot make a round take a tenth of a second: once the work reaches ROUND_BUDGET, clients with
// answers waiting are left out; once it reaches LIGHT_BUDGET, also those with none (a thousand clients that
// have just asked for the longest ID). The clients left out come first in the next round, a new one before
// them.
constexpr std::size_t ROUND_BUDGET = std::size_t{2} << 20;
constexpr std::size_t LIGHT_BUDGET = std::size_t{4} << 20;
// Pieces of output given to one sendmsg.
constexpr std::size_t SEND_PIECES = 16;
// Freed answers and input may stay in the allocator's arenas, scattered between pieces still in use: they are
// handed back to the system when the loop is about to wait and this much has been freed since the last time.
constexpr std::size_t TRIM_STEP = std::size_t{8} << 20;
// How long the last log lines and answers may wait for a slow reader when the server stops.
constexpr auto FINAL_FLUSH = std::chrono::seconds(1);

// Whether the client has a request it may be served now.
bool Servable(const Connection& c, const MemoryPool& pool) {
    return !c.closeWhenSent && HasCompleteRequest(c) && pool.Admits(c.out.Size());
}

// The slots of the poll set before the clients' own, in this order.
enum : std::size_t { STOP, LISTENER, CONTROL, LOG, ANSWERS, FIRST_CLIENT };

class Server {
public:
    Server(const ServerOptions& options, UnitModel& unit)
        : options_(options),
          unit_(unit),
          log_(options.logFd, options.maxWaitingText),
          answers_(options.answerFd, options.maxWaitingText),
          pool_(options.maxTotalHeld),
          control_(
              MAX_CONTROL_LINE, [this](std::string_view line) { RunControlLine(line); },
              [this] {
                  Log("control line longer than " + std::to_string(MAX_CONTROL_LINE) +
                      " bytes discarded; none of it runs");
              }),
          controlOpen_(options.control) {}

    int Run();

private:
    void Log(const std::string& text) { log_.Write("zirksim: " + text + "\n"); }
    bool OpenListener();
    void AcceptBurst();
    std::optional<std::string> ServeClient(Client& client, short revents, std::size_t* work);
    std::optional<std::string> Send(Client& client, std::size_t* work);
    void ServeClients(const std::vector<pollfd>& fds, std::size_t first);
    int PreparePoll(std::vector<pollfd>& fds);
    int Serve();
    void HandleControl();
    void RunControlLine(std::string_view line);
    void ReportDrops();
    void TrimMemory();

    const ServerOptions& options_;
    UnitModel& unit_;
    TextOutput log_;
    TextOutput answers_;
    MemoryPool pool_;
    ControlLines control_;
    bool controlOpen_;
    Descriptor listener_;
    std::list<Client> clients_;
    bool shortOfDescriptors_ = false;  // said once, until every waiting connection is taken again
    std::optional<Clock::time_point> acceptPausedUntil_;
    std::size_t freed_ = 0;  // bytes of answers and input freed since the memory was last trimmed
};

bool Server::OpenListener() {
    const std::string where = options_.address + ":" + std::to_string(options_.port);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(options_.port);
    if (inet_pton(AF_INET, options_.address.c_str(), &a.sin_addr) != 1) {
        Log("not an IPv4 address: " + options_.address);
        return false;
    }
    Descriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int one = 1;
    // The largest backlog there is: Linux cuts it to the system's maximum (net.core.somaxconn), so a burst of
    // connects waits in the queue instead of being dropped and tried again a second later.
    if (!fd.Valid() || setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd.Get(), INT_MAX) != 0) {
        Log("cannot listen on " + where + ": " + std::strerror(errno));
        return false;
    }
    listener_ = std::move(fd);
    return true;
}

// Every connection that waits, up to the number of clients served at once, so that a burst is taken in one
// round.
void Server::AcceptBurst() {
    for (int taken = 0; taken < MAX_ACCEPTS_PER_ROUND && clients_.size() < options_.maxClients; ++taken) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        Descriptor fd(
            accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd.Valid()) {
            // Answers go out as they are made, a round's share at a time: a share sent while the one before is
            // not yet acknowledged must not wait for the client's delayed acknowledgement (40 ms).
            const int one = 1;
            setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Client& client = clients_.emplace_front();  // a new client comes first in its first round
            client.fd = std::move(fd);
            client.c.peer = PeerName(peer);
            client.c.session = unit_.NewSession();
            Log(client.c.peer + " connected");
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO || errno == EPERM) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (shortOfDescriptors_) Log("accepting connections again");
            shortOfDescriptors_ = false;
            return;
        }
        // Out of descriptors (EMFILE, ENFILE), of kernel memory, or any other failure: the connection waits in
        // the queue until a client leaves or the pause is over, and the shortage is told once.
        if (!shortOfDescriptors_) {
            Log(std::string("cannot accept a connection: ") + std::strerror(errno) +
                "; new connections wait until a descriptor is free");
        }
        shortOfDescriptors_ = true;
        acceptPausedUntil_ = Clock::now() + ACCEPT_PAUSE;
        return;
    }
}

// Sends one round's share of the client's answers from where the last send ended.
std::optional<std::string> Server::Send(Client& client, std::size_t* work) {
    Connection& c = client.c;
    std::string_view pieces[SEND_PIECES];
    iovec vectors[SEND_PIECES];
    const std::size_t count = c.out.Front(pieces, SEND_PIECES, SEND_SHARE);
    for (std::size_t k = 0; k < count; ++k) {
        vectors[k].iov_base = const_cast<char*>(pieces[k].data());
        vectors[k].iov_len = pieces[k].size();
    }
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = count;
    const ssize_t n = sendmsg(client.fd.Get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
        c.out.Consume(static_cast<std::size_t>(n));
        pool_.Remove(static_cast<std::size_t>(n));
        *work += static_cast<std::size_t>(n);
        freed_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        if (c.inputEnded) return "disconnected before its answers were sent";
        return std::string("lost: ") + std::strerror(errno);
    }
    return std::nullopt;
}

// One round for one client: its share of reading, serving and sending, the bytes made and sent added to `work`.
// Gives the reason when the client is to be let go.
std::optional<std::string> Server::ServeClient(Client& client, short revents, std::size_t* work) {
    Connection& c = client.c;
    if (!c.inputEnded && (revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[READ_SHARE];
        const std::size_t room = InputRoom(c, pool_, sizeof buffer);
        if (room == 0) {
            // Refused more input, it was not polled for it: only its hang-up or a failure is reported.
            if (revents & (POLLHUP | POLLERR)) return "disconnected before its request was complete";
        } else if (const ssize_t n = recv(client.fd.Get(), buffer, room, 0); n > 0) {
            TakeInput(c, std::string_view(buffer, static_cast<std::size_t>(n)), pool_);
        } else if (n == 0) {
            c.inputEnded = true;  // a half-close: what came before it is still served and answered
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return std::string("lost: ") + std::strerror(errno);
        }
    } else if (c.inputEnded && (revents & (POLLHUP | POLLERR))) {
        // Its end is closed in both directions: the answers cannot reach it any more.
        return c.out.Empty() && !HasCompleteRequest(c) ? "disconnected" : "disconnected before its answers were sent";
    }

    const std::size_t waiting = c.out.Size();
    const bool served = ServePending(c, unit_, pool_);
    const std::size_t counted = c.inputCounted;
    CountInput(c, pool_);
    if (c.inputCounted < counted) freed_ += counted - c.inputCounted;
    if (!served) {
        Log(c.peer + " sent a frame without the magic; closing");
        return "dropped";
    }
    *work += c.out.Size() - waiting;
    // Answers made in this round go out at once; those that waited, when the client has room for them.
    if (!c.out.Empty() && (!client.pollsOutput || (revents & POLLOUT))) {
        if (auto why = Send(client, work)) return why;
    }
    if (c.closeWhenSent && c.out.Empty()) return "closed by fault";
    if (c.inputEnded && c.out.Empty() && !HasCompleteRequest(c)) {
        return c.in.empty() ? "disconnected" : "disconnected mid-frame";
    }
    return std::nullopt;
}

// Every client's round, `fds[first]` on being theirs in order, while the round's budget lasts; those left out
// move to the front for the next round.
void Server::ServeClients(const std::vector<pollfd>& fds, std::size_t first) {
    std::size_t work = 0;
    auto leftOut = clients_.end();
    std::size_t i = first;
    for (auto it = clients_.begin(); it != clients_.end(); ++i) {
        if (work >= (it->pollsOutput ? ROUND_BUDGET : LIGHT_BUDGET)) {
            if (leftOut == clients_.end()) leftOut = it;
            ++it;
            continue;
        }
        const auto why = ServeClient(*it, fds[i].revents, &work);
        if (!why) {
            ++it;
            continue;
        }
        Log(it->c.peer + " " + *why);
        pool_.Remove(it->c.out.Size());
        CountInput(it->c, pool_, true);
        freed_ += it->c.out.Size() + it->c.in.capacity();
        it = clients_.erase(it);
        acceptPausedUntil_.reset();  // a descriptor is free
    }
    clients_.splice(clients_.end(), clients_, clients_.begin(), leftOut);
}

void Server::RunControlLine(std::string_view line) {
    bool ok = false;
    const std::string answer = unit_.Control(line, &ok);
    (ok ? answers_ : log_).Write(answer);
}

void Server::HandleControl() {
    char buffer[4096];
    const ssize_t n = read(options_.controlFd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // A closed control channel is no error: the unit goes on serving. A background job's read from its
        // terminal fails with EIO (SIGTTIN is ignored); that input is not ours either, so it counts as closed.
        Log(std::string("control input ") + (n == 0 ? "closed" : std::string("unreadable: ") + std::strerror(errno)) +
            "; serving goes on");
        if (n == 0) control_.Finish();
        controlOpen_ = false;
        return;
    }
    control_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
}

// Once a reader that fell behind has caught up, it is told how much it missed.
void Server::ReportDrops() {
    if (const std::size_t n = answers_.TakeDropped()) {
        Log(std::to_string(n) + " lines of control answers dropped: standard output was not read in time");
    }
    if (const std::size_t n = log_.TakeDropped()) {
        Log(std::to_string(n) + " log lines dropped: standard error was not read in time");
    }
}

void Server::TrimMemory() {
    if (freed_ < TRIM_STEP) return;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    freed_ = 0;
}

// Fills `fds`: the server's own descriptors in the slots below FIRST_CLIENT, then the clients' in their order.
// Gives the time poll may wait.
int Server::PreparePoll(std::vector<pollfd>& fds) {
    if (acceptPausedUntil_ && Clock::now() >= *acceptPausedUntil_) acceptPausedUntil_.reset();
    const bool accepting = !acceptPausedUntil_ && clients_.size() < options_.maxClients;
    fds.clear();
    // poll skips a negative descriptor
    fds.push_back({stopPipe.ReadFd(), POLLIN, 0});
    fds.push_back({accepting ? listener_.Get() : -1, POLLIN, 0});
    fds.push_back({controlOpen_ ? options_.controlFd : -1, POLLIN, 0});
    fds.push_back({log_.Waiting() ? log_.Fd() : -1, POLLOUT, 0});
    fds.push_back({answers_.Waiting() ? answers_.Fd() : -1, POLLOUT, 0});
    bool busy = false;  // a client has a request it may be served: no waiting in poll
    for (Client& client : clients_) {
        Connection& c = client.c;
        // A client with a request that waits for room is not read, nor one refused more input for an
        // unfinished request: what it sends stays in the kernel.
        const bool reads = !c.inputEnded && !c.closeWhenSent && !HasCompleteRequest(c) && InputRoom(c, pool_, 1) > 0;
        short events = reads ? POLLIN : 0;
        client.pollsOutput = !c.out.Empty();
        if (client.pollsOutput) events |= POLLOUT;
        busy = busy || Servable(c, pool_);
        fds.push_back({client.fd.Get(), events, 0});
    }
    if (busy) return 0;
    TrimMemory();
    if (!acceptPausedUntil_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*acceptPausedUntil_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, 1000));
}

// The event loop, from listening until a stop (0) or a failure (1).
int Server::Serve() {
    if (!OpenListener()) return 1;
    const std::string where = options_.address + ":" + std::to_string(options_.port);
    Log("listening on " + where);
    if (options_.onListening) options_.onListening(where);

    std::vector<pollfd> fds;
    for (;;) {
        const int timeout = PreparePoll(fds);
        if (options_.poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            Log(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        if (fds[STOP].revents != 0 && stopPipe.Take()) return 0;
        if (fds[LOG].revents != 0) log_.Flush();
        if (fds[ANSWERS].revents != 0) answers_.Flush();
        if (fds[CONTROL].revents != 0) HandleControl();
        ServeClients(fds, FIRST_CLIENT);
        if (fds[LISTENER].revents & POLLIN) AcceptBurst();
        ReportDrops();
    }
}

int Server::Run() {
    if (stopPipe.ReadFd() < 0) {
        Log(std::string("cannot make the stop pipe: ") + std::strerror(stopPipe.Error()));
        log_.Finish(FINAL_FLUSH);
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);  // no SA_RESTART: poll returns at once
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Started with & from a shell, zirksim would be stopped by its first read of the terminal; ignored, the read
    // fails instead and the control channel closes.
    if (options_.control) signal(SIGTTIN, SIG_IGN);

    // A stop asked for before the start ends it before it listens.
    const int status = stopPipe.Take() ? 0 : Serve();
    if (!listener_.Valid() && status != 0) {
        log_.Finish(FINAL_FLUSH);  // it never listened: no "stopped"
        return status;
    }
    clients_.clear();
    listener_ = Descriptor();
    Log("stopped");
    answers_.Finish(FINAL_FLUSH);
    log_.Finish(FINAL_FLUSH);
    return status;
}

}  // namespace

void ControlLines::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t eol = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, eol);
        if (!dropping_ && pending_.size() + piece.size() > limit_) {
            dropping_ = true;
            std::string().swap(pending_);
            dropped_();
        }
        if (!dropping_) pending_.append(piece);
        if (eol == std::string_view::npos) return;
        if (!dropping_) line_(pending_);
        pending_.clear();
        dropping_ = false;
        bytes.remove_prefix(eol + 1);
    }
}

void ControlLines::Finish() {
    if (!dropping_ && !pending_.empty()) line_(pending_);
    pending_.clear();
    dropping_ = false;
}

int RunServer(const ServerOptions& options, UnitModel& unit) {
    return Server(options, unit).Run();
}

void StopServer() {
    stopPipe.Request();
}

std::size_t InputRoom(Connection& c, MemoryPool& pool, std::size_t want) {
    const std::size_t size = c.in.size();
    const std::size_t allowance = size < INPUT_ALLOWANCE ? INPUT_ALLOWANCE - size : 0;
    // The next request's length is not known yet: beyond the allowance only while the pool has room for the
    // longest request besides.
    if (size < FRAME_SIZE) return pool.Fits(want + MAX_REQUEST) ? want : std::min(want, allowance);
    const auto head = DecodeFrame(reinterpret_cast<const std::uint8_t*>(c.in.data()));
    const std::size_t whole = head ? FRAME_SIZE + head->dataLength : 0;
    if (size >= whole) return 0;  // to be served (or dropped) first
    if (c.in.capacity() < whole && pool.Fits(whole - c.in.capacity())) {
        c.in.reserve(whole);
        CountInput(c, pool);
    }
    return std::min(want, c.in.capacity() >= whole ? c.in.capacity() - size : allowance);
}

void TakeInput(Connection& c, std::string_view bytes, MemoryPool& pool) {
    std::size_t want = c.in.size() + bytes.size();
    if (c.in.size() < FRAME_SIZE && want >= FRAME_SIZE) {
        std::uint8_t header[FRAME_SIZE];
        const std::size_t have = c.in.size();
        std::memcpy(header, c.in.data(), have);
        std::memcpy(header + have, bytes.data(), FRAME_SIZE - have);
        if (const auto request = DecodeFrame(header)) {
            const std::size_t whole = FRAME_SIZE + request->dataLength;
            if (whole > want && whole > c.in.capacity() && pool.Fits(whole - c.in.capacity())) want = whole;
        }
    }
    // Grown exactly, never doubled: a request sent in pieces takes no more than its own size.
    if (want > c.in.capacity()) c.in.reserve(want);
    c.in.append(bytes);
    CountInput(c, pool);
}

void CountInput(Connection& c, MemoryPool& pool, bool gone) {
    const std::size_t now = gone ? 0 : c.in.capacity();
    if (now > c.inputCounted) pool.Add(now - c.inputCounted);
    if (now < c.inputCounted) pool.Remove(c.inputCounted - now);
    c.inputCounted = now;
}

bool HasCompleteRequest(const Connection& c) {
    if (c.in.size() < FRAME_SIZE) return false;
    const auto request = DecodeFrame(reinterpret_cast<const std::uint8_t*>(c.in.data()));
    return !request || c.in.size() >= FRAME_SIZE + request->dataLength;
}

bool ServePending(Connection& c, UnitModel& unit, MemoryPool& pool) {
    std::size_t used = 0, made = 0, served = 0;
    bool magic = true;
    while (!c.closeWhenSent && made < SERVE_SHARE && served < SERVE_REQUESTS && pool.Admits(c.out.Size()) &&
           c.in.size() - used >= FRAME_SIZE) {
        const auto request = DecodeFrame(reinterpret_cast<const std::uint8_t*>(c.in.data() + used));
        if (!request) {
            magic = false;
            break;
        }
        const std::size_t total = FRAME_SIZE + request->dataLength;
        if (c.in.size() - used < total) break;
        Reply reply =
            unit.Handle(c.session, *request, std::string_view(c.in).substr(used + FRAME_SIZE, request->dataLength));
        used += total;
        ++served;
        made += reply.bytes.size();
        pool.Add(reply.bytes.size());
        c.out.Append(std::move(reply.bytes));
        if (reply.action == Reply::Action::SendThenClose) c.closeWhenSent = true;
    }
    // What was served leaves the buffer at once, not one request at a time; a buffer that a long request made
    // large is given back.
    c.in.erase(0, used);
    if (c.in.empty() && c.in.capacity() > INPUT_ALLOWANCE) {
        std::string().swap(c.in);
    } else if (c.in.capacity() > 2 * READ_SHARE && c.in.size() <= READ_SHARE) {
        std::string(c.in).swap(c.in);
    }
    return magic;
}

}  // namespace zirksim
