// saveeditor.exe --window under wine on an X server of the test's own (Xvfb): its GDI
// window compared pixel by pixel with the rasteriser's picture of the screen the shared
// code draws, keys typed with xdotool, and the close a window manager sends, a hang-up.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/save_layout.h"
#include "tests/support/scripted_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"
#include "tests/window/picture_support.h"
#include "tests/window/x_close.h"
#include "tests/windows/wine_session.h"
#include "window/rasteriser.h"

namespace {

// The first line a shell command prints, without its line end.
std::string FirstLine(const std::string& command) {
    // Stays empty if the command cannot be started or prints nothing, which WindowId takes as "not
    // there yet".
    std::string line;
    if (std::FILE* out = popen(command.c_str(), "r")) {
        // `character` is an int so that EOF stays distinct from a byte of 0xFF.
        for (int character = 0; (character = std::fgetc(out)) != EOF && character != '\n';)
            line += static_cast<char>(character);
        pclose(out);
    }
    return line;
}

// How many pixels of the picture centred on `screen` differ from `expected`; the first
// one that does in `where`.
long Differences(const testsupport::RgbImage& screen, const testsupport::RgbImage& expected,
                 std::string& where) {
    // The margins are split evenly: a picture 640 pixels wide on a screen of 1024 starts at x 192.
    const int left = (screen.width - expected.width) / 2;
    const int top = (screen.height - expected.height) / 2;
    // A picture larger than the screen cannot be compared without reading outside it. The -1 is
    // not zero, so WaitForPicture goes on looking and a test cannot take it for a match.
    if (left < 0 || top < 0) return -1;
    long differ = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if (!(screen.At(left + x, top + y) == expected.At(x, y)) && differ++ == 0)
                where = "x " + std::to_string(x) + ", y " + std::to_string(y);
    return differ;
}

// SetUp builds the X server before the wine server, and TearDown takes them down in reverse.
class WindowsWindow : public testing::Test {
  protected:
    void SetUp() override {
        // A skip leaves SetUp at once with the optionals still empty. TearDown runs all the same,
        // and resetting an empty optional does nothing.
        if (const std::string why = testsupport::WhyNoWine(); !why.empty()) GTEST_SKIP() << why;
        if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed (xvfb, xdotool)";
        x_.emplace("1024x768x24");
        if (x_->Display().empty()) GTEST_SKIP() << x_->Problem();
        server_.emplace();
    }
    void TearDown() override {
        // WineServer's destructor waits for the wine programs to end, and these may still be using
        // the display, so the X server has to go last.
        server_.reset();
        x_.reset();
    }

    // The window's X id, once it is there.
    std::string WindowId() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string id;
        while (id.empty() && std::chrono::steady_clock::now() < deadline) {
            // The anchors demand the exact title, and FirstLine keeps a single id if several
            // windows match. After 20 seconds the result is the empty string.
            id = FirstLine(x_->On("xdotool search --name '^SaveEditor$' 2>/dev/null"));
            if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return id;
    }

    // Waits for the screen to show `expected` centred; the differing pixels of the last
    // look.
    long WaitForPicture(const testsupport::RgbImage& expected, std::string& where) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Stays -1 if no screenshot could be taken. A screenshot that fails later leaves the count
        // of the look before it.
        long differ = -1;
        do {
            if (const std::optional<testsupport::RgbImage> screen = x_->Screenshot())
                differ = Differences(*screen, expected, where);
            if (differ != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (differ != 0 && std::chrono::steady_clock::now() < deadline);
        return differ;
    }

    // The keys go to whichever window has the focus. They stand between single quotes in a shell
    // command, so they must not contain one.
    void Type(const std::string& keys) {
        std::system(x_->On("xdotool type --delay 30 '" + keys + "'").c_str());
    }

    std::optional<testsupport::XServer> x_;
    std::optional<testsupport::WineServer> server_;
};

// Positions count from 1, so the 3 at position 101 is byte 100 of the file.
const std::vector<std::uint8_t> kSave = testsupport::SaveBytes(200, {{101, 3}, {116, 7}});

// The scripted run has a folder and a save of its own, so whatever `keys` do there leaves the save
// under test alone.
testsupport::RgbImage ExpectedPicture(const std::string& keys) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
    const testsupport::ScriptedRun run = testsupport::RunScripted(dir.path, keys);
    return windowtest::Render(run.program->console.grid, 1);
}

// Each wait for a picture also holds back the next keys until the program has handled the last
// ones. The two '>' raise byte 100 from 3 to 5, and " AY" leaves the editor and stores it.
TEST_F(WindowsWindow, EveryPixelIsTheRasterisersAndKeysComeFromTheWindow) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
    testsupport::WineProgram program(dir.path, "--window --fullscreen", "DISPLAY=" + x_->Display());
    ASSERT_FALSE(WindowId().empty()) << "no window";
    std::string where;
    EXPECT_EQ(WaitForPicture(ExpectedPicture(""), where), 0) << "the main menu, first at " << where;
    Type("1>>");
    EXPECT_EQ(WaitForPicture(ExpectedPicture("1>>"), where), 0)
        << "the item editor, first at " << where;
    Type(" AY");
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav"))[100], 5);
}

// Each pass has to see its program end before the next begins, or WindowId could find the old
// window.
TEST_F(WindowsWindow, ClosingTheWindowIsAHangUpAndWritesNothing) {
    for (const bool altF4 : {false, true}) {
        SCOPED_TRACE(altF4 ? "Alt+F4" : "the close a window manager sends");
        testsupport::TempDir dir;
        testsupport::WriteBytes(dir.File("quorv2.sav"), kSave);
        testsupport::WineProgram program(dir.path, "--window --scale 1",
                                         "DISPLAY=" + x_->Display());
        const std::string id = WindowId();
        ASSERT_FALSE(id.empty()) << "no window";
        // Changes the item without storing it, so that an unchanged file afterwards shows that
        // closing does not save.
        Type("1>>");
        // No screen is compared here, so the pause gives the keys time to arrive before the close.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (altF4)
            std::system(x_->On("xdotool key alt+F4").c_str());
        else
            ASSERT_TRUE(windowtest::SendClose(x_->Display(), id));
        // 129 is 128 + 1, the status a shell gives for a program ended by SIGHUP.
        EXPECT_EQ(program.Wait(), 129);
        EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")), kSave);
        EXPECT_FALSE(testsupport::Exists(dir.File("quorv2.bak")));
    }
}

}  // namespace
