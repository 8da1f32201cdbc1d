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

// How the editor sends its colours, by what the terminal can do (terminal/terminal_display.h).
enum class ColourForm {
    Fixed256,          // the fixed 256-colour entry nearest to each colour
    DirectEntry,       // direct colour through the entry's own setaf
    DirectColourTerm,  // direct colour on a 256-colour entry, by COLORTERM
    Loaded,            // the palette loaded into the terminal's 16 colours
    EightColours,      // 8 colours: dark grey as faint light grey
};
// The least that sets the foreground to colour 8 (dark grey, 85,85,85) in `form`, from the
// entry loaded.
std::string DarkGrey(ColourForm form);

}  // namespace bench
