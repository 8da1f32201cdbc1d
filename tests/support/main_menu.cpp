/*
 * Waits for the menu's last line, then for quiet, and puts the screen into a failure's message.
 */
#include "tests/support/main_menu.h"

namespace testsupport {

::testing::AssertionResult WaitForMainMenu(PtyTerminal& pty) {
    if (!pty.WaitForText(18, "select a option (1-A)") || !pty.WaitQuiet())
        return ::testing::AssertionFailure() << "no main menu:\n" << pty.Screen();
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
