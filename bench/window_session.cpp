#include "bench/window_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
        if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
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
    auto* display = static_cast<::Display*>(connection_);
    const std::string scaleText = std::to_string(scale);
    const Clock::time_point forked = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        setenv("DISPLAY", server_.Display().c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(editor.c_str(), editor.c_str(), "--window", "--scale", scaleText.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    bool shown = false;
    while (!shown && Clock::now() - forked < kFrameTimeout) {
        const Window window = FindEditorWindow(display);
        shown = window != 0 && TitleShown(server_, window, scale);
        if (!shown) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                sample.problem = "the editor ended before its window showed the main menu";
                return sample;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    if (shown) {
        sample.firstFrameMs =
            std::chrono::duration<double, std::milli>(Clock::now() - forked).count();
        // Settled first: the wake-ups of the start-up itself are not idle ones.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const ProcSample before = SampleProcess(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        const ProcSample after = SampleProcess(pid);
        sample.threads = ThreadsOf(pid);
        if (before.ok && after.ok) {
            sample.ok = true;
            sample.idleWakeUps = after.wakeUps - before.wakeUps;
            sample.idleTicks = after.cpuTicks - before.cpuTicks;
            sample.peakKb = after.peakKb;
        } else {
            sample.problem = "/proc could not be read during the idle wait";
        }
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
