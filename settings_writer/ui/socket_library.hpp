// The system's socket library for the length of the program's run: on Windows Winsock, in version 1.1
// exactly (socket_library_win32.cpp); elsewhere there is nothing to start (socket_library_posix.cpp).
#pragma once

namespace zirkconf::ui {

class SocketLibrary {
public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

    // False when the library could not be had as the program needs it; the program then ends.
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

}  // namespace zirkconf::ui
