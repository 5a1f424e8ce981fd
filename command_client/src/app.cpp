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
    const std::string option(argument);
    if (argument[0] != '-' && !IsHelpOption(option)) return false;
    if (IsHelpOption(option)) {
        console.Out(USAGE);
        console.Out(HELP_OPTION_TEXT);
        *exitStatus = STATUS_OK;
    } else if (option == "--version") {
        console.Out("morvik " MORVIK_VERSION "\n");
        *exitStatus = STATUS_OK;
    } else {
        console.Err(UnknownOption(option));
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

std::optional<std::string> OwnWindowNote(int argc, int status, std::string_view program) {
    constexpr const char* CLOSE = "何かキーを押すとこのウィンドウを閉じます。\n";
    if (argc < 2) {
        return "\nMorvik はコマンドプロンプトから使うプログラムです。コマンドプロンプト (cmd.exe)\n"
               "を開き、接続先アドレスを付けて起動してください。例:\n\n  \"" +
               std::string(program) + "\" 192.168.0.10\n\n" + CLOSE;
    }
    if (status != STATUS_OK) return std::string("\n") + CLOSE;
    return std::nullopt;
}

int RunMorvik(int argc, const char* const* argv, Console& console, bool passwordUnusable,
              std::chrono::milliseconds wait) {
    const int status = RunSession(argc, argv, console, passwordUnusable, wait);
    // Results that never reached standard output must not look like a success; a failure's own status says
    // more and stays.
    if (!console.FinishOutput() && status == STATUS_OK) return EXIT_OUTPUT_LOST;
    return status;
}

}  // namespace morvik
