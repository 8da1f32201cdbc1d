// The window backend through SDL's dummy video driver, so that no X server is needed:
// the picture read back from the window's surface at scale 1 and 2, after the first
// update and after a partial one, against the goldens; the text written past the Console;
// keys and a close pushed into SDL's own queue; the ends; an X server that never answers.

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/window/picture_support.h"
#include "tests/window/silent_x_server.h"
#include "window/window_display.h"

namespace {

using windowtest::MatchesGolden;
using windowtest::RgbImage;
using windowtest::Screen;

const std::vector<Screen>& AllScreens() {
    static const std::vector<Screen> screens = windowtest::Screens();
    return screens;
}

const Screen* ScreenNamed(std::string_view name) {
    for (const Screen& screen : AllScreens())
        if (screen.name == name) return &screen;
    return nullptr;
}

struct WindowDisplayTest : ::testing::Test {
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
    void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }

    static RgbImage ReadBack(const window::WindowDisplay& display) {
        RgbImage image;
        EXPECT_TRUE(display.ReadPicture(image.rgb, image.width, image.height));
        return image;
    }

    // Pushes an event into SDL's own queue, as its driver would.
    static void Push(SDL_Event event) {
        void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(sdl, nullptr);
        auto push = reinterpret_cast<decltype(&SDL_PushEvent)>(dlsym(sdl, "SDL_PushEvent"));
        ASSERT_NE(push, nullptr);
        ASSERT_EQ(push(&event), 1);
        dlclose(sdl);
    }

    static bool Readable(int fd) {
        pollfd wait{fd, POLLIN, 0};
        return poll(&wait, 1, 0) == 1;
    }
};

// The rows in which the two grids do not look alike.
window::ChangedRows RowsThatDiffer(const console::Grid& a, const console::Grid& b) {
    window::ChangedRows rows;
    for (std::size_t row = 0; row < a.size(); ++row)
        for (std::size_t column = 0; column < a[row].size(); ++column)
            if (a[row][column].character != b[row][column].character ||
                (a[row][column].character != ' ' && a[row][column].colour != b[row][column].colour))
                rows.set(row);
    return rows;
}

TEST_F(WindowDisplayTest, ShowsTheGoldenPicturesAfterTheFirstAndAPartialUpdate) {
    const Screen& menu = *ScreenNamed("main_menu");
    const Screen& editor = *ScreenNamed("item_editor");
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        window::WindowDisplay display({scale, false});
        ASSERT_TRUE(display.Enter()) << display.Problem();
        EXPECT_EQ(display.Scale(), scale);
        const RgbImage blank = ReadBack(display);
        EXPECT_EQ(blank.width, 640 * scale);
        EXPECT_EQ(blank.height, 480 * scale);
        EXPECT_EQ(blank.rgb, std::vector<std::uint8_t>(blank.rgb.size(), 0)) << "black at first";

        display.Present(menu.grid);
        EXPECT_TRUE(MatchesGolden(menu.name, ReadBack(display), scale));
        display.Present(editor.grid);
        EXPECT_EQ(display.LastCopiedRows(), RowsThatDiffer(menu.grid, editor.grid));
        EXPECT_TRUE(MatchesGolden(editor.name, ReadBack(display), scale));
        display.Present(editor.grid);
        EXPECT_TRUE(display.LastCopiedRows().none()) << "an unchanged grid copies nothing";
        display.Restore();
    }
}

TEST_F(WindowDisplayTest, FullScreenCentresThePictureInABlackBorder) {
    const Screen& menu = *ScreenNamed("main_menu");
    window::WindowDisplay display({0, true});
    ASSERT_TRUE(display.Enter()) << display.Problem();
    display.Present(menu.grid);
    const RgbImage screen = ReadBack(display);
    // The dummy driver's screen is 1024 x 768: scale 1 is the largest that fits.
    ASSERT_EQ(screen.width, 1024);
    ASSERT_EQ(screen.height, 768);
    EXPECT_EQ(display.Scale(), 1);
    const int left = (1024 - 640) / 2;
    const int top = (768 - 480) / 2;
    RgbImage picture{640, 480, {}};
    int border = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const console::Rgb pixel = screen.At(x, y);
            if (x >= left && x < left + 640 && y >= top && y < top + 480)
                picture.rgb.insert(picture.rgb.end(), {pixel.red, pixel.green, pixel.blue});
            else if (pixel != console::Rgb{0, 0, 0})
                ++border;
        }
    EXPECT_EQ(border, 0) << "pixels of the border that are not black";
    EXPECT_TRUE(MatchesGolden(menu.name, picture));
}

