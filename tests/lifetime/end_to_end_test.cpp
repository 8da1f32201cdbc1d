// The real program on a pseudo-terminal, read back through a terminal emulator: the main
// menu as drawn, the exit prompt and the store, every way the program ends, and a terminal
// that misbehaves (too small, resized, flooded, hung up).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lifetime/store_shim.h"
#include "tests/support/main_menu.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::PtyOptions;
using testsupport::PtyTerminal;
using testsupport::TempDir;
using testsupport::WaitForMainMenu;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kSaveName = "quorv2.sav";
constexpr int kGreen = 2;
constexpr int kRed = 4;
constexpr int kDarkGrey = 8;
constexpr int kWhite = 15;

constexpr const char* kExitQuestion = "Exit...save settingz? (Y/N)  ";
constexpr const char* kHitAnyKey = "Hit any key to return to system";
const std::regex kAddress("at address ([0-9A-F]{4}:[0-9A-F]{4})");

// A save file whose loaded values show clamps: item 4 (200) loads as 15 and party slot 4
// (9) as 7, so a store visibly rewrites them. Every byte the program must not touch is 0xEE.
Bytes PreparedSave() {
    return testsupport::SaveBytes(160, {{101, 3},
                                        {102, 0},
                                        {103, 15},
                                        {104, 200},
                                        {116, 0},
                                        {117, 7},
                                        {118, 3},
                                        {119, 9},
                                        {136, 0},
                                        {143, 15}});
}

// The prepared file after "Y": the two clamped values written back, nothing else changed.
Bytes PreparedSaveStored() {
    Bytes bytes = PreparedSave();
    bytes[104 - 1] = 15;
    bytes[119 - 1] = 7;
    return bytes;
}

struct Text {
    int row;
    int column;
    std::string text;
    int colour;
};

// The main menu of PreparedSave, as DrawMainMenu lays it out.
const std::vector<Text> kPreparedMenu = {
    {1, 20, "Quorv's Vigil 2 eDItOr by Ashwight", kGreen},
    {2, 21, "Created for the ZT console group", kRed},
    {3, 5, "1. Large Potions :    3 ", kWhite},
    {5, 5, "2. Fairy Tears   :    0 ", kWhite},
    {7, 5, "3. Magic Bottles :    15 ", kWhite},
    {9, 5, "4. Fairy Wings   :    15 ", kWhite},
    {3, 45, "5. Char #1  :   Hero", kWhite},
    {5, 45, "6. Char #2  :   ZoLD!", kWhite},
    {7, 45, "7. Char #3  :   Kyle", kWhite},
    {9, 45, "8. Char #4  :   ZoLD!", kWhite},
    {11, 5, "9. Level Menu", kWhite},
    {11, 45, "A. Quit", kWhite},
    {18, 30, "select a option (1-A)", kDarkGrey},
};

// The same menu as a text stream, when standard output is redirected.
const char* const kPreparedMenuStream =
    "Quorv's Vigil 2 eDItOr by Ashwight\r\n"
    "Created for the ZT console group\r\n"
    "1. Large Potions :    3 \r\n"
    "2. Fairy Tears   :    0 \r\n"
    "3. Magic Bottles :    15 \r\n"
    "4. Fairy Wings   :    15 \r\n"
    "5. Char #1  :   Hero\r\n"
    "6. Char #2  :   ZoLD!\r\n"
    "7. Char #3  :   Kyle\r\n"
    "8. Char #4  :   ZoLD!\r\n"
    "9. Level Menu\r\n"
    "A. Quit\r\n"
    "select a option (1-A)\r\n";

// One run of the program in a fresh folder, with the save file as given (none: missing),
// and with a store that fails at its first byte, as on a full disk, when `failingStore`.
struct Session {
    Session(std::optional<Bytes> save, PtyOptions options = {}, bool failingStore = false) {
        if (save) testsupport::WriteBytes(SavePath(), *save);
        if (failingStore) {
            for (std::string& entry : testsupport::StoreShimEnv({"STORE_SHIM_FAIL_AT=1"}))
                options.extraEnv.push_back(std::move(entry));
        }
        options.workingDirectory = dir.path;
        pty = std::make_unique<PtyTerminal>(SAVEEDITOR_BINARY, std::vector<std::string>{}, options);
    }
    std::string SavePath() const { return dir.File(kSaveName); }
    Bytes SaveNow() const { return testsupport::ReadBytes(SavePath()); }
    PtyTerminal& operator*() const { return *pty; }
    PtyTerminal* operator->() const { return pty.get(); }

