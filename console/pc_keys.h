#pragma once
// The PC's two-byte key codes: a key that gives no character arrives as 0x00 followed by
// its scan code, which also says which single modifier (Shift, Alt or Ctrl) was held. The
// one table of them, which every display's key translation reads: the terminal's decoder
// of escape sequences, the window's keys.

#include <array>
#include <cstdint>

#include "console/keys.h"

namespace console {

// The keys that give a two-byte code, each with its codes under the single modifiers.
enum class PcKey : std::uint8_t {
    Up,
    Down,
    Right,
    Left,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    BackTab,  // Shift+Tab, a key of its own
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

enum class Modifier : std::uint8_t { None, Shift, Alt, Ctrl };

// The scan code of a key under each single modifier; 0 where that combination has none
// and the key gives nothing.
struct PcKeyCodes {
    std::uint8_t plain;
    std::uint8_t shift;
    std::uint8_t alt;
    std::uint8_t ctrl;
};

// Indexed by PcKey.
constexpr std::array<PcKeyCodes, 23> kPcKeyCodes{{
    {0x48, 0, 0, 0},           // Up
    {0x50, 0, 0, 0},           // Down
    {0x4D, 0, 0, 0x74},        // Right
    {0x4B, 0, 0, 0x73},        // Left
    {0x47, 0, 0, 0x77},        // Home
    {0x4F, 0, 0, 0x75},        // End
    {0x49, 0, 0, 0x84},        // PageUp
    {0x51, 0, 0, 0x76},        // PageDown
    {0x52, 0, 0, 0},           // Insert
    {0x53, 0, 0, 0},           // Delete
    {0x0F, 0, 0, 0},           // BackTab
    {0x3B, 0x54, 0x68, 0x5E},  // F1
    {0x3C, 0x55, 0x69, 0x5F},  // F2
    {0x3D, 0x56, 0x6A, 0x60},  // F3
    {0x3E, 0x57, 0x6B, 0x61},  // F4
    {0x3F, 0x58, 0x6C, 0x62},  // F5
    {0x40, 0x59, 0x6D, 0x63},  // F6
    {0x41, 0x5A, 0x6E, 0x64},  // F7
    {0x42, 0x5B, 0x6F, 0x65},  // F8
    {0x43, 0x5C, 0x70, 0x66},  // F9
    {0x44, 0x5D, 0x71, 0x67},  // F10
    {0x85, 0x87, 0x8B, 0x89},  // F11
    {0x86, 0x88, 0x8C, 0x8A},  // F12
}};

constexpr std::uint8_t PcKeyCode(PcKey key, Modifier modifier) {
    const PcKeyCodes& codes = kPcKeyCodes[static_cast<std::size_t>(key)];
    switch (modifier) {
        case Modifier::None:
            break;
        case Modifier::Shift:
            return codes.shift;
        case Modifier::Alt:
            return codes.alt;
        case Modifier::Ctrl:
            return codes.ctrl;
    }
    return codes.plain;
}

// The codes of Alt with the keys of the main block that have one: by rows of the
// keyboard, each code one more than the key before it.
struct AltRow {
    std::array<char, 12> keys;  // unused places 0
    std::uint8_t firstCode;
};
constexpr std::array<AltRow, 4> kAltRows{{
    {{'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p'}, 0x10},
    {{'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l'}, 0x1E},
    {{'z', 'x', 'c', 'v', 'b', 'n', 'm'}, 0x2C},
    {{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '='}, 0x78},
}};

// Alt with the key of this character (a letter in either case, a digit, minus, equals);
// 0 for any other.
constexpr std::uint8_t AltCode(char character) {
    const char lower =
        character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    if (lower == 0) return 0;
    for (const AltRow& row : kAltRows)
        for (std::size_t i = 0; i < row.keys.size(); ++i)
            if (row.keys[i] == lower) return static_cast<std::uint8_t>(row.firstCode + i);
    return 0;
}

// Ctrl+2, the key that gives the NUL character.
constexpr std::uint8_t kCtrl2Code = 0x03;
// Ctrl+PrintScreen.
constexpr std::uint8_t kCtrlPrintScreenCode = 0x72;

// The two-byte key of a scan code.
constexpr KeyString ScanKey(std::uint8_t code) {
    return KeyString{'\0', static_cast<char>(code)};
}

}  // namespace console
