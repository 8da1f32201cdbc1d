#pragma once
// An X server of a test's own (Xvfb), and pictures of what it shows, read through Xlib.
// Shared by the tests that need a real X display and by the benchmark's window rows.
//
// Xlib's headers stay out of this one: their macros (None, Bool, Status...) clash with the
// test framework's names.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/rgb_image.h"

namespace testsupport {

// Whether an executable `program` is in one of PATH's folders.
bool OnPath(std::string_view program);

class XServer {
  public:
    // Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") on the first free
    // display number, which the server itself names once it takes connections
    // (-displayfd); no TCP, and no reset when its last client goes. Returns once the
    // server is ready or has failed: then Display() is empty and Problem() says why.
    explicit XServer(const std::string& screen);
    // Stop().
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", for DISPLAY; empty when the server did not start.
    const std::string& Display() const { return display_; }
    const std::string& Problem() const { return problem_; }
    // A shell command run with this server as its display.
    std::string On(const std::string& command) const {
        return "DISPLAY=" + display_ + " " + command;
    }

    // Closes this object's connection, ends the server (SIGTERM) and waits for it. The
    // programs still using it lose their display. Does nothing the second time.
    void Stop();
    // The same, but goes on at once while the server goes down.
    void StopSoon();

    // What `window` (an X id; 0: the root window) shows, from its top left corner, `width`
    // by `height` pixels (0: the whole width or height). Nothing when it cannot be read:
    // not mapped, gone, partly off the screen, or the server stopped. Errors from the
    // server never end the process.
    std::optional<RgbImage> Screenshot(unsigned long window = 0, int width = 0,
                                       int height = 0) const;

    // The `window`'s _NET_WM_ICON as the window manager reads it: the width, the height and
    // the pixels as 0xAARRGGBB, for each size it holds. Empty when it has none (yet), or
    // when it cannot be read.
    std::vector<unsigned long> WindowIcon(unsigned long window) const;

  private:
    pid_t pid_ = -1;
    bool stopping_ = false;
    std::string display_;
    std::string problem_;
    void* connection_ = nullptr;  // this object's Xlib connection, for the screenshots
};

}  // namespace testsupport
