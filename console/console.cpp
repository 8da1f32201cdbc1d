#include "console/console.h"

#include <array>
#include <cstring>

#include "errors/error_codes.h"
#include "errors/run_time_error.h"
#include "host/end_signals.h"
#include "host/system_calls.h"

namespace console {
namespace {

// Texts up to this long are copied by CopyShort.
constexpr std::size_t kShortText = 32;

// Copies `size` bytes, at most kShortText, with two moves of a fixed width that overlap in
// the middle, and no call: the text printed on every edit key is a label of 21 bytes.
inline void CopyShort(char* to, const char* from, std::size_t size) {
    const auto moveBoth = [&](auto word) {
        constexpr std::size_t width = sizeof word;
        std::memcpy(&word, from, width);
        auto last = word;
        std::memcpy(&last, from + size - width, width);
        std::memcpy(to, &word, width);
        std::memcpy(to + size - width, &last, width);
    };
    struct Bytes16 {
        std::uint64_t low, high;
    };
    if (size >= 16)
        moveBoth(Bytes16{});
    else if (size >= 8)
        moveBoth(std::uint64_t{});
    else if (size >= 4)
        moveBoth(std::uint32_t{});
    else
        for (std::size_t i = 0; i < size; ++i)
            to[i] = from[i];
}

// The common case of StreamPrint and StreamLineEnd, here where the Console calls them, so
// that they are inlined: every key's output in batch use goes through here. `inline` is a
// hint the compiler takes: without it, 14% more instructions per key of the edit stream.
// Appends a text that fits on the current line and in the buffer; false, with nothing
// done, for any other text.
inline bool StreamPrintFitting(TextStream& stream, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(kColumns + 1 - stream.column) ||
        text.size() > stream.buffer.size() - stream.count)
        return false;
    if (text.size() <= kShortText)
        CopyShort(stream.buffer.data() + stream.count, text.data(), text.size());
    else
        std::memcpy(stream.buffer.data() + stream.count, text.data(), text.size());
    stream.count += text.size();
    stream.column += static_cast<int>(text.size());
    return true;
}
inline void StreamLineEndFast(TextStream& stream) {
    if (stream.count + 2 >= TextStream::kChunk) {
        StreamLineEnd(stream);
        return;
    }
    stream.buffer[stream.count] = '\r';
    stream.buffer[stream.count + 1] = '\n';
    stream.count += 2;
    stream.column = 1;
}

void LineEnd(Console& console) {
    if (console.state.outputRedirected)
        StreamLineEndFast(console.stream);
    else
        GridLineEnd(console.grid, console.state);
}

// Draws a text at the cursor with the line-fit rule: a text longer than the room left on
// the row starts on a new line, unless it already starts at column 1; a text longer than
// a row wraps.
void PrintAnyText(Console& console, std::string_view text) {
    if (text.empty()) return;
    const bool toStream = console.state.outputRedirected;
    const int column = toStream ? console.stream.column : console.state.cursorColumn;
    const int room = kColumns + 1 - column;
    if (static_cast<int>(text.size()) > room && column > 1) LineEnd(console);
    if (toStream)
        StreamPrint(console.stream, text);
    else
        GridPrint(console.grid, console.state, text);
}

inline void Print(Console& console, std::string_view text) {
    // A text that fits needs no line end first: the line-fit rule is met.
    if (console.state.outputRedirected && StreamPrintFitting(console.stream, text)) return;
    PrintAnyText(console, text);
}

// Room for the number format of any 16-bit value: sign, five digits, the trailing blank.
constexpr std::size_t kNumberRoom = 7;
using NumberText = std::array<char, kNumberRoom>;

// The number format, written from `text` on, with no allocation. Returns the number of
// characters.
constexpr std::size_t FormatInto(std::int16_t value, char* text) {
    // Widened first, so that -32768 has an absolute value.
    const int wide = value;
    auto magnitude = static_cast<unsigned>(wide < 0 ? -wide : wide);
    text[0] = wide < 0 ? '-' : ' ';
    // The values the editors change have one or two digits.
    if (magnitude < 10) {
        text[1] = static_cast<char>('0' + magnitude);
        text[2] = ' ';
        return 3;
    }
    std::size_t digits = 2;
    for (unsigned power = 100; digits < 5 && magnitude >= power; power *= 10)
        ++digits;
    for (std::size_t i = digits; i > 0; --i) {
        text[i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    text[digits + 1] = ' ';
    return digits + 2;
}

// The number format of 0..99 after the sign, four bytes each for one move: the digits, the
// trailing blank, and a byte to spare.
constexpr std::array<std::array<char, 4>, 100> kSmallNumbers = [] {
    std::array<std::array<char, 4>, 100> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        NumberText text{};
        const std::size_t length = FormatInto(static_cast<std::int16_t>(i), text.data());
        for (std::size_t j = 1; j < length; ++j)
            numbers[i][j - 1] = text[j];
    }
    return numbers;
}();

// PrintInteger's general case, out of line so that the common one needs no stack frame.
[[gnu::noinline]] void PrintIntegerAnywhere(Console& console, std::int16_t value) {
    NumberText text{};
    PrintAnyText(console, std::string_view(text.data(), FormatInto(value, text.data())));
}

}  // namespace

bool WantsDisplay(const ConsoleState& state) {
    return !(state.inputRedirected && state.outputRedirected);
}

void ConsoleStartup(Console& console, int inFd, int outFd) {
    console.input.fd = inFd;
    console.stream.fd = outFd;
    console.state.inputRedirected = !host::IsTerminal(inFd);
    console.state.outputRedirected = !host::IsTerminal(outFd);
    console.state.screenModeSet = false;
}

void SetScreenMode(Console& console, std::int16_t mode, std::source_location where) {
    if (mode != kScreenMode) errors::Raise(errors::kIllegalFunctionCall, where);
    if (console.display != nullptr && !console.display->Enter())
        errors::Raise(errors::kIllegalFunctionCall, where, std::string(console.display->Problem()));
    console.state.screenModeSet = true;
    BlankGrid(console.grid);
    console.state.cursorRow = 1;
    console.state.cursorColumn = 1;
    console.state.foreground = 15;
}

void ClearScreen(Console& console) {
    // While standard output takes the text, nothing is drawn on the grid: it is blank.
    if (!console.state.outputRedirected) BlankGrid(console.grid);
    console.state.cursorRow = 1;
    console.state.cursorColumn = 1;
}

void SetForeground(Console& console, std::int16_t colour, std::source_location where) {
    if (colour < 0 || colour > 15) errors::Raise(errors::kIllegalFunctionCall, where);
    console.state.foreground = static_cast<std::uint8_t>(colour);
}

void MoveCursor(Console& console, std::int16_t row, std::int16_t column,
                std::source_location where) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns)
        errors::Raise(errors::kIllegalFunctionCall, where);
    console.state.cursorRow = static_cast<std::uint8_t>(row);
    console.state.cursorColumn = static_cast<std::uint8_t>(column);
}

