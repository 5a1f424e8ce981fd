#include "app.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "interpreter.hpp"
#include "operations.hpp"
#include "socket_transport.hpp"

namespace morvik {
namespace {

int StartSession(FrameLink& link, const char* password, Console& console) {
    if (password != nullptr) {
        if (int s = Authenticate(link, password); s != STATUS_OK) return s;
    }
    std::uint32_t version = 0;
    if (int s = QueryVersion(link, &version); s != STATUS_OK) return s;
    char line[40];
    std::snprintf(line, sizeof line, "Device Version is %08X\n", static_cast<unsigned>(version));
    console.Out(line);
    if (int s = InitialiseCounters(link); s != STATUS_OK) return s;
    return RunInterpreter(link, console);
}

}  // namespace

int RunMorvik(int argc, const char* const* argv, Console& console) {
    const SocketLibrary library;  // declared first, so it shuts down after the socket is closed
    if (argc < 2) {
        console.Err("接続アドレスを指定してください。\n");
        console.Err(USAGE);
        return ERR_OTHER;
    }
    const char* address = argv[1];
    Socket socket;
    if (ConnectToUnit(address, &socket) != STATUS_OK) {
        console.Err(std::string(address) + " に接続できませんでした。\n");
        return ERR_NOT_FOUND;
    }
    SocketLink link(std::move(socket));
    const int status = StartSession(link, argc > 2 ? argv[2] : nullptr, console);
    // The failure end tells first; the link then closes the socket and the library shuts down.
    if (status != STATUS_OK) ReportError(status, link.LastSystemError(), console);
    return status;
}

}  // namespace morvik
