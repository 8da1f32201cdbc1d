#pragma once
// The Console: a 30 x 80 grid of cells in 16 colours with a text cursor, a current
// foreground colour and a keyboard that is polled without waiting.
//
// The model here applies every drawing rule with no terminal in it. What shows the grid is
// decided once, from the standard streams, by ChooseDisplay:
//   standard output a terminal              -> the terminal on standard output;
//   standard output redirected, input a tty -> the terminal, opened through /dev/tty;
//   neither a terminal                      -> the virtual display: the grid alone.
// When standard output is redirected, PrintText, PrintInteger and EndLine write to it as a
// text stream instead of the grid; the cursor, colour and clear operations still act on
// the display. When standard input is redirected, every byte of it is a key.

#include <array>
#include <csignal>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "console/grid.h"
#include "console/key_decoder.h"

namespace console {

// The only screen mode: 30 rows by 80 columns, 16 colours.
constexpr std::int16_t kScreenMode = 12;

struct StartDisplay {
    bool modeSet = false;  // the program has changed the display (SetScreenMode succeeded)
};

struct ConsoleState {
    std::uint8_t cursorRow = 1;     // 1..30
    std::uint8_t cursorColumn = 1;  // 1..81; 81 = row filled to column 80, wrap pending
    std::uint8_t foreground = 15;   // 0..15
    StartDisplay startDisplay;
    bool inputRedirected = false;   // standard input is not a terminal
    bool outputRedirected = false;  // standard output is not a terminal
};

// Raised by PollKey when the keys are used up: the end of redirected input, a terminal
// that reports end of file or an error, or a hang-up or termination signal (its number).
struct EndOfInput {
    int signal = 0;
};

enum class DisplayKind { Virtual, Terminal };

// What shows the grid. The virtual display leaves every hook empty; the terminal backend
// fills them (console/terminal.h).
struct Display {
    void* context = nullptr;
    bool (*enter)(void* context) = nullptr;  // take the display over; false: it cannot show mode 12
    void (*present)(void* context, const Grid& grid) = nullptr;
    // Puts the display's own cursor at this cell (column 81 shows at 80).
    void (*placeCursor)(void* context, int row, int column) = nullptr;
    void (*restore)(void* context) = nullptr;
};

struct Console {
    ConsoleState state;
    Grid grid{};
    Display display;

    // Standard output as a text stream (when it is redirected).
    int outFd = 1;
    // Written out on Flush, and at a line end once it holds kStreamChunk bytes; between two
    // line ends at most a row's worth is added, so it never overflows.
    static constexpr std::size_t kStreamChunk = 65536;
    std::array<char, kStreamChunk + 2 * kColumns> streamBuffer;  // the first streamCount bytes
    std::size_t streamCount = 0;
    int streamColumn = 1;  // 1..81, the same rules as CursorColumn, for the stream

    // Keys.
    int inFd = 0;
    // Redirected input, read ahead. Left uninitialised: only bytes read into it are used,
    // and its pages are not touched before the first read.
    std::array<char, 65536> inBuffer;
    std::size_t inNext = 0;
    std::size_t inEnd = 0;
    KeyDecoder decoder;
    KeyQueue keys;
};

// Which display the streams call for (the table at the top of this file).
DisplayKind ChooseDisplay(const ConsoleState& state);

// Records the display found at start and whether the two streams are terminals.
// Draws nothing.
void ConsoleStartup(Console& console, int inFd = 0, int outFd = 1);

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
KeyString PollKey(Console& console);
// Sleeps until a key may be waiting: input arrives, an escape sequence times out, or a
// signal comes. Shows everything drawn so far first.
void AwaitKey(Console& console);

std::string UpperCase(std::string_view text);
// Inline: every key is compared with a few one-character texts, and the compiler then
// makes each comparison a length test and a byte test.
inline bool TextEquals(std::string_view a, std::string_view b) {
    return a == b;
}

// The number format: a blank or a minus sign, the digits, one trailing blank.
std::string FormatInteger(std::int16_t value);

// For the end after an error, on the terminal: throws away the keys typed so far, then
// waits for one key press and takes all of its bytes.
void DiscardTypeahead(Console& console);
void WaitAnyKey(Console& console);

// Shows what has been drawn and writes out the text stream.
void Flush(Console& console);
// Flush, with the display's own cursor put at the Console's, so that text written past the
// Console (the error report) starts there. The cursor is hidden, so nothing else needs it.
void FlushWithCursor(Console& console);
// Gives the display back as found at start: blank, cursor top-left and visible.
void RestoreScreen(Console& console);

// Signals that end the key wait. The frame blocks them for the whole run and routes them
// to NoteSignal; AwaitKey lets them in only while it sleeps, so nothing runs between the
// program's statements.
sigset_t WakeSignals();
void NoteSignal(int signal);  // async-signal-safe

}  // namespace console
