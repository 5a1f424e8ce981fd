// What only Windows does differently: the wide command line, the console's and the pipes' text, standard
// input in binary mode, a console window of Morvik's own, Winsock's connection failures and their descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app.hpp"
#include "console.hpp"
#include "fake_unit.hpp"
#include "interpreter.hpp"
#include "socket_transport.hpp"
#include "windows_text.hpp"
#include "zirk_test/loopback_address.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace morvik {
namespace {

using Clock = std::chrono::steady_clock;

TEST(WindowsText, TheCommandLineReachesTheProgramAsUtf8) {
    using Arguments = std::vector<std::string>;
    const struct {
        const wchar_t* commandLine;
        Arguments arguments;
    } cases[] = {
        {L"morvik.exe 127.0.0.1 \u30D1\u30B9", {"morvik.exe", "127.0.0.1", "パス"}},
        {L"\"C:\\Program Files\\morvik.exe\" host \"pass word\"",
         {"C:\\Program Files\\morvik.exe", "host", "pass word"}},
        {L"morvik host \"\"", {"morvik", "host", ""}},  // an empty password is still a password
        {L"morvik host a\\\"b", {"morvik", "host", "a\"b"}},
        {L"morvik host \u00E9\U0001F600", {"morvik", "host", "\xC3\xA9\xF0\x9F\x98\x80"}},  // beyond 16 bits too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::Utf8Arguments(c.commandLine), c.arguments) << windows::WideToUtf8(c.commandLine);
    }
}

// The password goes out in the system's ANSI code page, as the unit's other Windows programs send it. Under
// wine the code page follows the Unix locale: 932 under ja_JP.UTF-8, 1252 under most others.
TEST(WindowsText, APasswordIsSentInTheAnsiCodePageOrRefused) {
    const struct {
        unsigned codePage;
        const wchar_t* password;
        const char* bytes;  // null: refused
    } cases[] = {
        {932, L"\u30D1\u30B9", "\x83\x70\x83\x58"},  // パス in Shift-JIS
        {932, L"secret", "secret"},
        {932, L"\uFF8A\uFF9F", "\xCA\xDF"},  // half-width katakana: one byte each
        {932, L"\u00E9", nullptr},           // no place in the code page: never sent as '?'
        {932, L"a\U0001F600", nullptr},
        {1252, L"\u00E9t\u00E9", "\xE9t\xE9"},
        {1252, L"\u30D1", nullptr},
        {1252, L"\u0101", nullptr},  // ā: no best-fit 'a' either
    };
    const unsigned codePage = GetACP();
    int checked = 0;
    for (const auto& c : cases) {
        if (c.codePage != codePage) continue;
        ++checked;
        std::string bytes = "untouched";
        const bool sent = windows::ToAnsiCodePage(c.password, &bytes);
        EXPECT_EQ(sent, c.bytes != nullptr) << windows::WideToUtf8(c.password);
        if (c.bytes != nullptr) {
            EXPECT_EQ(bytes, c.bytes) << windows::WideToUtf8(c.password);
        }
    }
    std::string empty = "x";
    EXPECT_TRUE(windows::ToAnsiCodePage(L"", &empty));
    EXPECT_EQ(empty, "");
    if (checked == 0) GTEST_SKIP() << "no cases for the ANSI code page " << codePage << " (932 or 1252 expected)";
}

TEST(WindowsText, ConversionsKeepEveryCharacterAndMarkWhatIsNone) {
    const std::string text = "ソケットエラーが発生しました。 \xF0\x9F\x98\x80 ID = \\x01";
    EXPECT_EQ(windows::WideToUtf8(windows::Utf8ToWide(text)), text);
    EXPECT_EQ(windows::Utf8ToWide("\xE3\x82"), L"\uFFFD") << "a cut-off character";
    EXPECT_EQ(windows::WideToUtf8(std::wstring(1, wchar_t{0xD800})), "\xEF\xBF\xBD") << "a lone surrogate";
    EXPECT_EQ(windows::Utf8ToWide(""), L"");
}

// Puts a pipe in place of one of the standard streams, in text mode as a program's streams start, until the
// end of the test or ReadAll.
class PipedStream {
public:
    explicit PipedStream(int fd) : fd_(fd), saved_(_dup(fd)) {
        if (_pipe(ends_, 1 << 16, _O_BINARY) != 0) ADD_FAILURE() << "no pipe";
        _dup2(ends_[fd == 0 ? 0 : 1], fd);
        _setmode(fd, _O_TEXT);
    }
    ~PipedStream() {
        Restore();
        _close(ends_[0]);
        _close(ends_[1]);
    }
    PipedStream(const PipedStream&) = delete;
    PipedStream& operator=(const PipedStream&) = delete;

