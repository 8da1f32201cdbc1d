/*
 * Turns grid cells into pixels in memory that the caller describes. Draw compares the grid with
 * its copy of the last one and hands each cell that looks different to DrawCell, which expands the
 * glyph's bits into short runs of pixels. Those runs, like the rows of Fill, are written by
 * FillRun for the target's pixel size.
 */
#include "window/rasteriser.h"

#include <algorithm>
#include <cstring>

namespace window {
namespace {

// One row of `count` pixels of the same value.
void FillRun(std::uint8_t* at, int count, int bytesPerPixel, std::uint32_t value) {
    switch (bytesPerPixel) {
        case 1:
            std::memset(at, static_cast<int>(value & 0xFF), static_cast<std::size_t>(count));
            return;
        case 4:
            for (int i = 0; i < count; ++i)
                std::memcpy(at + std::ptrdiff_t{4} * i, &value, 4);
            return;
        // Lowest byte first: with 3 bytes per pixel, 0x112233 is stored as 33 22 11.
        default:
            for (int i = 0; i < count; ++i)
                for (int b = 0; b < bytesPerPixel; ++b)
                    at[i * bytesPerPixel + b] = static_cast<std::uint8_t>(value >> (8 * b));
            return;
    }
}

void DrawCell(const PixelTarget& target, int scale, int row, int column, console::Cell cell) {
    const Glyph& glyph = GlyphOf(console::ShownCharacter(cell.character));
    // The mask keeps the index within the 16 colours.
    const std::uint32_t ink = target.colours[cell.colour & 0x0F];
    const std::uint32_t paper = target.colours[0];
    const int left = column * kCellWidth * scale;
    const int top = row * kCellHeight * scale;
    if (left >= target.width || top >= target.height) return;
    for (int glyphRow = 0; glyphRow < kCellHeight; ++glyphRow) {
        const std::uint8_t bits = glyph[static_cast<std::size_t>(glyphRow)];
        for (int repeat = 0; repeat < scale; ++repeat) {
            const int y = top + glyphRow * scale + repeat;
            if (y >= target.height) return;
            std::uint8_t* line = target.pixels + y * target.pitch;
            for (int glyphColumn = 0; glyphColumn < kCellWidth; ++glyphColumn) {
                const int x = left + glyphColumn * scale;
                if (x >= target.width) break;
                // The top bit is the leftmost pixel: 0x81 sets columns 0 and 7.
                const bool set = (bits & (0x80u >> glyphColumn)) != 0;
                // The run is cut at the target's edge: at scale 3, x 9 and width 10 leave one
                // pixel to write.
                FillRun(line + std::ptrdiff_t{x} * target.bytesPerPixel,
                        std::min(scale, target.width - x), target.bytesPerPixel, set ? ink : paper);
            }
        }
    }
}

}  // namespace

ChangedRows Rasteriser::Draw(const console::Grid& grid, const PixelTarget& target) {
    ChangedRows changed;
    for (int row = 0; row < console::kRows; ++row) {
        const auto r = static_cast<std::size_t>(row);
        for (int column = 0; column < console::kColumns; ++column) {
            const auto c = static_cast<std::size_t>(column);
            if (drawnAll_ && console::LookAlike(grid[r][c], drawn_[r][c])) continue;
            DrawCell(target, scale_, row, column, grid[r][c]);
            changed.set(r);
        }
    }
    // Cells beyond the target's edge also count as drawn, so a target that grows needs Invalidate
    // before they appear.
    drawn_ = grid;
    drawnAll_ = true;
    return changed;
}

// Goes row by row because the pitch may be larger than the pixels of a row; any bytes between rows
// stay untouched.
void Fill(const PixelTarget& target, std::uint32_t value) {
    for (int y = 0; y < target.height; ++y)
        FillRun(target.pixels + y * target.pitch, target.width, target.bytesPerPixel, value);
}

}  // namespace window
