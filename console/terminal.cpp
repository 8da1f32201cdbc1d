#include "console/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>
// term.h names every capability as a macro; these two would take over ordinary words.
#undef columns
#undef lines

#include <algorithm>

namespace console {
namespace {

constexpr int kMinimumColours = 8;

// xterm's meta-sends-escape mode, so that Alt keys arrive as ESC-prefixed bytes. Terminfo
// has no capability for it; terminals that do not know the mode ignore it.
constexpr const char* kMetaSendsEscapeOn = "\x1B[?1036h";
constexpr const char* kMetaSendsEscapeOff = "\x1B[?1036l";

// The PC's colour order (1 blue, 4 red, 6 brown) in the terminal's ANSI order.
constexpr std::array<short, 8> kAnsiOf = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                          COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Where PutSequence sends its bytes: putp would write them to standard output, which is
// not the terminal when it is redirected, and buffers them there until the process ends.
std::FILE* sequenceOutput = nullptr;

int PutSequenceByte(int byte) {
    return std::fputc(byte, sequenceOutput);
}

// A terminfo string or a fixed sequence, written to the terminal at once.
void PutSequence(const TerminalState& terminal, const char* sequence) {
    sequenceOutput = terminal.file;
    tputs(sequence, 1, PutSequenceByte);
    std::fflush(terminal.file);
}

// Pair n + 1 draws PC colour n on black.
short PairOf(std::uint8_t colour) {
    return static_cast<short>(colour + 1);
}

bool SizeOf(int fd, int& rows, int& columns) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    rows = static_cast<int>(size.ws_row);
    columns = static_cast<int>(size.ws_col);
    return true;
}

// Whether the terminal can show the grid, asked of terminfo without touching it.
bool CanShowGrid(int fd) {
    int status = 0;
    if (setupterm(nullptr, fd, &status) != OK) return false;
    const int colours = tigetnum(const_cast<char*>("colors"));
    int rows = 0;
    int columns = 0;
    const bool sized = SizeOf(fd, rows, columns);
    del_curterm(cur_term);
    return sized && colours >= kMinimumColours && rows >= kRows && columns >= kColumns;
}

bool Enter(void* context) {
    auto& terminal = *static_cast<TerminalState*>(context);
    if (terminal.fd < 0 || !CanShowGrid(terminal.fd)) return false;

    const int fd = dup(terminal.fd);
    if (fd < 0) return false;
    terminal.file = fdopen(fd, "r+");
    if (terminal.file == nullptr) {
        close(fd);
        return false;
    }
    SCREEN* screen = newterm(nullptr, terminal.file, terminal.file);
    if (screen == nullptr) {
        std::fclose(terminal.file);
        terminal.file = nullptr;
        return false;
    }
    terminal.screen = screen;
    raw();
    noecho();
    nonl();
    // The Console reads the keys itself; ncurses must not stop drawing to look for them.
    typeahead(-1);
    intrflush(stdscr, FALSE);
    // The cursor is hidden: it is left wherever drawing ends, and put in place only when
    // text is to be written past the Console (PlaceCursor).
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    curs_set(0);
    start_color();
    // Pair 0 then stands for the terminal's own colours, so that the reset ncurses sends
    // after every update is one sequence shorter. No cell is drawn with pair 0.
    use_default_colors();
    terminal.brightByBold = COLORS < 16;
    for (std::uint8_t colour = 0; colour < 16; ++colour) {
        const short ansi = kAnsiOf[colour % 8];
        const short foreground =
            colour < 8 || terminal.brightByBold ? ansi : static_cast<short>(ansi + 8);
        init_pair(PairOf(colour), foreground, COLOR_BLACK);
    }
    bkgdset(' ' | COLOR_PAIR(PairOf(0)));
    erase();
    PutSequence(terminal, kMetaSendsEscapeOn);
    terminal.rows = LINES;
    terminal.columns = COLS;
    terminal.redrawAll = true;
    return true;
}

// Whether two cells look the same: a blank shows only the black background, whatever its
// colour, so a change of that colour alone is not sent.
bool LookAlike(Cell a, Cell b) {
    return a.character == b.character && (a.colour == b.colour || a.character == ' ');
}

chtype Glyph(const TerminalState& terminal, Cell cell) {
    chtype glyph = static_cast<unsigned char>(cell.character) | COLOR_PAIR(PairOf(cell.colour));
    if (terminal.brightByBold && cell.colour >= 8) glyph |= A_BOLD;
    return glyph;
}

void Present(void* context, const Grid& grid) {
    auto& terminal = *static_cast<TerminalState*>(context);
    if (terminal.screen == nullptr) return;

    int rows = 0;
    int columns = 0;
    if (SizeOf(terminal.fd, rows, columns) &&
        (rows != terminal.rows || columns != terminal.columns)) {
        resizeterm(rows, columns);
        terminal.rows = rows;
        terminal.columns = columns;
        terminal.redrawAll = true;
    }
    if (terminal.redrawAll) {
        erase();
        clearok(curscr, TRUE);
    }
    const auto shownRows = static_cast<std::size_t>(std::min(kRows, LINES));
    const auto shownColumns = static_cast<std::size_t>(std::min(kColumns, COLS));
    for (std::size_t r = 0; r < shownRows; ++r) {
        for (std::size_t c = 0; c < shownColumns; ++c) {
            const Cell cell = grid[r][c];
            if (!terminal.redrawAll && LookAlike(cell, terminal.shown[r][c])) continue;
            // The bottom-right cell of the terminal is drawn although the cursor cannot
            // move past it; ncurses reports that as an error, which is none here.
            mvaddch(static_cast<int>(r), static_cast<int>(c), Glyph(terminal, cell));
        }
    }
    terminal.shown = grid;
    terminal.redrawAll = false;
    refresh();
}

void PlaceCursor(void* context, int row, int column) {
    const auto& terminal = *static_cast<TerminalState*>(context);
    if (terminal.screen == nullptr) return;
    const int cursorRow = row - 1;
    const int cursorColumn = std::min(column, kColumns) - 1;
    if (cursorRow >= LINES || cursorColumn >= COLS) return;
    leaveok(stdscr, FALSE);
    move(cursorRow, cursorColumn);
    refresh();
    leaveok(stdscr, TRUE);
}

void Restore(void* context) {
    auto& terminal = *static_cast<TerminalState*>(context);
    if (terminal.screen == nullptr) return;
    curs_set(1);
    endwin();
    PutSequence(terminal, kMetaSendsEscapeOff);
    // Leaving the full-screen mode may bring back what the terminal showed before; the
    // screen is left blank with the cursor at the top left.
    char* clearScreen = tigetstr(const_cast<char*>("clear"));
    if (clearScreen != nullptr && clearScreen != reinterpret_cast<char*>(-1))
        PutSequence(terminal, clearScreen);
    delscreen(static_cast<SCREEN*>(terminal.screen));
    terminal.screen = nullptr;
    std::fclose(terminal.file);
    terminal.file = nullptr;
    if (terminal.ownsFd) close(terminal.fd);
    terminal.fd = -1;
    terminal.ownsFd = false;
}

}  // namespace

void AttachTerminal(Console& console, TerminalState& terminal) {
    if (console.state.outputRedirected) {
        terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        terminal.ownsFd = terminal.fd >= 0;
    } else {
        terminal.fd = console.outFd;
    }
    console.display = Display{&terminal, Enter, Present, PlaceCursor, Restore};
}

}  // namespace console
