#pragma once
// The Console's screen: 30 rows by 80 columns of cells, each a character in one of the
// 16 colours on black, and the drawing rules that change it. Pure: no system call here,
// and a display only copies the grid.

#include <array>
#include <cstdint>
#include <string_view>

namespace console {

constexpr int kRows = 30;
constexpr int kColumns = 80;
// Rows 1..29 scroll; row 30 lies outside the region, so it is never scrolled and a line
// end on it moves the cursor back into the region.
constexpr int kScrollBottom = 29;

struct Cell {
    char character = ' ';
    std::uint8_t colour = 0;  // 0..15, the PC palette: 1 blue, 2 green, 4 red, 6 brown...
    bool operator==(const Cell&) const = default;
};

// The characters a cell shows as they are: all that the program prints.
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;
constexpr bool IsPrintable(char character) {
    return character >= kFirstPrintable && character <= kLastPrintable;
}
// What a cell shows on every display: its character, or "?" for any byte outside the
// printable range, which a terminal would take for a control or the start of a sequence.
constexpr char ShownCharacter(char character) {
    return IsPrintable(character) ? character : '?';
}
// Whether two cells look the same on every display: a blank shows only the black
// background, whatever its colour, so a change of that colour alone changes nothing.
constexpr bool LookAlike(Cell a, Cell b) {
    return a.character == b.character && (a.colour == b.colour || a.character == ' ');
}

// grid[row - 1][column - 1]
using Grid = std::array<std::array<Cell, kColumns>, kRows>;

// The look of the 16 colours, as 8-bit red, green and blue: the display's 6-bit levels
// 0, 21, 42 and 63 are 0, 85, 170 and 255.
struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};
constexpr std::array<Rgb, 16> kStandardPalette = {{
    {0, 0, 0},        // 0 black
    {0, 0, 170},      // 1 blue
    {0, 170, 0},      // 2 green
    {0, 170, 170},    // 3 cyan
    {170, 0, 0},      // 4 red
    {170, 0, 170},    // 5 magenta
    {170, 85, 0},     // 6 brown
    {170, 170, 170},  // 7 light grey
    {85, 85, 85},     // 8 dark grey
    {85, 85, 255},    // 9 light blue
    {85, 255, 85},    // 10 light green
    {85, 255, 255},   // 11 light cyan
    {255, 85, 85},    // 12 light red
    {255, 85, 255},   // 13 light magenta
    {255, 255, 85},   // 14 yellow
    {255, 255, 255},  // 15 bright white
}};

// The cursor, the colour and the notes on the standard streams.
struct ConsoleState {
    std::uint8_t cursorRow = 1;     // 1..30
    std::uint8_t cursorColumn = 1;  // 1..81; 81 = row filled to column 80, wrap pending
    std::uint8_t foreground = 15;   // 0..15
    bool screenModeSet = false;     // the program has changed the display
    bool inputRedirected = false;   // standard input is not the console
    bool outputRedirected = false;  // standard output is not the console
};

// Every cell blank, colour 0.
void BlankGrid(Grid& grid);
// The line end: column 1 of the next row, or a scroll of rows 1..29 from row 29. Row 30
// first steps back to 29, so a line end there scrolls too.
void GridLineEnd(Grid& grid, ConsoleState& state);
// Draws each character at the cursor in the foreground colour, wrapping after column 80.
// The line-fit rule is the caller's.
void GridPrint(Grid& grid, ConsoleState& state, std::string_view text);

}  // namespace console
