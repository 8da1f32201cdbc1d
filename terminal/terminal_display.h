#pragma once
// The terminal display: copies the Console's grid to a real terminal through the terminfo
// library alone, and reads the terminal's bytes through its key decoder. The grid and the copy
// here of what the terminal was last given are the only screen buffers; nothing is sized
// by the terminal, so memory is the same on any terminal and whatever LINES and COLUMNS
// say.
//
// What the terminal must offer: a terminfo entry, at least 80 columns by 30 rows and at
// least 8 colours, cursor addressing (`cup`) and colours (`setaf` and `setab`, or `setf`
// and `setb`) that take numbers and expand to sequences the display can hold. Otherwise
// taking it over fails, leaves it exactly as it was, and says why (Refusal). An optional
// capability that takes a string parameter is not used at all: the terminfo library would
// read the number given as a string's address. The size is the one the terminal reports;
// LINES and COLUMNS count only where it reports none, and there only the grid's 80 x 30
// cells are drawn, whatever size they claim.
//
// Colours, by what the entry (and COLORTERM) says the terminal can do, best first:
//   direct colour      the StandardPalette's own values, on black;
//   256 colours        the fixed entries 16..255 nearest to them (never 0..15, which
//                      themes change), the background from the same range;
//   colours loadable   (`ccc`, `initc` and `oc`) the StandardPalette loaded into the
//                      terminal's first 16 (or 8) entries, and its own given back at the end;
//   8 or 16 colours    the ANSI colours on an explicit colour 0; dark grey as faint light
//                      grey, so that it shows on black and differs from bright white, and
//                      with 8 colours the other bright ones bold.
//
// At Enter the terminal is asked (Ask) for its palette stack, the colours of its first 16
// slots and its default background, with its device attributes last: nearly every terminal
// answers those, in order, so their answer ends the wait at once; one that answers nothing
// is waited for kAnswerWaitMs. The first screen waits for the answers where they decide the
// form (an entry of 8 or 16 colours), or where nothing else would read them (keys from
// elsewhere); otherwise they are taken with the keys, up to the device attributes' answer.
// What the terminal proves counts beyond the entry:
//  - a loaded palette comes back at the end (and after a crash) from xterm's stack of
//    colours where the terminal has one, else from the slots' answers written back, and by
//    `oc`, which gives the terminal's defaults, only where neither is there;
//  - an entry of 8 or 16 ANSI colours whose terminal answers for all 16 slots gets the
//    palette loaded as well, given back the same way;
//  - a terminal that answers for its default background gets black behind the grid and in
//    its margins while the program runs, and its own back at the end.
// An answer is never a key (the key decoder keeps it apart), also one that comes late.
// A larger terminal is black beyond the grid. No cursor is shown. When the terminal is
// resized the grid stays as it is: whatever fits is shown, and all of it again once the
// terminal is large enough.

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/display.h"
#include "host/system_calls.h"
#include "host/terminal_modes.h"
#include "terminal/key_decoder.h"

namespace terminal {

using console::Cell;
using console::Grid;
using console::KeyQueue;

class TerminalDisplay final : public console::Display {
  public:
    TerminalDisplay() = default;
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    // The terminal to draw on: standard output, or /dev/tty when standard output is
    // redirected (where there is none, Enter fails). Keys are read from `keyFd`.
    void Attach(int keyFd, int outFd, bool outputRedirected);
    // How long the bytes of one key may take to arrive, once nothing more is waiting
    // (EscapeDelayMs).
    void SetEscapeDelay(int ms) { decoder_ = KeyDecoder(ms); }

    bool Enter() override;
    void Present(const Grid& grid) override;
    void PlaceCursor(int row, int column) override;
    void WriteDirect(std::string_view text) override;
    void Restore() override;
    void RestoreAfterCrash() noexcept override;
    int KeyDescriptor() const override { return keyFd_; }
    void ReadKeys(KeyQueue& keys) override;
    // At once while keys typed during the start's questions wait to be handed over.
    int KeyDeadlineMs() const override { return earlyKeys_.count > 0 ? 0 : decoder_.TimeoutMs(); }
    void KeyDeadlinePassed(KeyQueue& keys) override;
    void DiscardKeys() override;

    // Why the last Enter failed, in a few words ("no cursor addressing (cup)"); empty when
    // it did not fail.
    const std::string& Refusal() const { return refusal_; }
    std::string_view Problem() const override { return refusal_; }

  private:
    // How the 16 colours are drawn on a terminal (the list at the top of this file).
    enum class ColourForm { Direct, Fixed256, Loaded, Ansi };
    // How a loaded palette is given back: not at all (none loaded), by xterm's stack, by the
    // slots' colours as the terminal answered them, or by `oc`.
    enum class PaletteReturn { None, Pop, WriteBack, Reset };

    struct GiveBack;
    // A colour name as the terminal answered it ("rgb:cdcd/0000/0000"), NUL-terminated;
    // empty when it did not.
    using ColourName = std::array<char, 40>;

    // What one colour is drawn with: a foreground sequence, and bold or faint with it.
    struct Pen {
        std::array<char, 40> foreground{};  // NUL-terminated
        bool bold = false;
        bool faint = false;
        bool operator==(const Pen&) const = default;
    };

