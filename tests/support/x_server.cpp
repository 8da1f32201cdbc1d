/*
 * Starts Xvfb as a child process and reads pictures and icons from it over one Xlib connection.
 * The constructor forks, waits on a pipe for the display number and then connects; whichever step
 * fails leaves a message in problem_ and an empty display_. Screenshot and WindowIcon use the
 * connection until StopSoon closes it, after which they return nothing. StopSoon signals the
 * server, and Stop also reaps it.
 */
#include "tests/support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace testsupport {
namespace {

// How long Xvfb may take to start taking connections.
constexpr auto kStartTimeout = std::chrono::seconds(10);

// The screenshots look at windows that may vanish under them: a failed request is an
// answer (no picture), not a reason for Xlib to end the process.
int IgnoreXError(::Display* /*display*/, XErrorEvent* /*error*/) {
    // Xlib ignores this value; the failed call reports the failure through its own result.
    return 0;
}

// The channel `mask` selects from `pixel`, scaled to 0..255.
std::uint8_t Channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no set bit, so the loop below would never find one to stop at.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1U) == 0)
        ++shift;
    const unsigned long top = mask >> shift;
    // Dividing by the channel's own maximum makes full intensity 255 at any depth: mask 0xF800 and
    // pixel 0x8000 give shift 11, top 31 and 16 * 255 / 31 = 131.
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

// The display number Xvfb writes to `fd` as one line, or "" when it writes none in time.
std::string ReadDisplayNumber(int fd) {
    // One deadline for the whole line: each round polls only for the time left, so neither
    // interruptions nor slowly arriving digits extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    std::string number;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return "";
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 means that the last write end is closed: the server ended without finishing
        // the line, and there is no need to wait for the deadline.
        if (got != 1) return "";
        if (c == '\n') return number;
        number += c;
    }
}

[[noreturn]] void ExecServer(int readyFd, const std::string& screen) {
    if (readyFd == 3) {
        fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    } else {
        dup2(readyFd, 3);
    }
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // Reached only when execlp failed; the constructor recognises 127 and reports that Xvfb could
    // not be run.
    _exit(127);
}

}  // namespace

bool OnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path == nullptr ? "/usr/bin:/bin" : path;
    while (true) {
        const std::size_t end = folders.find(':');
        std::string folder(folders.substr(0, end));
        // An empty entry, as in "/bin::/usr/bin", stands for the current folder.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + std::string(program);
        if (access(candidate.c_str(), X_OK) == 0) return true;
        // Tested after the lookup, since the last folder has no colon behind it.
        if (end == std::string_view::npos) return false;
        folders.remove_prefix(end + 1);
    }
}

XServer::XServer(const std::string& screen) {
    std::array<int, 2> ready{};
    if (pipe2(ready.data(), O_CLOEXEC) != 0) {
        problem_ = std::string("no pipe for Xvfb: ") + std::strerror(errno);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) ExecServer(ready[1], screen);
    // The parent must drop its write end, or the pipe would never report end of file when the
    // server dies.
    close(ready[1]);
    if (pid_ < 0) {
        problem_ = std::string("cannot fork for Xvfb: ") + std::strerror(errno);
        close(ready[0]);
        return;
    }
    const std::string number = ReadDisplayNumber(ready[0]);
    close(ready[0]);
    if (number.empty()) {
        int status = 0;
        // Does not block: a server that is merely slow is still running here, and Stop ends it.
        const bool ended = waitpid(pid_, &status, WNOHANG) == pid_;
        problem_ = ended && WIFEXITED(status) && WEXITSTATUS(status) == 127
                       ? "Xvfb could not be run (is it installed? scripts/deps --test)"
                       : "Xvfb did not start";
        // The child is already reaped, so its pid must not be signalled or waited for again.
        if (ended) pid_ = -1;
        Stop();
        return;
    }
    display_ = ":" + number;
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(IgnoreXError);
    connection_ = XOpenDisplay(display_.c_str());
    if (connection_ == nullptr) {
        problem_ = "cannot connect to Xvfb on " + display_;
        // An empty display name is how callers recognise a failed start.
        display_.clear();
        Stop();
    }
}

XServer::~XServer() {
    Stop();
}

void XServer::Stop() {
    StopSoon();
    if (pid_ <= 0) return;
    // A signal may interrupt the wait; giving up then would leave a zombie.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void XServer::StopSoon() {
    // The connection is closed while the server still runs, because Xlib ends the process when it
    // finds a connection broken.
    if (connection_ != nullptr) XCloseDisplay(static_cast<::Display*>(connection_));
    connection_ = nullptr;
    // stopping_ prevents a second SIGTERM, while pid_ is kept so that a later Stop, or the
    // destructor, can still reap the server.
    if (pid_ > 0 && !stopping_) kill(pid_, SIGTERM);
    stopping_ = true;
}

std::optional<RgbImage> XServer::Screenshot(unsigned long window, int width, int height) const {
    auto* display = static_cast<::Display*>(connection_);
    if (display == nullptr) return std::nullopt;
    const Window drawable = window == 0 ? DefaultRootWindow(display) : window;
    // Only a missing dimension is asked for: width 100 and height 0 keep the 100 and take the
    // window's height.
    if (width == 0 || height == 0) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, drawable, &attributes) == 0) return std::nullopt;
        if (width == 0) width = attributes.width;
        if (height == 0) height = attributes.height;
    }
    XImage* image = XGetImage(display, drawable, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    RgbImage picture{width, height, {}};
    picture.rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The masks come with the image, so the same loop serves screens of different depths.
            picture.rgb.push_back(Channel(pixel, image->red_mask));
            picture.rgb.push_back(Channel(pixel, image->green_mask));
            picture.rgb.push_back(Channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return picture;
}

std::vector<unsigned long> XServer::WindowIcon(unsigned long window) const {
    auto* display = static_cast<::Display*>(connection_);
    if (display == nullptr) return {};
    // True asks only for an existing atom: None means that no client has used the name yet, so no
    // window can have the property.
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", True);
    if (icon == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Xlib hands a property of format 32 over as longs, whatever their width; only their
    // low 32 bits count (a client may have stored them sign-extended).
    if (XGetWindowProperty(display, window, icon, 0, 1L << 20, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success)
        return {};
    std::vector<unsigned long> words;
    // The call also succeeds for an absent property or one of another type, so type and format
    // decide whether the data can be read as longs.
    if (type == XA_CARDINAL && format == 32 && data != nullptr) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        // With 64-bit longs, a sign-extended 0xFFFFFFFFFF000000 becomes 0xFF000000.
        for (unsigned long i = 0; i < count; ++i)
            words.push_back(values[i] & 0xFFFFFFFFul);
    }
    if (data != nullptr) XFree(data);
    return words;
}

}  // namespace testsupport
