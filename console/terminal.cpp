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
#include <array>
#include <cerrno>

#include "host/system_calls.h"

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

// Whether two cells look the same: a blank shows only the black background, whatever its
// colour, so a change of that colour alone is not sent.
bool LookAlike(Cell a, Cell b) {
    return a.character == b.character && (a.colour == b.colour || a.character == ' ');
}

chtype Glyph(bool brightByBold, Cell cell) {
    chtype glyph = static_cast<unsigned char>(cell.character) | COLOR_PAIR(PairOf(cell.colour));
    if (brightByBold && cell.colour >= 8) glyph |= A_BOLD;
    return glyph;
}

}  // namespace

void TerminalDisplay::Attach(int keyFd, int outFd, bool outputRedirected) {
    keyFd_ = keyFd;
    if (outputRedirected) {
        fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        ownsFd_ = fd_ >= 0;
    } else {
        fd_ = outFd;
    }
}

// A terminfo string or a fixed sequence, written to the terminal at once.
void TerminalDisplay::PutSequence(const char* sequence) const {
    sequenceOutput = file_;
    tputs(sequence, 1, PutSequenceByte);
    std::fflush(file_);
}

bool TerminalDisplay::Enter() {
    if (fd_ < 0 || !CanShowGrid(fd_)) return false;

    const int fd = dup(fd_);
    if (fd < 0) return false;
    file_ = fdopen(fd, "r+");
    if (file_ == nullptr) {
        close(fd);
        return false;
    }
    SCREEN* screen = newterm(nullptr, file_, file_);
    if (screen == nullptr) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    screen_ = screen;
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
    brightByBold_ = COLORS < 16;
    for (std::uint8_t colour = 0; colour < 16; ++colour) {
        const short ansi = kAnsiOf[colour % 8];
        const short foreground = colour < 8 || brightByBold_ ? ansi : static_cast<short>(ansi + 8);
        init_pair(PairOf(colour), foreground, COLOR_BLACK);
    }
    bkgdset(' ' | COLOR_PAIR(PairOf(0)));
    erase();
    PutSequence(kMetaSendsEscapeOn);
    rows_ = LINES;
    columns_ = COLS;
    redrawAll_ = true;
    return true;
}

void TerminalDisplay::Present(const Grid& grid) {
    if (screen_ == nullptr) return;

    int rows = 0;
    int columns = 0;
    if (SizeOf(fd_, rows, columns) && (rows != rows_ || columns != columns_)) {
        resizeterm(rows, columns);
        rows_ = rows;
        columns_ = columns;
        redrawAll_ = true;
    }
    if (redrawAll_) {
        erase();
        clearok(curscr, TRUE);
    }
    const auto shownRows = static_cast<std::size_t>(std::min(kRows, LINES));
    const auto shownColumns = static_cast<std::size_t>(std::min(kColumns, COLS));
    for (std::size_t r = 0; r < shownRows; ++r) {
        for (std::size_t c = 0; c < shownColumns; ++c) {
            const Cell cell = grid[r][c];
            if (!redrawAll_ && LookAlike(cell, shown_[r][c])) continue;
            // The bottom-right cell of the terminal is drawn although the cursor cannot
            // move past it; ncurses reports that as an error, which is none here.
            mvaddch(static_cast<int>(r), static_cast<int>(c), Glyph(brightByBold_, cell));
        }
    }
    shown_ = grid;
    redrawAll_ = false;
    refresh();
}

void TerminalDisplay::PlaceCursor(int row, int column) {
    if (screen_ == nullptr) return;
    const int cursorRow = row - 1;
    const int cursorColumn = std::min(column, kColumns) - 1;
    if (cursorRow >= LINES || cursorColumn >= COLS) return;
    leaveok(stdscr, FALSE);
    move(cursorRow, cursorColumn);
    refresh();
    leaveok(stdscr, TRUE);
}

void TerminalDisplay::Restore() {
    keyPresses_.Stop();
    if (screen_ == nullptr) return;
    curs_set(1);
    endwin();
    PutSequence(kMetaSendsEscapeOff);
    // Leaving the full-screen mode may bring back what the terminal showed before; the
    // screen is left blank with the cursor at the top left.
    char* clearScreen = tigetstr(const_cast<char*>("clear"));
    if (clearScreen != nullptr && clearScreen != reinterpret_cast<char*>(-1))
        PutSequence(clearScreen);
    delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    std::fclose(file_);
    file_ = nullptr;
    if (ownsFd_) {
        // /dev/tty, opened for a redirected standard output, which takes the text itself.
        close(fd_);
        fd_ = -1;
        ownsFd_ = false;
    }
}

void TerminalDisplay::WriteDirect(std::string_view text) {
    if (fd_ >= 0) host::WriteAll(fd_, text);
}

void TerminalDisplay::RestoreAfterCrash() noexcept {
    // Nothing yet beyond what the kernel does at exit.
}

void TerminalDisplay::ReadKeys(KeyDecoder& decoder, KeyQueue& keys) {
    // Each byte completes at most one key, so a read of at most the queue's free room
    // (less one, for a sequence the byte finishes) cannot overflow it.
    std::array<std::uint8_t, KeyQueue::kCapacity / 2> bytes{};
    const std::size_t room = KeyQueue::kCapacity - keys.count;
    if (room < 2) return;
    const std::size_t wanted = std::min(bytes.size(), room - 1);
    const ssize_t got = read(keyFd_, bytes.data(), wanted);
    // A terminal that reports end of file or an error is gone.
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) throw EndOfInput{};
    for (ssize_t i = 0; i < got; ++i)
        Feed(decoder, bytes[static_cast<std::size_t>(i)], keys);
}

void TerminalDisplay::DiscardKeys() {
    if (screen_ == nullptr) keyPresses_.Start(keyFd_);
    host::DiscardTypedInput(keyFd_);
}

}  // namespace console
