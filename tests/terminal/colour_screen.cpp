/*
 * Plays a program's terminal output into libvterm and answers what each cell and the current pen
 * look like. The constructor consumes all the bytes, so the queries describe the final state.
 * libvterm keeps the cells, while this class follows what it needs beside them: the palette and
 * background, changed by OSC commands that reach Osc through Callbacks, and the meta mode, which
 * Meta finds in a second pass over the bytes. Resolve joins the two sides by looking indexed
 * colours up in the palette.
 */
#include "tests/terminal/colour_screen.h"

#include <vterm.h>

#include <charconv>
#include <stdexcept>
#include <string>

namespace testsupport {

// libvterm before 0.2 hands an OSC over whole, its number and all ("4;1;rgb:..."); from 0.2
// on (Debian 13 has 0.3), the number parsed and the rest in fragments, which are joined
// here into the older form.
struct ColourScreen::Callbacks {
#if VTERM_VERSION_MAJOR == 0 && VTERM_VERSION_MINOR < 2
    using Fallbacks = VTermParserCallbacks;
    static int Osc(const char* command, size_t length, void* user) {
        static_cast<ColourScreen*>(user)->Osc(std::string_view(command, length));
        return 1;
    }
#else
    using Fallbacks = VTermStateFallbacks;
    static int Osc(int command, VTermStringFragment fragment, void* user) {
        auto* self = static_cast<ColourScreen*>(user);
        // Command 4 with the fragments "1;rgb:aa" and "/bb/cc" becomes "4;1;rgb:aa/bb/cc", and Osc
        // sees it only once the final fragment is in.
        if (fragment.initial) self->oscPending_ = std::to_string(command);
        // A command without text gets no semicolon, so a bare 104 stays "104", the form that Osc
        // compares with.
        if (fragment.len > 0) {
            if (fragment.initial) self->oscPending_ += ';';
            self->oscPending_.append(fragment.str, fragment.len);
        }
        if (fragment.final) self->Osc(self->oscPending_);
        return 1;
    }
#endif
    // Static because libvterm keeps the pointer it is given, so the table must outlive the
    // terminal.
    static constexpr Fallbacks kFallbacks = [] {
        Fallbacks callbacks{};
        callbacks.osc = Osc;
        return callbacks;
    }();
};

namespace {

// The first two hex digits of one channel of an X colour name ("aa" or "aaaa").
std::uint8_t Channel(std::string_view digits) {
    unsigned value = 0;
    const std::string_view high = digits.substr(0, 2);
    std::from_chars(high.data(), high.data() + high.size(), value, 16);
    // A single digit is repeated: "a" is 10, and 10 * 17 = 170 = 0xAA. Longer forms keep their
    // high byte, so "abcd" gives 0xAB.
    if (digits.size() == 1) value *= 17;
    return static_cast<std::uint8_t>(value);
}

// "rgb:RR/GG/BB" (or with 1 to 4 digits a channel); false for any other name.
bool ParseColourName(std::string_view name, Rgb& rgb) {
    // `rgb` is written only on success; callers rely on a rejected name leaving their colour
    // alone.
    if (!name.starts_with("rgb:")) return false;
    name.remove_prefix(4);
    const std::size_t first = name.find('/');
    const std::size_t second = name.find('/', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    rgb = {Channel(name.substr(0, first)), Channel(name.substr(first + 1, second - first - 1)),
           Channel(name.substr(second + 1))};
    return true;
}

VTermScreenCell CellAt(VTerm* vterm, int rows, int columns, int row, int column) {
    // Rows and columns count from 1 here and from 0 in libvterm, so row 1, column 1 is VTermPos{0,
    // 0}; anything outside the screen throws.
    if (row < 1 || row > rows || column < 1 || column > columns)
        throw std::out_of_range("cell " + std::to_string(row) + "," + std::to_string(column));
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(vterm), VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

}  // namespace

Rgb ColourScreen::DefaultEntry(int index) {
    if (index < 16) return kAnsiPalette[static_cast<std::size_t>(index)];
    return testsupport::Fixed256(index);
}

ColourScreen::ColourScreen(int rows, int columns, std::string_view bytes, bool metaAtStart)
    : ColourScreen(rows, columns, bytes, TerminalStart{metaAtStart}) {}

ColourScreen::ColourScreen(int rows, int columns, std::string_view bytes,
                           const TerminalStart& start)
    : background_(start.background), meta_(start.meta) {
    // Only the first sixteen entries can be chosen by the caller; the others have fixed starting
    // values.
    for (int index = 0; index < 256; ++index)
        palette_[static_cast<std::size_t>(index)] =
            index < 16 ? start.palette[static_cast<std::size_t>(index)] : DefaultEntry(index);
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    VTermScreen* screen = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    // Must be registered before the bytes are written, or their OSC commands would pass unnoticed.
    // `this` comes back as `user` in the callback.
    vterm_screen_set_unrecognised_fallbacks(screen, &Callbacks::kFallbacks, this);
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    Meta(bytes);
}

ColourScreen::~ColourScreen() {
    vterm_free(vterm_);
}

void ColourScreen::Osc(std::string_view command) {
    if (command == "104") {
        for (int index = 0; index < 256; ++index)
            palette_[static_cast<std::size_t>(index)] = DefaultEntry(index);
        return;
    }
    if (command.starts_with("11;")) {
        // The result is not needed: a name that does not parse, such as the query "?", leaves the
        // background as it was.
        ParseColourName(command.substr(3), background_);
        return;
    }
    if (!command.starts_with("4;")) return;
    command.remove_prefix(2);
    // Pairs of an index and a colour name.
    while (!command.empty()) {
        // For "1;rgb:ff/00/00;2;rgb:00/ff/00" the first round takes index 1 and a name of 12
        // characters, then removes 13, so the next round starts at "2;". An index with no name
        // behind it ends the loop.
        const std::size_t indexEnd = command.find(';');
        if (indexEnd == std::string_view::npos) return;
        // from_chars leaves the value alone when it finds no number, so -1 fails the range test
        // below and only that pair is skipped.
        int index = -1;
        std::from_chars(command.data(), command.data() + indexEnd, index);
        command.remove_prefix(indexEnd + 1);
        // The last name has no semicolon behind it; npos is cut to the length here, and the
        // removal below is capped likewise, as remove_prefix must not go past the end.
        const std::size_t nameEnd = std::min(command.find(';'), command.size());
        Rgb rgb{};
        if (index >= 0 && index < 256 && ParseColourName(command.substr(0, nameEnd), rgb))
            palette_[static_cast<std::size_t>(index)] = rgb;
        command.remove_prefix(std::min(nameEnd + 1, command.size()));
    }
}

// libvterm drops the private mode 1036 unseen, so it is followed in the bytes themselves.
void ColourScreen::Meta(std::string_view bytes) {
    constexpr std::string_view kMode = "\x1B[?1036";
    // Sequences apply in the order they were sent, so the last one decides. Starting from false,
    // 's', 'h', 'r' saves false, sets true and restores false.
    for (std::size_t at = bytes.find(kMode); at != std::string_view::npos;
         at = bytes.find(kMode, at + 1)) {
        const std::size_t end = at + kMode.size();
        // The bytes end before the letter that says what to do, so there is nothing to apply.
        if (end >= bytes.size()) break;
        switch (bytes[end]) {
            case 'h':
                meta_ = true;
                break;
            case 'l':
                meta_ = false;
                break;
            case 's':
                metaSaved_ = meta_;
                break;
            case 'r':
                meta_ = metaSaved_;
                break;
            default:
                break;
        }
    }
}

// `opaque` must point to a VTermColor.
SentColour ColourScreen::Resolve(const void* opaque) const {
    const auto& colour = *static_cast<const VTermColor*>(opaque);
    SentColour sent;
    // Tested first, because a default colour also carries an indexed or RGB type and would
    // otherwise be taken for one the program sent.
    if ((colour.type & VTERM_COLOR_DEFAULT_MASK) != 0) {
        sent.isDefault = true;
    } else if (VTERM_COLOR_IS_INDEXED(&colour)) {
        sent.index = colour.indexed.idx;
        // Looked up when asked, not when the cell was written: a palette change also recolours
        // text printed before it, as on a real terminal.
        sent.look = palette_[colour.indexed.idx];
    } else {
        sent.look = {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    }
    return sent;
}

char32_t ColourScreen::CharAt(int row, int column) const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    const uint32_t c = CellAt(vterm_, rows, columns, row, column).chars[0];
    // libvterm stores 0 for a cell that holds no character, which looks like a space.
    return c == 0 ? U' ' : static_cast<char32_t>(c);
}

SentColour ColourScreen::ForegroundAt(int row, int column) const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    const VTermScreenCell cell = CellAt(vterm_, rows, columns, row, column);
    return Resolve(&cell.fg);
}

SentColour ColourScreen::BackgroundAt(int row, int column) const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    const VTermScreenCell cell = CellAt(vterm_, rows, columns, row, column);
    return Resolve(&cell.bg);
}

bool ColourScreen::BoldAt(int row, int column) const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    return CellAt(vterm_, rows, columns, row, column).attrs.bold != 0;
}

SentColour ColourScreen::PenForeground() const {
    // The pen is what the next character would be drawn with, so it shows whether the output left
    // a colour switched on, even if no cell uses it.
    VTermValue value{};
    vterm_state_get_penattr(vterm_obtain_state(vterm_), VTERM_ATTR_FOREGROUND, &value);
    return Resolve(&value.color);
}

SentColour ColourScreen::PenBackground() const {
    VTermValue value{};
    vterm_state_get_penattr(vterm_obtain_state(vterm_), VTERM_ATTR_BACKGROUND, &value);
    return Resolve(&value.color);
}

bool ColourScreen::PenBold() const {
    VTermValue value{};
    vterm_state_get_penattr(vterm_obtain_state(vterm_), VTERM_ATTR_BOLD, &value);
    return value.boolean != 0;
}

bool ColourScreen::PaletteIsDefault() const {
    // Compares values, not history: an entry changed and then set back to the same colour counts
    // as default.
    for (int index = 0; index < 256; ++index)
        if (palette_[static_cast<std::size_t>(index)] != DefaultEntry(index)) return false;
    return true;
}

}  // namespace testsupport