    TempDir dir;
    std::unique_ptr<PtyTerminal> pty;
};

PtyOptions Sized(int rows, int columns, const std::string& term = "xterm-256color") {
    PtyOptions options;
    options.rows = rows;
    options.columns = columns;
    options.term = term;
    return options;
}

PtyOptions WithTerm(const std::string& term) {
    return Sized(30, 80, term);
}

// Whether a terminal has 8 colours only: colours 9..15 are then the bold forms of 1..7,
// and dark grey (8) is light grey, not bold (faint where the terminal can).
bool BrightByBold(const std::string& term) {
    return term == "screen" || term == "vt100";
}

// Every cell of the terminal's rows 1..lastRow: the texts at their places in their colours
// as far as the terminal shows them, blank elsewhere (beyond the grid too), black behind
// every cell. Returns the differences, empty when there are none.
std::string ScreenDifferences(const PtyTerminal& pty, const std::vector<Text>& texts,
                              bool brightByBold, int lastRow = 30) {
    const int rows = std::max(pty.Rows(), 30);
    const int columns = std::max(pty.Columns(), 80);
    std::vector<std::string> chars(static_cast<std::size_t>(rows),
                                   std::string(static_cast<std::size_t>(columns), ' '));
    std::vector<std::vector<int>> colours(static_cast<std::size_t>(rows),
                                          std::vector<int>(static_cast<std::size_t>(columns), -1));
    for (const Text& t : texts) {
        for (std::size_t i = 0; i < t.text.size(); ++i) {
            const auto row = static_cast<std::size_t>(t.row - 1);
            const std::size_t column = static_cast<std::size_t>(t.column - 1) + i;
            chars[row][column] = t.text[i];
            colours[row][column] = t.colour;
        }
    }
    std::ostringstream out;
    int shown = 0;
    auto report = [&](int row, int column, const std::string& what) {
        if (++shown <= 20) out << "row " << row << " column " << column << ": " << what << "\n";
    };
    for (int row = 1; row <= std::min(lastRow, pty.Rows()); ++row) {
        for (int column = 1; column <= pty.Columns(); ++column) {
            const auto r = static_cast<std::size_t>(row - 1);
            const auto c = static_cast<std::size_t>(column - 1);
            const char32_t expected = static_cast<unsigned char>(chars[r][c]);
            if (pty.CharAt(row, column) != expected)
                report(row, column,
                       "character " + std::to_string(pty.CharAt(row, column)) + " instead of '" +
                           std::string(1, chars[r][c]) + "'");
            if (pty.BackgroundAt(row, column) != 0)
                report(row, column, "background " + std::to_string(pty.BackgroundAt(row, column)));
            const int colour = colours[r][c];
            if (colour < 0 || chars[r][c] == ' ') continue;
            const bool bold = brightByBold && colour > 8;
            const int foreground = bold ? colour - 8 : brightByBold && colour == 8 ? 7 : colour;
            if (pty.ForegroundAt(row, column) != foreground || pty.BoldAt(row, column) != bold)
                report(row, column,
                       "colour " + std::to_string(pty.ForegroundAt(row, column)) +
                           (pty.BoldAt(row, column) ? " bold" : "") + " instead of " +
                           std::to_string(colour));
        }
    }
    if (shown > 20) out << "... " << shown - 20 << " more\n";
    return out.str();
}

std::vector<Text> WithExitPrompt(std::vector<Text> texts) {
    texts.push_back({27, 20, kExitQuestion, kDarkGrey});
    return texts;
}

// The terminal as the end leaves it: blank, but for `said` from the top left (the line on
// standard error after a run-time error), the cursor visible at the start of the next row.
void ExpectRestoredScreen(const PtyTerminal& pty, std::string_view said = {}) {
    const auto columns = static_cast<std::size_t>(pty.Columns());
    const std::size_t saidRows = (said.size() + columns - 1) / columns;
    EXPECT_TRUE(pty.CursorVisible());
    EXPECT_EQ(pty.Cursor(), std::make_pair(static_cast<int>(saidRows) + 1, 1));
    for (std::size_t row = 1; row <= static_cast<std::size_t>(pty.Rows()); ++row) {
        std::string expected(row <= saidRows ? said.substr((row - 1) * columns, columns) : "");
        expected.resize(columns, ' ');
        EXPECT_EQ(pty.Row(static_cast<int>(row)), expected) << "row " << row << "\n"
                                                            << pty.Screen();
    }
}

