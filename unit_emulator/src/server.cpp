#include "server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <vector>

namespace zirksim {
namespace {

// Set by a signal handler on one thread and read by the server loop on another: it must be a lock-free atomic.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
void OnSignal(int) {
    StopServer();
}

struct Client {
    int fd = -1;
    Connection c;
};

using Clock = std::chrono::steady_clock;

void Log(const std::string& text) {
    std::fprintf(stderr, "zirksim: %s\n", text.c_str());
}

std::string PeerName(const sockaddr_in& a) {
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

int OpenListener(const ServerOptions& options) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(options.port);
    if (inet_pton(AF_INET, options.address.c_str(), &a.sin_addr) != 1) {
        Log("not an IPv4 address: " + options.address);
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The largest backlog there is: Linux cuts it to the system's maximum (net.core.somaxconn), so a burst of
    // connects waits in the queue instead of being dropped and tried again a second later.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, INT_MAX) != 0) {
        Log("cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + std::strerror(errno));
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

void RunControlLine(UnitModel& unit, std::string_view line) {
    bool ok = false;
    const std::string answer = unit.Control(line, &ok);
    std::fputs(answer.c_str(), ok ? stdout : stderr);
    std::fflush(ok ? stdout : stderr);
}

void HandleControl(ControlLines& lines, bool* open) {
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // A closed control channel is no error: the unit goes on serving. A background job's read from its
        // terminal fails with EIO (SIGTTIN is ignored); that input is not ours either, so it counts as closed.
        Log(std::string("control input ") + (n == 0 ? "closed" : std::string("unreadable: ") + std::strerror(errno)) +
            "; serving goes on");
        if (n == 0) lines.Finish();
        *open = false;
        return;
    }
    lines.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
}

// Out of descriptors, a listener stays readable while accept fails: it is left out of the poll for this long,
// or until a client leaves, so that the server waits instead of spinning.
constexpr auto ACCEPT_PAUSE = std::chrono::seconds(1);
// Connections taken per round at most; the listen queue holds no more than this anyway.
constexpr int MAX_ACCEPTS_PER_ROUND = 65536;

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

void StopServer() {
    stopRequested.store(true);
}

bool ServePending(Connection& c, UnitModel& unit) {
    while (!c.closeWhenSent && c.out.size() < MAX_PENDING_OUTPUT && c.in.size() >= FRAME_SIZE) {
        const auto request = DecodeFrame(reinterpret_cast<const std::uint8_t*>(c.in.data()));
        if (!request) {
            Log(c.peer + " sent a frame without the magic; closing");
            return false;
        }
        const std::size_t total = FRAME_SIZE + request->dataLength;
        if (c.in.size() < total) break;
        const Reply reply =
            unit.Handle(c.session, *request, std::string_view(c.in).substr(FRAME_SIZE, request->dataLength));
        c.in.erase(0, total);
        c.out += reply.bytes;
        if (reply.action == Reply::Action::SendThenClose) c.closeWhenSent = true;
    }
    return true;
}

int RunServer(const ServerOptions& options, UnitModel& unit) {
    stopRequested.store(false);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);  // no SA_RESTART: poll returns at once
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Started with & from a shell, zirksim would be stopped by its first read of the terminal; ignored, the read
    // fails instead and the control channel closes.
    if (options.control) signal(SIGTTIN, SIG_IGN);

    const int listener = OpenListener(options);
    if (listener < 0) return 1;
    Log("listening on " + options.address + ":" + std::to_string(options.port));

    std::list<Client> clients;
    bool controlOpen = options.control;
    ControlLines control(
        MAX_CONTROL_LINE, [&unit](std::string_view line) { RunControlLine(unit, line); },
        [] {
            Log("control line longer than " + std::to_string(MAX_CONTROL_LINE) + " bytes discarded; none of it runs");
        });
    bool shortOfDescriptors = false;  // said once, until every waiting connection is taken again
    std::optional<Clock::time_point> acceptPausedUntil;
    while (!stopRequested.load()) {
        if (acceptPausedUntil && Clock::now() >= *acceptPausedUntil) acceptPausedUntil.reset();
        std::vector<pollfd> fds;
        fds.push_back({acceptPausedUntil ? -1 : listener, POLLIN, 0});  // poll skips a negative descriptor
        if (controlOpen) fds.push_back({STDIN_FILENO, POLLIN, 0});
        const std::size_t firstClient = fds.size();
        for (const Client& client : clients) {
            const Connection& c = client.c;
            short events = c.out.size() < MAX_PENDING_OUTPUT && !c.closeWhenSent ? POLLIN : 0;
            if (!c.out.empty()) events |= POLLOUT;
            fds.push_back({client.fd, events, 0});
        }
        int timeout = 1000;
        if (acceptPausedUntil) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*acceptPausedUntil - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 1, timeout));
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            Log(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (controlOpen && fds[1].revents != 0) HandleControl(control, &controlOpen);

        std::size_t i = firstClient;
        for (auto it = clients.begin(); it != clients.end(); ++i) {
            Client& client = *it;
            Connection& c = client.c;
            const short revents = fds[i].revents;
            bool keep = true;
            std::string why;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[16384];
                const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    c.in.append(buffer, static_cast<std::size_t>(n));
                    keep = ServePending(c, unit);
                    if (!keep) why = "dropped";
                } else if (n == 0) {
                    keep = false;
                    why = c.in.empty() ? "disconnected" : "disconnected mid-frame";
                } else if (errno != EAGAIN && errno != EINTR) {
                    keep = false;
                    why = std::string("lost: ") + std::strerror(errno);
                }
            }
            if (keep && !c.out.empty() && (revents & POLLOUT)) {
                const ssize_t n = send(client.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    c.out.erase(0, static_cast<std::size_t>(n));
                    // Requests held back while the output was full are served as it drains, even if no more arrive.
                    keep = ServePending(c, unit);
                    if (!keep) why = "dropped";
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    keep = false;
                    why = std::string("lost: ") + std::strerror(errno);
                }
            }
            if (keep && c.closeWhenSent && c.out.empty()) {
                keep = false;
                why = "closed by fault";
            }
            if (keep) {
                ++it;
            } else {
                Log(c.peer + " " + why);
                close(client.fd);
                it = clients.erase(it);
                acceptPausedUntil.reset();  // a descriptor is free
            }
        }

        if (fds[0].revents & POLLIN) {
            // Every connection that waits, so that a burst is taken in one round.
            for (int taken = 0; taken < MAX_ACCEPTS_PER_ROUND; ++taken) {
                sockaddr_in peer{};
                socklen_t size = sizeof peer;
                const int fd =
                    accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    Client client;
                    client.fd = fd;
                    client.c.peer = PeerName(peer);
                    client.c.session = unit.NewSession();
                    Log(client.c.peer + " connected");
                    clients.push_back(std::move(client));
                    continue;
                }
                if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO || errno == EPERM) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    if (shortOfDescriptors) Log("accepting connections again");
                    shortOfDescriptors = false;
                    break;
                }
                // Out of descriptors (EMFILE, ENFILE), of kernel memory, or any other failure: the connection
                // waits in the queue until a client leaves or the pause is over, and the shortage is told once.
                if (!shortOfDescriptors) {
                    Log(std::string("cannot accept a connection: ") + std::strerror(errno) +
                        "; new connections wait until a descriptor is free");
                }
                shortOfDescriptors = true;
                acceptPausedUntil = Clock::now() + ACCEPT_PAUSE;
                break;
            }
        }
    }
    for (const Client& client : clients) close(client.fd);
    close(listener);
    Log("stopped");
    return 0;
}

}  // namespace zirksim
