#include "bench/window_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "bench/proc_stats.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrameTimeout = std::chrono::seconds(10);
constexpr int kRowWidth = 640;
constexpr int kRowHeight = 16;

// The benchmark looks at windows that may vanish under it: a failed request is no reason
// to end.
int IgnoreXError(::Display*, XErrorEvent*) {
    return 0;
}

long ThreadsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Threads:")) return std::atol(line.c_str() + 8);
    return -1;
}

// The mapped top-level window called SaveEditor, or 0.
Window FindEditorWindow(::Display* display) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            XWindowAttributes attributes{};
            if (std::strcmp(name, "SaveEditor") == 0 &&
                XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Whether the window's first text row shows anything but black: the main menu's title.
bool TitleShown(const testsupport::XServer& server, Window window, int scale) {
    const std::optional<testsupport::RgbImage> row =
        server.Screenshot(window, kRowWidth * scale, kRowHeight * scale);
    return row && std::any_of(row->rgb.begin(), row->rgb.end(),
                              [](std::uint8_t channel) { return channel != 0; });
}

// `editor --window --scale N` in `directory` on `display`, its streams on /dev/null.
pid_t StartEditor(const std::string& editor, const std::string& directory,
                  const std::string& display, int scale) {
    const std::string scaleText = std::to_string(scale);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        setenv("DISPLAY", display.c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(editor.c_str(), editor.c_str(), "--window", "--scale", scaleText.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

enum class Shown { Yes, Ended, TimedOut };

// Watches for the editor's window and its title row, as often as the server answers.
Shown AwaitTitle(::Display* display, const testsupport::XServer& server, pid_t pid, int scale) {
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < kFrameTimeout) {
        const Window window = FindEditorWindow(display);
        if (window != 0 && TitleShown(server, window, scale)) return Shown::Yes;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return Shown::Ended;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return Shown::TimedOut;
}

// The editor's wake-ups and CPU time while it waits at the main menu, then its peak memory
// and threads; `sample.ok` once they are read.
void MeasureIdle(pid_t pid, int idleMs, WindowSample& sample) {
    // Settled first: the wake-ups of the start-up itself are not idle ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ProcSample before = SampleProcess(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
    const ProcSample after = SampleProcess(pid);
    sample.threads = ThreadsOf(pid);
    if (!before.ok || !after.ok) {
        sample.problem = "/proc could not be read during the idle wait";
        return;
    }
    sample.ok = true;
    sample.idleWakeUps = after.wakeUps - before.wakeUps;
    sample.idleTicks = after.cpuTicks - before.cpuTicks;
    sample.peakKb = after.peakKb;
}

}  // namespace

// 1600x1200, so that scale 2 fits.
WindowBench::WindowBench() : server_("1600x1200x24") {
    if (server_.Display().empty()) {
        problem_ = server_.Problem();
        return;
    }
    XSetErrorHandler(IgnoreXError);
    connection_ = XOpenDisplay(server_.Display().c_str());
    if (connection_ == nullptr) problem_ = "cannot connect to Xvfb on " + server_.Display();
}

WindowBench::~WindowBench() {
    if (connection_ != nullptr) XCloseDisplay(static_cast<::Display*>(connection_));
}

WindowSample WindowBench::Run(const std::string& editor, const std::string& directory, int scale,
                              int idleMs) {
    WindowSample sample;
    if (!problem_.empty()) {
        sample.problem = problem_;
        return sample;
    }
    const Clock::time_point forked = Clock::now();
    const pid_t pid = StartEditor(editor, directory, server_.Display(), scale);
    const Shown shown = AwaitTitle(static_cast<::Display*>(connection_), server_, pid, scale);
    if (shown == Shown::Ended) {
        sample.problem = "the editor ended before its window showed the main menu";
        return sample;
    }
    if (shown == Shown::Yes) {
        sample.firstFrameMs =
            std::chrono::duration<double, std::milli>(Clock::now() - forked).count();
        MeasureIdle(pid, idleMs, sample);
    } else {
        sample.problem = "no main menu in the window within 10 s";
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (sample.ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM)) {
        sample.ok = false;
        sample.problem = "the editor did not end with status 143 on SIGTERM";
    }
    return sample;
}

}  // namespace bench