// What the program says on standard error after a store that found the disk full.
constexpr std::string_view kDiskFullSaid =
    "saveeditor: cannot write to quorv2.sav: No space left on device; its backup quorv2.bak "
    "holds it as it was before";

// The terminal settings that the program changes while it runs are as before it started.
void ExpectSameTermios(const termios& now, const termios& before) {
    EXPECT_EQ(now.c_lflag & (ECHO | ICANON), before.c_lflag & (ECHO | ICANON));
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
}

// The address of the first report in `text`; "" when there is none.
std::string AddressIn(const std::string& text) {
    std::smatch match;
    return std::regex_search(text, match, kAddress) ? match[1].str() : "";
}

// The report line as it stands on one row of the screen.
std::string ReportLine(const std::string& message, const std::string& address) {
    return message + " in module DEDOVIV  at address " + address;
}

// The row showing `text`, 0 when none does.
int RowOf(const PtyTerminal& pty, const std::string& text) {
    for (int row = 1; row <= pty.Rows(); ++row)
        if (pty.Row(row).find(text) != std::string::npos) return row;
    return 0;
}

// The processor time the process has used, in clock ticks.
long CpuTicks(pid_t pid) {
    const std::string stat = testsupport::ReadText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields),
                                    std::istream_iterator<std::string>()};
    // After the command: state is field 3, utime 14 and stime 15.
    return std::stol(values.at(14 - 3)) + std::stol(values.at(15 - 3));
}

// The keys of the main menu that open nothing: each must redraw it and leave no byte of
// itself behind as a key of its own (the "A" of Up, the "1" and "5" of Ctrl+Left...).
struct Key {
    const char* name;
    const char* bytes;
};
constexpr Key kUnlistedKeys[] = {
    {"Up", "\x1B[A"},
    {"Up (application mode)", "\x1BOA"},
    {"Home", "\x1B[H"},
    {"Home (vt220)", "\x1B[1~"},
    {"F5", "\x1B[15~"},
    {"Ctrl+Left", "\x1B[1;5D"},
    {"Up (8-bit SS3)",
     "\x8F"
     "A"},
    {"Delete (8-bit CSI)",
     "\x9B"
     "3~"},
    {"Delete (8-bit CSI as UTF-8)",
     "\xC2\x9B"
     "3~"},
    {"Shift+End (rxvt)", "\x1B[8$"},
    {"Ctrl+Home (rxvt)", "\x1B[7^"},
    {"Alt+A",
     "\x1B"
     "a"},
    {"x", "x"},
    {"Enter", "\r"},
    {"Ctrl+C", "\x03"},
};

TEST(EndToEnd, MainMenuIsDrawnExactlyFromTheSaveFile) {
    for (const char* term : {"xterm-256color", "screen"}) {
        SCOPED_TRACE(term);
        Session session(PreparedSave(), WithTerm(term));
        PtyTerminal& pty = *session;
        ASSERT_TRUE(WaitForMainMenu(pty));
        EXPECT_EQ(ScreenDifferences(pty, kPreparedMenu, BrightByBold(term)), "") << pty.Screen();
        EXPECT_FALSE(pty.CursorVisible());
        EXPECT_EQ(session.SaveNow(), PreparedSave());  // loading writes nothing
        EXPECT_EQ(pty.ExitStatus(), -1);
    }
}

