// Checks of the pseudo-terminal harness itself, with small shell commands whose output is
// known, so that a failing end-to-end test points at the program and not at the harness.

#include "tests/support/pty_terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <string>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

// Runs `script` with sh on a fresh pty.
PtyTerminal Shell(const std::string& script, const PtyOptions& options = {}) {
    return PtyTerminal("sh", {"-c", script}, options);
}

TEST(PtyTerminal, ReadsTextAndColoursInPcOrder) {
    // ANSI red, bold blue, bright red on green, a 256-colour index, an RGB value equal to
    // ANSI blue, one off the palette, a cell in the default colours, then the fixed entry
    // nearest to dark grey on the one nearest to black, and dark grey's own RGB value.
    auto pty = Shell(
        "printf '\\033[31mR\\033[1;34mB\\033[0;91;42mG\\033[0;38;5;200mX"
        "\\033[38;2;0;0;238mY\\033[38;2;1;2;3mZ\\033[0mD"
        "\\033[38;5;240;48;5;16mF\\033[0;38;2;85;85;85mP\\033[0m\\033[?25l'; sleep 5");
    ASSERT_TRUE(pty.WaitForText(1, "RBGXYZDFP")) << pty.Screen();
    ASSERT_TRUE(pty.WaitQuiet());
    struct Case {
        int column;
        int foreground;
        int background;
        bool bold;
    };
    const auto cases = std::to_array<Case>({
        {1, 4, -1, false},
        {2, 1, -1, true},
        {3, 12, 2, false},
        {4, kOtherColour, -1, false},
        {5, 1, -1, false},
        {6, kOtherColour, -1, false},
        {7, -1, -1, false},
        {8, 8, 0, false},
        {9, 8, -1, false},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(pty.ForegroundAt(1, c.column), c.foreground);
        EXPECT_EQ(pty.BackgroundAt(1, c.column), c.background);
        EXPECT_EQ(pty.BoldAt(1, c.column), c.bold);
    }
    EXPECT_EQ(pty.CharAt(1, 1), U'R');
    EXPECT_EQ(pty.CharAt(1, 10), U' ');
    EXPECT_FALSE(pty.CursorVisible());
    EXPECT_EQ(pty.Cursor(), std::make_pair(1, 10));
}

TEST(PtyTerminal, CursorAlternateScreenAndWideCharacters) {
    auto pty = Shell(R"(printf '\033[?1049h\033[4;10H\344\270\255x\033[6;3H'; sleep 5)");
    ASSERT_TRUE(pty.WaitForText(4, "x")) << pty.Screen();
    ASSERT_TRUE(pty.WaitQuiet());
    EXPECT_TRUE(pty.AltScreen());
    EXPECT_TRUE(pty.CursorVisible());
    EXPECT_EQ(pty.Cursor(), std::make_pair(6, 3));
    EXPECT_EQ(pty.CharAt(4, 10), U'\u4E2D');
    EXPECT_EQ(pty.CharAt(4, 11), 0U);  // the right half
    EXPECT_EQ(pty.CharAt(4, 12), U'x');
    EXPECT_EQ(pty.Row(4).substr(9), "\u4E2Dx" + std::string(68, ' '));
    EXPECT_THROW(pty.CharAt(0, 1), std::out_of_range);
    EXPECT_THROW(pty.CharAt(31, 1), std::out_of_range);
    EXPECT_THROW(pty.ForegroundAt(1, 81), std::out_of_range);
    EXPECT_THROW(pty.Row(0), std::out_of_range);
}

TEST(PtyTerminal, SizeAndTerminalSettingsAreThoseOfAFreshTerminal) {
    PtyOptions options;
    options.rows = 24;
    options.columns = 100;
    options.term = "screen";
    options.extraEnv = {"SAVEEDITOR_PROBE=yes", "HOME"};
    auto pty =
        Shell("stty -a; echo \"[$TERM|$SAVEEDITOR_PROBE|${HOME-unset}|${LINES-none}]\"; sleep 5",
              options);
    ASSERT_TRUE(pty.WaitForText("[screen|yes|unset|none]")) << pty.Screen();
    EXPECT_EQ(pty.Rows(), 24);
    EXPECT_EQ(pty.Columns(), 100);
    EXPECT_TRUE(pty.WaitForText("rows 24; columns 100")) << pty.Screen();
    const std::string screen = pty.Screen();
    EXPECT_NE(screen.find(" icanon "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" echo "), std::string::npos) << screen;
    const termios now = pty.SlaveTermios();
    EXPECT_NE(now.c_lflag & ECHO, 0U);
    EXPECT_NE(now.c_lflag & ICANON, 0U);
    EXPECT_EQ(now.c_lflag, pty.StartTermios().c_lflag);
    EXPECT_EQ(now.c_iflag, pty.StartTermios().c_iflag);
    EXPECT_EQ(now.c_oflag, pty.StartTermios().c_oflag);
}

TEST(PtyTerminal, SeesTheChildsTerminalChangesAndResizes) {
    auto pty = Shell("stty raw -echo; echo ready; read line; stty size; sleep 5");
    ASSERT_TRUE(pty.WaitForText("ready")) << pty.Screen();
    EXPECT_EQ(pty.SlaveTermios().c_lflag & (ECHO | ICANON), 0U);
    EXPECT_NE(pty.StartTermios().c_lflag & (ECHO | ICANON), 0U);
    pty.Resize(40, 120);
    EXPECT_EQ(pty.Rows(), 40);
    EXPECT_EQ(pty.Columns(), 120);
    pty.Send("go\n");  // raw mode: no carriage return translation
    EXPECT_TRUE(pty.WaitForText("40 120")) << pty.Screen();
}

TEST(PtyTerminal, AnswersTheChildsQueries) {
    // A cursor position report, read back by the child as input.
    auto pty = Shell(
        "stty -icanon -echo min 1; printf '\\033[3;7H\\033[6n'; head -c 6 | od -An -tx1; "
        "sleep 5");
    EXPECT_TRUE(pty.WaitForText("1b 5b 33 3b 37 52")) << pty.Screen();
}

TEST(PtyTerminal, ReportsExitStatusAndEveryByteWrittenBeforeTheExit) {
    auto pty = Shell("seq 1 20000; exit 7");
    EXPECT_EQ(pty.ExitStatus(), -1);
    ASSERT_TRUE(pty.WaitExit());
    EXPECT_EQ(pty.ExitStatus(), 7);
    const std::string tail = "19999\r\n20000\r\n";
    ASSERT_GE(pty.Output().size(), tail.size());
    EXPECT_EQ(pty.Output().substr(pty.Output().size() - tail.size()), tail);
    EXPECT_EQ(pty.BytesRead(), pty.Output().size());
    EXPECT_TRUE(pty.WaitForText(29, "20000"));
}

TEST(PtyTerminal, SignalsReachTheChildWithDefaultHandling) {
    // Dispositions and masks of the test process are not passed on to the child.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &previous);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigset_t previousMask;
    sigprocmask(SIG_BLOCK, &block, &previousMask);
    auto interrupted = Shell("exec sleep 30");
    auto terminated = Shell("exec sleep 30");
    sigaction(SIGINT, &previous, nullptr);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);

    ASSERT_TRUE(interrupted.WaitQuiet(200));
    interrupted.Signal(SIGINT);
    terminated.Signal(SIGTERM);
    ASSERT_TRUE(interrupted.WaitExit());
    ASSERT_TRUE(terminated.WaitExit());
    EXPECT_EQ(interrupted.ExitStatus(), 128 + SIGINT);
    EXPECT_EQ(terminated.ExitStatus(), 128 + SIGTERM);
    interrupted.Signal(SIGTERM);  // reaped: nothing is sent
}

