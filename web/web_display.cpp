#include "web/web_display.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <string>

namespace web {
namespace {

// clang-format off
EM_JS(int, PageOpenKeys, (), {
    return Module.host.openDescriptor(Module.page.keys);
});
EM_JS(int, PageScale, (), {
    return Module.page.scale();
});
EM_JS(void, PageSize, (int width, int height), {
    Module.page.size(width, height);
});
EM_JS(void, PageShow, (const std::uint8_t* pixels, int width, int top, int rows), {
    Module.page.show(HEAPU8.subarray(pixels, pixels + width * rows * 4), width, top, rows);
});
EM_JS(void, PageBlank, (), {
    Module.page.blank();
});
// The oldest event into `fields` (type, modifiers, repeat), `code` and `key`; 0 when there
// is none.
EM_JS(int, PageNextEvent, (int* fields, char* code, int codeSize, char* key, int keySize), {
    const event = Module.page.keys.take();
    if (!event) return 0;
    HEAP32[fields >> 2] = event.type;
    HEAP32[(fields >> 2) + 1] = event.modifiers;
    HEAP32[(fields >> 2) + 2] = event.repeat ? 1 : 0;
    stringToUTF8(event.code, code, codeSize);
    stringToUTF8(event.key, key, keySize);
    return 1;
});
// For the page's tests: each key the translation gave, as its bytes.
EM_JS(void, PageTookKey, (int first, int second, int length), {
    if (Module.page.tookKey) Module.page.tookKey([first, second].slice(0, length));
});
EM_JS(void, PageDropEvents, (), {
    Module.page.keys.drop();
});
// clang-format on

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

// Every event waiting on the page, through the translator; keys into `keys` when given.
void TakeEvents(PageKeyTranslator& translator, console::KeyQueue& keys) {
    std::array<int, 3> fields{};
    std::array<char, 64> code{};
    std::array<char, 64> key{};
    while (PageNextEvent(fields.data(), code.data(), static_cast<int>(code.size()), key.data(),
                         static_cast<int>(key.size())) != 0) {
        PageKeyEvent event;
        event.type = static_cast<PageKeyEvent::Type>(fields[0]);
        event.modifiers = static_cast<unsigned>(fields[1]);
        event.repeat = fields[2] != 0;
        event.code = code.data();
        event.key = key.data();
        translator.Take(event, keys);
    }
}

}  // namespace

bool WebDisplay::Enter() {
    if (descriptor_ < 0) descriptor_ = PageOpenKeys();
    consoleGrid_ = console::Grid{};
    shown_ = console::Grid{};
    cursor_ = window::TextCursor{};
    raster_.reset();
    translator_.Reset();
    open_ = true;
    Draw();
    return true;
}

void WebDisplay::Draw() {
    const int scale = PageScale();
    if (!raster_ || raster_->Scale() != scale) {
        raster_.emplace(scale);
        PageSize(window::kPictureWidth * scale, window::kPictureHeight * scale);
        pixels_.assign(static_cast<std::size_t>(window::kPictureWidth) * window::kPictureHeight *
                           4U * static_cast<std::size_t>(scale * scale),
                       0);
    }
    const int width = window::kPictureWidth * scale;
    const int height = window::kPictureHeight * scale;
    const window::PixelTarget target{
        pixels_.data(), static_cast<std::ptrdiff_t>(width) * 4, 4, width, height, kRgbaPalette};
    const window::ChangedRows changed = raster_->Draw(shown_, target);
    // Each run of changed rows in one copy.
    const int cellHeight = window::kCellHeight * scale;
    for (int row = 0; row < console::kRows;) {
        if (!changed.test(static_cast<std::size_t>(row))) {
            ++row;
            continue;
        }
        int end = row;
        while (end < console::kRows && changed.test(static_cast<std::size_t>(end)))
            ++end;
        const std::size_t start =
            static_cast<std::size_t>(row * cellHeight) * static_cast<std::size_t>(width) * 4U;
        PageShow(pixels_.data() + start, width, row * cellHeight, (end - row) * cellHeight);
        row = end;
    }
}

void WebDisplay::Present(const console::Grid& grid) {
    if (!open_) return;
    // Cells the Console has not changed keep whatever was written over them directly.
    for (std::size_t row = 0; row < grid.size(); ++row)
        for (std::size_t column = 0; column < grid[row].size(); ++column)
            if (grid[row][column] != consoleGrid_[row][column])
                shown_[row][column] = grid[row][column];
    consoleGrid_ = grid;
    Draw();
}

void WebDisplay::PlaceCursor(int row, int column) {
    cursor_ = {std::clamp(row, 1, console::kRows), std::clamp(column, 1, console::kColumns)};
}

void WebDisplay::WriteDirect(std::string_view text) {
    if (!open_) return;
    window::WritePlainText(shown_, cursor_, text);
    Draw();
}

void WebDisplay::Restore() {
    if (!open_) return;
    open_ = false;
    raster_.reset();
    PageBlank();
}

int WebDisplay::KeyDescriptor() const {
    return descriptor_;
}

void WebDisplay::ReadKeys(console::KeyQueue& keys) {
    if (!open_) throw console::EndOfInput{};
    const std::size_t before = keys.count;
    TakeEvents(translator_, keys);
    for (std::size_t i = before; i < keys.count; ++i) {
        const console::KeyString& key = keys.keys[(keys.head + i) % console::KeyQueue::kCapacity];
        PageTookKey(static_cast<unsigned char>(key[0]), static_cast<unsigned char>(key[1]),
                    static_cast<int>(key.size()));
    }
}

void WebDisplay::DiscardKeys() {
    PageDropEvents();
    translator_.Reset();
}

}  // namespace web
