// The screens through the real screen loop, driven by scripted keys on the virtual
// display, checked as whole grids: every character and every colour.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/save_layout.h"
#include "tests/support/scripted_run.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::CharactersOf;
using testsupport::ColoursOf;
using testsupport::Picture;
using testsupport::Put;
using testsupport::RunScripted;
using testsupport::ScriptedRun;
using testsupport::Text;

constexpr std::uint8_t kGreen = 2;
constexpr std::uint8_t kRed = 4;
constexpr std::uint8_t kGrey = 8;
constexpr std::uint8_t kWhite = 15;

void ExpectScreen(const ScriptedRun& run, const console::Grid& expected) {
    ASSERT_FALSE(run.error) << "run-time error " << run.error->code;
    const console::Grid& grid = run.program->console.grid;
    EXPECT_EQ(CharactersOf(grid), CharactersOf(expected));
    EXPECT_EQ(ColoursOf(grid), ColoursOf(expected));
}

// What both menus show around their option lines.
console::Grid MenuFrame(std::string_view ninthLine) {
    return Picture({
        {1, 20, "Quorv's Vigil 2 eDItOr by Ashwight", kGreen},
        {2, 21, "Created for the ZT console group", kRed},
        {11, 5, ninthLine, kWhite},
        {11, 45, "A. Quit", kWhite},
        {18, 30, "select a option (1-A)", kGrey},
    });
}

// The main menu of a record whose values show as these texts.
console::Grid MainMenu(const std::array<std::string, 4>& counts,
                       const std::array<std::string, 4>& names) {
    console::Grid grid = MenuFrame("9. Level Menu");
    constexpr std::array<std::string_view, 4> kItems = {
        "1. Large Potions :   ", "2. Fairy Tears   :   ", "3. Magic Bottles :   ",
        "4. Fairy Wings   :   "};
    for (int i = 0; i < 4; ++i) {
        const int row = 3 + 2 * i;
        Put(grid, {row, 5, kItems[static_cast<std::size_t>(i)], kWhite});
        Put(grid, {row, 26, counts[static_cast<std::size_t>(i)], kWhite});
        const std::string label = "5. Char #1  :   " + names[static_cast<std::size_t>(i)];
        std::string text = label;
        text[0] = static_cast<char>('5' + i);
        text[9] = static_cast<char>('1' + i);
        Put(grid, {row, 45, text, kWhite});
    }
    return grid;
}

void PutHelpLines(console::Grid& grid) {
    Put(grid, {22, 28, "< and > to change value", kGrey});
    Put(grid, {23, 25, "press spaze bar when finished", kGrey});
}

// Item counts 3, 0, 15, 7; party Hero, Pit, Lane, ZoLD!; levels 1..8.
const std::vector<std::uint8_t> kSample = testsupport::SaveBytes(150, {{101, 3},
                                                                       {102, 0},
                                                                       {103, 15},
                                                                       {104, 7},
                                                                       {116, 0},
                                                                       {117, 1},
                                                                       {118, 2},
                                                                       {119, 7},
                                                                       {136, 0},
                                                                       {137, 1},
                                                                       {138, 2},
                                                                       {139, 3},
                                                                       {140, 4},
                                                                       {141, 5},
                                                                       {142, 6},
                                                                       {143, 7}});
const std::array<std::string, 4> kSampleCounts = {" 3 ", " 0 ", " 15 ", " 7 "};
const std::array<std::string, 4> kSampleNames = {"Hero", "Pit", "Lane", "ZoLD!"};

struct ScreensTest : ::testing::Test {
    ScriptedRun Run(std::string_view keys, const std::vector<std::uint8_t>& save = kSample,
                    testsupport::Output output = testsupport::Output::Grid) {
        testsupport::WriteBytes(dir.File("quorv2.sav"), save);
        return RunScripted(dir.path, keys, output);
    }
    std::vector<std::uint8_t> SavedBytes() const {
        return testsupport::ReadBytes(dir.File("quorv2.sav"));
    }
    testsupport::TempDir dir;
};

