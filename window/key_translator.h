#pragma once
// The window's keys: SDL's key events become KeyStrings directly, with no byte decoder.
//
// - Printable characters come from SDL's text events, so the user's keyboard layout
//   applies. Only the printable characters (console/grid.h) are taken; any other is
//   dropped.
// - Every other press gives what console/key_press.h's rules give for its key's place
//   (its scan code) and modifiers: the control characters, the PC's two-byte codes, the
//   keypad with Num Lock, the combinations dropped with the text they would bring.
// - Right Alt counts as Alt, except on layouts where it is AltGr (SDL's Mode key).
// - A key already held down when the window gets the focus is not taken as a press,
//   however often it repeats, until it has been released.

#include <SDL.h>

#include <bitset>
#include <cstdint>

#include "console/keys.h"

namespace window {

class KeyTranslator {
  public:
    // The window got the focus while these X key codes were held down.
    void FocusGained(const std::bitset<256>& held);
    // The X key event that SDL's next key event is made from (X11 only).
    void RawKey(unsigned keycode, bool pressed);
    // One of SDL's events; a key it gives goes into `keys`. Events of other kinds are
    // ignored.
    void Take(const SDL_Event& event, console::KeyQueue& keys);
    // Forgets the text a key press has left pending (when keys are thrown away).
    void Reset();

  private:
    std::bitset<256> held_;
    bool rawPending_ = false;
    unsigned rawKeycode_ = 0;
    // The next text event belongs to a press already handled (a key that brings text).
    bool dropText_ = false;
};

}  // namespace window
