#pragma once
// What shows the Console's grid, and, for a display with a keyboard of its own, supplies
// its keys. The Console talks to one Display for the whole run and never asks which kind
// it is: the terminal (terminal/terminal_display.h), the window (window/window_display.h), or
// none at all when neither standard stream is a terminal.

#include <string_view>

#include "console/grid.h"
#include "console/keys.h"

namespace console {

// The keys have ended: the end of redirected input, a keyboard that has gone away, or a
// hang-up or termination signal (its number). The frame ends the program as after "N".
struct EndOfInput {
    int signal = 0;
};

class Display {
  public:
    virtual ~Display() = default;

    // Takes the display over and shows an empty black grid; false when it cannot show
    // 30 rows by 80 columns in 16 colours, and then it is left exactly as it was. A
    // display that waits to be taken over (the window, for its X server) throws
    // EndOfInput when an end signal comes during that wait.
    virtual bool Enter() = 0;
    // Why the last Enter failed, in words ("the terminal is 80x24; ..."); empty when it
    // did not fail or has nothing to say.
    virtual std::string_view Problem() const { return {}; }
    // Shows the grid as it is now. Called before every wait for a key.
    virtual void Present(const Grid& grid) = 0;
    // Puts the display's own cursor at this cell (1-based; column 81 shows at 80), where
    // the next WriteDirect text starts.
    virtual void PlaceCursor(int row, int column) = 0;
    // Text written past the Console, at the display's cursor, the way a console shows
    // plain output: "\r" and "\n" move the cursor. The error report and the prompt after
    // it go through here. Works also before Enter and after Restore where the display can.
    virtual void WriteDirect(std::string_view text) = 0;
    // Gives the display back as it was found: blank, the cursor at the top left and
    // visible, every mode put back. Does nothing for what was never changed.
    virtual void Restore() = 0;
    // The same, from a signal handler after a crash: async-signal-safe calls only.
    virtual void RestoreAfterCrash() noexcept = 0;

    // The descriptor that becomes readable when keys may be waiting.
    virtual int KeyDescriptor() const = 0;
    // Takes every key that has arrived into `keys`, without waiting. Throws EndOfInput when
    // the keyboard has gone away (end of file, error, window closed).
    virtual void ReadKeys(KeyQueue& keys) = 0;
    // The deadline of a key under way: how long, in milliseconds, a wait for keys may last
    // with nothing to read before KeyDeadlinePassed; -1 when there is none. A terminal has
    // one while the bytes of a key are still coming (the escape delay).
    virtual int KeyDeadlineMs() const { return -1; }
    // The deadline passed with nothing more to read: the key under way ends as it is (a
    // lone Escape is the Escape key).
    virtual void KeyDeadlinePassed(KeyQueue& /*keys*/) {}
    // Throws away every key typed so far, a key under way too. From then on each key press
    // arrives at once and is not shown, also on a display that was never taken over;
    // Restore undoes that.
    virtual void DiscardKeys() = 0;
};

}  // namespace console
