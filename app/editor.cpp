#include "app/editor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

enum class Screen : std::uint8_t { MainMenu, ValueEditor, LevelMenu, LevelEditor, ExitPrompt };

// What follows a key, besides the screen that takes the next one.
enum class Then : std::uint8_t {
    Enter,    // the screen is entered and draws itself (the main menu also enters itself again)
    Reprint,  // an editor changed its value: the value's line is printed again in place
    Wait,     // nothing is drawn: the screen takes the next key as it stands
    Store,    // "Y": the record is stored, and the flow is over
    Discard,  // "N": the flow is over, nothing stored
};

// A screen's answer to a key: the screen that takes the next key, with its argument (the
// value editor's entry in kValueEditors, the level editor's roster index; 0 for the others),
// and what follows first.
struct Next {
    Screen screen;
    std::size_t index = 0;
    Then then = Then::Enter;
};

void PrintAt(Console& console, const PlacedText& placed) {
    MoveCursor(console, placed.row, placed.column);
    PrintText(console, placed.text);
    EndLine(console);
}

// The keys that both menus know besides their own: "9" opens the other menu, and "A" or
// "a" the exit prompt. Compared after each menu's own keys.
struct SharedMenuKey {
    KeyString key;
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
            shared.anyCase ? TextEquals(UpperCase(key), shared.key) : key == shared.key;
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

// The eight value editors: one key handler and one reprint, driven by this table. Each
// reprints the menu line that DrawMainMenu drew for its value, with the same label at the
// same place.
enum class ValueKind { ItemCount, PartySlot };

struct ValueEditorEntry {
    KeyString key;  // the main menu's key that opens it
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
constexpr std::array<KeyString, 8> kCharacterKeys = {"1", "2", "3", "4", "5", "6", "7", "8"};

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

// The name shown for party position `position`: the roster name of the character in its
// slot. Every slot holds 0..7 (the load clamps, the editors wrap); another would show none.
std::string_view PartyName(const save::SaveRecord& record, std::size_t position) {
    const auto slot = static_cast<std::size_t>(record.partySlot[position]);
    return slot < kRosterNames.size() ? kRosterNames[slot] : std::string_view();
}

// ---- Drawing: from the record only ----

void DrawMainMenu(Console& console, const save::SaveRecord& record) {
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
        PrintText(console, PartyName(record, i));
        EndLine(console);
    }
    DrawMenuFoot(console, kLevelMenuOption);
}

// A value editor works over the main menu, which stays on the screen; it draws no colour of
// its own, so everything it prints shows in the dark grey the menu left current.
void DrawValueEditor(Console& console) {
    PrintAt(console, kChangeHelp);
    PrintAt(console, kFinishHelp);
}

// Reprints the edited value's menu line in place, in the current colour.
void ReprintValueLine(Console& console, const ValueEditorEntry& editor,
                      const save::SaveRecord& record) {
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
            PrintText(console, PartyName(record, editor.index));
            EndLine(console);
            return;
    }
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

// The level editor's line, below the level menu, drawn on entry and after each change;
// nothing on its row is cleared first.
void DrawLevelEditor(Console& console, std::size_t character, const save::SaveRecord& record) {
    MoveCursor(console, kLevelEditorRow, kLevelEditorColumn);
    PrintText(console, kRosterNames[character]);
    PrintText(console, kNewLevelText);
    PrintInteger(console, record.characterLevel[character]);
    EndLine(console);
}

// Stands over whatever screen is showing.
void DrawExitPrompt(Console& console) {
    PrintAt(console, kExitQuestion);
}

// Draws the screen that `next` enters, from the record alone.
void Draw(Console& console, const Next& next, const save::SaveRecord& record) {
    switch (next.screen) {
        case Screen::MainMenu:
            DrawMainMenu(console, record);
            return;
        case Screen::ValueEditor:
            DrawValueEditor(console);
            return;
        case Screen::LevelMenu:
            DrawLevelMenu(console, record);
            return;
        case Screen::LevelEditor:
            DrawLevelEditor(console, next.index, record);
            return;
        case Screen::ExitPrompt:
            DrawExitPrompt(console);
            return;
    }
}

// Prints again, in place, the line of the value that the editor of `next` changed.
void Reprint(Console& console, const Next& next, const save::SaveRecord& record) {
    switch (next.screen) {
        case Screen::ValueEditor:
            ReprintValueLine(console, kValueEditors[next.index], record);
            return;
        case Screen::LevelEditor:
            DrawLevelEditor(console, next.index, record);
            return;
        case Screen::MainMenu:
        case Screen::LevelMenu:
        case Screen::ExitPrompt:
            return;  // no value of their own: they are drawn again only when entered
    }
}

// ---- Keys: one key decides the next screen ----

// "1".."8" open a value editor, "9" the level menu, "A" the exit prompt; any other key
// enters the main menu again, which draws it afresh.
Next MainMenuKey(const KeyString& key) {
    for (std::size_t i = 0; i < kValueEditors.size(); ++i)
        if (key == kValueEditors[i].key) return {Screen::ValueEditor, i};
    return {SharedKeyNext(key, Screen::MainMenu).value_or(Screen::MainMenu)};
}

// A down or up key steps the value, wrapping within 0..max, and its line is reprinted; the
// space bar goes back to the main menu; any other key does nothing.
Next ValueEditorKey(const KeyString& key, std::size_t entry, save::SaveRecord& record) {
    const ValueEditorEntry& editor = kValueEditors[entry];
    if (StepValue(key, EditedValue(record, editor), 0, editor.max))
        return {Screen::ValueEditor, entry, Then::Reprint};
    if (IsSpace(key)) return {Screen::MainMenu};
    return {Screen::ValueEditor, entry, Then::Wait};
}

// "1".."8" choose a character for the level editor; "9" and "A" as in the main menu. A key
// the level menu does not know is ignored: nothing is redrawn.
Next LevelMenuKey(const KeyString& key) {
    for (std::size_t i = 0; i < kCharacterKeys.size(); ++i)
        if (key == kCharacterKeys[i]) return {Screen::LevelEditor, i};
    if (const auto next = SharedKeyNext(key, Screen::LevelMenu)) return {*next};
    return {Screen::LevelMenu, 0, Then::Wait};
}

// Edits within 1..16; a level loaded above 16 shows and stays until it is changed. The
// space bar goes back to the level menu, which lists the new level.
Next LevelEditorKey(const KeyString& key, std::size_t character, save::SaveRecord& record) {
    if (StepValue(key, record.characterLevel[character], kMinEditedLevel, kMaxEditedLevel))
        return {Screen::LevelEditor, character, Then::Reprint};
    if (IsSpace(key)) return {Screen::LevelMenu};
    return {Screen::LevelEditor, character, Then::Wait};
}

// "Y" stores and "N" does not; either ends the flow. Any other key is ignored.
Next ExitPromptKey(const KeyString& key) {
    const std::string answer = UpperCase(key);
    if (TextEquals(answer, "Y")) return {Screen::ExitPrompt, 0, Then::Store};
    if (TextEquals(answer, "N")) return {Screen::ExitPrompt, 0, Then::Discard};
    return {Screen::ExitPrompt, 0, Then::Wait};
}

// The answer of the screen `shown` to one key.
Next OnKey(const Next& shown, const KeyString& key, save::SaveRecord& record) {
    switch (shown.screen) {
        case Screen::MainMenu:
            return MainMenuKey(key);
        case Screen::ValueEditor:
            return ValueEditorKey(key, shown.index, record);
        case Screen::LevelMenu:
            return LevelMenuKey(key);
        case Screen::LevelEditor:
            return LevelEditorKey(key, shown.index, record);
        case Screen::ExitPrompt:
            return ExitPromptKey(key);
    }
    return {Screen::ExitPrompt, 0, Then::Discard};  // not reached: every screen has its case
}

// Polls until a key comes; the one place where the screens wait.
KeyString NextKey(Console& console) {
    for (;;) {
        const KeyString key = console::PollKey(console);
        if (!key.empty()) return key;
        console::WaitForKeys(console);
    }
}

}  // namespace

Answer RunEditor(Program& program) {
    console::SetScreenMode(program.console, console::kScreenMode);
    save::OpenSaveFile(program.file);
    save::LoadSaveRecord(program.file, program.record);
    // The one loop: the screen showing answers each key, and its answer says what is drawn
    // and which screen takes the next key.
    Next next = {Screen::MainMenu};
    Draw(program.console, next, program.record);
    for (;;) {
        next = OnKey(next, NextKey(program.console), program.record);
        switch (next.then) {
            case Then::Enter:
                Draw(program.console, next, program.record);
                break;
            case Then::Reprint:
                Reprint(program.console, next, program.record);
                break;
            case Then::Wait:
                break;
            case Then::Store:
                return Answer::Store;
            case Then::Discard:
                return Answer::Discard;
        }
    }
}

void StoreEdits(Program& program) {
    save::StoreSaveRecord(program.file, program.record);
    save::CloseSaveFile(program.file);
}

}  // namespace app
