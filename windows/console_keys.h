#pragma once
// The Windows console's keys: the key events of ReadConsoleInputW become KeyStrings, by
// the same rules as the window's keys (window/key_translator.h) and with the PC's codes
// of console/pc_keys.h:
// - printable characters as the keyboard layout types them (AltGr included); any other
//   character is dropped;
// - Enter, Escape, Backspace and Tab give their one character, Ctrl with a letter
//   0x01..0x1A, Ctrl with [ \ ] 6 - 0x1B..0x1F;
// - function, cursor and editing keys, Shift+Tab, Ctrl+2 and Alt with a letter, digit,
//   minus or equals give 0x00 and the PC's scan code; Alt's keys are taken by their place
//   on the keyboard, as scan codes are;
// - the keypad gives digits with Num Lock (Windows reports them so), else the cursor keys;
// - any other combination (Ctrl+Up, Alt+Enter...) gives nothing; neither does a release.

#include <windows.h>

#include "console/keys.h"

namespace windows {

// The keys of one console key event, each repeat a key of its own, into `keys`.
void TakeKeyEvent(const KEY_EVENT_RECORD& event, console::KeyQueue& keys);

}  // namespace windows
