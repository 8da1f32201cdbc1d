// make_glyph_table: run at build time. Reads a PC console font (PSF1 or PSF2, optionally
// gzip-compressed, with a Unicode table) and writes a C++ header holding the 8x16 glyphs
// of the characters 0x20..0x7E, so that the program needs no font file when it runs.
//
// Usage: make_glyph_table FONT.psf[.gz] OUTPUT.h
// Fails (status 1, nothing written) when the font is not 8 pixels wide and 16 high or has
// no glyph for one of those characters.

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 8;
// Also the bytes in a glyph, since a row 8 pixels wide takes one byte.
constexpr int kHeight = 16;
constexpr char32_t kFirst = 0x20;
constexpr char32_t kLast = 0x7E;

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(std::FILE* file) {
    Bytes bytes;
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
        // A short read ends the loop. Input of exactly 4096 bytes takes a second read, which gets
        // 0.
        if (got < chunk.size()) break;
    }
    return bytes;
}

// The font's bytes; a gzip file is read through gzip itself.
Bytes ReadFont(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    // Kept as int so that EOF, from a file shorter than two bytes, matches neither gzip byte; such
    // a file is read plainly and refused by Parse.
    const int first = std::fgetc(file);
    const int second = std::fgetc(file);
    std::fclose(file);
    if (first == 0x1F && second == 0x8B) {
        // The shell gets the path in single quotes, where only a quote itself needs care: it
        // closes the quoting, adds an escaped quote and opens it again, so a'b becomes 'a'\''b'.
        // The -- in the command keeps a path that begins with a dash from being read as an option.
        std::string quoted = "'";
        for (char character : path)
            quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
        quoted += "'";
        std::FILE* pipe = popen(("gzip -dc -- " + quoted).c_str(), "r");
        if (pipe == nullptr) throw std::runtime_error("cannot run gzip");
        Bytes bytes = ReadAll(pipe);
        // gzip's status is known only once its output has been read to the end. A failure throws
        // away the bytes already read, which may be part of a font.
        if (pclose(pipe) != 0) throw std::runtime_error("gzip could not read " + path);
        return bytes;
    }
    file = std::fopen(path.c_str(), "rb");
    Bytes bytes = ReadAll(file);
    std::fclose(file);
    return bytes;
}

// Lowest byte first: 10 00 00 00 (hex) gives 16. The bytes are widened before the shift so that a
// top byte of 0x80 or more does not overflow a signed int.
std::uint32_t Le32(const Bytes& bytes, std::size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("the font ends inside its header");
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Holds only offsets and numbers; the glyphs' pixels stay in the font's bytes, which Header needs
// alongside it.
struct Font {
    std::size_t glyphCount = 0;
    std::size_t glyphBytes = 0;
    std::size_t glyphsAt = 0;                 // offset of glyph 0
    std::map<char32_t, std::size_t> glyphOf;  // code point -> glyph number
};

// PSF1: a 4-byte header; the table gives each glyph's code points as 16-bit words, ended
// by 0xFFFF, with 0xFFFE starting sequences that are of no use here.
Font ParsePsf1(const Bytes& bytes) {
    constexpr std::uint8_t kMode512 = 0x01;
    constexpr std::uint8_t kModeHasTable = 0x02;
    constexpr std::uint8_t kModeHasSequences = 0x04;
    if (bytes.size() < 4) throw std::runtime_error("the font ends inside its header");
    Font font;
    const std::uint8_t mode = bytes[2];
    font.glyphCount = (mode & kMode512) != 0 ? 512 : 256;
    // PSF1 glyphs are 8 pixels wide by definition, so this byte is both the glyph's size and its
    // height, and one check below settles 8x16.
    font.glyphBytes = bytes[3];
    font.glyphsAt = 4;
    if (font.glyphBytes != kHeight) throw std::runtime_error("the font is not 8x16");
    if ((mode & (kModeHasTable | kModeHasSequences)) == 0)
        throw std::runtime_error("the font has no Unicode table");
    // The table follows the glyphs directly: with 256 glyphs of 16 bytes it starts at 4 + 4096 =
    // 4100.
    std::size_t at = font.glyphsAt + font.glyphCount * font.glyphBytes;
    for (std::size_t glyph = 0; glyph < font.glyphCount; ++glyph) {
        // Once set, it holds until the glyph's 0xFFFF. For the words 0041 FFFE 0041 0301 FFFF only
        // the first is recorded; the rest spell a combined character, not one this glyph stands
        // for alone.
        bool inSequence = false;
        for (;;) {
            if (at + 2 > bytes.size()) throw std::runtime_error("the Unicode table is cut short");
            const auto word = static_cast<char32_t>(bytes[at] | bytes[at + 1] << 8);
            at += 2;
            if (word == 0xFFFF) break;
            if (word == 0xFFFE) inSequence = true;
            // emplace leaves an existing entry alone, so the first glyph that lists a code point
            // keeps it.
            if (!inSequence) font.glyphOf.emplace(word, glyph);
        }
    }
    return font;
}

// One code point in UTF-8 at `at`; moves `at` past it.
char32_t DecodeUtf8(const Bytes& bytes, std::size_t& at) {
    // The caller makes sure that `at` is inside the bytes. The lead byte gives the length and the
    // top bits, each further byte six more: E2 94 80 gives 2, then 0x94, then 0x2500.
    const std::uint8_t lead = bytes[at];
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > bytes.size()) throw std::runtime_error("bad UTF-8 in the table");
    // Indexed by length; entry 0 only fills the place of a length that does not occur.
    constexpr std::array<std::uint8_t, 5> kLeadBits = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = lead & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i)
        point = point << 6 | (bytes[at + i] & 0x3Fu);
    at += length;
    return point;
}

