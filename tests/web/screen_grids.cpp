// For the web edition's tests (tests/web/page.test.js): the screens the window's goldens
// show, each as its grid after its scripted keys, and the save they start from, as JSON
// on standard output. The page's test draws its own picture of each grid and compares it
// with the canvas.

#include <cstdio>
#include <string>

#include "tests/window/picture_support.h"

namespace {

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char character : text) {
        if (character == '"' || character == '\\') quoted += '\\';
        quoted += character;
    }
    return quoted + "\"";
}

}  // namespace

int main() {
    std::string json = "{\"save\": [";
    const std::vector<std::uint8_t> save = windowtest::SampleSave();
    for (std::size_t i = 0; i < save.size(); ++i)
        json += (i == 0 ? "" : ",") + std::to_string(save[i]);
    json += "], \"screens\": {";
    bool first = true;
    for (const windowtest::Screen& screen : windowtest::Screens()) {
        if (!screen.directText.empty()) continue;  // the report's address is this build's
        json += std::string(first ? "" : ",") + "\n  " + Quoted(screen.name) + ": [";
        first = false;
        for (std::size_t row = 0; row < screen.grid.size(); ++row) {
            std::string text;
            std::string colours;
            for (const console::Cell& cell : screen.grid[row]) {
                text += cell.character;
                colours += "0123456789ABCDEF"[cell.colour & 0xF];
            }
            json += (row == 0 ? "[" : ", [") + Quoted(text) + ", " + Quoted(colours) + "]";
        }
        json += "]";
    }
    json += "\n}}\n";
    std::fputs(json.c_str(), stdout);
    return 0;
}
