/*
 * Draws the icon as palette numbers from two glyphs, then enlarges it by repeating pixels.
 * IconArgb starts from DrawIcon's picture, so both forms show the same icon.
 */
#include "window/icon.h"

#include <cstddef>

#include "window/glyphs.h"

namespace window {
namespace {

struct IconLetter {
    char character;
    std::uint8_t colour;
};
// Two letters of 8 pixels fill the 16 of kIconSide exactly; a third would write past the end of
// each row.
constexpr std::array<IconLetter, 2> kLetters = {{{'S', 15}, {'E', 2}}};

}  // namespace

IconPicture DrawIcon() {
    IconPicture picture{};
    for (std::size_t letter = 0; letter < kLetters.size(); ++letter) {
        const Glyph& glyph = GlyphOf(kLetters[letter].character);
        // Bit 7 is leftmost, so for the second letter `bit` 3 tests 0x10 and sets column 11.
        for (std::size_t row = 0; row < glyph.size(); ++row)
            for (std::size_t bit = 0; bit < kCellWidth; ++bit)
                if ((glyph[row] & (0x80u >> bit)) != 0)
                    picture[row][letter * kCellWidth + bit] = kLetters[letter].colour;
    }
    return picture;
}

std::vector<std::uint32_t> IconArgb(int scale) {
    const IconPicture picture = DrawIcon();
    const auto step = static_cast<std::size_t>(scale);
    const std::size_t side = kIconSide * step;
    std::vector<std::uint32_t> pixels(side * side);
    // Each icon pixel becomes a square of `step` pixels: at scale 3, x 6 to 8 all read column 2.
    // Scale 0 gives an empty result without dividing.
    for (std::size_t y = 0; y < side; ++y) {
        for (std::size_t x = 0; x < side; ++x) {
            const console::Rgb rgb = console::kStandardPalette[picture[y / step][x / step]];
            pixels[y * side + x] = 0xFF000000u | (std::uint32_t{rgb.red} << 16) |
                                   (std::uint32_t{rgb.green} << 8) | rgb.blue;
        }
    }
    return pixels;
}

}  // namespace window
