// The console for a person at a terminal: the line is edited (libedit), earlier lines come back with Up and
// Down and are kept across sessions, and Tab completes command names. Piped input never comes here.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"

namespace morvik {

inline constexpr int HISTORY_MAX_LINES = 1000;
// A session cuts the shared history file back to HISTORY_MAX_LINES after this many lines of its own, and at
// its end.
inline constexpr std::size_t HISTORY_TRIM_EVERY = 100;

// The console to use: the editing one when standard input is a terminal and the build has line editing,
// otherwise the plain standard streams.
std::unique_ptr<Console> MakeConsole(const char* programName);

// Where the history is kept: $XDG_STATE_HOME/morvik/history (an absolute path only), else
// ~/.local/state/morvik/history; empty when neither is known.
std::string HistoryPath(const char* xdgStateHome, const char* home);

// The command names that begin with `prefix` (ASCII letters compared without case), in the case the prefix
// was typed in: lower case when it has a lower-case letter and no capital.
std::vector<std::string> CommandsStartingWith(std::string_view prefix);

}  // namespace morvik
