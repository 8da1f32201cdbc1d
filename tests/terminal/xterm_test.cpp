// The program in a real terminal emulator: xterm on a virtual X server (Xvfb), with the 8x16
// font, so that its 80x30 cells are the 640x480 pixels of the original display. Screenshots
// of the main menu and of an item editor are compared pixel by pixel with the screens the
// editor draws (tests/support/scripted_run.h) in the StandardPalette; after the end, xterm
// itself is asked for its meta mode and its palette. A palette and a background of the user's
// own, set before the program, are there again after it, also after a crash; while it runs,
// xterm's inner border is black.
//
// The keys come through a FIFO on standard input (each byte a key, as with redirected
// input), so that nothing has to type into the window; the screen is xterm's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/grid.h"
#include "tests/support/scripted_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_limits.h"
#include "tests/support/x_server.h"

namespace {

using console::Rgb;
using testsupport::RgbImage;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kWaitMs = 10000;

// Starts `argv` (its program searched in PATH) with `display` as DISPLAY.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& display) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// The exit status of `pid`, or -1 when it has not ended within `ms` (it is then killed).
int Reap(pid_t pid, int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int LargestChannelDifference(Rgb a, Rgb b) {
    return std::max(
        {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

std::string Text(Rgb colour) {
    return "(" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
           std::to_string(colour.blue) + ")";
}

// How far the colours shown may be from the StandardPalette; -1: not compared (a terminal
// of 8 colours shows its own).
struct Case {
    const char* term;
    bool metaSendsEscape;  // xterm's own setting before the program runs
    int tolerance;
    const char* why;
};

// Compares the 80x30 cells of `picture` with `grid`: every blank cell one black, every
// character in one colour for each of the grid's colours, the StandardPalette's within
// the tolerance, each visible on black and dark grey distinct from bright white. Returns
// the differences, empty when there are none.
std::string Differences(const RgbImage& picture, const console::Grid& grid, const Case& c) {
    std::ostringstream out;
    if (picture.width < console::kColumns * kCellWidth ||
        picture.height < console::kRows * kCellHeight)
        return "screenshot too small";
    const Rgb black = picture.At(0, 0);
    if (LargestChannelDifference(black, console::kStandardPalette[0]) > std::max(c.tolerance, 0))
        out << "background " << Text(black) << "\n";
    std::map<int, Rgb> shown;  // each colour of the grid as it shows
    int wrong = 0;
    for (int row = 0; row < console::kRows; ++row) {
        for (int column = 0; column < console::kColumns; ++column) {
            const console::Cell cell =
                grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
            std::vector<Rgb> others;
            for (int y = row * kCellHeight; y < (row + 1) * kCellHeight; ++y)
                for (int x = column * kCellWidth; x < (column + 1) * kCellWidth; ++x)
                    if (const Rgb pixel = picture.At(x, y);
                        pixel != black &&
                        std::find(others.begin(), others.end(), pixel) == others.end())
                        others.push_back(pixel);
            std::string problem;
            if (cell.character == ' ' && !others.empty()) {
                problem = "a blank shows " + Text(others[0]);
            } else if (cell.character != ' ' && others.size() != 1) {
                problem = std::to_string(others.size()) + " colours in '" +
                          std::string(1, cell.character) + "'";
            } else if (cell.character != ' ') {
                const auto [at, first] = shown.emplace(cell.colour, others[0]);
                if (!first && at->second != others[0])
                    problem = "colour " + std::to_string(cell.colour) + " shows as " +
                              Text(others[0]) + " and " + Text(at->second);
            }
            if (!problem.empty() && ++wrong <= 10)
                out << "row " << row + 1 << " column " << column + 1 << ": " << problem << "\n";
        }
    }
    if (wrong > 10) out << "... " << wrong - 10 << " more cells\n";
    for (const auto& [colour, rgb] : shown) {
        const Rgb standard = console::kStandardPalette[static_cast<std::size_t>(colour)];
        if (c.tolerance >= 0 && LargestChannelDifference(rgb, standard) > c.tolerance)
            out << "colour " << colour << " shows as " << Text(rgb) << ", not " << Text(standard)
                << "\n";
        if (LargestChannelDifference(rgb, black) < 64)
            out << "colour " << colour << " " << Text(rgb) << " hardly shows on black\n";
    }
    if (shown.count(8) != 0 && shown.count(15) != 0 &&
        LargestChannelDifference(shown[8], shown[15]) < 48)
        out << "dark grey " << Text(shown[8]) << " looks like bright white " << Text(shown[15])
            << "\n";
    return out.str();
}

class Xterm : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (const char* program : {"Xvfb", "xterm"})
            if (!testsupport::OnPath(program)) {
                missing_ = std::string(program) + " is not installed (scripts/deps --test)";
                return;
            }
        server_ = std::make_unique<testsupport::XServer>("640x480x24");
        if (server_->Display().empty()) missing_ = server_->Problem();
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        if (!missing_.empty()) GTEST_SKIP() << missing_;
    }

    // Takes screenshots until one matches `grid`; the differences of the last one otherwise.
    static std::string AwaitScreen(const console::Grid& grid, const Case& c) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        std::string differences;
        do {
            const std::optional<RgbImage> screen = server_->Screenshot();
            differences = screen ? Differences(*screen, grid, c) : "no screenshot";
            if (differences.empty()) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < deadline);
        return differences;
    }

    static inline std::string missing_;
    static inline std::unique_ptr<testsupport::XServer> server_;
};

TEST_F(Xterm, MenuAndItemEditorShowTheStandardPaletteAndTheTerminalComesBackAsFound) {
    const Case cases[] = {
        {"xterm-direct", true, 1, "direct colour: the palette itself, black with a green of 1"},
        {"xterm-16color", false, 0, "the palette loaded into xterm's own"},
        {"xterm-256color", true, 10, "the nearest of the fixed 256 colours"},
        {"xterm", false, 0, "8 colours in the entry; xterm answers for 16 slots: loaded"},
    };
    // The screens as the editor draws them, on an empty save as in the runs below.
    TempDir expectedDir;
    const console::Grid menu = testsupport::RunScripted(expectedDir.path, "").program->console.grid;
    TempDir itemDir;
    const console::Grid item = testsupport::RunScripted(itemDir.path, "1>>").program->console.grid;

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + ": " + c.why);
        TempDir dir;
        const std::string keys = dir.File("keys");
        ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
        // The shell in the window: the editor, then xterm's answers to two questions read
        // back in raw mode, its meta mode (DECRQM) and its palette entry 4 (OSC 4).
        const std::string script =
            "cd '" + dir.path + "' && unset COLORTERM LINES COLUMNS && '" + SAVEEDITOR_BINARY +
            "' < keys; echo $? > status; stty raw -echo min 0 time 20; "
            "printf '\\033[?1036$p'; dd bs=64 count=1 2>/dev/null > meta; "
            "printf '\\033]4;4;?\\007'; dd bs=64 count=1 2>/dev/null > palette";
        const pid_t xterm =
            Spawn({"xterm", "-tn", c.term, "-fn", "8x16", "-geometry", "80x30+0+0", "-b", "0",
                   "-bw", "0", "-xrm",
                   std::string("XTerm*metaSendsEscape: ") + (c.metaSendsEscape ? "true" : "false"),
                   // Bold in its colour alone: drawn twice, a glyph would reach into the next
                   // cell by one pixel.
                   "-xrm", "XTerm*boldMode: false", "-e", "/bin/sh", "-c", script},
                  server_->Display());
        // Open for reading too, so that this does not wait for the editor.
        const int keyFd = open(keys.c_str(), O_RDWR);
        ASSERT_GE(keyFd, 0);

        EXPECT_EQ(AwaitScreen(menu, c), "");
        ASSERT_EQ(write(keyFd, "1>>", 3), 3);
        EXPECT_EQ(AwaitScreen(item, c), "");
        ASSERT_EQ(write(keyFd, " An", 3), 3);
        close(keyFd);
        EXPECT_EQ(Reap(xterm, testsupport::kExitTimeoutMs), 0);

        EXPECT_EQ(FileText(dir.File("status")), "0\n");
        EXPECT_EQ(FileText(dir.File("meta")),
                  std::string("\x1B[?1036;") + (c.metaSendsEscape ? "1" : "2") + "$y");
        // xterm's own blue, whatever was loaded meanwhile.
        EXPECT_EQ(FileText(dir.File("palette")), "\x1B]4;4;rgb:0000/0000/eeee\x07");
    }
}

