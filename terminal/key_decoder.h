#pragma once
// Turns the bytes a terminal sends into KeyStrings. A pure function of the bytes: it never
// reads a clock. The caller tells it when the escape delay has passed with nothing more to
// read (Expire), so that bytes already waiting are never split by a time-out.
//
// Whatever TERM says, these forms are decoded:
//  - CSI with parameters and the xterm modifier parameter, introduced by ESC [ or by the
//    8-bit CSI 0x9B, raw or UTF-8 encoded (C2 9B);
//  - SS3 with an optional modifier, introduced by ESC O or by the 8-bit SS3 0x8F (C2 8F);
//  - rxvt's keys: CSI n $, CSI n ^ and CSI n @ for Shift, Ctrl and Ctrl+Shift with the keys
//    of CSI n ~, CSI a..d for the Shift arrows and SS3 a..d for the Ctrl arrows;
//  - the Linux console's CSI [ A..E, and ESC-prefixed Alt.
// Keys of the PC scan-code table (console/pc_keys.h) arrive as 0x00 followed by the scan code; any
// other complete sequence is dropped whole, and no byte of a sequence is ever delivered as a key of
// its own. UTF-8 characters up to U+00FF are delivered as one 8-bit character, except U+008F,
// U+009B and U+009D, which are the SS3, CSI and OSC introducers.
//
// A terminal's answers to the display's queries are never keys either: an OSC control string
// (ESC ], the 8-bit 0x9D or its UTF-8 form C2 9D, up to BEL, ESC \ or the 8-bit ST 0x9C, or
// an ESC before any other byte, as rxvt-unicode ends its answers), and a CSI whose
// parameters begin with a private marker (< = > ?), as the device attributes'
// CSI ? 64 ; 1 c. Each is kept whole as an Answer for the display to take. A control string
// that CAN or SUB cancels is dropped; so is one still unfinished when the escape delay passes
// (an answer arrives whole, like a key's bytes; ESC ] alone is Alt+], which has no scan
// code).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/keys.h"

namespace terminal {

// A terminal's answer to a query, as it came.
struct Answer {
    enum class Kind : std::uint8_t { Osc, Csi };
    Kind kind = Kind::Osc;
    // The body: for an OSC the bytes between its introducer and its terminator, for a CSI
    // its parameter and intermediate bytes; at most `text`'s size of them (`cut` when
    // there were more).
    std::array<char, 48> text{};
    std::size_t length = 0;
    bool cut = false;
    std::uint8_t final = 0;  // a CSI's final byte

    std::string_view Text() const { return {text.data(), length}; }
};

// How long the program waits for the rest of a sequence once nothing more is there to read.
// The terminal sends each key's bytes at once, so within one machine they are all waiting
// together and only a lone Escape waits out the delay; it matters for other keys only where
// a link between the terminal and the program splits a key's bytes (ssh over a slow network, a busy
// terminal multiplexer, a serial line). The two ways to get it wrong are not alike: too short, and
// the tail of a split key becomes keys of its own (the "A" of Up opens the exit prompt); too long,
// and an Escape typed just before another key turns both into an Alt key, which no screen
// acts on, and a lone Escape, which no screen uses either, arrives late. Hence 100 ms: room
// for a split key's parts to meet, and still below the usual gap between two key presses.
// ESCDELAY (milliseconds) overrides it within kMinEscapeDelayMs..kMaxEscapeDelayMs.
constexpr int kDefaultEscapeDelayMs = 100;
// Below this a key split in transit would hardly ever be joined again.
constexpr int kMinEscapeDelayMs = 10;
// Above this a lone Escape would take more than a second to arrive.
constexpr int kMaxEscapeDelayMs = 1000;

// The escape delay in milliseconds from the ESCDELAY environment value (nullptr when unset):
// a decimal number of milliseconds, held to kMinEscapeDelayMs..kMaxEscapeDelayMs; the
// default when unset, empty or anything but digits (a sign, a unit, a space).
int EscapeDelayMs(const char* value);

class KeyDecoder {
  public:
    explicit KeyDecoder(int escapeDelayMs = kDefaultEscapeDelayMs)
        : escapeDelayMs_(escapeDelayMs) {}

    // One byte from the terminal. Every key it completes goes to `out`. Never judges time.
    void Feed(std::uint8_t byte, console::KeyQueue& out);
    // Finishes the sequence under way: called when the program has waited the escape delay
    // with nothing more to read. A lone ESC becomes the Escape key; anything else
    // unfinished is dropped whole.
    void Expire(console::KeyQueue& out);
    // Whether a sequence is under way (then the caller waits at most TimeoutMs).
    bool Pending() const { return stage_ != Stage::Idle; }
    // How long to wait for the rest of the sequence under way before Expire; -1 when none
    // is under way.
    int TimeoutMs() const { return Pending() ? escapeDelayMs_ : -1; }
    // Forgets the sequence under way, if any.
    void Reset();
    // The oldest answer not yet taken, into `answer`; false when there is none. Answers
    // beyond the kept ones' number are dropped until some are taken.
    bool TakeAnswer(Answer& answer);

  private:
    // What the bytes under way have begun.
    enum class Stage : std::uint8_t {
        Idle,
        Escape,        // ESC
        DoubleEscape,  // ESC ESC: Alt+Escape, or Alt with a key that sends a sequence itself
        Utf8,          // a UTF-8 character, its first `count_` bytes in `bytes_`
        Csi,           // CSI, its parameter and intermediate bytes so far in `bytes_`
        Ss3,           // SS3, the same
        Linux,         // CSI [
        Osc,           // an OSC control string, its body so far in `answer_`
        OscEscape,     // an ESC inside it: ST when a backslash follows
    };
    // The steps of the decoding, in key_decoder.cpp.
    struct Steps;

    Stage stage_ = Stage::Idle;
    // An ESC came first: Alt with the character or sequence under way. Every such sequence
    // and every Alt with a character beyond ASCII is dropped.
    bool alt_ = false;
    // More parameter bytes than `bytes_` holds: the sequence is skipped up to its final byte.
    bool overLong_ = false;
    // The parameter bytes so far are digits only, the one form that rxvt's `$` can end.
    bool digitsOnly_ = true;
    std::array<std::uint8_t, 30> bytes_{};
    std::size_t count_ = 0;
    int escapeDelayMs_;
    Answer answer_;  // the OSC under way
    std::array<Answer, 24> answers_{};
    std::size_t answerCount_ = 0;
};

}  // namespace terminal
