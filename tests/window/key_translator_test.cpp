// SDL's key events against the KeyStrings the window must give: a table of key presses
// (scan codes with modifiers), text events, the keys that must be dropped, and a key held
// down when the window gets the focus.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/key_translator.h"

namespace {

using console::KeyString;

// The symbol is what the layout puts on the key and the scan code is its place. It is unknown
// unless a case gives it, so a case that depends on the layout must name both: Ctrl with
// SDL_SCANCODE_Y and SDLK_z must give 0x1A, Ctrl+Z.
SDL_Event Down(SDL_Scancode scancode, Uint16 modifiers = KMOD_NONE,
               SDL_Keycode symbol = SDLK_UNKNOWN) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = modifiers;
    event.key.keysym.sym = symbol;
    return event;
}

// A release has to differ from a press in both type and state, so both are changed on top of what
// Down fills in.
SDL_Event Up(SDL_Scancode scancode) {
    SDL_Event event = Down(scancode);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    return event;
}

SDL_Event Text(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event holds the text in an array of fixed size, so snprintf cuts a longer text to fit
    // and keeps the ending zero.
    std::snprintf(event.text.text, sizeof event.text.text, "%s", text);
    return event;
}

// The two-byte form of a key. Codes above 0x7F, such as 0x86 for F12, turn negative where char is
// signed, which Shown allows for.
KeyString Scan(int code) {
    return KeyString{'\0', static_cast<char>(code)};
}

// The translator belongs to the caller because it remembers things between events, and the focus
// test needs that memory to last over several calls. The queue is new each time, so the result
// holds only the keys of these events.
std::vector<KeyString> Translate(window::KeyTranslator& translator,
                                 const std::vector<SDL_Event>& events) {
    console::KeyQueue queue;
    for (const SDL_Event& event : events)
        translator.Take(event, queue);
    std::vector<KeyString> keys;
    while (queue.count > 0)
        keys.push_back(console::Pop(queue));
    return keys;
}

// Writes keys as hex so that control characters can be read in a failure message: "a" is [61], F1
// is [003B] and no key at all is an empty string. The brackets keep the keys apart: "<" and "." as
// two keys give [3C][2E], not [3C2E].
std::string Shown(const std::vector<KeyString>& keys) {
    std::string text;
    for (const KeyString& key : keys) {
        text += "[";
        for (char c : std::string_view(key)) {
            char hex[8];
            // Without the cast, a signed 0x86 would be widened to FFFFFF86 and cut to fit the
            // buffer, instead of printing as 86.
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
            text += hex;
        }
        text += "]";
    }
    return text;
}

// Most cases hold the left-hand modifier; a few name KMOD_RCTRL or KMOD_RALT themselves, so that
// the right-hand keys are covered too.
constexpr Uint16 kShift = KMOD_LSHIFT;
constexpr Uint16 kCtrl = KMOD_LCTRL;
constexpr Uint16 kAlt = KMOD_LALT;
constexpr Uint16 kNumLock = KMOD_NUM;