TEST(EndToEnd, ExitPromptStoresOnYesAndLeavesTheFileOnNo) {
    struct Case {
        const char* name;
        std::optional<Bytes> save;
        const char* keys;  // after "A"; the keys before the answer are ignored
        Bytes after;
    };
    const Case cases[] = {
        {"y", PreparedSave(), "y", PreparedSaveStored()},
        {"Y after ignored keys", PreparedSave(), "x\r\x1B[A5Y", PreparedSaveStored()},
        {"n", PreparedSave(), "n", PreparedSave()},
        {"N after ignored keys", PreparedSave(), "\x1B[15~aN", PreparedSave()},
        // A missing file is created empty; a store writes its sixteen bytes of zero.
        {"y on a new file", std::nullopt, "y", Bytes(143, 0)},
        {"n on a new file", std::nullopt, "n", Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(c.save);
        PtyTerminal& pty = *session;
        ASSERT_TRUE(WaitForMainMenu(pty));
        const termios running = pty.SlaveTermios();
        EXPECT_EQ(running.c_lflag & (ECHO | ICANON), 0U);
        pty.Send("A");
        ASSERT_TRUE(pty.WaitForText(27, kExitQuestion)) << pty.Screen();
        ASSERT_TRUE(pty.WaitQuiet());
        if (c.save) {
            EXPECT_EQ(ScreenDifferences(pty, WithExitPrompt(kPreparedMenu), false), "")
                << pty.Screen();
        }
        pty.Send(c.keys);
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 0);
        EXPECT_EQ(session.SaveNow(), c.after);
        ExpectSameTermios(pty.SlaveTermios(), pty.StartTermios());
        ExpectRestoredScreen(pty);
        EXPECT_EQ(pty.PendingInput(), 0U);
    }
}

TEST(EndToEnd, KeysTheMainMenuDoesNotListRedrawItAndOpenNothing) {
    for (const char* term : {"xterm-256color", "screen"}) {
        Session session(PreparedSave(), WithTerm(term));
        PtyTerminal& pty = *session;
        ASSERT_TRUE(WaitForMainMenu(pty));
        for (const Key& key : kUnlistedKeys) {
            SCOPED_TRACE(std::string(term) + ", " + key.name);
            pty.Send(key.bytes);
            ASSERT_TRUE(pty.WaitQuiet(200));  // longer than an escape sequence may wait
            EXPECT_EQ(ScreenDifferences(pty, kPreparedMenu, BrightByBold(term)), "")
                << pty.Screen();
            ASSERT_EQ(pty.ExitStatus(), -1);
        }
        // A real interrupt or quit signal stops nothing either.
        pty.Signal(SIGINT);
        pty.Signal(SIGQUIT);
        ASSERT_TRUE(pty.WaitQuiet(200));
        ASSERT_EQ(pty.ExitStatus(), -1);
        pty.Send("A");
        ASSERT_TRUE(pty.WaitForText(27, kExitQuestion)) << pty.Screen();
        pty.Send("n");
        ASSERT_TRUE(pty.WaitExit());
        EXPECT_EQ(pty.ExitStatus(), 0);
        EXPECT_EQ(session.SaveNow(), PreparedSave());
    }
}

TEST(EndToEnd, ATerminalThatCannotShowTheScreenEndsTheProgramWithTheReport) {
    struct Case {
        const char* name;
        PtyOptions options;
    };
    const Case cases[] = {
        {"79 columns", Sized(30, 79)},
        {"29 rows", Sized(29, 80)},
        {"no colours", WithTerm("vt100")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(std::nullopt, c.options);
        PtyTerminal& pty = *session;
        // Typed before the report: thrown away, so it does not end the key wait.
        pty.Send("zz");
        ASSERT_TRUE(pty.WaitForText(kHitAnyKey)) << pty.Screen();
        const std::string address = AddressIn(pty.Screen());
        ASSERT_NE(address, "") << pty.Screen();
        const int reportRow = RowOf(pty, ReportLine("Illegal function call", address));
        ASSERT_GT(reportRow, 0) << pty.Screen();
        EXPECT_EQ(pty.Row(reportRow).find("Illegal"), 0U);
        EXPECT_EQ(RowOf(pty, kHitAnyKey), reportRow + 2) << pty.Screen();
        EXPECT_EQ(pty.Row(reportRow + 2).find(kHitAnyKey), 0U);

        // Past the pause, the program still waits for its key.
        ASSERT_TRUE(pty.WaitQuiet(600));
        EXPECT_EQ(pty.ExitStatus(), -1);
        pty.Send("\x1B[A");
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 5);
        // The whole arrow was taken, nothing of it echoed, and the terminal never changed.
        EXPECT_EQ(pty.PendingInput(), 0U);
        EXPECT_EQ(pty.Screen().find("[A"), std::string::npos) << pty.Screen();
        ExpectSameTermios(pty.SlaveTermios(), pty.StartTermios());
        EXPECT_FALSE(testsupport::Exists(session.SavePath()));
        // The report stays readable after the end.
        EXPECT_NE(RowOf(pty, ReportLine("Illegal function call", address)), 0) << pty.Screen();
    }
}

