#include "console/grid.h"

#include <cstring>
#include <type_traits>

namespace console {
namespace {

// Copied whole to clear the screen. A block copy: cell-by-cell filling (which the compiler
// also makes of a plain assignment) cost most of a main menu redraw.
constexpr Grid kBlankGrid{};
static_assert(std::is_trivially_copyable_v<Grid>);

}  // namespace

void BlankGrid(Grid& grid) {
    std::memcpy(&grid, &kBlankGrid, sizeof grid);
}

void GridLineEnd(Grid& grid, ConsoleState& state) {
    state.cursorColumn = 1;
    if (state.cursorRow == kRows) state.cursorRow = kScrollBottom;
    if (state.cursorRow < kScrollBottom) {
        ++state.cursorRow;
        return;
    }
    for (std::size_t row = 0; row + 1 < kScrollBottom; ++row)
        grid[row] = grid[row + 1];
    grid[kScrollBottom - 1].fill(Cell{});
}

void GridPrint(Grid& grid, ConsoleState& state, std::string_view text) {
    for (char character : text) {
        if (state.cursorColumn == kColumns + 1) GridLineEnd(grid, state);
        grid[state.cursorRow - 1][state.cursorColumn - 1] = Cell{character, state.foreground};
        ++state.cursorColumn;
    }
}

}  // namespace console
