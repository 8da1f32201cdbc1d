// The terminal and the window give the same KeyString for the same key: every key of the
// PC's two-byte table, alone and under each single modifier, as xterm sends it to the
// terminal's decoder and as SDL reports it to the window's translator.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/pc_keys.h"
#include "terminal/key_decoder.h"
#include "window/key_translator.h"

namespace {

using console::KeyString;
using console::Modifier;
using console::PcKey;

// How xterm sends a key: CSI or SS3 and a final letter (with the modifier as CSI 1 ; m),
// or CSI n ~ (CSI n ; m ~).
struct XtermForm {
    // The letter or '~' picks the form in XtermBytes. Where it is a letter, number is unused and
    // stays 0 in the table.
    char final;     // 'A'..'Z', or '~'
    int number;     // for '~'
    bool ss3Plain;  // unmodified, SS3 instead of CSI (F1..F4)
};

// One key as both inputs name it. key looks up the expected code, scancode builds the SDL event
// and xterm builds the byte sequence, so a wrong row shows up as a mismatch on one side only.
struct Key {
    const char* name;
    PcKey key;
    SDL_Scancode scancode;
    XtermForm xterm;
};

constexpr std::array kKeys{
    Key{"Up", PcKey::Up, SDL_SCANCODE_UP, {'A', 0, false}},
    Key{"Down", PcKey::Down, SDL_SCANCODE_DOWN, {'B', 0, false}},
    Key{"Right", PcKey::Right, SDL_SCANCODE_RIGHT, {'C', 0, false}},
    Key{"Left", PcKey::Left, SDL_SCANCODE_LEFT, {'D', 0, false}},
    Key{"Home", PcKey::Home, SDL_SCANCODE_HOME, {'H', 0, false}},
    Key{"End", PcKey::End, SDL_SCANCODE_END, {'F', 0, false}},
    Key{"PageUp", PcKey::PageUp, SDL_SCANCODE_PAGEUP, {'~', 5, false}},
    Key{"PageDown", PcKey::PageDown, SDL_SCANCODE_PAGEDOWN, {'~', 6, false}},
    Key{"Insert", PcKey::Insert, SDL_SCANCODE_INSERT, {'~', 2, false}},
    Key{"Delete", PcKey::Delete, SDL_SCANCODE_DELETE, {'~', 3, false}},
    Key{"F1", PcKey::F1, SDL_SCANCODE_F1, {'P', 0, true}},
    Key{"F2", PcKey::F2, SDL_SCANCODE_F2, {'Q', 0, true}},
    Key{"F3", PcKey::F3, SDL_SCANCODE_F3, {'R', 0, true}},
    Key{"F4", PcKey::F4, SDL_SCANCODE_F4, {'S', 0, true}},
    Key{"F5", PcKey::F5, SDL_SCANCODE_F5, {'~', 15, false}},
    Key{"F6", PcKey::F6, SDL_SCANCODE_F6, {'~', 17, false}},
    Key{"F7", PcKey::F7, SDL_SCANCODE_F7, {'~', 18, false}},
    Key{"F8", PcKey::F8, SDL_SCANCODE_F8, {'~', 19, false}},
    Key{"F9", PcKey::F9, SDL_SCANCODE_F9, {'~', 20, false}},
    Key{"F10", PcKey::F10, SDL_SCANCODE_F10, {'~', 21, false}},
    Key{"F11", PcKey::F11, SDL_SCANCODE_F11, {'~', 23, false}},
    Key{"F12", PcKey::F12, SDL_SCANCODE_F12, {'~', 24, false}},
};

// One modifier in three notations: modifier for PcKeyCode, xtermParameter for the byte sequence,
// sdl for the event's modifier bits. The three must mean the same key, or the test compares
// different presses.
struct Held {
    const char* name;
    Modifier modifier;
    int xtermParameter;  // 1 + Shift 1, Alt 2, Ctrl 4
    Uint16 sdl;
};

constexpr std::array kHeld{
    Held{"alone", Modifier::None, 1, KMOD_NONE},
    Held{"Shift", Modifier::Shift, 2, KMOD_LSHIFT},
    Held{"Alt", Modifier::Alt, 3, KMOD_LALT},
    Held{"Ctrl", Modifier::Ctrl, 5, KMOD_LCTRL},
};

// Parameter 1 means no modifier and is left out of the bytes. F5 gives ESC [15~ alone and ESC
// [15;5~ with Ctrl; Up gives ESC [A alone and ESC [1;5A with Ctrl.
std::string XtermBytes(const XtermForm& form, int parameter) {
    const std::string modifier = parameter == 1 ? "" : ";" + std::to_string(parameter);
    if (form.final == '~') return "\x1B[" + std::to_string(form.number) + modifier + "~";
    // SS3 is used only without a modifier: F1 alone is ESC O P, but Shift+F1 is ESC [1;2P.
    if (parameter == 1) return std::string(form.ss3Plain ? "\x1BO" : "\x1B[") + form.final;
    // The modifier is the second parameter, so a 1 has to stand in the first place.
    return "\x1B[1" + modifier + form.final;
}

std::vector<KeyString> Drain(console::KeyQueue& queue) {
    std::vector<KeyString> keys;
    while (queue.count > 0)
        keys.push_back(console::Pop(queue));
    return keys;
}

// Each call has its own decoder and queue, so a sequence left unfinished by one key cannot change
// the next.
std::vector<KeyString> FromTerminal(const std::string& bytes) {
    terminal::KeyDecoder decoder;
    console::KeyQueue queue;
    for (const char byte : bytes)
        decoder.Feed(static_cast<std::uint8_t>(byte), queue);
    // No byte follows the last one, so the decoder is told that the wait is over before the queue
    // is read. Anything it still adds then counts in the result.
    decoder.Expire(queue);
    return Drain(queue);
}

std::vector<KeyString> FromWindow(const std::vector<SDL_Event>& events) {
    window::KeyTranslator translator;
    console::KeyQueue queue;
    for (const SDL_Event& event : events)
        translator.Take(event, queue);
    return Drain(queue);
}

// The event starts zeroed, so the key symbol stays unknown and the translator has only the scan
// code and the modifiers to go by.
SDL_Event Press(SDL_Scancode scancode, Uint16 modifiers) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = modifiers;
    return event;
}

