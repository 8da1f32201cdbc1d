#pragma once
// Standard output as a text stream, for when it is redirected: printed text goes there
// instead of the grid, a line end is CR LF, and the line-fit rule counts the characters
// written since the last line end against the same width of 80.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/grid.h"

namespace console {

struct TextStream {
    int fd = 1;
    // The first `count` bytes are used. Written out on a flush, and at a line end once it
    // holds kChunk bytes; between two line ends at most a row's worth is added, so it never
    // overflows.
    static constexpr std::size_t kChunk = 65536;
    std::array<char, kChunk + std::size_t{2} * kColumns> buffer;
    std::size_t count = 0;
    int column = 1;  // 1..81, the same rules as the cursor's column
};

// Appends the text, wrapping after column 80.
void StreamPrint(TextStream& stream, std::string_view text);
void StreamLineEnd(TextStream& stream);

// Texts up to this long are copied by CopyShort.
constexpr std::size_t kShortText = 32;

// Copies `size` bytes, at most kShortText, with two moves of a fixed width that overlap in
// the middle, and no call: the text printed on every edit key is a label of 21 bytes.
inline void CopyShort(char* to, const char* from, std::size_t size) {
    const auto moveBoth = [&](auto word) {
        constexpr std::size_t width = sizeof word;
        std::memcpy(&word, from, width);
        auto last = word;
        std::memcpy(&last, from + size - width, width);
        std::memcpy(to, &word, width);
        std::memcpy(to + size - width, &last, width);
    };
    struct Bytes16 {
        std::uint64_t low, high;
    };
    if (size >= 16)
        moveBoth(Bytes16{});
    else if (size >= 8)
        moveBoth(std::uint64_t{});
    else if (size >= 4)
        moveBoth(std::uint32_t{});
    else
        for (std::size_t i = 0; i < size; ++i)
            to[i] = from[i];
}

// The common case of both, inline: every key's output in batch use goes through here.
// Appends a text that fits on the current line and in the buffer; false, with nothing
// done, for any other text.
inline bool StreamPrintFitting(TextStream& stream, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(kColumns + 1 - stream.column) ||
        text.size() > stream.buffer.size() - stream.count)
        return false;
    if (text.size() <= kShortText)
        CopyShort(stream.buffer.data() + stream.count, text.data(), text.size());
    else
        std::memcpy(stream.buffer.data() + stream.count, text.data(), text.size());
    stream.count += text.size();
    stream.column += static_cast<int>(text.size());
    return true;
}
inline void StreamLineEndFast(TextStream& stream) {
    if (stream.count + 2 >= TextStream::kChunk) {
        StreamLineEnd(stream);
        return;
    }
    stream.buffer[stream.count] = '\r';
    stream.buffer[stream.count + 1] = '\n';
    stream.count += 2;
    stream.column = 1;
}
// Writes out what is buffered. Output that no one takes (a closed pipe, a full disk) is
// lost; it never stops the program.
void StreamFlush(TextStream& stream);

}  // namespace console