// The user's own colours, set by OSC 4 and OSC 11 as a theme script sets them: while the
// program runs the inner border is black, and after it (also after the program has died of
// a crash) xterm's palette and background are the user's again, not xterm's defaults.
TEST_F(Xterm, TheUsersColoursComeBackAndTheBorderIsBlackMeanwhile) {
    struct UserCase {
        const char* term;
        bool crash;
        const char* why;
    };
    const UserCase cases[] = {
        {"xterm-16color", false, "loaded by the entry's initc"},
        {"xterm", false, "loaded because xterm answered for 16 slots"},
        {"xterm-256color", false, "no palette loaded: only the background"},
        {"xterm-16color", true, "after a crash, from the bytes prepared at the start"},
    };
    constexpr int kBorder = 8;
    // Room for the window with its border on both sides.
    testsupport::XServer server("800x600x24");
    ASSERT_FALSE(server.Display().empty()) << server.Problem();
    const Rgb theme{0xf0, 0xf0, 0xe0};  // a light theme's background
    // The colours of the border's pixels, each once.
    const auto borderColours = [&]() -> std::vector<Rgb> {
        const std::optional<RgbImage> screen = server.Screenshot();
        std::vector<Rgb> colours;
        if (!screen) return colours;
        const int width = console::kColumns * kCellWidth + 2 * kBorder;
        const int height = console::kRows * kCellHeight + 2 * kBorder;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool border =
                    x < kBorder || y < kBorder || x >= width - kBorder || y >= height - kBorder;
                const Rgb pixel = screen->At(x, y);
                if (border && std::find(colours.begin(), colours.end(), pixel) == colours.end())
                    colours.push_back(pixel);
            }
        return colours;
    };
    const auto awaitBorder = [&](Rgb colour) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        std::vector<Rgb> colours;
        do {
            colours = borderColours();
            if (colours == std::vector<Rgb>{colour}) return std::string();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < deadline);
        std::string shown;
        for (const Rgb& c : colours)
            shown += Text(c) + " ";
        return "the border shows " + shown + "instead of " + Text(colour);
    };

    for (const UserCase& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.crash ? ", crash" : "") + ": " + c.why);
        TempDir dir;
        const std::string keys = dir.File("keys");
        const std::string hold = dir.File("hold");
        ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
        // The user's theme: two palette entries and the background; then the program (or
        // the crash helper in the background, its pid written down), then xterm's answers
        // for those entries and the background, and a wait on `hold` so that the window stays.
        const std::string program =
            c.crash ? "'" + std::string(TERMINAL_CRASH_HELPER) + "' & echo $! > pid; wait"
                    : "'" + std::string(SAVEEDITOR_BINARY) + "' < keys";
        const std::string script =
            "cd '" + dir.path +
            "' && unset COLORTERM LINES COLUMNS; "
            "printf '\\033]4;1;#cc6666\\033\\\\\\033]4;12;#81a2be\\033\\\\'; " +
            program +
            "; stty raw -echo min 0 time 20; "
            "printf '\\033]4;1;?\\007'; dd bs=64 count=1 2>/dev/null > red; "
            "printf '\\033]4;12;?\\007'; dd bs=64 count=1 2>/dev/null > blue; "
            "printf '\\033]11;?\\007'; dd bs=64 count=1 2>/dev/null > background; "
            "echo done > finished; cat hold > /dev/null";
        const pid_t xterm = Spawn({"xterm", "-tn", c.term, "-fn", "8x16", "-geometry", "80x30+0+0",
                                   "-b", std::to_string(kBorder), "-bw", "0", "-bg", "#f0f0e0",
                                   "-fg", "#303030", "-e", "/bin/sh", "-c", script},
                                  server.Display());
        const int keyFd = open(keys.c_str(), O_RDWR);
        const int holdFd = open(hold.c_str(), O_RDWR);
        ASSERT_GE(keyFd, 0);
        ASSERT_GE(holdFd, 0);

        EXPECT_EQ(awaitBorder(Rgb{0, 0, 0}), "") << "while the program runs";
        if (c.crash) {
            pid_t helper = 0;
            std::istringstream(FileText(dir.File("pid"))) >> helper;
            ASSERT_GT(helper, 0);
            kill(helper, SIGSEGV);
        } else {
            ASSERT_EQ(write(keyFd, "An", 2), 2);
        }
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (FileText(dir.File("finished")).empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(awaitBorder(theme), "") << "after the program";
        close(holdFd);
        close(keyFd);
        EXPECT_EQ(Reap(xterm, testsupport::kExitTimeoutMs), 0);

        EXPECT_EQ(FileText(dir.File("red")), "\x1B]4;1;rgb:cccc/6666/6666\x07");
        EXPECT_EQ(FileText(dir.File("blue")), "\x1B]4;12;rgb:8181/a2a2/bebe\x07");
        EXPECT_EQ(FileText(dir.File("background")), "\x1B]11;rgb:f0f0/f0f0/e0e0\x07");
    }
}

}  // namespace
