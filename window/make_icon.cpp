// make_icon: run at build time. Writes the program's icon (window/icon.h) as an SVG of
// square pixels, for the desktop entry: the hicolor theme's scalable/apps/saveeditor.svg.
//
// Usage: make_icon OUTPUT.svg

#include <cstdio>
#include <string>

#include "window/icon.h"

namespace {

std::string Hex(const console::Rgb& rgb) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
    return text.data();
}

// A black square, then each run of lit pixels in a row as one rectangle.
std::string Svg() {
    const window::IconPicture picture = window::DrawIcon();
    const std::string side = std::to_string(window::kIconSide);
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
        "viewBox=\"0 0 " +
        side + " " + side +
        "\" shape-rendering=\"crispEdges\">\n"
        "<title>SaveEditor</title>\n"
        "<rect width=\"" +
        side + "\" height=\"" + side + "\" fill=\"" + Hex(console::kStandardPalette[0]) + "\"/>\n";
    for (int y = 0; y < window::kIconSide; ++y) {
        const auto& row = picture[static_cast<std::size_t>(y)];
        for (int x = 0; x < window::kIconSide;) {
            const std::uint8_t colour = row[static_cast<std::size_t>(x)];
            int end = x + 1;
            while (end < window::kIconSide && row[static_cast<std::size_t>(end)] == colour)
                ++end;
            if (colour != 0) {
                svg += R"(<rect x=")" + std::to_string(x) + R"(" y=")" + std::to_string(y) +
                       R"(" width=")" + std::to_string(end - x) + R"(" height="1" fill=")" +
                       Hex(console::kStandardPalette[colour]) + "\"/>\n";
            }
            x = end;
        }
    }
    return svg + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_icon OUTPUT.svg\n", stderr);
        return 2;
    }
    const std::string svg = Svg();
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr || std::fwrite(svg.data(), 1, svg.size(), out) != svg.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
