/*
 * Finds a character's glyph by its distance from the first printable one: a space is entry 0, 'A'
 * (0x41) entry 33.
 */
#include "window/glyphs.h"

#include <cstddef>

#include "console/grid.h"
#include "window/glyph_bitmaps.h"

namespace window {

const Glyph& GlyphOf(char character) {
    if (!console::IsPrintable(character)) return generated::kGlyphs[0];  // the blank
    return generated::kGlyphs[static_cast<std::size_t>(character - console::kFirstPrintable)];
}

}  // namespace window
