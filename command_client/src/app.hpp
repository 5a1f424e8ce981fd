// Morvik's start-up and ends: command line, connection, authentication, version, counters, interpreter.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console.hpp"
#include "socket_transport.hpp"

namespace morvik {

inline constexpr const char* USAGE = "Morvik [接続先アドレス] ([パスワード])\n";

// Where the password comes from when the command line gives none; an empty value counts as none. Unlike an
// argument, it is not shown to other users.
inline constexpr const char* PASSWORD_VARIABLE = "MORVIK_PASSWORD";

// What --help writes after the usage line, in the words of the platform it runs on (its users meet ps and the
// shell's history on Linux, ERRORLEVEL on Windows).
extern const char* const HELP_OPTION_TEXT;
// Whether `argument` asks for that text: -h and --help, and on Windows also /? as its programs take it.
bool IsHelpOption(std::string_view argument);
// The complaint about an option that is none, with its line end; the usage line follows it.
std::string UnknownOption(std::string_view option);

// The exit status when the session went well but standard output could not be written, so that a script's
// lost results do not pass for a success. Apart from the protocol's statuses (0, -1 to -7).
inline constexpr int EXIT_OUTPUT_LOST = 1;

// Writes the status's message on the console's error side; ERR_SOCKET with the system's description of
// `systemError`, the code that the failed socket call left (see TransportResult).
void ReportError(int status, int systemError, Console& console);

// What a console window of Morvik's own (started from Explorer or a shortcut, not from a command prompt; see
// windows::ConsoleOfItsOwn) shows before it waits for a key and closes: without an address, how to start
// Morvik from a command prompt, with `program` (the path of its executable) in the example; after a failure,
// only that a key closes the window. Nothing after a session or an option that went well: the window closes.
std::optional<std::string> OwnWindowNote(int argc, int status, std::string_view program);

// Returns the program's exit status: -5 without an address, -3 without a connection, the failing status after
// a failed exchange, 0 after QUIT or the end of input; EXIT_OUTPUT_LOST instead of 0 when the console could not
// write out all output. No address starts with "-": a first argument that does
// is an option (--help, -h, --version; 0 after writing the text, -5 for any other); so is /? on Windows.
// `passwordUnusable`: the password (argv[2]) cannot be sent as it is meant (Windows: a character outside the
// ANSI code page); the session ends as for a password too long, with ERR_INVALID_ARGUMENT before anything of
// the authentication is sent.
// `wait` bounds the connection attempt and every exchange with the unit; the program uses IO_TIMEOUT.
int RunMorvik(int argc, const char* const* argv, Console& console, bool passwordUnusable = false,
              std::chrono::milliseconds wait = IO_TIMEOUT);

}  // namespace morvik
