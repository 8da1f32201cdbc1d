// RestoreAfterCrash, called from a crash signal's handler (tests/console/
// terminal_crash_helper.cpp): the terminal comes back as it was found, the alternate screen
// left, the cursor shown, the attributes reset, the palette and the meta mode put back and
// the line settings as before, with async-signal-safe calls only. A terminal that answered
// for its palette and background gets the user's own back, from bytes made at the start.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/support/pty_terminal.h"
#include "tests/terminal/colour_screen.h"

namespace {

using testsupport::ColourAnswers;
using testsupport::ColourScreen;
using testsupport::PtyOptions;
using testsupport::PtyTerminal;

TEST(TerminalCrash, TheHandlerGivesTheTerminalBackBeforeTheProcessDies) {
    struct Case {
        const char* term;
        int signal;
        ColourAnswers answers;
    };
    const Case cases[] = {
        {"xterm-256color", SIGSEGV, ColourAnswers::None},
        {"xterm-16color", SIGABRT, ColourAnswers::None},  // with a palette loaded
        {"xterm-16color", SIGSEGV, ColourAnswers::AtOnce},
        {"xterm", SIGBUS, ColourAnswers::AtOnce},  // loaded as the answers allow
        // The background answered after the first screen: the give-back made again.
        {"xterm-256color", SIGABRT, ColourAnswers::AtOnce},
    };
    // The user's theme, where the terminal answers.
    std::array<testsupport::Rgb, 16> theme = testsupport::kAnsiPalette;
    theme[4] = {0x81, 0xa2, 0xbe};
    const testsupport::Rgb themeBackground{0x1d, 0x1f, 0x21};
    for (const Case& c : cases) {
        const bool answered = c.answers == ColourAnswers::AtOnce;
        SCOPED_TRACE(std::string(c.term) + (answered ? ", answered" : ""));
        PtyOptions options;
        options.term = c.term;
        options.colourAnswers = c.answers;
        options.palette = theme;
        options.background = themeBackground;
        PtyTerminal pty(TERMINAL_CRASH_HELPER, {}, options);
        ASSERT_TRUE(pty.WaitForText(1, "waiting for the crash")) << pty.Screen();
        ASSERT_TRUE(pty.WaitQuiet());
        ASSERT_TRUE(pty.AltScreen());
        ASSERT_FALSE(pty.CursorVisible());
        ASSERT_EQ(pty.SlaveTermios().c_lflag & (ECHO | ICANON), 0U);
        if (answered) {
            const ColourScreen running(30, 80, pty.Output(),
                                       testsupport::TerminalStart{false, theme, themeBackground});
            EXPECT_EQ(running.Background(), (testsupport::Rgb{0, 0, 0})) << "black meanwhile";
        }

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
        const testsupport::TerminalStart start{false, answered ? theme : testsupport::kAnsiPalette,
                                               answered ? themeBackground : testsupport::Rgb{}};
        const ColourScreen end(30, 80, pty.Output(), start);
        for (std::size_t slot = 0; slot < theme.size(); ++slot)
            EXPECT_EQ(end.Entry(static_cast<int>(slot)), start.palette[slot]) << "slot " << slot;
        EXPECT_EQ(end.Background(), start.background);
        EXPECT_TRUE(end.PenForeground().isDefault);
        EXPECT_TRUE(end.PenBackground().isDefault);
    }
}

}  // namespace
