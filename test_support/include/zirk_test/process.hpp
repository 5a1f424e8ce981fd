// Programs run as separate processes by tests and benchmarks (POSIX): their output in files, every wait
// bounded.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zirktest {

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A new empty file of its own below the system's temporary folder (TMPDIR); the caller removes it.
std::string TempPath(const std::string& tag);

// Starts `argv` (argv[0] a path) with standard input from `stdinFd` and standard output into the file
// `outPath`; standard error into `errPath`, or with an empty `errPath` into the same file as standard output,
// as a terminal shows both. Gives -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, int stdinFd, const std::string& outPath, const std::string& errPath);

// Raises this process's soft limit of open files so that `clients` sockets and a hundred more fit, within the
// hard limit; false when they do not.
bool OpenFilesFor(int clients);

// Waits for the process to end, at most `seconds`; then kills it, and `alsoKill` with it when one is named.
// Gives what waitpid gives. The wait sleeps on the process itself, so it ends the moment the process does
// and wakes no core meanwhile (a benchmark times processes with it).
int WaitExit(pid_t pid, double seconds, pid_t alsoKill = -1);

// The exit status as the shell sees it, 0 to 255; -1 when a signal ended the process.
int ExitStatus(int waitStatus);

// Reads the file again until `done` accepts it; false when `seconds` pass first.
bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& done, double seconds);
bool WaitForText(const std::string& path, const std::string& text, double seconds);

#ifdef __linux__
// The calling thread's id, as WaitUntilPaused takes it.
pid_t ThisThread();
// True once the thread `thread` of this process sits in a pause (nanosleep): a waiter that tries, pauses and
// tries again has been turned away at least once. False after `seconds`.
bool WaitUntilPaused(pid_t thread, double seconds);
#endif

}  // namespace zirktest