TEST(PtyTerminal, ClosingTheMasterHangsTheChildUp) {
    auto pty = Shell("exec sleep 30");
    ASSERT_TRUE(pty.WaitQuiet(200));
    pty.CloseMaster();
    ASSERT_TRUE(pty.WaitExit());
    EXPECT_EQ(pty.ExitStatus(), 128 + SIGHUP);
    EXPECT_THROW(pty.Send("x"), std::logic_error);
}

TEST(PtyTerminal, InputQueuedForTheChildIsVisible) {
    // The child never reads: what is sent stays in the terminal's input queue.
    auto pty = Shell("stty raw -echo; echo ready; exec sleep 30");
    ASSERT_TRUE(pty.WaitForText("ready"));
    EXPECT_EQ(pty.PendingInput(), 0U);
    pty.Send("abc\x1B[A");
    for (int i = 0; i < 100 && pty.PendingInput() < 6; ++i)
        pty.WaitQuiet(10);
    EXPECT_EQ(pty.PendingInput(), 6U);
}

TEST(PtyTerminal, SendsLargeInputToAnEchoingChild) {
    // 200 lines of 100 bytes: far more than the terminal's buffers, echoed back meanwhile.
    auto pty = Shell("cat > /dev/null; echo done");
    std::string input;
    for (int i = 0; i < 200; ++i)
        input += std::string(99, 'x') + "\r";
    pty.Send(input);
    pty.Send("\x04");
    ASSERT_TRUE(pty.WaitExit());
    EXPECT_TRUE(pty.WaitForText("done")) << pty.Screen();
    EXPECT_EQ(pty.ExitStatus(), 0);
}