    // A terminfo string, copied whole (a string longer than the copy holds is dropped).
    using Sequence = std::array<char, 64>;

    bool Refuse(std::string reason);
    bool Prepare(int colours);
    void PrepareColours(int colours, const char* foreground, const char* background,
                        bool ansiOrder);
    void PrepareMotion();
    void PrepareDirectByColourTerm();
    void PreparePaletteSlots(int slots, const char* foreground, const char* background,
                             bool ansiOrder, bool loaded);
    bool OpenAnswers();
    void Ask(bool palette, bool wait);
    void Note(const Answer& answer);
    void NoteLate(const Answer& answer);
    void BlackBackground();
    void AskAndUseAnswers();
    void UseAnswers();
    void PrepareGiveBack(GiveBack& into);
    void LoadPalette();
    void Put(std::string_view bytes);
    void PutCapability(const char* capability);
    void Send();
    void ResetPen();
    void UsePen(int colour);
    void MoveTo(int row, int column, const Grid& grid);
    bool CanWriteAgain(int row, int column, std::size_t bestLength,
                       const std::array<Cell, console::kColumns>& cells) const;
    void DrawCell(int row, int column, Cell cell);
    void RedrawAll(const Grid& grid);

    int keyFd_ = 0;
    KeyDecoder decoder_;
    // The terminal, non-blocking (host::NonBlockingOutput): standard output's, or /dev/tty
    // when standard output is redirected.
    int fd_ = -1;
    bool ownsFd_ = false;  // fd_ is /dev/tty, opened here
    host::NonBlockingOutput output_;
    bool entered_ = false;
    std::string refusal_;
    host::RawMode rawMode_;
    host::KeyPressMode keyPresses_;  // for a key wait on a terminal never taken over

    // The terminal, to read its answers from: a descriptor of its own (owned), or fd_ where
    // that is /dev/tty; keyFd_ where neither can be read. -1: nothing is asked.
    int answerFd_ = -1;
    bool ownsAnswerFd_ = false;
    bool keysFromTerminal_ = false;  // keyFd_ is the same terminal
    // Keys typed while the answers were awaited, handed over before any other.
    KeyQueue earlyKeys_{};
    // What the terminal answered at Enter.
    bool attributesAnswered_ = false;  // the last question's answer: every other one has come
    bool paletteStack_ = false;        // xterm's stack of colours
    std::array<ColourName, 16> slotColours_{};
    ColourName backgroundColour_{};

    // From the terminfo entry, and the answers, at Enter.
    ColourForm form_ = ColourForm::Ansi;
    PaletteReturn paletteReturn_ = PaletteReturn::None;
    int colours_ = 0;                      // the entry's
    const char* setForeground_ = nullptr;  // setaf (or setf)
    const char* setBackground_ = nullptr;
    bool ansiOrder_ = true;  // setaf and setab, not setf and setb
    int loadedSlots_ = 0;    // the slots the palette is loaded into, in the Loaded form
    std::array<Pen, 16> pens_{};
    Sequence background_{};  // the black behind every cell
    const char* attributesOff_ = nullptr;
    const char* bold_ = nullptr;
    const char* faint_ = nullptr;
    const char* cursorAddress_ = nullptr;
    const char* columnAddress_ = nullptr;
    const char* rowAddress_ = nullptr;
    const char* right_ = nullptr;
    const char* rightBy_ = nullptr;
    const char* left_ = nullptr;
    const char* leftBy_ = nullptr;
    const char* marginsOff_ = nullptr;  // around the bottom-right cell, where it would scroll
    const char* marginsOn_ = nullptr;
    bool eraseInBlack_ = false;      // the terminal erases in the current background (`bce`)
    bool cornerScrolls_ = false;     // writing the bottom-right cell scrolls (`am` without `xenl`)
    bool moveInAttributes_ = false;  // the cursor may move while bold or faint (`msgr`)

    // The terminal's state as last sent.
    int rows_ = 0;  // its size as last drawn
    int columns_ = 0;
    bool sizeReported_ = false;  // by the terminal itself: then all of it is drawn
    int cursorRow_ = -1;         // 0-based; -1 when not known
    int cursorColumn_ = -1;
    int pen_ = -1;           // the colour whose pen is set, -1 when not known
    bool redrawAll_ = true;  // every cell is drawn at the next present
    Grid shown_{};           // what the terminal was last given

    // Bytes on their way to the terminal, sent before the program waits or writes directly.
    std::array<char, 4096> out_{};
    std::size_t outCount_ = 0;

    // What Restore and RestoreAfterCrash write, made at Enter: attributes off, the
    // terminal's own palette and background, the cursor shown, the meta mode put back, the
    // alternate screen left. Two of them: a background answered after the first screen
    // makes the other one, which then takes over at once, so that a crash never finds one
    // half made.
    struct GiveBack {
        std::array<char, 1024> bytes{};
        std::size_t count = 0;
    };
    std::array<GiveBack, 2> giveBack_{};
    std::atomic<int> giveBackInUse_ = 0;
    std::atomic<bool> crashArmed_ = false;
};

}  // namespace terminal