// PSF2: a header of 32-bit fields; the table gives each glyph's code points in UTF-8,
// ended by 0xFF, with 0xFE starting sequences.
Font ParsePsf2(const Bytes& bytes) {
    constexpr std::uint32_t kHasTable = 0x01;
    Font font;
    // Parse has checked for 32 bytes, and the last field read here ends at 32.
    const std::uint32_t headerSize = Le32(bytes, 8);
    const std::uint32_t flags = Le32(bytes, 12);
    font.glyphCount = Le32(bytes, 16);
    font.glyphBytes = Le32(bytes, 20);
    const std::uint32_t height = Le32(bytes, 24);
    const std::uint32_t width = Le32(bytes, 28);
    // The header states its own size, so glyphs after a longer header are still found.
    font.glyphsAt = headerSize;
    if (width != kWidth || height != kHeight || font.glyphBytes != kHeight)
        throw std::runtime_error("the font is not 8x16");
    if ((flags & kHasTable) == 0) throw std::runtime_error("the font has no Unicode table");
    std::size_t at = font.glyphsAt + font.glyphCount * font.glyphBytes;
    for (std::size_t glyph = 0; glyph < font.glyphCount; ++glyph) {
        bool inSequence = false;
        for (;;) {
            if (at >= bytes.size()) throw std::runtime_error("the Unicode table is cut short");
            // 0xFF and 0xFE never occur in UTF-8, so they can mark the table, but they must be
            // tested before decoding: DecodeUtf8 would take either as the lead of four bytes.
            if (bytes[at] == 0xFF) {
                ++at;
                break;
            }
            if (bytes[at] == 0xFE) {
                inSequence = true;
                ++at;
                continue;
            }
            const char32_t point = DecodeUtf8(bytes, at);
            if (!inSequence) font.glyphOf.emplace(point, glyph);
        }
    }
    return font;
}

Font Parse(const Bytes& bytes) {
    // The size is tested before the bytes are read. The PSF2 number is 72 B5 4A 86 in the file,
    // lowest byte first.
    if (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04) return ParsePsf1(bytes);
    if (bytes.size() >= 32 && Le32(bytes, 0) == 0x864AB572) return ParsePsf2(bytes);
    throw std::runtime_error("not a PSF font");
}

std::string Header(const Bytes& bytes, const Font& font, const std::string& source) {
    // With the test of the glyph number below, this keeps every glyph read inside the font's
    // bytes.
    if (font.glyphsAt + font.glyphCount * font.glyphBytes > bytes.size())
        throw std::runtime_error("the font ends inside its glyphs");
    std::ostringstream out;
    // std::hex stays in force on the stream, so std::dec has to come before the count, or 95 would
    // be written as 5F.
    out << "#pragma once\n"
        << "// Generated at build time by window/make_glyph_table from\n"
        << "// " << source << "; the font's notice is in window/FONT-NOTICE.\n"
        << "\n#include <array>\n#include <cstdint>\n\nnamespace window::generated {\n\n"
        << "// The glyphs of the characters 0x" << std::hex << std::uppercase
        << static_cast<unsigned>(kFirst) << "..0x" << static_cast<unsigned>(kLast)
        << ", 16 rows each, top first; bit 7 is the leftmost pixel.\n"
        << "inline constexpr std::array<std::array<std::uint8_t, 16>, " << std::dec
        << (kLast - kFirst + 1) << "> kGlyphs = {{\n";
    // Going up from 0x20 without a gap makes each entry's index its character less 0x20, which
    // GlyphOf relies on. One missing glyph fails the whole run, as skipping it would shift all
    // that follow.
    for (char32_t point = kFirst; point <= kLast; ++point) {
        const auto found = font.glyphOf.find(point);
        if (found == font.glyphOf.end() || found->second >= font.glyphCount) {
            throw std::runtime_error("the font has no glyph for 0x" +
                                     std::to_string(static_cast<unsigned>(point)));
        }
        const std::size_t at = font.glyphsAt + found->second * font.glyphBytes;
        out << "    {{";
        for (int row = 0; row < kHeight; ++row) {
            std::array<char, 8> hex{};
            std::snprintf(hex.data(), hex.size(), "0x%02X",
                          bytes[at + static_cast<std::size_t>(row)]);
            out << hex.data() << (row + 1 < kHeight ? ", " : "");
        }
        const char shown = static_cast<char>(point);
        // A backslash at the end of a // comment would join the next line to it, and the glyph of
        // ']' would vanish from the table; hence its name in words.
        const std::string name = shown == ' '    ? std::string("space")
                                 : shown == '\\' ? std::string("backslash")
                                                 : std::string(1, shown);
        out << "}},  // " << name << "\n";
    }
    out << "}};\n\n}  // namespace window::generated\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_glyph_table FONT.psf[.gz] OUTPUT.h\n");
        // Wrong usage gives 2, apart from the 1 of a failed conversion.
        return 2;
    }
    try {
        const std::string source = argv[1];
        const Bytes bytes = ReadFont(source);
        // The whole header is made in memory first, so a font that is refused leaves no output
        // file touched.
        const std::string header = Header(bytes, Parse(bytes), source);
        // Written under another name and then renamed, so that a failed write does not leave a
        // partial header where the build looks for it.
        const std::string temporary = std::string(argv[2]) + ".tmp";
        {
            // The block ends the stream's life, which writes out its buffer and closes the file,
            // before the rename.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << header;
            if (!out) throw std::runtime_error("cannot write " + temporary);
        }
        if (std::rename(temporary.c_str(), argv[2]) != 0)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_glyph_table: %s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
