// Morvik as a process against zirksim as a process, as a user would run them.
#include <gtest/gtest.h>

#include <algorithm>

#include "loopback.hpp"
#include "protocol.hpp"

namespace morvik {
namespace {

using testing::Emulator;
using testing::RandomLoopbackAddress;
using testing::RunProcess;

constexpr int Shell(int status) {
    return status & 0xFF;
}  // what the shell sees of a negative exit status

testing::ProcessResult Morvik(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), MORVIK_PATH);
    return RunProcess(args, input);
}

TEST(MorvikProcess, WithoutArgumentsPrintsUsageAndEndsWithMinus5) {
    const auto r = Morvik({});
    EXPECT_EQ(r.exitStatus, Shell(-5));
    EXPECT_EQ(r.err, "接続アドレスを指定してください。\nMorvik [接続先アドレス] ([パスワード])\n");
    EXPECT_EQ(r.out, "");
}

TEST(MorvikProcess, UnreachableTargetsEndWithMinus3) {
    for (const std::string& host : {std::string("no-such-unit.invalid"), RandomLoopbackAddress()}) {
        const auto r = Morvik({host});
        EXPECT_EQ(r.exitStatus, Shell(-3)) << host;
        EXPECT_EQ(r.err, host + " に接続できませんでした。\n");
    }
}

TEST(MorvikProcess, PasswordAcceptedVersionPrintedThirdArgumentIgnored) {
    Emulator sim({"--password", "secret", "--unit-version", "0x0102ABCD"});
    const auto r = Morvik({sim.Address(), "secret", "ignored"}, "q\n");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "Device Version is 0102ABCD\nZIRK-Q7> ");
    EXPECT_EQ(r.err, "");
}

TEST(MorvikProcess, RefusedPasswordEndsWithMinus7AfterTheMessage) {
    Emulator sim({"--password", "secret"});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{sim.Address(), "wrong"}, std::vector<std::string>{sim.Address()}}) {
        const auto r = Morvik(args, "q\n");
        EXPECT_EQ(r.exitStatus, Shell(-7));
        EXPECT_EQ(r.err, "認証エラーが発生しました。");
        EXPECT_EQ(r.out, "");
    }
}

// Other users can read a process's arguments: a running session shows its address there, never its password.
TEST(MorvikProcess, ThePasswordIsGoneFromTheArgumentsOfARunningSession) {
    const std::string password = "s3cret-pass";
    Emulator sim({"--password", password});
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);  // kept open: the session waits at its prompt meanwhile
    const std::string outPath = testing::TempPath("out");
    const pid_t pid = testing::Spawn({MORVIK_PATH, sim.Address(), password}, in[0], outPath, "");
    close(in[0]);
    const bool prompted = testing::WaitForFile(
        outPath, [](const std::string& out) { return out.find("ZIRK-Q7> ") != std::string::npos; }, 10);
    const std::string arguments = testing::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    close(in[1]);
    EXPECT_TRUE(WIFEXITED(testing::WaitExit(pid, 10)));
    EXPECT_TRUE(prompted) << "authenticated: " << testing::ReadFile(outPath);
    EXPECT_NE(arguments.find(sim.Address()), std::string::npos) << arguments;
    EXPECT_EQ(arguments.find(password), std::string::npos) << arguments;
    EXPECT_EQ(arguments.find("s3"), std::string::npos) << "no piece of it either";
    std::remove(outPath.c_str());
}

