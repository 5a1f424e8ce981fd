// The shared history file: how lines are kept, which lines are refused when read, and sessions side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "edit_console.hpp"
#include "history_file.hpp"
#include "loopback.hpp"

namespace morvik {
namespace {

TEST(HistoryFile, LinesAreKeptEscapedAndReadBackUnchanged) {
    struct Case {
        std::string line;
        std::string kept;
    } cases[] = {
        {"DA0 7", "DA0\\0407"},
        {"P4\t0x0F\t0x03", "P4\\0110x0F\\0110x03"},
        {"a\\b", "a\\\\b"},
        {"\x01\x7F", "\\001\\177"},
        {"ID 日本", "ID\\040日本"},
        {"ID \xF0\x9F\x98\x80", "ID\\040\xF0\x9F\x98\x80"},  // beyond the 16-bit characters
        {std::string(LINE_MAX_CHARACTERS, ' '),
         [] {
             std::string all;
             for (std::size_t i = 0; i < LINE_MAX_CHARACTERS; ++i) all += "\\040";
             return all;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeHistoryLine(c.line), c.kept);
        EXPECT_EQ(UnescapeHistoryLine(c.kept), c.line) << c.kept;
    }
}

TEST(HistoryFile, LinesThatMorvikCouldNotHaveWrittenAreRefused) {
    const std::string refused[] = {
        std::string(1024, 'x'),                     // what overflows the line editor's own loader
        std::string(HISTORY_ESCAPED_MAX + 1, 'x'),  // longer than the longest escaped line
        std::string(LINE_MAX_CHARACTERS + 1, 'x'),  // decodes to more than a line may hold
        "P1 raw blank",
        "P1\traw tab",
        "ends in \\",
        "\\04",
        "\\9xx",
        "\\000",
        "\\012",
        "\\^C",
    };
    for (const std::string& text : refused) EXPECT_EQ(UnescapeHistoryLine(text), std::nullopt) << text.substr(0, 40);
    // Not UTF-8, which is all that the terminal's editor gives.
    const std::string notUtf8[] = {
        "P1\xFF",
        "\x80P1",             // a continuation byte with no lead
        "P1\xE6\x97",         // a character cut short
        "\xC0\xAF",           // a longer form than needed
        "\xED\xA0\x80",       // a surrogate
        "\xF4\x90\x80\x80",   // beyond U+10FFFF
        "ID\\040\\346\\227",  // escaped, and still cut short
    };
    for (const std::string& text : notUtf8)
        EXPECT_EQ(UnescapeHistoryLine(text), std::nullopt) << ::testing::PrintToString(text);
}

class HistoryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = "/tmp/morvik-history-XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder_ = name;
        path_ = folder_ + "/history";
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    std::vector<std::string> Load() {
        std::vector<std::string> lines;
        EXPECT_EQ(LoadHistory(path_, &lines, HISTORY_MAX_LINES), HistoryAccess::Ready);
        return lines;
    }
    std::string folder_;
    std::string path_;
};

// Kept at 1000, both sessions' lines stay; kept at 100, one session appends while the other replaces the file
// with its cut copy. Either way the file holds the last lines accepted: of each session, the last of its
// own lines, without a gap.
TEST_F(HistoryFolder, TwoSessionsSideBySideKeepEveryLineInTheOrderAccepted) {
    constexpr int LINES = 450;  // each
    for (const std::size_t keep : {std::size_t{HISTORY_MAX_LINES}, std::size_t{100}}) {
        std::filesystem::remove(path_);
        auto session = [this, keep](char name) {
            for (int i = 0; i < LINES; ++i) {
                const std::string line = std::string(1, name) + " " + std::to_string(i);
                EXPECT_EQ(AppendHistory(path_, line, i % 3 == 0, keep), HistoryAccess::Ready);
            }
        };
        std::thread a(session, 'A'), b(session, 'B');
        a.join();
        b.join();
        ASSERT_EQ(TrimHistory(path_, keep), HistoryAccess::Ready);
        const std::vector<std::string> lines = Load();
        ASSERT_EQ(lines.size(), std::min<std::size_t>(2 * LINES, keep)) << "kept " << keep;
        int next[2] = {-1, -1};
        for (const std::string& line : lines) {
            const int who = line[0] == 'A' ? 0 : 1;
            const int number = std::stoi(line.substr(2));
            if (next[who] >= 0) {
                EXPECT_EQ(number, next[who]) << "each session's lines in its own order, kept " << keep;
            }
            next[who] = number + 1;
        }
        for (const int end : next) EXPECT_TRUE(end == -1 || end == LINES) << "a session's last line, kept " << keep;
        EXPECT_TRUE(testing::ReadFile(path_).starts_with("_HiStOrY_V2_\n"));
    }
}

TEST_F(HistoryFolder, TrimmingKeepsTheLastLinesAndTheHeader) {
    for (int i = 1; i <= 1200; ++i)
        ASSERT_EQ(AppendHistory(path_, "DA0 " + std::to_string(i), false, 1000), HistoryAccess::Ready);
    ASSERT_EQ(TrimHistory(path_, 1000), HistoryAccess::Ready);
    const std::vector<std::string> lines = Load();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "DA0 201");
    EXPECT_EQ(lines.back(), "DA0 1200");
    ASSERT_EQ(AppendHistory(path_, "q", true, 1000), HistoryAccess::Ready);
    EXPECT_EQ(Load().front(), "DA0 202");
}

// A file whose last line has no line feed: edited by hand, or a write that stopped part-way.
TEST_F(HistoryFolder, AnAppendedLineStartsOnALineOfItsOwn) {
    struct Case {
        std::string before;
        std::string after;
        std::vector<std::string> loaded;
    } cases[] = {
        {"_HiStOrY_V2_\nP1\nAD0", "_HiStOrY_V2_\nP1\nAD0\nDA0\\0405\n", {"P1", "AD0", "DA0 5"}},
        {"_HiStOrY_V2_", "_HiStOrY_V2_\nDA0\\0405\n", {"DA0 5"}},
        {"P1", "P1\nDA0\\0405\n", {"P1", "DA0 5"}},
        {"_HiStOrY_V2_\nP1\n", "_HiStOrY_V2_\nP1\nDA0\\0405\n", {"P1", "DA0 5"}},
    };
    for (const Case& c : cases) {
        std::ofstream(path_, std::ios::trunc) << c.before;
        EXPECT_EQ(AppendHistory(path_, "DA0 5", false, 1000), HistoryAccess::Ready);
        EXPECT_EQ(testing::ReadFile(path_), c.after) << c.before;
        EXPECT_EQ(Load(), c.loaded) << c.before;
    }
}

TEST_F(HistoryFolder, WhatIsNoRegularFileIsNeverOpenedAndNothingWaits) {
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    std::vector<std::string> lines;
    EXPECT_EQ(LoadHistory(path_, &lines, HISTORY_MAX_LINES), HistoryAccess::NotAFile) << "a FIFO, with no writer";
    EXPECT_EQ(AppendHistory(path_, "P1", false, 1000), HistoryAccess::NotAFile) << "a FIFO, with no reader";
    EXPECT_EQ(LoadHistory(folder_, &lines, HISTORY_MAX_LINES), HistoryAccess::NotAFile) << "a folder";
    EXPECT_EQ(LoadHistory("/dev/null", &lines, HISTORY_MAX_LINES), HistoryAccess::NotAFile) << "a device";
    EXPECT_EQ(AppendHistory("/dev/null", "P1", false, 1000), HistoryAccess::NotAFile);
    EXPECT_EQ(LoadHistory(folder_ + "/absent", &lines, HISTORY_MAX_LINES), HistoryAccess::Ready)
        << "made with the first line";
    EXPECT_TRUE(lines.empty());
}

TEST_F(HistoryFolder, ImpossibleLinesInTheFileAreSkipped) {
    struct Case {
        std::string file;
        std::vector<std::string> loaded;
    } cases[] = {
        {"_HiStOrY_V2_\n" + std::string(1024, 'x') + "\nPC01\\0407\n\\^C\nq\n", {"PC01 7", "q"}},
        {"_HiStOrY_V2_\nPC01\\0407\nP1\xFF\xFE\nq\n", {"PC01 7", "q"}},
        // Only the first line is the header: a line typed later may be the same text
        {"_HiStOrY_V2_\n_HiStOrY_V2_\nq\n", {"_HiStOrY_V2_", "q"}},
        {"P1\n_HiStOrY_V2_\n", {"P1", "_HiStOrY_V2_"}},
    };
    for (const Case& c : cases) {
        std::ofstream(path_, std::ios::trunc) << c.file;
        EXPECT_EQ(Load(), c.loaded) << ::testing::PrintToString(c.file.substr(0, 40));
    }
}

// Another process holds the lock: shared (it reads), the file is still read but not written; exclusive, neither.
// Each wait ends within its bound, and the file stays as it was.
TEST_F(HistoryFolder, ALockHeldElsewhereIsWaitedForABoundedTime) {
    constexpr std::chrono::milliseconds WAIT{30};
    ASSERT_EQ(AppendHistory(path_, "P1", false, 1000), HistoryAccess::Ready);
    const std::string before = testing::ReadFile(path_);
    struct Case {
        int lock;
        HistoryAccess load;
    } cases[] = {{LOCK_SH, HistoryAccess::Ready}, {LOCK_EX, HistoryAccess::Busy}};
    for (const Case& c : cases) {
        const int holder = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, c.lock), 0);
        std::vector<std::string> lines;
        EXPECT_EQ(LoadHistory(path_, &lines, HISTORY_MAX_LINES, WAIT), c.load) << c.lock;
        EXPECT_EQ(AppendHistory(path_, "P2", true, 0, WAIT), HistoryAccess::Busy) << c.lock;
        EXPECT_EQ(TrimHistory(path_, 0, WAIT), HistoryAccess::Busy) << c.lock;
        close(holder);
        EXPECT_EQ(testing::ReadFile(path_), before) << c.lock;
    }
}