TEST(EndToEnd, AFailingStoreIsReportedOverTheScreenUntilAKey) {
    Session session(std::nullopt, {}, true);
    PtyTerminal& pty = *session;
    ASSERT_TRUE(WaitForMainMenu(pty));
    pty.Send("Ay");
    ASSERT_TRUE(pty.WaitForText(kHitAnyKey)) << pty.Screen();
    ASSERT_TRUE(pty.WaitQuiet(600));
    const std::string address = AddressIn(pty.Screen());
    ASSERT_NE(address, "") << pty.Screen();
    // The report stands at the Console's cursor, the line below the prompt; the line end
    // before the key prompt, on the bottom row, scrolls the whole screen up by one.
    std::vector<Text> expected;
    for (const Text& t : WithExitPrompt(kPreparedMenu)) {
        if (t.row > 1) expected.push_back({t.row - 1, t.column, t.text, t.colour});
    }
    for (Text& t : expected) {
        // The new empty file reads as zeros: every count 0, every slot Hero.
        if (t.row == 2 || t.row == 4 || t.row == 6 || t.row == 8) {
            if (t.column == 5) t.text = t.text.substr(0, 21) + " 0 ";
            if (t.column == 45) t.text = t.text.substr(0, 16) + "Hero";
        }
    }
    const int reportRow = RowOf(pty, ReportLine("Disk full", address));
    ASSERT_EQ(reportRow, 28) << pty.Screen();
    EXPECT_EQ(pty.Row(29), std::string(80, ' '));
    EXPECT_EQ(pty.Row(30).find(kHitAnyKey), 0U) << pty.Screen();
    // The menu and the prompt above the report, as they were; the report and the key
    // prompt are in the terminal's own colours.
    EXPECT_EQ(ScreenDifferences(pty, expected, false, reportRow - 1), "") << pty.Screen();
    EXPECT_EQ(pty.ExitStatus(), -1);

    pty.Send("q");
    ASSERT_TRUE(pty.WaitExit());
    EXPECT_EQ(pty.ExitStatus(), 61);
    ExpectSameTermios(pty.SlaveTermios(), pty.StartTermios());
    ExpectRestoredScreen(pty, kDiskFullSaid);
    EXPECT_EQ(pty.PendingInput(), 0U);
}

// Keys from a file, the screen on the terminal: no prompt holds the report, so it is
// written again once the terminal is given back, where it stays readable.
TEST(EndToEnd, WithKeysFromAFileTheReportOutlastsTheScreen) {
    TempDir keys;
    testsupport::WriteBytes(keys.File("keys"), {'A', 'y'});
    PtyOptions options;
    options.stdinPath = keys.File("keys");
    Session session(std::nullopt, options, true);
    PtyTerminal& pty = *session;
    ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
    EXPECT_EQ(pty.ExitStatus(), 61);
    const std::string address = AddressIn(pty.Screen());
    ASSERT_NE(address, "") << pty.Screen();
    EXPECT_EQ(RowOf(pty, ReportLine("Disk full", address)), 2) << pty.Screen();
    EXPECT_EQ(pty.Screen().find(kHitAnyKey), std::string::npos) << pty.Screen();
    EXPECT_TRUE(pty.CursorVisible());
    ExpectSameTermios(pty.SlaveTermios(), pty.StartTermios());
}

