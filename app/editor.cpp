#include "app/editor.h"

#include <array>
#include <optional>
#include <string_view>

#include "app/menus.h"

namespace app {
namespace {

using console::Console;
using console::EndLine;
using console::KeyString;
using console::MoveCursor;
using console::PrintInteger;
using console::PrintText;
using console::SetForeground;
using console::TextEquals;
using console::UpperCase;

void PrintAt(Console& console, const PlacedText& placed) {
    MoveCursor(console, placed.row, placed.column);
    PrintText(console, placed.text);
    EndLine(console);
}

// The keys that both menus know besides their own: "9" opens the other menu, and "A" or
// "a" the exit prompt. Compared after each menu's own keys.
struct SharedMenuKey {
    std::string_view key;
    bool anyCase;  // compared after upper-casing
    Screen fromMainMenu;
    Screen fromLevelMenu;
};
constexpr std::array<SharedMenuKey, 2> kSharedMenuKeys = {{
    {"9", false, Screen::LevelMenu, Screen::MainMenu},
    {"A", true, Screen::ExitPrompt, Screen::ExitPrompt},
}};

std::optional<Screen> SharedKeyNext(const KeyString& key, Screen menu) {
    for (const SharedMenuKey& shared : kSharedMenuKeys) {
        const bool matches =
            shared.anyCase ? TextEquals(UpperCase(key), shared.key) : TextEquals(key, shared.key);
        if (matches) return menu == Screen::MainMenu ? shared.fromMainMenu : shared.fromLevelMenu;
    }
    return std::nullopt;
}

// What both menus draw before their option lines: a clear screen, the two title lines,
// and bright white current for the options.
void DrawMenuHead(Console& console) {
    console::ClearScreen(console);
    MoveCursor(console, kTitle.row, kTitle.column);
    SetForeground(console, kGreen);
    PrintText(console, kTitle.text);
    EndLine(console);
    MoveCursor(console, kCredit.row, kCredit.column);
    SetForeground(console, kRed);
    PrintText(console, kCredit.text);
    EndLine(console);
    SetForeground(console, kWhite);
}

// What both menus draw after their option lines: the ninth option (the other menu), the
// quit line and the prompt. Leaves dark grey current.
void DrawMenuFoot(Console& console, std::string_view ninthOption) {
    PrintAt(console, {kNinthOptionRow, kLeftColumn, ninthOption});
    PrintAt(console, {kNinthOptionRow, kRightColumn, kQuitOption});
    MoveCursor(console, kSelectPrompt.row, kSelectPrompt.column);
    SetForeground(console, kDarkGrey);
    PrintText(console, kSelectPrompt.text);
    EndLine(console);
}

// The eight value editors, one loop driven by this table. Each reprints the menu line that
// DrawMainMenu drew for its value, with the same label at the same place.
enum class ValueKind { ItemCount, PartySlot };

struct ValueEditorEntry {
    std::string_view key;  // the main menu's key that opens it
    ValueKind kind;
    std::size_t index;  // of the item count or the party slot
    std::int16_t max;   // the value runs 0..max, with wrap-around
    std::int16_t row;
    std::string_view label;
};

constexpr std::array<ValueEditorEntry, 8> kValueEditors = {{
    {"1", ValueKind::ItemCount, 0, save::kMaxItemCount, kOptionRows[0], kItemLabels[0]},
    {"2", ValueKind::ItemCount, 1, save::kMaxItemCount, kOptionRows[1], kItemLabels[1]},
    {"3", ValueKind::ItemCount, 2, save::kMaxItemCount, kOptionRows[2], kItemLabels[2]},
    {"4", ValueKind::ItemCount, 3, save::kMaxItemCount, kOptionRows[3], kItemLabels[3]},
    {"5", ValueKind::PartySlot, 0, save::kMaxPartySlot, kOptionRows[0], kPartyLabels[0]},
    {"6", ValueKind::PartySlot, 1, save::kMaxPartySlot, kOptionRows[1], kPartyLabels[1]},
    {"7", ValueKind::PartySlot, 2, save::kMaxPartySlot, kOptionRows[2], kPartyLabels[2]},
    {"8", ValueKind::PartySlot, 3, save::kMaxPartySlot, kOptionRows[3], kPartyLabels[3]},
}};

// The keys "1".."8" of the level menu choose the character with that roster number.
constexpr std::array<std::string_view, 8> kCharacterKeys = {"1", "2", "3", "4", "5", "6", "7", "8"};

bool IsDownKey(const KeyString& key) {
    return TextEquals(key, "<") || TextEquals(key, ",");
}
bool IsUpKey(const KeyString& key) {
    return TextEquals(key, ">") || TextEquals(key, ".");
}
bool IsSpace(const KeyString& key) {
    return TextEquals(key, " ");
}

// One step of an editor: a down key lowers `value` and an up key raises it, wrapping to
// the other end once it passes low or high. Returns whether the key changed it. The wrap
// acts only after a step, so a value above high stays until it changes.
bool StepValue(const KeyString& key, std::int16_t& value, std::int16_t low, std::int16_t high) {
    if (IsDownKey(key)) {
        --value;
        if (value < low) value = high;
        return true;
    }
    if (IsUpKey(key)) {
        ++value;
        if (value > high) value = low;
        return true;
    }
    return false;
}

std::int16_t& EditedValue(save::SaveRecord& record, const ValueEditorEntry& editor) {
    return editor.kind == ValueKind::ItemCount ? record.itemCount[editor.index]
                                               : record.partySlot[editor.index];
}

// Assigns the roster names and derives the party names from the party slots.
void ResolvePartyNames(ScreenState& screens, const save::SaveRecord& record) {
    for (std::size_t j = 0; j < kRosterNames.size(); ++j)
        screens.rosterNames[j] = kRosterNames[j];
    for (std::size_t i = 0; i < screens.partyNames.size(); ++i)
        for (std::size_t j = 0; j < screens.rosterNames.size(); ++j)
            if (record.partySlot[i] == static_cast<std::int16_t>(j))
                screens.partyNames[i] = screens.rosterNames[j];
}

void DrawMainMenu(Console& console, const save::SaveRecord& record, const ScreenState& screens) {
    DrawMenuHead(console);
    for (std::size_t i = 0; i < kItemLabels.size(); ++i) {
        MoveCursor(console, kOptionRows[i], kLeftColumn);
        PrintText(console, kItemLabels[i]);
        PrintInteger(console, record.itemCount[i]);
        EndLine(console);
    }
    for (std::size_t i = 0; i < kPartyLabels.size(); ++i) {
        MoveCursor(console, kOptionRows[i], kRightColumn);
        PrintText(console, kPartyLabels[i]);
        PrintText(console, screens.partyNames[i]);
        EndLine(console);
    }
    DrawMenuFoot(console, kLevelMenuOption);
}

void DrawLevelMenu(Console& console, const save::SaveRecord& record) {
    DrawMenuHead(console);
    for (std::size_t i = 0; i < kLevelLabels.size(); ++i) {
        const std::size_t line = i % kOptionRows.size();
        MoveCursor(console, kOptionRows[line], i < kOptionRows.size() ? kLeftColumn : kRightColumn);
        PrintText(console, kLevelLabels[i]);
        PrintInteger(console, record.characterLevel[i]);
        EndLine(console);
    }
    DrawMenuFoot(console, kMainMenuOption);
}

// Reprints the edited value's menu line in place, in the current colour.
void ReprintValueLine(Console& console, const ValueEditorEntry& editor,
                      const save::SaveRecord& record, const ScreenState& screens) {
    switch (editor.kind) {
        case ValueKind::ItemCount:
            MoveCursor(console, editor.row, kLeftColumn);
            PrintText(console, editor.label);
            PrintInteger(console, record.itemCount[editor.index]);
            EndLine(console);
            return;
        case ValueKind::PartySlot:
            PrintAt(console, {editor.row, kPartyBlankColumn, kPartyBlank});
            MoveCursor(console, editor.row, kRightColumn);
            PrintText(console, editor.label);
            PrintText(console, screens.partyNames[editor.index]);
            EndLine(console);
            return;
    }
}

// Sets KeyString to the empty string, then polls until a key comes. Inline: it is the
// heart of every screen's loop.
inline void WaitForKey(Program& program) {
    KeyString& key = program.screens.keyString;
    key.clear();
    for (;;) {
        key = console::PollKey(program.console);
        if (!key.empty()) return;
        console::AwaitKey(program.console);
    }
}

std::optional<Screen> MainMenu(Program& program) {
    ScreenState& screens = program.screens;
    ResolvePartyNames(screens, program.record);
    DrawMainMenu(program.console, program.record, screens);
    WaitForKey(program);
    for (std::size_t i = 0; i < kValueEditors.size(); ++i) {
        if (TextEquals(screens.keyString, kValueEditors[i].key)) {
            screens.valueEditor = i;
            return Screen::ValueEditor;
        }
    }
    // Any other key redraws the menu.
    return SharedKeyNext(screens.keyString, Screen::MainMenu).value_or(Screen::MainMenu);
}

// Works over the main menu, which stays on the screen; draws no colour of its own, so
// everything it prints shows in the dark grey the menu left current.
std::optional<Screen> ValueEditor(Program& program) {
    Console& console = program.console;
    ScreenState& screens = program.screens;
    const ValueEditorEntry& editor = kValueEditors[screens.valueEditor];
    std::int16_t& value = EditedValue(program.record, editor);
    PrintAt(console, kChangeHelp);
    PrintAt(console, kFinishHelp);
    for (;;) {
        WaitForKey(program);
        screens.changed = StepValue(screens.keyString, value, 0, editor.max);
        if (IsSpace(screens.keyString)) return Screen::MainMenu;
        if (!screens.changed) continue;
        if (editor.kind == ValueKind::PartySlot) ResolvePartyNames(screens, program.record);
        ReprintValueLine(console, editor, program.record, screens);
    }
}

// A key the level menu does not know is ignored: nothing is redrawn.
std::optional<Screen> LevelMenu(Program& program) {
    DrawLevelMenu(program.console, program.record);
    ScreenState& screens = program.screens;
    for (;;) {
        screens.changed = false;
        WaitForKey(program);
        for (std::size_t i = 0; i < kCharacterKeys.size(); ++i) {
            if (TextEquals(screens.keyString, kCharacterKeys[i])) {
                screens.changed = true;
                screens.selectedCharacter = static_cast<std::int16_t>(i + 1);
            }
        }
        if (const auto next = SharedKeyNext(screens.keyString, Screen::LevelMenu)) return next;
        if (screens.changed) return Screen::LevelEditor;
    }
}

// Edits within 1..16; a level loaded above 16 shows and stays until it is changed.
std::optional<Screen> LevelEditor(Program& program) {
    Console& console = program.console;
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
            screens.changed = StepValue(screens.keyString, level, kMinEditedLevel, kMaxEditedLevel);
            if (IsSpace(screens.keyString)) return Screen::LevelMenu;
        } while (!screens.changed);
    }
}

std::optional<Screen> ExitPrompt(Program& program) {
    PrintAt(program.console, kExitQuestion);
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

// Runs one screen and returns the next, or nothing when the flow is over.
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

}  // namespace

void RunEditor(Program& program) {
    console::SetScreenMode(program.console, console::kScreenMode);
    save::OpenSaveFile(program.file);
    save::LoadSaveRecord(program.file, program.record);
    std::optional<Screen> screen = Screen::MainMenu;
    while (screen)
        screen = RunScreen(program, *screen);
}

}  // namespace app
