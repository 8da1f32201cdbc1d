/*
 * Keeps two grids, the one last presented and the one on show, so that written text survives a
 * Present that leaves its cells alone. Present, PlaceCursor and Write change only this state. Draw
 * alone touches the pixels, and returns the bands its caller must copy out.
 */
#include "web/page_picture.h"

#include <algorithm>
#include <array>

namespace web {
namespace {

// Red goes in the lowest byte, so that a little-endian store puts the bytes in the order R, G, B,
// A: red 0xAA, green 0x55, blue 0 gives 0xFF0055AA, stored as AA 55 00 FF.
constexpr std::uint32_t Rgba(const console::Rgb& colour) {
    return 0xFF000000U | static_cast<std::uint32_t>(colour.blue) << 16U |
           static_cast<std::uint32_t>(colour.green) << 8U | colour.red;
}

constexpr std::array<std::uint32_t, 16> kRgbaPalette = [] {
    std::array<std::uint32_t, 16> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = Rgba(console::kStandardPalette[i]);
    return palette;
}();

}  // namespace

void PagePicture::Reset() {
    consoleGrid_ = console::Grid{};
    shown_ = console::Grid{};
    cursor_ = window::TextCursor{};
    // Without a rasteriser the next Draw makes a new one and clears the pixels, even at the same
    // scale.
    raster_.reset();
}

void PagePicture::Present(const console::Grid& grid) {
    // The comparison is with the last presented grid, not with shown_: against shown_, every cell
    // under written text would differ and the text would be wiped at once.
    for (std::size_t row = 0; row < grid.size(); ++row)
        for (std::size_t column = 0; column < grid[row].size(); ++column)
            if (grid[row][column] != consoleGrid_[row][column])
                shown_[row][column] = grid[row][column];
    consoleGrid_ = grid;
}

void PagePicture::PlaceCursor(int row, int column) {
    cursor_ = {std::clamp(row, 1, console::kRows), std::clamp(column, 1, console::kColumns)};
}

void PagePicture::Write(std::string_view text) {
    window::WritePlainText(shown_, cursor_, text);
}

std::vector<PagePicture::Band> PagePicture::Draw(int scale) {
    scale = std::max(scale, 1);
    if (!raster_ || scale != scale_) {
        // Width() and Height() use scale_, so it must be set before the pixels are sized.
        scale_ = scale;
        raster_.emplace(scale);
        pixels_.assign(static_cast<std::size_t>(Width()) * static_cast<std::size_t>(Height()) * 4U,
                       0);
    }
    const window::PixelTarget target{
        pixels_.data(), static_cast<std::ptrdiff_t>(Width()) * 4, 4, Width(), Height(),
        kRgbaPalette};
    const window::ChangedRows changed = raster_->Draw(shown_, target);
    // Each run of changed grid rows as one band.
    std::vector<Band> bands;
    const int cellHeight = window::kCellHeight * scale_;
    for (int row = 0; row < console::kRows; ++row) {
        if (!changed.test(static_cast<std::size_t>(row))) continue;
        // A row that starts where the last band ends extends it. At scale 2 a cell is 32 pixels
        // high, so changed rows 3, 4 and 7 give {96, 64} and {224, 32}.
        if (!bands.empty() && bands.back().top + bands.back().rows == row * cellHeight)
            bands.back().rows += cellHeight;
        else
            bands.push_back({row * cellHeight, cellHeight});
    }
    return bands;
}

}  // namespace web
