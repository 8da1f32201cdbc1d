/*
 * Carries the Console's grid out to the page's canvas and the page's keyboard events back in.
 * Present and WriteDirect change the picture and then Draw, which sends only the changed bands;
 * PlaceCursor just moves the point where the next text goes. ReadKeys empties the page's queue
 * through the translator. Enter must come first: until then, and again after Restore, drawing
 * calls do nothing and ReadKeys throws.
 */
#include "web/web_display.h"

#include <emscripten.h>

#include <array>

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
// `pixels` is a byte offset into the program's memory, and subarray gives a view of it, not a
// copy: the page must use the bytes before the next draw changes them.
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

// Every event waiting on the page, through the translator; keys into `keys` when given.
void TakeEvents(PageKeyTranslator& translator, console::KeyQueue& keys) {
    // These buffers serve every event in turn. stringToUTF8 ends the text with a zero within the
    // size given, so a name longer than 63 bytes is cut.
    std::array<int, 3> fields{};
    std::array<char, 64> code{};
    std::array<char, 64> key{};
    while (PageNextEvent(fields.data(), code.data(), static_cast<int>(code.size()), key.data(),
                         static_cast<int>(key.size())) != 0) {
        PageKeyEvent event;
        // The page's numbers must follow the order of PageKeyEvent::Type: 0 Down, 1 Up, 2
        // FocusGained, 3 FocusLost.
        event.type = static_cast<PageKeyEvent::Type>(fields[0]);
        event.modifiers = static_cast<unsigned>(fields[1]);
        event.repeat = fields[2] != 0;
        // A view into the buffer, good only until the next PageNextEvent overwrites it; the
        // translator must copy what it keeps.
        event.code = code.data();
        event.key = key.data();
        translator.Take(event, keys);
    }
}

}  // namespace

bool WebDisplay::Enter() {
    // Opened once and kept through Restore, so a second Enter uses the same descriptor.
    if (descriptor_ < 0) descriptor_ = PageOpenKeys();
    picture_.Reset();
    translator_.Reset();
    open_ = true;
    Draw();
    return true;
}

void WebDisplay::Draw() {
    // Taken before picture_.Draw, which may change the scale and with it the size.
    const int width = picture_.Width();
    const int height = picture_.Height();
    const std::vector<PagePicture::Band> bands = picture_.Draw(PageScale());
    // The picture starts at scale 1, so a first draw at that scale shows no change of size; sized_
    // makes sure the page is still told.
    if (picture_.Width() != width || picture_.Height() != height || !sized_) {
        PageSize(picture_.Width(), picture_.Height());
        sized_ = true;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(picture_.Width()) * 4U;
    for (const PagePicture::Band& band : bands)
        PageShow(picture_.Pixels().data() + static_cast<std::size_t>(band.top) * rowBytes,
                 picture_.Width(), band.top, band.rows);
}

void WebDisplay::Present(const console::Grid& grid) {
    if (!open_) return;
    picture_.Present(grid);
    Draw();
}

void WebDisplay::PlaceCursor(int row, int column) {
    picture_.PlaceCursor(row, column);
}

void WebDisplay::WriteDirect(std::string_view text) {
    if (!open_) return;
    picture_.Write(text);
    Draw();
}

void WebDisplay::Restore() {
    if (!open_) return;
    open_ = false;
    // The next Enter then sends the size again, even if it is the same.
    sized_ = false;
    PageBlank();
}

int WebDisplay::KeyDescriptor() const {
    return descriptor_;
}

void WebDisplay::ReadKeys(console::KeyQueue& keys) {
    if (!open_) throw console::EndOfInput{};
    const std::size_t before = keys.count;
    TakeEvents(translator_, keys);
    // Only the keys this call added are reported. They lie behind those already waiting, and the
    // remainder wraps the index round the ring.
    for (std::size_t i = before; i < keys.count; ++i) {
        const console::KeyString& key = keys.keys[(keys.head + i) % console::KeyQueue::kCapacity];
        PageTookKey(static_cast<unsigned char>(key[0]), static_cast<unsigned char>(key[1]),
                    static_cast<int>(key.size()));
    }
}

void WebDisplay::DiscardKeys() {
    // The dropped events may include presses and releases the translator never saw, so its record
    // of keys held is reset with them.
    PageDropEvents();
    translator_.Reset();
}

}  // namespace web
