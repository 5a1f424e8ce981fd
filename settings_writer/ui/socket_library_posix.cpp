#include "socket_library.hpp"

namespace zirkconf::ui {

// The sockets are always there.
SocketLibrary::SocketLibrary() : started_(true) {}

SocketLibrary::~SocketLibrary() = default;

}  // namespace zirkconf::ui
