// The page's keyboard events against the KeyStrings the page must give, the same as the
// window's for the same press: a table of events (codes with the layout's key and the
// modifiers, the keypad with and without Num Lock, the keys that must be dropped), and a
// key held down when the page gets the focus.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/key_translator.h"

namespace {

using console::KeyString;
using web::PageKeyEvent;

// Both texts are views. The callers in these tests pass string literals, which live until the
// program ends, so an event can wait in a table row before it is translated. With `repeat` false
// it is a first press, with true the repetition of a key already held.
PageKeyEvent Down(std::string_view code, std::string_view key, unsigned modifiers = 0,
                  bool repeat = false) {
    return {PageKeyEvent::Type::Down, code, key, modifiers, repeat};
}
// A release carries no key text and no modifiers, so the code alone can tie it to the press it
// ends.
PageKeyEvent Up(std::string_view code) {
    return {PageKeyEvent::Type::Up, code, "", 0, false};
}
PageKeyEvent Focus() {
    return {PageKeyEvent::Type::FocusGained, "", "", 0, false};
}

// The two-character form: a NUL, then the code. The cast is needed because braces refuse to narrow
// an int to char. Codes above 0x7F, such as 0x86 for F12, turn negative where char is signed, but
// keep the same eight bits.
KeyString Scan(int code) {
    return KeyString{'\0', static_cast<char>(code)};
}

// The translator is the caller's, so what it remembers of held keys carries over from one call to
// the next, while the queue is new each time. The result is one flat list: a dropped event leaves
// no gap in it, and an empty list means that every event was dropped.
std::vector<KeyString> Translate(web::PageKeyTranslator& translator,
                                 const std::vector<PageKeyEvent>& events) {
    console::KeyQueue queue;
    for (const PageKeyEvent& event : events)
        translator.Take(event, queue);
    std::vector<KeyString> keys;
    // The count is read again on each pass, so the loop ends only because Pop lowers it.
    while (queue.count > 0)
        keys.push_back(console::Pop(queue));
    return keys;
}

constexpr unsigned kShift = web::kShiftHeld;
constexpr unsigned kCtrl = web::kCtrlHeld;
constexpr unsigned kAlt = web::kAltHeld;
// All three bits together, as browsers on Windows report AltGr as Ctrl and Alt held too. The
// AltGraph bit has to win: Digit2 gives "@" with this set, but Scan(0x03) with Ctrl alone.
constexpr unsigned kAltGr = web::kAltGraphHeld | web::kCtrlHeld | web::kAltHeld;
constexpr unsigned kNumLock = web::kNumLockOn;

// Each row is one press, given by place and by text, because the two can disagree. With Ctrl on
// KeyY and the text "z", the text decides: 0x7A & 0x1F is 0x1A. That sum does not hold for Ctrl+-,
// where 0x2D & 0x1F would be 0x0D and the table wants 0x1F.
TEST(PageKeys, EventsGiveTheKeyStringsOfThePcTable) {
    struct Case {
        const char* name;
        PageKeyEvent event;
        // Empty for a key that must be dropped.
        std::vector<KeyString> keys;
    };
    const std::vector<Case> cases = {
        {"a digit", Down("Digit1", "1"), {"1"}},
        {"a letter", Down("KeyA", "a"), {"a"}},
        {"a capital", Down("KeyY", "Y", kShift), {"Y"}},
        {"the layout's character: < on the comma key", Down("Comma", "<", kShift), {"<"}},
        {"the layout's letter on another place (AZERTY)", Down("KeyQ", "a"), {"a"}},
        {"AltGr types text, not Alt", Down("Digit2", "@", kAltGr), {"@"}},
        {"space", Down("Space", " "), {" "}},
        {"Enter", Down("Enter", "Enter"), {"\r"}},
        {"the keypad's Enter", Down("NumpadEnter", "Enter"), {"\r"}},
        {"Ctrl+Enter", Down("Enter", "Enter", kCtrl), {"\n"}},
        {"Escape", Down("Escape", "Escape"), {"\x1B"}},
        {"Backspace", Down("Backspace", "Backspace"), {"\b"}},
        {"Ctrl+Backspace", Down("Backspace", "Backspace", kCtrl), {"\x7F"}},
        {"Tab", Down("Tab", "Tab"), {"\t"}},
        {"Shift+Tab", Down("Tab", "Tab", kShift), {Scan(0x0F)}},
        {"Ctrl+A", Down("KeyA", "a", kCtrl), {"\x01"}},
        {"Ctrl+Z by the layout's letter", Down("KeyY", "z", kCtrl), {"\x1A"}},
        {"Ctrl+[", Down("BracketLeft", "[", kCtrl), {"\x1B"}},
        {"Ctrl+-", Down("Minus", "-", kCtrl), {"\x1F"}},
        {"Ctrl+2", Down("Digit2", "2", kCtrl), {Scan(0x03)}},
        {"Alt+Q", Down("KeyQ", "q", kAlt), {Scan(0x10)}},
        {"Alt+1", Down("Digit1", "1", kAlt), {Scan(0x78)}},
        {"Alt+=", Down("Equal", "=", kAlt), {Scan(0x83)}},
        {"F1", Down("F1", "F1"), {Scan(0x3B)}},
        {"F12", Down("F12", "F12"), {Scan(0x86)}},
        {"Shift+F1", Down("F1", "F1", kShift), {Scan(0x54)}},
        {"Alt+F4", Down("F4", "F4", kAlt), {Scan(0x6B)}},
        {"Up", Down("ArrowUp", "ArrowUp"), {Scan(0x48)}},
        {"Ctrl+Left", Down("ArrowLeft", "ArrowLeft", kCtrl), {Scan(0x73)}},
        {"Delete", Down("Delete", "Delete"), {Scan(0x53)}},
        {"keypad 7 with Num Lock", Down("Numpad7", "7", kNumLock), {"7"}},
        {"keypad 7 without Num Lock: Home", Down("Numpad7", "Home"), {Scan(0x47)}},
        {"keypad 7, Shift without Num Lock", Down("Numpad7", "7", kShift), {"7"}},
        {"keypad point without Num Lock: Delete", Down("NumpadDecimal", "Delete"), {Scan(0x53)}},
        {"keypad +", Down("NumpadAdd", "+", kNumLock), {"+"}},
        {"Ctrl+PrintScreen", Down("PrintScreen", "PrintScreen", kCtrl), {Scan(0x72)}},
        // Dropped.
        {"keypad 5 without Num Lock", Down("Numpad5", "Clear"), {}},
        {"Ctrl+Up", Down("ArrowUp", "ArrowUp", kCtrl), {}},
        {"Alt+Enter", Down("Enter", "Enter", kAlt), {}},
        {"Alt+comma", Down("Comma", ",", kAlt), {}},
        {"Alt+Left", Down("ArrowLeft", "ArrowLeft", kAlt), {}},
        {"Ctrl+Tab", Down("Tab", "Tab", kCtrl), {}},
        {"Ctrl+comma", Down("Comma", ",", kCtrl), {}},
        {"a dead key", Down("BracketLeft", "Dead"), {}},
        {"a character past ASCII", Down("Semicolon", "\xC3\xB6"), {}},
        {"Shift alone", Down("ShiftLeft", "Shift", kShift), {}},
        {"Meta with a letter", Down("KeyA", "a", web::kMetaHeld), {}},
        {"a key without a code", Down("", "Unidentified"), {}},
        {"PrintScreen alone", Down("PrintScreen", "PrintScreen"), {}},
    };
    for (const Case& c : cases) {
        // A new one for each row: no row sends a release, so a shared translator would still hold
        // the keys of earlier rows, KeyA among them.
        web::PageKeyTranslator translator;
        EXPECT_EQ(Translate(translator, {c.event}), c.keys) << c.name;
    }
}

// The whole code has to match, not just its beginning: "Digit10" and "F01" start like valid codes
// and still give Other, as does "Keya" with its small letter.
TEST(PageKeys, CodesNameTheirPlaces) {
    struct Case {
        std::string_view code;
        console::KeyPlace place;
        // Letters count from 0 at A, so Z is 25; digits and function keys carry their own number,
        // so F10 is 10. Other has 0 as well, so the index means nothing without the place.
        int index;
    };
    using console::KeyPlace;
    const std::vector<Case> cases = {
        {"KeyA", KeyPlace::Letter, 0},
        {"KeyZ", KeyPlace::Letter, 25},
        {"Digit0", KeyPlace::Digit, 0},
        {"Digit9", KeyPlace::Digit, 9},
        {"Numpad0", KeyPlace::KeypadDigit, 0},
        {"F10", KeyPlace::Function, 10},
        {"F12", KeyPlace::Function, 12},
        {"F13", KeyPlace::Other, 0},
        {"F0", KeyPlace::Other, 0},
        {"F01", KeyPlace::Other, 0},
        {"Keya", KeyPlace::Other, 0},
        {"Digit10", KeyPlace::Other, 0},
        {"NumpadEnter", KeyPlace::KeypadEnter, 0},
    };
    for (const Case& c : cases) {
        const console::PlacedKey key = web::PlaceOfCode(c.code);
        EXPECT_EQ(key.place, c.place) << c.code;
        EXPECT_EQ(key.index, c.index) << c.code;
    }
}

// One translator goes through all the steps, so their order matters: each expectation rests on the
// keys that the steps before it left held or released.
TEST(PageKeys, AKeyHeldAtTheFocusCountsOnlyOnceReleased) {
    web::PageKeyTranslator translator;
    // The Enter that clicked the page's button, still held as the editor starts: only its
    // repeats come, never a first press.
    EXPECT_EQ(Translate(translator, {Focus(), Down("Enter", "Enter", 0, true),
                                     Down("Enter", "Enter", 0, true), Up("Enter")}),
              std::vector<KeyString>{});
    // The same key after its release, now as a first press: it gives "\r", so the empty result
    // above came from Enter being held and not from Enter itself.
    EXPECT_EQ(Translate(translator, {Down("Enter", "Enter")}), std::vector<KeyString>{"\r"});
    // A key pressed here repeats as typed.
    EXPECT_EQ(Translate(translator, {Down("Period", "."), Down("Period", ".", 0, true)}),
              (std::vector<KeyString>{".", "."}));
    // Held while the page loses the focus and gets it back: its repeats are dropped again.
    EXPECT_EQ(Translate(translator, {{PageKeyEvent::Type::FocusLost, "", "", 0, false},
                                     Focus(),
                                     Down("Period", ".", 0, true)}),
              std::vector<KeyString>{});
    // And thrown away with the keys: the same.
    EXPECT_EQ(Translate(translator, {Down("KeyA", "a")}), std::vector<KeyString>{"a"});
    // Neither a release nor a change of focus comes between the press of KeyA and its repeat, so
    // only this call can make the repeat be dropped. If the held keys outlived it, the last line
    // would get "a".
    translator.Reset();
    EXPECT_EQ(Translate(translator, {Down("KeyA", "a", 0, true)}), std::vector<KeyString>{});
}

}  // namespace
