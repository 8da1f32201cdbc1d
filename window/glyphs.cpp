#include "window/glyphs.h"

#include "window/glyph_bitmaps.h"

namespace window {

const Glyph& GlyphOf(char character) {
    constexpr auto kFirst = static_cast<unsigned char>(' ');
    constexpr auto kLast = static_cast<unsigned char>('~');
    const auto code = static_cast<unsigned char>(character);
    if (code < kFirst || code > kLast) return generated::kGlyphs[0];  // the blank
    return generated::kGlyphs[code - kFirst];
}

}  // namespace window
