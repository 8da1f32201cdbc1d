#pragma once
// Turns the bytes a terminal sends into KeyStrings. A pure function of the bytes and their
// arrival times, so that tests drive it without a terminal.
//
// Whatever TERM says, the xterm-style forms are decoded: CSI with parameters and the
// modifier parameter, SS3, the Linux console's ESC [ [ A..E, ESC-prefixed Alt. Keys of the
// PC scan-code table arrive as 0x00 followed by the scan code; any other complete sequence
// is dropped whole, and no byte of a sequence is ever delivered as a key of its own.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace console {

// The last key polled: empty (no key), one character, or 0x00 followed by a scan code.
// A plain two-byte value, since keys pass through the program's loop by the million when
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
    static constexpr KeyString Of(char character) {
        KeyString key;
        key.bytes_[0] = character;
        key.length_ = 1;
        return key;
    }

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
    static constexpr std::size_t kMaxLength = 2;
    std::array<char, kMaxLength> bytes_{};  // unused bytes stay 0, so equal keys compare equal
    std::uint8_t length_ = 0;
};

// An unfinished escape sequence older than this is finished: a lone ESC becomes the
// Escape key, anything longer is thrown away.
constexpr std::int64_t kEscapeTimeoutMs = 50;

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
    std::array<std::uint8_t, 32> pending{};  // bytes of the sequence under way
    std::size_t count = 0;
    bool discarding = false;  // an over-long sequence is being skipped up to its final byte
    std::int64_t lastByteMs = 0;
};

// One byte that arrived at `nowMs` (any monotonic clock in milliseconds). Every key it
// completes goes to `out`; an unfinished sequence older than the timeout is finished first.
void Feed(KeyDecoder& decoder, std::uint8_t byte, std::int64_t nowMs, KeyQueue& out);
// Finishes a sequence that has waited for the timeout by `nowMs`.
void Expire(KeyDecoder& decoder, std::int64_t nowMs, KeyQueue& out);
// When `Expire` must next be called, or -1 when no sequence is under way.
std::int64_t Deadline(const KeyDecoder& decoder);

// The same without clocks: a byte never finishes a sequence by its time; the caller calls
// Expire after it has waited the escape delay with nothing more to read.
void Feed(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out);
void Expire(KeyDecoder& decoder, KeyQueue& out);
// Whether a sequence is under way.
bool Pending(const KeyDecoder& decoder);
// The escape delay in milliseconds from ESCDELAY's value (nullptr when unset).
int EscapeDelayMs(const char* value);

}  // namespace console
