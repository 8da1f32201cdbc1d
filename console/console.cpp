#include "console/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "lifetime/run_time_error.h"

namespace console {
namespace {

constexpr std::uint16_t kIllegalFunctionCall = 5;
// Copied whole to clear the screen. A block copy: cell-by-cell filling (which the compiler
// also makes of a plain assignment) cost most of a main menu redraw.
constexpr Grid kBlankGrid{};
static_assert(std::is_trivially_copyable_v<Grid>);

void BlankGrid(Grid& grid) {
    std::memcpy(&grid, &kBlankGrid, sizeof grid);
}

// Set by NoteSignal, read by the key wait. The only state shared with signal handlers.
volatile std::sig_atomic_t endSignal = 0;

// ESCDELAY as read by ConsoleStartup.
int escapeDelayMs = kDefaultEscapeDelayMs;

// Output to a pipe whose reader is gone, or to a full disk, is lost; it never stops the
// program.
void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The line end, for the grid: column 1 of the next row, or a scroll of rows 1..29 from
// row 29. Row 30 first steps back to 29, so a line end there scrolls too.
void GridLineEnd(Console& console) {
    ConsoleState& state = console.state;
    state.cursorColumn = 1;
    if (state.cursorRow == kRows) state.cursorRow = kScrollBottom;
    if (state.cursorRow < kScrollBottom) {
        ++state.cursorRow;
        return;
    }
    for (std::size_t row = 0; row + 1 < kScrollBottom; ++row)
        console.grid[row] = console.grid[row + 1];
    console.grid[kScrollBottom - 1].fill(Cell{});
}

void WriteStream(Console& console) {
    WriteAll(console.outFd, std::string_view(console.streamBuffer.data(), console.streamCount));
    console.streamCount = 0;
}

void StreamAppend(Console& console, std::string_view bytes) {
    if (console.streamCount + bytes.size() > console.streamBuffer.size()) WriteStream(console);
    std::memcpy(console.streamBuffer.data() + console.streamCount, bytes.data(), bytes.size());
    console.streamCount += bytes.size();
}

void StreamLineEnd(Console& console) {
    StreamAppend(console, "\r\n");
    console.streamColumn = 1;
    if (console.streamCount >= Console::kStreamChunk) WriteStream(console);
}

void LineEnd(Console& console) {
    if (console.state.outputRedirected)
        StreamLineEnd(console);
    else
        GridLineEnd(console);
}

// Draws the characters of a text at the cursor with the line-fit rule: a text longer
// than the room left on the row starts on a new line, unless it already starts at column
// 1; a text longer than a row wraps.
void Print(Console& console, std::string_view text) {
    if (text.empty()) return;
    const bool toStream = console.state.outputRedirected;
    const int column = toStream ? console.streamColumn : console.state.cursorColumn;
    const int room = kColumns + 1 - column;
    if (static_cast<int>(text.size()) > room && column > 1) LineEnd(console);

    if (toStream) {
        // Appended a row's worth at a time: the stream carries every key's output in batch use.
        if (text.size() <= static_cast<std::size_t>(kColumns + 1 - console.streamColumn)) {
            StreamAppend(console, text);
            console.streamColumn += static_cast<int>(text.size());
            return;
        }
        while (!text.empty()) {
            if (console.streamColumn == kColumns + 1) StreamLineEnd(console);
            const std::string_view piece =
                text.substr(0, static_cast<std::size_t>(kColumns + 1 - console.streamColumn));
            StreamAppend(console, piece);
            console.streamColumn += static_cast<int>(piece.size());
            text.remove_prefix(piece.size());
        }
        return;
    }
    ConsoleState& state = console.state;
    for (char character : text) {
        if (state.cursorColumn == kColumns + 1) GridLineEnd(console);
        console.grid[state.cursorRow - 1][state.cursorColumn - 1] =
            Cell{character, state.foreground};
        ++state.cursorColumn;
    }
}

// Room for the number format of any 16-bit value: sign, five digits, the trailing blank.
using NumberText = std::array<char, 8>;

// The number format, built from the right in `text` with no allocation: every value the
// editor changes is printed through here. Returns the part of `text` used.
std::string_view FormatInto(std::int16_t value, NumberText& text) {
    // Widened first, so that -32768 has an absolute value.
    const int wide = value;
    int magnitude = wide < 0 ? -wide : wide;
    std::size_t first = text.size();
    text[--first] = ' ';
    do {
        text[--first] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    text[--first] = wide < 0 ? '-' : ' ';
    return std::string_view(text.data() + first, text.size() - first);
}

// Waits in ppoll until `fd` can be read, a timeout passes (-1: none) or a wake signal
// arrives; the wake signals are let in only here. Raises EndOfInput for a hang-up or
// termination signal. True when the timeout passed with nothing to read.
bool Sleep(int fd, std::int64_t timeoutMs) {
    sigset_t mask{};
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigset_t wake = WakeSignals();
    for (int signal : {SIGHUP, SIGTERM, SIGWINCH})
        if (sigismember(&wake, signal)) sigdelset(&mask, signal);

    pollfd input{fd, POLLIN, 0};
    timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000};
    const int ready = ppoll(&input, 1, timeoutMs < 0 ? nullptr : &timeout, &mask);
    if (endSignal != 0) throw EndOfInput{endSignal};
    return ready == 0;
}

// Waits for input; with a sequence under way, at most the escape delay, after which the
// sequence is finished.
void SleepForKeys(Console& console) {
    if (!Pending(console.decoder)) {
        Sleep(console.inFd, -1);
    } else if (Sleep(console.inFd, escapeDelayMs)) {
        Expire(console.decoder, console.keys);
    }
}

KeyString PollStream(Console& console) {
    if (console.inNext == console.inEnd) {
        Flush(console);
        for (;;) {
            Sleep(console.inFd, -1);
            ssize_t got = read(console.inFd, console.inBuffer.data(), console.inBuffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) throw EndOfInput{};
            console.inNext = 0;
            console.inEnd = static_cast<std::size_t>(got);
            break;
        }
    }
    return KeyString(1, console.inBuffer[console.inNext++]);
}

// Decodes whatever bytes the terminal has sent by now. A terminal that reports end of
// file or an error is gone: that ends the input.
void ReadTerminal(Console& console) {
    pollfd input{console.inFd, POLLIN, 0};
    if (poll(&input, 1, 0) > 0) {
        // A read of at most half the queue's size cannot overflow it.
        std::array<std::uint8_t, KeyQueue::kCapacity / 2> bytes{};
        ssize_t got = read(console.inFd, bytes.data(), bytes.size());
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) throw EndOfInput{};
        for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i)
            Feed(console.decoder, bytes[i], console.keys);
    }
}

