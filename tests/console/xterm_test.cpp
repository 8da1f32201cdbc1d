// The program in a real terminal emulator: xterm on a virtual X server (Xvfb), with the 8x16
// font, so that its 80x30 cells are the 640x480 pixels of the original display. Screenshots
// of the main menu and of an item editor are compared pixel by pixel with the screens the
// editor draws (tests/support/scripted_run.h) in the StandardPalette; after the end, xterm
// itself is asked for its meta mode and its palette.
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
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/grid.h"
#include "tests/support/scripted_run.h"
#include "tests/support/temp_dir.h"

namespace {

using console::Rgb;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kWaitMs = 10000;

bool Executable(const char* path) {
    return access(path, X_OK) == 0;
}

// Starts `argv` with `display` as DISPLAY; with `readyFd` >= 0 that descriptor is handed to
// the child as descriptor 3.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& display, int readyFd = -1) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        if (readyFd >= 0) dup2(readyFd, 3);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(args[0], args.data());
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

// A screenshot in XWD form (as xwd writes it: a big-endian header, then the pixels).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const std::uint32_t top = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

Picture ParseXwd(const std::string& bytes) {
    auto field = [&](std::size_t index) { return BigEndian(bytes, index * 4); };
    const std::uint32_t headerSize = field(0);
    const std::uint32_t width = field(4);
    const std::uint32_t height = field(5);
    const std::uint32_t byteOrder = field(7);  // 0: least significant byte first
    const std::uint32_t bitsPerPixel = field(11);
    const std::uint32_t bytesPerLine = field(12);
    const std::uint32_t redMask = field(14);
    const std::uint32_t greenMask = field(15);
    const std::uint32_t blueMask = field(16);
    const std::uint32_t colours = field(19);
    if (bitsPerPixel != 32 && bitsPerPixel != 24) throw std::runtime_error("unexpected XWD depth");
    const std::size_t start = headerSize + colours * 12;
    const std::size_t pixelBytes = bitsPerPixel / 8;
    if (bytes.size() < start + static_cast<std::size_t>(bytesPerLine) * height)
        throw std::runtime_error("short XWD file");
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = start + y * bytesPerLine + x * pixelBytes;
            std::uint32_t pixel = 0;
            for (std::size_t i = 0; i < pixelBytes; ++i) {
                const auto byte = static_cast<unsigned char>(bytes[at + i]);
                pixel |= byteOrder == 0 ? std::uint32_t{byte} << (8 * i)
                                        : std::uint32_t{byte} << (8 * (pixelBytes - 1 - i));
            }
            picture.pixels.push_back(
                {Channel(pixel, redMask), Channel(pixel, greenMask), Channel(pixel, blueMask)});
        }
    }
    return picture;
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
std::string Differences(const Picture& picture, const console::Grid& grid, const Case& c) {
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
        for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xterm", "/usr/bin/xwd"})
            if (!Executable(program)) {
                missing_ = std::string(program) + " is not installed (scripts/deps --test)";
                return;
            }
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
        server_ = Spawn(
            {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
            "", ready[1]);
        close(ready[1]);
        std::string number;
        char byte = 0;
        while (read(ready[0], &byte, 1) == 1 && byte != '\n')
            number += byte;
        close(ready[0]);
        if (number.empty()) {
            missing_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + number;
    }
    static void TearDownTestSuite() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            Reap(server_, 5000);
        }
    }
    void SetUp() override {
        if (!missing_.empty()) GTEST_SKIP() << missing_;
    }

    static Picture Screenshot(const std::string& path) {
        const pid_t xwd = Spawn({"/usr/bin/xwd", "-root", "-silent", "-out", path}, display_);
        if (Reap(xwd, kWaitMs) != 0) throw std::runtime_error("xwd failed");
        return ParseXwd(FileText(path));
    }

    // Takes screenshots until one matches `grid`; the differences of the last one otherwise.
    static std::string AwaitScreen(const std::string& path, const console::Grid& grid,
                                   const Case& c) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        std::string differences;
        do {
            differences = Differences(Screenshot(path), grid, c);
            if (differences.empty()) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < deadline);
        return differences;
    }

    static inline std::string missing_;
    static inline std::string display_;
    static inline pid_t server_ = -1;
};

TEST_F(Xterm, MenuAndItemEditorShowTheStandardPaletteAndTheTerminalComesBackAsFound) {
    const Case cases[] = {
        {"xterm-direct", true, 1, "direct colour: the palette itself, black with a green of 1"},
        {"xterm-16color", false, 0, "the palette loaded into xterm's own"},
        {"xterm-256color", true, 10, "the nearest of the fixed 256 colours"},
        {"xterm", false, -1, "8 colours: xterm's own, grey faint, white bold"},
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
            Spawn({"/usr/bin/xterm", "-tn", c.term, "-fn", "8x16", "-geometry", "80x30+0+0", "-b",
                   "0", "-bw", "0", "-xrm",
                   std::string("XTerm*metaSendsEscape: ") + (c.metaSendsEscape ? "true" : "false"),
                   // Bold in its colour alone: drawn twice, a glyph would reach into the next
                   // cell by one pixel.
                   "-xrm", "XTerm*boldMode: false", "-e", "/bin/sh", "-c", script},
                  display_);
        // Open for reading too, so that this does not wait for the editor.
        const int keyFd = open(keys.c_str(), O_RDWR);
        ASSERT_GE(keyFd, 0);

        EXPECT_EQ(AwaitScreen(dir.File("menu.xwd"), menu, c), "");
        ASSERT_EQ(write(keyFd, "1>>", 3), 3);
        EXPECT_EQ(AwaitScreen(dir.File("item.xwd"), item, c), "");
        ASSERT_EQ(write(keyFd, " An", 3), 3);
        close(keyFd);
        EXPECT_EQ(Reap(xterm, kWaitMs), 0);

        EXPECT_EQ(FileText(dir.File("status")), "0\n");
        EXPECT_EQ(FileText(dir.File("meta")),
                  std::string("\x1B[?1036;") + (c.metaSendsEscape ? "1" : "2") + "$y");
        // xterm's own blue, whatever was loaded meanwhile.
        EXPECT_EQ(FileText(dir.File("palette")), "\x1B]4;4;rgb:0000/0000/eeee\x07");
    }
}

}  // namespace