TEST_F(ScreensTest, MainMenuShowsTheLoadedValues) {
    ExpectScreen(Run(""), MainMenu(kSampleCounts, kSampleNames));
}

// The number of times `text` occurs in `in`.
std::size_t Occurrences(std::string_view in, std::string_view text) {
    std::size_t count = 0;
    for (auto at = in.find(text); at != std::string_view::npos; at = in.find(text, at + 1))
        ++count;
    return count;
}

TEST_F(ScreensTest, KeysTheMainMenuDoesNotListRedrawItWithoutOpeningAnything) {
    // An edit shown in grey, then the space bar and seven keys no screen of the menu knows,
    // a NUL among them: ten keys in all.
    constexpr std::string_view kKeys("1> zN\x1B\r\0b0", 10);
    ExpectScreen(Run(kKeys), MainMenu({" 4 ", " 0 ", " 15 ", " 7 "}, kSampleNames));
    // Each of the seven draws the whole menu again, after the first drawing and the one
    // the space bar makes; a key that opened an editor would print its help line.
    const ScriptedRun printed = Run(kKeys, kSample, testsupport::Output::Stream);
    EXPECT_EQ(Occurrences(printed.stream, "select a option (1-A)"), 2U + 7U) << printed.stream;
    EXPECT_EQ(Occurrences(printed.stream, "< and > to change value"), 1U) << printed.stream;
}

TEST_F(ScreensTest, ItemEditorPrintsItsHelpAndReprintsOnlyItsLineInGrey) {
    console::Grid expected = MainMenu(kSampleCounts, kSampleNames);
    PutHelpLines(expected);
    ExpectScreen(Run("3"), expected);

    // 15 wraps to 0; the line is printed again in grey, the others keep their white.
    // The white blank after the old " 15 " stays as it was.
    Put(expected, {7, 5, "3. Magic Bottles :    0 ", kGrey});
    ExpectScreen(Run("3>"), expected);
}

TEST_F(ScreensTest, ValueEditorsWrapInBothDirections) {
    struct Case {
        const char* keys;
        int row;
        int column;
        std::string_view shown;
    };
    const Case cases[] = {
        {"2<", 5, 5, "2. Fairy Tears   :    15 "},         // 0 down to 15
        {"2,", 5, 5, "2. Fairy Tears   :    15 "},         // the other down key
        {"3.", 7, 5, "3. Magic Bottles :    0 "},          // 15 up to 0
        {"4<<<<<<<<", 9, 5, "4. Fairy Wings   :    15 "},  // 7 down through 0 to 15
        {"5<", 3, 45, "5. Char #1  :   ZoLD!"},            // 0 down to 7
        {"8>", 9, 45, "8. Char #4  :   Hero"},             // 7 up to 0
        {"6..", 5, 45, "6. Char #2  :   Kyle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const ScriptedRun run = Run(c.keys);
        const auto& row = run.program->console.grid[static_cast<std::size_t>(c.row - 1)];
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            const console::Cell& cell = row[static_cast<std::size_t>(c.column - 1) + i];
            EXPECT_EQ(cell.character, c.shown[i]) << "column " << c.column + int(i);
            EXPECT_EQ(cell.colour, c.shown[i] == ' ' ? cell.colour : kGrey);
        }
    }
}

TEST_F(ScreensTest, PartyReprintLeavesNoTraceOfALongerName) {
    console::Grid expected = MainMenu(kSampleCounts, kSampleNames);
    PutHelpLines(expected);
    // ZoLD! becomes Hero: the blanking covers columns 50..65, in grey.
    Put(expected, {9, 50, "                ", kGrey});
    Put(expected, {9, 45, "8. Char #4  :   Hero", kGrey});
    ExpectScreen(Run("8>"), expected);
}

TEST_F(ScreensTest, SpaceBarRedrawsTheWholeMainMenuWithTheNewValues) {
    ExpectScreen(Run("1>>> 5<<<<<<< "),
                 MainMenu({" 6 ", " 0 ", " 15 ", " 7 "}, {"Pit", "Pit", "Lane", "ZoLD!"}));
}