TEST(EndToEnd, WithStandardOutputRedirectedTheTextGoesThereAndTheScreenToTheTerminal) {
    struct Case {
        const char* name;
        bool failingStore;  // on a new file; otherwise the prepared file
        const char* answer;
        int status;
        const char* report;  // the message of the report the stream ends in; "" = none
    };
    const Case cases[] = {
        {"n", false, "n", 0, ""},
        {"failing store", true, "y", 61, "Disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir outDir;
        PtyOptions options;
        options.stdoutPath = outDir.File("out.txt");
        const bool prepared = !c.failingStore;
        Session session(prepared ? std::optional<Bytes>(PreparedSave()) : std::nullopt, options,
                        c.failingStore);
        PtyTerminal& pty = *session;
        // The terminal is taken over, though nothing is printed on it.
        ASSERT_TRUE(pty.WaitQuiet(300));
        EXPECT_FALSE(pty.CursorVisible());
        EXPECT_EQ(pty.SlaveTermios().c_lflag & (ECHO | ICANON), 0U);
        EXPECT_EQ(pty.BackgroundAt(1, 1), 0);
        EXPECT_EQ(pty.Screen().find("select"), std::string::npos) << pty.Screen();

        pty.Send("A");
        pty.Send(c.answer);
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();  // no key wait after a report
        EXPECT_EQ(pty.ExitStatus(), c.status);
        ExpectSameTermios(pty.SlaveTermios(), pty.StartTermios());
        ExpectRestoredScreen(pty, c.failingStore ? kDiskFullSaid : "");
        if (prepared) {
            EXPECT_EQ(session.SaveNow(), PreparedSave());
        }

        const std::string out = testsupport::ReadText(options.stdoutPath);
        std::string expected = prepared ? kPreparedMenuStream : "";
        if (!prepared) {
            expected = kPreparedMenuStream;
            for (const char* from : {"    3 ", "    15 ", "    15 "})
                expected.replace(expected.find(from), std::string(from).size(), "    0 ");
            for (const char* from : {"ZoLD!", "Kyle", "ZoLD!"})
                expected.replace(expected.find(from), std::string(from).size(), "Hero");
        }
        expected += std::string(kExitQuestion) + "\r\n";
        if (*c.report != '\0') expected += "\r\n" + ReportLine(c.report, AddressIn(out)) + "\r\n";
        EXPECT_EQ(out, expected);
        if (*c.report != '\0') {
            EXPECT_NE(AddressIn(out), "");
        }
    }
}

TEST(EndToEnd, TheAddressNamesTheFailingCall) {
    // Each run reports with standard output redirected, so none waits for a key.
    auto addressOf = [](std::optional<PtyOptions> size, bool failingStore) {
        TempDir outDir;
        PtyOptions options = size.value_or(PtyOptions{});
        options.stdoutPath = outDir.File("out.txt");
        Session session(std::nullopt, options, failingStore);
        if (!size) session->Send("Ay");
        EXPECT_TRUE(session->WaitExit());
        return AddressIn(testsupport::ReadText(options.stdoutPath));
    };
    const std::string storeFirst = addressOf(std::nullopt, true);
    const std::string storeAgain = addressOf(std::nullopt, true);
    const std::string startUp = addressOf(Sized(30, 79), false);
    ASSERT_NE(storeFirst, "");
    ASSERT_NE(startUp, "");
    EXPECT_EQ(storeFirst, storeAgain);
    EXPECT_NE(storeFirst, startUp);
}

// Every signal whose default would end the process without a fault: the hang-up, the
// termination, the user and timer signals and the real-time ones.
const int kEndSignals[] = {SIGHUP, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,  SIGVTALRM, SIGPROF,
                           SIGIO,  SIGXCPU, SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
// The faults, and an abort.
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

TEST(EndToEnd, EveryEndSignalEndsTheProgramWithoutStoring) {
    for (int sig : kEndSignals) {
        SCOPED_TRACE(strsignal(sig));
        Session session(PreparedSave());
        PtyTerminal& pty = *session;
        ASSERT_TRUE(WaitForMainMenu(pty));
        pty.Signal(sig);
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 128 + sig);
        EXPECT_EQ(session.SaveNow(), PreparedSave());
        ExpectSameTermios(pty.SlaveTermios(), pty.StartTermios());
        ExpectRestoredScreen(pty);
    }
}

TEST(EndToEnd, HangUpAndTerminationEndTheProgramWithoutStoring) {
    // The signal comes once the keys have shown their effect; a change under way is lost.
    struct Case {
        const char* name;
        const char* keys;  // typed once the main menu shows
        int row;           // where they show
        const char* shown;
        int signal;
    };
    const Case cases[] = {
        {"hang-up in the main menu", "", 18, "select a option (1-A)", SIGHUP},
        {"termination in the main menu", "", 18, "select a option (1-A)", SIGTERM},
        // The store would follow the answer.
        {"termination in the exit prompt", "A", 27, kExitQuestion, SIGTERM},
        {"hang-up in an item edit", "1>>", 3, "1. Large Potions :    5 ", SIGHUP},
        {"hang-up in a level edit", "98<<", 22, "ZoLD!'z new lvl =  14 ", SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(PreparedSave());
        PtyTerminal& pty = *session;
        ASSERT_TRUE(WaitForMainMenu(pty));
        pty.Send(c.keys);
        ASSERT_TRUE(pty.WaitForText(c.row, c.shown)) << pty.Screen();
        pty.Signal(c.signal);
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 128 + c.signal);
        EXPECT_EQ(session.SaveNow(), PreparedSave());
        ExpectSameTermios(pty.SlaveTermios(), pty.StartTermios());
        ExpectRestoredScreen(pty);
    }
}

// A crash signal sent from outside stands in for a fault of the program's own: the save is
// left as it was and the process ends by the signal itself, as it would have without the
// handler.
PtyOptions WithoutSanitizerHandlers() {
    // A sanitized build's own handlers would report the signal and exit with status 1; the
    // program as shipped finds the default actions.
    const char* options = std::getenv("ASAN_OPTIONS");
    PtyOptions pty;
    pty.extraEnv = {"ASAN_OPTIONS=" + std::string(options == nullptr ? "" : options) +
                    ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"
                    ":handle_abort=0:handle_sigtrap=0"};
    return pty;
}

TEST(EndToEnd, ACrashSignalEndsTheProcessByItselfAndLeavesTheSave) {
    for (int sig : kCrashSignals) {
        SCOPED_TRACE(strsignal(sig));
        Session session(PreparedSave(), WithoutSanitizerHandlers());
        PtyTerminal& pty = *session;
        ASSERT_TRUE(WaitForMainMenu(pty));
        pty.Send("1>");  // a change in memory, never stored
        ASSERT_TRUE(pty.WaitForText(3, "1. Large Potions :    4 ")) << pty.Screen();
        pty.Signal(sig);
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 128 + sig);
        EXPECT_EQ(session.SaveNow(), PreparedSave());
    }
}

