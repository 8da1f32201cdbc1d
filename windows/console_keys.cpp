#include "windows/console_keys.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "console/grid.h"
#include "console/key_press.h"

namespace windows {
namespace {

using console::KeyPlace;
using console::PcKey;
using console::PlacedKey;

// AltGr arrives as the right Alt with the left Ctrl: it types characters and is no Alt.
console::KeyModifiers ModifiersOf(DWORD state) {
    const bool shift = (state & SHIFT_PRESSED) != 0;
    const bool numLock = (state & NUMLOCK_ON) != 0;
    const bool altGr = (state & RIGHT_ALT_PRESSED) != 0 && (state & LEFT_CTRL_PRESSED) != 0;
    if (altGr) return {shift, (state & RIGHT_CTRL_PRESSED) != 0, false, numLock};
    return {shift, (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
            (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0, numLock};
}

// The cursor block's virtual keys. Windows reports the keypad's keys without Num Lock by
// the same ones, told apart by the extended-key flag, which only the cursor block has.
struct CursorVirtualKey {
    WORD virtualKey;
    PcKey key;
    int keypadIndex;  // the keypad key that carries it: its digit, 10 for the point
};
constexpr std::array<CursorVirtualKey, 10> kCursorKeys = {{
    {VK_HOME, PcKey::Home, 7},
    {VK_UP, PcKey::Up, 8},
    {VK_PRIOR, PcKey::PageUp, 9},
    {VK_LEFT, PcKey::Left, 4},
    {VK_RIGHT, PcKey::Right, 6},
    {VK_END, PcKey::End, 1},
    {VK_DOWN, PcKey::Down, 2},
    {VK_NEXT, PcKey::PageDown, 3},
    {VK_INSERT, PcKey::Insert, 0},
    {VK_DELETE, PcKey::Delete, 10},
}};

struct VirtualKeyPlace {
    WORD virtualKey;
    KeyPlace place;
};
constexpr std::array<VirtualKeyPlace, 10> kNamedKeys = {{
    {VK_ESCAPE, KeyPlace::Escape},
    {VK_BACK, KeyPlace::Backspace},
    {VK_TAB, KeyPlace::Tab},
    {VK_SPACE, KeyPlace::Space},
    {VK_SNAPSHOT, KeyPlace::PrintScreen},
    {VK_DIVIDE, KeyPlace::KeypadText},
    {VK_MULTIPLY, KeyPlace::KeypadText},
    {VK_SUBTRACT, KeyPlace::KeypadText},
    {VK_ADD, KeyPlace::KeypadText},
    {VK_CLEAR, KeyPlace::KeypadDigit},  // the keypad's 5 without Num Lock
}};

// The main block's keys by their scan code (a US keyboard's places, as scan codes are).
PlacedKey MainBlockKey(WORD scan) {
    struct Row {
        WORD first;
        std::string_view keys;  // a letter or digit is itself; any other, punctuation
    };
    constexpr std::array<Row, 4> kRows = {{
        {0x02, "1234567890-="},
        {0x10, "qwertyuiop[]"},
        {0x1E, "asdfghjkl;'`"},
        {0x2B, "\\zxcvbnm,./"},
    }};
    for (const Row& row : kRows) {
        if (scan < row.first || scan >= row.first + row.keys.size()) continue;
        const char key = row.keys[static_cast<std::size_t>(scan - row.first)];
        if (key >= 'a' && key <= 'z') return {KeyPlace::Letter, key - 'a'};
        if (key >= '0' && key <= '9') return {KeyPlace::Digit, key - '0'};
        switch (key) {
            case '-':
                return {KeyPlace::Minus, 0};
            case '=':
                return {KeyPlace::Equals, 0};
            case '[':
                return {KeyPlace::LeftBracket, 0};
            case ']':
                return {KeyPlace::RightBracket, 0};
            case '\\':
                return {KeyPlace::Backslash, 0};
            default:
                return {KeyPlace::Punctuation, 0};
        }
    }
    // The extra key of a 102-key keyboard, beside the left Shift.
    if (scan == 0x56) return {KeyPlace::Punctuation, 0};
    return {};
}

// Which key of the PC's keyboard an event is of.
PlacedKey PlaceOf(const KEY_EVENT_RECORD& event) {
    const WORD virtualKey = event.wVirtualKeyCode;
    const bool extended = (event.dwControlKeyState & ENHANCED_KEY) != 0;
    if (virtualKey >= VK_F1 && virtualKey <= VK_F12)
        return {KeyPlace::Function, virtualKey - VK_F1 + 1};
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9)
        return {KeyPlace::KeypadDigit, virtualKey - VK_NUMPAD0};
    if (virtualKey == VK_DECIMAL) return {KeyPlace::KeypadDigit, 10};
    if (virtualKey == VK_RETURN) return {extended ? KeyPlace::KeypadEnter : KeyPlace::Enter, 0};
    for (const CursorVirtualKey& key : kCursorKeys)
        if (key.virtualKey == virtualKey)
            return extended ? PlacedKey{KeyPlace::Cursor, static_cast<int>(key.key)}
                            : PlacedKey{KeyPlace::KeypadDigit, key.keypadIndex};
    for (const VirtualKeyPlace& key : kNamedKeys)
        if (key.virtualKey == virtualKey)
            return {key.place, key.place == KeyPlace::KeypadDigit ? 5 : 0};
    return MainBlockKey(event.wVirtualScanCode);
}

// The letter the layout puts on the key, which Ctrl takes: Windows names it by the
// virtual key.
char LayoutLetter(WORD virtualKey) {
    return virtualKey >= 'A' && virtualKey <= 'Z' ? static_cast<char>(virtualKey - 'A' + 'a')
                                                  : '\0';
}

console::KeyString KeyOf(const KEY_EVENT_RECORD& event) {
    const console::Press press = console::ClassifyPress(
        PlaceOf(event), ModifiersOf(event.dwControlKeyState), LayoutLetter(event.wVirtualKeyCode));
    switch (press.kind) {
        case console::PressKind::Key:
            return press.key;
        case console::PressKind::Dropped:
            return {};
        case console::PressKind::Text:
            break;
    }
    // The character the layout types, when it is one the program takes.
    const wchar_t character = event.uChar.UnicodeChar;
    if (character > 0x7F || !console::IsPrintable(static_cast<char>(character))) return {};
    return console::KeyString::Of(static_cast<char>(character));
}

}  // namespace

void TakeKeyEvent(const KEY_EVENT_RECORD& event, console::KeyQueue& keys) {
    if (event.bKeyDown == 0) return;
    const console::KeyString key = KeyOf(event);
    if (key.empty()) return;
    const WORD repeats = event.wRepeatCount == 0 ? 1 : event.wRepeatCount;
    for (WORD i = 0; i < repeats; ++i)
        console::Push(keys, key);
}

}  // namespace windows
