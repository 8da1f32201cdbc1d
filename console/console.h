#pragma once
// The Console: a 30 x 80 grid of cells in 16 colours with a text cursor, a current
// foreground colour and a keyboard that is polled without waiting.
//
// The drawing rules act on the grid (console/grid.h) with no display in it. What shows the
// grid is a Display (console/display.h), chosen once by the frame from the standard
// streams:
//   standard output a terminal              -> the terminal on standard output;
//   standard output redirected, input a tty -> the terminal, opened through /dev/tty;
//   neither a terminal                      -> no display: the grid alone.
// When standard output is redirected, PrintText, PrintInteger and EndLine write to it as a
// text stream (console/text_stream.h) instead of the grid; the cursor, colour and clear
// operations still act on the grid. When standard input is redirected, every byte of it is
// a key (console/key_input.h); otherwise the keys come from the display.

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "console/display.h"
#include "console/grid.h"
#include "console/key_input.h"
#include "console/keys.h"
#include "console/text_stream.h"

namespace console {

// The only screen mode: 30 rows by 80 columns, 16 colours.
constexpr std::int16_t kScreenMode = 12;

struct Console {
    ConsoleState state;
    Grid grid{};
    Display* display = nullptr;  // none: the grid alone
    TextStream stream;
    KeyInput input;
};

// Records whether the two streams are terminals. Draws nothing.
void ConsoleStartup(Console& console, int inFd = 0, int outFd = 1);
// Whether the streams call for a display (the table at the top of this file).
bool WantsDisplay(const ConsoleState& state);

void SetScreenMode(Console& console, std::int16_t mode,
                   std::source_location where = std::source_location::current());
void ClearScreen(Console& console);
void SetForeground(Console& console, std::int16_t colour,
                   std::source_location where = std::source_location::current());
void MoveCursor(Console& console, std::int16_t row, std::int16_t column,
                std::source_location where = std::source_location::current());
void PrintText(Console& console, std::string_view text);
void PrintInteger(Console& console, std::int16_t value);
void EndLine(Console& console);

// Returns at once with the oldest waiting key, or the empty string. From redirected input
// it returns the next byte (waiting for it if need be) and raises EndOfInput at its end.
// An end signal is let in or taken only where input is read, which then raises EndOfInput.
// Inline for the one case that must be fast, a byte of redirected input read ahead already:
// measured, a call per key there costs a few per cent of the batch throughput even with
// link-time optimisation. PollKeyUnbuffered is everything else.
KeyString PollKeyUnbuffered(Console& console);
inline KeyString PollKey(Console& console) {
    KeyInput& input = console.input;
    if (console.state.inputRedirected && input.next != input.end)
        return KeyString::Of(input.buffer[input.next++]);
    return PollKeyUnbuffered(console);
}
// Shows everything drawn so far, then sleeps until keys arrive or a signal comes, and takes
// the keys that have arrived. Raises EndOfInput for a hang-up or termination signal.
void WaitForKeys(Console& console);

std::string UpperCase(std::string_view text);
// Inline: every key is compared with a few one-character texts, and the compiler then
// makes each comparison a length test and a byte test.
inline bool TextEquals(std::string_view a, std::string_view b) {
    // The lengths first: with that of a literal known, the bytes are then compared as such.
    return a.size() == b.size() &&
           std::char_traits<char>::compare(a.data(), b.data(), b.size()) == 0;
}

// The number format: a blank or a minus sign, the digits, one trailing blank.
std::string FormatInteger(std::int16_t value);

// For the end after an error, on the display: throws away the keys typed so far, then
// waits for one key press and takes all of its bytes.
void DiscardTypeahead(Console& console);
void WaitForKeyPress(Console& console);
// The end after an error, on the display: `prompt` on a line of its own, a pause so that
// a key held down does not skip it, the keys typed so far thrown away, one key press
// waited for, and a line end.
void PromptForKey(Console& console, std::string_view prompt);

// Shows what has been drawn and writes out the text stream.
void Flush(Console& console);
// Flush, with the display's own cursor put at the Console's, so that text written past the
// Console (the error report) starts there. The cursor is hidden, so nothing else needs it.
void FlushWithCursor(Console& console);
// Text written past the Console's rules, as a console shows plain output: to standard
// output when it is redirected, else at the display's cursor.
void WriteDirect(Console& console, std::string_view text);
// Gives the display back as found at start: blank, cursor top-left and visible.
void RestoreScreen(Console& console);

}  // namespace console
