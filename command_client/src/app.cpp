#include "app.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "interpreter.hpp"
#include "operations.hpp"
#include "socket_transport.hpp"

#ifndef MORVIK_VERSION
#define MORVIK_VERSION "0.0.0"
#endif

namespace morvik {

const char* const HELP_OPTION_TEXT =
    "morvik ADDRESS [PASSWORD]\n"
    "\n"
    "Connects to the command service of a ZIRK-Q7 unit at ADDRESS (a dotted IPv4 address or a host name) on\n"
    "TCP port 49154, authenticates with PASSWORD when one is given, prints the unit's version, initialises its\n"
    "pulse counters and offers the prompt \"ZIRK-Q7> \". Type \"help\" at the prompt for the commands and \"q\" to\n"
    "quit; Enter alone repeats the last line. A line of more than 255 characters is refused whole.\n"
    "\n"
    "Without PASSWORD, the password is taken from the environment variable MORVIK_PASSWORD (when it is not\n"
    "empty). Prefer it: an argument is wiped from the program's argument memory once read, but until then other\n"
    "users can see it (ps), and it stays in the shell's history.\n"
    "\n"
    "Options (in place of the address):\n"
    "  -h, --help   write this text and end\n"
    "  --version    write the program's version and end\n"
    "\n"
    "Exit status: 0 after q/quit or the end of input; -5 (251) without an address; -3 (253) when no connection\n"
    "is made; otherwise the status of the failed exchange: -1 (255) socket error, -2 (254) invalid argument,\n"
    "-4 (252) timeout, -5 (251) unexpected answer, -7 (249) refused. 1 when standard output could not be\n"
    "written (a full disk) and nothing else failed.\n";

void ReportError(int status, int systemError, Console& console) {
    if (status == ERR_SOCKET) {
        // As perror writes it: the message, a colon, a blank, the description and a line end.
        std::string text(SOCKET_ERROR_MESSAGE);
        text += ": ";
        text += DescribeSocketError(systemError);
        text += "\n";
        console.Err(text);
        return;
    }
    const std::string_view message = StatusMessage(status);
    if (!message.empty()) console.Err(message);
}

namespace {

// Handles a first argument that is an option; false when it is an address.
bool RunOption(const char* argument, Console& console, int* exitStatus) {
    if (argument[0] != '-') return false;
    const std::string option(argument);
    if (option == "--help" || option == "-h") {
        console.Out(USAGE);
        console.Out(HELP_OPTION_TEXT);
        *exitStatus = STATUS_OK;
    } else if (option == "--version") {
        console.Out("morvik " MORVIK_VERSION "\n");
        *exitStatus = STATUS_OK;
    } else {
        console.Err("morvik: unknown option " + option + "\n");
        console.Err(USAGE);
        *exitStatus = ERR_OTHER;
    }
    return true;
}

int StartSession(FrameLink& link, const char* password, bool passwordUnusable, Console& console) {
    if (password != nullptr) {
        if (passwordUnusable) return ERR_INVALID_ARGUMENT;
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

int RunSession(int argc, const char* const* argv, Console& console, bool passwordUnusable,
               std::chrono::milliseconds wait) {
    if (int status = 0; argc >= 2 && RunOption(argv[1], console, &status)) return status;
    const SocketLibrary library;  // declared first, so it shuts down after the socket is closed
    if (argc < 2) {
        console.Err("接続アドレスを指定してください。\n");
        console.Err(USAGE);
        return ERR_OTHER;
    }
    const char* address = argv[1];
    Socket socket;
    if (ConnectToUnit(address, &socket, wait) != STATUS_OK) {
        console.Err(std::string(address) + " に接続できませんでした。\n");
        return ERR_NOT_FOUND;
    }
    SocketLink link(std::move(socket));
    const int status = StartSession(link, argc > 2 ? argv[2] : nullptr, passwordUnusable, console);
    // The failure end tells first; the link then closes the socket and the library shuts down.
    if (status != STATUS_OK) ReportError(status, link.LastSystemError(), console);
    return status;
}

}  // namespace

int RunMorvik(int argc, const char* const* argv, Console& console, bool passwordUnusable,
              std::chrono::milliseconds wait) {
    const int status = RunSession(argc, argv, console, passwordUnusable, wait);
    // Results that never reached standard output must not look like a success; a failure's own status says
    // more and stays.
    if (!console.FinishOutput() && status == STATUS_OK) return EXIT_OUTPUT_LOST;
    return status;
}

}  // namespace morvik
