#include <gtest/gtest.h>

#include "fake_unit.hpp"
#include "interpreter.hpp"

namespace morvik {
namespace {

using testing::FakeUnit;
using testing::ScriptConsole;
using Log = std::vector<std::string>;

struct Session {
    FakeUnit unit;
    ScriptConsole console;
    int status = 99;

    explicit Session(std::string input) : console(std::move(input)) {
        unit.memory[ADDR_P4] = 0xFF;
        unit.memory[ADDR_PA] = 0xFF;
    }
    Session& Run() {
        status = RunInterpreter(unit, console);
        return *this;
    }
    // Output without the prompts, for readable expectations.
    std::string Out() const {
        std::string text = console.out;
        for (std::size_t at; (at = text.find(PROMPT)) != std::string::npos;) text.erase(at, std::strlen(PROMPT));
        return text;
    }
};

struct Row {
    const char* input;
    const char* out;
    const char* err;
    Log frames;
};

constexpr const char* BAD_CHANNEL = "無効なチャンネルです。\n";
constexpr const char* BAD_COMMAND = "無効なコマンドです。\n";

TEST(Interpreter, CommandTable) {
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
    for (const Row& row : rows) {
        Session s(row.input);
        s.unit.memory[ADDR_P1] = 0x05;
        s.unit.companion[ADDR_P1] = 0xA5;
        s.unit.memory[ADDR_P2] = 0x3C;
        s.unit.adParam1 = 0xFFC0;
        s.unit.id = std::string("UNIT-7\0junk", 11);
        s.Run();
        EXPECT_EQ(s.status, STATUS_OK) << row.input;
        EXPECT_EQ(s.Out(), row.out) << row.input;
        EXPECT_EQ(s.console.err, row.err) << row.input;
        EXPECT_EQ(s.unit.log, row.frames) << row.input;
    }
}

TEST(Interpreter, PromptBeforeEveryReadAndQuitForms) {
    for (const char* quit : {"q\n", "Q\n", "q now\n", "quit\n", "  QUIT later\n", "q"}) {
        const std::string line = quit;
        Session s(line.ends_with('\n') ? line + "P1\n" : line);
        s.Run();
        EXPECT_EQ(s.status, STATUS_OK) << quit;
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
    "    LATCHは前回読み出しを行ってから'ON'となったビットを記憶して表示ます。",
    "    表示例 : P1 = 05 (00000101) LATCH = A5 (10100101)",
    "",
    "P2",
    "    P2の入力を表示します。表示内容はP1と同様です。",
    "",
    "P4 [出力値] ([マスク値])",
    "    P4出力を変更します。マスク値が0のビットは変化しません。",
    "    マスク値を省略すると全てのビットが上書きされます。",
    "    例 : P4 0x01 0x01",
    "    (この例ではP41を'ON'にします。P41以外のビットはマスクされ影響を受けません。",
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
static_assert(std::size(HELP_LINES) == 52);

TEST(Interpreter, HelpTextByteForByte) {
    std::string expected;  // lines separated by line feeds, and the one line end that follows the text
    for (const char* line : HELP_LINES) expected += std::string(line) + "\n";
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

    Session again("PC01 100\n\n");
    again.Run();
    EXPECT_EQ(again.unit.log,
              (Log{"0E 00000030 00000064", "0D 00000030 00000000", "0E 00000030 00000064", "0D 00000030 00000000"}));
    EXPECT_EQ(again.Out(), "PC01 = 00000064 (100)\nPC01 = 00000064 (100)\n");

    Session blanks("P1\n   \n\n");
    blanks.Run();
    EXPECT_EQ(blanks.unit.log.size(), 1u) << "a blank line becomes the remembered line";
}

TEST(Interpreter, LongLinesAreTakenInPartsOf255) {
    // 255 characters of "P1 " padding, then "P2\n": the second part is a line of its own.
    std::string line = "P1" + std::string(253, ' ') + "P2\n";
    Session s(line);
    s.Run();
    EXPECT_EQ(s.unit.log, (Log{"10 00FFFFD0 00000000", "10 00FFFFD1 00000000"}));
    EXPECT_EQ(std::count(s.console.out.begin(), s.console.out.end(), '>'), 3);

    Session junk(std::string(1000, 'x') + "\n");
    junk.Run();
    EXPECT_EQ(junk.console.err, std::string(BAD_COMMAND) + BAD_COMMAND + BAD_COMMAND + BAD_COMMAND);
}

TEST(Interpreter, ALineFeedPast255CharactersIsEnterAloneAndRepeatsTheLine) {
    struct Case {
        std::size_t blanks;  // after "P1", before the line feed
        std::size_t reads;
        const char* why;
    } cases[] = {
        {252, 1, "254 characters and the line feed fit in one read"},
        {253, 2, "255 characters fill the buffer; the line feed comes alone and repeats them"},
        {254, 1, "the second part, a blank and the line feed, is a blank line"},
    };
    for (const Case& c : cases) {
        Session s("P1" + std::string(c.blanks, ' ') + "\n");
        s.Run();
        EXPECT_EQ(s.unit.log, Log(c.reads, "10 00FFFFD0 00000000")) << c.why;
        EXPECT_EQ(s.console.err, "") << c.why;
        EXPECT_EQ(s.status, STATUS_OK) << c.why;
    }
}

TEST(Interpreter, IdIsCutAtZeroAndControlBytesAreEscaped) {
    struct Case {
        std::string id;
        std::string shown;
    } cases[] = {
        {"", "ID = \n"},
        {std::string(40, 'A'), "ID = " + std::string(32, 'A') + "\n"},
        {"A\x1b[2JB\x7f\xe6\x97\xa5", "ID = A\\x1B[2JB\\x7F\xe6\x97\xa5\n"},
        {std::string("AB\0CD", 5), "ID = AB\n"},
    };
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
