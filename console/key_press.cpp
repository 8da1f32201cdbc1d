#include "console/key_press.h"

#include <optional>

namespace console {
namespace {

Press Scan(std::uint8_t code) {
    return {PressKind::Key, ScanKey(code)};
}
Press Character(char character) {
    return {PressKind::Key, KeyString::Of(character)};
}
constexpr Press kDropped{PressKind::Dropped, {}};
constexpr Press kText{PressKind::Text, {}};

// The keypad's digits and point as the cursor keys they are without Num Lock, by index
// (0..9, 10 the point); the centre key, 5, is none.
struct KeypadCursor {
    bool present;
    PcKey key;
};
constexpr std::array<KeypadCursor, 11> kKeypadCursors = {{
    {true, PcKey::Insert},    // 0
    {true, PcKey::End},       // 1
    {true, PcKey::Down},      // 2
    {true, PcKey::PageDown},  // 3
    {true, PcKey::Left},      // 4
    {false, PcKey::Up},       // 5
    {true, PcKey::Right},     // 6
    {true, PcKey::Home},      // 7
    {true, PcKey::Up},        // 8
    {true, PcKey::PageUp},    // 9
    {true, PcKey::Delete},    // the point
}};

// A key of the cursor block: Alt with it has no code, and nor have some with Ctrl.
Press CursorPress(PcKey key, KeyModifiers with) {
    if (with.alt) return kDropped;
    const std::uint8_t code = PcKeyCode(key, with.ctrl ? Modifier::Ctrl : Modifier::None);
    return code == 0 ? kDropped : Scan(code);
}

// F1 to F12, with Alt, Ctrl or Shift (in that order of precedence).
Press FunctionPress(int number, KeyModifiers with) {
    const auto key = static_cast<PcKey>(static_cast<int>(PcKey::F1) + number - 1);
    const Modifier modifier = with.alt     ? Modifier::Alt
                              : with.ctrl  ? Modifier::Ctrl
                              : with.shift ? Modifier::Shift
                                           : Modifier::None;
    return Scan(PcKeyCode(key, modifier));
}

// The keypad's digit and point keys: their character, or the cursor keys they stand for.
Press KeypadPress(int index, KeyModifiers with) {
    if (with.numLock != with.shift && !with.ctrl && !with.alt) return kText;
    const KeypadCursor& cursor = kKeypadCursors.at(static_cast<std::size_t>(index));
    return cursor.present ? CursorPress(cursor.key, with) : kDropped;
}

// The keys that give a control character, and the space bar.
std::optional<Press> EditingPress(KeyPlace place, KeyModifiers with) {
    switch (place) {
        case KeyPlace::Enter:
        case KeyPlace::KeypadEnter:
            return with.alt ? kDropped : Character(with.ctrl ? '\n' : '\r');
        case KeyPlace::Escape:
            return with.alt ? kDropped : Character('\x1B');
        case KeyPlace::Backspace:
            return with.alt ? kDropped : Character(with.ctrl ? '\x7F' : '\b');
        case KeyPlace::Tab:
            if (with.alt || with.ctrl) return kDropped;
            return with.shift ? Scan(PcKeyCode(PcKey::BackTab, Modifier::None)) : Character('\t');
        case KeyPlace::Space:
            return Character(' ');
        case KeyPlace::PrintScreen:
            return with.ctrl && !with.alt ? Scan(kCtrlPrintScreenCode) : kDropped;
        default:
            return std::nullopt;
    }
}

// The character on the key at this place of a US keyboard, for the keys Alt takes; 0 for
// the others.
char UsKeyCharacter(PlacedKey key) {
    switch (key.place) {
        case KeyPlace::Letter:
            return static_cast<char>('a' + key.index);
        case KeyPlace::Digit:
            return static_cast<char>('0' + key.index);
        case KeyPlace::Minus:
            return '-';
        case KeyPlace::Equals:
            return '=';
        default:
            return 0;
    }
}

// Alt with a letter, a digit, minus or equals; any other key with Alt is dropped.
Press AltPress(PlacedKey key) {
    const std::uint8_t code = AltCode(UsKeyCharacter(key));
    return code == 0 ? kDropped : Scan(code);
}

// Ctrl with a letter (of the layout, else of the key's place), 2, [ \ ] 6 or minus; any
// other key with Ctrl is dropped.
Press CtrlPress(PlacedKey key, char layoutLetter) {
    if (layoutLetter >= 'a' && layoutLetter <= 'z')
        return Character(static_cast<char>(layoutLetter - 'a' + 1));
    switch (key.place) {
        case KeyPlace::Letter:
            return Character(static_cast<char>(key.index + 1));
        case KeyPlace::Digit:
            if (key.index == 2) return Scan(kCtrl2Code);
            if (key.index == 6) return Character('\x1E');
            return kDropped;
        case KeyPlace::LeftBracket:
            return Character('\x1B');
        case KeyPlace::Backslash:
            return Character('\x1C');
        case KeyPlace::RightBracket:
            return Character('\x1D');
        case KeyPlace::Minus:
            return Character('\x1F');
        default:
            return kDropped;
    }
}

}  // namespace

bool BringsText(PlacedKey key) {
    switch (key.place) {
        case KeyPlace::Letter:
        case KeyPlace::Digit:
        case KeyPlace::Minus:
        case KeyPlace::Equals:
        case KeyPlace::LeftBracket:
        case KeyPlace::Backslash:
        case KeyPlace::RightBracket:
        case KeyPlace::Punctuation:
        case KeyPlace::Space:
        case KeyPlace::KeypadEnter:
        case KeyPlace::KeypadDigit:
        case KeyPlace::KeypadText:
            return true;
        default:
            return false;
    }
}

Press ClassifyPress(PlacedKey key, KeyModifiers with, char layoutLetter) {
    if (key.place == KeyPlace::Function && key.index >= 1 && key.index <= 12)
        return FunctionPress(key.index, with);
    if (key.place == KeyPlace::KeypadDigit && key.index >= 0 && key.index <= 10)
        return KeypadPress(key.index, with);
    if (key.place == KeyPlace::Cursor && key.index >= static_cast<int>(PcKey::Up) &&
        key.index <= static_cast<int>(PcKey::Delete))
        return CursorPress(static_cast<PcKey>(key.index), with);
    if (std::optional<Press> press = EditingPress(key.place, with)) return *press;
    if (with.alt) return AltPress(key);
    if (with.ctrl) return CtrlPress(key, layoutLetter);
    return kText;
}

}  // namespace console
