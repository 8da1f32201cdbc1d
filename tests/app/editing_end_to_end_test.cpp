// One editing session of the real program in a pseudo-terminal: an item, a party slot and
// a level changed, the answer "Y", and the save file compared byte for byte.

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/main_menu.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(EditingEndToEnd, ItemPartyAndLevelReachTheFileOnYes) {
    testsupport::TempDir dir;
    const std::vector<std::uint8_t> before = testsupport::SaveBytes(
        200, {{101, 3}, {116, 7}, {136, 0}, {143, 255}, {144, 0x5A}, {200, 0xA5}});
    testsupport::WriteBytes(dir.File("quorv2.sav"), before);

    testsupport::PtyOptions options;
    options.workingDirectory = dir.path;
    testsupport::PtyTerminal terminal(SAVEEDITOR_BINARY, {}, options);
    ASSERT_TRUE(testsupport::WaitForMainMenu(terminal));

    // Item 1 from 3 up to 5, shown in grey while the editor is open.
    terminal.Send("1>>");
    ASSERT_TRUE(terminal.WaitForText(3, "1. Large Potions :    5 ")) << terminal.Screen();
    EXPECT_EQ(terminal.ForegroundAt(3, 5), 8);
    EXPECT_EQ(terminal.ForegroundAt(3, 27), 8);
    EXPECT_TRUE(terminal.WaitForText(23, "press spaze bar when finished"));
    // Party slot 1 from ZoLD! up to Hero.
    terminal.Send(" 5.");
    ASSERT_TRUE(terminal.WaitForText(3, "5. Char #1  :   Hero ")) << terminal.Screen();
    // Zold's level from 256 down to 255, then back to the main menu.
    terminal.Send(" 98<");
    ASSERT_TRUE(terminal.WaitForText(22, "ZoLD!'z new lvl =  255 ")) << terminal.Screen();
    terminal.Send(" 9A");
    ASSERT_TRUE(terminal.WaitForText(27, "Exit...save settingz? (Y/N)")) << terminal.Screen();
    terminal.Send("Y");
    ASSERT_TRUE(terminal.WaitExit());
    EXPECT_EQ(terminal.ExitStatus(), 0);

    std::vector<std::uint8_t> expected = before;
    expected[100] = 5;
    expected[115] = 0;
    expected[142] = 254;
    // The other thirteen values are written back as they were loaded.
    for (const int position : {102, 103, 104, 117, 118, 119}) {
        expected[static_cast<std::size_t>(position - 1)] = position <= 104 ? 15 : 7;
    }
    for (int position = 137; position <= 142; ++position) {
        expected[static_cast<std::size_t>(position - 1)] = 0xEE;
    }
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")), expected);
}

}  // namespace
