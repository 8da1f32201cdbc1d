#pragma once
// The glyphs the window draws: 8 by 16 pixels in the PC's shapes, for the characters
// 0x20..0x7E (all that the program prints). Compiled in from a table generated at build
// time (window/make_glyph_table.cpp); no font file is read when the program runs.

#include <array>
#include <cstdint>

namespace window {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// Rows top first; bit 7 of a row is its leftmost pixel.
using Glyph = std::array<std::uint8_t, kCellHeight>;

// The glyph of a character; any character outside 0x20..0x7E shows as a blank.
const Glyph& GlyphOf(char character);

}  // namespace window
