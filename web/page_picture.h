#pragma once
// The page's picture of the grid, in the canvas's terms: the window's rasteriser and glyphs
// (window/rasteriser.h) drawing RGBA pixels (in memory order R, G, B, A) in the standard
// palette at a whole scale, with the text written past the Console (the error report, the
// prompt after it) over the cells as a console shows plain output (window/plain_text.h).
// No browser in it: the page display copies the bands it reports to the canvas.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/grid.h"
#include "window/plain_text.h"
#include "window/rasteriser.h"

namespace web {

class PagePicture {
  public:
    // An empty black grid, the cursor at the top left; the next Draw draws every cell.
    void Reset();
    // The Console's grid as it is now. Cells it has not changed since the last call keep
    // whatever was written over them.
    void Present(const console::Grid& grid);
    void PlaceCursor(int row, int column);
    void Write(std::string_view text);

    // Rows of pixels that a draw changed, from the top.
    struct Band {
        int top;
        int rows;
        bool operator==(const Band&) const = default;
    };
    // Draws what changed at `scale` (everything when the scale is new) and returns the
    // changed bands, top first.
    std::vector<Band> Draw(int scale);
    int Width() const { return window::kPictureWidth * scale_; }
    int Height() const { return window::kPictureHeight * scale_; }
    // The picture, Width() x Height() pixels of 4 bytes, row by row.
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

  private:
    int scale_ = 1;
    std::optional<window::Rasteriser> raster_;
    std::vector<std::uint8_t> pixels_;
    console::Grid consoleGrid_{};  // as the Console last presented it
    console::Grid shown_{};        // with the text written past it
    window::TextCursor cursor_;
};

}  // namespace web