TEST(MorvikProcess, ThePasswordMayComeFromTheEnvironmentAndTheArgumentWins) {
    Emulator sim({"--password", "secret"});
    struct Case {
        const char* variable;  // null: unset
        std::vector<std::string> args;
        int exitStatus;
    } cases[] = {
        {"secret", {}, 0},        {"wrong", {}, Shell(-7)}, {"wrong", {"secret"}, 0}, {"secret", {"wrong"}, Shell(-7)},
        {"", {}, Shell(-7)},  // empty counts as none: no authentication, and the unit refuses the version query
        {nullptr, {}, Shell(-7)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{sim.Address()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.variable != nullptr) {
            setenv("MORVIK_PASSWORD", c.variable, 1);
        } else {
            unsetenv("MORVIK_PASSWORD");
        }
        const auto r = Morvik(args, "q\n");
        unsetenv("MORVIK_PASSWORD");
        EXPECT_EQ(r.exitStatus, c.exitStatus) << (c.variable ? c.variable : "(unset)") << " " << c.args.size();
    }
}

TEST(MorvikProcess, APasswordOf192BytesIsAcceptedAndOneOf193RefusedWithMinus2) {
    const std::string longest(192, 'p');
    Emulator sim({"--password", longest});
    struct Case {
        std::string password;
        int exitStatus;
        std::string out;
        std::string err;
    } cases[] = {
        {longest, 0, "Device Version is 00010000\nZIRK-Q7> ", ""},
        {longest + "p", Shell(-2), "", "不正な引数で関数が呼び出されました。"},
    };
    for (const Case& c : cases) {
        const auto r = Morvik({sim.Address(), c.password}, "q\n");
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.password.size();
        EXPECT_EQ(r.out, c.out) << c.password.size();
        EXPECT_EQ(r.err, c.err) << c.password.size();
    }
}

// The line rules of the interpreter's tests, through the program's own reading of standard input, where a long
// line may arrive in pieces of any size.
TEST(MorvikProcess, LongLinesAreRefusedWholeAndCarriageReturnLineFeedEndsALine) {
    Emulator sim;
    const std::string p1 = "P1 = 00 (00000000)  LATCH = 00 (00000000)\n";
    const std::string da0 = "DA0 = C8 (200)\n";
    const std::string bad = "無効なコマンドです。\n";
    struct Case {
        std::string input;
        std::string out;  // after the version line
        std::string err;
    } cases[] = {
        {"P1" + std::string(253, ' ') + "\n", "ZIRK-Q7> " + p1 + "ZIRK-Q7> ", ""},
        {"P1" + std::string(254, ' ') + "\n\n", "ZIRK-Q7> ZIRK-Q7> ZIRK-Q7> ", bad},
        {"P1" + std::string(254, ' ') + "DA0 200\nAD0\n", "ZIRK-Q7> ZIRK-Q7> AD0 = 0000 (0)\nZIRK-Q7> ", bad},
        {std::string(100000, 'x') + "\r\nDA0 200\r\n\r\nq\r\nP1\r\n",
         "ZIRK-Q7> ZIRK-Q7> " + da0 + "ZIRK-Q7> " + da0 + "ZIRK-Q7> ", bad},
    };
    for (const Case& c : cases) {
        const auto r = Morvik({sim.Address()}, c.input);
        EXPECT_EQ(r.exitStatus, 0) << c.input.size();
        EXPECT_EQ(r.out, "Device Version is 00010000\n" + c.out) << c.input.size();
        EXPECT_EQ(r.err, c.err) << c.input.size();
    }
}

TEST(MorvikProcess, OptionsWriteTheirTextAndConnectNothing) {
    const auto help = Morvik({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("Morvik [接続先アドレス] ([パスワード])\n")) << help.out;
    EXPECT_EQ(help.err, "");
    const auto version = Morvik({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(version.out.starts_with("morvik ")) << version.out;
    const auto unknown = Morvik({"-v"});
    EXPECT_EQ(unknown.exitStatus, Shell(-5));
    EXPECT_EQ(unknown.out, "");
}

// Started by a script with a standard descriptor closed, Morvik must not take that number for the unit's
// socket: its prompts and messages went to the unit, and the unit's bytes were read as commands.
TEST(MorvikProcess, AClosedStandardDescriptorIsNeverTheUnitsSocket) {
    const struct {
        int closed;
        std::string input;
        std::string out;
        std::string err;
    } cases[] = {
        {0, "P4 0x05\n", "Device Version is 00010000\nZIRK-Q7> ", ""},
        {1, "bogus\nP4 0x05\nq\n", "", "無効なコマンドです。\n"},
        {2, "bogus\nP4 0x05\nq\n", "Device Version is 00010000\nZIRK-Q7> ZIRK-Q7> P4 = 05 (00000101)\nZIRK-Q7> ", ""},
    };
    for (const auto& k : cases) {
        Emulator sim;
        const auto r = testing::RunWithClosed({MORVIK_PATH, sim.Address()}, k.input, k.closed, 10);
        EXPECT_EQ(r.exitStatus, 0) << "descriptor " << k.closed << " closed: " << r.err;
        EXPECT_EQ(r.out, k.out) << "descriptor " << k.closed << " closed";
        EXPECT_EQ(r.err, k.err) << "descriptor " << k.closed << " closed";
        sim.Control("show");
        EXPECT_NE(sim.Out().find(k.closed == 0 ? "P1=00" : "P1=05"), std::string::npos)
            << "descriptor " << k.closed << " closed: " << sim.Out();
        EXPECT_EQ(sim.Log().find("without the magic"), std::string::npos) << sim.Log();
    }
}

// A hostile unit that, once Morvik waits at its prompt, sends a line of text: with standard input closed, the
// text must never be read as a command.
TEST(MorvikProcess, WithStandardInputClosedAUnitsBytesAreNeverTakenForCommands) {
    std::vector<std::uint16_t> commands;
    testing::ProcessResult r;
    {
        testing::LoopbackPeer unit([&](int fd) {
            for (int round = 0; round < 50; ++round) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 300) == 0) {  // Morvik waits for a line: the unit offers one
                    const std::string line = "DA0 0x42\nq\n";
                    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) return;
                    continue;
                }
                FrameBytes request{};
                if (recv(fd, request.data(), request.size(), MSG_WAITALL) != static_cast<ssize_t>(request.size()))
                    return;
                const CommandFrame frame = DecodeFrame(request);
                commands.push_back(frame.command);
                const FrameBytes answer = EncodeFrame({frame.command, 0, 0, 0});
                if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
            }
        });
        r = testing::RunWithClosed({MORVIK_PATH, unit.Address()}, "", 0, 10);
    }  // the unit's thread has ended
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "Device Version is 00000000\nZIRK-Q7> ");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), CMD_MEM_WRITE), 0) << "the unit's line was carried out";
}

