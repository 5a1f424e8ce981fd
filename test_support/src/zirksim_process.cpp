/*
 * Runs zirksim with its control input the write end of a pipe and its standard output and log in
 * two temporary files. Fresh random loopback addresses are tried until the log says zirksim
 * listens. Control writes a line and then watches both files: a new complete line of output counts
 * as the answer, and a new "not understood" in the log as a refusal. Stop closes the pipe before
 * sending SIGTERM. The destructor stops zirksim and deletes both files; a failing constructor does
 * this cleanup itself.
 */
#include "zirk_test/zirksim_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "zirk_test/loopback_address.hpp"
#include "zirk_test/process.hpp"

namespace zirktest {

namespace {

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Matches may overlap, because the search resumes one past each match: "aa" occurs 3 times in
    // "aaaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

std::string StartOnOwnAddress(const std::string& errPath, const std::function<pid_t(const std::string&)>& start) {
    for (int attempt = 0; attempt < ADDRESS_ATTEMPTS; ++attempt) {
        // Truncating lets the wait see only this attempt's lines.
        std::ofstream(errPath, std::ios::trunc);  // nothing left from the attempt before
        const std::string address = RandomLoopbackAddress();
        const pid_t pid = start(address);
        if (pid < 0) return {};
        // Either line says it: "listening on" or "cannot listen on".
        const bool said = WaitForText(errPath, "listen", 10);
        if (said && ReadFile(errPath).find("listening on") != std::string::npos) return address;
        // After "cannot listen on", zirksim ends by itself and is reaped within 5 seconds. After
        // silence, a zero wait kills it at once and the search stops.
        WaitExit(pid, said ? 5 : 0);
        if (!said) return {};
    }
    return {};
}

ZirksimProcess::ZirksimProcess(std::vector<std::string> options)
    : outPath_(TempPath("sim-out")), errPath_(TempPath("sim-err")) {
    // Each attempt's Spawn closes the previous control pipe and sets pid_, so after the loop both
    // belong to the last attempt.
    address_ = StartOnOwnAddress(errPath_, [&](const std::string& at) { return Spawn(at, options); });
    if (address_.empty()) {
        CloseControl();
        pid_ = -1;  // waited for, or never started
        const std::string log = Log();
        RemoveFiles();  // no destructor runs after a throw
        throw std::runtime_error("zirksim did not come to listen: " + log);
    }
}

ZirksimProcess::~ZirksimProcess() {
    Stop();
    RemoveFiles();
}

std::string ZirksimProcess::Out() const {
    return ReadFile(outPath_);
}

std::string ZirksimProcess::Log() const {
    return ReadFile(errPath_);
}

bool ZirksimProcess::WaitForLog(const std::string& text, double seconds) const {
    return WaitForText(errPath_, text, seconds);
}

void ZirksimProcess::Control(const std::string& line) {
    // Output size and refusal count are taken before writing, so only what follows this line
    // counts. The answer must also end in a newline, so a half-written line is not taken.
    const std::size_t answered = Out().size();
    const auto refusals = [this] { return Count(Log(), "not understood"); };
    const std::size_t refused = refusals();
    if (!WriteControl(line + "\n")) throw std::runtime_error("control input closed: " + line);
    const bool done = WaitForFile(
        outPath_, [&](const std::string& out) { return out.size() > answered && out.back() == '\n'; }, 5);
    if (!done || refusals() != refused) throw std::runtime_error("control line not taken: " + line + "\n" + Log());
}

bool ZirksimProcess::WriteControl(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(control_, text.data(), text.size());
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void ZirksimProcess::CloseControl() {
    if (control_ >= 0) close(control_);
    control_ = -1;
}

int ZirksimProcess::Stop() {
    CloseControl();
    int status = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // WaitExit kills zirksim if it has not ended within 5 seconds, and ExitStatus then gives
        // -1.
        status = ExitStatus(WaitExit(pid_, 5));
    }
    pid_ = -1;
    return status;
}

pid_t ZirksimProcess::Spawn(const std::string& address, const std::vector<std::string>& options) {
    CloseControl();  // of an attempt before
    int pipeFds[2];
    // O_CLOEXEC keeps the write end out of zirksim; the read end reaches its standard input
    // through dup2, whose copy is not marked close-on-exec. Closing control_ therefore ends
    // zirksim's input.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return pid_ = -1;
    control_ = pipeFds[1];
    std::vector<std::string> argv{ZIRKSIM_PATH, "--address", address};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = zirktest::Spawn(argv, pipeFds[0], outPath_, errPath_);
    // The parent keeps only the write end; zirksim holds its own copy of the read end.
    close(pipeFds[0]);
    return pid_;
}

void ZirksimProcess::RemoveFiles() {
    std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
}

}  // namespace zirktest
