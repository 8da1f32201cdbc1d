#pragma once
// The window's picture of the grid, drawn with no windowing library in it: 80 x 30 cells
// of 8 x 16 pixels (640 x 480), each pixel of a cell its character's colour where the
// glyph is set and black elsewhere, at an integer scale. Only the cells whose look has
// changed since the last call are drawn, and the grid rows that were touched are
// reported, so that a display copies no more than those rows to the screen.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "console/grid.h"
#include "window/glyphs.h"

namespace window {

constexpr int kPictureWidth = console::kColumns * kCellWidth;  // 640
constexpr int kPictureHeight = console::kRows * kCellHeight;   // 480

// Memory to draw into: a display's own surface, or a test's buffer.
struct PixelTarget {
    std::uint8_t* pixels = nullptr;  // the picture's top-left pixel
    std::ptrdiff_t pitch = 0;        // bytes from one pixel row to the next
    int bytesPerPixel = 1;           // 1 to 4; a pixel is the low bytes of its value
    // Pixels that can be written, counted from the top left: the rest of the picture is
    // cut off (a window made smaller than the picture).
    int width = 0;
    int height = 0;
    // The pixel value of each of the 16 colours (indexes 0..15 for a palette picture).
    std::array<std::uint32_t, 16> colours{};
};

// Grid rows (0-based) that a draw touched.
using ChangedRows = std::bitset<console::kRows>;

class Rasteriser {
  public:
    explicit Rasteriser(int scale) : scale_(scale < 1 ? 1 : scale) {}

    int Scale() const { return scale_; }
    // Draws each cell that does not look as it did at the last call (every cell at the
    // first call and after Invalidate) and returns the rows touched.
    ChangedRows Draw(const console::Grid& grid, const PixelTarget& target);
    // The target has lost its picture: the next Draw draws every cell.
    void Invalidate() { drawnAll_ = false; }

  private:
    int scale_;
    bool drawnAll_ = false;
    console::Grid drawn_{};  // the cells as last drawn
};

// Fills the whole target with a colour (the black border, a fresh surface).
void Fill(const PixelTarget& target, std::uint32_t value);

}  // namespace window
