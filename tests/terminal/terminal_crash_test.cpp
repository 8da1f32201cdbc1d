// RestoreAfterCrash, called from a crash signal's handler (tests/console/
// terminal_crash_helper.cpp): the terminal comes back as it was found, the alternate screen
// left, the cursor shown, the attributes reset, the palette and the meta mode put back and
// the line settings as before, with async-signal-safe calls only.

#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/pty_terminal.h"
#include "tests/terminal/colour_screen.h"

namespace {

using testsupport::ColourScreen;
using testsupport::PtyOptions;
using testsupport::PtyTerminal;

TEST(TerminalCrash, TheHandlerGivesTheTerminalBackBeforeTheProcessDies) {
    struct Case {
        const char* term;
        int signal;
    };
    const Case cases[] = {
        {"xterm-256color", SIGSEGV}, {"xterm-16color", SIGABRT},  // with a palette loaded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        PtyOptions options;
        options.term = c.term;
        PtyTerminal pty(TERMINAL_CRASH_HELPER, {}, options);
        ASSERT_TRUE(pty.WaitForText(1, "waiting for the crash")) << pty.Screen();
        ASSERT_TRUE(pty.WaitQuiet());
        ASSERT_TRUE(pty.AltScreen());
        ASSERT_FALSE(pty.CursorVisible());
        ASSERT_EQ(pty.SlaveTermios().c_lflag & (ECHO | ICANON), 0U);

        pty.Signal(c.signal);
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 128 + c.signal);
        EXPECT_FALSE(pty.AltScreen());
        EXPECT_TRUE(pty.CursorVisible());
        const termios now = pty.SlaveTermios();
        const termios& before = pty.StartTermios();
        EXPECT_EQ(now.c_lflag, before.c_lflag);
        EXPECT_EQ(now.c_iflag, before.c_iflag);
        EXPECT_EQ(now.c_oflag, before.c_oflag);
        for (bool metaAtStart : {false, true}) {
            const ColourScreen end(30, 80, pty.Output(), metaAtStart);
            EXPECT_EQ(end.MetaSendsEscape(), metaAtStart);
        }
        const ColourScreen end(30, 80, pty.Output());
        EXPECT_TRUE(end.PaletteIsDefault());
        EXPECT_TRUE(end.PenForeground().isDefault);
        EXPECT_TRUE(end.PenBackground().isDefault);
    }
}

}  // namespace
