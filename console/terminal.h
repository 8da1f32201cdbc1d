#pragma once
// The terminal display: copies the Console's grid to a real terminal through ncurses, and
// reads the terminal's bytes for the key decoder.
//
// What the terminal must offer: at least 80 columns by 30 rows and at least 8 colours
// (with 8, colours 8..15 are the bright forms of 0..7, by bold). Otherwise taking it over
// fails and leaves it exactly as it was. Every cell is drawn on black, also on terminals
// with a light background; a larger terminal is black beyond the grid. No cursor is shown.
// When the terminal is resized the grid stays as it is: whatever fits is shown, and all of
// it again once the terminal is large enough.

#include <cstdio>

#include "console/display.h"
#include "host/terminal_modes.h"

namespace console {

class TerminalDisplay final : public Display {
  public:
    TerminalDisplay() = default;
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    // The terminal to draw on: standard output, or /dev/tty when standard output is
    // redirected (where there is none, Enter fails). Keys are read from `keyFd`.
    void Attach(int keyFd, int outFd, bool outputRedirected);

    bool Enter() override;
    void Present(const Grid& grid) override;
    void PlaceCursor(int row, int column) override;
    void WriteDirect(std::string_view text) override;
    void Restore() override;
    void RestoreAfterCrash() noexcept override;
    int KeyDescriptor() const override { return keyFd_; }
    void ReadKeys(KeyDecoder& decoder, KeyQueue& keys) override;
    void DiscardKeys() override;

  private:
    void PutSequence(const char* sequence) const;

    int keyFd_ = 0;
    int fd_ = -1;          // the terminal: standard output, or /dev/tty when it is redirected
    bool ownsFd_ = false;  // fd_ was opened here
    std::FILE* file_ = nullptr;
    void* screen_ = nullptr;     // the ncurses screen, while the terminal is taken over
    bool brightByBold_ = false;  // an 8-colour terminal
    int rows_ = 0;               // the size as last drawn
    int columns_ = 0;
    bool redrawAll_ = true;          // every cell is drawn at the next present
    Grid shown_{};                   // what the terminal was last given
    host::KeyPressMode keyPresses_;  // for a key wait on a terminal never taken over
};

}  // namespace console
