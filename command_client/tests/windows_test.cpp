// What only Windows does differently: the wide command line, the console's and the pipes' text, standard
// input in binary mode, Winsock's connection failures and their descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