// Each row is a sequence of events in the order SDL would send them, with all the keys that must
// come out. An empty list means that the whole sequence gives nothing, its text included.
TEST(KeyTranslator, EventsGiveTheKeyStringsOfThePcTable) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<KeyString> keys;
    };
    // Some rows differ only in state. Keypad 8 gives "8" from its text with Num Lock, but 0x48,
    // the code of Up, without it or with Shift added. After the dropped Alt+comma one text is
    // swallowed and no more, so two commas leave one. F5 is taken and swallows nothing, so an "x"
    // after it still arrives.
    const std::vector<Case> cases = {
        // Characters come from the text events, so the layout applies.
        {"a", {Down(SDL_SCANCODE_A, 0, SDLK_a), Text("a"), Up(SDL_SCANCODE_A)}, {"a"}},
        {"Shift+1 on this layout", {Down(SDL_SCANCODE_1, kShift), Text("!")}, {"!"}},
        {"a letter of another layout", {Down(SDL_SCANCODE_Q, 0, SDLK_a), Text("a")}, {"a"}},
        {"a text of two", {Text("<.")}, {"<", "."}},
        {"space", {Down(SDL_SCANCODE_SPACE), Text(" ")}, {" "}},
        {"keypad digit with Num Lock", {Down(SDL_SCANCODE_KP_8, kNumLock), Text("8")}, {"8"}},
        {"keypad plus", {Down(SDL_SCANCODE_KP_PLUS), Text("+")}, {"+"}},
        {"key repeat",
         {Down(SDL_SCANCODE_PERIOD), Text("."), Down(SDL_SCANCODE_PERIOD), Text(".")},
         {".", "."}},
        // Keys with a character but no text event.
        {"Enter", {Down(SDL_SCANCODE_RETURN)}, {"\r"}},
        {"keypad Enter", {Down(SDL_SCANCODE_KP_ENTER)}, {"\r"}},
        {"Ctrl+Enter", {Down(SDL_SCANCODE_RETURN, kCtrl)}, {"\n"}},
        {"Escape", {Down(SDL_SCANCODE_ESCAPE)}, {"\x1B"}},
        {"Backspace", {Down(SDL_SCANCODE_BACKSPACE)}, {"\b"}},
        {"Ctrl+Backspace", {Down(SDL_SCANCODE_BACKSPACE, kCtrl)}, {"\x7F"}},
        {"Tab", {Down(SDL_SCANCODE_TAB)}, {"\t"}},
        {"Ctrl+A", {Down(SDL_SCANCODE_A, kCtrl, SDLK_a)}, {"\x01"}},
        {"Ctrl+C", {Down(SDL_SCANCODE_C, KMOD_RCTRL, SDLK_c)}, {"\x03"}},
        {"Ctrl+Z by the layout's letter", {Down(SDL_SCANCODE_Y, kCtrl, SDLK_z)}, {"\x1A"}},
        {"Ctrl+Shift+Z", {Down(SDL_SCANCODE_Z, kCtrl | kShift, SDLK_z)}, {"\x1A"}},
        {"Ctrl+[", {Down(SDL_SCANCODE_LEFTBRACKET, kCtrl)}, {"\x1B"}},
        {"Ctrl+-", {Down(SDL_SCANCODE_MINUS, kCtrl)}, {"\x1F"}},
        {"Ctrl+Space", {Down(SDL_SCANCODE_SPACE, kCtrl)}, {" "}},
        // 0x00 and the scan code; the text a combination brings is not taken as well.
        {"F1", {Down(SDL_SCANCODE_F1)}, {Scan(0x3B)}},
        {"F10", {Down(SDL_SCANCODE_F10)}, {Scan(0x44)}},
        {"F12", {Down(SDL_SCANCODE_F12)}, {Scan(0x86)}},
        {"Shift+F1", {Down(SDL_SCANCODE_F1, kShift)}, {Scan(0x54)}},
        {"Ctrl+F10", {Down(SDL_SCANCODE_F10, kCtrl)}, {Scan(0x67)}},
        {"Alt+F1", {Down(SDL_SCANCODE_F1, kAlt)}, {Scan(0x68)}},
        {"Shift+F12", {Down(SDL_SCANCODE_F12, kShift)}, {Scan(0x88)}},
        {"Ctrl+F11", {Down(SDL_SCANCODE_F11, kCtrl)}, {Scan(0x89)}},
        {"Alt+F12", {Down(SDL_SCANCODE_F12, KMOD_RALT)}, {Scan(0x8C)}},
        {"Alt+Q", {Down(SDL_SCANCODE_Q, kAlt, SDLK_q), Text("q")}, {Scan(0x10)}},
        {"Alt+P", {Down(SDL_SCANCODE_P, kAlt), Text("p")}, {Scan(0x19)}},
        {"Alt+A", {Down(SDL_SCANCODE_A, kAlt), Text("a")}, {Scan(0x1E)}},
        {"Alt+L", {Down(SDL_SCANCODE_L, kAlt), Text("l")}, {Scan(0x26)}},
        {"Alt+Z", {Down(SDL_SCANCODE_Z, kAlt), Text("z")}, {Scan(0x2C)}},
        {"Alt+M", {Down(SDL_SCANCODE_M, kAlt), Text("m")}, {Scan(0x32)}},
        {"Alt+1", {Down(SDL_SCANCODE_1, kAlt), Text("1")}, {Scan(0x78)}},
        {"Alt+9", {Down(SDL_SCANCODE_9, kAlt)}, {Scan(0x80)}},
        {"Alt+0", {Down(SDL_SCANCODE_0, kAlt)}, {Scan(0x81)}},
        {"Alt+-", {Down(SDL_SCANCODE_MINUS, kAlt)}, {Scan(0x82)}},
        {"Alt+=", {Down(SDL_SCANCODE_EQUALS, kAlt)}, {Scan(0x83)}},
        {"Ctrl+2", {Down(SDL_SCANCODE_2, kCtrl)}, {Scan(0x03)}},
        {"Shift+Tab", {Down(SDL_SCANCODE_TAB, kShift)}, {Scan(0x0F)}},
        {"Up", {Down(SDL_SCANCODE_UP)}, {Scan(0x48)}},
        {"Shift+Up, the cursor block", {Down(SDL_SCANCODE_UP, kShift)}, {Scan(0x48)}},
        {"Home", {Down(SDL_SCANCODE_HOME)}, {Scan(0x47)}},
        {"PgDn", {Down(SDL_SCANCODE_PAGEDOWN)}, {Scan(0x51)}},
        {"Del", {Down(SDL_SCANCODE_DELETE)}, {Scan(0x53)}},
        {"Ins", {Down(SDL_SCANCODE_INSERT)}, {Scan(0x52)}},
        {"Ctrl+Left", {Down(SDL_SCANCODE_LEFT, kCtrl)}, {Scan(0x73)}},
        {"Ctrl+Home", {Down(SDL_SCANCODE_HOME, kCtrl)}, {Scan(0x77)}},
        {"Ctrl+PgUp", {Down(SDL_SCANCODE_PAGEUP, kCtrl)}, {Scan(0x84)}},
        {"Ctrl+PrtSc", {Down(SDL_SCANCODE_PRINTSCREEN, kCtrl)}, {Scan(0x72)}},
        {"keypad 8 without Num Lock", {Down(SDL_SCANCODE_KP_8)}, {Scan(0x48)}},
        {"keypad 8, Num Lock and Shift",
         {Down(SDL_SCANCODE_KP_8, kNumLock | kShift)},
         {Scan(0x48)}},
        {"keypad point without Num Lock", {Down(SDL_SCANCODE_KP_PERIOD)}, {Scan(0x53)}},
        {"Ctrl+keypad 4", {Down(SDL_SCANCODE_KP_4, kCtrl | kNumLock)}, {Scan(0x73)}},
        // Dropped, with any text they bring.
        {"Ctrl+Up", {Down(SDL_SCANCODE_UP, kCtrl)}, {}},
        {"Alt+Left", {Down(SDL_SCANCODE_LEFT, kAlt)}, {}},
        {"Alt+Enter", {Down(SDL_SCANCODE_RETURN, kAlt)}, {}},
        {"Alt+Escape", {Down(SDL_SCANCODE_ESCAPE, kAlt)}, {}},
        {"Alt+Backspace", {Down(SDL_SCANCODE_BACKSPACE, kAlt)}, {}},
        {"Alt+[", {Down(SDL_SCANCODE_LEFTBRACKET, kAlt), Text("[")}, {}},
        {"Alt+,", {Down(SDL_SCANCODE_COMMA, kAlt), Text(",")}, {}},
        {"Ctrl+1", {Down(SDL_SCANCODE_1, kCtrl), Text("1")}, {}},
        {"Ctrl+Tab", {Down(SDL_SCANCODE_TAB, kCtrl)}, {}},
        {"the keypad's centre key", {Down(SDL_SCANCODE_KP_5)}, {}},
        {"PrtSc alone", {Down(SDL_SCANCODE_PRINTSCREEN)}, {}},
        {"Pause", {Down(SDL_SCANCODE_PAUSE)}, {}},
        {"Shift alone", {Down(SDL_SCANCODE_LSHIFT, kShift), Up(SDL_SCANCODE_LSHIFT)}, {}},
        {"F13", {Down(SDL_SCANCODE_F13)}, {}},
        {"a character outside 0x20..0x7E", {Down(SDL_SCANCODE_E), Text("\xC3\xA9")}, {}},
        {"a text after a key that brings none",
         {Down(SDL_SCANCODE_F5), Text("x")},
         {Scan(0x3F), "x"}},
        {"only the first text after a dropped key",
         {Down(SDL_SCANCODE_COMMA, kAlt), Text(","), Text(",")},
         {","}},
        // AltGr on a layout that has it: the text is the key.
        {"AltGr+Q", {Down(SDL_SCANCODE_Q, KMOD_RALT | KMOD_MODE), Text("@")}, {"@"}},
    };
    for (const Case& c : cases) {
        // A new translator for each row, since a dropped press may leave it waiting for a text
        // that never comes, as after Alt+Left, and the next row's first text could then be lost.
        window::KeyTranslator translator;
        EXPECT_EQ(Shown(Translate(translator, c.events)), Shown(c.keys)) << c.name;
    }
}

