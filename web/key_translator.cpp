/*
 * Turns a web page's keyboard events into keys on the console's queue. The event's code gives the
 * key's physical place, its key text gives what the layout types there, and console::ClassifyPress
 * decides from place, modifiers and letter whether the press is a key, text or nothing. The
 * translator remembers in down_ which codes it has seen pressed, so that a repeat counts only
 * after its own first press. A change of focus empties that memory.
 */
#include "web/key_translator.h"

#include <algorithm>
#include <array>

#include "console/grid.h"
#include "console/pc_keys.h"

namespace web {
namespace {

using console::KeyPlace;
using console::PcKey;

// The number beside the place is a PcKey for Cursor and 10 for the keypad's decimal key, one past
// the digits 0 to 9; the table's other rows have 0.
struct NamedCode {
    std::string_view code;
    console::PlacedKey key;
};

// Every code that is not one of a run (KeyA..KeyZ, Digit0..Digit9, F1..F12, Numpad0..9).
constexpr std::array<NamedCode, 38> kNamedCodes = {{
    {"Minus", {KeyPlace::Minus, 0}},
    {"Equal", {KeyPlace::Equals, 0}},
    {"BracketLeft", {KeyPlace::LeftBracket, 0}},
    {"Backslash", {KeyPlace::Backslash, 0}},
    {"BracketRight", {KeyPlace::RightBracket, 0}},
    {"Semicolon", {KeyPlace::Punctuation, 0}},
    {"Quote", {KeyPlace::Punctuation, 0}},
    {"Backquote", {KeyPlace::Punctuation, 0}},
    {"Comma", {KeyPlace::Punctuation, 0}},
    {"Period", {KeyPlace::Punctuation, 0}},
    {"Slash", {KeyPlace::Punctuation, 0}},
    {"IntlBackslash", {KeyPlace::Punctuation, 0}},
    {"IntlRo", {KeyPlace::Punctuation, 0}},
    {"IntlYen", {KeyPlace::Punctuation, 0}},
    {"Space", {KeyPlace::Space, 0}},
    {"Enter", {KeyPlace::Enter, 0}},
    {"NumpadEnter", {KeyPlace::KeypadEnter, 0}},
    {"Escape", {KeyPlace::Escape, 0}},
    {"Backspace", {KeyPlace::Backspace, 0}},
    {"Tab", {KeyPlace::Tab, 0}},
    {"PrintScreen", {KeyPlace::PrintScreen, 0}},
    {"ArrowUp", {KeyPlace::Cursor, static_cast<int>(PcKey::Up)}},
    {"ArrowDown", {KeyPlace::Cursor, static_cast<int>(PcKey::Down)}},
    {"ArrowRight", {KeyPlace::Cursor, static_cast<int>(PcKey::Right)}},
    {"ArrowLeft", {KeyPlace::Cursor, static_cast<int>(PcKey::Left)}},
    {"Home", {KeyPlace::Cursor, static_cast<int>(PcKey::Home)}},
    {"End", {KeyPlace::Cursor, static_cast<int>(PcKey::End)}},
    {"PageUp", {KeyPlace::Cursor, static_cast<int>(PcKey::PageUp)}},
    {"PageDown", {KeyPlace::Cursor, static_cast<int>(PcKey::PageDown)}},
    {"Insert", {KeyPlace::Cursor, static_cast<int>(PcKey::Insert)}},
    {"Delete", {KeyPlace::Cursor, static_cast<int>(PcKey::Delete)}},
    {"NumpadDecimal", {KeyPlace::KeypadDigit, 10}},
    {"NumpadDivide", {KeyPlace::KeypadText, 0}},
    {"NumpadMultiply", {KeyPlace::KeypadText, 0}},
    {"NumpadSubtract", {KeyPlace::KeypadText, 0}},
    {"NumpadAdd", {KeyPlace::KeypadText, 0}},
    {"NumpadEqual", {KeyPlace::KeypadText, 0}},
    {"NumpadComma", {KeyPlace::KeypadText, 0}},
}};

// The number at the end of `code` after `prefix`, within 0..`last`; -1 for none.
int NumberAfter(std::string_view code, std::string_view prefix, int last) {
    // One or two characters must follow the prefix, which sends "NumpadEnter" on to the table and
    // keeps the number below 100.
    if (!code.starts_with(prefix) || code.size() == prefix.size() ||
        code.size() > prefix.size() + 2)
        return -1;
    int number = 0;
    for (const char digit : code.substr(prefix.size())) {
        if (digit < '0' || digit > '9') return -1;
        number = number * 10 + (digit - '0');
    }
    // A leading zero is refused, so "F01" does not pass for F1.
    if (code.size() == prefix.size() + 2 && code[prefix.size()] == '0') return -1;
    return number <= last ? number : -1;
}

// The letter a..z that the layout types on the key, for Ctrl; 0 for any other.
char LayoutLetter(std::string_view key) {
    // Key names such as "Enter" are longer than one character and give 0. Capitals are folded
    // below, so Shift or Caps Lock does not change the letter.
    if (key.size() != 1) return 0;
    const char letter = key[0];
    if (letter >= 'a' && letter <= 'z') return letter;
    if (letter >= 'A' && letter <= 'Z') return static_cast<char>(letter - 'A' + 'a');
    return 0;
}

// AltGr is neither Alt nor Ctrl, also where the system reports it as both (Windows).
console::KeyModifiers ModifiersOf(unsigned bits) {
    // With AltGr reported together with Ctrl and Alt, both come out as not held, so the press is
    // not taken for a Ctrl or Alt combination. Shift and Num Lock pass through unchanged.
    const bool altGraph = (bits & kAltGraphHeld) != 0;
    return {(bits & kShiftHeld) != 0, (bits & kCtrlHeld) != 0 && !altGraph,
            (bits & kAltHeld) != 0 && !altGraph, (bits & kNumLockOn) != 0};
}

}  // namespace

// Tries the runs first, then the table. Letters are counted from A, so "KeyC" is Letter 2, while
// function keys keep their own number, "F12" being 12. A code found nowhere gives a default
// PlacedKey.
console::PlacedKey PlaceOfCode(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return {KeyPlace::Letter, code[3] - 'A'};
    if (const int digit = NumberAfter(code, "Digit", 9); digit >= 0 && code.size() == 6)
        return {KeyPlace::Digit, digit};
    if (const int digit = NumberAfter(code, "Numpad", 9); digit >= 0 && code.size() == 7)
        return {KeyPlace::KeypadDigit, digit};
    // The lower bound of 1 shuts out both "F0" and the -1 of no match.
    if (const int number = NumberAfter(code, "F", 12); number >= 1)
        return {KeyPlace::Function, number};
    for (const NamedCode& named : kNamedCodes)
        if (named.code == code) return named.key;
    return {};
}

void PageKeyTranslator::Take(const PageKeyEvent& event, console::KeyQueue& keys) {
    // Looked up once for the cases below. Reset and erase make this iterator invalid, so those
    // cases return without using it again.
    const auto down = std::find(down_.begin(), down_.end(), event.code);
    switch (event.type) {
        case PageKeyEvent::Type::FocusGained:
        case PageKeyEvent::Type::FocusLost:
            // What is released while the page has no focus is never seen released.
            Reset();
            return;
        case PageKeyEvent::Type::Up:
            // The release of a key not in the list, such as one pressed before the page had the
            // focus, is ignored.
            if (down != down_.end()) down_.erase(down);
            return;
        case PageKeyEvent::Type::Down:
            break;
    }
    // The repeat of a key whose first press came before: held down since then.
    if (event.repeat && down == down_.end()) return;
    // Recorded ahead of the Meta test, so that a key pressed with Meta is still known as held and
    // its later repeats count once Meta is up. A code is added only when absent, so the single
    // erase on release is enough.
    if (!event.repeat && down == down_.end()) down_.emplace_back(event.code);
    // Meta (the Windows or Command key) belongs to the system.
    if ((event.modifiers & kMetaHeld) != 0) return;
    const console::PlacedKey place = PlaceOfCode(event.code);
    // The place comes from the physical code but the letter from the layout, so Ctrl follows the
    // letter the user's layout types and not the key's position.
    const console::Press press =
        console::ClassifyPress(place, ModifiersOf(event.modifiers), LayoutLetter(event.key));
    switch (press.kind) {
        case console::PressKind::Key:
            console::Push(keys, press.key);
            return;
        case console::PressKind::Text:
            // Takes only a single printable character; names such as "Dead" or "Shift" and longer
            // texts put nothing on the queue.
            if (event.key.size() == 1 && console::IsPrintable(event.key[0]))
                console::Push(keys, console::KeyString::Of(event.key[0]));
            return;
        case console::PressKind::Dropped:
            return;
    }
}

void PageKeyTranslator::Reset() {
    // A key still held now has its repeats ignored by Take until it is pressed afresh.
    down_.clear();
}

}  // namespace web