// A lock let go while a session waits for it is taken, however many tries that took.
TEST_F(HistoryFolder, ALockLetGoDuringTheWaitIsTaken) {
    const int holder = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    std::atomic<pid_t> waiter = 0;
    HistoryAccess appended = HistoryAccess::Failed;
    std::thread session([&] {
        waiter = zirktest::ThisThread();
        appended = AppendHistory(path_, "P1", false, 1000, std::chrono::seconds(30));
    });
    for (int i = 0; i < 10000 && waiter == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(zirktest::WaitUntilPaused(waiter, 10)) << "the session was turned away once";
    close(holder);
    session.join();
    EXPECT_EQ(appended, HistoryAccess::Ready);
    EXPECT_EQ(Load(), std::vector<std::string>{"P1"});
}

// A figure of this process from /proc/self (`file`, the number after `key`); -1 where the system gives none.
long long ProcessFigure(const std::string& file, const std::string& key) {
    std::istringstream text(testing::ReadFile("/proc/self/" + file));
    for (std::string word; text >> word;) {
        if (word == key && text >> word) return std::stoll(word);
    }
    return -1;
}

// A history grown far beyond its bound (by hand, or by another program): loading reads from the end only what
// the last lines need, and a line of any length costs no more memory than the longest a line may be.
TEST_F(HistoryFolder, AHugeFileCostsNoMoreThanItsLastLines) {
    constexpr long long MEBIBYTE = 1 << 20;
    std::string numbered;  // the last lines of the first file
    std::vector<std::string> last;
    for (int n = 0; n < 2 * HISTORY_MAX_LINES; ++n) {
        numbered += "DA0\\040" + std::to_string(n) + "\n";
        if (n >= HISTORY_MAX_LINES) last.push_back("DA0 " + std::to_string(n));
    }
    std::string shortLines;
    while (shortLines.size() < MEBIBYTE) shortLines += "P1\n";
    struct Case {
        const char* what;
        std::string start;
        std::string mebibyte;  // 50 times
        std::string end;
        std::vector<std::string> loaded;
        bool readsAll;  // to find where the line that runs to the end of the file begins
    } cases[] = {
        {"lines", "_HiStOrY_V2_\n", shortLines, numbered, last, false},
        {"one long line", "_HiStOrY_V2_\nP1\nP2\n", std::string(MEBIBYTE, 'x'), "", {"P1", "P2"}, true},
    };
    for (const Case& c : cases) {
        {
            std::ofstream file(path_, std::ios::binary | std::ios::trunc);
            file << c.start;
            for (int i = 0; i < 50; ++i) file << c.mebibyte;
            file << c.end;
        }
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak of memory use starts again from here
        const long long peakBefore = ProcessFigure("status", "VmHWM:");
        const long long readBefore = ProcessFigure("io", "rchar:");
        if (peakBefore < 0 || readBefore < 0) GTEST_SKIP() << "no figures of the process in /proc/self";
        std::vector<std::string> lines;
        ASSERT_EQ(LoadHistory(path_, &lines, HISTORY_MAX_LINES), HistoryAccess::Ready) << c.what;
        const long long read = ProcessFigure("io", "rchar:") - readBefore;
        const long long grown = (ProcessFigure("status", "VmHWM:") - peakBefore) * 1024;
        EXPECT_TRUE(lines == c.loaded) << c.what;
        EXPECT_LT(grown, 8 * MEBIBYTE) << c.what << ": bytes more at the peak of memory use";
        if (!c.readsAll) {
            EXPECT_LT(read, MEBIBYTE) << c.what << ": bytes read";
        }
    }
}

// The file is read from its end a piece at a time: lines of every length, some too long to hold, cross the
// pieces' borders and come back whole, and a trim copies the last of them byte for byte.
TEST_F(HistoryFolder, LinesAcrossThePiecesOfTheReadComeBackWhole) {
    constexpr std::size_t LINES = 3000;
    std::string file = "_HiStOrY_V2_\n";
    std::vector<std::string> kept;   // the file's lines
    std::vector<std::string> typed;  // those that Morvik could have written, decoded
    for (std::size_t i = 0; i < LINES; ++i) {
        if (i % 89 == 0) {
            kept.push_back(std::string(2000 + i, 'y'));  // passed over, however many pieces it spans
        } else {
            std::string line;
            for (std::size_t k = 0; k < i * 37 % LINE_MAX_CHARACTERS + 1; ++k) line += "PD 0\\x"[(i + k) % 6];
            kept.push_back(EscapeHistoryLine(line));
            typed.push_back(line);
        }
        file += kept.back() + "\n";
    }
    std::ofstream(path_, std::ios::binary) << file;
    ASSERT_GT(file.size(), std::size_t{4} << 16) << "several pieces";
    std::vector<std::string> lines;
    ASSERT_EQ(LoadHistory(path_, &lines, HISTORY_MAX_LINES), HistoryAccess::Ready);
    EXPECT_TRUE(lines == std::vector<std::string>(typed.end() - HISTORY_MAX_LINES, typed.end()));
    ASSERT_EQ(TrimHistory(path_, HISTORY_MAX_LINES), HistoryAccess::Ready);
    std::string cut = "_HiStOrY_V2_\n";
    for (auto line = kept.end() - HISTORY_MAX_LINES; line != kept.end(); ++line) cut += *line + "\n";
    EXPECT_TRUE(testing::ReadFile(path_) == cut);
}

// The file's writes go through here: each first checks that the file on disk is still whole, then writes
// until `room` bytes have gone, after which the disk is full.
struct FullDisk {
    static inline std::string watched, whole;
    static inline std::size_t room = 0, calls = 0;
    static inline bool sawItBroken = false;

    static ssize_t Write(int fd, const void* bytes, std::size_t count) {
        ++calls;
        if (testing::ReadFile(watched) != whole) sawItBroken = true;
        if (room == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = write(fd, bytes, std::min(count, room));
        if (n > 0) room -= static_cast<std::size_t>(n);
        return n;
    }
};

// A session killed while it cuts the file, or one that finds the disk full, leaves the file whole.
TEST_F(HistoryFolder, ATrimThatCannotFinishLeavesTheFileWhole) {
    struct Case {
        std::size_t room;
        bool trimmed;
        const char* why;
    } cases[] = {
        {0, false, "the disk is full"},
        {4000, false, "the disk fills part-way"},
        {std::size_t(-1), true, "room enough"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path_);
        for (int i = 1; i <= 1100; ++i)
            ASSERT_EQ(AppendHistory(path_, "DA0 " + std::to_string(i), false, 1000), HistoryAccess::Ready);
        ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
        FullDisk::watched = path_;
        FullDisk::whole = testing::ReadFile(path_);
        FullDisk::room = c.room;
        FullDisk::calls = 0;
        FullDisk::sawItBroken = false;
        const HistoryWrite usual = ReplaceHistoryWrite(&FullDisk::Write);
        const bool trimmed = TrimHistory(path_, 1000) == HistoryAccess::Ready;
        ReplaceHistoryWrite(usual);
        EXPECT_EQ(trimmed, c.trimmed) << c.why;
        EXPECT_GT(FullDisk::calls, 0u) << c.why;
        EXPECT_FALSE(FullDisk::sawItBroken) << c.why << ": the file was not whole while the new one was written";
        const std::string text = testing::ReadFile(path_);
        if (c.trimmed) {
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1001) << c.why << ": a header and 1000 lines";
            const std::vector<std::string> lines = Load();
            ASSERT_EQ(lines.size(), 1000u) << c.why;
            EXPECT_EQ(lines.front(), "DA0 101") << c.why;
            EXPECT_EQ(lines.back(), "DA0 1100") << c.why;
        } else {
            EXPECT_EQ(text, FullDisk::whole) << c.why << ": the file as it was";
        }
        struct stat status {};
        ASSERT_EQ(stat(path_.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u) << c.why << ": the file keeps its permissions";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"history"}) << c.why << ": nothing left beside it";
    }
}

