// Test helpers that need real sockets and processes: a scripted loopback peer on port 49154, and runners
// for Morvik and zirksim as separate processes. Every wait is bounded.
//
// The unit's port is fixed, so test processes that run side by side (two ctest runs on one machine) each
// take loopback addresses of their own: 127.x.y.z drawn from the system's random source, another one when a
// bind finds the address taken. 127.0.0.* is left to people's own runs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loopback_address.hpp"

extern char** environ;

namespace morvik::testing {

// Listens on port 49154 of an address of its own at construction and runs `script` on the first accepted
// connection in a thread.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::function<void(int fd)> script, int backlog = 4) {
        for (int attempt = 0; attempt < ADDRESS_ATTEMPTS && listener_ < 0; ++attempt) {
            address_ = RandomLoopbackAddress();
            listener_ = socket(AF_INET, SOCK_STREAM, 0);
            const int one = 1;
            setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(UNIT_PORT);
            inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
            if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, backlog) == 0) {
                break;
            }
            const int error = errno;
            close(listener_);
            listener_ = -1;
            if (error != EADDRINUSE)
                throw std::runtime_error("cannot listen on " + address_ + ": " + std::strerror(error));
        }
        if (listener_ < 0) throw std::runtime_error("no free loopback address found");
        if (script) {
            thread_ = std::thread([this, script = std::move(script)] {
                const int fd = accept(listener_, nullptr, nullptr);
                if (fd >= 0) {
                    script(fd);
                    close(fd);
                }
            });
        }
    }
    ~LoopbackPeer() {
        shutdown(listener_, SHUT_RDWR);  // wakes a pending accept
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    const std::string& Address() const { return address_; }

private:
    std::string address_;
    int listener_ = -1;
    std::thread thread_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A new empty file of its own; the caller removes it.
inline std::string TempPath(const std::string& tag) {
    std::string name = "/tmp/morvik-test-XXXXXX-" + tag;
    const int fd = mkstemps(name.data(), static_cast<int>(tag.size() + 1));
    if (fd >= 0) close(fd);
    return name;
}

struct ProcessResult {
    int exitStatus = -1000;  // as the shell sees it, 0 to 255
    std::string out;
    std::string err;
};

// Spawns `argv` with stdin/stdout/stderr redirected to files (stdin may be a pipe given as fd).
// An empty `errPath` sends standard error into the same file as standard output, as a terminal shows both.
inline pid_t Spawn(const std::vector<std::string>& argv, int stdinFd, const std::string& outPath,
                   const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errPath.empty()) {
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the process to end, at most `seconds`; then kills it. Returns what waitpid gives. The wait sleeps
// on the process itself, so it ends the moment the process does and wakes no core meanwhile (a benchmark times
// processes with it).
inline int WaitExit(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Readable once the process has ended. Called by its number: glibc 2.36 declares pidfd_open for C only.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        pollfd p{ended, POLLIN, 0};
        if (ended < 0 || poll(&p, 1, static_cast<int>(left)) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (ended >= 0) close(ended);
    return status;
}

// Runs a program to its end with `input` on standard input; kills it after `seconds`.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input, double seconds = 20) {
    const std::string inPath = TempPath("in"), outPath = TempPath("out"), errPath = TempPath("err");
    std::ofstream(inPath, std::ios::binary) << input;
    const int in = open(inPath.c_str(), O_RDONLY);
    const pid_t pid = Spawn(argv, in, outPath, errPath);
    close(in);
    ProcessResult result;
    if (pid < 0) return result;
    const int status = WaitExit(pid, seconds);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    for (const auto& p : {inPath, outPath, errPath}) std::remove(p.c_str());
    return result;
}

inline bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done(ReadFile(path))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// zirksim as a background process on port 49154 of an address of its own, with its control channel on a pipe.
// It answers every control line it understands with one line on standard output, and any other on standard
// error.
class Emulator {
public:
    explicit Emulator(std::vector<std::string> options = {})
        : outPath_(TempPath("sim-out")), errPath_(TempPath("sim-err")) {
        for (int attempt = 0; attempt < ADDRESS_ATTEMPTS; ++attempt) {
            if (Start(RandomLoopbackAddress(), options)) return;
            const std::string log = Log();
            Stop();
            // An address that someone else holds means another try; any other failure is the test's to see.
            if (log.find("cannot listen on") == std::string::npos) {
                RemoveFiles();  // no destructor runs after a throw
                throw std::runtime_error("zirksim did not start: " + log);
            }
        }
        const std::string log = Log();
        RemoveFiles();
        throw std::runtime_error("zirksim found no free loopback address: " + log);
    }
    ~Emulator() {
        Stop();
        RemoveFiles();
    }

    // Sends one control line and waits, bounded, until zirksim has answered it.
    void Control(const std::string& line) {
        const std::size_t answered = ReadFile(outPath_).size();
        const auto refusals = [this] { return Count(Log(), "not understood"); };
        const std::size_t refused = refusals();
        const std::string text = line + "\n";
        if (write(control_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("control");
        const bool done = WaitForFile(
            outPath_, [&](const std::string& out) { return out.size() > answered && out.back() == '\n'; }, 5);
        if (!done || refusals() != refused) throw std::runtime_error("control line not taken: " + line + "\n" + Log());
    }
    const std::string& Address() const { return address_; }
    std::string Log() const { return ReadFile(errPath_); }
    bool WaitForLog(const std::string& text, double seconds) const {
        return WaitForFile(
            errPath_, [&](const std::string& log) { return log.find(text) != std::string::npos; }, seconds);
    }

private:
    static std::size_t Count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // True once zirksim listens on `address`; false when it cannot, or does not say so within 10 seconds.
    bool Start(const std::string& address, const std::vector<std::string>& options) {
        address_ = address;
        std::vector<std::string> argv{ZIRKSIM_PATH, "--address", address};
        argv.insert(argv.end(), options.begin(), options.end());
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
        control_ = pipeFds[1];
        pid_ = Spawn(argv, pipeFds[0], outPath_, errPath_);
        close(pipeFds[0]);
        if (pid_ < 0) return false;
        WaitForFile(
            errPath_,
            [](const std::string& log) {
                return log.find("listening on") != std::string::npos ||
                       log.find("cannot listen on") != std::string::npos;
            },
            10);
        return Log().find("listening on") != std::string::npos;
    }
    void Stop() {
        if (control_ >= 0) close(control_);
        control_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            WaitExit(pid_, 5);
        }
        pid_ = -1;
    }
    void RemoveFiles() {
        std::remove(outPath_.c_str());
        std::remove(errPath_.c_str());
    }

    std::string address_;
    std::string outPath_;
    std::string errPath_;
    int control_ = -1;
    pid_t pid_ = -1;
};

}  // namespace morvik::testing
