// zirksim's TCP server: many clients at once, each with its own session, plus the control channel on
// standard input. POSIX sockets and poll.
#pragma once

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

}  // namespace zirksim
