// What Morvik says about a Windows Sockets error code. The Windows C library has no words for socket
// errors, so Morvik carries the ones the Linux C library uses for the same failure: both systems then print
// the same message.
#pragma once

#include <string_view>

namespace morvik {

// The description of a Windows Sockets error code (10004 WSAEINTR to 10071 WSAEREMOTE) in the words of the
// Linux C library for its errno counterpart; empty for a code that has none.
std::string_view WinsockErrorText(int code);

}  // namespace morvik
