#pragma once
// Text written past the Console onto the window's picture, the way a plain console shows
// output (the error report and the prompt after it): each character goes at the cursor
// in light grey and moves it on; "\r" goes back to column 1, "\n" down a row; past
// column 80 the text goes on at the next row, and below row 30 every row moves up one.
// Unlike the Console's rules (console/grid.h), all 30 rows scroll: this is the output of
// the system below the program's last screen, which knows no row kept out of the scroll.

#include <cstdint>
#include <string_view>

#include "console/grid.h"

namespace window {

// The colour of plain output: light grey, as a console's own text.
constexpr std::uint8_t kPlainTextColour = 7;

struct TextCursor {
    int row = 1;     // 1..30
    int column = 1;  // 1..81; 81: the row is full and the next character starts a new one
};

void WritePlainText(console::Grid& grid, TextCursor& cursor, std::string_view text);

}  // namespace window