KeyString PollTerminal(Console& console) {
    if (console.keys.count == 0) ReadTerminal(console);
    return Pop(console.keys);
}

}  // namespace

DisplayKind ChooseDisplay(const ConsoleState& state) {
    return state.inputRedirected && state.outputRedirected ? DisplayKind::Virtual
                                                           : DisplayKind::Terminal;
}

void ConsoleStartup(Console& console, int inFd, int outFd) {
    console.inFd = inFd;
    console.outFd = outFd;
    console.state.inputRedirected = isatty(inFd) == 0;
    console.state.outputRedirected = isatty(outFd) == 0;
    console.state.startDisplay = StartDisplay{};
    escapeDelayMs = EscapeDelayMs(std::getenv("ESCDELAY"));
}

void SetScreenMode(Console& console, std::int16_t mode, std::source_location where) {
    if (mode != kScreenMode) lifetime::Raise(kIllegalFunctionCall, where);
    if (console.display.enter != nullptr && !console.display.enter(console.display.context))
        lifetime::Raise(kIllegalFunctionCall, where);
    console.state.startDisplay.modeSet = true;
    BlankGrid(console.grid);
    console.state.cursorRow = 1;
    console.state.cursorColumn = 1;
    console.state.foreground = 15;
}

void ClearScreen(Console& console) {
    BlankGrid(console.grid);
    console.state.cursorRow = 1;
    console.state.cursorColumn = 1;
}

void SetForeground(Console& console, std::int16_t colour, std::source_location where) {
    if (colour < 0 || colour > 15) lifetime::Raise(kIllegalFunctionCall, where);
    console.state.foreground = static_cast<std::uint8_t>(colour);
}

void MoveCursor(Console& console, std::int16_t row, std::int16_t column,
                std::source_location where) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns)
        lifetime::Raise(kIllegalFunctionCall, where);
    console.state.cursorRow = static_cast<std::uint8_t>(row);
    console.state.cursorColumn = static_cast<std::uint8_t>(column);
}

void PrintText(Console& console, std::string_view text) {
    Print(console, text);
}

std::string FormatInteger(std::int16_t value) {
    NumberText text{};
    return std::string(FormatInto(value, text));
}

void PrintInteger(Console& console, std::int16_t value) {
    NumberText text{};
    Print(console, FormatInto(value, text));
}

void EndLine(Console& console) {
    LineEnd(console);
}

KeyString PollKey(Console& console) {
    if (endSignal != 0) throw EndOfInput{endSignal};
    return console.state.inputRedirected ? PollStream(console) : PollTerminal(console);
}

void AwaitKey(Console& console) {
    Flush(console);
    if (console.state.inputRedirected) return;  // PollKey itself waits for the next byte
    SleepForKeys(console);
}

void DiscardTypeahead(Console& console) {
    tcflush(console.inFd, TCIFLUSH);
    for (;;) {
        pollfd input{console.inFd, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) break;
        std::array<char, 256> bytes{};
        if (read(console.inFd, bytes.data(), bytes.size()) <= 0) break;
    }
    console.decoder = KeyDecoder{};
    console.keys = KeyQueue{};
}

void WaitAnyKey(Console& console) {
    Flush(console);
    // The rest of the key's bytes, such as those of an arrow, are taken too.
    while (console.keys.count == 0 || Pending(console.decoder)) {
        SleepForKeys(console);
        ReadTerminal(console);
    }
    console.keys = KeyQueue{};
}

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& character : upper)
        if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 0x20);
    return upper;
}

void Flush(Console& console) {
    if (console.display.present != nullptr)
        console.display.present(console.display.context, console.grid);
    if (console.streamCount != 0) WriteStream(console);
}

void FlushWithCursor(Console& console) {
    Flush(console);
    if (console.display.placeCursor != nullptr)
        console.display.placeCursor(console.display.context, console.state.cursorRow,
                                    console.state.cursorColumn);
}

void RestoreScreen(Console& console) {
    Flush(console);
    if (!console.state.startDisplay.modeSet) return;
    if (console.display.restore != nullptr) console.display.restore(console.display.context);
    console.state.startDisplay.modeSet = false;
}

sigset_t WakeSignals() {
    sigset_t set{};
    sigemptyset(&set);
    for (int signal : {SIGHUP, SIGTERM, SIGWINCH})
        sigaddset(&set, signal);
    return set;
}

void NoteSignal(int signal) {
    if (signal == SIGHUP || signal == SIGTERM) endSignal = signal;
}

}  // namespace console
