#pragma once
// A terminal emulator of the tests' own, fed with every byte a program wrote to its
// pseudo-terminal: libvterm for the cells, with what libvterm leaves aside followed beside
// it the way xterm does it, the palette (OSC 4 sets an entry, OSC 104 gives the defaults
// back) and the meta-sends-escape mode 1036 (set, reset, saved and restored). Every cell's
// colour can so be read as the terminal sent it (an index or an RGB value) and as it looks.

#include <array>
#include <string>
#include <string_view>

#include "tests/support/pty_terminal.h"

struct VTerm;

namespace testsupport {

// A colour as sent: the terminal's default, a palette index, or an RGB value; and how it
// looks, through the palette as it stands.
struct SentColour {
    bool isDefault = false;
    int index = -1;  // -1: sent as RGB (or the default)
    Rgb look{0, 0, 0};
};

// The terminal as the user had it before the program: mode 1036, the first 16 palette
// slots (ANSI order) and the default background.
struct TerminalStart {
    bool meta = false;
    std::array<Rgb, 16> palette = kAnsiPalette;
    Rgb background{0, 0, 0};
};

class ColourScreen {
  public:
    // `metaAtStart`: the mode 1036 as the user had set it before the program.
    ColourScreen(int rows, int columns, std::string_view bytes, bool metaAtStart = false);
    ColourScreen(int rows, int columns, std::string_view bytes, const TerminalStart& start);
    ~ColourScreen();
    ColourScreen(const ColourScreen&) = delete;
    ColourScreen& operator=(const ColourScreen&) = delete;

    // 1-based, as in PtyTerminal.
    char32_t CharAt(int row, int column) const;
    SentColour ForegroundAt(int row, int column) const;
    SentColour BackgroundAt(int row, int column) const;
    bool BoldAt(int row, int column) const;
    // The colours and attributes that text written now would get.
    SentColour PenForeground() const;
    SentColour PenBackground() const;
    bool PenBold() const;

    // Whether every palette entry is xterm's default.
    bool PaletteIsDefault() const;
    // A palette entry, and the default background (OSC 11), as they stand.
    Rgb Entry(int index) const { return palette_[static_cast<std::size_t>(index)]; }
    Rgb Background() const { return background_; }
    // Mode 1036 as it stands.
    bool MetaSendsEscape() const { return meta_; }

    // xterm's default palette: kAnsiPalette, then the 6x6x6 cube and 24 greys.
    static Rgb DefaultEntry(int index);

  private:
    struct Callbacks;
    SentColour Resolve(const void* colour) const;
    void Osc(std::string_view command);
    void Meta(std::string_view bytes);

    VTerm* vterm_ = nullptr;
    std::array<Rgb, 256> palette_{};
    Rgb background_{};
    bool meta_ = false;
    std::string oscPending_;  // an OSC whose last fragment has not come yet
    bool metaSaved_ = false;
};

}  // namespace testsupport
