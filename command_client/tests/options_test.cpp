// The command line's options: written, ended with their status, and nothing connected.
#include <gtest/gtest.h>

#include <regex>

#include "app.hpp"
#include "edit_console.hpp"
#include "fake_unit.hpp"

namespace morvik {
namespace {

using testing::ScriptConsole;

#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

TEST(Options, HelpAndVersionWriteAndEndWithoutConnecting) {
    const std::string name = WINDOWS ? "Morvik" : "morvik";
    const std::string unknownX = name + ": -x というオプションはありません。\n";
    const std::string unknownHelpme = name + ": --helpme というオプションはありません。\n";
    struct Case {
        std::vector<const char*> args;
        int status;
        std::string outStart;  // what standard output begins with
        std::string err;
    };
    std::vector<Case> cases = {
        {{"morvik", "--help"}, 0, std::string(USAGE) + "morvik ADDRESS [PASSWORD]\n", ""},
        {{"morvik", "-h", "ignored"}, 0, USAGE, ""},
        {{"morvik", "--version"}, 0, "morvik ", ""},
        {{"morvik", "-x"}, ERR_OTHER, "", unknownX + USAGE},
        {{"morvik", "--helpme"}, ERR_OTHER, "", unknownHelpme + USAGE},
        {{"morvik"}, ERR_OTHER, "", std::string("接続アドレスを指定してください。\n") + USAGE},
    };
    // cmd.exe's habit; elsewhere "/?" is no option (and an address that does not resolve).
    if (WINDOWS) cases.push_back({{"morvik", "/?"}, 0, std::string(USAGE) + "morvik ADDRESS [PASSWORD]\n", ""});
    for (const Case& c : cases) {
        ScriptConsole console("P1\n");
        const int status = RunMorvik(static_cast<int>(c.args.size()), c.args.data(), console);
        const std::string what = c.args.size() > 1 ? c.args[1] : "(none)";
        EXPECT_EQ(status, c.status) << what;
        EXPECT_TRUE(console.out.starts_with(c.outStart)) << what << ": " << console.out;
        EXPECT_EQ(console.err, c.err) << what;
    }

    ScriptConsole version;
    const char* versionArgs[] = {"morvik", "--version"};
    RunMorvik(2, versionArgs, version);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("morvik [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

// The help tells what holds where it runs: Linux's ps, shell history and 8-bit statuses are no Windows facts.
TEST(Options, HelpSpeaksOfThePlatformItRunsOn) {
    ScriptConsole help;
    const char* helpArgs[] = {"morvik", "--help"};
    RunMorvik(2, helpArgs, help);
    const std::vector<std::string> common = {"49154", "MORVIK_PASSWORD", "\"help\"", "--version"};
    const std::vector<std::string> present =
        WINDOWS ? std::vector<std::string>{"/?, -h, --help", "終了コード (ERRORLEVEL)", "-5", "ANSI コードページ",
                                           "192.168.0.10"}
                : std::vector<std::string>{"-h, --help", "終了ステータス", "(ps)", "履歴", "-5 (251)"};
    const std::vector<std::string> absent =
        WINDOWS ? std::vector<std::string>{"(ps)", "履歴", "251", "Linux", "終了ステータス"}
                : std::vector<std::string>{"/?", "ERRORLEVEL"};
    for (const std::string& topic : common) EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
    for (const std::string& topic : present) EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
    for (const std::string& topic : absent) EXPECT_EQ(help.out.find(topic), std::string::npos) << topic;
}

// A console window of Morvik's own closes when Morvik ends: what it says before it waits for a key.
TEST(Options, AWindowOfItsOwnExplainsOrWaitsOnlyWhenThereIsSomethingToRead) {
    const std::string program = "C:\\Tools\\Morvik.exe";
    const std::string close = "何かキーを押すとこのウィンドウを閉じます。\n";
    const struct {
        int argc;
        int status;
        const char* note;  // null: none, the window closes at once
    } cases[] = {
        {1, ERR_OTHER, "start"},      // double-clicked: how to start it from a command prompt
        {2, ERR_NOT_FOUND, "close"},  // a shortcut to a unit that is not there
        {2, ERR_TIMEOUT, "close"},    // a session that failed
        {2, EXIT_OUTPUT_LOST, "close"}, {2, STATUS_OK, nullptr},  // the user quit
        {3, STATUS_OK, nullptr},
    };
    for (const auto& c : cases) {
        const auto note = OwnWindowNote(c.argc, c.status, program);
        const std::string what = std::to_string(c.argc) + " arguments, status " + std::to_string(c.status);
        if (c.note == nullptr) {
            EXPECT_FALSE(note.has_value()) << what;
            continue;
        }
        ASSERT_TRUE(note.has_value()) << what;
        EXPECT_TRUE(note->ends_with(close)) << what;
        const bool explains = note->find("コマンドプロンプト") != std::string::npos &&
                              note->find("\"" + program + "\" 192.168.0.10") != std::string::npos;
        EXPECT_EQ(explains, std::string(c.note) == "start") << what << ": " << *note;
    }
}

// Output that the console could not write turns a success into status 1; a failure keeps its own status.
TEST(Options, LostOutputEndsWithStatusOneUnlessSomethingElseFailed) {
    struct Case {
        std::vector<const char*> args;
        int status;
    } cases[] = {
        {{"morvik", "--version"}, EXIT_OUTPUT_LOST},
        {{"morvik", "--help"}, EXIT_OUTPUT_LOST},
        {{"morvik", "-x"}, ERR_OTHER},
        {{"morvik"}, ERR_OTHER},
    };
    for (const Case& c : cases) {
        ScriptConsole console;
        console.outputLost = true;
        EXPECT_EQ(RunMorvik(static_cast<int>(c.args.size()), c.args.data(), console), c.status)
            << (c.args.size() > 1 ? c.args[1] : "(none)");
    }
}

TEST(Options, HistoryIsKeptWhereTheUserExpectsIt) {
    struct Case {
        const char* xdgStateHome;
        const char* home;
        std::string path;
    } cases[] = {
        {"/state", "/home/u", "/state/morvik/history"},
        {nullptr, "/home/u", "/home/u/.local/state/morvik/history"},
        {"", "/home/u", "/home/u/.local/state/morvik/history"},
        {"relative", "/home/u", "/home/u/.local/state/morvik/history"},  // only an absolute path counts
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HistoryPath(c.xdgStateHome, c.home), c.path) << (c.xdgStateHome ? c.xdgStateHome : "(unset)");
    }
}

TEST(Options, TabCompletesCommandNamesInTheCaseTyped) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* prefix;
        Names names;
    } cases[] = {
        {"PO", {"POUT"}},
        {"po", {"pout"}},
        {"pC", {"PC01", "PC23"}},
        {"AD", {"AD0", "AD1", "AD2", "AD3"}},
        {"q", {"quit"}},
        {"x", {}},
        {"POUTS", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandsStartingWith(c.prefix), c.names) << c.prefix;
    EXPECT_EQ(CommandsStartingWith("").size(), 16u) << "every command name";
}

}  // namespace
}  // namespace morvik
