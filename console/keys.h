#pragma once
// The keys as the program sees them, whichever display or file they come from: KeyString,
// one key, and KeyQueue, the keys that have arrived and wait to be polled.

#include <array>
#include <cstddef>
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

// Keys that have arrived and are not yet polled, oldest first.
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

}  // namespace console
