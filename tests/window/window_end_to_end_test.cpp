// The program in its window on a real X server of its own (Xvfb), driven by xdotool: a
// session typed into the window, the save's bytes and the exit status, the window's
// picture (read through Xlib) against the goldens, the error report and its key wait in the window,
// every way the window can end, and no process left behind (no D-Bus daemon). Skipped
// where Xvfb or xdotool is missing. Also here: a terminal run never loads SDL.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/time_limits.h"
#include "tests/support/x_server.h"
#include "tests/window/picture_support.h"
#include "tests/window/x_close.h"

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

// The program, started in its window. The environment names no session bus, so that SDL
// would start a D-Bus daemon of its own if the program let it; a mark in the environment
// finds any process the run leaves behind.
class WindowRun {
  public:
    // `fileSizeLimit`: RLIMIT_FSIZE for the program, 0 for none.
    WindowRun(const XServer& server, const std::string& directory,
              std::vector<std::string> arguments, rlim_t fileSizeLimit = 0)
        : server_(server),
          mark_("SAVEEDITOR_TEST_MARK=" + std::to_string(getpid()) + "-" +
                std::to_string(Clock::now().time_since_epoch().count())) {
        output_ = directory + "/out.txt";
        errors_ = directory + "/err.txt";
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(directory.c_str()) != 0) _exit(127);
            if (fileSizeLimit != 0) {
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
            }
            setenv("DISPLAY", server.Display().c_str(), 1);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            unsetenv("SDL_VIDEODRIVER");
            putenv(mark_.data());
            // Neither stream is a terminal, as for a program started from a desktop menu.
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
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
                server_.On("timeout 20 xdotool search --sync --name '^SaveEditor$' 2>/dev/null"));
            window_ = found.bytes.substr(0, found.bytes.find('\n'));
        }
        return window_;
    }

    std::optional<RgbImage> Picture() {
        if (Window().empty()) return std::nullopt;
        return server_.Screenshot(std::stoul(Window()));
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
        ASSERT_TRUE(Capture(server_.On("xdotool windowfocus --sync " + Window() +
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

    const XServer& server_;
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

TEST_F(WindowEndToEnd, TheErrorReportAndItsPromptAreInTheWindowAndWaitForAKeyThere) {
    XServer server("1024x768x24");
    ASSERT_FALSE(server.Display().empty()) << server.Problem();
    testsupport::WriteBytes(SavePath(), windowtest::SampleSave());
    WindowRun run(server, dir.path, {"--window", "--scale", "1"},
                  windowtest::kErrorReportSizeLimit);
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
