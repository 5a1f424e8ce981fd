// zirksim's TCP server: many clients at once, each with its own session, plus the control channel on
// standard input. POSIX sockets and poll.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "output_queue.hpp"
#include "unit_model.hpp"

namespace zirksim {

// A client that does not read its answers: no further request is served while this much output waits.
inline constexpr std::size_t MAX_PENDING_OUTPUT = 1 << 20;
// The answers waiting for all clients together and the input held of their unfinished requests (MemoryPool).
inline constexpr std::size_t MAX_TOTAL_HELD = std::size_t{64} << 20;
// Clients served at once; further connections wait in the listen queue.
inline constexpr std::size_t MAX_CLIENTS = 1024;

// Each client's share of one round of the event loop, so that a thousand busy clients cannot keep a fresh
// one waiting: bytes read, answers made (one answer more at most) and requests served, bytes sent.
inline constexpr std::size_t READ_SHARE = 16384;
inline constexpr std::size_t SERVE_SHARE = 65536;
inline constexpr std::size_t SERVE_REQUESTS = 1024;
inline constexpr std::size_t SEND_SHARE = 65536;

// The input any client may hold of a request not yet complete, whatever the others hold: ordinary requests
// fit (a password, a short ID); the longest do only while the pool has room.
inline constexpr std::size_t INPUT_ALLOWANCE = 1024;
// The longest request there is: a header and 65535 bytes of data.
inline constexpr std::size_t MAX_REQUEST = FRAME_SIZE + 0xFFFF;

// Log lines and control answers waiting for a reader that does not keep up; beyond it whole lines are dropped.
inline constexpr std::size_t MAX_WAITING_TEXT = 1 << 20;

// The longest control line taken (its line feed not counted): the longest ID with every byte escaped fits.
inline constexpr std::size_t MAX_CONTROL_LINE = std::size_t{1} << 20;

using PollFunction = int (*)(pollfd* fds, nfds_t count, int timeoutMs);

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 49154;
    bool control = true;  // read control lines from standard input
    std::size_t maxClients = MAX_CLIENTS;
    std::size_t maxTotalHeld = MAX_TOTAL_HELD;
    int controlFd = 0;                              // control lines, when `control` is on
    int logFd = 2;                                  // the log, and control lines not understood
    int answerFd = 1;                               // the answers to control lines
    std::size_t maxWaitingText = MAX_WAITING_TEXT;  // for each of the two
    // Called once the server listens, with "address:port", before any client is served.
    std::function<void(const std::string& where)> onListening;
    PollFunction poll = ::poll;  // replaced by tests that make it fail
};

// Runs until SIGINT, SIGTERM or StopServer; returns the exit status: 0 when stopped, 1 when the address
// cannot be served or waiting for events failed.
int RunServer(const ServerOptions& options, UnitModel& unit);

// Asks RunServer to end, from any thread or a signal handler. A stop asked for while no server runs ends the
// next one as soon as it starts, before it listens.
void StopServer();

// Cuts the control channel's bytes into lines. A line longer than the limit is dropped whole, its tail
// included: `dropped` is called once for it, as soon as it is too long, and `line` never sees any of it.
class ControlLines {
public:
    ControlLines(std::size_t limit, std::function<void(std::string_view)> line, std::function<void()> dropped)
        : limit_(limit), line_(std::move(line)), dropped_(std::move(dropped)) {}

    void Feed(std::string_view bytes);
    // The input ended: a last line without its line feed still counts, as `printf 'id X' | zirksim` means it.
    void Finish();

private:
    std::size_t limit_;
    std::function<void(std::string_view)> line_;
    std::function<void()> dropped_;
    std::string pending_;
    bool dropping_ = false;  // inside a line that is too long, until its line feed
};

// One client's bytes in both directions and its session.
struct Connection {
    std::string peer;
    std::string in;   // received, not yet served
    OutputQueue out;  // answers not yet sent
    UnitModel::Session session;
    bool closeWhenSent = false;
    bool inputEnded = false;       // the client shut its sending side: what it sent is still answered
    std::size_t inputCounted = 0;  // the memory of `in` as the pool counts it
};

// What all clients together hold in zirksim's memory, against one limit: the answers waiting for them and the
// input kept of requests not yet complete. Beyond the limit a client with no answers waiting is still served
// one request, and a client may still hold INPUT_ALLOWANCE bytes of input, so that one that sends ordinary
// requests and reads its answers is never starved by those that do neither.
class MemoryPool {
public:
    explicit MemoryPool(std::size_t limit) : limit_(limit) {}
    // Whether a client with `waiting` bytes of answers may have another request served.
    bool Admits(std::size_t waiting) const { return waiting == 0 || (waiting < MAX_PENDING_OUTPUT && total_ < limit_); }
    // Whether `n` more bytes stay within the limit.
    bool Fits(std::size_t n) const { return total_ < limit_ && n <= limit_ - total_; }
    void Add(std::size_t n) { total_ += n; }
    void Remove(std::size_t n) { total_ -= n; }
    std::size_t Total() const { return total_; }

private:
    std::size_t limit_;
    std::size_t total_ = 0;
};

// How many bytes of input the client may take now, `want` at most. An unfinished request longer than
// INPUT_ALLOWANCE is taken further only into a buffer made for the whole of it, once the pool has room for that:
// clients that each hold a part of one can never fill the pool between them and wait for each other for ever.
std::size_t InputRoom(Connection& c, MemoryPool& pool, std::size_t want);

// Appends what the client sent to its input, the memory it takes counted in `pool`. Once a request's header
// tells its size, the buffer is made that large at once, when the pool has room for it.
void TakeInput(Connection& c, std::string_view bytes, MemoryPool& pool);
// Counts in `pool` what the client's input takes now, after it was served (or, with `gone`, gives it all back).
void CountInput(Connection& c, MemoryPool& pool, bool gone = false);

// Whether `in` holds a whole request, or a header without the magic (which ends the connection).
bool HasCompleteRequest(const Connection& c);

// Serves the complete requests in `in`, in order, within one round's share and while the pool admits the
// client's output; the rest stays in `in`. False when the connection must be dropped (no magic).
bool ServePending(Connection& c, UnitModel& unit, MemoryPool& pool);

}  // namespace zirksim