TEST_F(ScreensTest, OtherKeysInAValueEditorDrawNothing) {
    console::Grid expected = MainMenu(kSampleCounts, kSampleNames);
    PutHelpLines(expected);
    ExpectScreen(Run("1123456789Aa\r\x1B\x08z"), expected);
    EXPECT_EQ(SavedBytes(), kSample);
}

console::Grid LevelMenu(const std::array<std::string, 8>& levels) {
    console::Grid grid = MenuFrame("9. Main Menu");
    constexpr std::array<std::string_view, 8> kLabels = {
        "1. Hero :   ", "2. Pit  :   ", "3. Lane :   ", "4. Kyle :   ",
        "5. Jude :   ", "6. Lee  :   ", "7. Lora :   ", "8. Zold :   "};
    for (std::size_t i = 0; i < 8; ++i) {
        const int row = 3 + 2 * static_cast<int>(i % 4);
        const int column = i < 4 ? 5 : 45;
        Put(grid, {row, column, kLabels[i], kWhite});
        Put(grid, {row, column + 12, levels[i], kWhite});
    }
    return grid;
}

const std::array<std::string, 8> kSampleLevels = {" 1 ", " 2 ", " 3 ", " 4 ",
                                                  " 5 ", " 6 ", " 7 ", " 8 "};

TEST_F(ScreensTest, LevelMenuAndItsEditor) {
    console::Grid expected = LevelMenu(kSampleLevels);
    ExpectScreen(Run("9"), expected);
    // Keys the level menu does not know draw nothing.
    ExpectScreen(Run("90bZ\r\x1B\x7F "), expected);

    Put(expected, {22, 20, "ZoLD!'z new lvl =  8 ", kGrey});
    ExpectScreen(Run("98"), expected);
    // A change prints the line again; digits do not choose another character.
    Put(expected, {22, 20, "ZoLD!'z new lvl =  10 ", kGrey});
    ExpectScreen(Run("98>1>A"), expected);

    // The space bar lists the new level; the editor's line is gone.
    std::array<std::string, 8> levels = kSampleLevels;
    levels[7] = " 10 ";
    ExpectScreen(Run("98>> "), LevelMenu(levels));
    // "9" goes back to the main menu, drawn afresh.
    ExpectScreen(Run("98>> 9"), MainMenu(kSampleCounts, kSampleNames));
}

TEST_F(ScreensTest, LevelEditorWrapsWithinOneToSixteen) {
    struct Case {
        std::uint8_t byte;  // the stored level - 1
        const char* keys;
        std::string_view shown;
    };
    const Case cases[] = {
        {0, "1<", "Hero'z new lvl =  16 "},
        {15, "1>", "Hero'z new lvl =  1  "},
        {15, "1,", "Hero'z new lvl =  15 "},
        {39, "1", "Hero'z new lvl =  40 "},
        {39, "1<", "Hero'z new lvl =  39 "},
        {39, "1.", "Hero'z new lvl =  1  "},
        {255, "1", "Hero'z new lvl =  256 "},
        {255, "1>", "Hero'z new lvl =  1 6 "},  // row 22 is not cleared first,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys + std::string(" from byte ") + std::to_string(c.byte));
        const ScriptedRun run =
            Run(std::string("9") + c.keys, testsupport::SaveBytes(143, {{136, c.byte}}));
        std::string shown;
        for (std::size_t i = 0; i < c.shown.size(); ++i)
            shown += run.program->console.grid[21][19 + i].character;
        EXPECT_EQ(shown, c.shown);
    }
    // Listed as loaded: 256 in the level menu.
    std::vector<std::uint8_t> save(143, 0);
    save[135] = 255;
    const ScriptedRun run = Run("9", save);
    std::array<std::string, 8> levels;
    levels.fill(" 1 ");
    levels[0] = " 256 ";
    ExpectScreen(run, LevelMenu(levels));
}

