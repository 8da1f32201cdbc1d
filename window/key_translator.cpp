#include "window/key_translator.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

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

Press Scan(std::uint8_t code) {
    return {PressKind::Key, console::KeyString{'\0', static_cast<char>(code)}};
}
Press Character(char character) {
    return {PressKind::Key, console::KeyString(1, character)};
}
const Press kDropped{PressKind::Dropped, {}};
const Press kText{PressKind::Text, {}};

// The cursor block: the scan code alone and with Ctrl (0: that combination is dropped).
struct CursorKey {
    SDL_Scancode scancode;
    std::uint8_t plain;
    std::uint8_t withCtrl;
};
constexpr std::array<CursorKey, 10> kCursorKeys = {{
    {SDL_SCANCODE_HOME, 0x47, 0x77},
    {SDL_SCANCODE_UP, 0x48, 0},
    {SDL_SCANCODE_PAGEUP, 0x49, 0x84},
    {SDL_SCANCODE_LEFT, 0x4B, 0x73},
    {SDL_SCANCODE_RIGHT, 0x4D, 0x74},
    {SDL_SCANCODE_END, 0x4F, 0x75},
    {SDL_SCANCODE_DOWN, 0x50, 0},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 0x76},
    {SDL_SCANCODE_INSERT, 0x52, 0},
    {SDL_SCANCODE_DELETE, 0x53, 0},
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

// Alt with a letter: the scan codes of the letter keys, A to Z.
constexpr std::array<std::uint8_t, 26> kAltLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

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
        if (ctrl) return key.withCtrl == 0 ? kDropped : Scan(key.withCtrl);
        return Scan(key.plain);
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
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
        const std::uint8_t base = with.alt ? 0x68 : with.ctrl ? 0x5E : with.shift ? 0x54 : 0x3B;
        return Scan(static_cast<std::uint8_t>(base + (scancode - SDL_SCANCODE_F1)));
    }
    if (scancode == SDL_SCANCODE_F11 || scancode == SDL_SCANCODE_F12) {
        const std::uint8_t base = with.alt ? 0x8B : with.ctrl ? 0x89 : with.shift ? 0x87 : 0x85;
        return Scan(static_cast<std::uint8_t>(base + (scancode - SDL_SCANCODE_F11)));
    }
    return std::nullopt;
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
            return with.shift ? Scan(0x0F) : Character('\t');
        case SDL_SCANCODE_SPACE:
            return Character(' ');
        case SDL_SCANCODE_PRINTSCREEN:
            return with.ctrl && !with.alt ? Scan(0x72) : kDropped;
        default:
            return std::nullopt;
    }
}

// Alt with a letter, a digit, minus or equals; any other key with Alt is dropped.
Press AltPress(SDL_Scancode scancode) {
    if (IsLetter(scancode))
        return Scan(kAltLetters[static_cast<std::size_t>(scancode - SDL_SCANCODE_A)]);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0)  // 1..9, then 0
        return Scan(static_cast<std::uint8_t>(0x78 + (scancode - SDL_SCANCODE_1)));
    if (scancode == SDL_SCANCODE_MINUS) return Scan(0x82);
    if (scancode == SDL_SCANCODE_EQUALS) return Scan(0x83);
    return kDropped;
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
            return Scan(0x03);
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

// The characters of a text event that the program takes: 0x20..0x7E. Every other code
// point (each byte of its UTF-8 form is 0x80 or above) is dropped.
void TakeText(std::string_view text, console::KeyQueue& keys) {
    for (char character : text) {
        const auto code = static_cast<unsigned char>(character);
        if (code >= 0x20 && code <= 0x7E) console::Push(keys, console::KeyString(1, character));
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