TEST(MorvikProcess, EndOfInputEndsTheSessionCleanly) {
    Emulator sim;
    const auto r = Morvik({sim.Address()}, "P1\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "Device Version is 00010000\nZIRK-Q7> P1 = 00 (00000000)  LATCH = 00 (00000000)\nZIRK-Q7> ");
}

TEST(MorvikProcess, ASessionOfSeveralCommandsAgainstTheWiredEmulator) {
    Emulator sim({"--id", "BENCH-UNIT-24"});
    sim.Control("pulse PC23 -3");
    const auto r = Morvik(
        {sim.Address()}, "P4 0x05\nP1\nP1\nPA 0x80 0x80\nP2\nDA1 0x80\nAD1\nPC01 100\nPC23\nPOUT 3\nID\nbogus\nquit\n");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out,
              "Device Version is 00010000\n"
              "ZIRK-Q7> P4 = 05 (00000101)\n"
              "ZIRK-Q7> P1 = 05 (00000101)  LATCH = 05 (00000101)\n"
              "ZIRK-Q7> P1 = 05 (00000101)  LATCH = 00 (00000000)\n"
              "ZIRK-Q7> PA = 80 (10000000)\n"
              "ZIRK-Q7> P2 = 80 (10000000)  LATCH = 80 (10000000)\n"
              "ZIRK-Q7> DA1 = 80 (128)\n"
              "ZIRK-Q7> AD1 = 0200 (512)\n"
              "ZIRK-Q7> PC01 = 00000064 (100)\n"
              "ZIRK-Q7> PC23 = FFFFFFFD (-3)\n"
              "ZIRK-Q7> POUT = 03 (00000011)\n"
              "ZIRK-Q7> ID = BENCH-UNIT-24\n"
              "ZIRK-Q7> ZIRK-Q7> ");
    EXPECT_EQ(r.err, "無効なコマンドです。\n");
}

// The faults that cost the program's whole wait run in this process with a short one (session_test.cpp).
TEST(MorvikProcess, AMisbehavingUnitEndsTheProgramWithTheRightStatus) {
    struct Case {
        std::string fault;
        std::string input;
        int status;
        std::string err;
    } cases[] = {
        {"wrong-code:15", "P4 1\n", -5, "その他のエラーが発生しました。"},
        {"close:16", "P2\n", -1, "ソケットエラーが発生しました。: Connection reset by peer\n"},
        {"half-frame:1", "", -1, "ソケットエラーが発生しました。: Connection reset by peer\n"},
        {"id-long", "ID\nP1\n", -5, "その他のエラーが発生しました。"},
    };
    for (const Case& c : cases) {
        Emulator sim({"--fault", c.fault});
        const auto start = std::chrono::steady_clock::now();
        const auto r = Morvik({sim.Address()}, c.input + "P2\nq\n");
        EXPECT_EQ(r.exitStatus, Shell(c.status)) << c.fault;
        EXPECT_EQ(r.err, c.err) << c.fault;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0) << c.fault;
    }
}

// The one test that takes the program's own wait: a unit that falls silent ends it after five seconds.
TEST(MorvikProcess, ASilentUnitEndsTheProgramAfterFiveSecondsWithMinus4) {
    Emulator sim({"--fault", "silent:10"});
    const auto start = std::chrono::steady_clock::now();
    const auto r = Morvik({sim.Address()}, "P2\nq\n");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exitStatus, Shell(-4));
    EXPECT_EQ(r.err, "タイムアウトが発生しました。");
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 8.0);
}

