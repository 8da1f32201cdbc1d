#pragma once
// The fixed texts and places of every screen.
//
// The texts are the program's own wording, spellings and capitals included, and stay
// letter for letter as they are: "eDItOr", "select a option", "press spaze bar",
// "'z new lvl", "save settingz?", and "Zold" in the level menu beside "ZoLD!" in the
// roster, are meant so; they are not typing errors to correct. The tests hold them to
// it: tests/app/screens_test.cpp compares whole grids written out by hand, the end-to-end
// tests wait for these exact strings, and the window's golden pictures show them pixel
// for pixel.

#include <array>
#include <cstdint>
#include <string_view>

namespace app {

// Colours of the PC palette that the screens use.
constexpr std::int16_t kGreen = 2;
constexpr std::int16_t kRed = 4;
constexpr std::int16_t kDarkGrey = 8;
constexpr std::int16_t kWhite = 15;

// A text drawn at a fixed place.
struct PlacedText {
    std::int16_t row;
    std::int16_t column;
    std::string_view text;
};

// The head both menus draw: the title in green, the credit line in red.
constexpr PlacedText kTitle = {1, 20, "Quorv's Vigil 2 eDItOr by Ashwight"};
constexpr PlacedText kCredit = {2, 21, "Created for the ZT console group"};
// The foot both menus draw below their option lines: the ninth option leads to the other
// menu; then the quit line, and the prompt in dark grey.
constexpr std::int16_t kNinthOptionRow = 11;
constexpr std::string_view kLevelMenuOption = "9. Level Menu";
constexpr std::string_view kMainMenuOption = "9. Main Menu";
constexpr std::string_view kQuitOption = "A. Quit";
constexpr PlacedText kSelectPrompt = {18, 30, "select a option (1-A)"};

constexpr std::array<std::string_view, 8> kRosterNames = {"Hero", "Pit", "Lane", "Kyle",
                                                          "Jude", "Lee", "Lora", "ZoLD!"};

// The rows of the four option lines of each column of a menu.
constexpr std::array<std::int16_t, 4> kOptionRows = {3, 5, 7, 9};
constexpr std::int16_t kLeftColumn = 5;
constexpr std::int16_t kRightColumn = 45;

// Shared by the main menu and the editors that reprint one of its lines.
constexpr std::array<std::string_view, 4> kItemLabels = {
    "1. Large Potions :   ", "2. Fairy Tears   :   ", "3. Magic Bottles :   ",
    "4. Fairy Wings   :   "};
constexpr std::array<std::string_view, 4> kPartyLabels = {
    "5. Char #1  :   ", "6. Char #2  :   ", "7. Char #3  :   ", "8. Char #4  :   "};

// The lines of the level menu, by roster index. Not the roster names: the last is "Zold".
constexpr std::array<std::string_view, 8> kLevelLabels = {
    "1. Hero :   ", "2. Pit  :   ", "3. Lane :   ", "4. Kyle :   ",
    "5. Jude :   ", "6. Lee  :   ", "7. Lora :   ", "8. Zold :   "};

// The value editors' help lines, below the main menu.
constexpr PlacedText kChangeHelp = {22, 28, "< and > to change value"};
constexpr PlacedText kFinishHelp = {23, 25, "press spaze bar when finished"};

// A party reprint blanks columns 50..65 first: the old name stands from column 61 and is
// at most five characters long.
constexpr std::int16_t kPartyBlankColumn = 50;
constexpr std::string_view kPartyBlank = "                ";

// The level editor's line, below the level menu: the roster name, then this text.
constexpr std::string_view kNewLevelText = "'z new lvl = ";
constexpr std::int16_t kLevelEditorRow = 22;
constexpr std::int16_t kLevelEditorColumn = 20;
constexpr std::int16_t kMinEditedLevel = 1;
constexpr std::int16_t kMaxEditedLevel = 16;

// Stands over whatever screen is showing, the main menu or the level menu.
constexpr PlacedText kExitQuestion = {27, 20, "Exit...save settingz? (Y/N)  "};

}  // namespace app