TEST(PtyTerminal, RedirectsTheStandardStreams) {
    TempDir dir;
    WriteBytes(dir.File("in.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    PtyOptions options;
    options.workingDirectory = dir.path;
    options.stdinPath = dir.File("in.txt");
    options.stdoutPath = dir.File("out.txt");
    // Standard output goes to the file; the pty stays reachable through /dev/tty and
    // standard error.
    auto pty = Shell("cat; pwd; echo to-tty > /dev/tty; echo to-stderr >&2", options);
    ASSERT_TRUE(pty.WaitExit());
    EXPECT_EQ(pty.ExitStatus(), 0);
    EXPECT_TRUE(pty.WaitForText(1, "to-tty")) << pty.Screen();
    EXPECT_TRUE(pty.WaitForText(2, "to-stderr")) << pty.Screen();
    const std::string expected = "hello\n" + dir.path + "\n";
    const std::vector<std::uint8_t> out = ReadBytes(dir.File("out.txt"));
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    EXPECT_EQ(pty.Screen().find("hello"), std::string::npos);
}

TEST(PtyTerminal, WorksWhenTheTestHasNoStandardInputOrError) {
    // The pty's descriptors then come out as 0 and 2, which the child must still get. The
    // test's own are put back once the harness has let go of them.
    const int savedIn = dup(0);
    const int savedErr = dup(2);
    ASSERT_GE(savedIn, 0);
    ASSERT_GE(savedErr, 0);
    close(0);
    close(2);
    std::string screen;
    bool sawInput = false;
    bool sawError = false;
    try {
        PtyTerminal pty("sh", {"-c", "read x; echo \"in:$x\"; echo err >&2; sleep 5"});
        pty.Send("typed\r");
        sawInput = pty.WaitForText(2, "in:typed");
        sawError = pty.WaitForText(3, "err");
        screen = pty.Screen();
    } catch (const std::exception& error) {
        screen = error.what();
    }
    dup2(savedIn, 0);
    dup2(savedErr, 2);
    close(savedIn);
    close(savedErr);
    EXPECT_TRUE(sawInput) << screen;
    EXPECT_TRUE(sawError) << screen;
}

TEST(PtyTerminal, AChildThatCannotStartThrows) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string program;
        PtyOptions options;
    };
    PtyOptions badDirectory;
    badDirectory.workingDirectory = dir.File("missing");
    PtyOptions badStdin;
    badStdin.stdinPath = dir.File("missing");
    PtyOptions badStdout;
    badStdout.stdoutPath = dir.File("missing/out.txt");
    const auto cases = std::to_array<Case>({
        {"not in PATH", "saveeditor-no-such-program", {}},
        {"no such path", dir.File("no-such-program"), {}},
        {"not executable", dir.File("in.txt"), {}},
        {"working directory", "true", badDirectory},
        {"standard input", "true", badStdin},
        {"standard output", "true", badStdout},
    });
    WriteBytes(dir.File("in.txt"), {'x'});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(PtyTerminal(c.program, {}, c.options), std::system_error);
    }
}

}  // namespace
}  // namespace testsupport