// RawKey reports the X event of a press or release and comes before the SDL event for the same
// key, as the translator needs it to tell whether that press is of a key held since the focus
// came. One translator goes through all the steps, so their order matters.
TEST(KeyTranslator, AKeyHeldWhenTheFocusComesIsTakenOnlyAfterItsRelease) {
    // These number the keys for FocusGained and RawKey only. The SDL events beside them use SDL's
    // scan codes, so each step has to name the same key in both ways.
    constexpr unsigned kReturn = 36;  // X key codes
    constexpr unsigned kNine = 18;
    window::KeyTranslator translator;
    // One bit for each X key code, set for the keys that are down at the moment the focus arrives.
    std::bitset<256> held;
    held.set(kReturn);
    translator.FocusGained(held);

    // Return repeats while held: every press is dropped. Another key is taken.
    for (int repeat = 0; repeat < 5; ++repeat) {
        // No release comes between these presses, so each is a repeat of the old one. Five rounds
        // show that the first dropped press does not clear the mark.
        translator.RawKey(kReturn, true);
        EXPECT_EQ(Translate(translator, {Down(SDL_SCANCODE_RETURN)}).size(), 0u) << repeat;
    }
    // Return is still marked as held here, so this shows that the mark belongs to one key and does
    // not block the rest.
    translator.RawKey(kNine, true);
    EXPECT_EQ(Shown(Translate(translator, {Down(SDL_SCANCODE_9), Text("9")})), Shown({"9"}));
    // Released, then pressed again: taken.
    translator.RawKey(kReturn, false);
    // The release gives no key itself; it only ends the hold, so that the next press counts as
    // new.
    EXPECT_EQ(Translate(translator, {Up(SDL_SCANCODE_RETURN)}).size(), 0u);
    translator.RawKey(kReturn, true);
    EXPECT_EQ(Shown(Translate(translator, {Down(SDL_SCANCODE_RETURN)})), Shown({"\r"}));

    // A held printable key: its text is dropped with its press.
    held.reset();
    held.set(kNine);
    // The same translator gets the focus a second time. It took a 9 earlier in the test, and must
    // drop it now that the new set names that key.
    translator.FocusGained(held);
    translator.RawKey(kNine, true);
    // Two events and no key: if only the press were dropped, the text "9" would still come
    // through.
    EXPECT_EQ(Translate(translator, {Down(SDL_SCANCODE_9), Text("9")}).size(), 0u);
    // A press that comes with no X event of its own (SDL's own) is taken.
    EXPECT_EQ(Shown(Translate(translator, {Down(SDL_SCANCODE_F1)})), Shown({Scan(0x3B)}));
}

}  // namespace
