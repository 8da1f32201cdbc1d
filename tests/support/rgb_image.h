#pragma once
// A picture as 8-bit red, green and blue: what the tests compare screens with, whether
// the picture was rendered, read from a PNG or taken from an X server.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/grid.h"

namespace testsupport {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top first

    console::Rgb At(int x, int y) const {
        const std::size_t at = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x));
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
};

}  // namespace testsupport
