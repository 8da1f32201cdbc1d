#pragma once
// The window's benchmark: the editor with --window on an X server of the benchmark's own
// (Xvfb, 1600x1200, so that scale 2 fits), watched through Xlib.

#include <string>

#include "tests/support/x_server.h"

namespace bench {

struct WindowSample {
    bool ok = false;
    std::string problem;      // why not
    double firstFrameMs = 0;  // from the fork to the main menu's title row on the X server
    long idleWakeUps = 0;     // context switches while it waits for a key
    long idleTicks = 0;       // CPU time meanwhile
    long peakKb = 0;          // VmHWM after the idle wait
    long threads = 0;
};

class WindowBench {
  public:
    WindowBench();  // starts the X server and connects to it
    ~WindowBench();
    WindowBench(const WindowBench&) = delete;
    WindowBench& operator=(const WindowBench&) = delete;

    // Empty when the X server is up, else what is wrong.
    const std::string& Problem() const { return problem_; }
    // One run of `editor --window --scale N` in `directory`, idle for `idleMs`, then ended
    // by SIGTERM.
    WindowSample Run(const std::string& editor, const std::string& directory, int scale,
                     int idleMs);

  private:
    testsupport::XServer server_;
    void* connection_ = nullptr;  // the benchmark's own Xlib connection, to find the window
    std::string problem_;
};

}  // namespace bench
