// The glyph table: what the build generated from the console font, and the generator
// itself on small fonts made here (PSF1 and PSF2, their Unicode tables, bad fonts).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "window/glyphs.h"

namespace {

// The set drops equal shapes, so its size reaches 94, the number of codes from 0x21 to 0x7E, only
// when no two characters share a glyph.
TEST(GlyphTable, HasADistinctShapeForEveryPrintableCharacter) {
    std::set<window::Glyph> shapes;
    for (int code = 0x21; code <= 0x7E; ++code) {
        const window::Glyph& glyph = window::GlyphOf(static_cast<char>(code));
        bool inked = false;
        for (std::uint8_t row : glyph)
            inked = inked || row != 0;
        EXPECT_TRUE(inked) << "no pixel set for 0x" << std::hex << code;
        shapes.insert(glyph);
    }
    EXPECT_EQ(shapes.size(), 94u);
    EXPECT_EQ(window::GlyphOf(' '), window::Glyph{});
    // 0x1F and 0x7F lie just outside the printable range on either side. 0xC4 is negative where
    // char is signed, so a lookup that used it directly as an index would go wrong here.
    for (const char outside : {'\0', '\x1F', '\x7F', '\xC4'})
        EXPECT_EQ(window::GlyphOf(outside), window::Glyph{}) << int(outside);
}

// A font of `count` glyphs, glyph g having every row g; the table maps code point
// 0x7E - g to glyph g (the reverse of the ASCII order), so a generator that takes glyph
// numbers for code points is caught.
std::vector<std::uint8_t> Psf1(int count, int height, bool skipA) {
    // The third byte is PSF1's mode: 2 says that a Unicode table follows, and 1 more that there
    // are 512 glyphs instead of 256.
    std::vector<std::uint8_t> bytes = {0x36, 0x04, static_cast<std::uint8_t>(count == 512 ? 3 : 2),
                                       static_cast<std::uint8_t>(height)};
    // The row value is cut to a byte, so glyph 256 looks like glyph 0 again. That does no harm,
    // since the glyphs that get an ASCII character are 0 to 0x5E.
    for (int g = 0; g < count; ++g)
        bytes.insert(bytes.end(), static_cast<std::size_t>(height), static_cast<std::uint8_t>(g));
    // Every glyph needs an entry, even one without a character, because the table is matched to
    // the glyphs by position. Values are 16 bits, low byte first; 0xFFFE opens a sequence and
    // 0xFFFF ends the entry.
    for (int g = 0; g < count; ++g) {
        // This falls below 0x20 from glyph 0x5F on and later below zero, and the range check then
        // leaves the character out.
        const int point = 0x7E - g;
        if (point >= 0x20 && !(skipA && point == 'A')) {
            bytes.push_back(static_cast<std::uint8_t>(point));
            bytes.push_back(0);
        }
        // A sequence naming 'A' must not count as 'A'.
        bytes.insert(bytes.end(), {0xFE, 0xFF, 'A', 0, 0x01, 0x03, 0xFF, 0xFF});
    }
    return bytes;
}

// The same mapping as Psf1, but PSF2 writes its table in UTF-8 with the single bytes 0xFE and 0xFF
// as marks. Each row takes one byte here.
std::vector<std::uint8_t> Psf2(int count, int width, int height, bool skipA) {
    std::vector<std::uint8_t> bytes;
    // Lowest byte first: 0x864AB572 goes out as 72 B5 4A 86.
    const auto le32 = [&bytes](std::uint32_t value) {
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    };
    le32(0x864AB572);
    le32(0);
    le32(32);
    le32(1);
    le32(static_cast<std::uint32_t>(count));
    le32(static_cast<std::uint32_t>(height));
    // The height is written twice: first as the bytes of one glyph, which equals the height at one
    // byte a row, then as the height itself.
    le32(static_cast<std::uint32_t>(height));
    le32(static_cast<std::uint32_t>(width));
    for (int g = 0; g < count; ++g)
        bytes.insert(bytes.end(), static_cast<std::size_t>(height), static_cast<std::uint8_t>(g));
    for (int g = 0; g < count; ++g) {
        const int point = 0x7E - g;
        if (point >= 0x20 && !(skipA && point == 'A'))
            bytes.push_back(static_cast<std::uint8_t>(point));
        bytes.insert(bytes.end(), {0xC3, 0xA9});             // U+00E9 too
        bytes.insert(bytes.end(), {0xFE, 'A', 0xCC, 0x81});  // a sequence: not 'A'
        bytes.push_back(0xFF);
    }
    return bytes;
}

struct Generated {
    int status = -1;
    std::string header;  // empty when none was written
};

Generated Generate(const testsupport::TempDir& dir, const std::vector<std::uint8_t>& font,
                   bool gzip) {
    std::string fontPath = dir.File("font.psf");
    testsupport::WriteBytes(fontPath, font);
    if (gzip) {
        // gzip replaces font.psf with font.psf.gz, which is why the path gets the suffix
        // afterwards.
        EXPECT_EQ(std::system(("gzip -n -f '" + fontPath + "'").c_str()), 0);
        fontPath += ".gz";
    }
    const std::string output = dir.File("glyphs.h");
    // A header left from an earlier run in the same directory would otherwise pass for this run's
    // output.
    std::remove(output.c_str());
    const std::string command =
        std::string("'") + MAKE_GLYPH_TABLE + "' '" + fontPath + "' '" + output + "' 2>/dev/null";
    Generated generated;
    const int wait = std::system(command.c_str());
    // The exit code has a meaning only after a normal exit, so a generator ended by a signal gives
    // -1 and matches neither 0 nor 1.
    generated.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    // When no file was written, the stream fails to open and the header stays empty.
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    generated.header = text.str();
    return generated;
}

// The line of the generated table for one character.
std::string LineOf(const std::string& header, std::string_view name) {
    std::istringstream lines(header);
    std::string line;
    // The two spaces and slashes are part of the match, so "A" finds only the line whose whole
    // comment is A.
    const std::string tail = "  // " + std::string(name);
    while (std::getline(lines, line))
        if (line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return line;
    return "";
}

TEST(GlyphTableGenerator, TakesEachCharactersGlyphFromTheUnicodeTable) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> font;
        bool gzip;
    };
    const Case cases[] = {
        {"PSF1, 256 glyphs", Psf1(256, 16, false), false},
        {"PSF1, 512 glyphs, gzip", Psf1(512, 16, false), true},
        {"PSF2", Psf2(128, 8, 16, false), false},
        {"PSF2, gzip", Psf2(128, 8, 16, false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::TempDir dir;
        const Generated generated = Generate(dir, c.font, c.gzip);
        ASSERT_EQ(generated.status, 0);
        // 'A' is 0x41: glyph 0x7E - 0x41 = 0x3D; '~' is glyph 0, ' ' glyph 0x5E.
        EXPECT_NE(LineOf(generated.header, "A").find("{{0x3D, 0x3D, "), std::string::npos)
            << LineOf(generated.header, "A");
        EXPECT_NE(LineOf(generated.header, "~").find("{{0x00, 0x00, "), std::string::npos);
        EXPECT_NE(LineOf(generated.header, "space").find("{{0x5E, 0x5E, "), std::string::npos);
    }
}

TEST(GlyphTableGenerator, RefusesAFontItCannotUseAndWritesNothing) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> font;
    };
    std::vector<std::uint8_t> cutShort = Psf2(128, 8, 16, false);
    // The last 33 glyphs have no ASCII character and their entries are 7 bytes each. Cutting 40
    // bytes takes five entries and 5 bytes of a sixth, so every printable character is still
    // mapped and only the broken table can cause the refusal.
    cutShort.resize(cutShort.size() - 40);
    const Case cases[] = {
        {"PSF1 without A", Psf1(256, 16, true)},
        {"PSF2 without A", Psf2(128, 8, 16, true)},
        {"PSF1 8x14", Psf1(256, 14, false)},
        {"PSF2 9x16", Psf2(128, 9, 16, false)},
        {"table cut short", cutShort},
        {"not a font", std::vector<std::uint8_t>(300, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::TempDir dir;
        const Generated generated = Generate(dir, c.font, false);
        // Status 1 is the generator's own refusal; a crash would give -1 from Generate.
        EXPECT_EQ(generated.status, 1);
        EXPECT_EQ(generated.header, "");
    }
}

}  // namespace
