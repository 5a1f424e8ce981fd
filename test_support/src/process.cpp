/*
 * Starts helper programs through posix_spawn with their standard streams sent into files, then
 * watches them by polling against steady-clock deadlines. WaitExit sleeps on a pidfd where the
 * system has one. WaitForFile and WaitUntilPaused reread a file every few milliseconds until a
 * predicate holds or the time runs out. A caller usually makes names with TempPath first, lets
 * Spawn truncate and fill them, and reads them back with ReadFile during or after the run. Nothing
 * is shared between calls except the files.
 */
#include "zirk_test/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zirktest {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened yields no characters, so the result is empty text; binary mode
    // keeps line endings byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TempPath(const std::string& tag) {
    std::string name = (std::filesystem::temp_directory_path() / ("zirk-test-XXXXXX-" + tag)).string();
    // The suffix length counts the dash and the tag, so the six X's just before them are the ones
    // replaced: tag "sim-out" gives a suffix of 8. The descriptor is closed at once because
    // callers only need the name, which Spawn reopens.
    const int fd = mkstemps(name.data(), static_cast<int>(tag.size() + 1));
    if (fd >= 0) close(fd);
    return name;
}

pid_t Spawn(const std::vector<std::string>& argv, int stdinFd, const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    // O_TRUNC empties a file left by TempPath or an earlier run, so the file holds only this
    // process's output.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errPath.empty()) {
        // File actions run in the order they were added, so this dup2 comes after the open of 1,
        // and both streams share one open file, interleaved as written.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<char*> args;
    // The pointers stay valid while `argv` is untouched; the cast only meets posix_spawn's char*
    // const[] signature.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // args[0] is used as a path and is not looked up in PATH. posix_spawn reports failure as an
    // error number, not -1, so that case is mapped to -1 here.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool OpenFilesFor(int clients) {
    // For example, 1000 clients need a limit of 1100.
    const auto want = static_cast<rlim_t>(clients) + 100;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= want) return true;
    // The soft limit is clamped to the hard one: with a hard limit of 1024 and 1100 wanted, it is
    // raised to 1024 and the call still gives false.
    limit.rlim_cur = std::min(limit.rlim_max, want);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= want;
}

int WaitExit(pid_t pid, double seconds, pid_t alsoKill) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
#ifdef SYS_pidfd_open
    // Readable once the process has ended. Called by its number: glibc 2.36 declares pidfd_open for C only.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    const int ended = -1;
#endif
    int status = 0;
    // WNOHANG reaps without blocking and gives 0 while the child still runs, so the loop ends once
    // the child has been reaped.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // At the deadline `alsoKill` is killed first. The blocking waitpid then reaps `pid`, so no
        // zombie remains, and its status shows SIGKILL, which ExitStatus turns into -1.
        if (left <= 0) {
            if (alsoKill > 0) kill(alsoKill, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        pollfd p{ended, POLLIN, 0};
        // poll returns as soon as the process ends, or after what is left of the deadline. Without
        // a pidfd, or when poll fails, 5 ms sleeps take its place.
        if (ended < 0 || poll(&p, 1, static_cast<int>(left)) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (ended >= 0) close(ended);
    return status;
}

int ExitStatus(int waitStatus) {
    // exit(3) gives 3, and an end by SIGTERM gives -1.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& done, double seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // A deadline of zero seconds or less means the file is never read and the result is false.
    while (Clock::now() < deadline) {
        if (done(ReadFile(path))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool WaitForText(const std::string& path, const std::string& text, double seconds) {
    return WaitForFile(
        path, [&](const std::string& content) { return content.find(text) != std::string::npos; }, seconds);
}

#ifdef __linux__
pid_t ThisThread() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool WaitUntilPaused(pid_t thread, double seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // A thread id from ThisThread names a task of this process, so its entry lies below
    // /proc/self.
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    while (Clock::now() < deadline) {
        // The number of the system call the thread is blocked in, first on the line.
        std::istringstream line(ReadFile(path));
        long number = -1;
        // While the thread runs, the file shows a word rather than a number, so the extraction
        // fails and the loop tries again. Both sleep calls count, because a pause may use either.
        if (line >> number && (number == SYS_nanosleep || number == SYS_clock_nanosleep)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
#endif

}  // namespace zirktest
