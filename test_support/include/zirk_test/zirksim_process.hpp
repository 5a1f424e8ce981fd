// zirksim as a separate process on port 49154 of a loopback address of its own, its control input a pipe,
// its standard output and log in files of its own; ended with SIGTERM and its files removed at the end.
// Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zirktest {

// Starts zirksim through `start`, which is given the address to listen on and gives the process to wait for,
// and waits until zirksim says that it listens, its log going to `errPath`. An address that someone else
// holds makes zirksim end at once, and another is tried. Gives the address, or an empty text when zirksim did
// not come to listen.
std::string StartOnOwnAddress(const std::string& errPath, const std::function<pid_t(const std::string&)>& start);

class ZirksimProcess {
public:
    // Throws when zirksim does not come to listen, with its log.
    explicit ZirksimProcess(std::vector<std::string> options = {});
    ~ZirksimProcess();
    ZirksimProcess(const ZirksimProcess&) = delete;
    ZirksimProcess& operator=(const ZirksimProcess&) = delete;

    const std::string& Address() const { return address_; }
    pid_t Pid() const { return pid_; }
    std::string Out() const;
    std::string Log() const;
    bool WaitForLog(const std::string& text, double seconds) const;

    // Sends one control line and waits until zirksim has answered it (one line on standard output); throws
    // when it does not, or refuses the line.
    void Control(const std::string& line);
    // Writes all of `text` to the control input, however long: zirksim reads it meanwhile.
    bool WriteControl(std::string_view text);
    void CloseControl();
    // Ends zirksim with SIGTERM; its exit status, -1 when it had to be killed.
    int Stop();

private:
    pid_t Spawn(const std::string& address, const std::vector<std::string>& options);
    void RemoveFiles();

    std::string outPath_, errPath_, address_;
    int control_ = -1;
    pid_t pid_ = -1;
};

}  // namespace zirktest
