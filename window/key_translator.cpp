#include "window/key_translator.h"

#include <array>
#include <cstring>
#include <string_view>

#include "console/grid.h"
#include "console/key_press.h"
#include "console/pc_keys.h"

namespace window {
namespace {

using console::KeyPlace;
using console::PcKey;
using console::PlacedKey;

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

// The keys that are a place of their own, not one of a run of scan codes.
struct NamedKey {
    SDL_Scancode scancode;
    KeyPlace place;
};
constexpr std::array<NamedKey, 15> kNamedKeys = {{
    {SDL_SCANCODE_MINUS, KeyPlace::Minus},
    {SDL_SCANCODE_EQUALS, KeyPlace::Equals},
    {SDL_SCANCODE_LEFTBRACKET, KeyPlace::LeftBracket},
    {SDL_SCANCODE_BACKSLASH, KeyPlace::Backslash},
    {SDL_SCANCODE_RIGHTBRACKET, KeyPlace::RightBracket},
    {SDL_SCANCODE_NONUSBACKSLASH, KeyPlace::Punctuation},
    {SDL_SCANCODE_SPACE, KeyPlace::Space},
    {SDL_SCANCODE_RETURN, KeyPlace::Enter},
    {SDL_SCANCODE_RETURN2, KeyPlace::Enter},
    {SDL_SCANCODE_KP_ENTER, KeyPlace::KeypadEnter},
    {SDL_SCANCODE_ESCAPE, KeyPlace::Escape},
    {SDL_SCANCODE_BACKSPACE, KeyPlace::Backspace},
    {SDL_SCANCODE_TAB, KeyPlace::Tab},
    {SDL_SCANCODE_PRINTSCREEN, KeyPlace::PrintScreen},
    {SDL_SCANCODE_KP_PERIOD, KeyPlace::KeypadDigit},  // index 10, the point
}};

// The place of the key SDL names by its scan code.
PlacedKey PlaceOf(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return {KeyPlace::Letter, scancode - SDL_SCANCODE_A};
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0)
        return {KeyPlace::Digit, (scancode - SDL_SCANCODE_1 + 1) % 10};
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return {KeyPlace::Function, scancode - SDL_SCANCODE_F1 + 1};
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0)
        return {KeyPlace::KeypadDigit, (scancode - SDL_SCANCODE_KP_1 + 1) % 10};
    if (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PLUS)
        return {KeyPlace::KeypadText, 0};
    // ; ' ` , . / and the extra key beside Enter.
    if (scancode >= SDL_SCANCODE_NONUSHASH && scancode <= SDL_SCANCODE_SLASH)
        return {KeyPlace::Punctuation, 0};
    for (const CursorKey& key : kCursorKeys)
        if (key.scancode == scancode) return {KeyPlace::Cursor, static_cast<int>(key.key)};
    for (const NamedKey& key : kNamedKeys)
        if (key.scancode == scancode)
            return {key.place, key.place == KeyPlace::KeypadDigit ? 10 : 0};
    return {};
}

console::KeyModifiers ModifiersOf(Uint16 mod) {
    const auto bits = static_cast<unsigned>(mod);
    return {(bits & KMOD_SHIFT) != 0, (bits & KMOD_CTRL) != 0,
            (bits & KMOD_ALT) != 0 && (bits & KMOD_MODE) == 0, (bits & KMOD_NUM) != 0};
}

// The letter the layout puts on the key, for Ctrl; 0 for a key without one.
char LayoutLetter(SDL_Keycode symbol) {
    return symbol >= SDLK_a && symbol <= SDLK_z ? static_cast<char>(symbol) : '\0';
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
            const SDL_Keysym& keysym = event.key.keysym;
            const PlacedKey key = PlaceOf(keysym.scancode);
            const bool bringsText = console::BringsText(key);
            if (heldAtFocus) {
                dropText_ = bringsText;
                return;
            }
            const console::Press press =
                console::ClassifyPress(key, ModifiersOf(keysym.mod), LayoutLetter(keysym.sym));
            dropText_ = press.kind != console::PressKind::Text && bringsText;
            if (press.kind == console::PressKind::Key) console::Push(keys, press.key);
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
