// The program in its window on a real X server of its own (Xvfb), driven by xdotool: a
// session typed into the window, the save's bytes and the exit status, the window's
// picture (read through Xlib) against the goldens, the error report and its key wait in the window,
// every way the window can end, and no process left behind (no D-Bus daemon); an end on
// an X connection lost before it or during it, an X server that never answers, and a
// standard stream closed at the start. Skipped where Xvfb or xdotool is missing.
// Also here: a terminal run never loads SDL.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/lifetime/store_shim.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_limits.h"
#include "tests/support/x_server.h"
#include "tests/window/picture_support.h"
#include "tests/window/silent_x_server.h"
#include "tests/window/x_close.h"
#include "window/icon.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::XServer;
using windowtest::RgbImage;

// A command's standard output, and whether it exited with status 0.
struct CommandOutput {
    bool ok = false;
    std::string bytes;
};

CommandOutput Capture(const std::string& command) {
    CommandOutput output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.bytes.append(chunk, got);
    output.ok = pclose(pipe) == 0;
    return output;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A command run with `display` as its X display.
std::string On(const std::string& display, const std::string& command) {
    return "DISPLAY=" + display + " " + command;
}

// How the program is started, beyond its arguments.
struct RunSettings {
    rlim_t fileSizeLimit = 0;              // RLIMIT_FSIZE for the program, 0 for none
    int closedStream = -1;                 // a standard descriptor it starts without
    std::vector<std::string> environment;  // more of it, NAME=value
};

// The environment that preloads tests/window/x_cut_shim.cpp into the program, which cuts
// the X connection as SDL calls `at`.
std::vector<std::string> XCutShimEnv(const std::string& at) {
    const char* options = std::getenv("ASAN_OPTIONS");
    // A sanitized program wants its runtime first among the libraries; the shim comes first.
    return {"X_CUT_SHIM_AT=" + at, std::string("LD_PRELOAD=") + X_CUT_SHIM,
            "ASAN_OPTIONS=" + std::string(options == nullptr ? "" : options) +
                ":verify_asan_link_order=0"};
}

// The program, started in its window. The environment names no session bus, so that SDL
// would start a D-Bus daemon of its own if the program let it; a mark in the environment
// finds any process the run leaves behind.
class WindowRun {
  public:
    WindowRun(const XServer& server, const std::string& directory,
              std::vector<std::string> arguments, RunSettings settings = {})
        : WindowRun(server.Display(), directory, std::move(arguments), std::move(settings)) {
        server_ = &server;
    }
    // On `display`, which may be no Xvfb of the test's own.
    WindowRun(const std::string& display, const std::string& directory,
              std::vector<std::string> arguments, RunSettings settings = {})
        : display_(display),
          mark_("SAVEEDITOR_TEST_MARK=" + std::to_string(getpid()) + "-" +
                std::to_string(Clock::now().time_since_epoch().count())) {
        output_ = directory + "/out.txt";
        errors_ = directory + "/err.txt";
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(directory.c_str()) != 0) _exit(127);
            if (settings.fileSizeLimit != 0) {
                const rlimit limit{settings.fileSizeLimit, settings.fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
            }
            setenv("DISPLAY", display.c_str(), 1);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            unsetenv("SDL_VIDEODRIVER");
            putenv(mark_.data());
            for (std::string& entry : settings.environment)
                putenv(entry.data());
            // Neither stream is a terminal, as for a program started from a desktop menu.
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            if (settings.closedStream >= 0) close(settings.closedStream);
            std::vector<char*> argv = {const_cast<char*>("saveeditor")};
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(SAVEEDITOR_BINARY, argv.data());
            _exit(127);
        }
    }
    ~WindowRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    pid_t Pid() const { return pid_; }

    // The window's X id, once it is there; empty if it never came.
    const std::string& Window() {
        if (window_.empty()) {
            const CommandOutput found = Capture(
                On(display_, "timeout 20 xdotool search --sync --name '^SaveEditor$' 2>/dev/null"));
            window_ = found.bytes.substr(0, found.bytes.find('\n'));
        }
        return window_;
    }

    std::optional<RgbImage> Picture() {
        if (server_ == nullptr || Window().empty()) return std::nullopt;
        return server_->Screenshot(std::stoul(Window()));
    }

    // Waits until the window shows `expected` (a picture at scale 1 shown at `scale`).
    ::testing::AssertionResult Shows(const std::string& name, int scale = 1,
                                     const RgbImage* expected = nullptr) {
        RgbImage golden;
        std::string error;
        if (expected == nullptr) {
            if (!windowtest::ReadPng(std::string(SAVEEDITOR_GOLDEN_DIR) + "/" + name + ".png",
                                     golden, error))
                return ::testing::AssertionFailure() << "no golden " << name << ": " << error;
            expected = &golden;
        }
        const Clock::time_point deadline = Clock::now() + 20s;
        std::optional<RgbImage> seen;
        while (Clock::now() < deadline) {
            seen = Picture();
            if (seen && Same(*seen, *expected, scale)) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(50ms);
        }
        if (!seen) return ::testing::AssertionFailure() << "no picture of the window";
        return windowtest::MatchesGolden(name, *seen, scale);
    }

    void Type(const std::string& keys) {
        ASSERT_TRUE(Capture(On(display_, "xdotool windowfocus --sync " + Window() +
                                             " type --delay 40 -- '" + keys + "'"))
                        .ok);
    }

    // The exit status, or -1 when the program has not ended in time.
    int Wait() {
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(testsupport::kExitTimeoutMs);
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    // What the program's descriptor `fd` refers to ("" for a closed one).
    std::string Descriptor(int fd) const {
        std::array<char, PATH_MAX> target{};
        const std::string path = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : "";
    }

    std::string Output() const { return ReadText(output_) + ReadText(errors_); }

    // The processes still running with the run's mark in their environment, each ended.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> found;
        DIR* proc = opendir("/proc");
        if (proc == nullptr) return found;
        while (const dirent* entry = readdir(proc)) {
            const std::string name = entry->d_name;
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string environment = ReadText("/proc/" + name + "/environ");
            if (environment.find(mark_ + '\0') == std::string::npos) continue;
            found.push_back(name + " " + ReadText("/proc/" + name + "/comm"));
            kill(std::stoi(name), SIGKILL);
        }
        closedir(proc);
        return found;
    }

  private:
    static bool Same(const RgbImage& seen, const RgbImage& golden, int scale) {
        if (seen.width != golden.width * scale || seen.height != golden.height * scale)
            return false;
        for (int y = 0; y < seen.height; ++y)
            for (int x = 0; x < seen.width; ++x)
                if (seen.At(x, y) != golden.At(x / scale, y / scale)) return false;
        return true;
    }

    const XServer* server_ = nullptr;  // none for a display that is no Xvfb of the test's own
    std::string display_;
    std::string mark_;
    pid_t pid_ = -1;
    std::string window_;
    std::string output_;
    std::string errors_;
};

