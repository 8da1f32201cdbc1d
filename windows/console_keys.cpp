#include "windows/console_keys.h"

#include <array>
#include <cstdint>
#include <optional>

#include "console/grid.h"
#include "console/pc_keys.h"

namespace windows {
namespace {

using console::HeldModifiers;
using console::KeyString;
using console::NamedKey;
using console::PcKey;

// AltGr arrives as the right Alt with the left Ctrl: it types characters and is no Alt.
HeldModifiers ModifiersOf(DWORD state) {
    const bool shift = (state & SHIFT_PRESSED) != 0;
    const bool altGr = (state & RIGHT_ALT_PRESSED) != 0 && (state & LEFT_CTRL_PRESSED) != 0;
    if (altGr) return {shift, (state & RIGHT_CTRL_PRESSED) != 0, false};
    return {shift, (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
            (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0};
}

// The cursor block, and the keypad without Num Lock, which Windows reports by the same
// virtual keys.
struct CursorVirtualKey {
    WORD virtualKey;
    PcKey key;
};
constexpr std::array<CursorVirtualKey, 10> kCursorKeys = {{
    {VK_HOME, PcKey::Home},
    {VK_UP, PcKey::Up},
    {VK_PRIOR, PcKey::PageUp},
    {VK_LEFT, PcKey::Left},
    {VK_RIGHT, PcKey::Right},
    {VK_END, PcKey::End},
    {VK_DOWN, PcKey::Down},
    {VK_NEXT, PcKey::PageDown},
    {VK_INSERT, PcKey::Insert},
    {VK_DELETE, PcKey::Delete},
}};

// The keypad's digits 0..9 and its point, with Num Lock on, as the cursor keys they are
// with Ctrl; the centre key (5) is none.
constexpr std::array<WORD, 11> kKeypadAsCursor = {
    VK_INSERT, VK_END, VK_DOWN, VK_NEXT, VK_LEFT, 0, VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR, VK_DELETE,
};

struct NamedVirtualKey {
    WORD virtualKey;
    NamedKey key;
};
constexpr std::array<NamedVirtualKey, 6> kNamedKeys = {{
    {VK_RETURN, NamedKey::Enter},
    {VK_ESCAPE, NamedKey::Escape},
    {VK_BACK, NamedKey::Backspace},
    {VK_TAB, NamedKey::Tab},
    {VK_SPACE, NamedKey::Space},
    {VK_SNAPSHOT, NamedKey::PrintScreen},
}};

std::optional<KeyString> CursorKeyOf(WORD virtualKey, HeldModifiers with) {
    for (const CursorVirtualKey& key : kCursorKeys)
        if (key.virtualKey == virtualKey) return console::CursorKey(key.key, with);
    return std::nullopt;
}

std::optional<KeyString> KeypadKeyOf(WORD virtualKey, HeldModifiers with) {
    std::size_t index = 10;
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9)
        index = static_cast<std::size_t>(virtualKey - VK_NUMPAD0);
    else if (virtualKey == VK_CLEAR)
        return KeyString{};  // the centre key without Num Lock
    else if (virtualKey != VK_DECIMAL)
        return std::nullopt;
    // The digit or point itself comes as the event's character.
    if (!with.ctrl && !with.alt) return std::nullopt;
    const WORD cursor = kKeypadAsCursor[index];
    if (cursor == 0) return KeyString{};
    return CursorKeyOf(cursor, with);
}

std::optional<KeyString> NamedKeyOf(WORD virtualKey, HeldModifiers with) {
    for (const NamedVirtualKey& key : kNamedKeys)
        if (key.virtualKey == virtualKey) return console::NamedKeyPress(key.key, with);
    return std::nullopt;
}

// The character on the key at this place (its scan code) of a US keyboard, for the keys
// Alt takes; 0 for the others.
char UsKeyCharacter(WORD scanCode) {
    constexpr std::string_view kDigitRow = "1234567890-=";  // scan codes 0x02..0x0D
    constexpr std::string_view kTopRow = "qwertyuiop";      // 0x10..0x19
    constexpr std::string_view kHomeRow = "asdfghjkl";      // 0x1E..0x26
    constexpr std::string_view kBottomRow = "zxcvbnm";      // 0x2C..0x32
    const auto in = [&](std::string_view row, WORD first) -> char {
        if (scanCode < first || scanCode >= first + row.size()) return '\0';
        return row[static_cast<std::size_t>(scanCode - first)];
    };
    for (char character :
         {in(kDigitRow, 0x02), in(kTopRow, 0x10), in(kHomeRow, 0x1E), in(kBottomRow, 0x2C)})
        if (character != 0) return character;
    return 0;
}

// The character of a key that Ctrl takes, by its virtual key: the layout's letter, 2, 6,
// and the US keyboard's [ \ ] and minus.
char CtrlCharacter(WORD virtualKey) {
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || virtualKey == '2' || virtualKey == '6')
        return static_cast<char>(virtualKey);
    switch (virtualKey) {
        case VK_OEM_4:
            return '[';
        case VK_OEM_5:
            return '\\';
        case VK_OEM_6:
            return ']';
        case VK_OEM_MINUS:
            return '-';
        default:
            return 0;
    }
}

KeyString KeyOf(const KEY_EVENT_RECORD& event) {
    const HeldModifiers with = ModifiersOf(event.dwControlKeyState);
    const WORD virtualKey = event.wVirtualKeyCode;
    if (virtualKey >= VK_F1 && virtualKey <= VK_F12)
        return console::FunctionKey(virtualKey - VK_F1 + 1, with);
    if (auto key = KeypadKeyOf(virtualKey, with)) return *key;
    if (auto key = CursorKeyOf(virtualKey, with)) return *key;
    if (auto key = NamedKeyOf(virtualKey, with)) return *key;
    if (with.alt) return console::AltKey(UsKeyCharacter(event.wVirtualScanCode));
    if (with.ctrl) return console::CtrlKey(CtrlCharacter(virtualKey));
    const wchar_t character = event.uChar.UnicodeChar;
    if (character > 0x7F || !console::IsPrintable(static_cast<char>(character))) return {};
    return KeyString::Of(static_cast<char>(character));
}

}  // namespace

void TakeKeyEvent(const KEY_EVENT_RECORD& event, console::KeyQueue& keys) {
    if (event.bKeyDown == 0) return;
    const KeyString key = KeyOf(event);
    if (key.empty()) return;
    const WORD repeats = event.wRepeatCount == 0 ? 1 : event.wRepeatCount;
    for (WORD i = 0; i < repeats; ++i)
        console::Push(keys, key);
}

}  // namespace windows
