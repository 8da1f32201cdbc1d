#pragma once
// Capability strings of a terminal type, from terminfo. The only file of the benchmark
// that includes ncurses.

#include <string>

namespace bench {

// Loads the terminfo entry of `term`; false when there is none.
bool LoadTerminfo(const std::string& term);
// `cup` for a 1-based row and column.
std::string CursorAddress(int row, int column);
// `setaf` for an ANSI colour number.
std::string SetForeground(int colour);
// The string the cursor key Right sends (`kcuf1`).
std::string RightKey();

}  // namespace bench
