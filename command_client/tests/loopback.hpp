// Test helpers that need real sockets and processes: a scripted loopback peer on port 49154 of an address of
// its own, and Morvik run as a separate process; zirksim as a process comes from the shared test support.
// Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zirk_test/loopback_address.hpp"
#include "zirk_test/process.hpp"
#include "zirk_test/zirksim_process.hpp"

namespace morvik::testing {

using zirktest::ADDRESS_ATTEMPTS;
using zirktest::RandomLoopbackAddress;
using zirktest::ReadFile;
using zirktest::Spawn;
using zirktest::TempPath;
using zirktest::UNIT_PORT;
using zirktest::WaitExit;
using zirktest::WaitForFile;
// zirksim on port 49154 of an address of its own, its control channel on a pipe. It answers every control
// line it understands with one line on standard output, and any other on standard error.
using Emulator = zirktest::ZirksimProcess;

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

struct ProcessResult {
    int exitStatus = -1000;  // as the shell sees it, 0 to 255
    std::string out;
    std::string err;
};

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

// As RunProcess, with the standard descriptor `closed` closed, as `<&-`, `>&-` or `2>&-` leave it.
inline ProcessResult RunWithClosed(const std::vector<std::string>& argv, const std::string& input, int closed,
                                   double seconds = 20) {
    const std::string inPath = TempPath("in"), outPath = TempPath("out"), errPath = TempPath("err");
    std::ofstream(inPath, std::ios::binary) << input;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ProcessResult result;
    const pid_t pid = fork();
    if (pid == 0) {  // only async-signal-safe calls after fork
        const int in = open(inPath.c_str(), O_RDONLY), out = open(outPath.c_str(), O_WRONLY),
                  err = open(errPath.c_str(), O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const int fd : {in, out, err}) close(fd);
        close(closed);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pid > 0) {
        const int status = WaitExit(pid, seconds);
        result.exitStatus =
            WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        result.out = ReadFile(outPath);
        result.err = ReadFile(errPath);
    }
    for (const auto& p : {inPath, outPath, errPath}) std::remove(p.c_str());
    return result;
}

}  // namespace morvik::testing
