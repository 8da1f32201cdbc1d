// saveeditor.exe under wine: a session at its console compared screen by screen, cell by
// cell and colour by colour, with what the shared code draws for the same keys (the
// scripted run of the Linux build); the keys of the console's keyboard; redirected
// streams; the rows of the failure table that wine can produce.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/grid.h"
#include "tests/support/save_layout.h"
#include "tests/support/scripted_run.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/wine_session.h"

namespace {

using testsupport::ConsoleDriver;

// The screen the shared code draws after `keys`, as the driver reads a console: each
// character as shown, and a blank's colour as '.', since it does not show.
std::string ExpectedScreen(const std::vector<std::uint8_t>& save, const std::string& keys) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), save);
    const testsupport::ScriptedRun run = testsupport::RunScripted(dir.path, keys);
    console::Grid grid = run.program->console.grid;
    for (auto& row : grid)
        for (console::Cell& cell : row) {
            cell.character = console::ShownCharacter(cell.character);
            if (cell.character == ' ') cell.colour = 0;
        }
    return testsupport::CharactersOf(grid) + testsupport::ColoursOf(grid);
}

class WindowsConsole : public testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = testsupport::WhyNoWine(); !why.empty()) GTEST_SKIP() << why;
        server_.emplace();
    }
    std::optional<testsupport::WineServer> server_;
};

const std::vector<std::uint8_t> kSave = testsupport::SaveBytes(
    200, {{101, 3}, {116, 7}, {136, 0}, {143, 255}, {144, 0x5A}, {200, 0xA5}});

TEST_F(WindowsConsole, EveryScreenOfASessionIsTheSharedCodesAndYesStores) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
    ConsoleDriver driver;
    ASSERT_TRUE(driver.Start(dir.path));
    // The main menu, an item, a party slot, a level, the level menu, the exit prompt.
    std::string keys;
    for (const std::string step : {"", "1>>", " 5.", " 98<", " 9", "A"}) {
        keys += step;
        driver.Type(step);
        const std::string expected = ExpectedScreen(kSave, keys);
        EXPECT_EQ(driver.WaitForScreen(expected), expected) << "after the keys \"" << keys << "\"";
    }
    // While it runs: the cursor hidden, the input's processing off (Ctrl+C a key), the
    // PC's code page.
    const std::string running = driver.Command("info");
    EXPECT_NE(running.find("cursor 0"), std::string::npos) << running;
    EXPECT_NE(running.find("input 80 "), std::string::npos) << running;
    EXPECT_NE(running.find("codepage 437"), std::string::npos) << running;
    driver.Type("Y");
    EXPECT_EQ(driver.WaitExit(), 0);

    std::vector<std::uint8_t> expected = kSave;
    expected[100] = 5;
    expected[115] = 0;
    expected[142] = 254;
    for (const int position : {102, 103, 104, 117, 118, 119})
        expected[static_cast<std::size_t>(position - 1)] = position <= 104 ? 15 : 7;
    for (int position = 137; position <= 142; ++position)
        expected[static_cast<std::size_t>(position - 1)] = 0xEE;
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")), expected);
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.bak")), kSave);

    // The console as found: the cursor shown, the input's modes back, the screen blank.
    const std::string after = driver.Command("info");
    EXPECT_NE(after.find("cursor 1 at 0,0"), std::string::npos) << after;
    EXPECT_EQ(after.find("input 80 "), std::string::npos) << after;
    EXPECT_EQ(driver.Screen().find_first_not_of(" .\n"), std::string::npos);
}

// Keys that the screens must not take for a digit, a letter or a line: each pressed at
// the main menu and then at the item editor, where the one after it shows whether it
// acted.
struct KeyCase {
    const char* name;
    unsigned virtualKey;
    unsigned state;  // the console's control key state
    unsigned character;
    unsigned scan;
};
constexpr std::array<KeyCase, 7> kInertKeys = {{
    {"Ctrl+C", 'C', 0x0008, 0x03, 0x2E},
    {"Alt+1", '1', 0x0002, '1', 0x02},
    {"Alt+Q", 'Q', 0x0002, 'q', 0x10},
    {"F1", 0x70, 0, 0, 0x3B},
    {"Up", 0x26, 0x0100, 0, 0x48},
    {"Ctrl+Up", 0x26, 0x0108, 0, 0x48},
    {"Shift+Tab", 0x09, 0x0010, '\t', 0x0F},
}};