// The display is given back from the crash signal's handler, before the process ends.
TEST(EndToEnd, ACrashSignalGivesTheTerminalBack) {
    for (int sig : kCrashSignals) {
        SCOPED_TRACE(strsignal(sig));
        Session session(PreparedSave(), WithoutSanitizerHandlers());
        PtyTerminal& pty = *session;
        ASSERT_TRUE(WaitForMainMenu(pty));
        ASSERT_TRUE(pty.AltScreen());
        pty.Signal(sig);
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_FALSE(pty.AltScreen());
        EXPECT_TRUE(pty.CursorVisible());
        ExpectSameTermios(pty.SlaveTermios(), pty.StartTermios());
    }
}

TEST(EndToEnd, ClosingTheTerminalEndsTheProgramWithoutStoring) {
    for (bool inPrompt : {false, true}) {
        SCOPED_TRACE(inPrompt ? "exit prompt" : "main menu");
        Session session(PreparedSave());
        PtyTerminal& pty = *session;
        ASSERT_TRUE(WaitForMainMenu(pty));
        if (inPrompt) {
            pty.Send("A");
            ASSERT_TRUE(pty.WaitForText(27, kExitQuestion));
        }
        pty.CloseMaster();
        ASSERT_TRUE(pty.WaitExit());
        // Either the hang-up signal or the terminal's end of input comes first.
        EXPECT_TRUE(pty.ExitStatus() == 128 + SIGHUP || pty.ExitStatus() == 0) << pty.ExitStatus();
        EXPECT_EQ(session.SaveNow(), PreparedSave());
    }
}

TEST(EndToEnd, AResizeStormWhileKeysArriveEndsWithTheWholeMenu) {
    Session session(PreparedSave());
    PtyTerminal& pty = *session;
    ASSERT_TRUE(WaitForMainMenu(pty));
    const std::pair<int, int> sizes[] = {{24, 80}, {30, 60}, {10, 20}, {40, 132}, {29, 79}};
    for (int round = 0; round < 40; ++round) {
        const auto [rows, columns] = sizes[round % 5];
        pty.Resize(rows, columns);
        pty.Send(round % 2 == 0 ? "x" : "\x1B[B");
        pty.WaitQuiet(5, 50);
        if (round % 4 == 0) pty.Resize(30, 80);
    }
    pty.Resize(30, 80);
    // No key needed: growing back is enough for the whole menu to show again.
    ASSERT_TRUE(WaitForMainMenu(pty));
    EXPECT_EQ(ScreenDifferences(pty, kPreparedMenu, false), "") << pty.Screen();
    ASSERT_EQ(pty.ExitStatus(), -1);

    pty.Send("An");
    ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
    EXPECT_EQ(pty.ExitStatus(), 0);
    EXPECT_EQ(session.SaveNow(), PreparedSave());
    ExpectSameTermios(pty.SlaveTermios(), pty.StartTermios());
}

