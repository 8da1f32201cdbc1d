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
// Keys of the PC scan-code table arrive as 0x00 followed by the scan code; any other complete
// sequence is dropped whole, and no byte of a sequence is ever delivered as a key of its own.
// UTF-8 characters up to U+00FF are delivered as one 8-bit character, except U+008F and
// U+009B, which are the SS3 and CSI introducers above.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace console {

// The last key polled: empty (no key), one character, or 0x00 followed by a scan code.
// A plain value of four bytes, since keys pass through the program's loop by the million when
// they come from a file.
class KeyString {
  public:
    constexpr KeyString() = default;
    // `count` copies of `character`, as for a string; at most two.
    constexpr KeyString(std::size_t count, char character) {
        for (std::size_t i = 0; i < count && i < kMaxLength; ++i)
            bytes_[length_++] = character;
    }
    constexpr KeyString(std::initializer_list<char> characters) {
        for (char character : characters)
            if (length_ < kMaxLength) bytes_[length_++] = character;
    }
    // The first two bytes of a text.
    constexpr KeyString(std::string_view text) {
        for (char character : text)
            if (length_ < kMaxLength) bytes_[length_++] = character;
    }
    constexpr KeyString(const char* text) : KeyString(std::string_view(text)) {}
    KeyString(const std::string& text) : KeyString(std::string_view(text)) {}

    // The one-character key.
    static constexpr KeyString Of(char character) { return KeyString(OneCharacter{}, character); }

    constexpr bool empty() const { return length_ == 0; }
    constexpr std::size_t size() const { return length_; }
    constexpr void clear() { *this = KeyString(); }
    constexpr char operator[](std::size_t i) const { return bytes_[i]; }
    constexpr operator std::string_view() const { return {bytes_.data(), length_}; }

    friend constexpr bool operator==(const KeyString&, const KeyString&) = default;
    friend std::ostream& operator<<(std::ostream& out, const KeyString& key) {
        for (char character : std::string_view(key))
            out << "\\x"
                << "0123456789ABCDEF"[(character >> 4) & 0xF]
                << "0123456789ABCDEF"[character & 0xF];
        return out;
    }

  private:
    struct OneCharacter {};
    constexpr KeyString(OneCharacter /*unused*/, char character)
        : bytes_{character, '\0'}, length_(1) {}

    static constexpr std::size_t kMaxLength = 2;
    std::array<char, kMaxLength> bytes_{};  // unused bytes stay 0, so equal keys compare equal
    std::uint8_t length_ = 0;
    // Four bytes in all, which the processor moves in one go.
    [[maybe_unused]] std::uint8_t padding_ = 0;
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

// Keys decoded and not yet polled, oldest first.
struct KeyQueue {
    static constexpr std::size_t kCapacity = 64;
    std::array<KeyString, kCapacity> keys{};
    std::size_t head = 0;
    std::size_t count = 0;
};

// Adds a key at the end; a full queue drops the new key.
void Push(KeyQueue& queue, KeyString key);
// Takes the oldest key; the empty string when there is none.
KeyString Pop(KeyQueue& queue);

struct KeyDecoder {
    // What the bytes under way have begun.
    enum class Stage : std::uint8_t {
        Idle,
        Escape,        // ESC
        DoubleEscape,  // ESC ESC: Alt+Escape, or Alt with a key that sends a sequence itself
        Utf8,          // a UTF-8 character, its first `count` bytes in `bytes`
        Csi,           // CSI, its parameter and intermediate bytes so far in `bytes`
        Ss3,           // SS3, the same
        Linux,         // CSI [
    };
    Stage stage = Stage::Idle;
    // An ESC came first: Alt with the character or sequence under way. Every such sequence and
    // every Alt with a character beyond ASCII is dropped.
    bool alt = false;
    // More parameter bytes than `bytes` holds: the sequence is skipped up to its final byte.
    bool overLong = false;
    // The parameter bytes so far are digits only, the one form that rxvt's `$` can end.
    bool digitsOnly = true;
    std::array<std::uint8_t, 30> bytes{};
    std::size_t count = 0;
};

// One byte from the terminal. Every key it completes goes to `out`. Never judges time.
void Feed(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out);
// Finishes the sequence under way: called when the program has waited the escape delay
// with nothing more to read. A lone ESC becomes the Escape key; anything else unfinished is
// dropped whole.
void Expire(KeyDecoder& decoder, KeyQueue& out);
// Whether a sequence is under way (then the caller waits at most the escape delay).
bool Pending(const KeyDecoder& decoder);
// The escape delay in milliseconds from the ESCDELAY environment value (nullptr when unset):
// a decimal number of milliseconds, held to kMinEscapeDelayMs..kMaxEscapeDelayMs; the
// default when unset, empty or anything but digits (a sign, a unit, a space).
int EscapeDelayMs(const char* value);

}  // namespace console