TEST_F(WindowsConsole, KeysWithoutACharacterActAsNoneAndTheKeypadTypesDigits) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
    ConsoleDriver driver;
    ASSERT_TRUE(driver.Start(dir.path));
    const std::string menu = ExpectedScreen(kSave, "");
    ASSERT_EQ(driver.WaitForScreen(menu), menu);
    for (const KeyCase& key : kInertKeys) {
        driver.Command("key " + std::to_string(key.virtualKey) + " " + std::to_string(key.state) +
                       " " + std::to_string(key.character) + " " + std::to_string(key.scan));
    }
    // The keypad's 1 with Num Lock, then '>': had any key above acted, the screen would
    // differ (another editor open, or the program ended).
    driver.Command("key 97 32 49 79");
    driver.Type(">");
    const std::string item = ExpectedScreen(kSave, "1>");
    EXPECT_EQ(driver.WaitForScreen(item), item);
    driver.Type(" AN");
    EXPECT_EQ(driver.WaitExit(), 0);
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")), kSave);
}

TEST_F(WindowsConsole, KeysFromAFileAndTextToAFileAsOnLinux) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
    testsupport::TempDir expectedDir;
    testsupport::WriteBytes(expectedDir.File("quorv2.sav"), kSave);
    const std::string keys = "1>>> AY";
    const testsupport::ScriptedRun expected =
        testsupport::RunScripted(expectedDir.path, keys, testsupport::Output::Stream);
    std::FILE* input = std::fopen(dir.File("keys").c_str(), "wb");
    ASSERT_NE(input, nullptr);
    std::fputs(keys.c_str(), input);
    std::fclose(input);
    EXPECT_EQ(testsupport::RunRedirected(dir.path, "", dir.File("keys"), dir.File("out")), 0);
    EXPECT_EQ(testsupport::ReadText(dir.File("out")), expected.stream);
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")),
              testsupport::ReadBytes(expectedDir.File("quorv2.sav")));
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.bak")), kSave);
}

TEST_F(WindowsConsole, EveryKeyEventOfTheTableGivesItsKeys) {
    const std::string output = ::testing::TempDir() + "console_keys_test.out";
    const int status =
        std::system(("WINEPREFIX='" + std::string(std::getenv("SAVEEDITOR_WINEPREFIX")) +
                     "' WINEDEBUG=-all wine '" + std::getenv("SAVEEDITOR_WINDOWS_BUILD") +
                     "/console_keys_test.exe' >'" + output + "' 2>&1")
                        .c_str());
    EXPECT_EQ(status, 0) << testsupport::ReadText(output);
    EXPECT_NE(testsupport::ReadText(output).find(" rows, 0 going otherwise"), std::string::npos)
        << testsupport::ReadText(output);
}

// Standard output to a file while the keys come from the console: the text goes to the
// file, and nothing of the screens is drawn on the console.
TEST_F(WindowsConsole, KeysFromTheConsoleAndTextToAFile) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
    testsupport::TempDir expectedDir;
    testsupport::WriteBytes(expectedDir.File("quorv2.sav"), kSave);
    const std::string keys = "1>> AY";
    const testsupport::ScriptedRun expected =
        testsupport::RunScripted(expectedDir.path, keys, testsupport::Output::Stream);
    ConsoleDriver driver;
    ASSERT_TRUE(driver.Start(dir.path, "", dir.File("out")));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    driver.Type(keys.substr(0, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(driver.Screen().find_first_not_of(" .\n"), std::string::npos) << driver.Screen();
    driver.Type(keys.substr(3));
    EXPECT_EQ(driver.WaitExit(), 0);
    EXPECT_EQ(testsupport::ReadText(dir.File("out")), expected.stream);
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")),
              testsupport::ReadBytes(expectedDir.File("quorv2.sav")));
}

