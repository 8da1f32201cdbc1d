#pragma once
// The editor's first screen, as the tests that run the real program wait for it.

#include <gtest/gtest.h>

#include "tests/support/pty_terminal.h"

namespace testsupport {

// Waits until the editor in `pty` shows its main menu: its last line drawn ("select a
// option (1-A)" on row 18), then nothing more for a moment, so that the whole frame is
// there. On failure, the message shows the screen as it was.
::testing::AssertionResult WaitForMainMenu(PtyTerminal& pty);

}  // namespace testsupport
