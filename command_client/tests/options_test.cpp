// The command line's options: written, ended with their status, and nothing connected.
#include <gtest/gtest.h>

#include <regex>

#include "app.hpp"
#include "edit_console.hpp"
#include "fake_unit.hpp"

namespace morvik {
namespace {

using testing::ScriptConsole;

TEST(Options, HelpAndVersionWriteAndEndWithoutConnecting) {
    struct Case {
        std::vector<const char*> args;
        int status;
        std::string outStart;  // what standard output begins with
        std::string err;
    } cases[] = {
        {{"morvik", "--help"}, 0, std::string(USAGE) + "morvik ADDRESS [PASSWORD]\n", ""},
        {{"morvik", "-h", "ignored"}, 0, USAGE, ""},
        {{"morvik", "--version"}, 0, "morvik ", ""},
        {{"morvik", "-x"}, ERR_OTHER, "", std::string("morvik: unknown option -x\n") + USAGE},
        {{"morvik", "--helpme"}, ERR_OTHER, "", std::string("morvik: unknown option --helpme\n") + USAGE},
        {{"morvik"}, ERR_OTHER, "", std::string("接続アドレスを指定してください。\n") + USAGE},
    };
    for (const Case& c : cases) {
        ScriptConsole console("P1\n");
        const int status = RunMorvik(static_cast<int>(c.args.size()), c.args.data(), console);
        const std::string what = c.args.size() > 1 ? c.args[1] : "(none)";
        EXPECT_EQ(status, c.status) << what;
        EXPECT_TRUE(console.out.starts_with(c.outStart)) << what << ": " << console.out;
        EXPECT_EQ(console.err, c.err) << what;
    }

    ScriptConsole help;
    const char* helpArgs[] = {"morvik", "--help"};
    RunMorvik(2, helpArgs, help);
    for (const char* topic :
         {"49154", "PASSWORD", "MORVIK_PASSWORD", "\"help\"", "-h, --help", "--version", "Exit status"}) {
        EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
    }

    ScriptConsole version;
    const char* versionArgs[] = {"morvik", "--version"};
    RunMorvik(2, versionArgs, version);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("morvik [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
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
