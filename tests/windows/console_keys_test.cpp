// console_keys_test.exe: the Windows console's key events against the keys they must give
// (windows/console_keys.h), one row each; run under wine by windows_console_test.cpp.
// Prints each row that goes otherwise and exits with their number.

#include <windows.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "windows/console_keys.h"

namespace {

// `expected` is a view with its own length because many of the expected keys begin with a zero
// byte. The `sv` suffix counts that byte, so the row for F1 holds two characters, where a plain C
// string would end before the first.
struct Row {
    const char* name;
    WORD virtualKey;
    DWORD state;
    wchar_t character;
    WORD scan;
    std::string_view expected;  // the keys given, one after another; "" for none
};

using namespace std::string_view_literals;

constexpr DWORD kShift = SHIFT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kAlt = LEFT_ALT_PRESSED;
// Windows reports AltGr as right Alt together with left Ctrl. The last row of the table expects
// its plain character, "@", while left Alt with left Ctrl on F1 must give the Alt code.
constexpr DWORD kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;
constexpr DWORD kEnhanced = ENHANCED_KEY;
constexpr DWORD kNumLock = NUMLOCK_ON;

// The size must be kept equal to the number of rows: too few initialisers would leave zeroed rows
// with a null name at the end. Two rows tell letter from place: Ctrl+Z has another key's scan code
// and must follow the character, while Alt+Q has the virtual key 'A' and must follow scan code
// 0x10.
constexpr std::array<Row, 36> kRows = {{
    {"a", 'A', 0, L'a', 0x1E, "a"sv},
    {"Shift+a", 'A', kShift, L'A', 0x1E, "A"sv},
    {"Shift+. as >", VK_OEM_PERIOD, kShift, L'>', 0x34, ">"sv},
    {"a character outside ASCII", 'E', 0, 0xE9, 0x12, ""sv},
    {"Shift alone", VK_SHIFT, kShift, 0, 0x2A, ""sv},
    {"Enter", VK_RETURN, 0, L'\r', 0x1C, "\r"sv},
    {"Ctrl+Enter", VK_RETURN, kCtrl, L'\n', 0x1C, "\n"sv},
    {"Alt+Enter", VK_RETURN, kAlt, L'\r', 0x1C, ""sv},
    {"Escape", VK_ESCAPE, 0, 0x1B, 0x01, "\x1B"sv},
    {"Backspace", VK_BACK, 0, L'\b', 0x0E, "\b"sv},
    {"Ctrl+Backspace", VK_BACK, kCtrl, 0x7F, 0x0E, "\x7F"sv},
    {"Tab", VK_TAB, 0, L'\t', 0x0F, "\t"sv},
    {"Shift+Tab", VK_TAB, kShift, L'\t', 0x0F, "\0\x0F"sv},
    {"F1", VK_F1, 0, 0, 0x3B, "\0\x3B"sv},
    {"Shift+F1", VK_F1, kShift, 0, 0x3B, "\0\x54"sv},
    {"Ctrl+F10", VK_F10, kCtrl, 0, 0x44, "\0\x67"sv},
    {"Alt+F12", VK_F12, kAlt, 0, 0x58, "\0\x8C"sv},
    {"Ctrl+Alt+F1: Alt first", VK_F1, kCtrl | kAlt, 0, 0x3B, "\0\x68"sv},
    {"Up", VK_UP, kEnhanced, 0, 0x48, "\0\x48"sv},
    {"Ctrl+Left", VK_LEFT, kCtrl | kEnhanced, 0, 0x4B, "\0\x73"sv},
    {"Ctrl+Up: no code", VK_UP, kCtrl | kEnhanced, 0, 0x48, ""sv},
    {"Alt+Left", VK_LEFT, kAlt | kEnhanced, 0, 0x4B, ""sv},
    {"keypad 4 without Num Lock", VK_LEFT, 0, 0, 0x4B, "\0\x4B"sv},
    {"keypad 4 with Num Lock", VK_NUMPAD4, kNumLock, L'4', 0x4B, "4"sv},
    {"Ctrl+keypad 4", VK_NUMPAD4, kCtrl | kNumLock, 0, 0x4B, "\0\x73"sv},
    {"keypad 5 without Num Lock", VK_CLEAR, 0, 0, 0x4C, ""sv},
    {"Ctrl+C", 'C', kCtrl, 0x03, 0x2E, "\x03"sv},
    {"Ctrl+Z by the layout's letter", 'Z', kCtrl, 0x1A, 0x15, "\x1A"sv},
    {"Ctrl+2", '2', kCtrl, 0, 0x03, "\0\x03"sv},
    {"Ctrl+[", VK_OEM_4, kCtrl, 0x1B, 0x1A, "\x1B"sv},
    {"Ctrl+1: nothing", '1', kCtrl, 0, 0x02, ""sv},
    {"Alt+Q by its place", 'A', kAlt, L'a', 0x10, "\0\x10"sv},
    {"Alt+1", '1', kAlt, L'1', 0x02, "\0\x78"sv},
    {"Alt+=", VK_OEM_PLUS, kAlt, L'=', 0x0D, "\0\x83"sv},
    {"Alt+,: nothing", VK_OEM_COMMA, kAlt, L',', 0x33, ""sv},
    {"AltGr+Q on a German keyboard", 'Q', kAltGr, L'@', 0x10, "@"sv},
}};

// Every byte is written in hex so that zero and control bytes can be read in a report: the keys
// for F1 come out as \x00\x3B.
std::string Shown(std::string_view keys) {
    std::string shown;
    for (char key : keys) {
        std::array<char, 8> hex{};
        // Without the cast, a negative char such as 0x8C would be widened with its sign and print
        // as FFFFFF8C.
        std::snprintf(hex.data(), hex.size(), "\\x%02X", static_cast<unsigned char>(key));
        shown += hex.data();
    }
    return shown;
}

// A new queue for each event keeps one row's keys out of the next. Draining it until the count is
// zero catches surplus keys as well as wrong ones.
std::string Given(const KEY_EVENT_RECORD& event) {
    console::KeyQueue keys;
    windows::TakeKeyEvent(event, keys);
    std::string given;
    while (keys.count > 0)
        given += std::string_view(console::Pop(keys));
    return given;
}

KEY_EVENT_RECORD Event(const Row& row) {
    KEY_EVENT_RECORD event{};
    event.bKeyDown = TRUE;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = row.virtualKey;
    event.wVirtualScanCode = row.scan;
    event.uChar.UnicodeChar = row.character;
    event.dwControlKeyState = row.state;
    return event;
}

}  // namespace

int main() {
    int failures = 0;
    // The comparison goes by length and content, so zero bytes inside the keys count too.
    const auto check = [&](const char* name, const std::string& given, std::string_view expected) {
        if (given == expected) return;
        std::printf("%s: gives %s, should give %s\n", name, Shown(given).c_str(),
                    Shown(expected).c_str());
        ++failures;
    };
    for (const Row& row : kRows)
        check(row.name, Given(Event(row)), row.expected);
    // A release gives nothing; a repeat count gives the key that many times.
    KEY_EVENT_RECORD released = Event(kRows[0]);
    released.bKeyDown = FALSE;
    check("a released", Given(released), "");
    KEY_EVENT_RECORD repeated = Event(kRows[0]);
    repeated.wRepeatCount = 3;
    check("a repeated three times", Given(repeated), "aaa");
    // The 2 stands for the released and the repeated key, checked outside the table. The console
    // test searches for " rows, 0 going otherwise", so the wording has to change in both places.
    std::printf("%zu rows, %d going otherwise\n", kRows.size() + 2, failures);
    return failures;
}
