#include "windows/console_keys.h"

#include <array>
#include <cstdint>
#include <optional>

#include "console/grid.h"
#include "console/pc_keys.h"

namespace windows {
namespace {

using console::KeyString;
using console::Modifier;
using console::PcKey;

struct Modifiers {
    bool shift;
    bool ctrl;
    bool alt;
};

// AltGr arrives as the right Alt with the left Ctrl: it types characters and is no Alt.
Modifiers ModifiersOf(DWORD state) {
    const bool altGr = (state & RIGHT_ALT_PRESSED) != 0 && (state & LEFT_CTRL_PRESSED) != 0;
    if (altGr) return {(state & SHIFT_PRESSED) != 0, (state & RIGHT_CTRL_PRESSED) != 0, false};
    return {(state & SHIFT_PRESSED) != 0, (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
            (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0};
}

// The cursor block, and the keypad without Num Lock, which Windows reports by the same
// virtual keys.
struct CursorKey {
    WORD virtualKey;
    PcKey key;
};
constexpr std::array<CursorKey, 10> kCursorKeys = {{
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

// The keypad's digits, with Num Lock on, as the cursor keys they are with Ctrl; the
// centre key is none.
constexpr std::array<WORD, 11> kKeypadAsCursor = {
    VK_INSERT, VK_END, VK_DOWN, VK_NEXT, VK_LEFT, 0, VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR, VK_DELETE,
};

std::optional<KeyString> Scan(std::uint8_t code) {
    if (code == 0) return KeyString{};
    return console::ScanKey(code);
}

// A cursor key's code; nothing with Alt, or where Ctrl has none.
std::optional<KeyString> CursorKeyOf(WORD virtualKey, Modifiers with) {
    for (const CursorKey& key : kCursorKeys) {
        if (key.virtualKey != virtualKey) continue;
        if (with.alt) return KeyString{};
        return Scan(console::PcKeyCode(key.key, with.ctrl ? Modifier::Ctrl : Modifier::None));
    }
    return std::nullopt;
}

std::optional<KeyString> FunctionKeyOf(WORD virtualKey, Modifiers with) {
    if (virtualKey < VK_F1 || virtualKey > VK_F12) return std::nullopt;
    const auto key = static_cast<PcKey>(static_cast<int>(PcKey::F1) + (virtualKey - VK_F1));
    const Modifier modifier = with.alt     ? Modifier::Alt
                              : with.ctrl  ? Modifier::Ctrl
                              : with.shift ? Modifier::Shift
                                           : Modifier::None;
    return Scan(console::PcKeyCode(key, modifier));
}

std::optional<KeyString> KeypadKeyOf(WORD virtualKey, Modifiers with) {
    std::size_t index = 0;
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9)
        index = static_cast<std::size_t>(virtualKey - VK_NUMPAD0);
    else if (virtualKey == VK_DECIMAL)
        index = 10;
    else if (virtualKey == VK_CLEAR)
        return KeyString{};  // the centre key without Num Lock
    else
        return std::nullopt;
    // The digit or point itself comes as the event's character.
    if (!with.ctrl && !with.alt) return std::nullopt;
    const WORD cursor = kKeypadAsCursor[index];
    if (cursor == 0) return KeyString{};
    return CursorKeyOf(cursor, with);
}

std::optional<KeyString> EditingKeyOf(WORD virtualKey, Modifiers with) {
    const auto one = [](char character) { return KeyString::Of(character); };
    switch (virtualKey) {
        case VK_RETURN:
            return with.alt ? KeyString{} : one(with.ctrl ? '\n' : '\r');
        case VK_ESCAPE:
            return with.alt ? KeyString{} : one('\x1B');
        case VK_BACK:
            return with.alt ? KeyString{} : one(with.ctrl ? '\x7F' : '\b');
        case VK_TAB:
            if (with.alt || with.ctrl) return KeyString{};
            return with.shift ? *Scan(console::PcKeyCode(PcKey::BackTab, Modifier::None))
                              : one('\t');
        case VK_SPACE:
            return one(' ');
        case VK_SNAPSHOT:
            return with.ctrl && !with.alt ? *Scan(console::kCtrlPrintScreenCode) : KeyString{};
        default:
            return std::nullopt;
    }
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

KeyString CtrlKeyOf(const KEY_EVENT_RECORD& event) {
    const WORD virtualKey = event.wVirtualKeyCode;
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return KeyString::Of(static_cast<char>(virtualKey - 'A' + 1));
    switch (virtualKey) {
        case '2':
            return console::ScanKey(console::kCtrl2Code);
        case VK_OEM_4:  // [
            return KeyString::Of('\x1B');
        case VK_OEM_5:  // backslash
            return KeyString::Of('\x1C');
        case VK_OEM_6:  // ]
            return KeyString::Of('\x1D');
        case '6':
            return KeyString::Of('\x1E');
        case VK_OEM_MINUS:
            return KeyString::Of('\x1F');
        default:
            return {};
    }
}

KeyString KeyOf(const KEY_EVENT_RECORD& event) {
    const Modifiers with = ModifiersOf(event.dwControlKeyState);
    const WORD virtualKey = event.wVirtualKeyCode;
    if (auto key = FunctionKeyOf(virtualKey, with)) return *key;
    if (auto key = KeypadKeyOf(virtualKey, with)) return *key;
    if (auto key = CursorKeyOf(virtualKey, with)) return *key;
    if (auto key = EditingKeyOf(virtualKey, with)) return *key;
    if (with.alt) {
        const std::uint8_t code = console::AltCode(UsKeyCharacter(event.wVirtualScanCode));
        return code == 0 ? KeyString{} : console::ScanKey(code);
    }
    if (with.ctrl) return CtrlKeyOf(event);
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
