// The window's picture with no window: every screen pixel by pixel against its golden
// PNG, the rasteriser's partial redraws, scale, clipping and pixel formats, and the text
// written past the Console.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/window/picture_support.h"
#include "window/plain_text.h"
#include "window/rasteriser.h"

namespace {

using windowtest::IndexBuffer;
using windowtest::MatchesGolden;
using windowtest::Render;
using windowtest::Screen;

// Draws console grids into plain memory and checks the resulting pixels, rows or cells. The
// screens are built once, on the first call, and shared by reference, so tests must leave them
// unchanged. The rasteriser tests keep one Rasteriser across several Draw calls where its memory
// of the last grid matters, and make a new one where a complete drawing is wanted as the
// reference. The plain text tests need no pixels: they write into a grid and read its cells and
// the cursor back.
const std::vector<Screen>& AllScreens() {
    static const std::vector<Screen> screens = windowtest::Screens();
    return screens;
}

// The reference stays valid for the whole run, since the list behind it is static and const. An
// unknown name throws instead of handing back something to compare with.
const Screen& ScreenNamed(std::string_view name) {
    for (const Screen& screen : AllScreens())
        if (screen.name == name) return screen;
    throw std::runtime_error("no screen " + std::string(name));
}

// With SAVEEDITOR_WRITE_GOLDENS=1 (make goldens) the goldens are written from these
// pictures first, for a deliberate change of the look.
TEST(WindowPicture, EveryScreenMatchesItsGolden) {
    for (const Screen& screen : AllScreens()) {
        SCOPED_TRACE(screen.name);
        const windowtest::RgbImage picture = Render(screen.grid, 1);
        // Writing comes before comparing, so that in a writing run the comparison below reads the
        // file just made.
        if (windowtest::WritingGoldens()) {
            EXPECT_TRUE(windowtest::WriteGolden(screen.name, picture));
        }
        EXPECT_TRUE(MatchesGolden(screen.name, picture));
    }
    // The loop would pass silently over a screen missing from the list; the fixed count catches
    // that.
    EXPECT_EQ(AllScreens().size(), 7u);
}

TEST(WindowPicture, ScaleTwoDrawsEachPixelAsATwoByTwoBlock) {
    const Screen& menu = ScreenNamed("main_menu");
    // The golden is stored at scale 1, so the last argument has each of its pixels compared with a
    // 2 by 2 block.
    EXPECT_TRUE(MatchesGolden(menu.name, Render(menu.grid, 2), 2));
}

// The rows in which the two grids do not look alike (a blank looks the same in any colour).
window::ChangedRows RowsThatDiffer(const console::Grid& a, const console::Grid& b) {
    window::ChangedRows rows;
    for (std::size_t row = 0; row < a.size(); ++row)
        for (std::size_t column = 0; column < a[row].size(); ++column) {
            const console::Cell x = a[row][column];
            const console::Cell y = b[row][column];
            // Once the characters are known to be equal, testing x alone for a blank is enough. A
            // blank in colour 7 against one in 15 is no difference, while an 'x' in 7 against one
            // in 15 is.
            if (x.character != y.character || (x.character != ' ' && x.colour != y.colour))
                rows.set(row);
        }
    return rows;
}

TEST(Rasteriser, RedrawsOnlyTheRowsThatChangedAndEndsWithTheSamePicture) {
    const console::Grid& menu = ScreenNamed("main_menu").grid;
    const console::Grid& editor = ScreenNamed("item_editor").grid;
    IndexBuffer buffer;
    window::Rasteriser rasteriser(1);
    EXPECT_TRUE(rasteriser.Draw(menu, buffer.Target()).all()) << "the first draw draws all";

    const window::ChangedRows changed = rasteriser.Draw(editor, buffer.Target());
    EXPECT_EQ(changed, RowsThatDiffer(menu, editor));
    // A fixed number beside the computed set, so that the check does not rest on RowsThatDiffer
    // alone.
    EXPECT_EQ(changed.count(), 3u) << "the value's row and the two help lines";
    // The first buffer still holds the menu wherever the second draw skipped a row, so a changed
    // row left out would show against this complete drawing.
    IndexBuffer fresh;
    window::Rasteriser(1).Draw(editor, fresh.Target());
    EXPECT_TRUE(buffer.pixels == fresh.pixels) << "the partial redraw left another picture";

    EXPECT_TRUE(rasteriser.Draw(editor, buffer.Target()).none()) << "nothing changed";
    rasteriser.Invalidate();
    EXPECT_TRUE(rasteriser.Draw(editor, buffer.Target()).all()) << "after Invalidate";
}

TEST(Rasteriser, ABlankChangingColourIsNotDrawnAgain) {
    console::Grid grid{};
    IndexBuffer buffer;
    window::Rasteriser rasteriser(1);
    rasteriser.Draw(grid, buffer.Target());
    // The first index is the row, counted from 0, so only bit 4 may be set once a visible
    // character stands here.
    grid[4][10] = {' ', 15};
    EXPECT_TRUE(rasteriser.Draw(grid, buffer.Target()).none());
    grid[4][10] = {'x', 15};
    EXPECT_EQ(rasteriser.Draw(grid, buffer.Target()), window::ChangedRows().set(4));
}

TEST(Rasteriser, EveryPixelFormatHoldsThePalettePicture) {
    const console::Grid& menu = ScreenNamed("main_menu").grid;
    // This buffer maps each colour to its own number, so its pixels serve below as indexes into
    // the expected values.
    IndexBuffer reference;
    window::Rasteriser(1).Draw(menu, reference.Target());
    for (int bytesPerPixel = 2; bytesPerPixel <= 4; ++bytesPerPixel) {
        SCOPED_TRACE(bytesPerPixel);
        // Each colour's value uses every byte of the pixel; rows end in guard bytes.
        const auto value = [bytesPerPixel](std::uint32_t colour) {
            // Colour 1 gives 0x20408101, cut to 0x408101 in three bytes and 0x8101 in two. The
            // product's low four bits are zero, so adding the colour keeps all 16 values distinct
            // in every format.
            const std::uint32_t pattern = 0x10204080u * (colour + 1) + colour;
            // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined.
            return bytesPerPixel == 4 ? pattern : pattern & ((1u << (8 * bytesPerPixel)) - 1);
        };
        // The odd pitch (1287 bytes for two-byte pixels 640 wide) puts rows at odd offsets too,
        // and fails a rasteriser that takes the pitch to be width times pixel size.
        const int pitch = window::kPictureWidth * bytesPerPixel + 7;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch * window::kPictureHeight),
                                         0xEE);
        window::PixelTarget target;
        target.pixels = pixels.data();
        target.pitch = pitch;
        target.bytesPerPixel = bytesPerPixel;
        target.width = window::kPictureWidth;
        target.height = window::kPictureHeight;
        for (std::uint32_t colour = 0; colour < 16; ++colour)
            target.colours[colour] = value(colour);
        window::Rasteriser(1).Draw(menu, target);

