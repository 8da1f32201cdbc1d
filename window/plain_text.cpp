/*
 * Puts text into the grid one character at a time, moving the caller's cursor along and scrolling
 * all rows up when it would pass the last.
 */
#include "window/plain_text.h"

#include <algorithm>

namespace window {
namespace {

void NextRow(console::Grid& grid, TextCursor& cursor) {
    if (cursor.row < console::kRows) {
        ++cursor.row;
        return;
    }
    // Not std::ranges::rotate: Debian 12's clang-tidy 14 cannot compile it with g++ 12's
    // library. NOLINTNEXTLINE(modernize-use-ranges)
    std::rotate(grid.begin(), grid.begin() + 1, grid.end());
    // The rotation has brought the old top row here, so it must be blanked.
    grid.back().fill(console::Cell{});
}

}  // namespace

void WritePlainText(console::Grid& grid, TextCursor& cursor, std::string_view text) {
    cursor.row = std::clamp(cursor.row, 1, console::kRows);
    cursor.column = std::clamp(cursor.column, 1, console::kColumns + 1);
    for (char character : text) {
        if (character == '\r') {
            cursor.column = 1;
        } else if (character == '\n') {
            NextRow(grid, cursor);
        } else {
            // The wrap waits for a character that needs it: after a full row the column is 81, and
            // "\r\n" then moves down one row, not two.
            if (cursor.column > console::kColumns) {
                cursor.column = 1;
                NextRow(grid, cursor);
            }
            grid[static_cast<std::size_t>(cursor.row - 1)]
                [static_cast<std::size_t>(cursor.column - 1)] = {character, kPlainTextColour};
            ++cursor.column;
        }
    }
}

}  // namespace window