// The failure table's rows that wine gives as Windows would, with both streams redirected:
// the status, the save as it was, no backup.
TEST_F(WindowsConsole, FailureTableRows) {
    {
        // As on Linux: a save named as a file must exist, and nothing is created.
        SCOPED_TRACE("a save in a folder that does not exist: 53 File not found");
        testsupport::TempDir dir;
        testsupport::WriteBytes(dir.File("keys"), {});
        EXPECT_EQ(testsupport::RunRedirected(
                      dir.path, "'" + testsupport::WinePath(dir.File("gone/quorv2.sav")) + "'",
                      dir.File("keys"), dir.File("out")),
                  53);
        EXPECT_FALSE(testsupport::Exists(dir.File("gone")));
    }
    if (geteuid() == 0) {
        std::puts("The read-only save's row is not checked: wine run by root ignores file modes.");
    } else {
        SCOPED_TRACE("a read-only save: 75 Path/File access error at Y, nothing written");
        testsupport::TempDir dir;
        testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
        chmod(dir.File("quorv2.sav").c_str(), 0444);
        testsupport::WriteBytes(dir.File("keys"), {'1', '>', ' ', 'A', 'Y'});
        EXPECT_EQ(testsupport::RunRedirected(dir.path, "", dir.File("keys"), dir.File("out")), 75);
        EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")), kSave);
        EXPECT_FALSE(testsupport::Exists(dir.File("quorv2.bak")));
    }
}

TEST_F(WindowsConsole, ASecondEditorIsRefusedAndReadsAndWritesNothing) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
    ConsoleDriver driver;
    ASSERT_TRUE(driver.Start(dir.path));
    const std::string menu = ExpectedScreen(kSave, "");
    ASSERT_EQ(driver.WaitForScreen(menu), menu);
    testsupport::WriteBytes(dir.File("keys"), {'1', '>', ' ', 'A', 'Y'});
    EXPECT_EQ(testsupport::RunRedirected(dir.path, "", dir.File("keys"), dir.File("out")), 70);
    EXPECT_NE(testsupport::ReadText(dir.File("out")).find("Permission denied"), std::string::npos);
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")), kSave);
    // The first goes on, and stores.
    driver.Type("1> AY");
    EXPECT_EQ(driver.WaitExit(), 0);
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav"))[100], 4);
}

// A program that opens the save with no share mode keeps every other out of it: the open
// fails with a sharing violation.
TEST_F(WindowsConsole, ASaveThatAnotherProgramKeepsToItselfIsPermissionDenied) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
    ConsoleDriver driver;
    ASSERT_EQ(driver.Command("hold " + testsupport::WinePath(dir.File("quorv2.sav"))), "held");
    testsupport::WriteBytes(dir.File("keys"), {'1', '>', ' ', 'A', 'Y'});
    const std::string why = dir.File("why");
    EXPECT_EQ(testsupport::RunRedirected(dir.path, "", dir.File("keys"), dir.File("out"), why), 70);
    EXPECT_NE(testsupport::ReadText(dir.File("out")).find("Permission denied"), std::string::npos);
    // Why, in words.
    EXPECT_EQ(testsupport::ReadText(why),
              "saveeditor: cannot open quorv2.sav: The file is in use by another program\n");
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")), kSave);
    EXPECT_FALSE(testsupport::Exists(dir.File("quorv2.bak")));
}

TEST_F(WindowsConsole, ASaveReplacedBeforeYesIsNotWritten) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
    ConsoleDriver driver;
    ASSERT_TRUE(driver.Start(dir.path));
    driver.Type("1> A");
    const std::string prompt = ExpectedScreen(kSave, "1> A");
    ASSERT_EQ(driver.WaitForScreen(prompt), prompt);
    // The game writes a new save and renames it over the old one.
    const std::vector<std::uint8_t> replacement = testsupport::SaveBytes(200, {{101, 9}});
    testsupport::WriteBytes(dir.File("new.sav"), replacement);
    ASSERT_EQ(std::rename(dir.File("new.sav").c_str(), dir.File("quorv2.sav").c_str()), 0);
    driver.Type("Y");
    // The report at the console's cursor, and the wait for a key after it.
    const std::string report = driver.WaitForText("Hit any key to return to system");
    EXPECT_NE(report.find("Path/File access error in module "), std::string::npos) << report;
    EXPECT_EQ(driver.WaitExit(std::chrono::milliseconds(500)), -1);
    driver.Type(" ");
    EXPECT_EQ(driver.WaitExit(), 75);
    // The console as found after the error too.
    const std::string after = driver.Command("info");
    EXPECT_NE(after.find("cursor 1"), std::string::npos) << after;
    EXPECT_EQ(after.find("input 80 "), std::string::npos) << after;
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")), replacement);
    EXPECT_FALSE(testsupport::Exists(dir.File("quorv2.bak")));
}

}  // namespace
