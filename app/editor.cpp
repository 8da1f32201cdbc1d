#include "app/editor.h"

#include "app/menus.h"

namespace app {
namespace {

using console::EndLine;
using console::MoveCursor;
using console::PrintInteger;
using console::PrintText;
using console::SetForeground;
using console::TextEquals;
using console::UpperCase;

// What both menus draw before their option lines: a clear screen, the two title lines,
// and bright white current for the options.
void DrawMenuHead(console::Console& console) {
    console::ClearScreen(console);
    MoveCursor(console, 1, 20);
    SetForeground(console, kGreen);
    PrintText(console, "Quorv's Vigil 2 eDItOr by Ashwight");
    EndLine(console);
    MoveCursor(console, 2, 21);
    SetForeground(console, kRed);
    PrintText(console, "Created for the ZT console group");
    EndLine(console);
    SetForeground(console, kWhite);
}

// What both menus draw after their option lines: the ninth option (the other menu), the
// quit line and the prompt. Leaves dark grey current.
void DrawMenuFoot(console::Console& console, std::string_view ninthOption) {
    MoveCursor(console, 11, kLeftColumn);
    PrintText(console, ninthOption);
    EndLine(console);
    MoveCursor(console, 11, kRightColumn);
    PrintText(console, "A. Quit");
    EndLine(console);
    MoveCursor(console, 18, 30);
    SetForeground(console, kDarkGrey);
    PrintText(console, "select a option (1-A)");
    EndLine(console);
}

// The eight value editors, one loop driven by this table. Each reprints the menu line that
// DrawMainMenu drew for its value, with the same label at the same place.
enum class Reprint { ItemLine, PartyLine };

struct ValueEditorEntry {
    std::string_view key;  // the main menu's key that opens it
    Reprint reprint;
    std::size_t index;  // of the item count or the party slot
    std::int16_t max;   // the value runs 0..max, with wrap-around
    std::int16_t row;
    std::string_view label;
};

constexpr std::array<ValueEditorEntry, 8> kValueEditors = {{
    {"1", Reprint::ItemLine, 0, save::kMaxItemCount, kOptionRows[0], kItemLabels[0]},
    {"2", Reprint::ItemLine, 1, save::kMaxItemCount, kOptionRows[1], kItemLabels[1]},
    {"3", Reprint::ItemLine, 2, save::kMaxItemCount, kOptionRows[2], kItemLabels[2]},
    {"4", Reprint::ItemLine, 3, save::kMaxItemCount, kOptionRows[3], kItemLabels[3]},
    {"5", Reprint::PartyLine, 0, save::kMaxPartySlot, kOptionRows[0], kPartyLabels[0]},
    {"6", Reprint::PartyLine, 1, save::kMaxPartySlot, kOptionRows[1], kPartyLabels[1]},
    {"7", Reprint::PartyLine, 2, save::kMaxPartySlot, kOptionRows[2], kPartyLabels[2]},
    {"8", Reprint::PartyLine, 3, save::kMaxPartySlot, kOptionRows[3], kPartyLabels[3]},
}};

// The keys "1".."8" of the level menu choose the character with that roster number.
constexpr std::array<std::string_view, 8> kCharacterKeys = {"1", "2", "3", "4", "5", "6", "7", "8"};

bool IsDownKey(const console::KeyString& key) {
    return TextEquals(key, "<") || TextEquals(key, ",");
}
bool IsUpKey(const console::KeyString& key) {
    return TextEquals(key, ">") || TextEquals(key, ".");
}
bool IsSpace(const console::KeyString& key) {
    return TextEquals(key, " ");
}

// One step of an editor: a down key lowers `value` and an up key raises it, wrapping to
// the other end once it passes low or high. Returns the changed flag: 1 for either key,
// else 0. The wrap acts only after a step, so a value above high stays until it changes.
std::int16_t StepValue(const console::KeyString& key, std::int16_t& value, std::int16_t low,
                       std::int16_t high) {
    if (IsDownKey(key)) {
        --value;
        if (value < low) value = high;
        return 1;
    }
    if (IsUpKey(key)) {
        ++value;
        if (value > high) value = low;
        return 1;
    }
    return 0;
}

std::int16_t& EditedValue(save::SaveRecord& record, const ValueEditorEntry& editor) {
    return editor.reprint == Reprint::ItemLine ? record.itemCount[editor.index]
                                               : record.partySlot[editor.index];
}

std::optional<Screen> MainMenu(Program& program) {
    ResolvePartyNames(program);
    DrawMainMenu(program);
    WaitForKey(program);
    ScreenState& screens = program.screens;
    for (std::size_t i = 0; i < kValueEditors.size(); ++i) {
        if (TextEquals(screens.keyString, kValueEditors[i].key)) {
            screens.valueEditor = i;
            return Screen::ValueEditor;
        }
    }
    if (TextEquals(screens.keyString, "9")) return Screen::LevelMenu;
    if (TextEquals(UpperCase(screens.keyString), "A")) return Screen::ExitPrompt;
    return Screen::MainMenu;
}

void ReprintValueLine(Program& program, const ValueEditorEntry& editor) {
    console::Console& console = program.console;
    switch (editor.reprint) {
        case Reprint::ItemLine:
            MoveCursor(console, editor.row, kLeftColumn);
            PrintText(console, editor.label);
            PrintInteger(console, program.record.itemCount[editor.index]);
            EndLine(console);
            return;
        case Reprint::PartyLine:
            ResolvePartyNames(program);
            MoveCursor(console, editor.row, kPartyBlankColumn);
            PrintText(console, kPartyBlank);
            EndLine(console);
            MoveCursor(console, editor.row, kRightColumn);
            PrintText(console, editor.label);
            PrintText(console, program.screens.partyNames[editor.index]);
            EndLine(console);
            return;
    }
}

// Works over the main menu, which stays on the screen; draws no colour of its own, so
// everything it prints shows in the dark grey the menu left current.
std::optional<Screen> ValueEditor(Program& program) {
    console::Console& console = program.console;
    ScreenState& screens = program.screens;
    const ValueEditorEntry& editor = kValueEditors[screens.valueEditor];
    std::int16_t& value = EditedValue(program.record, editor);
    MoveCursor(console, kChangeHelpRow, kChangeHelpColumn);
    PrintText(console, kChangeHelp);
    EndLine(console);
    MoveCursor(console, kFinishHelpRow, kFinishHelpColumn);
    PrintText(console, kFinishHelp);
    EndLine(console);
    for (;;) {
        WaitForKey(program);
        screens.changedFlag = StepValue(screens.keyString, value, 0, editor.max);
        if (IsSpace(screens.keyString)) return Screen::MainMenu;
        if (screens.changedFlag != 0) ReprintValueLine(program, editor);
    }
}

// A key the level menu does not know is ignored: nothing is redrawn.
std::optional<Screen> LevelMenu(Program& program) {
    DrawLevelMenu(program);
    ScreenState& screens = program.screens;
    for (;;) {
        screens.changedFlag = 0;
        WaitForKey(program);
        for (std::size_t i = 0; i < kCharacterKeys.size(); ++i) {
            if (TextEquals(screens.keyString, kCharacterKeys[i])) {
                screens.changedFlag = 1;
                screens.selectedCharacter = static_cast<std::int16_t>(i + 1);
            }
        }
        if (TextEquals(screens.keyString, "9")) return Screen::MainMenu;
        if (TextEquals(UpperCase(screens.keyString), "A")) return Screen::ExitPrompt;
        if (screens.changedFlag != 0) return Screen::LevelEditor;
    }
}

// Edits within 1..16; a level loaded above 16 shows and stays until it is changed.
std::optional<Screen> LevelEditor(Program& program) {
    console::Console& console = program.console;
    ScreenState& screens = program.screens;
    const auto character = static_cast<std::size_t>(screens.selectedCharacter - 1);
    std::int16_t& level = program.record.characterLevel[character];
    for (;;) {
        MoveCursor(console, kLevelEditorRow, kLevelEditorColumn);
        PrintText(console, screens.rosterNames[character]);
        PrintText(console, kNewLevelText);
        PrintInteger(console, level);
        EndLine(console);
        do {
            WaitForKey(program);
            screens.changedFlag =
                StepValue(screens.keyString, level, kMinEditedLevel, kMaxEditedLevel);
            if (IsSpace(screens.keyString)) return Screen::LevelMenu;
        } while (screens.changedFlag == 0);
    }
}

std::optional<Screen> ExitPrompt(Program& program) {
    console::Console& console = program.console;
    MoveCursor(console, kExitRow, kExitColumn);
    PrintText(console, kExitQuestion);
    EndLine(console);
    for (;;) {
        WaitForKey(program);
        const std::string answer = UpperCase(program.screens.keyString);
        if (TextEquals(answer, "Y")) {
            save::StoreSaveRecord(program.file, program.record);
            save::CloseSaveFile(program.file);
            return std::nullopt;
        }
        if (TextEquals(answer, "N")) return std::nullopt;
    }
}

}  // namespace

void ResolvePartyNames(Program& program) {
    ScreenState& screens = program.screens;
    for (std::size_t j = 0; j < kRosterNames.size(); ++j)
        screens.rosterNames[j] = kRosterNames[j];
    for (std::size_t i = 0; i < screens.partyNames.size(); ++i)
        for (std::size_t j = 0; j < screens.rosterNames.size(); ++j)
            if (program.record.partySlot[i] == static_cast<std::int16_t>(j))
                screens.partyNames[i] = screens.rosterNames[j];
}

void DrawMainMenu(Program& program) {
    console::Console& console = program.console;
    DrawMenuHead(console);
    for (std::size_t i = 0; i < kItemLabels.size(); ++i) {
        MoveCursor(console, kOptionRows[i], kLeftColumn);
        PrintText(console, kItemLabels[i]);
        PrintInteger(console, program.record.itemCount[i]);
        EndLine(console);
    }
    for (std::size_t i = 0; i < kPartyLabels.size(); ++i) {
        MoveCursor(console, kOptionRows[i], kRightColumn);
        PrintText(console, kPartyLabels[i]);
        PrintText(console, program.screens.partyNames[i]);
        EndLine(console);
    }
    DrawMenuFoot(console, "9. Level Menu");
}

void DrawLevelMenu(Program& program) {
    console::Console& console = program.console;
    DrawMenuHead(console);
    for (std::size_t i = 0; i < kLevelLabels.size(); ++i) {
        const std::size_t line = i % kOptionRows.size();
        MoveCursor(console, kOptionRows[line], i < kOptionRows.size() ? kLeftColumn : kRightColumn);
        PrintText(console, kLevelLabels[i]);
        PrintInteger(console, program.record.characterLevel[i]);
        EndLine(console);
    }
    DrawMenuFoot(console, "9. Main Menu");
}

void WaitForKey(Program& program) {
    console::KeyString& key = program.screens.keyString;
    key.clear();
    for (;;) {
        key = console::PollKey(program.console);
        if (!key.empty()) return;
        console::AwaitKey(program.console);
    }
}

std::optional<Screen> RunScreen(Program& program, Screen screen) {
    switch (screen) {
        case Screen::MainMenu:
            return MainMenu(program);
        case Screen::ValueEditor:
            return ValueEditor(program);
        case Screen::LevelMenu:
            return LevelMenu(program);
        case Screen::LevelEditor:
            return LevelEditor(program);
        case Screen::ExitPrompt:
            return ExitPrompt(program);
    }
    return std::nullopt;
}

void RunEditor(Program& program) {
    console::SetScreenMode(program.console, console::kScreenMode);
    save::OpenSaveFile(program.file);
    save::LoadSaveRecord(program.file, program.record);
    std::optional<Screen> screen = Screen::MainMenu;
    while (screen)
        screen = RunScreen(program, *screen);
}

}  // namespace app
