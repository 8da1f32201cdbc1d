#pragma once
// The page's keys: the browser's keyboard events become KeyStrings directly, by the rules
// of console/key_press.h, so that a press gives what it gives in the window.
//
// - A keyboard event names the key's place (`code`, "KeyQ", "Digit1", "Numpad7"...), what
//   the layout types with it (`key`, "q", "<", "Enter"...), the modifiers held and whether
//   it is the system's repeat of a key held down.
// - A press that brings text gives the layout's character when it is one printable
//   character (console/grid.h); a dead key, a composed or any other character is dropped.
// - AltGr (the AltGraph modifier) is neither Alt nor Ctrl, also where the system reports
//   those with it: what it types is text. Meta (the Windows or Command key) belongs to the
//   system: a press with it gives nothing.
// - A key already held down when the page gets the focus (or when the editor starts) is
//   not taken as a press, however often it repeats, until it has been released: the
//   browser then sends only its repeats, never its first press.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_press.h"
#include "console/keys.h"

namespace web {

// Bits of PageKeyEvent::modifiers.
constexpr unsigned kShiftHeld = 1U << 0;
constexpr unsigned kCtrlHeld = 1U << 1;
constexpr unsigned kAltHeld = 1U << 2;
constexpr unsigned kAltGraphHeld = 1U << 3;
constexpr unsigned kNumLockOn = 1U << 4;
constexpr unsigned kMetaHeld = 1U << 5;

struct PageKeyEvent {
    enum class Type : std::uint8_t { Down, Up, FocusGained, FocusLost };
    Type type = Type::Down;
    std::string_view code;  // KeyboardEvent.code
    std::string_view key;   // KeyboardEvent.key
    unsigned modifiers = 0;
    bool repeat = false;
};

// The place of the key that KeyboardEvent.code names; KeyPlace::Other for any other.
console::PlacedKey PlaceOfCode(std::string_view code);

class PageKeyTranslator {
  public:
    // One event; a key it gives goes into `keys`.
    void Take(const PageKeyEvent& event, console::KeyQueue& keys);
    // Every key down so far counts as held down since before: its repeats are dropped
    // until it is released (keys thrown away, the editor started).
    void Reset();

  private:
    // The keys whose first press was taken and that are not yet released.
    std::vector<std::string> down_;
};

}  // namespace web