TEST(MorvikProcess, PromptIsVisibleBeforeInputArrivesAndStreamsStayInOrder) {
    Emulator sim;
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);  // the child must not hold the write end, or it never sees the end of input
    const std::string outPath = testing::TempPath("both");
    const pid_t pid = testing::Spawn({MORVIK_PATH, sim.Address()}, in[0], outPath, "");
    close(in[0]);
    auto waitFor = [&](const std::string& text) {
        return testing::WaitForFile(
            outPath, [&](const std::string& out) { return out.find(text) != std::string::npos; }, 5);
    };
    // Standard output is a file, not a terminal, and input is still open: the prompt must be there anyway.
    EXPECT_TRUE(waitFor("ZIRK-Q7> ")) << testing::ReadFile(outPath);
    const std::string lines = "P1\nbogus\nAD9\nP2\n";
    ASSERT_EQ(write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    EXPECT_TRUE(waitFor("P2 = "));
    close(in[1]);
    const int status = testing::WaitExit(pid, 10);
    EXPECT_EQ(testing::ReadFile(outPath),
              "Device Version is 00010000\n"
              "ZIRK-Q7> P1 = 00 (00000000)  LATCH = 00 (00000000)\n"
              "ZIRK-Q7> 無効なコマンドです。\n"
              "ZIRK-Q7> 無効なチャンネルです。\n"
              "ZIRK-Q7> P2 = 00 (00000000)  LATCH = 00 (00000000)\n"
              "ZIRK-Q7> ");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::remove(outPath.c_str());
}

// A script whose results cannot be written must not end as a success, and a failed write to standard error
// must neither loop nor end the program.
TEST(MorvikProcess, AFullStandardOutputIsReportedOnceAndEndsWithStatusOne) {
    const std::string outLost = "morvik: standard output: No space left on device\n";
    enum class Full { Out, Err };
    struct Case {
        const char* fault;  // of zirksim; null for none
        std::vector<std::string> options;
        std::string input;
        Full full;  // the stream that goes to /dev/full
        int status;
        std::string other;  // what the other stream holds
    } cases[] = {
        {nullptr, {}, "P1\nbogus\nP2\nq\n", Full::Out, 1, outLost + "無効なコマンドです。\n"},
        {nullptr, {}, "", Full::Out, 1, outLost},
        {nullptr, {"--help"}, "", Full::Out, 1, outLost},
        // A failed exchange says more than the lost output: its status stays.
        {"close:16",
         {},
         "P2\nq\n",
         Full::Out,
         Shell(-1),
         outLost + "ソケットエラーが発生しました。: Connection reset by peer\n"},
        {nullptr,
         {},
         "bogus\nP1\nq\n",
         Full::Err,
         0,
         "Device Version is 00010000\nZIRK-Q7> ZIRK-Q7> P1 = 00 (00000000)  LATCH = 00 (00000000)\nZIRK-Q7> "},
    };
    for (const Case& c : cases) {
        Emulator sim(c.fault != nullptr ? std::vector<std::string>{"--fault", c.fault} : std::vector<std::string>{});
        std::vector<std::string> argv{MORVIK_PATH};
        if (c.options.empty()) argv.push_back(sim.Address());
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const std::string inPath = testing::TempPath("in"), otherPath = testing::TempPath("other");
        std::ofstream(inPath, std::ios::binary) << c.input;
        const int in = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
        const pid_t pid = c.full == Full::Out ? testing::Spawn(argv, in, "/dev/full", otherPath)
                                              : testing::Spawn(argv, in, otherPath, "/dev/full");
        close(in);
        const std::string what = c.input + (c.full == Full::Out ? " > /dev/full" : " 2> /dev/full");
        EXPECT_EQ(zirktest::ExitStatus(testing::WaitExit(pid, 10)), c.status) << what;
        EXPECT_EQ(testing::ReadFile(otherPath), c.other) << what;
        std::remove(inPath.c_str());
        std::remove(otherPath.c_str());
    }
}

TEST(MorvikProcess, IdBytesThatCouldSteerTheTerminalAreEscaped) {
    Emulator sim;
    sim.Control("id OK\\x1B]0;pwned\\x07\\x7F!");
    const auto r = Morvik({sim.Address()}, "ID\n");
    EXPECT_NE(r.out.find("ID = OK\\x1B]0;pwned\\x07\\x7F!\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace morvik
