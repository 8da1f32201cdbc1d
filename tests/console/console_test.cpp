// The Console's drawing rules on the virtual display, the text stream of redirected
// output, and keys from redirected input.

#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "errors/run_time_error.h"

namespace console {
namespace {

std::string RowText(const Console& console, int row) {
    std::string text;
    for (const Cell& cell : console.grid[static_cast<std::size_t>(row - 1)])
        text += cell.character;
    return text;
}

std::uint8_t ColourAt(const Console& console, int row, int column) {
    return console.grid[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)]
        .colour;
}

struct Cursor {
    int row;
    int column;
    bool operator==(const Cursor&) const = default;
};
Cursor CursorOf(const Console& console) {
    return {console.state.cursorRow, console.state.cursorColumn};
}

// A fresh console on the virtual display, in the screen mode.
struct ConsoleTest : ::testing::Test {
    ConsoleTest() { SetScreenMode(console, kScreenMode); }
    Console console;
};

TEST(NumberFormat, SignDigitsAndTrailingBlank) {
    struct Case {
        std::int16_t value;
        const char* text;
    };
    for (const Case& c : {Case{0, " 0 "}, Case{9, " 9 "}, Case{10, " 10 "}, Case{15, " 15 "},
                          Case{99, " 99 "}, Case{100, " 100 "}, Case{-3, "-3 "}, Case{-99, "-99 "},
                          Case{-100, "-100 "}, Case{-32768, "-32768 "}, Case{32767, " 32767 "}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatInteger(c.value), c.text);
    }
}

TEST(Text, UpperCaseChangesOnlyLowerCaseLetters) {
    EXPECT_EQ(UpperCase("a"), "A");
    EXPECT_EQ(UpperCase("Ab1z{`@"), "AB1Z{`@");
    EXPECT_EQ(UpperCase(std::string("\0\x48", 2)), std::string("\0\x48", 2));
    EXPECT_EQ(UpperCase("\xE1"), "\xE1");
}

TEST(Text, TextEqualsComparesLengthAndBytes) {
    EXPECT_TRUE(TextEquals("", ""));
    EXPECT_FALSE(TextEquals("1", "12"));
    EXPECT_FALSE(TextEquals("a", "A"));
    EXPECT_TRUE(TextEquals(std::string("\0\x48", 2), std::string("\0\x48", 2)));
    EXPECT_FALSE(TextEquals(std::string("\0", 1), ""));
}

TEST_F(ConsoleTest, ScreenModeStartsBlankWhiteAtTopLeft) {
    EXPECT_EQ(console.state.foreground, 15);
    EXPECT_EQ(CursorOf(console), (Cursor{1, 1}));
    for (int row = 1; row <= kRows; ++row)
        EXPECT_EQ(RowText(console, row), std::string(80, ' '));
}

TEST_F(ConsoleTest, OtherScreenModesAreIllegal) {
    try {
        SetScreenMode(console, 13);
        FAIL() << "mode 13 accepted";
    } catch (const errors::RunTimeError& error) {
        EXPECT_EQ(error.code, 5);
    }
}

TEST_F(ConsoleTest, ArgumentsOutOfRangeRaiseFiveAndChangeNothing) {
    MoveCursor(console, 4, 7);
    SetForeground(console, 2);
    struct Case {
        const char* name;
        void (*call)(Console&);
    };
    const Case cases[] = {
        {"row 31", [](Console& c) { MoveCursor(c, 31, 1); }},
        {"row 0", [](Console& c) { MoveCursor(c, 0, 1); }},
        {"column 0", [](Console& c) { MoveCursor(c, 1, 0); }},
        {"column 81", [](Console& c) { MoveCursor(c, 1, 81); }},
        {"colour 16", [](Console& c) { SetForeground(c, 16); }},
        {"colour -1", [](Console& c) { SetForeground(c, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call(console);
            ADD_FAILURE() << "accepted";
        } catch (const errors::RunTimeError& error) {
            EXPECT_EQ(error.code, 5);
        }
        EXPECT_EQ(CursorOf(console), (Cursor{4, 7}));
        EXPECT_EQ(console.state.foreground, 2);
    }
    MoveCursor(console, 30, 80);
    EXPECT_EQ(CursorOf(console), (Cursor{30, 80}));
}

TEST_F(ConsoleTest, ErrorNamesTheCallingLine) {
    const int line = __LINE__ + 2;
    try {
        MoveCursor(console, 0, 0);
    } catch (const errors::RunTimeError& error) {
        EXPECT_EQ(error.where.line(), static_cast<unsigned>(line));
        return;
    }
    FAIL() << "no error";
}

TEST_F(ConsoleTest, LabelThenNumberAndShorterNumberLeavesNoStaleDigit) {
    MoveCursor(console, 3, 5);
    PrintText(console, "1. Large Potions :   ");
    EXPECT_EQ(CursorOf(console), (Cursor{3, 26}));
    PrintInteger(console, 10);
    EXPECT_EQ(CursorOf(console), (Cursor{3, 30}));
    MoveCursor(console, 3, 26);
    PrintInteger(console, 9);
    EXPECT_EQ(RowText(console, 3).substr(4, 26), "1. Large Potions :    9   ");
}

TEST_F(ConsoleTest, TextLongerThanTheRoomStartsOnTheNextRow) {
    MoveCursor(console, 5, 78);
    PrintInteger(console, 15);
    EXPECT_EQ(RowText(console, 5), std::string(80, ' '));
    EXPECT_EQ(RowText(console, 6).substr(0, 5), " 15  ");
    EXPECT_EQ(CursorOf(console), (Cursor{6, 5}));
    // A text that fits exactly stays on its row.
    MoveCursor(console, 8, 77);
    PrintText(console, "abcd");
    EXPECT_EQ(RowText(console, 8).substr(76), "abcd");
    EXPECT_EQ(CursorOf(console), (Cursor{8, 81}));
}

TEST_F(ConsoleTest, FullRowLeavesTheWrapPending) {
    const std::string full(80, 'x');
    PrintText(console, full);
    EXPECT_EQ(CursorOf(console), (Cursor{1, 81}));
    EndLine(console);  // one row only, no blank line between
    EXPECT_EQ(CursorOf(console), (Cursor{2, 1}));

    MoveCursor(console, 10, 1);
    PrintText(console, full);
    PrintText(console, "y");
    EXPECT_EQ(RowText(console, 11)[0], 'y');
    EXPECT_EQ(CursorOf(console), (Cursor{11, 2}));
}

TEST_F(ConsoleTest, TextLongerThanARowWrapsFromColumnOne) {
    MoveCursor(console, 4, 1);
    PrintText(console, std::string(85, 'w'));
    EXPECT_EQ(RowText(console, 4), std::string(80, 'w'));
    EXPECT_EQ(RowText(console, 5).substr(0, 6), "wwwww ");
    // From a later column it first moves to a new row, then wraps.
    MoveCursor(console, 10, 3);
    PrintText(console, std::string(81, 'v'));
    EXPECT_EQ(RowText(console, 10), std::string(80, ' '));
    EXPECT_EQ(RowText(console, 11), std::string(80, 'v'));
    EXPECT_EQ(RowText(console, 12).substr(0, 2), "v ");
}

TEST_F(ConsoleTest, LineEndOnRow29ScrollsRowsOneTo29AndSparesRow30) {
    for (int row = 1; row <= kRows; ++row) {
        MoveCursor(console, static_cast<std::int16_t>(row), 1);
        SetForeground(console, static_cast<std::int16_t>(row % 16));
        PrintText(console, "row " + std::to_string(row));
    }
    MoveCursor(console, 29, 10);
    EndLine(console);
    EXPECT_EQ(RowText(console, 1).substr(0, 6), "row 2 ");
    EXPECT_EQ(ColourAt(console, 1, 1), 2);
    EXPECT_EQ(RowText(console, 28).substr(0, 6), "row 29");
    EXPECT_EQ(RowText(console, 29), std::string(80, ' '));
    EXPECT_EQ(ColourAt(console, 29, 1), 0);
    EXPECT_EQ(RowText(console, 30).substr(0, 6), "row 30");
    EXPECT_EQ(CursorOf(console), (Cursor{29, 1}));

    // A line end on row 30 goes back to row 29 and scrolls as well.
    MoveCursor(console, 30, 5);
    EndLine(console);
    EXPECT_EQ(RowText(console, 1).substr(0, 6), "row 3 ");
    EXPECT_EQ(RowText(console, 30).substr(0, 6), "row 30");
    EXPECT_EQ(CursorOf(console), (Cursor{29, 1}));
}

TEST_F(ConsoleTest, ClearBlanksEverythingAndKeepsTheColour) {
    SetForeground(console, 8);
    MoveCursor(console, 30, 70);
    PrintText(console, "bottom");
    ClearScreen(console);
    for (int row = 1; row <= kRows; ++row)
        EXPECT_EQ(RowText(console, row), std::string(80, ' '));
    EXPECT_EQ(CursorOf(console), (Cursor{1, 1}));
    PrintText(console, "grey");
    EXPECT_EQ(ColourAt(console, 1, 1), 8);
}

TEST_F(ConsoleTest, OverprintReplacesOnlyTheCellsItCovers) {
    SetForeground(console, 2);
    MoveCursor(console, 7, 1);
    PrintText(console, "abcdef");
    SetForeground(console, 4);
    MoveCursor(console, 7, 3);
    PrintText(console, "XY");
    EXPECT_EQ(RowText(console, 7).substr(0, 7), "abXYef ");
    EXPECT_EQ(ColourAt(console, 7, 2), 2);
    EXPECT_EQ(ColourAt(console, 7, 3), 4);
    EXPECT_EQ(ColourAt(console, 7, 5), 2);
}

// A console in the screen mode whose standard output is redirected, into a file in memory.
struct TextStreamTest : ::testing::Test {
    void SetUp() override {
        ASSERT_GE(out, 0);
        console.stream.fd = out;
        console.state.outputRedirected = true;
        SetScreenMode(console, kScreenMode);
    }
    ~TextStreamTest() override { close(out); }

    // Everything the console has written to the stream, once flushed.
    std::string Written() {
        Flush(console);
        std::string written;
        std::array<char, 65536> chunk{};
        for (;;) {
            const ssize_t got =
                pread(out, chunk.data(), chunk.size(), static_cast<off_t>(written.size()));
            if (got <= 0) return written;
            written.append(chunk.data(), static_cast<std::size_t>(got));
        }
    }

    const int out = memfd_create("stdout", 0);
    Console console;
};

// Redirected output: text goes to standard output with CRLF line ends and the same
// line-fit rule; the grid is left alone.
TEST_F(TextStreamTest, PrintsGoToTheStreamWithTheirOwnLineFit) {
    MoveCursor(console, 3, 5);
    PrintText(console, "label:");
    PrintInteger(console, 7);
    EndLine(console);
    PrintText(console, std::string(78, 'a'));
    PrintInteger(console, 15);                 // four characters, room two: a line end first
    PrintText(console, std::string(76, 'b'));  // fills that row exactly
    PrintText(console, "c");                   // no room left: a line end first

    EXPECT_EQ(Written(),
              "label: 7 \r\n" + std::string(78, 'a') + "\r\n 15 " + std::string(76, 'b') + "\r\nc");
    EXPECT_EQ(console.grid[2][4].character, ' ');
    EXPECT_EQ(console.state.cursorColumn, 5);  // the display's cursor is not moved by prints
}

// Texts of every length up to a row, and numbers of every width, each after a text that
// leaves it just enough room or one too few: the stream gets each whole, with a line end
// first where it does not fit. Then every number, as the number format has it.
TEST_F(TextStreamTest, EveryLengthAndEveryNumberWidthArrivesWhole) {
    std::string expected;
    for (std::size_t length = 0; length <= 80; ++length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>('A' + (length + i) % 26);
        PrintText(console, text);
        EndLine(console);
        expected += text + "\r\n";
    }
    for (const int wide : {0, 7, 10, 99, 100, 32767, -1, -99, -100, -32768}) {
        const auto value = static_cast<std::int16_t>(wide);
        const std::string number = FormatInteger(value);
        for (const std::size_t tooFew : {std::size_t{0}, std::size_t{1}}) {
            const std::string before(80 - number.size() + tooFew, '.');
            PrintText(console, before);
            PrintInteger(console, value);
            EndLine(console);
            expected += before + (tooFew != 0 ? "\r\n" : "") + number + "\r\n";
        }
    }
    // Every value, each on a line of its own: the same text as the number format.
    for (int wide = -32768; wide <= 32767; ++wide) {
        const auto value = static_cast<std::int16_t>(wide);
        PrintInteger(console, value);
        EndLine(console);
        expected += FormatInteger(value) + "\r\n";
    }
    EXPECT_EQ(Written(), expected);
}

// Keys from redirected input: every byte is a key; the end of the input ends the flow.
TEST(RedirectedInput, EveryByteIsAKeyUntilTheEnd) {
    const int in = memfd_create("stdin", 0);
    ASSERT_GE(in, 0);
    const std::string bytes = std::string("a\x1B[A", 4) + std::string(1, '\0');
    ASSERT_EQ(write(in, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lseek(in, 0, SEEK_SET);
    Console console;
    console.input.fd = in;
    console.state.inputRedirected = true;
    for (char expected : bytes)
        EXPECT_EQ(PollKey(console), std::string(1, expected));
    EXPECT_THROW(PollKey(console), EndOfInput);
    close(in);
}

using Keys = std::vector<KeyString>;

Keys Drain(KeyQueue& queue) {
    Keys keys;
    for (KeyString key = Pop(queue); !key.empty(); key = Pop(queue))
        keys.push_back(key);
    return keys;
}

TEST(KeyQueue, PopGivesKeysInOrderAndEmptyWhenNone) {
    KeyQueue queue;
    EXPECT_EQ(Pop(queue), "");
    Push(queue, "a");
    Push(queue, KeyString{'\0', '\x48'});
    Push(queue, "");  // "no key" is never queued
    Push(queue, "b");
    EXPECT_EQ(Drain(queue), (Keys{"a", KeyString{'\0', '\x48'}, "b"}));
    EXPECT_EQ(Pop(queue), "");
}

TEST(KeyQueue, KeepsOrderAcrossTheRingsEndAndDropsNewKeysWhenFull) {
    KeyQueue queue;
    // Three ahead, so that head and tail cross the end of the ring at different times.
    for (int i = 0; i < 3; ++i)
        Push(queue, std::to_string(i));
    for (int i = 3; i < 3 * static_cast<int>(KeyQueue::kCapacity); ++i) {
        Push(queue, std::to_string(i));
        ASSERT_EQ(Pop(queue), std::to_string(i - 3));
    }
    Drain(queue);

    for (std::size_t i = 0; i <= KeyQueue::kCapacity; ++i)
        Push(queue, std::to_string(i));
    EXPECT_EQ(queue.count, KeyQueue::kCapacity);
    const Keys kept = Drain(queue);
    ASSERT_EQ(kept.size(), KeyQueue::kCapacity);
    EXPECT_EQ(kept.front(), "0");
    EXPECT_EQ(kept.back(), std::to_string(KeyQueue::kCapacity - 1));
}

}  // namespace
}  // namespace console
