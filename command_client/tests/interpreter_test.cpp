/*
 * Tests the console command interpreter end to end. Each Session feeds scripted input to
 * RunInterpreter against a FakeUnit, then compares the standard output, the error output, the
 * returned status and the frames the unit logged. The tables cover the commands and their argument
 * parsing, number formats at their extremes, quit forms and prompts, the help text, repetition on
 * Enter alone, the 255-character limit, CR LF line ends, escaping of the unit's ID, device
 * failures and the tokenizer. The order in every test is: build a Session with its input, set up
 * the fake unit, call Run, then read out, err, log and status.
 */
#include <gtest/gtest.h>

#include "fake_unit.hpp"
#include "interpreter.hpp"

namespace morvik {
namespace {

using testing::FakeUnit;
using testing::ScriptConsole;
using Log = std::vector<std::string>;

// One interpreter run: the fake unit it talks to, the scripted console whose out and err collect
// what is printed, and the status RunInterpreter returned.
struct Session {
    FakeUnit unit;
    ScriptConsole console;
    // Holds 99 until Run stores the interpreter's result.
    int status = 99;

    explicit Session(std::string input) : console(std::move(input)) {
        // P4 and PA start at 0xFF before any write; the expectations of the write rows rest on
        // these start values.
        unit.memory[ADDR_P4] = 0xFF;
        unit.memory[ADDR_PA] = 0xFF;
    }
    Session& Run() {
        // The ID as Linux judges it, on every platform; code_page_test.cpp has the other code pages.
        status = RunInterpreter(unit, console, Utf8CodePage());
        return *this;
    }
    // Output without the prompts, for readable expectations.
    std::string Out() const {
        std::string text = console.out;
        // Erases every occurrence of PROMPT, searching again from the start each time. Tests that
        // count prompts read console.out directly instead.
        for (std::size_t at; (at = text.find(PROMPT)) != std::string::npos;) text.erase(at, std::strlen(PROMPT));
        return text;
    }
};

// One row of the command table: the input, the expected standard and error output, and the frames
// the unit logged, in order.
struct Row {
    const char* input;
    const char* out;
    const char* err;
    Log frames;
};

constexpr const char* BAD_CHANNEL = "無効なチャンネルです。\n";
constexpr const char* BAD_COMMAND = "無効なコマンドです。\n";

TEST(Interpreter, CommandTable) {
    // P4 1 followed by two spaces sends mask 00. The first token ends at the first space, so the
    // mask token is the single remaining space, which parses as zero. With one space the mask
    // token is empty, the mask is left out and FF is sent. Values keep their low byte: DA0 300
    // gives 2C (300 − 256 = 44), and P4 0x101 0x301 sends value 01 with mask 01. PC01 saturates
    // 99999999999 at 7FFFFFFF and reads abc as 0.
    const Row rows[] = {
        {"P1\n", "P1 = 05 (00000101)  LATCH = A5 (10100101)\n", "", {"10 00FFFFD0 00000000"}},
        {"p1\n", "P1 = 05 (00000101)  LATCH = A5 (10100101)\n", "", {"10 00FFFFD0 00000000"}},
        {"p1 extra\n", "P1 = 05 (00000101)  LATCH = A5 (10100101)\n", "", {"10 00FFFFD0 00000000"}},
        {"P2\n", "P2 = 3C (00111100)  LATCH = 00 (00000000)\n", "", {"10 00FFFFD1 00000000"}},
        {"P4 0x01\n", "P4 = 01 (00000001)\n", "", {"0F 00FFFFD3 00FF00FE", "10 00FFFFD3 00000000"}},
        {"P4 0x01 0x01\n", "P4 = 01 (00000001)\n", "", {"0F 00FFFFD3 000100FE", "10 00FFFFD3 00000000"}},
        {"P4 1  \n", "P4 = 00 (00000000)\n", "", {"0F 00FFFFD3 000000FE", "10 00FFFFD3 00000000"}},
        {"P4 1 \n", "P4 = 01 (00000001)\n", "", {"0F 00FFFFD3 00FF00FE", "10 00FFFFD3 00000000"}},
        {"P4 0x101\t0x301\n", "P4 = 01 (00000001)\n", "", {"0F 00FFFFD3 000100FE", "10 00FFFFD3 00000000"}},
        {"pa 0xF0\n", "PA = F0 (11110000)\n", "", {"0F 00FFFFD9 00FF000F", "10 00FFFFD9 00000000"}},
        {"POUT 5\n", "POUT = 05 (00000101)\n", "", {"0F FFFFFFFF 00FF0005", "10 FFFFFFFF 00000000"}},
        {"P4\n", "", "出力値を指定してください。\nP4 [出力値] [マスク値]\n", {}},
        {"PA\n", "", "出力値を指定してください。\nPA [出力値] [マスク値]\n", {}},
        {"POUT \t\n", "", "出力値を指定してください。\nPOUT [出力値] [マスク値]\n", {}},
        {"AD3\n", "AD3 = 03FF (1023)\n", "", {"09 00000003 00000000"}},
        {"ad0\n", "AD0 = 03FF (1023)\n", "", {"09 00000000 00000000"}},
        {"AD4\n", "", BAD_CHANNEL, {}},
        {"AD\n", "", BAD_CHANNEL, {}},
        {"AD01\n", "", BAD_CHANNEL, {}},
        {"ADX\n", "", BAD_CHANNEL, {}},
        {"DA0 300\n", "DA0 = 2C (44)\n", "", {"0F 00FFFF9C 00FF002C"}},
        {"da1 0x80\n", "DA1 = 80 (128)\n", "", {"0F 00FFFF9D 00FF0080"}},
        {"DA2 5\n", "", BAD_CHANNEL, {}},
        {"DA1\n", "", "出力値を指定してください。\nDA0 [出力値]\n", {}},
        {"PC01\n", "PC01 = 00000000 (0)\n", "", {"0D 00000030 00000000"}},
        {"PC01 100\n", "PC01 = 00000064 (100)\n", "", {"0E 00000030 00000064", "0D 00000030 00000000"}},
        {"PC23\n", "PC23 = 00000000 (0)\n", "", {"0D 00000006 00000000"}},
        {"pc23 -1\n", "PC23 = FFFFFFFF (-1)\n", "", {"0E 00000006 FFFFFFFF", "0D 00000006 00000000"}},
        {"PC01 abc\n", "PC01 = 00000000 (0)\n", "", {"0E 00000030 00000000", "0D 00000030 00000000"}},
        {"PC01 99999999999\n", "PC01 = 7FFFFFFF (2147483647)\n", "", {"0E 00000030 7FFFFFFF", "0D 00000030 00000000"}},
        {"ID\n", "ID = UNIT-7\n", "", {"14 00000000 00000000"}},
        {"hello\n", "", BAD_COMMAND, {}},
        {"H1\n", "", BAD_COMMAND, {}},
        {" q\n", "", BAD_COMMAND, {}},
        {"\th\n", "", BAD_COMMAND, {}},
        {"   \n", "", "", {}},
        {"\n", "", "", {}},
    };
    // Each row gets a fresh Session with the same unit contents, so no row depends on another.
    for (const Row& row : rows) {
        Session s(row.input);
        s.unit.memory[ADDR_P1] = 0x05;
        s.unit.companion[ADDR_P1] = 0xA5;
        s.unit.memory[ADDR_P2] = 0x3C;
        // The AD answer's param1 is shown shifted right by six: 0xFFC0 >> 6 = 0x3FF, printed as
        // 03FF (1023).
        s.unit.adParam1 = 0xFFC0;
        // An 11-byte ID with a zero after UNIT-7; only the part before the zero is shown.
        s.unit.id = std::string("UNIT-7\0junk", 11);
        s.Run();
        // Bad input is reported on err, not through the status, so every row, refused ones
        // included, ends with STATUS_OK.
        EXPECT_EQ(s.status, STATUS_OK) << row.input;
        EXPECT_EQ(s.Out(), row.out) << row.input;
        EXPECT_EQ(s.console.err, row.err) << row.input;
        EXPECT_EQ(s.unit.log, row.frames) << row.input;
    }
}

// The result lines are put together without printf: its widths, digits and signs must hold at the extremes.
TEST(Interpreter, ResultNumbersKeepTheirFormAtTheExtremes) {
    // One value feeds the AD answer, both counter pairs and P1 at once, so one table serves all
    // three commands.
    struct Case {
        const char* input;
        std::uint32_t unitValue;  // the AD answer's param1, the counter, or P1 and its latch (low two bytes)
        const char* out;
    } cases[] = {
        {"AD0\n", 0, "AD0 = 0000 (0)\n"},
        {"AD1\n", 0x40, "AD1 = 0001 (1)\n"},
        {"AD2\n", 0x400000, "AD2 = 10000 (65536)\n"},  // more digits than the four
        {"AD3\n", 0x7FFFFFFF, "AD3 = 1FFFFFF (33554431)\n"},
        {"AD0\n", 0xFFFFFFC0, "AD0 = FFFFFFFF (-1)\n"},  // the shift keeps the sign
        {"AD0\n", 0x80000000, "AD0 = FE000000 (-33554432)\n"},
        {"PC01\n", 0x80000000, "PC01 = 80000000 (-2147483648)\n"},
        {"PC01\n", 10, "PC01 = 0000000A (10)\n"},
        {"PC23\n", 0xFFFFFFF6, "PC23 = FFFFFFF6 (-10)\n"},
        {"P1\n", 0xFF80, "P1 = FF (11111111)  LATCH = 80 (10000000)\n"},
        {"P1\n", 0x016E, "P1 = 01 (00000001)  LATCH = 6E (01101110)\n"},
        {"DA0 0\n", 0, "DA0 = 00 (0)\n"},
        {"DA1 255\n", 0, "DA1 = FF (255)\n"},
        {"DA0 0x0B\n", 0, "DA0 = 0B (11)\n"},
        {"pa 0\n", 0, "PA = 00 (00000000)\n"},
    };
    for (const Case& c : cases) {
        Session s(c.input);
        // 0xFFFFFFC0 is −64 as a signed value. Shifted right by six it keeps its sign and gives
        // −1, printed as FFFFFFFF, while 0x7FFFFFFF gives 1FFFFFF (33554431).
        s.unit.adParam1 = c.unitValue;
        s.unit.counters[COUNTER_PAIR_01] = c.unitValue;
        s.unit.counters[COUNTER_PAIR_23] = c.unitValue;
        // P1 takes the second-lowest byte and its latch the lowest: 0x016E gives P1 = 01 and LATCH
        // = 6E.
        s.unit.memory[ADDR_P1] = static_cast<std::uint8_t>(c.unitValue >> 8);
        s.unit.companion[ADDR_P1] = static_cast<std::uint8_t>(c.unitValue);
        s.Run();
        EXPECT_EQ(s.Out(), c.out) << c.input << " " << c.unitValue;
        EXPECT_EQ(s.console.err, "") << c.input;
    }
}

TEST(Interpreter, PromptBeforeEveryReadAndQuitForms) {
    // Input ending in a line feed gets P1 appended; the empty log shows that nothing after the
    // quit line was run. The bare q has no line feed and is ended by the end of input.
    for (const char* quit : {"q\n", "Q\n", "q now\n", "quit\n", "  QUIT later\n", "q"}) {
        const std::string line = quit;
        Session s(line.ends_with('\n') ? line + "P1\n" : line);
        s.Run();
        EXPECT_EQ(s.status, STATUS_OK) << quit;
        // Exactly one prompt: printed before the quit line was read, and none after it.
        EXPECT_EQ(s.console.out, PROMPT) << quit;
        EXPECT_TRUE(s.unit.log.empty()) << quit;
    }
    Session s("");
    s.Run();
    EXPECT_EQ(s.console.out, PROMPT) << "the end of input ends like QUIT";
    EXPECT_EQ(s.status, STATUS_OK);
}

// The help text as the user must see it, written out line by line here, not taken from the program.
constexpr const char* HELP_LINES[] = {
    "== COMMAND ==",
    "",
    "quit, q",
    "    プログラムを終了します。",
    "",
    "help, h",
    "    このヘルプを表示します。",
    "",
    "P1",
    "    P1の入力を表示します。最初の数字は16進値、括弧内は2進値です。",
    "    LATCHは前回読み出しを行ってから'ON'となったビットを記憶して表示します。",
    "    表示例 : P1 = 05 (00000101) LATCH = A5 (10100101)",
    "",
    "P2",
    "    P2の入力を表示します。表示内容はP1と同様です。",
    "",
    "P4 [出力値] ([マスク値])",
    "    P4出力を変更します。マスク値が0のビットは変化しません。",
    "    マスク値を省略すると全てのビットが上書きされます。",
    "    例 : P4 0x01 0x01",
    "    (この例ではP41を'ON'にします。P41以外のビットはマスクされ影響を受けません。)",
    "",
    "PA [出力値] ([マスク値])",
    "    PA出力を変更します。その他はP4と同様です。",
    "",
    "AD[0-3]",
    "    AD0-AD3のいずれか指定されたチャンネルの入力値を表示します。",
    "    最初の数字は16進値、括弧内は10進値です。",
    "    表示例 : AD0 = 03FF (1023)",
    "",
    "DA[0-1] [出力値]",
    "    DA0、DA1の指定されたチャンネルの出力を変更します。",
    "    例1(16進指定) : DA0 0x80",
    "    例2(10進指定) : DA0 128",
    "",
    "PC01",
    "    パルスカウンタ0と1チャンネルのカウント結果を表示します。",
    "    パルスカウンタは0と1、2と3の組み合わせで、それぞれ2相パルスのカウントを行う",
    "    ように初期化されます。最初の数値は16進値、括弧内は10進値です。",
    "    表示例 : PC01 = 00000064 (100)",
    "",
    "PC23",
    "    パルスカウンタ2と3チャンネルのカウント結果を表示します。PC01と同様です。",
    "",
    "PC01 [カウント値]",
    "    パルスカウンタ0と1チャンネルのカウント値を設定します。",
    "",
    "PC23 [カウント値]",
    "    パルスカウンタ2と3チャンネルのカウント値を設定します。",
    "",
    "ID",
    "    装置に設定されたIDを読み出します。",
};
// Guards the line count, so a line dropped from or added to the list is noticed.
static_assert(std::size(HELP_LINES) == 52);

TEST(Interpreter, HelpTextByteForByte) {
    std::string expected;  // lines separated by line feeds, and the one line end that follows the text
    for (const char* line : HELP_LINES) expected += std::string(line) + "\n";
    // help and h match in any case, after leading blanks, and ignore what follows them.
    for (const char* line : {"help\n", "H\n", "h more\n", "  Help\n"}) {
        Session s(line);
        s.Run();
        EXPECT_EQ(s.Out(), expected) << line;
    }
}

TEST(Interpreter, EnterAloneRepeatsTheLastNonEmptyLine) {
    Session first("\n");
    first.Run();
    EXPECT_TRUE(first.unit.log.empty()) << "nothing to repeat at the start";

    // The empty second line repeats PC01 100, so the write and read pair appears twice in the log
    // and the result twice in the output.
    Session again("PC01 100\n\n");
    again.Run();
    EXPECT_EQ(again.unit.log,
              (Log{"0E 00000030 00000064", "0D 00000030 00000000", "0E 00000030 00000064", "0D 00000030 00000000"}));
    EXPECT_EQ(again.Out(), "PC01 = 00000064 (100)\nPC01 = 00000064 (100)\n");

    // The blank line runs nothing but replaces P1 as the remembered line, so the Enter alone after
    // it repeats the blank line.
    Session blanks("P1\n   \n\n");
    blanks.Run();
    EXPECT_EQ(blanks.unit.log.size(), 1u) << "a blank line becomes the remembered line";
}

TEST(Interpreter, ALineOfMoreThan255CharactersIsRefusedWholeAndNoneOfItRuns) {
    const std::string p1 = "P1 = 05 (00000101)  LATCH = A5 (10100101)\n";
    const std::string readP1 = "10 00FFFFD0 00000000";
    struct Case {
        std::string input;
        std::size_t p1Reads;  // how often P1 reaches the unit
        std::size_t refusals;
        std::size_t prompts;
        const char* why;
    } cases[] = {
        {"P1" + std::string(253, ' ') + "\n", 1, 0, 2, "255 characters and the line feed are one line"},
        {"P1" + std::string(253, ' ') + "\r\n", 1, 0, 2, "the carriage return belongs to the line end"},
        {"P1" + std::string(253, ' '), 1, 0, 2, "255 characters at the end of input"},
        {"P1" + std::string(254, ' ') + "\n", 0, 1, 2, "256 characters"},
        {"P1" + std::string(254, ' '), 0, 1, 2, "256 characters at the end of input"},
        {"P1" + std::string(254, ' ') + "DA0 200\n", 0, 1, 2, "no piece of a long line runs"},
        {std::string(1000, 'x') + "\n", 0, 1, 2, "refused once, however long"},
        {"P1" + std::string(254, ' ') + "\n\n", 0, 1, 3, "Enter alone after a refused line: nothing to repeat"},
        {"P1\n" + std::string(300, 'P') + "\n\n", 2, 1, 4, "a refused line is not remembered"},
        {"P1" + std::string(300, ' ') + "\r\nP1\n", 1, 1, 3, "the next line is read as it comes"},
    };
    // P1 plus 253 spaces is 255 characters and fits, with or without a line end. One more
    // character makes the line refused with a single BAD_COMMAND, however long it is. None of a
    // refused line runs, and it is not remembered.
    for (const Case& c : cases) {
        Session s(c.input);
        s.Run();
        EXPECT_EQ(s.unit.log, Log(c.p1Reads, readP1)) << c.why;
        std::string refusals;
        for (std::size_t i = 0; i < c.refusals; ++i) refusals += BAD_COMMAND;
        EXPECT_EQ(s.console.err, refusals) << c.why;
        // Prompts are counted by '>' in the raw output. One appears before each read, including
        // the last read that meets the end of input, so a single-line input shows two.
        EXPECT_EQ(std::count(s.console.out.begin(), s.console.out.end(), '>'), static_cast<long>(c.prompts)) << c.why;
        EXPECT_EQ(s.status, STATUS_OK) << c.why;
    }
}

TEST(Interpreter, CarriageReturnLineFeedEndsALineAsALineFeedDoes) {
    struct Case {
        const char* input;
        Log frames;
        const char* err;
    } cases[] = {
        {"P1\r\n", {"10 00FFFFD0 00000000"}, ""},
        {"q\r\nP1\n", {}, ""},
        {"P2\r\n\r\n", {"10 00FFFFD1 00000000", "10 00FFFFD1 00000000"}, ""},  // CR LF alone is Enter alone
        {"P4 1 1\r\n", {"0F 00FFFFD3 000100FE", "10 00FFFFD3 00000000"}, ""},  // the mask is 1, not "1\r"
        {"P1\r\r\n", {}, BAD_COMMAND},                                         // only the last CR is the end
        {"P\r1\n", {}, BAD_COMMAND},                                           // a CR inside stays
    };
    // Only one CR directly before the LF belongs to the line end. P1\r\r\n leaves P1\r as the
    // command, and the CR in P\r1 stays, so both are refused.
    for (const Case& c : cases) {
        Session s(c.input);
        s.Run();
        EXPECT_EQ(s.unit.log, c.frames) << c.input;
        EXPECT_EQ(s.console.err, c.err) << c.input;
    }
}

TEST(Interpreter, IdIsCutAtZeroAndWhatCouldSteerTheTerminalIsEscaped) {
    struct Case {
        std::string id;
        std::string shown;
    } cases[] = {
        {"", "ID = \n"},
        {std::string(40, 'A'), "ID = " + std::string(32, 'A') + "\n"},
        {std::string("AB\0CD", 5), "ID = AB\n"},
        {"A\x1b[2JB\x7f", "ID = A\\x1B[2JB\\x7F\n"},
        {"\xe6\x97\xa5\xe6\x9c\xac", "ID = \xe6\x97\xa5\xe6\x9c\xac\n"},  // valid Japanese as it is
        {"\xc2\x9b"
         "31m",
         "ID = \\xC2\\x9B31m\n"},                                             // C1 CSI: both bytes
        {"\xc2\x80\xc2\x9f\xc2\xa0", "ID = \\xC2\\x80\\xC2\\x9F\xc2\xa0\n"},  // U+00A0 prints
        {"A\xff\xfe", "ID = A\\xFF\\xFE\n"},                                  // never UTF-8
        {"\xc0\x80", "ID = \\xC0\\x80\n"},                                    // overlong
        {"\xed\xa0\x80", "ID = \\xED\\xA0\\x80\n"},                           // surrogate
        {"\xf4\x90\x80\x80", "ID = \\xF4\\x90\\x80\\x80\n"},                  // above U+10FFFF
        {"\xe6\x97", "ID = \\xE6\\x97\n"},                                    // cut short
        {"\xe6\x97"
         "A",
         "ID = \\xE6\\x97A\n"},    // cut by ASCII
        {"\x9b", "ID = \\x9B\n"},  // a lone C1 byte
    };
    // IDs are cut at 32 characters and at the first zero byte. Control bytes, C1 controls as one
    // byte or as two UTF-8 bytes, and invalid UTF-8 are shown as \xNN. Valid multibyte text and
    // U+00A0 pass unchanged.
    for (const Case& c : cases) {
        Session s("ID\n");
        s.unit.id = c.id;
        s.Run();
        EXPECT_EQ(s.Out(), c.shown);
    }
}

TEST(Interpreter, FailedDeviceCommandEndsWithItsStatus) {
    struct Case {
        const char* line;
        std::uint16_t code;
        bool silent;
        int status;
    } cases[] = {
        {"P1\n", CMD_MEM_READ, false, ERR_AUTH},          {"P4 1\n", CMD_MEM_WRITE, false, ERR_AUTH},
        {"P4 1\n", CMD_MEM_READ, true, ERR_TIMEOUT},      {"AD0\n", CMD_AD_READ, false, ERR_OTHER},
        {"PC01 5\n", CMD_COUNTER_WRITE, false, ERR_AUTH}, {"ID\n", CMD_ID_READ, true, ERR_TIMEOUT},
    };
    // A silent command code gives ERR_TIMEOUT, an answer of RESP_AUTH_ERROR gives ERR_AUTH, and
    // the answer code 0x7777 gives ERR_OTHER. For P4 1 with a silent read, the write is answered
    // and the read after it times out. The appended P2 never runs, and there is only one prompt:
    // the interpreter returns the failure's status at once.
    for (const Case& c : cases) {
        Session s(std::string(c.line) + "P2\n");
        if (c.silent) {
            s.unit.silent[c.code] = true;
        } else {
            s.unit.answerCode[c.code] = c.status == ERR_AUTH ? RESP_AUTH_ERROR : 0x7777;
        }
        s.Run();
        EXPECT_EQ(s.status, c.status) << c.line;
        EXPECT_EQ(s.Out(), "") << c.line;
        EXPECT_EQ(std::count(s.console.out.begin(), s.console.out.end(), '>'), 1) << "no further prompt";
    }
}

TEST(Interpreter, TokenizerKeepsStrtokSemantics) {
    // Next works like strtok: it skips leading delimiters, then ends the token by overwriting the
    // next delimiter with a zero. After 0x01 the first of three spaces is overwritten, so the mask
    // read with MASK_DELIMITERS returns the two spaces left, ended by the line feed. Once the text
    // is used up, each further call returns null.
    char line[] = "  P4\t 0x01   \n";
    Tokenizer t(line);
    EXPECT_STREQ(t.Next(TOKEN_DELIMITERS), "P4");
    EXPECT_STREQ(t.Next(TOKEN_DELIMITERS), "0x01");
    EXPECT_STREQ(t.Next(MASK_DELIMITERS), "  ");
    EXPECT_EQ(t.Next(MASK_DELIMITERS), nullptr);
    EXPECT_EQ(t.Next(TOKEN_DELIMITERS), nullptr);
}

}  // namespace
}  // namespace morvik
