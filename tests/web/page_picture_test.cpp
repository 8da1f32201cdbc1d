// The page's picture of the grid: the bands of pixel rows it reports for the canvas to copy
// (all of them first, then only the rows of the cells that changed, runs of rows as one),
// its pixels in the canvas's byte order, a new scale, and the text written over the cells.

#include <gtest/gtest.h>

#include <vector>

#include "web/page_picture.h"
#include "window/glyphs.h"

namespace web {

// For the failures' messages.
void PrintTo(const PagePicture::Band& band, std::ostream* out) {
    *out << "{" << band.top << ", " << band.rows << "}";
}

}  // namespace web

namespace {

using Band = web::PagePicture::Band;

// The RGBA bytes of the pixel at x, y.
std::vector<std::uint8_t> PixelAt(const web::PagePicture& picture, int x, int y) {
    const auto offset = static_cast<std::size_t>((y * picture.Width() + x) * 4);
    return {picture.Pixels().begin() + static_cast<std::ptrdiff_t>(offset),
            picture.Pixels().begin() + static_cast<std::ptrdiff_t>(offset + 4)};
}

// The first set pixel of a glyph, from its top left.
std::pair<int, int> FirstSetPixel(char character) {
    const window::Glyph& glyph = window::GlyphOf(character);
    for (int y = 0; y < window::kCellHeight; ++y)
        for (int x = 0; x < window::kCellWidth; ++x)
            if ((glyph[static_cast<std::size_t>(y)] >> (7 - x)) & 1) return {x, y};
    return {-1, -1};
}

TEST(PagePicture, BandsAreTheRowsOfTheCellsThatChanged) {
    web::PagePicture picture;
    picture.Reset();
    console::Grid grid{};
    picture.Present(grid);
    EXPECT_EQ(picture.Draw(1), (std::vector<Band>{{0, 480}}));
    EXPECT_EQ(picture.Width(), 640);
    EXPECT_EQ(picture.Height(), 480);
    EXPECT_EQ(picture.Draw(1), std::vector<Band>{});

    grid[2][5] = {'A', 4};
    picture.Present(grid);
    EXPECT_EQ(picture.Draw(1), (std::vector<Band>{{32, 16}}));
    grid[2][5] = {'B', 4};
    grid[3][0] = {'C', 2};
    grid[9][79] = {'D', 15};
    picture.Present(grid);
    EXPECT_EQ(picture.Draw(1), (std::vector<Band>{{32, 32}, {144, 16}}));

    // A new scale draws everything again.
    EXPECT_EQ(picture.Draw(2), (std::vector<Band>{{0, 960}}));
    EXPECT_EQ(picture.Width(), 1280);
    EXPECT_EQ(picture.Height(), 960);
}

TEST(PagePicture, PixelsAreRgbaInTheStandardPalette) {
    web::PagePicture picture;
    picture.Reset();
    console::Grid grid{};
    grid[0][1] = {'#', 4};  // red
    grid[1][0] = {'#', 9};  // light blue
    picture.Present(grid);
    picture.Draw(2);
    const auto [x, y] = FirstSetPixel('#');
    ASSERT_GE(x, 0);
    EXPECT_EQ(PixelAt(picture, (8 + x) * 2 + 1, y * 2 + 1),
              (std::vector<std::uint8_t>{170, 0, 0, 255}));
    EXPECT_EQ(PixelAt(picture, x * 2, (16 + y) * 2), (std::vector<std::uint8_t>{85, 85, 255, 255}));
    EXPECT_EQ(PixelAt(picture, 0, 0), (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

TEST(PagePicture, TextWrittenOverTheCellsStaysUntilTheConsoleChangesThem) {
    web::PagePicture picture;
    picture.Reset();
    console::Grid grid{};
    grid[4][0] = {'x', 15};
    picture.Present(grid);
    picture.Draw(1);
    picture.PlaceCursor(5, 1);
    picture.Write("#");
    EXPECT_EQ(picture.Draw(1), (std::vector<Band>{{64, 16}}));
    const auto [x, y] = FirstSetPixel('#');
    EXPECT_EQ(PixelAt(picture, x, 64 + y), (std::vector<std::uint8_t>{170, 170, 170, 255}));
    // The Console presents the same grid: the text stays.
    picture.Present(grid);
    EXPECT_EQ(picture.Draw(1), std::vector<Band>{});
    // It changes that cell: the Console's cell is shown.
    grid[4][0] = {'#', 2};
    picture.Present(grid);
    EXPECT_EQ(picture.Draw(1), (std::vector<Band>{{64, 16}}));
    EXPECT_EQ(PixelAt(picture, x, 64 + y), (std::vector<std::uint8_t>{0, 170, 0, 255}));
}

}  // namespace