    void Write(const std::string& bytes) {
        _write(ends_[1], bytes.data(), static_cast<unsigned>(bytes.size()));
        _close(ends_[1]);
        ends_[1] = -1;
    }
    // Everything written so far; the stream is the test's own again after this.
    std::string ReadAll() {
        Restore();
        _close(ends_[1]);
        ends_[1] = -1;
        std::string bytes;
        char buffer[4096];
        for (int n; (n = _read(ends_[0], buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        _dup2(saved_, fd_);
        _close(saved_);
        saved_ = -1;
    }

    int fd_;
    int saved_;
    int ends_[2] = {-1, -1};
};

TEST(WindowsConsole, StandardInputIsReadAsBytesAsOnLinux) {
    // In text mode CR LF would reach the reader as LF, and 0x1A would end the input.
    PipedStream input(0);
    input.Write("P1\r\n\x1A\nP2\rq\nID\n");
    StdConsole console;
    std::vector<std::string> lines;
    CommandLine line;
    for (int i = 0; i < 10; ++i) {
        if (ReadCommandLine(console, line) != LineResult::Line) break;
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"P1\n", "\x1A\n", "P2\rq\n", "ID\n"}));
}

TEST(WindowsConsole, OutputToAPipeIsInTheAnsiCodePageWithTheLibrarysLineEnds) {
    // Under wine the code page follows the Unix locale: 932 under ja_JP.UTF-8, 1252 under most others.
    const struct {
        unsigned codePage;
        const char* err;
    } cases[] = {
        {932, "\x96\xB3\x8C\xF8\x82\xC8\x83\x52\x83\x7D\x83\x93\x83\x68\x82\xC5\x82\xB7\x81\x42\r\n"},
        {1252, "??????????\r\n"},  // 無効なコマンドです。 has no character there
    };
    const unsigned codePage = GetACP();
    const auto c = std::find_if(std::begin(cases), std::end(cases),
                                [codePage](const auto& row) { return row.codePage == codePage; });
    if (c == std::end(cases))
        GTEST_SKIP() << "no case for the ANSI code page " << codePage << " (932 or 1252 expected)";
    std::fflush(stdout);
    std::fflush(stderr);
    std::string out, err;
    {
        PipedStream outPipe(1), errPipe(2);
        StdConsole console;
        console.Out("P1 = 05 (00000101)\n");
        console.Err("無効なコマンドです。\n");
        std::fflush(stdout);
        out = outPipe.ReadAll();
        err = errPipe.ReadAll();
    }
    EXPECT_EQ(out, "P1 = 05 (00000101)\r\n");
    EXPECT_EQ(err, c->err);
}

// morvik.exe as built; under wine, drive Z: is the Linux root that the build names it from.
std::wstring MorvikExe() {
    std::wstring path = windows::Utf8ToWide(MORVIK_PATH);
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE handle = nullptr) : h(handle) {}
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// Starts morvik.exe without arguments in a new console, as Explorer starts a double-clicked program, with its
// standard output and error in a pipe that the test reads (in the ANSI code page). `consoleInput`: standard
// input is that console, else the NUL device; `shared`: the test stays attached to the console, as a command
// prompt would be.
class MorvikInANewConsole {
public:
    MorvikInANewConsole(bool consoleInput, bool shared) {
        FreeConsole();  // a program that wine starts from Linux has no console of its own to leave
        if (AllocConsole() == 0) return;
        attached_ = true;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const Handle input(consoleInput
                               ? CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr)
                               : CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                             OPEN_EXISTING, 0, nullptr));
        HANDLE write = nullptr;
        if (CreatePipe(&output_.h, &write, &inherit, 0) == 0) return;
        const Handle writeEnd(write);
        SetHandleInformation(output_.h, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.h;
        startup.hStdOutput = write;
        startup.hStdError = write;
        std::wstring commandLine = L"\"" + MorvikExe() + L"\"";
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                           &startup, &info) == 0)
            return;
        process_.h = info.hProcess;
        processId_ = info.dwProcessId;
        const Handle thread(info.hThread);
        if (!shared) {
            FreeConsole();  // the console is now Morvik's alone
            attached_ = false;
        }
        ResumeThread(thread.h);
        reader_ = std::thread([this] {
            char buffer[512];
            DWORD n = 0;
            while (ReadFile(output_.h, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) {
                const std::lock_guard lock(mutex_);
                text_.append(buffer, n);
            }
        });
    }
    ~MorvikInANewConsole() {
        if (process_.h != nullptr && WaitForSingleObject(process_.h, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.h, 1);
        if (reader_.joinable()) reader_.join();
        if (attached_) FreeConsole();
    }
    MorvikInANewConsole(const MorvikInANewConsole&) = delete;
    MorvikInANewConsole& operator=(const MorvikInANewConsole&) = delete;

    bool Started() const { return process_.h != nullptr; }
    std::string Text() {
        const std::lock_guard lock(mutex_);
        return text_;
    }
    // Waits, at most `seconds`, until the output holds `part`.
    bool WaitForText(const std::string& part, int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (Text().find(part) != std::string::npos) return true;
            if (WaitForSingleObject(process_.h, 50) == WAIT_OBJECT_0) return Text().find(part) != std::string::npos;
        }
        return false;
    }
    bool Running() const { return WaitForSingleObject(process_.h, 0) == WAIT_TIMEOUT; }
    // Presses a key at Morvik's console; false when that console could not be reached. Leaves the test
    // attached to it, so that what is left in its input can be counted.
    bool PressKey() {
        if (!attached_ && AttachConsole(processId_) == 0) return false;
        attached_ = true;
        const Handle input(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
        INPUT_RECORD key{};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
        key.Event.KeyEvent.uChar.UnicodeChar = L' ';
        DWORD written = 0;
        return WriteConsoleInputW(input.h, &key, 1, &written) != 0 && written == 1;
    }
    DWORD PendingInput() const {
        const Handle input(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD events = 99;
        GetNumberOfConsoleInputEvents(input.h, &events);
        return events;
    }
    // The exit status, once it ended within `seconds`; `unfinished` otherwise.
    long ExitStatus(int seconds, long unfinished = 12345) const {
        if (WaitForSingleObject(process_.h, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) return unfinished;
        DWORD code = 0;
        GetExitCodeProcess(process_.h, &code);
        return static_cast<long>(static_cast<int>(code));
    }

private:
    bool attached_ = false;
    Handle process_;
    DWORD processId_ = 0;
    Handle output_;
    std::thread reader_;
    std::mutex mutex_;
    std::string text_;
};

// Nothing of the test's own may go to a console that it leaves: run from one, the cases cannot be set up.
bool TestHasAConsole() {
    DWORD processes[1];
    return GetConsoleProcessList(processes, 1) > 0;
}

// Double-clicked, the window would close at once; the example names the program itself (ASCII here, so that it
// shows in any code page: the Japanese around it does not in 1252).
TEST(WindowsConsole, DoubleClickedItSaysHowToStartItAndWaitsForAKey) {
    if (TestHasAConsole()) GTEST_SKIP() << "run from a console; the cases need a test without one";
    const std::string example = " 192.168.0.10";
    MorvikInANewConsole morvik(true, false);
    ASSERT_TRUE(morvik.Started()) << "morvik.exe did not start in a new console";
    ASSERT_TRUE(morvik.WaitForText(example, 20)) << morvik.Text();
    EXPECT_NE(morvik.Text().find(windows::WideToUtf8(MorvikExe()) + "\"" + example), std::string::npos)
        << morvik.Text();
    EXPECT_TRUE(morvik.Running()) << "it waits for a key";
    ASSERT_TRUE(morvik.PressKey());
    EXPECT_EQ(morvik.ExitStatus(20), ERR_OTHER) << "the status of a start without an address";
    EXPECT_EQ(morvik.PendingInput(), 0u) << "the key was taken";
}

// Started from a command prompt the console is shared, and with input redirected nobody is there to press a
// key: in both it ends at once, and says nothing more than without a console.
TEST(WindowsConsole, FromACommandPromptOrWithRedirectedInputItEndsAtOnce) {
    if (TestHasAConsole()) GTEST_SKIP() << "run from a console; the cases need a test without one";
    const struct {
        bool consoleInput;
        bool shared;
        const char* what;
    } cases[] = {{true, true, "a shared console"}, {false, false, "input from NUL"}};
    for (const auto& c : cases) {
        MorvikInANewConsole morvik(c.consoleInput, c.shared);
        ASSERT_TRUE(morvik.Started()) << c.what;
        EXPECT_EQ(morvik.ExitStatus(20), ERR_OTHER) << c.what << ": ended without a key";
        morvik.WaitForText("\n", 1);
        EXPECT_EQ(morvik.Text().find("192.168.0.10"), std::string::npos) << c.what << ": " << morvik.Text();
        const std::string text = morvik.Text();
        const std::size_t usage = text.find("Morvik [");
        ASSERT_NE(usage, std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(text.find('\n', usage), text.size() - 1) << c.what << ": nothing after the usage line: " << text;
    }
}

TEST(WindowsSockets, EveryErrorCodeHasATrueDescription) {
    const char* const untrue[] = {"Unknown error", "No error", "The operation completed successfully"};
    std::vector<int> codes;
    for (int code = WSAEINTR; code <= WSAEREMOTE; ++code) codes.push_back(code);
    for (int code : {WSASYSNOTREADY, WSAVERNOTSUPPORTED, WSANOTINITIALISED, WSAEDISCON, WSAHOST_NOT_FOUND, WSATRY_AGAIN,
                     WSANO_RECOVERY, WSANO_DATA}) {
        codes.push_back(code);
    }
    for (int code : codes) {
        const std::string text = DescribeSocketError(code);
        EXPECT_FALSE(text.empty()) << code;
        for (const char* word : untrue) EXPECT_EQ(text.find(word), std::string::npos) << code << ": " << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
    }
    EXPECT_EQ(DescribeSocketError(WSAECONNRESET), "Connection reset by peer") << "as Linux says it";
}

// Listens on the unit's port of an address of its own; the first connection gets `greeting`, then the close.
class ClosingPeer {
public:
    explicit ClosingPeer(std::string greeting) {
        for (int attempt = 0; attempt < zirktest::ADDRESS_ATTEMPTS && listener_ == INVALID_SOCKET; ++attempt) {
            address_ = zirktest::RandomLoopbackAddress();
            listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(zirktest::UNIT_PORT);
            inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
            if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 4) == 0) break;
            closesocket(listener_);
            listener_ = INVALID_SOCKET;
        }
        thread_ = std::thread([this, greeting = std::move(greeting)] {
            const SOCKET s = accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET) return;
            send(s, greeting.data(), static_cast<int>(greeting.size()), 0);
            closesocket(s);
        });
    }
    ~ClosingPeer() {
        closesocket(listener_);  // wakes a pending accept
        thread_.join();
    }
    ClosingPeer(const ClosingPeer&) = delete;
    ClosingPeer& operator=(const ClosingPeer&) = delete;

    bool Listening() const { return listener_ != INVALID_SOCKET; }
    const std::string& Address() const { return address_; }

private:
    std::string address_;
    SOCKET listener_ = INVALID_SOCKET;
    std::thread thread_;
};

TEST(WindowsSockets, AUnitThatClosesMidFrameIsASocketErrorSaidAsOnLinux) {
    const SocketLibrary library;
    ClosingPeer peer(std::string("ZIRK\0\0\0\0\0\0", 10));
    ASSERT_TRUE(peer.Listening());
    Socket socket;
    ASSERT_EQ(ConnectToUnit(peer.Address().c_str(), &socket), STATUS_OK);
    SocketLink link(std::move(socket));
    FrameBytes got{};
    EXPECT_EQ(link.ReceiveBlock(got.data(), got.size()), ERR_SOCKET);
    WSASetLastError(0);  // later calls overwrite the last error; the link keeps the cause
    testing::ScriptConsole console;
    ReportError(ERR_SOCKET, link.LastSystemError(), console);
    EXPECT_EQ(console.err, "ソケットエラーが発生しました。: Connection reset by peer\n");
}

TEST(WindowsSockets, ARefusedConnectionEndsWithoutWaitingForTheTimeout) {
    // Winsock reports the refusal in select's exception set; watching only the write set waits 5 seconds.
    const SocketLibrary library;
    Socket socket;
    const auto start = Clock::now();
    EXPECT_EQ(ConnectToUnit(zirktest::RandomLoopbackAddress().c_str(), &socket), ERR_NOT_FOUND) << "nothing listens";
    EXPECT_LT(Clock::now() - start, IO_TIMEOUT - std::chrono::seconds(1));
    EXPECT_FALSE(socket.IsOpen());
}

}  // namespace
}  // namespace morvik
