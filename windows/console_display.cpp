#include "windows/console_display.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "console/grid.h"
#include "windows/console_keys.h"

namespace windows {
namespace {

constexpr SHORT kColumns = console::kColumns;
constexpr SHORT kRows = console::kRows;
// The PC's own code page, in which the program's texts are written.
constexpr UINT kPcCodePage = 437;
// While the program runs: no line editing, no echo, no Ctrl+C handling, no selection with
// the mouse (it would stop the output), no mouse or window events.
constexpr DWORD kRunInputMode = ENABLE_EXTENDED_FLAGS;
constexpr DWORD kRunOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

HANDLE OpenConsole(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

COLORREF ColourOf(const console::Rgb& rgb) {
    return RGB(rgb.red, rgb.green, rgb.blue);
}

CHAR_INFO CellOf(const console::Cell& cell) {
    CHAR_INFO shown{};
    shown.Char.UnicodeChar = static_cast<WCHAR>(console::ShownCharacter(cell.character));
    // The console's attribute bits are the PC's colour number; the background is black.
    shown.Attributes = static_cast<WORD>(cell.colour & 0x0F);
    return shown;
}

bool SameCell(const CHAR_INFO& a, const CHAR_INFO& b) {
    return a.Char.UnicodeChar == b.Char.UnicodeChar &&
           (a.Attributes == b.Attributes || a.Char.UnicodeChar == L' ');
}

// The window's size in cells.
SHORT Width(const SMALL_RECT& window) {
    return static_cast<SHORT>(window.Right - window.Left + 1);
}
SHORT Height(const SMALL_RECT& window) {
    return static_cast<SHORT>(window.Bottom - window.Top + 1);
}

// Fills the whole buffer with blanks in `attributes` and puts the cursor at the top left.
void Blank(HANDLE output, COORD size, WORD attributes) noexcept {
    const auto cells = static_cast<DWORD>(size.X) * static_cast<DWORD>(size.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(output, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(output, attributes, cells, COORD{0, 0}, &done);
    SetConsoleCursorPosition(output, COORD{0, 0});
}

// Why a console window of this size cannot show the screen; "" when it can, or can be
// made to.
std::string SizeProblem(const SMALL_RECT& window, COORD largest) {
    if ((Width(window) >= kColumns || largest.X >= kColumns) &&
        (Height(window) >= kRows || largest.Y >= kRows))
        return "";
    return "the console window shows " + std::to_string(Width(window)) + "x" +
           std::to_string(Height(window)) + " characters and can show no more than " +
           std::to_string(largest.X) + "x" + std::to_string(largest.Y) +
           "; the program needs 80x30";
}

}  // namespace

ConsoleDisplay::~ConsoleDisplay() {
    if (inputFd_ >= 0)
        _close(inputFd_);  // closes input_ with it
    else if (input_ != INVALID_HANDLE_VALUE)
        CloseHandle(input_);
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
}

void ConsoleDisplay::Attach(bool outputRedirected) {
    outputRedirected_ = outputRedirected;
    input_ = OpenConsole(L"CONIN$");
    output_ = OpenConsole(L"CONOUT$");
    if (input_ != INVALID_HANDLE_VALUE)
        inputFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(input_), _O_RDONLY | _O_BINARY);
}

void ConsoleDisplay::TakeInput() {
    if (inputTaken_ || input_ == INVALID_HANDLE_VALUE) return;
    if (GetConsoleMode(input_, &found_.inputMode) == 0) return;
    inputTaken_ = true;
    SetConsoleMode(input_, kRunInputMode);
}

bool ConsoleDisplay::Enter() {
    problem_.clear();
    if (input_ == INVALID_HANDLE_VALUE || output_ == INVALID_HANDLE_VALUE) {
        problem_ = "there is no console to draw on";
        return false;
    }
    if (outputRedirected_) {
        TakeInput();
        return true;
    }
    ConsoleSettings found{};
    found.buffer.cbSize = sizeof found.buffer;
    if (GetConsoleScreenBufferInfoEx(output_, &found.buffer) == 0 ||
        GetConsoleCursorInfo(output_, &found.cursor) == 0 ||
        GetConsoleMode(output_, &found.outputMode) == 0) {
        problem_ = "the console cannot be drawn on";
        return false;
    }
    found.outputCodePage = GetConsoleOutputCP();
    problem_ = SizeProblem(found.buffer.srWindow, GetLargestConsoleWindowSize(output_));
    if (!problem_.empty()) return false;
    found_.buffer = found.buffer;
    found_.cursor = found.cursor;
    found_.outputMode = found.outputMode;
    found_.outputCodePage = found.outputCodePage;
    entered_ = true;
    TakeScreen();
    TakeInput();
    drawnAll_ = false;
    return true;
}

void ConsoleDisplay::TakeScreen() {
    const SMALL_RECT& window = found_.buffer.srWindow;
    // The buffer first (it must hold the window), then the window at its top left.
    const COORD size{std::max(found_.buffer.dwSize.X, kColumns),
                     std::max(found_.buffer.dwSize.Y, kRows)};
    SetConsoleScreenBufferSize(output_, size);
    const SMALL_RECT top{0, 0, static_cast<SHORT>(std::max(Width(window), kColumns) - 1),
                         static_cast<SHORT>(std::max(Height(window), kRows) - 1)};
    SetConsoleWindowInfo(output_, TRUE, &top);
    CONSOLE_SCREEN_BUFFER_INFOEX colours{};
    colours.cbSize = sizeof colours;
    if (GetConsoleScreenBufferInfoEx(output_, &colours) != 0) {
        for (std::size_t i = 0; i < console::kStandardPalette.size(); ++i)
            colours.ColorTable[i] = ColourOf(console::kStandardPalette[i]);
        colours.wAttributes = 0;
        // The window's right and bottom are taken as one past the last cell here.
        ++colours.srWindow.Right;
        ++colours.srWindow.Bottom;
        SetConsoleScreenBufferInfoEx(output_, &colours);
    }
    CONSOLE_CURSOR_INFO hidden = found_.cursor;
    hidden.bVisible = FALSE;
    SetConsoleCursorInfo(output_, &hidden);
    SetConsoleOutputCP(kPcCodePage);
    SetConsoleMode(output_, kRunOutputMode);
    Blank(output_, size, 0);
}

void ConsoleDisplay::Present(const console::Grid& grid) {
    if (!entered_) return;
    // The rows from the first to the last that changed, in one write.
    int first = kRows;
    int last = -1;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const std::size_t index =
                static_cast<std::size_t>(row) * kColumns + static_cast<std::size_t>(column);
            const CHAR_INFO cell =
                CellOf(grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
            if (drawnAll_ && SameCell(cell, shown_[index])) continue;
            shown_[index] = cell;
            first = std::min(first, row);
            last = std::max(last, row);
        }
    }
    drawnAll_ = true;
    if (last < first) return;
    SMALL_RECT region{0, static_cast<SHORT>(first), kColumns - 1, static_cast<SHORT>(last)};
    WriteConsoleOutputW(output_, shown_.data(), COORD{kColumns, kRows},
                        COORD{0, static_cast<SHORT>(first)}, &region);
}

void ConsoleDisplay::PlaceCursor(int row, int column) {
    if (!entered_) return;
    const int shown = std::min(column, static_cast<int>(kColumns));
    SetConsoleCursorPosition(output_,
                             COORD{static_cast<SHORT>(shown - 1), static_cast<SHORT>(row - 1)});
}

void ConsoleDisplay::WriteDirect(std::string_view text) {
    if (output_ == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // Every character the program writes is ASCII; the report's colour is the console's
    // light grey.
    if (entered_) SetConsoleTextAttribute(output_, 7);
    WriteConsoleA(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void ConsoleDisplay::PutBack() noexcept {
    if (entered_) {
        entered_ = false;
        Blank(output_, found_.buffer.dwSize, found_.buffer.wAttributes);
        // The buffer's size, the window, the colours and their attribute as found; the
        // window's right and bottom one past the last cell, as the call takes them.
        CONSOLE_SCREEN_BUFFER_INFOEX found = found_.buffer;
        ++found.srWindow.Right;
        ++found.srWindow.Bottom;
        SetConsoleScreenBufferInfoEx(output_, &found);
        SetConsoleScreenBufferSize(output_, found_.buffer.dwSize);
        SetConsoleWindowInfo(output_, TRUE, &found_.buffer.srWindow);
        SetConsoleCursorPosition(output_, COORD{0, 0});
        SetConsoleCursorInfo(output_, &found_.cursor);
        SetConsoleMode(output_, found_.outputMode);
        SetConsoleOutputCP(found_.outputCodePage);
    }
    if (inputTaken_) {
        inputTaken_ = false;
        SetConsoleMode(input_, found_.inputMode);
    }
}

void ConsoleDisplay::Restore() {
    PutBack();
}

void ConsoleDisplay::RestoreAfterCrash() noexcept {
    PutBack();
}

void ConsoleDisplay::ReadKeys(console::KeyQueue& keys) {
    std::array<INPUT_RECORD, 32> events{};
    while (WaitForSingleObject(input_, 0) == WAIT_OBJECT_0) {
        DWORD count = 0;
        if (ReadConsoleInputW(input_, events.data(), static_cast<DWORD>(events.size()), &count) ==
            0)
            throw console::EndOfInput{};
        for (DWORD i = 0; i < count && i < events.size(); ++i)
            if (events[i].EventType == KEY_EVENT) TakeKeyEvent(events[i].Event.KeyEvent, keys);
    }
}

void ConsoleDisplay::DiscardKeys() {
    TakeInput();
    if (input_ != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(input_);
}

}  // namespace windows