TEST_F(ScreensTest, ExitPromptStandsOverTheScreenBeneathAndIgnoresOtherKeys) {
    console::Grid expected = MainMenu(kSampleCounts, kSampleNames);
    Put(expected, {27, 20, "Exit...save settingz? (Y/N)  ", kGrey});
    const ScriptedRun fromMain =
        Run("a\r\x1B"
            "1Aq");
    ExpectScreen(fromMain, expected);
    EXPECT_FALSE(fromMain.finished);

    expected = LevelMenu(kSampleLevels);
    Put(expected, {27, 20, "Exit...save settingz? (Y/N)  ", kGrey});
    ExpectScreen(Run("9A"), expected);
}

// Keys that the screen showing does not know print nothing, not even a drawing that would
// leave the grid as it was, and leave the screen and its argument as they were: the key
// after them acts as it would have at once. Checked on the text stream, where a drawing
// made twice shows twice.
TEST_F(ScreensTest, KeysAScreenDoesNotKnowPrintNothingAndChangeNothing) {
    struct Case {
        const char* screen;
        const char* opening;  // the keys that open it
        std::string_view ignored;
        const char* probe;  // a key it acts on, which prints what its argument decides
    };
    constexpr std::string_view kDigitsAndMore("0123456789Aa\r\x1B\x7Fz\0", 17);
    const Case cases[] = {
        {"item editor", "3", kDigitsAndMore, ">"},
        {"party editor", "7", kDigitsAndMore, "<"},
        {"level menu", "9", std::string_view("0bZq\r\x1B\x7F<>.,\0", 12), "3"},
        {"level editor", "96", kDigitsAndMore, ">"},
        {"exit prompt", "1> A", "\r\x1Bq1 9<>", "n"},
        {"exit prompt over the level menu", "9A", "\r\x1Bq1 9<>", "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const std::string opening = c.opening;
        const ScriptedRun direct = Run(opening + c.probe, kSample, testsupport::Output::Stream);
        const ScriptedRun ignoring =
            Run(opening + std::string(c.ignored) + c.probe, kSample, testsupport::Output::Stream);
        EXPECT_EQ(ignoring.stream, direct.stream);
        EXPECT_EQ(ignoring.finished, direct.finished);
        // The probe printed something, or ended the run.
        EXPECT_TRUE(direct.finished ||
                    direct.stream != Run(opening, kSample, testsupport::Output::Stream).stream);
    }
}

// Keys, and the sixteen bytes expected after "Y", with every other byte as before.
TEST_F(ScreensTest, EditsReachTheFileOnlyOnYes) {
    struct Case {
        const char* name;
        const char* keys;
        testsupport::SixteenBytes stored;
    };
    const Case cases[] = {
        {"no edits", "Ay", {3, 0, 15, 7, 0, 1, 2, 7, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"lower-case answer", "ay", {3, 0, 15, 7, 0, 1, 2, 7, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"every item", "1> 2< 3> 4<<< AY", {4, 15, 0, 4, 0, 1, 2, 7, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"party slots", "5<< 6. 8> aY", {3, 0, 15, 7, 6, 2, 2, 0, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"levels", "91< 8>>> 3, 9AY", {3, 0, 15, 7, 0, 1, 2, 7, 15, 1, 1, 3, 4, 5, 6, 10}},
        {"answer from the level menu",
         "94.... AY",
         {3, 0, 15, 7, 0, 1, 2, 7, 0, 1, 2, 7, 4, 5, 6, 7}},
        {"prompt ignores other keys",
         "1> A\rxq1Y",
         {4, 0, 15, 7, 0, 1, 2, 7, 0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptedRun run = Run(c.keys);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(SavedBytes(), testsupport::Stored(kSample, c.stored));
    }
}

TEST_F(ScreensTest, NoAndTheEndOfTheKeysWriteNothing) {
    for (const char* keys : {"1>>> 5< 98> 9An", "1>>> 5< 98> 9A", "1>>>", ""}) {
        SCOPED_TRACE(keys);
        Run(keys);
        EXPECT_EQ(SavedBytes(), kSample);
    }
}

}  // namespace
