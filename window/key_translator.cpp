#include "window/key_translator.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "console/grid.h"
#include "console/pc_keys.h"

namespace window {
namespace {

enum class PressKind {
    Text,     // the key's character, if it has one, comes in the text event that follows
    Key,      // the press gives `key`, and any text that follows is dropped
    Dropped,  // the press gives nothing, and any text that follows is dropped
};

struct Press {
    PressKind kind;
    console::KeyString key;
};

using console::Modifier;
using console::PcKey;

Press Scan(std::uint8_t code) {
    return {PressKind::Key, console::ScanKey(code)};
}
Press Scan(PcKey key, Modifier modifier = Modifier::None) {
    return Scan(console::PcKeyCode(key, modifier));
}
Press Character(char character) {
    return {PressKind::Key, console::KeyString(1, character)};
}
const Press kDropped{PressKind::Dropped, {}};
const Press kText{PressKind::Text, {}};

// The cursor block, as the PC's keys.
struct CursorKey {
    SDL_Scancode scancode;
    PcKey key;
};
constexpr std::array<CursorKey, 10> kCursorKeys = {{
    {SDL_SCANCODE_HOME, PcKey::Home},
    {SDL_SCANCODE_UP, PcKey::Up},
    {SDL_SCANCODE_PAGEUP, PcKey::PageUp},
    {SDL_SCANCODE_LEFT, PcKey::Left},
    {SDL_SCANCODE_RIGHT, PcKey::Right},
    {SDL_SCANCODE_END, PcKey::End},
    {SDL_SCANCODE_DOWN, PcKey::Down},
    {SDL_SCANCODE_PAGEDOWN, PcKey::PageDown},
    {SDL_SCANCODE_INSERT, PcKey::Insert},
    {SDL_SCANCODE_DELETE, PcKey::Delete},
}};

// The keypad keys as the cursor keys they are without Num Lock (the centre key is none).
struct KeypadKey {
    SDL_Scancode keypad;
    SDL_Scancode cursor;
};
constexpr std::array<KeypadKey, 11> kKeypadKeys = {{
    {SDL_SCANCODE_KP_7, SDL_SCANCODE_HOME},
    {SDL_SCANCODE_KP_8, SDL_SCANCODE_UP},
    {SDL_SCANCODE_KP_9, SDL_SCANCODE_PAGEUP},
    {SDL_SCANCODE_KP_4, SDL_SCANCODE_LEFT},
    {SDL_SCANCODE_KP_5, SDL_SCANCODE_UNKNOWN},
    {SDL_SCANCODE_KP_6, SDL_SCANCODE_RIGHT},
    {SDL_SCANCODE_KP_1, SDL_SCANCODE_END},
    {SDL_SCANCODE_KP_2, SDL_SCANCODE_DOWN},
    {SDL_SCANCODE_KP_3, SDL_SCANCODE_PAGEDOWN},
    {SDL_SCANCODE_KP_0, SDL_SCANCODE_INSERT},
    {SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_DELETE},
}};

bool IsLetter(SDL_Scancode scancode) {
    return scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z;
}

// Whether SDL may follow a press of the key with a text event: the keys of letters,
// digits, punctuation and the space bar, and the keypad. The others never bring text.
bool BringsText(SDL_Scancode scancode) {
    return IsLetter(scancode) || (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) ||
           scancode == SDL_SCANCODE_SPACE ||
           (scancode >= SDL_SCANCODE_MINUS && scancode <= SDL_SCANCODE_SLASH) ||
           scancode == SDL_SCANCODE_NONUSBACKSLASH ||
           (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD);
}

Press CursorPress(SDL_Scancode scancode, bool ctrl, bool alt) {
    for (const CursorKey& key : kCursorKeys) {
        if (key.scancode != scancode) continue;
        if (alt) return kDropped;
        const std::uint8_t code =
            console::PcKeyCode(key.key, ctrl ? Modifier::Ctrl : Modifier::None);
        return code == 0 ? kDropped : Scan(code);
    }
    return kDropped;
}

struct Modifiers {
    bool shift;
    bool ctrl;
    bool alt;
    bool numLock;
};

Modifiers ModifiersOf(Uint16 mod) {
    const auto bits = static_cast<unsigned>(mod);
    return {(bits & KMOD_SHIFT) != 0, (bits & KMOD_CTRL) != 0,
            (bits & KMOD_ALT) != 0 && (bits & KMOD_MODE) == 0, (bits & KMOD_NUM) != 0};
}

// F1 to F12, with Alt, Ctrl or Shift (in that order of precedence).
std::optional<Press> FunctionKeyPress(SDL_Scancode scancode, Modifiers with) {
    int number = 0;  // 1..12
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        number = scancode - SDL_SCANCODE_F1 + 1;
    if (number == 0) return std::nullopt;
    const auto key = static_cast<PcKey>(static_cast<int>(PcKey::F1) + number - 1);
    const Modifier modifier = with.alt     ? Modifier::Alt
                              : with.ctrl  ? Modifier::Ctrl
                              : with.shift ? Modifier::Shift
                                           : Modifier::None;
    return Scan(key, modifier);
}

// The keypad's digit and point keys: their character, or the cursor keys they stand for.
std::optional<Press> KeypadPress(SDL_Scancode scancode, Modifiers with) {
    for (const KeypadKey& key : kKeypadKeys) {
        if (key.keypad != scancode) continue;
        if (with.numLock != with.shift && !with.ctrl && !with.alt) return kText;
        if (key.cursor == SDL_SCANCODE_UNKNOWN) return kDropped;
        return CursorPress(key.cursor, with.ctrl, with.alt);
    }
    return std::nullopt;
}

// The cursor block and the keys that give a control character.
std::optional<Press> EditingKeyPress(SDL_Scancode scancode, Modifiers with) {
    for (const CursorKey& key : kCursorKeys)
        if (key.scancode == scancode) return CursorPress(scancode, with.ctrl, with.alt);
    switch (scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_RETURN2:
        case SDL_SCANCODE_KP_ENTER:
            return with.alt ? kDropped : Character(with.ctrl ? '\n' : '\r');
        case SDL_SCANCODE_ESCAPE:
            return with.alt ? kDropped : Character('\x1B');
        case SDL_SCANCODE_BACKSPACE:
            return with.alt ? kDropped : Character(with.ctrl ? '\x7F' : '\b');
        case SDL_SCANCODE_TAB:
            if (with.alt || with.ctrl) return kDropped;
            return with.shift ? Scan(PcKey::BackTab) : Character('\t');
        case SDL_SCANCODE_SPACE:
            return Character(' ');
        case SDL_SCANCODE_PRINTSCREEN:
            return with.ctrl && !with.alt ? Scan(console::kCtrlPrintScreenCode) : kDropped;
        default:
            return std::nullopt;
    }
}

// The character on the key at this place of a US keyboard, for the keys Alt takes; 0 for
// the others.
char UsKeyCharacter(SDL_Scancode scancode) {
    if (IsLetter(scancode)) return static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<char>('1' + (scancode - SDL_SCANCODE_1));
    switch (scancode) {
        case SDL_SCANCODE_0:
            return '0';
        case SDL_SCANCODE_MINUS:
            return '-';
        case SDL_SCANCODE_EQUALS:
            return '=';
        default:
            return 0;
    }
}

// Alt with a letter, a digit, minus or equals; any other key with Alt is dropped.
Press AltPress(SDL_Scancode scancode) {
    const std::uint8_t code = console::AltCode(UsKeyCharacter(scancode));
    return code == 0 ? kDropped : Scan(code);
}

// Ctrl with a letter (of the layout, else of the key's place), 2, [ \ ] 6 or minus; any
// other key with Ctrl is dropped.
Press CtrlPress(const SDL_Keysym& keysym) {
    if (keysym.sym >= SDLK_a && keysym.sym <= SDLK_z)
        return Character(static_cast<char>(keysym.sym - SDLK_a + 1));
    const SDL_Scancode scancode = keysym.scancode;
    if (IsLetter(scancode)) return Character(static_cast<char>(scancode - SDL_SCANCODE_A + 1));
    switch (scancode) {
        case SDL_SCANCODE_2:
            return Scan(console::kCtrl2Code);
        case SDL_SCANCODE_LEFTBRACKET:
            return Character('\x1B');
        case SDL_SCANCODE_BACKSLASH:
            return Character('\x1C');
        case SDL_SCANCODE_RIGHTBRACKET:
            return Character('\x1D');
        case SDL_SCANCODE_6:
            return Character('\x1E');
        case SDL_SCANCODE_MINUS:
            return Character('\x1F');
        default:
            return kDropped;
    }
}

Press Classify(const SDL_Keysym& keysym) {
    const Modifiers with = ModifiersOf(keysym.mod);
    if (std::optional<Press> press = FunctionKeyPress(keysym.scancode, with)) return *press;
    if (std::optional<Press> press = KeypadPress(keysym.scancode, with)) return *press;
    if (std::optional<Press> press = EditingKeyPress(keysym.scancode, with)) return *press;
    if (with.alt) return AltPress(keysym.scancode);
    if (with.ctrl) return CtrlPress(keysym);
    return kText;
}

// The characters of a text event that the program takes: the printable ones. Every other
// code point (each byte of its UTF-8 form is 0x80 or above) is dropped.
void TakeText(std::string_view text, console::KeyQueue& keys) {
    for (char character : text) {
        if (console::IsPrintable(character)) console::Push(keys, console::KeyString(1, character));
    }
}

}  // namespace

void KeyTranslator::FocusGained(const std::bitset<256>& held) {
    held_ = held;
}

void KeyTranslator::RawKey(unsigned keycode, bool pressed) {
    if (keycode >= held_.size()) return;
    rawPending_ = pressed;
    rawKeycode_ = keycode;
    if (!pressed) held_.reset(keycode);
}

void KeyTranslator::Take(const SDL_Event& event, console::KeyQueue& keys) {
    const bool dropText = dropText_;
    dropText_ = false;
    switch (event.type) {
        case SDL_KEYDOWN: {
            const bool heldAtFocus = rawPending_ && held_.test(rawKeycode_);
            rawPending_ = false;
            const bool bringsText = BringsText(event.key.keysym.scancode);
            if (heldAtFocus) {
                dropText_ = bringsText;
                return;
            }
            const Press press = Classify(event.key.keysym);
            dropText_ = press.kind != PressKind::Text && bringsText;
            if (press.kind == PressKind::Key) console::Push(keys, press.key);
            return;
        }
        case SDL_TEXTINPUT:
            if (!dropText)
                TakeText(std::string_view(event.text.text,
                                          strnlen(event.text.text, sizeof event.text.text)),
                         keys);
            return;
        default:
            rawPending_ = false;
            return;
    }
}

void KeyTranslator::Reset() {
    rawPending_ = false;
    dropText_ = false;
}

}  // namespace window
