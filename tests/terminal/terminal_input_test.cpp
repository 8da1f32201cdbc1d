// Keys from a terminal through the terminal display and the Console's key wait: the escape
// delay, bytes already waiting, and keys typed while the display awaits the terminal's
// answers before its first screen.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "console/console.h"
#include "terminal/terminal_display.h"

namespace terminal {
namespace {

// Keys from a terminal (a pty in raw mode) through the terminal display, with the
// shortest escape delay.
class TerminalInput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios mode{};
        ASSERT_EQ(tcgetattr(slave_, &mode), 0);
        cfmakeraw(&mode);
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &mode), 0);
        console::ConsoleStartup(console, slave_, slave_);
        terminal_.Attach(slave_, slave_, false);
        terminal_.SetEscapeDelay(EscapeDelayMs("10"));
        console.display = &terminal_;
    }
    void TearDown() override {
        close(master_);
        close(slave_);
    }
    // Takes the terminal over, as xterm-256color, at 80x30.
    bool Enter(const char* term = "xterm-256color") {
        winsize size{};
        size.ws_row = 30;
        size.ws_col = 80;
        ioctl(slave_, TIOCSWINSZ, &size);
        setenv("TERM", term, 1);
        return terminal_.Enter();
    }
    // Everything the display has written so far.
    std::string Written() const {
        std::string bytes;
        std::array<char, 4096> buffer{};
        for (pollfd wait{master_, POLLIN, 0}; poll(&wait, 1, 0) == 1;) {
            const ssize_t got = read(master_, buffer.data(), buffer.size());
            if (got <= 0) break;
            bytes.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return bytes;
    }
    void Restore() { terminal_.Restore(); }
    void Type(std::string_view bytes) const {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // As the screens wait for a key.
    console::KeyString NextKey() {
        for (;;) {
            console::KeyString key = console::PollKey(console);
            if (!key.empty()) return key;
            console::WaitForKeys(console);
        }
    }
    console::Console console;

  private:
    TerminalDisplay terminal_;
    int master_ = -1;
    int slave_ = -1;
};

// The console reads 32 bytes at a time: the first read ends after the ESC of the Up, and the
// program is slow to make the next, far slower than the escape delay. The bytes were waiting
// all along, so they are still one key.
TEST_F(TerminalInput, BytesAlreadyWaitingAreNeverSplitByTheEscapeDelay) {
    Type(std::string(31, 'x') + "\x1B[A");
    EXPECT_EQ(NextKey(), "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 1; i < 31; ++i)
        ASSERT_EQ(NextKey(), "x") << i;
    EXPECT_EQ(NextKey(), std::string("\0\x48", 2));
}

TEST_F(TerminalInput, ALoneEscapeArrivesOnceTheDelayPassesWithNothingToRead) {
    Type("\x1B");
    EXPECT_EQ(NextKey(), "\x1B");
    Type("a");
    EXPECT_EQ(NextKey(), "a");
}

// Keys typed before the first screen reach the Console in order, around the terminal's
// answers, which are none of them: "4;1;rgb:..." would be keys of the main menu.
TEST_F(TerminalInput, KeysTypedWhileTheAnswersAreAwaitedComeFirstAndInOrder) {
    Type("1\x1B]11;rgb:1d1d/1f1f/2121\x1B\\2\x1B[?62c3");
    ASSERT_TRUE(Enter());
    Type("4");
    for (const char* key : {"1", "2", "3", "4"})
        EXPECT_EQ(NextKey(), key);
    // A late answer, after the wait: no key either.
    Type(
        "\x1B]4;1;rgb:cdcd/0000/0000\x07"
        "5");
    EXPECT_EQ(NextKey(), "5");
    Restore();
}

// An 8-colour entry gets the palette loaded only when all 16 slots have answered with a
// colour name that can be given back as it is: one slot's answer cut short or of a form of
// its own, and the terminal keeps the entry's form, with nothing loaded or written back.
TEST_F(TerminalInput, OnlyWellFormedColourNamesCount) {
    struct NameCase {
        const char* name;
        const char* slot3;
        bool loaded;
    };
    const NameCase cases[] = {
        {"X's rgb: form", "rgb:cdcd/cdcd/0000", true},
        {"the # form", "#cdcd00", true},
        {"cut short", "rgb:cd", false},
        {"a channel too long", "rgb:cdcdc/cdcd/0000", false},
        {"a form of its own", "yellow", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answers;
        for (int slot = 0; slot < 16; ++slot)
            answers += "\x1B]4;" + std::to_string(slot) + ";" +
                       (slot == 3 ? std::string(c.slot3) : "rgb:0000/0000/0000") + "\x07";
        Type(answers + "\x1B[?62c");
        ASSERT_TRUE(Enter("xterm"));
        Restore();
        const std::string written = Written();
        // The first slot loaded with the palette's black, and slot 3's answer given back.
        EXPECT_EQ(written.find("\x1B]4;0;rgb:00/00/00") != std::string::npos, c.loaded);
        EXPECT_EQ(written.find("\x1B]4;3;" + std::string(c.slot3)) != std::string::npos, c.loaded);
    }
}

}  // namespace
}  // namespace terminal
