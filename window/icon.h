#pragma once
// The program's icon, drawn from its own glyphs and palette: "SE" in the PC's shapes, the
// S bright white and the E green, as the menus draw their labels and values, on black. The
// window gives it to the window manager (_NET_WM_ICON); window/make_icon.cpp writes it as
// the SVG that the desktop entry names.

#include <array>
#include <cstdint>
#include <vector>

#include "console/grid.h"

namespace window {

// Two glyphs side by side, and as high: 16 by 16 pixels.
constexpr int kIconSide = 16;

// The colour number (0..15 of console::kStandardPalette) of each pixel, rows top first.
using IconPicture = std::array<std::array<std::uint8_t, kIconSide>, kIconSide>;
IconPicture DrawIcon();

// The icon at `scale` screen pixels for each of its pixels (kIconSide * scale square), as
// opaque 0xAARRGGBB words, rows top first: the form of _NET_WM_ICON and of SDL's ARGB8888
// surfaces.
std::vector<std::uint32_t> IconArgb(int scale);

}  // namespace window
