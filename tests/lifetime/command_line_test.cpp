// The real program's informational ends (--help, --version and the mistakes) in a
// pseudo-terminal: the status, what reaches standard output and the terminal, and that
// nothing else happens: no file in the working folder is created, opened or read (watched
// with inotify), and the terminal's modes and screen are left as they were.

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "tests/support/folder_watch.h"
#include "tests/support/main_menu.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::FolderWatch;
using testsupport::PtyOptions;
using testsupport::PtyTerminal;
using testsupport::TempDir;

std::string Joined(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words)
        joined += " " + word;
    return joined;
}

std::string FileText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

bool SameTermios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string stdoutStart;  // standard output begins with this; "" = it stays empty
    std::string terminal;     // all that reaches the terminal (standard error), as typed
    std::string stdoutPath;   // standard output's file; "" = a file of the test's own
};

const std::string kSeeHelp = "; try 'saveeditor --help'\r\n";

const std::vector<Case> kCases = {
    {{"--help"}, 0, "Usage: saveeditor [OPTION]... [SAVE]\n", "", ""},
    {{"-h"}, 0, "Usage: saveeditor [OPTION]... [SAVE]\n", "", ""},
    {{"--version"}, 0, std::string("saveeditor ") + SAVEEDITOR_VERSION + "\n", "", ""},
    {{"-V"}, 0, std::string("saveeditor ") + SAVEEDITOR_VERSION + "\n", "", ""},
    {{"--bogus"}, 2, "", "saveeditor: unknown option '--bogus'" + kSeeHelp, ""},
    {{"quorv2.sav", "--help"},
     2,
     "",
     "saveeditor: unexpected argument '--help' after the save 'quorv2.sav' (the options come "
     "first, and one save at most)" +
         kSeeHelp,
     ""},
    {{"--window", "--scale", "0"},
     2,
     "",
     "saveeditor: invalid scale '0' (a whole number from 1 to 32)" + kSeeHelp,
     ""},
    {{"--fullscreen"},
     2,
     "",
     "saveeditor: option '--fullscreen' works only with '--window'" + kSeeHelp,
     ""},
#if SAVEEDITOR_HAVE_WINDOW
    // With no X display to open the window on: the screen mode cannot be entered, which is
    // reported on standard output before anything else is done, and there is no window to
    // wait for a key in. As after every run-time error, one line on standard error follows.
    {{"--window"},
     5,
     "\r\nIllegal function call in module DEDOVIV  at address ",
     "saveeditor: cannot show the window: x11 not available (DISPLAY is not set)\r\n",
     ""},
#else
    {{"--window"}, 2, "", "saveeditor: this build has no window display\r\n", ""},
#endif
    {{"--help"},
     1,
     "",
     "saveeditor: cannot write to standard output: No space left on device\r\n",
     "/dev/full"},
};

TEST(CommandLineEndToEnd, InformationalEndsTouchNeitherTheSaveNorTheTerminal) {
    for (const bool saveThere : {false, true}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE("saveeditor" + Joined(c.arguments) +
                         (c.stdoutPath.empty() ? "" : " > " + c.stdoutPath) +
                         (saveThere ? ", a save in the folder" : ", no save"));
            const TempDir folder;
            const TempDir elsewhere;  // standard output's file, outside the watched folder
            const std::string save = folder.File("quorv2.sav");
            const std::vector<std::uint8_t> saveBytes = testsupport::SaveBytes(160, {{101, 3}});
            if (saveThere) testsupport::WriteBytes(save, saveBytes);

            PtyOptions options;
            options.workingDirectory = folder.path;
            options.stdoutPath = c.stdoutPath.empty() ? elsewhere.File("out") : c.stdoutPath;
            options.extraEnv = {"DISPLAY", "SDL_VIDEODRIVER"};  // no display for --window
            const FolderWatch watch(folder.path);
            PtyTerminal pty(SAVEEDITOR_BINARY, c.arguments, options);
            ASSERT_TRUE(pty.WaitExit()) << pty.Screen();

            EXPECT_EQ(pty.ExitStatus(), c.status);
            if (c.stdoutPath.empty()) {
                const std::string out = FileText(options.stdoutPath);
                if (c.stdoutStart.empty()) {
                    EXPECT_EQ(out, "");
                } else {
                    EXPECT_EQ(out.substr(0, c.stdoutStart.size()), c.stdoutStart) << out;
                }
            }
            // The terminal got the one line of standard error and nothing more: no
            // control sequence, no mode changed.
            EXPECT_EQ(pty.Output(), c.terminal);
            EXPECT_TRUE(SameTermios(pty.SlaveTermios(), pty.StartTermios()));
            EXPECT_FALSE(pty.AltScreen());
            EXPECT_TRUE(pty.CursorVisible());

            EXPECT_EQ(watch.Events(), std::vector<std::string>{});
            std::vector<std::string> files;
            for (const auto& entry : std::filesystem::directory_iterator(folder.path))
                files.push_back(entry.path().filename());
            EXPECT_EQ(files, saveThere ? std::vector<std::string>{"quorv2.sav"}
                                       : std::vector<std::string>{});
            if (saveThere) {
                EXPECT_EQ(testsupport::ReadBytes(save), saveBytes);
            }
        }
    }
}

// The check above would see an editor that starts: the same watch and terminal, with no
// argument, show the save created and the terminal taken.
TEST(CommandLineEndToEnd, WithoutArgumentsTheEditorStartsAsBefore) {
    const TempDir folder;
    PtyOptions options;
    options.workingDirectory = folder.path;
    const FolderWatch watch(folder.path);
    PtyTerminal pty(SAVEEDITOR_BINARY, {}, options);
    ASSERT_TRUE(testsupport::WaitForMainMenu(pty));
    EXPECT_TRUE(pty.AltScreen());
    EXPECT_FALSE(SameTermios(pty.SlaveTermios(), pty.StartTermios()));
    const std::vector<std::string> events = watch.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "CREATE quorv2.sav"), events.end());
    pty.Send("AN");
    ASSERT_TRUE(pty.WaitExit());
    EXPECT_EQ(pty.ExitStatus(), 0);
}

}  // namespace
