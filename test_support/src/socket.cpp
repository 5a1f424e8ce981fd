/*
 * Bounds every wait by a steady-clock deadline: After builds it, and MillisecondsLeft turns it
 * into poll timeouts. Connect makes each attempt nonblocking, so an unanswered connect costs only
 * what is left of the two seconds, and it hands back a blocking socket. The other helpers ask the
 * kernel directly about a connection: through poll flags, through queue-size ioctls, and by
 * walking /proc/self/fd for the matching socket.
 */
#include "zirk_test/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace zirktest {

using Clock = std::chrono::steady_clock;

namespace {

Clock::time_point After(double seconds) {
    // Fractional seconds are kept: 0.5 gives a deadline 500 ms ahead.
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Negative time left is clamped to 0 because poll takes a negative timeout as "wait forever";
    // 0 makes it return at once.
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

int Connect(const std::string& address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const auto deadline = After(2);
    // Both the count and the deadline bound the retries: with 10 ms between attempts, 200 of them
    // span about the two seconds.
    for (int attempt = 0; attempt < 200 && Clock::now() < deadline; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        bool connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // EINPROGRESS means the handshake has started. POLLOUT marks its end, and SO_ERROR tells
        // success from refusal. When nothing listens, the error is set, the socket is closed and
        // another attempt follows 10 ms later.
        if (!connected && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // At least 1 ms, so an attempt made just before the deadline still gets a short wait
            // rather than a zero timeout.
            connected = poll(&p, 1, std::max(MillisecondsLeft(deadline), 1)) == 1 &&
                        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        if (connected) {
            // Callers get a blocking socket, so the flag set for the connect is cleared.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool ReceiveAll(int fd, void* buffer, std::size_t size, int waitMs) {
    auto* bytes = static_cast<char*>(buffer);
    for (std::size_t got = 0; got < size;) {
        pollfd p{fd, POLLIN, 0};
        // `waitMs` bounds each piece, not the whole read: a peer that sends a byte every second
        // keeps the read going. A timeout or a poll error gives false.
        if (poll(&p, 1, waitMs) <= 0) return false;
        const ssize_t n = recv(fd, bytes + got, size - got, 0);
        // 0 from recv means the peer closed before `size` bytes arrived.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WaitUntilTaken(int sender, int receiver, double seconds) {
    const auto deadline = After(seconds);
    while (Clock::now() < deadline) {
        int unacknowledged = -1, unread = -1;
        // SIOCOUTQ counts bytes sent but not yet acknowledged, and SIOCINQ counts bytes received
        // but not yet read. A socket the ioctls refuse ends the wait at once with false.
        if (ioctl(sender, SIOCOUTQ, &unacknowledged) != 0 || ioctl(receiver, SIOCINQ, &unread) != 0) return false;
        if (unacknowledged == 0 && unread == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool WaitForPeerClose(int fd, double seconds) {
    const auto deadline = After(seconds);
    for (;;) {
        pollfd p{fd, POLLRDHUP, 0};
        // POLLRDHUP reports the peer's shutdown of its sending side. An interrupted poll is
        // retried with only what is left of the deadline.
        const int ready = poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // 0 from poll is the timeout, which gives false.
        return ready == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
}

bool WaitForReset(int fd, double seconds) {
    const auto deadline = After(seconds);
    for (;;) {
        pollfd p{fd, 0, 0};  // POLLERR and POLLHUP are always reported
        const int ready = poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // With no events asked for, unread data does not wake the poll; only an error or hangup
        // does.
        return ready == 1;
    }
}

int OtherEndInThisProcess(int fd) {
    sockaddr_in here{}, there{};
    socklen_t hereSize = sizeof here, thereSize = sizeof there;
    // Only IPv4 connections are matched; anything else gives -1.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&here), &hereSize) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&there), &thereSize) != 0 || here.sin_family != AF_INET) {
        return -1;
    }
    const auto same = [](const sockaddr_in& a, const sockaddr_in& b) {
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    };
    std::error_code error;
    // The listing holds every descriptor of this process. Descriptors that are not sockets fail
    // getsockname and are passed over. An unreadable listing yields no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int other = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (other != fd && getsockname(other, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
            getpeername(other, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 && local.sin_family == AF_INET &&
            same(local, there) && same(peer, here)) {
            return other;
        }
    }
    return -1;
}

}  // namespace zirktest