struct WindowEndToEnd : ::testing::Test {
    void SetUp() override {
        for (const char* program : {"Xvfb", "xdotool"})
            if (!testsupport::OnPath(program)) GTEST_SKIP() << program << " is not installed";
    }
    std::string SavePath() const { return dir.File("quorv2.sav"); }
    testsupport::TempDir dir;
};

TEST_F(WindowEndToEnd, ATypedSessionIsStoredAndEveryScreenIsTheGolden) {
    // 1600 x 1200: with no --scale the largest scale that fits is 2.
    XServer server("1600x1200x24");
    ASSERT_FALSE(server.Display().empty()) << server.Problem();
    const std::vector<std::uint8_t> before = windowtest::SampleSave();
    testsupport::WriteBytes(SavePath(), before);
    WindowRun run(server, dir.path, {"--window"});
    ASSERT_NE(run.Window(), "") << run.Output();

    EXPECT_TRUE(run.Shows("main_menu", 2));
    run.Type("1>");
    EXPECT_TRUE(run.Shows("item_editor", 2));
    run.Type(" 9");
    EXPECT_TRUE(run.Shows("level_menu", 2));
    run.Type("9A");
    run.Type("y");
    EXPECT_EQ(run.Wait(), 0);
    std::vector<std::uint8_t> expected = before;
    expected[100] = 4;  // ItemCount(1), position 101: 3 and one up
    EXPECT_EQ(testsupport::ReadBytes(SavePath()), expected);
    EXPECT_EQ(run.Output(), "") << "nothing written to the streams, no message from Xlib";
    EXPECT_EQ(run.Leftovers(), std::vector<std::string>{});
}

