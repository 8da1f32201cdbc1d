#pragma once
// End-to-end test harness: runs a program on its own pseudo-terminal and reads the screen
// the program draws through a libvterm emulator.
//
// The harness never needs a terminal of its own: it opens a fresh pty pair, and the child
// becomes a session leader with the pty as its controlling terminal, so /dev/tty works in
// the child even when the test runs with no terminal and no standard input.
//
// The emulator only advances inside the calls that read from the child (the Wait* calls
// and Send); the screen accessors report the screen as of the last byte read. Terminal
// queries the child makes (device attributes, cursor position reports...) are answered
// by the emulator and written back to the child as input.
//
// Colours are reported in the PC's 16-colour order (0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 light grey, 8..15 the bright forms), translated from the
// terminal's ANSI order (1 red, 3 yellow, 4 blue, 6 cyan...). A 256-colour entry that is
// the one nearest to a StandardPalette colour (console/grid.h), and an RGB value equal to
// one, read as that colour.

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/time_limits.h"

struct VTerm;

namespace testsupport {

// A colour that is neither the terminal's default nor one of the 16 palette colours
// (another 256-colour index above 15, or an RGB value off both palettes).
constexpr int kOtherColour = -2;

struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

// The emulator's 16 ANSI colours (xterm's defaults), in ANSI order. An RGB cell colour
// equal to one of these reads as that palette colour.
constexpr std::array<Rgb, 16> kAnsiPalette = {{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

// An xterm 256-colour entry 16..255: the 6x6x6 cube, then 24 greys.
Rgb Fixed256(int index);

enum class ColourAnswers { None, AtOnce, Held };

struct PtyOptions {
    int rows = 30;
    int columns = 80;
    std::string term = "xterm-256color";  // TERM for the child
    std::string workingDirectory;         // the child's working directory; "" = inherit
    // Applied after TERM, in order: "NAME=value" sets or overrides NAME, a bare "NAME"
    // removes it. LINES and COLUMNS are never inherited (they would override the pty's
    // size in curses programs); set them here to pass them on.
    std::vector<std::string> extraEnv;
    // The child's standard input read from this file, and its standard output written to
    // this file (created or truncated); "" = the pty. Standard error always stays on the pty.
    std::string stdinPath;
    std::string stdoutPath;
    // The child runs as the user nobody when the test runs as root (root ignores file
    // modes), after the redirections and the change of folder.
    bool unprivileged = false;
    // The emulator's answers to the program's questions about its colours (OSC 4 and OSC 11
    // with "?"), which libvterm leaves aside: none (libvterm itself answers the device
    // attributes only), at once, or held back until ReleaseAnswers, so that they come after
    // the device attributes' answer, as from a terminal that answers late.
    ColourAnswers colourAnswers = ColourAnswers::None;
    // What it answers: its first 16 palette slots, in ANSI order, and its default background.
    std::array<Rgb, 16> palette = kAnsiPalette;
    Rgb background{0, 0, 0};
};

class PtyTerminal {
  public:
    // Starts `program` (searched in the child's PATH when it has no '/') with `args` after
    // argv[0]. Throws std::system_error when the pty cannot be made or the child cannot
    // start: a missing program, an unusable working directory or redirection file.
    PtyTerminal(const std::string& program, const std::vector<std::string>& args,
                const PtyOptions& options = {});
    // Kills the child's process group (SIGKILL) if the child is still running, reaps it,
    // closes every descriptor and frees the emulator.
    ~PtyTerminal();

    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Writes `bytes` to the child as typed input. While the pty cannot take more, the
    // child's output is read meanwhile, so a child echoing its input never deadlocks the
    // test. Throws std::runtime_error if the bytes cannot all be written within 5 s, and
    // std::logic_error after CloseMaster.
    void Send(std::string_view bytes);

    // Reads output until none has arrived for `quietMs`; true then, false if `timeoutMs`
    // passed first.
    bool WaitQuiet(int quietMs = 150, int timeoutMs = 5000);
    // Reads output until `text` shows anywhere on the screen (within one row), or on row
    // `row` (1-based); false on timeout. True at once if the text already shows.
    bool WaitForText(std::string_view text, int timeoutMs = 5000);
    bool WaitForText(int row, std::string_view text, int timeoutMs = 5000);
    // Reads output (so the child never blocks on a full pty) until the child exits; true if
    // it did within `timeoutMs`. Everything the child wrote before exiting is read.
    bool WaitExit(int timeoutMs = kExitTimeoutMs);

    // Rows and columns are 1-based; out of range throws std::out_of_range.
    int Rows() const;
    int Columns() const;
    // Row `row` as UTF-8, one character per column, ' ' for an empty cell; the right half
    // of a double-width character adds nothing.
    std::string Row(int row) const;
    // Every row, each followed by '\n': for failure messages.
    std::string Screen() const;
    // The cell's first code point; U' ' for an empty cell, 0 for the right half of a
    // double-width character.
    char32_t CharAt(int row, int column) const;
    // PC colour index 0..15; -1 for the terminal's default colour; kOtherColour otherwise.
    // Bold is not folded in: a program drawing brights as "bold + colour 0..7" reads as the
    // dark colour with BoldAt true.
    int ForegroundAt(int row, int column) const;
    int BackgroundAt(int row, int column) const;
    bool BoldAt(int row, int column) const;
    // 1-based row and column of the cursor.
    std::pair<int, int> Cursor() const;
    bool CursorVisible() const;
    // Whether the alternate screen (?47, ?1047, ?1049) is active.
    bool AltScreen() const;

    // Every byte the child wrote to the pty so far, unprocessed.
    const std::string& Output() const;
    std::size_t BytesRead() const;

    // Sets the pty's window size (the child's foreground process group gets SIGWINCH) and
    // the emulator's size.
    void Resize(int rows, int columns);
    // The pty's current terminal attributes, as the child set them.
    termios SlaveTermios() const;
    // The attributes the pty had before the child started.
    const termios& StartTermios() const;
    // Bytes sent to the child and not read by it yet, counted whole, also an unfinished
    // line while the terminal is in canonical mode.
    std::size_t PendingInput() const;

    pid_t Pid() const;
    // The answers held back (ColourAnswers::Held) so far, sent to the child now.
    void ReleaseAnswers();

    // Sends `sig` to the child (not its process group); nothing once the child is reaped.
    void Signal(int sig);
    // Hangs the pty up by closing the master: the child's session gets SIGHUP. Afterwards
    // no output is read and Send throws; WaitExit still works.
    void CloseMaster();
    // The exit code, or 128 + the signal that killed the child; -1 while it runs.
    int ExitStatus() const;

  private:
    // The emulator at the given size, in the harness's palette, with its callbacks.
    void StartEmulator(int rows, int columns);
    // The pty pair at the given size; its start attributes kept, neither end inherited.
    void OpenPty(int rows, int columns);
    // Waits up to `waitMs` for output, reads all that is available into the emulator and
    // writes what it can of the queued input. Returns the number of bytes read.
    std::size_t Pump(int waitMs);
    // Reads until the pty has nothing more, without waiting.
    std::size_t ReadAvailable();
    void WriteQueued();
    // Collects the child's exit status if it has exited; true once it has.
    bool Reap() const;
    void ReleaseResources() noexcept;
    bool ScreenShows(int firstRow, int lastRow, std::string_view text) const;
    void CheckPosition(int row, int column) const;

    struct Callbacks;  // the emulator's callbacks, in the .cpp

    int masterFd_ = -1;
    int slaveFd_ = -1;  // kept open so the terminal attributes stay readable
    termios startTermios_{};
    pid_t pid_ = -1;
    mutable int exitStatus_ = -1;
    VTerm* vterm_ = nullptr;
    std::string output_;
    std::string queuedInput_;  // input and emulator replies not yet written to the child
    bool masterEof_ = false;
    ColourAnswers colourAnswers_ = ColourAnswers::None;
    std::array<Rgb, 16> palette_{};
    Rgb background_{};
    std::string heldAnswers_;
    bool cursorVisible_ = true;
    bool altScreen_ = false;
};

}  // namespace testsupport
