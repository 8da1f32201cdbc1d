#pragma once
// The Windows console's keys: the key events of ReadConsoleInputW become KeyStrings by the
// rules every display with a keyboard of its own follows (console/key_press.h): each event
// is placed on the PC's keyboard by its virtual key (the extended-key flag tells the cursor
// block from the keypad) or, in the main block, by its scan code, and the character it
// brings is taken where those rules say the press types one, when it is printable.
// A release gives nothing; a repeat count gives the key that many times. The window of the
// Windows edition hands its key presses here too.

#include <windows.h>

#include "console/keys.h"

namespace windows {

// The keys of one console key event, each repeat a key of its own, into `keys`.
void TakeKeyEvent(const KEY_EVENT_RECORD& event, console::KeyQueue& keys);

}  // namespace windows