TEST_F(WindowDisplayTest, TheErrorReportIsDrawnAtTheCursorAndStaysThroughTheNextPresent) {
    const Screen* report = ScreenNamed("error_report");
    ASSERT_NE(report, nullptr);
    window::WindowDisplay display({1, false});
    ASSERT_TRUE(display.Enter()) << display.Problem();
    display.Present(report->consoleGrid);
    display.PlaceCursor(report->cursorRow, report->cursorColumn);
    display.WriteDirect(report->directText);
    EXPECT_TRUE(MatchesGolden(report->name, ReadBack(display)));
    // The Console shows its grid again before it waits for the key: the text stays.
    display.Present(report->consoleGrid);
    EXPECT_TRUE(MatchesGolden(report->name, ReadBack(display)));
}

TEST_F(WindowDisplayTest, KeysFromSdlsQueueArriveInOrderWithoutOverfillingTheKeyQueue) {
    window::WindowDisplay display({1, false});
    ASSERT_TRUE(display.Enter()) << display.Problem();
    console::KeyQueue keys;
    display.ReadKeys(keys);  // whatever the window's opening brought
    keys = console::KeyQueue{};

    SDL_Event f12{};
    f12.type = SDL_KEYDOWN;
    f12.key.keysym.scancode = SDL_SCANCODE_F12;
    Push(f12);
    constexpr int kTexts = 300;
    for (int i = 0; i < kTexts; ++i) {
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        text.text.text[0] = static_cast<char>('a' + i % 26);
        Push(text);
    }
    std::string got;
    for (int read = 0; read < 50 && got.size() < kTexts + 2; ++read) {
        display.ReadKeys(keys);
        EXPECT_LT(keys.count, console::KeyQueue::kCapacity) << "the queue overflowed";
        while (keys.count > 0)
            got += console::Pop(keys);
        if (got.size() < kTexts + 2) {
            EXPECT_TRUE(Readable(display.KeyDescriptor())) << read;
        }
    }
    std::string expected = std::string{'\0', '\x86'};
    for (int i = 0; i < kTexts; ++i)
        expected += static_cast<char>('a' + i % 26);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(Readable(display.KeyDescriptor())) << "nothing is left to wake for";

    // Keys thrown away are gone; the window stays.
    Push(f12);
    display.DiscardKeys();
    display.ReadKeys(keys);
    EXPECT_EQ(keys.count, 0u);
}

TEST_F(WindowDisplayTest, ClosingTheWindowIsAHangUp) {
    for (const Uint32 type : {Uint32{SDL_QUIT}, Uint32{SDL_WINDOWEVENT}}) {
        SCOPED_TRACE(type);
        window::WindowDisplay display({1, false});
        ASSERT_TRUE(display.Enter()) << display.Problem();
        SDL_Event close{};
        close.type = type;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        Push(close);
        console::KeyQueue keys;
        int signal = -1;
        try {
            display.ReadKeys(keys);
        } catch (const console::EndOfInput& end) {
            signal = end.signal;
        }
        EXPECT_EQ(signal, SIGHUP);
        EXPECT_TRUE(Readable(display.KeyDescriptor())) << "a wait must not sleep past it";
    }
}

TEST_F(WindowDisplayTest, WithNoWindowTheWaitEndsAtOnceAndTheKeysAreOver) {
    window::WindowDisplay never;
    window::WindowDisplay restored({1, false});
    ASSERT_TRUE(restored.Enter()) << restored.Problem();
    restored.Restore();
    for (window::WindowDisplay* display : {&never, &restored}) {
        EXPECT_TRUE(Readable(display->KeyDescriptor()));
        console::KeyQueue keys;
        int signal = -1;
        try {
            display->ReadKeys(keys);
        } catch (const console::EndOfInput& end) {
            signal = end.signal;
        }
        EXPECT_EQ(signal, 0);
    }
}

TEST_F(WindowDisplayTest, EnterFailsWithoutAVideoDriverAndCanBeTriedAgain) {
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    window::WindowDisplay display({1, false});
    EXPECT_FALSE(display.Enter());
    EXPECT_NE(display.Problem(), "");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_TRUE(display.Enter()) << display.Problem();
}

// On an X server that never answers, Enter gives up at its deadline (5 s) and says why.
// The opening it gives up on is left waiting, and SDL with it, for as long as the process
// lives: so in a process of its own.
TEST_F(WindowDisplayTest, EnterGivesUpOnAnXServerThatNeverAnswersAndSaysWhy) {
    const windowtest::SilentXServer server;
    ASSERT_FALSE(server.Display().empty()) << "no free display number";
    EXPECT_EXIT(
        {
            using namespace std::chrono_literals;
            alarm(10);  // a wait with no deadline ends here
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("DISPLAY", server.Display().c_str(), 1);
            window::WindowDisplay display({1, false});
            const auto started = std::chrono::steady_clock::now();
            const bool entered = display.Enter();
            const bool waited = std::chrono::steady_clock::now() - started >= 5s;
            std::fprintf(stderr, "%s\n", std::string(display.Problem()).c_str());
            std::_Exit(!entered && waited ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^cannot show the window: the X display :[0-9]+ has not answered within 5 seconds\n$");
}

}  // namespace
