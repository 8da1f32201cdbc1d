#pragma once
// What one key press gives, by the key's place on the keyboard and the modifiers held: the
// rules that every display with a keyboard of its own follows (the window's SDL events, the
// page's keyboard events), so that the same press gives the same KeyString everywhere.
//
// - Enter, Escape, Backspace and Tab give their one character; Ctrl with a letter gives
//   0x01..0x1A (the letter of the layout where it says, else of the key's place), Ctrl with
//   [ \ ] 6 - gives 0x1B..0x1F.
// - Function, cursor and editing keys, Shift+Tab, Ctrl+2, Ctrl+PrintScreen and Alt with a
//   letter, a digit, minus or equals give 0x00 and the PC scan code of the key
//   (console/pc_keys.h).
// - The numeric keypad's digits and point give their character when Num Lock (or Shift
//   without it) says so, else the cursor keys they carry.
// - A press that may bring text (a letter, digit or punctuation key with no modifier that
//   counts) gives the character the layout types, which the display takes from where its
//   system puts it; any other combination (Ctrl+Up, Alt+Enter, Alt with punctuation) is
//   dropped, and so is the text it would bring.

#include <cstdint>

#include "console/keys.h"
#include "console/pc_keys.h"

namespace console {

// A key by its place on a US keyboard, as scan codes are, whatever the layout types on it.
enum class KeyPlace : std::uint8_t {
    Other,         // a key that gives nothing (Shift itself, Menu, media keys...)
    Letter,        // index 0..25: A..Z
    Digit,         // index 0..9: the main block's digit keys, by their digit
    Minus,         // -
    Equals,        // =
    LeftBracket,   // [
    Backslash,     // \ above Enter
    RightBracket,  // ]
    // The other keys of the main block that type a character: ; ' ` , . / and the extra
    // keys of a 102-key keyboard (beside the left Shift, beside Enter).
    Punctuation,
    Space,
    Enter,
    KeypadEnter,
    Escape,
    Backspace,
    Tab,
    PrintScreen,
    Function,     // index 1..12: F1..F12
    Cursor,       // index: a PcKey of the cursor block (Up..Delete)
    KeypadDigit,  // index 0..9, and 10 for the point
    KeypadText,   // the keypad's / * - +
};

struct PlacedKey {
    KeyPlace place = KeyPlace::Other;
    int index = 0;
};

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;  // Alt, left or right, but not AltGr
    bool numLock = false;
};

enum class PressKind : std::uint8_t {
    Text,     // the key's character, if it has one, is what the layout types
    Key,      // the press gives `key`, and any text that comes with it is dropped
    Dropped,  // the press gives nothing, and any text that comes with it is dropped
};

struct Press {
    PressKind kind = PressKind::Dropped;
    KeyString key;
};

// Whether a press of the key may come with text: the keys of letters, digits, punctuation
// and the space bar, and the keypad's digits and operators. The others never bring text.
bool BringsText(PlacedKey key);

// What a press gives. `layoutLetter` is the letter a..z that the layout puts on the key
// (for Ctrl), or 0 where the system does not say.
Press ClassifyPress(PlacedKey key, KeyModifiers with, char layoutLetter = 0);

}  // namespace console
