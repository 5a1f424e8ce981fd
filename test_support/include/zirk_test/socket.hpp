// Plain TCP helpers for tests and benchmarks (Linux): connect while a server may still be starting, read
// exactly so many bytes, and wait until a peer has really taken what was sent. Every wait is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zirk_test/loopback_address.hpp"

namespace zirktest {

// Retries for two seconds, while the server may still be starting. A connect that the server's full listen
// queue leaves unanswered counts within the two seconds too, instead of waiting for the system's own retries.
// Gives a blocking socket, or -1.
int Connect(const std::string& address, std::uint16_t port = UNIT_PORT);

// Reads exactly `size` bytes, waiting at most `waitMs` for each piece; false when the peer closed or said
// nothing in time.
bool ReceiveAll(int fd, void* buffer, std::size_t size, int waitMs = 2000);

// True once everything sent on `sender` has been acknowledged by the other end and read from `receiver`, the
// other end's socket in this process: the reader has taken the bytes, so what is sent next reaches it as a
// piece of its own. False after `seconds`.
bool WaitUntilTaken(int sender, int receiver, double seconds = 5);

// True once the other end of `fd` has closed or reset the connection; false after `seconds`.
bool WaitForPeerClose(int fd, double seconds = 5);

// True once the connection of `fd` has been reset (or shut both ways): what the peer answers to data sent after
// it closed. False after `seconds`.
bool WaitForReset(int fd, double seconds = 5);

// The other end of the TCP connection `fd` when this process holds it too (a server in a thread); -1 if not.
int OtherEndInThisProcess(int fd);

}  // namespace zirktest
