// zirksim's TCP server: many clients at once, each with its own session, plus the control channel on
// standard input. POSIX sockets and poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