// The window manager shows the program's own icon for the window (_NET_WM_ICON): 64 by
// 64, the glyphs and colours of window/icon.h.
TEST_F(WindowEndToEnd, TheWindowCarriesTheProgramsIcon) {
    XServer server("1024x768x24");
    ASSERT_FALSE(server.Display().empty()) << server.Problem();
    testsupport::WriteBytes(SavePath(), windowtest::SampleSave());
    WindowRun run(server, dir.path, {"--window"});
    ASSERT_NE(run.Window(), "") << run.Output();
    std::vector<unsigned long> expected = {64, 64};
    for (const std::uint32_t pixel : window::IconArgb(4))
        expected.push_back(pixel);
    std::vector<unsigned long> icon;
    const Clock::time_point deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        icon = server.WindowIcon(std::stoul(run.Window()));
        if (!icon.empty()) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(icon.size(), expected.size()) << "no icon of 64 by 64 on the window";
    const auto differs = std::mismatch(icon.begin(), icon.end(), expected.begin()).first;
    EXPECT_TRUE(differs == icon.end())
        << "the window's icon is not the program's: word " << (differs - icon.begin()) << " is "
        << std::hex << *differs << ", not "
        << expected[static_cast<std::size_t>(differs - icon.begin())];
    // Not all black: the letters are there.
    EXPECT_NE(std::count(icon.begin() + 2, icon.end(), 0xFF000000ul),
              static_cast<std::ptrdiff_t>(icon.size() - 2));
}