void PrintText(Console& console, std::string_view text) {
    Print(console, text);
}

std::string FormatInteger(std::int16_t value) {
    NumberText text{};
    return std::string(text.data(), FormatInto(value, text.data()));
}

void PrintInteger(Console& console, std::int16_t value) {
    TextStream& stream = console.stream;
    // The common case: a value of one or two digits, as every editor's is, to the stream,
    // where it fits. The sign is stored in the buffer, then the rest in one move from the
    // table: no bytes stored one by one and loaded back as a whole, a load that would wait
    // for the stores.
    const int wide = value;
    const auto magnitude = static_cast<unsigned>(wide < 0 ? -wide : wide);
    const std::size_t length = magnitude < 10 ? 3 : 4;
    if (console.state.outputRedirected && magnitude < kSmallNumbers.size() &&
        length <= static_cast<std::size_t>(kColumns + 1 - stream.column) &&
        kNumberRoom <= stream.buffer.size() - stream.count) {
        char* const text = stream.buffer.data() + stream.count;
        text[0] = wide < 0 ? '-' : ' ';
        std::memcpy(text + 1, kSmallNumbers[magnitude].data(), kSmallNumbers[magnitude].size());
        stream.count += length;
        stream.column += static_cast<int>(length);
        return;
    }
    PrintIntegerAnywhere(console, value);
}

void EndLine(Console& console) {
    LineEnd(console);
}

KeyString PollKeyUnbuffered(Console& console) {
    KeyInput& input = console.input;
    if (const int signal = host::EndSignal(); signal != 0) throw EndOfInput{signal};
    if (console.state.inputRedirected) {
        Flush(console);
        return ReadInputByte(input);
    }
    return Pop(input.keys);
}

void WaitForKeys(Console& console) {
    Flush(console);
    // Redirected input: PollKey itself waits for the next byte.
    if (console.state.inputRedirected || console.display == nullptr) return;
    SleepForDisplayKeys(console.input, *console.display);
}

void DiscardTypeahead(Console& console) {
    if (console.display != nullptr) DiscardKeys(console.input, *console.display);
}

void WaitForKeyPress(Console& console) {
    Flush(console);
    if (console.display != nullptr) SleepForOneKeyPress(console.input, *console.display);
}

void PromptForKey(Console& console, std::string_view prompt) {
    // Long enough for a key held down since the error to be let go.
    constexpr int kPauseMs = 250;
    WriteDirect(console, "\r\n");
    WriteDirect(console, prompt);
    host::Pause(kPauseMs);
    DiscardTypeahead(console);
    WaitForKeyPress(console);
    WriteDirect(console, "\r\n");
}

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& character : upper)
        if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 0x20);
    return upper;
}

void Flush(Console& console) {
    if (console.display != nullptr && console.state.screenModeSet)
        console.display->Present(console.grid);
    if (console.stream.count != 0) StreamFlush(console.stream);
}

void FlushWithCursor(Console& console) {
    Flush(console);
    if (console.display != nullptr && console.state.screenModeSet)
        console.display->PlaceCursor(console.state.cursorRow, console.state.cursorColumn);
}

void WriteDirect(Console& console, std::string_view text) {
    if (console.state.outputRedirected || console.display == nullptr)
        host::WriteAll(console.stream.fd, text);
    else
        console.display->WriteDirect(text);
}

void RestoreScreen(Console& console) {
    Flush(console);
    if (console.display != nullptr) console.display->Restore();
    console.state.screenModeSet = false;
}

}  // namespace console
