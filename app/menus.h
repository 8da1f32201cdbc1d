#pragma once
// The fixed texts and places of the menus.

#include <array>
#include <cstdint>
#include <string_view>

namespace app {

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
constexpr std::string_view kChangeHelp = "< and > to change value";
constexpr std::int16_t kChangeHelpRow = 22;
constexpr std::int16_t kChangeHelpColumn = 28;
constexpr std::string_view kFinishHelp = "press spaze bar when finished";
constexpr std::int16_t kFinishHelpRow = 23;
constexpr std::int16_t kFinishHelpColumn = 25;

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

constexpr std::string_view kExitQuestion = "Exit...save settingz? (Y/N)  ";
constexpr std::int16_t kExitRow = 27;
constexpr std::int16_t kExitColumn = 20;

// Colours of the PC palette that the screens use.
constexpr std::int16_t kGreen = 2;
constexpr std::int16_t kRed = 4;
constexpr std::int16_t kDarkGrey = 8;
constexpr std::int16_t kWhite = 15;

}  // namespace app