        int wrong = 0;
        for (int y = 0; y < window::kPictureHeight; ++y) {
            const std::uint8_t* line = pixels.data() + y * pitch;
            for (int x = 0; x < window::kPictureWidth; ++x) {
                // The pixel is put together lowest byte first: 0x8101 must lie in memory as 01,
                // 81.
                std::uint32_t got = 0;
                for (int b = 0; b < bytesPerPixel; ++b)
                    got |= static_cast<std::uint32_t>(line[x * bytesPerPixel + b]) << (8 * b);
                const std::uint8_t index =
                    reference.pixels[static_cast<std::size_t>(y * window::kPictureWidth + x)];
                if (got != value(index)) ++wrong;
            }
            for (int guard = window::kPictureWidth * bytesPerPixel; guard < pitch; ++guard)
                if (line[guard] != 0xEE) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Rasteriser, ASmallerTargetIsCutOffAndNothingBeyondItIsWritten) {
    const console::Grid& menu = ScreenNamed("main_menu").grid;
    for (const int scale : {1, 3}) {
        SCOPED_TRACE(scale);
        IndexBuffer whole(scale);
        window::Rasteriser(scale).Draw(menu, whole.Target());
        IndexBuffer cut(scale);
        // Only the width and height shrink; the pitch and memory remain those of the whole
        // picture, so stray writes land where they can be seen. The fill 0xEE is no colour number,
        // which makes any such write show.
        window::PixelTarget target = cut.Target();
        // With cells of 8 by 16 pixels, 101 is 12 cells and 5 pixels at scale 1. At scale 3 it is
        // 33 blocks and 2 pixels, so the cut also splits a scaled pixel.
        target.width = 101;  // through the middle of a cell
        target.height = 37;
        window::Rasteriser(scale).Draw(menu, target);
        int wrong = 0;
        for (int y = 0; y < cut.height; ++y)
            for (int x = 0; x < cut.width; ++x) {
                const auto at = static_cast<std::size_t>(y * cut.width + x);
                const bool inside = x < target.width && y < target.height;
                if (cut.pixels[at] != (inside ? whole.pixels[at] : 0xEE)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PlainText, GoesAtTheCursorWrapsAndScrollsTheWholeScreen) {
    // Rows and columns here count from 1, as the cursor does, while the grid's indexes count from
    // 0: row 28, column 2 is grid[27][1].
    struct Case {
        const char* name;
        window::TextCursor from;
        std::string_view text;
        int row;  // where the last character lands
        int column;
        char character;
        window::TextCursor after;
    };
    // Column 81 means that a row is full and the wrap is still to come. From column 79, "abc"
    // fills 79 and 80, then 'c' wraps to row 6, column 1, leaving the cursor at column 2.
    const Case cases[] = {
        {"line end first", {27, 30}, "\r\nab", 28, 2, 'b', {28, 3}},
        {"carriage return alone", {5, 40}, "\rq", 5, 1, 'q', {5, 2}},
        {"line feed keeps the column", {5, 40}, "\nq", 6, 40, 'q', {6, 41}},
        {"past column 80", {5, 79}, "abc", 6, 1, 'c', {6, 2}},
        {"from a full row", {3, 81}, "z", 4, 1, 'z', {4, 2}},
        {"below row 30", {30, 1}, "x\ny", 30, 2, 'y', {30, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console::Grid grid{};
        grid[0][0] = {'T', 2};  // row 1, lost when the screen scrolls
        grid[29][0] = {'B', 4};
        window::TextCursor cursor = c.from;
        window::WritePlainText(grid, cursor, c.text);
        const console::Cell cell =
            grid[static_cast<std::size_t>(c.row - 1)][static_cast<std::size_t>(c.column - 1)];
        EXPECT_EQ(cell.character, c.character);
        EXPECT_EQ(cell.colour, window::kPlainTextColour);
        EXPECT_EQ(cursor.row, c.after.row);
        EXPECT_EQ(cursor.column, c.after.column);
    }

    // The scroll: every row up one, row 30 blank but for the new text.
    console::Grid grid{};
    grid[0][0] = {'T', 2};
    grid[1][0] = {'U', 2};
    grid[29][0] = {'B', 4};
    // The line feed on row 30 scrolls and keeps column 2, so 'z' lands in grid[29][1]. 'T' is
    // lost, 'U' moves to index 0 and 'B' from 29 to 28.
    window::TextCursor cursor{30, 2};
    window::WritePlainText(grid, cursor, "\nz");
    EXPECT_EQ(grid[0][0], (console::Cell{'U', 2}));
    EXPECT_EQ(grid[28][0], (console::Cell{'B', 4}));
    // The freed row must hold default cells, colour included, with nothing left of 'B'.
    EXPECT_EQ(grid[29][0], console::Cell{});
    EXPECT_EQ(grid[29][1], (console::Cell{'z', window::kPlainTextColour}));
}

}  // namespace