TEST(EndToEnd, AfterEachResizeWhatFitsIsShownAndTheRestIsBlack) {
    // One session through the sizes in turn, with no key between them.
    struct Case {
        const char* name;
        int rows;
        int columns;
    };
    const Case cases[] = {
        {"fewer columns", 30, 60},
        {"fewer rows", 24, 80},
        {"smaller both ways", 10, 20},
        {"larger: the grid at the top left", 35, 100},
        {"the grid's own size again", 30, 80},
    };
    Session session(PreparedSave());
    PtyTerminal& pty = *session;
    ASSERT_TRUE(WaitForMainMenu(pty));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pty.Resize(c.rows, c.columns);
        ASSERT_TRUE(pty.WaitQuiet());
        EXPECT_EQ(ScreenDifferences(pty, kPreparedMenu, false, c.rows), "") << pty.Screen();
        ASSERT_EQ(pty.ExitStatus(), -1);
    }
    pty.Send("An");
    ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
    EXPECT_EQ(pty.ExitStatus(), 0);
}

TEST(EndToEnd, AThousandKeysAtOnceAreAllTaken) {
    Session session(PreparedSave());
    PtyTerminal& pty = *session;
    ASSERT_TRUE(WaitForMainMenu(pty));
    std::string burst;
    for (std::size_t i = 0; i < 1000; ++i)
        burst += kUnlistedKeys[i % std::size(kUnlistedKeys)].bytes;
    // Had a byte of them been lost or split off, "A" or "n" would go astray.
    pty.Send(burst + "An");
    ASSERT_TRUE(pty.WaitExit(testsupport::kExitTimeoutMs * 2)) << pty.Screen();
    EXPECT_EQ(pty.ExitStatus(), 0);
    EXPECT_EQ(session.SaveNow(), PreparedSave());
    ExpectRestoredScreen(pty);
}

TEST(EndToEnd, WaitingForAKeyUsesNoProcessorTime) {
    struct Case {
        const char* name;
        PtyOptions options;
        const char* keys;
    };
    const Case cases[] = {
        {"main menu", {}, ""},
        {"exit prompt", {}, "A"},
        {"after a lone Escape", {}, "\x1B"},
        {"key wait after a report", Sized(30, 79), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(PreparedSave(), c.options);
        PtyTerminal& pty = *session;
        ASSERT_TRUE(pty.WaitQuiet(400));
        pty.Send(c.keys);
        ASSERT_TRUE(pty.WaitQuiet(400));
        const long before = CpuTicks(pty.Pid());
        pty.WaitQuiet(1500, 1500);
        const long used = CpuTicks(pty.Pid()) - before;
        EXPECT_LT(used, 20) << "ticks in 1.5 s of waiting";
        EXPECT_EQ(pty.ExitStatus(), -1);
    }
}

// A terminal the editor cannot use: after the report and its key, one line on standard
// error says why, in words, once the terminal is given back.
TEST(EndToEnd, ATerminalItCannotUseIsNamedInWords) {
    struct Case {
        const char* name;
        int rows;
        std::string term;
        std::string said;
    };
    const Case cases[] = {
        {"80x24", 24, "xterm-256color",
         "saveeditor: the terminal is 80x24; the editor needs at least 80x30 (or try --window)"},
        {"no colours", 30, "vt100",
         "saveeditor: TERM=vt100 has 0 colours; the editor needs at least 8 (or try --window)"},
        {"no entry", 30, "no-such-terminal",
         "saveeditor: TERM=no-such-terminal has no usable terminfo entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PtyOptions options;
        options.workingDirectory = dir.path;
        options.rows = c.rows;
        options.term = c.term;
        PtyTerminal pty(SAVEEDITOR_BINARY, {}, options);
        ASSERT_TRUE(pty.WaitForText(kHitAnyKey)) << pty.Screen();
        ASSERT_TRUE(pty.WaitQuiet(600));
        pty.Send("q");
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 5);
        std::string rows;  // the screen's rows one after the other, as a long line wraps
        for (int row = 1; row <= pty.Rows(); ++row)
            rows += pty.Row(row);
        EXPECT_NE(rows.find(c.said), std::string::npos) << pty.Screen();
        EXPECT_FALSE(testsupport::Exists(dir.File("quorv2.sav"))) << "the save is not opened";
    }
}

}  // namespace
