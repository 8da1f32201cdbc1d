#pragma once
// What a window manager sends when the user closes a window (kept apart: Xlib's macros
// clash with the test framework's names).

#include <string>

namespace windowtest {

// Sends WM_DELETE_WINDOW to `window` (its X id in decimal) on `display`; false when the
// display cannot be reached.
bool SendClose(const std::string& display, const std::string& window);

}  // namespace windowtest
