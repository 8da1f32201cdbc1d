#pragma once
// Pictures for the window's tests: RGB images, PNG files, the golden pictures of the
// screens, and the grids those screens show.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/grid.h"
#include "tests/support/rgb_image.h"
#include "window/rasteriser.h"

namespace windowtest {

using testsupport::RgbImage;

bool ReadPng(const std::string& path, RgbImage& image, std::string& error);
bool WritePng(const std::string& path, const RgbImage& image, std::string& error);

// A palette picture to draw into: one byte a pixel, the colour's number.
struct IndexBuffer {
    explicit IndexBuffer(int scale = 1, std::uint8_t fill = 0xEE)
        : width(window::kPictureWidth * scale),
          height(window::kPictureHeight * scale),
          pixels(static_cast<std::size_t>(width * height), fill) {}
    window::PixelTarget Target() {
        window::PixelTarget target;
        target.pixels = pixels.data();
        target.pitch = width;
        target.bytesPerPixel = 1;
        target.width = width;
        target.height = height;
        for (std::uint32_t colour = 0; colour < 16; ++colour)
            target.colours[colour] = colour;
        return target;
    }
    int width;
    int height;
    std::vector<std::uint8_t> pixels;
};

// The grid as the rasteriser draws it at `scale`, every cell drawn.
RgbImage Render(const console::Grid& grid, int scale);

// Whether `picture` shows the golden picture `name` (tests/window/golden/NAME.png) at
// `scale`: every pixel equal to its golden pixel. A missing golden is written from
// `picture` (at scale 1) for review, and that fails too. On a difference the picture is
// written to the build tree beside the tests, as NAME.actual.png.
::testing::AssertionResult MatchesGolden(std::string_view name, const RgbImage& picture,
                                         int scale = 1);

// Whether this run writes the goldens afresh instead of only comparing with them:
// SAVEEDITOR_WRITE_GOLDENS=1 in the environment, as `make goldens` sets it for the picture
// test alone. Every other test compares with what that test wrote.
bool WritingGoldens();
// Writes `picture` (at scale 1) as the golden picture `name`.
::testing::AssertionResult WriteGolden(std::string_view name, const RgbImage& picture);

// A screen of the program, as its grid shows it after scripted keys.
struct Screen {
    std::string name;    // the golden's name
    console::Grid grid;  // what the window shows
    int cursorRow = 1;   // the Console's cursor when the keys ran out
    int cursorColumn = 1;
    // For the error report: the Console's grid, and the text written over it at its cursor
    // (the report and the prompt). Otherwise the grid and nothing.
    console::Grid consoleGrid;
    std::string directText;
};

// The screens with a golden picture each: main menu, item editor after a change, party
// editor, level menu, level editor, exit prompt, and the error report over the screen it
// ended.
std::vector<Screen> Screens();

// The save the screens are drawn from: item counts 3, 0, 15, 7; the party Hero, Pit,
// Lane, ZoLD!; levels 1 to 8.
std::vector<std::uint8_t> SampleSave();

// The error report's screen: "Y" on the sample save with a file-size limit of
// kErrorReportSizeLimit bytes, so that the store fails past it with error 61. Its golden
// shows the address as 0000:0000, since the real one moves with every edit of app/;
// `realAddress` shows this build's instead.
constexpr unsigned kErrorReportSizeLimit = 110;
Screen ErrorReportScreen(bool realAddress);

}  // namespace windowtest
