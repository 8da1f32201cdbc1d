#pragma once
// The fixed texts and places of the menus.

#include <array>
#include <cstdint>
#include <string_view>

namespace app {

constexpr std::array<std::string_view, 8> kRosterNames = {"Hero", "Pit",  "Lane", "Kyle",
                                                         "Jude", "Lee",  "Lora", "ZoLD!"};

// The rows of the four option lines of each column of a menu.
constexpr std::array<std::int16_t, 4> kOptionRows = {3, 5, 7, 9};
constexpr std::int16_t kLeftColumn = 5;
constexpr std::int16_t kRightColumn = 45;

// Shared by the main menu and the editors that reprint one of its lines.
constexpr std::array<std::string_view, 4> kItemLabels = {
    "1. Large Potions :   ", "2. Fairy Tears   :   ", "3. Magic Bottles :   ",
    "4. Fairy Wings   :   "};
constexpr std::array<std::string_view, 4> kPartyLabels = {"5. Char #1  :   ", "6. Char #2  :   ",
                                                          "7. Char #3  :   ", "8. Char #4  :   "};

constexpr std::string_view kExitQuestion = "Exit...save settingz? (Y/N)  ";
constexpr std::int16_t kExitRow = 27;
constexpr std::int16_t kExitColumn = 20;

// Colours of the PC palette that the screens use.
constexpr std::int16_t kGreen = 2;
constexpr std::int16_t kRed = 4;
constexpr std::int16_t kDarkGrey = 8;
constexpr std::int16_t kWhite = 15;

}  // namespace app