// At the first write of a trim (which holds the lock of the file it is about to replace) another session
// comes, opens that file and waits for its lock.
struct LateSession {
    static inline std::string path;
    static inline std::thread thread;
    static inline std::atomic<pid_t> waiter = 0;
    static inline HistoryAccess appended = HistoryAccess::Failed;

    static ssize_t Write(int fd, const void* bytes, std::size_t count) {
        if (!thread.joinable()) {
            thread = std::thread([] {
                waiter = zirktest::ThisThread();
                appended = AppendHistory(path, "late", false, 1000, std::chrono::seconds(30));
            });
            for (int i = 0; i < 10000 && waiter == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(zirktest::WaitUntilPaused(waiter, 10)) << "the late session was turned away once";
        }
        return write(fd, bytes, count);
    }
};

TEST_F(HistoryFolder, ASessionThatWaitedWhileTheFileWasReplacedWritesToTheNewOne) {
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(AppendHistory(path_, "DA0 " + std::to_string(i), false, 1000), HistoryAccess::Ready);
    LateSession::path = path_;
    const HistoryWrite usual = ReplaceHistoryWrite(&LateSession::Write);
    EXPECT_EQ(TrimHistory(path_, 2), HistoryAccess::Ready);
    if (LateSession::thread.joinable()) LateSession::thread.join();
    ReplaceHistoryWrite(usual);
    EXPECT_EQ(LateSession::appended, HistoryAccess::Ready);
    EXPECT_EQ(Load(), (std::vector<std::string>{"DA0 4", "DA0 5", "late"}));
}

TEST_F(HistoryFolder, AHistoryReachedThroughALinkStaysALink) {
    const std::string real = folder_ + "/kept";
    ASSERT_EQ(symlink("kept", path_.c_str()), 0);
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(AppendHistory(path_, "DA0 " + std::to_string(i), false, 1000), HistoryAccess::Ready);
    ASSERT_EQ(TrimHistory(path_, 2), HistoryAccess::Ready);
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(testing::ReadFile(real), "_HiStOrY_V2_\nDA0\\0404\nDA0\\0405\n");
}

TEST_F(HistoryFolder, ALineLikeTheHeaderIsKeptAndCountedAsAnyOther) {
    for (const char* line : {"_HiStOrY_V2_", "P1", "P2"})
        ASSERT_EQ(AppendHistory(path_, line, false, 1000), HistoryAccess::Ready);
    EXPECT_EQ(Load(), (std::vector<std::string>{"_HiStOrY_V2_", "P1", "P2"}));
    ASSERT_EQ(TrimHistory(path_, 2), HistoryAccess::Ready);
    EXPECT_EQ(testing::ReadFile(path_), "_HiStOrY_V2_\nP1\nP2\n") << "a header and 2 lines";
}

}  // namespace
}  // namespace morvik
