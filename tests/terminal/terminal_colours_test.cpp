// The program's colours on one terminfo entry of each kind, read back through a terminal
// emulator as the colour that was sent (a palette index or RGB) and the colour it looks:
// the StandardPalette where the terminal can show it, its nearest fixed colours where it has
// 256, and black behind every cell, written explicitly, on all of them. At the end the
// palette and the meta mode are as they were. Then the same with the emulator answering the
// program's questions about its colours, at once, late or not at all: the answers decide the
// form, the user's own palette and background come back, and no answer is ever a key.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/main_menu.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/colour_screen.h"

namespace {

using testsupport::ColourAnswers;
using testsupport::ColourScreen;
using testsupport::PtyOptions;
using testsupport::PtyTerminal;
using testsupport::Rgb;
using testsupport::SentColour;

constexpr int kSentAsRgb = -1;

// What a colour is expected to be: sent as this index (or as RGB), looking like this.
struct Look {
    int index;
    Rgb rgb;
    bool bold = false;
};

// The four colours of the main menu, and a text of each (an empty save: every value 0).
struct Sample {
    int row;
    int column;
    std::string text;
};
const std::vector<Sample> kSamples = {
    {1, 20, "Quorv's Vigil 2 eDItOr by Ashwight"},  // colour 2
    {2, 21, "Created for the ZT console group"},    // colour 4
    {18, 30, "select a option (1-A)"},              // colour 8
    {3, 5, "1. Large Potions :    0"},              // colour 15
};

struct Case {
    const char* name;
    const char* term;
    std::vector<std::string> env;
    int rows;
    int columns;
    Look black;                // behind every cell, blank or not, beyond the grid too
    std::array<Look, 4> text;  // colours 2, 4, 8 and 15, as kSamples
};

std::string Describe(const SentColour& colour) {
    std::ostringstream out;
    if (colour.isDefault) return "the default colour";
    out << (colour.index < 0 ? "RGB" : "index " + std::to_string(colour.index)) << " ("
        << int{colour.look.red} << "," << int{colour.look.green} << "," << int{colour.look.blue}
        << ")";
    return out.str();
}

std::string Describe(const Look& look) {
    return Describe(SentColour{false, look.index, look.rgb}) + (look.bold ? " bold" : "");
}

bool Matches(const SentColour& colour, const Look& look) {
    return !colour.isDefault && colour.index == look.index && colour.look == look.rgb;
}

// Every cell's background, and the colours of the samples; empty when all are as expected.
std::string Differences(const ColourScreen& screen, const Case& c) {
    std::ostringstream out;
    int wrong = 0;
    for (int row = 1; row <= c.rows; ++row)
        for (int column = 1; column <= c.columns; ++column)
            if (!Matches(screen.BackgroundAt(row, column), c.black) && ++wrong <= 5)
                out << "row " << row << " column " << column << ": background "
                    << Describe(screen.BackgroundAt(row, column)) << "\n";
    for (std::size_t i = 0; i < kSamples.size(); ++i) {
        const Sample& sample = kSamples[i];
        for (std::size_t offset = 0; offset < sample.text.size(); ++offset) {
            const int column = sample.column + static_cast<int>(offset);
            if (sample.text[offset] == ' ') continue;
            if (screen.CharAt(sample.row, column) != static_cast<char32_t>(sample.text[offset])) {
                out << "row " << sample.row << " column " << column << ": not '"
                    << sample.text[offset] << "'\n";
                break;
            }
            const SentColour foreground = screen.ForegroundAt(sample.row, column);
            if (!Matches(foreground, c.text[i]) ||
                screen.BoldAt(sample.row, column) != c.text[i].bold) {
                out << "row " << sample.row << " column " << column << ": " << Describe(foreground)
                    << (screen.BoldAt(sample.row, column) ? " bold" : "") << " instead of "
                    << Describe(c.text[i]) << "\n";
                break;
            }
        }
    }
    if (wrong > 5) out << "... " << wrong - 5 << " more backgrounds\n";
    return out.str();
}

TEST(TerminalColours, EachKindOfTerminalGetsItsBestFormOfThePalette) {
    const Rgb black{0, 0, 0};
    const Rgb green{0, 170, 0};
    const Rgb red{170, 0, 0};
    const Rgb darkGrey{85, 85, 85};
    const Rgb white{255, 255, 255};
    const Rgb xtermGreen = testsupport::kAnsiPalette[2];
    const Rgb xtermRed = testsupport::kAnsiPalette[1];
    const Rgb xtermGrey = testsupport::kAnsiPalette[7];
    // Direct-colour entries take numbers below 8 (or 16, or 256) as palette indexes, and
    // black is the number 0: it is sent with a green of 1.
    const Rgb directBlack{0, 1, 0};
    const std::vector<std::string> noColourTerm = {"COLORTERM"};
    const Case cases[] = {
        {"direct colour (xterm-direct2)",
         "xterm-direct2",
         noColourTerm,
         30,
         80,
         {kSentAsRgb, directBlack},
         {{{kSentAsRgb, green}, {kSentAsRgb, red}, {kSentAsRgb, darkGrey}, {kSentAsRgb, white}}}},
        {"direct colour, no erase in colour, larger (kitty-direct)",
         "kitty-direct",
         noColourTerm,
         34,
         90,
         {kSentAsRgb, directBlack},
         {{{kSentAsRgb, green}, {kSentAsRgb, red}, {kSentAsRgb, darkGrey}, {kSentAsRgb, white}}}},
        {"COLORTERM=truecolor on a 256-colour entry",
         "xterm-256color",
         {"COLORTERM=truecolor"},
         30,
         80,
         {kSentAsRgb, black},
         {{{kSentAsRgb, green}, {kSentAsRgb, red}, {kSentAsRgb, darkGrey}, {kSentAsRgb, white}}}},
        {"256 colours (xterm-256color): the nearest fixed entries",
         "xterm-256color",
         noColourTerm,
         30,
         80,
         {16, black},
         {{{34, {0, 175, 0}}, {124, {175, 0, 0}}, {240, {88, 88, 88}}, {231, white}}}},
        {"colours loaded (xterm-16color): the palette itself, in the ANSI slots",
         "xterm-16color",
         noColourTerm,
         30,
         80,
         {0, black},
         {{{2, green}, {1, red}, {8, darkGrey}, {15, white}}}},
        {"8 colours (xterm): grey is light grey, white is bold",
         "xterm",
         noColourTerm,
         30,
         80,
         {0, black},
         {{{2, xtermGreen}, {1, xtermRed}, {7, xtermGrey}, {7, xtermGrey, true}}}},
        {"8 colours, no erase in colour, larger (screen)",
         "screen",
         noColourTerm,
         32,
         100,
         {0, black},
         {{{2, xtermGreen}, {1, xtermRed}, {7, xtermGrey}, {7, xtermGrey, true}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        PtyOptions options;
        options.rows = c.rows;
        options.columns = c.columns;
        options.term = c.term;
        options.workingDirectory = dir.path;
        options.extraEnv = c.env;
        PtyTerminal pty(SAVEEDITOR_BINARY, {}, options);
        ASSERT_TRUE(testsupport::WaitForMainMenu(pty));
        {
            const ColourScreen menu(c.rows, c.columns, pty.Output());
            EXPECT_EQ(Differences(menu, c), "") << pty.Screen();
            EXPECT_TRUE(menu.MetaSendsEscape());
        }

        pty.Send("An");
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 0);
        // The meta mode as the user had it, whether on or off.
        for (bool metaAtStart : {false, true}) {
            const ColourScreen end(c.rows, c.columns, pty.Output(), metaAtStart);
            EXPECT_EQ(end.MetaSendsEscape(), metaAtStart);
        }
        const ColourScreen end(c.rows, c.columns, pty.Output());
        EXPECT_TRUE(end.PaletteIsDefault());
        EXPECT_TRUE(end.PenForeground().isDefault);
        EXPECT_TRUE(end.PenBackground().isDefault);
        EXPECT_FALSE(end.PenBold());
    }
}

TEST(TerminalColours, TheTerminalsAnswersDecideTheFormAndTheUsersColoursComeBack) {
    // The user's theme: two slots of the palette and the background of their own.
    std::array<Rgb, 16> theme = testsupport::kAnsiPalette;
    theme[1] = {0xcc, 0x66, 0x66};
    theme[12] = {0x81, 0xa2, 0xbe};
    const Rgb themeBackground{0x1d, 0x1f, 0x21};
    const Rgb black{0, 0, 0};
    const std::array<Look, 4> loaded = {
        {{2, {0, 170, 0}}, {1, {170, 0, 0}}, {8, {85, 85, 85}}, {15, {255, 255, 255}}}};
    const Rgb grey = testsupport::kAnsiPalette[7];
    const std::array<Look, 4> ansi8 = {{{2, theme[2]}, {1, theme[1]}, {7, grey}, {7, grey, true}}};
    const std::array<Look, 4> fixed256 = {
        {{34, {0, 175, 0}}, {124, {175, 0, 0}}, {240, {88, 88, 88}}, {231, {255, 255, 255}}}};

    struct AnswerCase {
        const char* name;
        const char* term;
        ColourAnswers answers;
        Look black;
        std::array<Look, 4> text;
        bool paletteReset;  // `oc`: the terminal's defaults at the end, not the theme
    };
    const AnswerCase cases[] = {
        {"8 colours (xterm), answered: the palette loaded, and written back",
         "xterm",
         ColourAnswers::AtOnce,
         {0, black},
         loaded,
         false},
        {"8 colours (xterm), not answered: the ANSI colours",
         "xterm",
         ColourAnswers::None,
         {0, theme[0]},
         ansi8,
         false},
        {"8 colours (xterm), answered late: the ANSI colours, the answers no keys",
         "xterm",
         ColourAnswers::Held,
         {0, theme[0]},
         ansi8,
         false},
        {"8 colours, no erase in colour (screen), answered: loaded",
         "screen",
         ColourAnswers::AtOnce,
         {0, black},
         loaded,
         false},
        {"loadable (xterm-16color), answered: written back",
         "xterm-16color",
         ColourAnswers::AtOnce,
         {0, black},
         loaded,
         false},
        {"loadable (xterm-16color), not answered: oc, the last resort",
         "xterm-16color",
         ColourAnswers::None,
         {0, black},
         loaded,
         true},
        {"256 colours, answered: only the background changes",
         "xterm-256color",
         ColourAnswers::AtOnce,
         {16, black},
         fixed256,
         false},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        PtyOptions options;
        options.term = c.term;
        options.workingDirectory = dir.path;
        options.extraEnv = {"COLORTERM"};
        options.colourAnswers = c.answers;
        options.palette = theme;
        options.background = themeBackground;
        PtyTerminal pty(SAVEEDITOR_BINARY, {}, options);
        ASSERT_TRUE(testsupport::WaitForMainMenu(pty));
        const testsupport::TerminalStart start{false, theme, themeBackground};
        const Case look{c.name, c.term, {}, 30, 80, c.black, c.text};
        {
            const ColourScreen menu(30, 80, pty.Output(), start);
            EXPECT_EQ(Differences(menu, look), "") << pty.Screen();
            // The margins black where the terminal answered for its background.
            EXPECT_EQ(menu.Background(),
                      c.answers == ColourAnswers::AtOnce ? black : themeBackground);
        }
        if (c.answers == ColourAnswers::Held) {
            // "4;1;rgb:..." holds keys of the main menu: had any byte become a key, the
            // program would have drawn an editor, or the menu again.
            ASSERT_TRUE(pty.WaitQuiet());
            const std::size_t before = pty.BytesRead();
            pty.ReleaseAnswers();
            ASSERT_TRUE(pty.WaitQuiet(300));
            EXPECT_EQ(pty.BytesRead(), before) << pty.Screen();
        }

        pty.Send("An");
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 0);
        const ColourScreen end(30, 80, pty.Output(), start);
        for (std::size_t slot = 0; slot < theme.size(); ++slot) {
            const Rgb expected = c.paletteReset ? testsupport::kAnsiPalette[slot] : theme[slot];
            EXPECT_EQ(end.Entry(static_cast<int>(slot)), expected) << "slot " << slot;
        }
        EXPECT_EQ(end.Background(), themeBackground);
    }
}

}  // namespace
