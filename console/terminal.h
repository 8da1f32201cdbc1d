#pragma once
// The terminal display: copies the Console's grid to a real terminal through ncurses.
//
// What the terminal must offer: at least 80 columns by 30 rows and at least 8 colours
// (with 8, colours 8..15 are the bright forms of 0..7, by bold). Otherwise taking it over
// fails and leaves it exactly as it was. Every cell is drawn on black, also on terminals
// with a light background; a larger terminal is black beyond the grid. No cursor is shown.
// When the terminal is resized the grid stays as it is: whatever fits is shown, and all of
// it again once the terminal is large enough.
//
// Keys are not read here: the Console reads the terminal's bytes itself and decodes them.

#include <cstdio>

#include "console/console.h"

namespace console {

struct TerminalState {
    int fd = -1;          // the terminal: standard output, or /dev/tty when it is redirected
    bool ownsFd = false;  // fd was opened here
    std::FILE* file = nullptr;
    void* screen = nullptr;     // the ncurses screen, while the terminal is taken over
    bool brightByBold = false;  // an 8-colour terminal
    int rows = 0;               // the size as last drawn
    int columns = 0;
    bool redrawAll = true;  // every cell is drawn at the next present
    Grid shown{};           // what the terminal was last given
};

// Makes the terminal the Console's display: standard output, or /dev/tty when standard
// output is redirected. Where there is none, entering the screen mode fails.
void AttachTerminal(Console& console, TerminalState& terminal);

}  // namespace console