// The expected value comes from PcKeyCode and not from either display, so an error that both share
// is still found.
TEST(BothDisplays, EveryTwoByteKeyUnderEachModifierGivesTheSameKeyString) {
    for (const Key& key : kKeys) {
        // The Shift exception below goes by the order of PcKey's enumerators. Moving one across
        // BackTab changes which Shift pairs are tested.
        for (const Held& held : kHeld) {
            // Shift with a cursor key is the key itself in the window, as on the PC, while
            // xterm's form for it is no key of the table: the one difference, on purpose.
            if (held.modifier == Modifier::Shift && key.key < PcKey::BackTab) continue;
            SCOPED_TRACE(std::string(key.name) + " " + held.name);
            // Code 0 means that the table has no such combination. Both displays must then give no
            // key at all, so dropped keys are tested as well.
            const std::uint8_t code = console::PcKeyCode(key.key, held.modifier);
            const std::vector<KeyString> expected =
                code == 0 ? std::vector<KeyString>{} : std::vector{console::ScanKey(code)};
            EXPECT_EQ(FromTerminal(XtermBytes(key.xterm, held.xtermParameter)), expected);
            EXPECT_EQ(FromWindow({Press(key.scancode, held.sdl)}), expected);
        }
    }
}

// Here the terminal's result is what the window is held to. Apart from its leading zero byte, the
// scan code itself is not checked against the table.
TEST(BothDisplays, AltWithEachKeyOfTheMainBlockAndTheKeysOfTheirOwn) {
    struct Case {
        const char* name;
        std::string xterm;
        std::vector<SDL_Event> sdl;
    };
    // Ctrl+2 is a single zero byte, so its string is made with a count; the literal "\0" would
    // convert to an empty string.
    std::vector<Case> cases = {
        {"Shift+Tab", "\x1B[Z", {Press(SDL_SCANCODE_TAB, KMOD_LSHIFT)}},
        {"Ctrl+2", std::string(1, '\0'), {Press(SDL_SCANCODE_2, KMOD_LCTRL)}},
    };
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    // SDL numbers the letter keys in alphabetical order, so i = 0 is A and i = 25 is Z.
    for (std::size_t i = 0; i < letters.size(); ++i)
        cases.push_back({"Alt+letter",
                         std::string("\x1B") + letters[i],
                         {Press(static_cast<SDL_Scancode>(SDL_SCANCODE_A + i), KMOD_LALT)}});
    // The 0 stands last because SDL's scan codes run from 1 to 9 and then 0: i = 9 must pair '0'
    // with SDL_SCANCODE_0.
    const std::string digits = "1234567890";
    for (std::size_t i = 0; i < digits.size(); ++i)
        cases.push_back({"Alt+digit",
                         std::string("\x1B") + digits[i],
                         {Press(static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i), KMOD_LALT)}});
    cases.push_back({"Alt+-", "\x1B-", {Press(SDL_SCANCODE_MINUS, KMOD_LALT)}});
    cases.push_back({"Alt+=", "\x1B=", {Press(SDL_SCANCODE_EQUALS, KMOD_LALT)}});
    for (const Case& c : cases) {
        // The first byte, ESC or zero, is left out of the trace. For Ctrl+2 that leaves an empty
        // string, which substr allows at the very end.
        SCOPED_TRACE(c.name + (" " + c.xterm.substr(1)));
        const std::vector<KeyString> terminalKeys = FromTerminal(c.xterm);
        // This has to stop the test, because front() on an empty vector is undefined.
        ASSERT_EQ(terminalKeys.size(), 1u);
        EXPECT_EQ(terminalKeys.front()[0], '\0') << "a two-byte key";
        EXPECT_EQ(FromWindow(c.sdl), terminalKeys);
    }
}

}  // namespace
