// The console's own line reader against the C library's fgets on the same bytes: the command line rules
// (ReadCommandLine: the 255-character limit, CR LF, the end of input) are built on it and tested with the
// interpreter. The reference is fgets on a binary stream, as Morvik reads its standard input on both systems:
// glibc's on Linux, the Windows C library's on Windows. A text-mode stream on Windows would differ by design
// (CR LF read as LF, 0x1A as the end of input).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console.hpp"
#include "input_pieces.hpp"
#include "interpreter.hpp"

namespace morvik {
namespace {

using testing::CompareWithFgets;
using testing::Pieces;

TEST(LineReader, CutsLinesAsFgetsDoesWhateverPiecesTheInputArrivesIn) {
    const std::string inputs[] = {
        "",
        "\n",
        "P1\n",
        "P1",  // the last line without a line feed
        "P1\nP2\n\n\nq\n",
        "P1\r\n",
        "P1\x1A\nP2\rq\n",
        std::string("A\0B\nC\n", 6),
        std::string(254, 'x') + "\n",
        std::string(255, 'x') + "\n",  // the line feed is a part of its own
        std::string(256, 'x') + "\n",
        std::string(1000, 'x') + "\nP1\n",
        std::string(20000, '\n'),  // more than the reader's buffer
    };
    for (const std::string& input : inputs) {
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{3}, std::size_t{255}, std::size_t{256}, input.size() + 1}) {
            for (std::size_t size : {LINE_BUFFER_SIZE, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
#ifdef _WIN32
                // Windows' fgets gives nothing for a buffer of one byte, where glibc's, like the reader, gives
                // an empty string; Morvik never reads with so small a buffer.
                if (size == 1) continue;
#endif
                Pieces source(input, piece);
                CompareWithFgets(input, source, size,
                                 "input of " + std::to_string(input.size()) + " bytes in pieces of " +
                                     std::to_string(piece) + ", buffer " + std::to_string(size));
            }
        }
    }
}

TEST(LineReader, ReadsOnlyWhenNoBufferedLineIsLeftAndNeverAfterTheEnd) {
    struct Case {
        std::vector<std::string> pieces;  // what each read delivers; after the last, the end of input
        std::vector<std::string> lines;
        int reads;  // reads that may wait, and before each one the prompt is flushed
    } cases[] = {
        {{"P1\nP2\nq\n"}, {"P1\n", "P2\n", "q\n"}, 2},
        {{"P1\nP", "2\n"}, {"P1\n", "P2\n"}, 3},
        {{"P1"}, {"P1"}, 2},
        {{}, {}, 1},
    };
    for (const Case& c : cases) {
        std::size_t next = 0;
        int reads = 0;
        int flushes = 0;
        LineReader reader(
            [&](char* bytes, std::size_t size) -> long {
                ++reads;
                if (next == c.pieces.size()) return 0;
                const std::string& piece = c.pieces[next++];
                const std::size_t n = std::min(size, piece.size());
                std::memcpy(bytes, piece.data(), n);
                return static_cast<long>(n);
            },
            [&] { ++flushes; });
        std::vector<std::string> lines;
        char line[LINE_BUFFER_SIZE];
        while (lines.size() < 10 && reader.ReadLine(line, sizeof line)) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(reads, c.reads) << c.lines.size();
        EXPECT_EQ(flushes, reads);
        EXPECT_FALSE(reader.ReadLine(line, sizeof line)) << "the end is final";
        EXPECT_EQ(reads, c.reads) << "no read after the end";
    }
}

TEST(LineReader, AFailedReadDeliversNothingAsFgetsDoes) {
    int calls = 0;
    LineReader reader([&](char* bytes, std::size_t) -> long {
        if (++calls > 1) return -1;
        std::memcpy(bytes, "P1\nhalf", 7);
        return 7;
    });
    char line[LINE_BUFFER_SIZE];
    ASSERT_TRUE(reader.ReadLine(line, sizeof line));
    EXPECT_STREQ(line, "P1\n");
    EXPECT_FALSE(reader.ReadLine(line, sizeof line)) << "the half line before the failure is not delivered";
    EXPECT_FALSE(reader.ReadLine(line, sizeof line));
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace morvik