// Full screen on an X display with no window manager, which alone would grant it: the
// window covers the screen itself, and the picture (scale 2 on 1920 x 1080) lies whole in
// its middle, on black.
TEST_F(WindowEndToEnd, FullScreenWithoutAWindowManagerShowsTheWholePicture) {
    XServer server("1920x1080x24");
    ASSERT_FALSE(server.Display().empty()) << server.Problem();
    testsupport::WriteBytes(SavePath(), windowtest::SampleSave());
    WindowRun run(server, dir.path, {"--window", "--fullscreen"});
    ASSERT_NE(run.Window(), "") << run.Output();
    RgbImage golden;
    std::string error;
    ASSERT_TRUE(
        windowtest::ReadPng(std::string(SAVEEDITOR_GOLDEN_DIR) + "/main_menu.png", golden, error))
        << error;
    constexpr int kScale = 2;
    const int left = (1920 - 640 * kScale) / 2;
    const int top = (1080 - 480 * kScale) / 2;
    // The differences of the window's picture from the golden in the middle and black
    // round it; empty when there are none.
    const auto differences = [&](const RgbImage& seen) -> std::string {
        if (seen.width != 1920 || seen.height != 1080)
            return "the window is " + std::to_string(seen.width) + "x" +
                   std::to_string(seen.height) + ", not the screen's 1920x1080";
        long picture = 0;
        long border = 0;
        for (int y = 0; y < seen.height; ++y)
            for (int x = 0; x < seen.width; ++x) {
                const bool inside =
                    x >= left && x < left + 640 * kScale && y >= top && y < top + 480 * kScale;
                const console::Rgb want =
                    inside ? golden.At((x - left) / kScale, (y - top) / kScale) : console::Rgb{};
                if (seen.At(x, y) != want) ++(inside ? picture : border);
            }
        if (picture == 0 && border == 0) return "";
        return std::to_string(picture) + " pixels of the picture and " + std::to_string(border) +
               " of the border differ";
    };
    const Clock::time_point deadline = Clock::now() + 20s;
    std::string found = "no picture of the window";
    while (Clock::now() < deadline) {
        if (const std::optional<RgbImage> seen = run.Picture()) found = differences(*seen);
        if (found.empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(found, "");
    run.Type("An");
    EXPECT_EQ(run.Wait(), 0);
}

TEST_F(WindowEndToEnd, TheErrorReportAndItsPromptAreInTheWindowAndWaitForAKeyThere) {
    XServer server("1024x768x24");
    ASSERT_FALSE(server.Display().empty()) << server.Problem();
    testsupport::WriteBytes(SavePath(), windowtest::SampleSave());
    RunSettings limited;
    limited.fileSizeLimit = windowtest::kErrorReportSizeLimit;
    WindowRun run(server, dir.path, {"--window", "--scale", "1"}, limited);
    ASSERT_NE(run.Window(), "") << run.Output();
    run.Type("Ay");
    const RgbImage report = windowtest::Render(windowtest::ErrorReportScreen(true).grid, 1);
    EXPECT_TRUE(run.Shows("error_report", 1, &report));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(run.Running()) << "it must wait for a key";
    run.Type("x");
    EXPECT_EQ(run.Wait(), 61);  // "Disk full"
    // The size limit leaves no room for the backup, so the save is not touched.
    EXPECT_EQ(run.Output(),
              "saveeditor: cannot write the backup quorv2.bak: File too large; the "
              "save was not changed\n");
    EXPECT_EQ(run.Leftovers(), std::vector<std::string>{});
}

TEST_F(WindowEndToEnd, EveryOtherEndWritesNothing) {
    struct Case {
        const char* name;
        int status;
        // Ends the run; false when that could not be done.
        bool (*end)(XServer& server, WindowRun& run);
    };
    const Case cases[] = {
        {"the window closed", 129,
         [](XServer& server, WindowRun& run) {
             return windowtest::SendClose(server.Display(), run.Window());
         }},
        {"the window destroyed by another client", 129,
         [](XServer& server, WindowRun& run) {
             return Capture(server.On("xdotool windowclose " + run.Window())).ok;
         }},
        {"the X connection killed", 129,
         [](XServer& server, WindowRun& run) {
             return Capture(server.On("xdotool windowkill " + run.Window())).ok;
         }},
        {"the X server gone", 129,
         [](XServer& server, WindowRun&) {
             server.Stop();
             return true;
         }},
        {"SIGHUP", 129, [](XServer&, WindowRun& run) { return kill(run.Pid(), SIGHUP) == 0; }},
        {"SIGTERM", 143, [](XServer&, WindowRun& run) { return kill(run.Pid(), SIGTERM) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XServer server("1024x768x24");
        ASSERT_FALSE(server.Display().empty()) << server.Problem();
        const std::vector<std::uint8_t> before = windowtest::SampleSave();
        testsupport::WriteBytes(SavePath(), before);
        WindowRun run(server, dir.path, {"--window", "--scale=1"});
        ASSERT_NE(run.Window(), "") << run.Output();
        run.Type("1>");  // a change, in memory only
        ASSERT_TRUE(run.Shows("item_editor"));
        ASSERT_TRUE(c.end(server, run));
        EXPECT_EQ(run.Wait(), c.status);
        EXPECT_EQ(testsupport::ReadBytes(SavePath()), before);
        EXPECT_EQ(run.Output(), "") << "Xlib must not report and end the process itself";
        EXPECT_EQ(run.Leftovers(), std::vector<std::string>{});
    }
}

// An end over an X connection lost before it (during a store, or just before an end
// signal) or during it (the X server going down as the window is torn down) never waits
// on the connection: the status is the store's (0), or else a hang-up's or the signal's,
// the process is gone within a second of the end (of the store, where there is one), and
// nothing is written.
TEST_F(WindowEndToEnd, AnEndNeverWaitsOnALostXConnection) {
    constexpr int kStoreWriteMs = 100;  // each of the store's 16 writes, slowed by the shim
    // Whichever the program finds first; or the signal itself, when it comes once the
    // program, at the very end, has given the signals their actions back (WindowRun::Wait
    // gives 1000 + n for a process that signal n ended; a shell sees 128 + n either way).
    const std::vector<int> hangUpOrTerm = {129, 143, 1000 + SIGTERM};
    struct Case {
        const char* name;
        bool inTheStore;  // the end comes during a slowed store; otherwise in the item editor
        std::vector<int> statuses;
        std::vector<std::string> environment;
        // Ends the run; false when that could not be done.
        bool (*end)(XServer& server, WindowRun& run);
    };
    const auto serverGone = [](XServer& server, WindowRun&) {
        server.Stop();
        return true;
    };
    const auto connectionKilled = [](XServer& server, WindowRun& run) {
        return Capture(server.On("xdotool windowkill " + run.Window())).ok;
    };
    const auto term = [](XServer&, WindowRun& run) { return kill(run.Pid(), SIGTERM) == 0; };
    const auto serverGoneThenTerm = [](XServer& server, WindowRun& run) {
        server.Stop();
        return kill(run.Pid(), SIGTERM) == 0;
    };
    const auto connectionKilledThenTerm = [](XServer& server, WindowRun& run) {
        return Capture(server.On("xdotool windowkill " + run.Window())).ok &&
               kill(run.Pid(), SIGTERM) == 0;
    };
    // The server may be gone before the teardown, or go during it.
    const auto serverGoingAsTermComes = [](XServer& server, WindowRun& run) {
        server.StopSoon();
        return kill(run.Pid(), SIGTERM) == 0;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> slowStore =
        testsupport::StoreShimEnv({"STORE_SHIM_DELAY_MS=" + std::to_string(kStoreWriteMs)});
    // Cut by the shim at a chosen step of the teardown, on a connection alive until then.
    const std::vector<std::string> cutAsHidden = XCutShimEnv("XWithdrawWindow");
    const std::vector<std::string> cutAsClosed = XCutShimEnv("XCloseDisplay");
    const std::vector<int> stored = {0};
    const std::vector<int> terminated = {143};
    const Case cases[] = {
        {"the X server gone during the store", true, stored, slowStore, serverGone},
        {"the X connection killed during the store", true, stored, slowStore, connectionKilled},
        {"the X server gone, then SIGTERM", false, hangUpOrTerm, none, serverGoneThenTerm},
        {"the X connection killed, then SIGTERM", false, hangUpOrTerm, none,
         connectionKilledThenTerm},
        {"the X server going down as SIGTERM comes", false, hangUpOrTerm, none,
         serverGoingAsTermComes},
        {"the X connection lost as SDL hides the window", false, terminated, cutAsHidden, term},
        {"the X connection lost as SDL closes it", false, terminated, cutAsClosed, term},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XServer server("1024x768x24");
        ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
        const std::vector<std::uint8_t> before = windowtest::SampleSave();
        testsupport::WriteBytes(SavePath(), before);
        RunSettings settings;
        settings.environment = c.environment;
        WindowRun run(server, dir.path, {"--window", "--scale=1"}, settings);
        ASSERT_NE(run.Window(), "") << run.Output();
        run.Type("1>");  // a change, in memory only
        ASSERT_TRUE(run.Shows("item_editor"));
        std::vector<std::uint8_t> after = before;
        Clock::duration endWithin = 1s;
        if (c.inTheStore) {
            run.Type(" Ay");
            after[100] = 4;  // ItemCount(1), position 101: 3 and one up
            // The store's first write is that byte: once it is in the file, the store is
            // under way, and the rest of it takes 15 writes more.
            const Clock::time_point deadline = Clock::now() + 10s;
            while (testsupport::ReadBytes(SavePath()) == before && Clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            ASSERT_NE(testsupport::ReadBytes(SavePath()), before) << "no store began";
            endWithin += std::chrono::milliseconds(15 * kStoreWriteMs);
        }
        ASSERT_TRUE(c.end(server, run));
        const Clock::time_point ended = Clock::now();
        const int status = run.Wait();
        const Clock::duration took = Clock::now() - ended;
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
            << "status " << status;
        EXPECT_LT(took, endWithin)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_EQ(testsupport::ReadBytes(SavePath()), after);
        EXPECT_EQ(run.Output(), "") << "nothing written, no message from Xlib";
        EXPECT_EQ(run.Leftovers(), std::vector<std::string>{});
    }
}

// A standard stream closed at the start is open on /dev/null while the program runs in
// its window, and the window's own descriptors take none of the three: a session goes as
// with every stream open, and nothing is written to the streams.
TEST_F(WindowEndToEnd, AClosedStandardStreamIsOnDevNullAndNoneOfTheWindowsDescriptors) {
    struct Case {
        const char* name;
        int closed;
    };
    const Case cases[] = {
        {"input closed", 0},
        {"output closed", 1},
        {"error closed", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XServer server("1024x768x24");
        ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
        const std::vector<std::uint8_t> before = windowtest::SampleSave();
        testsupport::WriteBytes(SavePath(), before);
        RunSettings closing;
        closing.closedStream = c.closed;
        WindowRun run(server, dir.path, {"--window", "--scale=1"}, closing);
        ASSERT_NE(run.Window(), "") << run.Output();
        run.Type("1>");
        ASSERT_TRUE(run.Shows("item_editor"));
        EXPECT_EQ(run.Descriptor(c.closed), "/dev/null");
        const std::array<std::string, 3> opened = {"/dev/null", dir.File("out.txt"),
                                                   dir.File("err.txt")};
        for (int fd = 0; fd <= 2; ++fd) {
            if (fd == c.closed) continue;
            EXPECT_EQ(run.Descriptor(fd), opened[static_cast<std::size_t>(fd)]) << fd;
        }
        run.Type(" Ay");
        EXPECT_EQ(run.Wait(), 0);
        std::vector<std::uint8_t> expected = before;
        expected[100] = 4;  // ItemCount(1), position 101: 3 and one up
        EXPECT_EQ(testsupport::ReadBytes(SavePath()), expected);
        EXPECT_EQ(run.Output(), "");
        EXPECT_EQ(run.Leftovers(), std::vector<std::string>{});
    }
}

// An X server that takes the connection and never answers: the window is given up on at
// its deadline, as a window that cannot be shown ("Illegal function call", status 5, the
// save never opened), and an end signal during the wait ends the program at once.
TEST(SilentXServer, TheWindowIsGivenUpOnAtItsDeadlineOrAtAnEndSignal) {
    constexpr Clock::duration kDeadline = 5s;  // window/window_display.cpp, kOpeningDeadlineMs
    struct Case {
        const char* name;
        bool term;  // SIGTERM a second into the wait
        int status;
    };
    const Case cases[] = {
        {"the deadline", false, 5},
        {"SIGTERM during the wait", true, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const windowtest::SilentXServer server;
        ASSERT_FALSE(server.Display().empty()) << "no free display number";
        const testsupport::TempDir dir;
        const std::vector<std::uint8_t> before = windowtest::SampleSave();
        testsupport::WriteBytes(dir.File("quorv2.sav"), before);
        const Clock::time_point started = Clock::now();
        WindowRun run(server.Display(), dir.path, {"--window"});
        Clock::time_point ended = started + kDeadline;
        if (c.term) {
            std::this_thread::sleep_for(1s);
            ASSERT_TRUE(run.Running()) << run.Output();
            ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
            ended = Clock::now();
        }
        const int status = run.Wait();
        const Clock::time_point gone = Clock::now();
        EXPECT_EQ(status, c.status);
        EXPECT_GE(gone, ended) << "no wait for the deadline";
        EXPECT_LT(gone - ended, 1s);
        EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")), before);
        const std::string report = "\r\nIllegal function call in module DEDOVIV  at address ";
        if (c.status == 5)
            EXPECT_EQ(run.Output().rfind(report, 0), 0U) << run.Output();
        else
            EXPECT_EQ(run.Output(), "");
        EXPECT_EQ(run.Leftovers(), std::vector<std::string>{});
    }
}

TEST(TerminalRun, NeverLoadsSdl) {
    EXPECT_EQ(Capture(std::string("readelf -d '") + SAVEEDITOR_BINARY + "' | grep -c SDL").bytes,
              "0\n")
        << "the program links SDL";
    // A run whose keys come from a pipe that stays open: it waits in the main menu.
    const testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), windowtest::SampleSave());
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        dup2(keys[0], 0);
        close(keys[1]);
        dup2(open("/dev/null", O_WRONLY), 1);
        execl(SAVEEDITOR_BINARY, "saveeditor", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(keys[0]);
    ASSERT_EQ(write(keys[1], "1>", 2), 2);
    std::this_thread::sleep_for(300ms);
    const std::string maps = ReadText("/proc/" + std::to_string(pid) + "/maps");
    EXPECT_NE(maps, "");
    EXPECT_EQ(maps.find("libSDL2"), std::string::npos);
    EXPECT_EQ(maps.find("libX11"), std::string::npos);
    close(keys[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
