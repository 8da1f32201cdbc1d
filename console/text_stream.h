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

// Writes out what is buffered. Output that no one takes (a closed pipe, a full disk) is
// lost; it never stops the program.
void StreamFlush(TextStream& stream);

}  // namespace console
