#include "socket_library.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>

namespace zirkconf::ui {

// Version 1.1 exactly; a library that grants another one is released again at once.
SocketLibrary::SocketLibrary() {
    WSADATA data{};
    const int started = WSAStartup(MAKEWORD(1, 1), &data);
    if (started == 0 && data.wVersion != MAKEWORD(1, 1)) WSACleanup();
    started_ = started == 0 && data.wVersion == MAKEWORD(1, 1);
}

SocketLibrary::~SocketLibrary() {
    if (started_) WSACleanup();
}

}  // namespace zirkconf::ui
