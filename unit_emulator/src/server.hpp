// zirksim's TCP server: many clients at once, each with its own session, plus the control channel on
// standard input. POSIX sockets and poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "unit_model.hpp"

namespace zirksim {

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 49154;
    bool control = true;  // read control lines from standard input
};

// Runs until SIGINT, SIGTERM or StopServer; returns the exit status (non-zero when the address cannot be
// served). A stop requested before it starts is forgotten, so that one process can run servers in turn.
int RunServer(const ServerOptions& options, UnitModel& unit);

// Asks a running RunServer to end, from any thread or a signal handler.
void StopServer();

// A client that does not read its answers: no further request is served while this much output waits.
inline constexpr std::size_t MAX_PENDING_OUTPUT = 1 << 20;

// The longest control line taken (its line feed not counted): the longest ID with every byte escaped fits.
inline constexpr std::size_t MAX_CONTROL_LINE = std::size_t{1} << 20;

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
    std::string out;  // answers not yet sent
    UnitModel::Session session;
    bool closeWhenSent = false;
};

// Serves the complete requests in `in`, in order, until the pending output reaches MAX_PENDING_OUTPUT; the
// rest stays in `in` until the output drains. False when the connection must be dropped (no magic).
bool ServePending(Connection& c, UnitModel& unit);

}  // namespace zirksim
