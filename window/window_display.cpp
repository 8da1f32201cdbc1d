#include "window/window_display.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/signals.h"
#include "host/system_calls.h"
#include "window/icon.h"
#include "window/key_translator.h"
#include "window/plain_text.h"
#include "window/sdl_library.h"

namespace window {
namespace {

constexpr const char* kTitle = "SaveEditor";
// A session bus address that no transport takes, so that D-Bus fails at once instead of
// starting a bus daemon of its own.
constexpr const char* kNoSessionBus = "disabled:";
// The most keys one event can give: a text event's characters.
constexpr std::size_t kMostKeysOfOneEvent = SDL_TEXTINPUTEVENT_TEXT_SIZE;
// How long the opening may take: SDL's start on the X display and the window's creation.
// A local X server answers within milliseconds (the whole start, to the main menu shown,
// takes some 45 ms), one forwarded over a slow link within a second or two: SDL's start
// makes a few dozen round trips. A display that has not answered in 5 s is taken as one
// that never will (a server that takes the connection and never answers would keep
// XOpenDisplay waiting for ever); refusing a slow one that works would be the worse fault.
constexpr int kOpeningDeadlineMs = 5000;

// Set by Xlib's handlers below when the X connection is lost or the window has been
// destroyed by another client; they are given no context, so the open window's X id and
// wake-up event are kept here for them.
bool xConnectionLost = false;
bool xWindowGone = false;
Window xWindow = 0;
int xWakeFd = -1;
// While the window is torn down: where the loss of the X connection goes back to (see
// TearDown).
std::jmp_buf* xTeardownEscape = nullptr;
// Set once SDL has been left as it is, never to be called again: its X connection was
// lost, or its opening was given up on while a thread of its own still waits in it.
bool sdlLeftBehind = false;

void Wake(int fd) {
    if (fd >= 0) eventfd_write(fd, 1);
}

void ClearWake(int fd) {
    eventfd_t value = 0;
    eventfd_read(fd, &value);
}

void NoteXConnectionLost() {
    xConnectionLost = true;
    Wake(xWakeFd);
    // In the middle of the teardown, no later step of it can succeed: back to TearDown.
    if (xTeardownEscape != nullptr) std::longjmp(*xTeardownEscape, 1);
}

// Xlib calls the first when it finds the connection gone, then the second, whose default
// ends the process. Returning from both leaves the connection marked dead, every further
// Xlib call doing nothing, and the program free to end in its own way (during the
// teardown, neither returns: see TearDown).
int OnXIOError(::Display*) {
    NoteXConnectionLost();
    return 0;
}
void OnXIOErrorExit(::Display*, void*) {
    NoteXConnectionLost();
}

// Xlib's default for a failed request ends the process. A request on the window that
// fails because the window no longer exists means it was destroyed under the program: a
// hang-up, as a close is. Any other failure is of no consequence to the picture.
int OnXError(::Display*, XErrorEvent* error) {
    const bool noWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (noWindow && error->resourceid == xWindow && xWindow != 0) {
        xWindowGone = true;
        Wake(xWakeFd);
    }
    return 0;
}

std::uint32_t ReadPixel(const std::uint8_t* at, int bytesPerPixel) {
    std::uint32_t value = 0;
    for (int b = 0; b < bytesPerPixel; ++b)
        value |= static_cast<std::uint32_t>(at[b]) << (8 * b);
    return value;
}

// Locks a surface that needs it for as long as it is drawn into or read.
class SurfaceLock {
  public:
    SurfaceLock(const SdlLibrary& sdl, SDL_Surface* surface) : sdl_(sdl), surface_(surface) {
        locked_ = SDL_MUSTLOCK(surface) && sdl_.LockSurface(surface_) == 0;
    }
    ~SurfaceLock() {
        if (locked_) sdl_.UnlockSurface(surface_);
    }
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;

  private:
    const SdlLibrary& sdl_;
    SDL_Surface* surface_;
    bool locked_ = false;
};

}  // namespace

// Everything the window holds while it lives.
struct WindowState {
    WindowOptions options;
    SdlLibrary sdl;
    XlibLibrary xlib;
    std::string problem;

    bool open = false;
    bool hungUp = false;  // the window was closed, or its X server went away
    SDL_Window* window = nullptr;
    ::Display* xDisplay = nullptr;  // the X connection, on X11
    int xFd = -1;
    int epollFd = -1;
    int wakeFd = -1;

    int scale = 1;
    std::optional<Rasteriser> raster;
    SDL_Surface* surface = nullptr;  // the window's surface, as last fetched
    PixelTarget picture;             // where the picture lies on it (pixels: from its origin)
    int pictureLeft = 0;             // where the picture's top-left pixel is on the surface
    int pictureTop = 0;
    std::ptrdiff_t pictureOffset = 0;  // the same, in bytes from the surface's first
    bool copyAll = true;               // the whole surface goes to the screen at the next draw
    ChangedRows lastCopied;

    console::Grid consoleGrid{};  // the grid as the Console last presented it
    console::Grid shown{};        // what the window shows: that grid and the direct text
    TextCursor cursor;
    KeyTranslator translator;
};

namespace {

// The scale: the one asked for, or the largest at which the picture fits the screen (in
// full screen, never larger than that).
int ChooseScale(const SdlLibrary& sdl, const WindowOptions& options) {
    SDL_Rect bounds{};
    const int got = options.fullscreen ? sdl.GetDisplayBounds(0, &bounds)
                                       : sdl.GetDisplayUsableBounds(0, &bounds);
    const int fits =
        got == 0 ? std::max(1, std::min(bounds.w / kPictureWidth, bounds.h / kPictureHeight)) : 1;
    if (options.scale < 1) return fits;
    return options.fullscreen ? std::min(options.scale, fits) : options.scale;
}

// Takes the X connection over from SDL's defaults: its descriptor for the key wait, its
// loss as a hang-up, its raw key events for the keys held when the focus comes.
bool AttachX11(WindowState& s) {
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    if (s.sdl.GetWindowWMInfo(s.window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        s.problem = "SDL gives no X11 connection for the window";
        return false;
    }
    if (!FindXlib(s.xlib)) {
        s.problem = "libX11 lacks a function the window needs";
        return false;
    }
    s.xDisplay = info.info.x11.display;
    xConnectionLost = false;
    xWindowGone = false;
    xWindow = info.info.x11.window;
    xWakeFd = s.wakeFd;
    s.xlib.SetErrorHandler(OnXError);
    s.xlib.SetIOErrorHandler(OnXIOError);
    if (s.xlib.SetIOErrorExitHandler != nullptr)
        s.xlib.SetIOErrorExitHandler(s.xDisplay, OnXIOErrorExit, nullptr);
    s.xFd = s.xlib.ConnectionFd(s.xDisplay);
    epoll_event input{};
    input.events = EPOLLIN;
    input.data.fd = s.xFd;
    epoll_ctl(s.epollFd, EPOLL_CTL_ADD, s.xFd, &input);
    s.sdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

// The X key codes held down now; none without an X connection.
std::bitset<256> HeldKeys(const WindowState& s) {
    std::bitset<256> held;
    if (s.xDisplay == nullptr) return held;
    std::array<char, 32> map{};
    s.xlib.QueryKeymap(s.xDisplay, map.data());
    if (xConnectionLost) return held;
    for (std::size_t code = 0; code < held.size(); ++code)
        if (((static_cast<unsigned>(static_cast<unsigned char>(map[code / 8])) >> (code % 8)) &
             1u) != 0)
            held.set(code);
    return held;
}

// Sets the wake-up event when something waits that the X connection would not show.
void ArmWake(WindowState& s) {
    const bool waiting =
        !s.open || s.hungUp || xConnectionLost || xWindowGone ||
        s.sdl.HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
        (s.xDisplay != nullptr && s.xlib.EventsQueued(s.xDisplay, QueuedAlready) > 0);
    if (waiting) Wake(s.wakeFd);
}

// A fresh surface: where the picture goes on it (centred, cut off where the surface is
// smaller), the pixel values of the palette, and all of it black.
void SetUpSurface(WindowState& s) {
    SDL_Surface* surface = s.surface;
    const SDL_PixelFormat* format = surface->format;
    const int width = kPictureWidth * s.scale;
    const int height = kPictureHeight * s.scale;
    const int left = std::max(0, (surface->w - width) / 2);
    const int top = std::max(0, (surface->h - height) / 2);
    PixelTarget& picture = s.picture;
    picture.bytesPerPixel = format->BytesPerPixel;
    picture.pitch = surface->pitch;
    picture.width = std::min(width, surface->w - left);
    picture.height = std::min(height, surface->h - top);
    s.pictureLeft = left;
    s.pictureTop = top;
    s.pictureOffset = top * picture.pitch + std::ptrdiff_t{left} * picture.bytesPerPixel;
    for (std::size_t colour = 0; colour < picture.colours.size(); ++colour) {
        const console::Rgb rgb = console::kStandardPalette[colour];
        picture.colours[colour] = s.sdl.MapRGB(format, rgb.red, rgb.green, rgb.blue);
    }
    const SurfaceLock lock(s.sdl, surface);
    PixelTarget whole = picture;
    whole.pixels = static_cast<std::uint8_t*>(surface->pixels);
    whole.width = surface->w;
    whole.height = surface->h;
    Fill(whole, picture.colours[0]);
    if (s.raster) s.raster->Invalidate();
    s.copyAll = true;
}

// Copies the rows to the screen, each run of neighbouring rows as one rectangle; SDL's
// result (not 0: the surface has been replaced).
int CopyRows(WindowState& s, const ChangedRows& rows) {
    const int rowHeight = kCellHeight * s.scale;
    std::array<SDL_Rect, console::kRows> rects{};
    std::size_t count = 0;
    for (std::size_t row = 0; row < rows.size();) {
        if (!rows.test(row)) {
            ++row;
            continue;
        }
        const int first = static_cast<int>(row);
        while (row < rows.size() && rows.test(row))
            ++row;
        const int top = first * rowHeight;
        const int height = std::min(static_cast<int>(row) * rowHeight, s.picture.height) - top;
        if (height > 0)
            rects[count++] = {s.pictureLeft, s.pictureTop + top, s.picture.width, height};
    }
    if (count == 0) return 0;
    return s.sdl.UpdateWindowSurfaceRects(s.window, rects.data(), static_cast<int>(count));
}

// Draws what changed into the surface and copies the rows that hold it to the screen;
// false when the surface turned out to have been replaced (a resize).
bool DrawOnce(WindowState& s) {
    if (s.surface == nullptr) {
        s.surface = s.sdl.GetWindowSurface(s.window);
        if (s.surface == nullptr) return true;  // nothing to draw on
        SetUpSurface(s);
    }
    ChangedRows rows;
    {
        const SurfaceLock lock(s.sdl, s.surface);
        PixelTarget target = s.picture;
        target.pixels = static_cast<std::uint8_t*>(s.surface->pixels) + s.pictureOffset;
        if (!s.raster) return true;  // not open: nothing to draw with
        rows = s.raster->Draw(s.shown, target);
    }
    int result = 0;
    if (s.copyAll) {
        result = s.sdl.UpdateWindowSurface(s.window);
        rows.set();
    } else if (rows.any()) {
        result = CopyRows(s, rows);
    }
    s.lastCopied = rows;
    if (result != 0) {
        s.surface = nullptr;
        return false;
    }
    s.copyAll = false;
    return true;
}

void Draw(WindowState& s) {
    if (!s.open || xConnectionLost) return;
    if (!DrawOnce(s)) DrawOnce(s);  // again, on the fresh surface
    ArmWake(s);
}

// Handles SDL's waiting events: the window's own (close, expose, size, focus) at once, the
// key events into `keys` for as long as it has room for the most that one event gives.
void TakeEvents(WindowState& s, console::KeyQueue& keys, bool discard) {
    bool redraw = false;
    bool copy = false;
    SDL_Event event;
    while (!xConnectionLost && keys.count + kMostKeysOfOneEvent <= console::KeyQueue::kCapacity &&
           s.sdl.PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        switch (event.type) {
            case SDL_QUIT:
                s.hungUp = true;
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        s.hungUp = true;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                        copy = true;
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        s.surface = nullptr;
                        redraw = true;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        s.translator.FocusGained(HeldKeys(s));
                        break;
                    default:
                        break;
                }
                break;
            case SDL_SYSWMEVENT: {
                const SDL_SysWMmsg* message = event.syswm.msg;
                if (message == nullptr || message->subsystem != SDL_SYSWM_X11) break;
                const XEvent& x = message->msg.x11.event;
                if (x.type == KeyPress || x.type == KeyRelease)
                    s.translator.RawKey(x.xkey.keycode, x.type == KeyPress);
                break;
            }
            default:
                s.translator.Take(event, keys);
                if (discard) keys = console::KeyQueue{};
                break;
        }
    }
    if (xConnectionLost) return;
    if (redraw) {
        Draw(s);
    } else if (copy && s.surface != nullptr) {
        s.sdl.UpdateWindowSurface(s.window);
    }
}

// The program's own settings for SDL, before its start.
void SetUpSdl(const SdlLibrary& sdl) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 0);
    // X11 unless SDL_VIDEODRIVER says otherwise (the tests' dummy driver).
    sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // The window's own memory surface, not a software OpenGL.
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The program handles its signals itself, in its own key wait.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Keeping the screen saver off would need D-Bus; an editor has no reason to.
    sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    sdl.SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
}

// XCOMPOSEFILE=/dev/null for SDL's start alone, then as it was. Xlib's input method, which
// SDL opens there, reads the whole Compose table of the locale (half a megabyte, half of
// SDL's start) for dead keys and compose sequences that no screen takes; the keys the
// screens take are the same without it. Set before the opening's thread starts and put back
// once it is done, so that nothing else reads the environment meanwhile.
class NoComposeTable {
  public:
    NoComposeTable() {
        if (const char* found = std::getenv(kName)) before_ = found;
        setenv(kName, "/dev/null", 1);
    }
    ~NoComposeTable() {
        // A thread given up on may still be in SDL's start, reading the environment: the
        // setting stays for it.
        if (sdlLeftBehind) return;
        if (before_)
            setenv(kName, before_->c_str(), 1);
        else
            unsetenv(kName);
    }
    NoComposeTable(const NoComposeTable&) = delete;
    NoComposeTable& operator=(const NoComposeTable&) = delete;

  private:
    static constexpr const char* kName = "XCOMPOSEFILE";
    std::optional<std::string> before_;
};

// The part of the opening that waits for the X server: SDL's video started, then the
// window made at its scale; where either cannot be done, the reason, and SDL shut again
// (a driver the window cannot wait on is refused too). Run in a thread of its own, which
// owns this with the program; what it finds is read once it is done.
struct Opening {
    Opening(const SdlLibrary& library, WindowOptions windowOptions)
        : sdl(library), options(windowOptions), doneFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Opening() {
        if (doneFd >= 0) close(doneFd);
    }
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

    const SdlLibrary sdl;
    const WindowOptions options;
    const int doneFd;  // set when the thread is done
    SDL_Window* window = nullptr;
    int scale = 1;
    std::string problem;  // SDL's error is the thread's own: taken there
};

// The window manager's icon for the window (_NET_WM_ICON on X11): the program's own, 64 by
// 64 pixels. SDL copies it; a window without it is still the window.
void SetIcon(const SdlLibrary& sdl, SDL_Window* window) {
    constexpr int kScale = 4;
    constexpr int kSide = kIconSide * kScale;
    std::vector<std::uint32_t> pixels = IconArgb(kScale);
    SDL_Surface* icon = sdl.CreateRGBSurfaceWithFormatFrom(pixels.data(), kSide, kSide, 32,
                                                           kSide * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr) return;
    sdl.SetWindowIcon(window, icon);
    sdl.FreeSurface(icon);
}

void Open(Opening& o) {
    const SdlLibrary& sdl = o.sdl;
    if (sdl.Init(SDL_INIT_VIDEO) != 0) {
        o.problem = sdl.GetError();
        sdl.Quit();
        return;
    }
    const char* driver = sdl.GetCurrentVideoDriver();
    const std::string name = driver != nullptr ? driver : "";
    if (name != "x11" && name != "dummy") {
        o.problem = "the window needs SDL's x11 video driver, not " + name;
        sdl.Quit();
        return;
    }
    o.scale = ChooseScale(sdl, o.options);
    const Uint32 flags = SDL_WINDOW_SHOWN |
                         (o.options.fullscreen ? Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP} : Uint32{0});
    o.window = sdl.CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                kPictureWidth * o.scale, kPictureHeight * o.scale, flags);
    if (o.window == nullptr) {
        o.problem = sdl.GetError();
        sdl.Quit();
        return;
    }
    SetIcon(sdl, o.window);
}

// Sleeps, in the program's own sleep with the end signals let in, until the opening is
// done (0), the deadline has passed (-1) or an end signal has come (its number).
int WaitForOpening(int doneFd) {
    using namespace std::chrono;
    const steady_clock::time_point deadline =
        steady_clock::now() + milliseconds(kOpeningDeadlineMs);
    for (;;) {
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return host::Readable(doneFd) ? 0 : -1;
        const host::Wake wake = host::SleepUntilReadable(doneFd, static_cast<int>(left));
        if (wake == host::Wake::Readable) return 0;
        if (const int signal = host::EndSignal(); signal != 0) return signal;
    }
}

// SDL's start and the window's creation, in a thread of their own, waited for until the
// deadline; false, with the reason, when they failed or the deadline passed; throws
// EndOfInput when an end signal came first. A thread given up on is left waiting where it
// is, SDL with it, and ends with the process: it owns its half of the opening, and SDL is
// not called again (sdlLeftBehind).
bool OpenInTime(WindowState& s) {
    const auto opening = std::make_shared<Opening>(s.sdl, s.options);
    if (opening->doneFd < 0) {
        s.problem = "no descriptor to wait for the window's opening with";
        return false;
    }
    // The thread takes none of the signals the program's sleep waits for.
    const sigset_t wake = host::WakeSignals();
    sigset_t mask{};
    pthread_sigmask(SIG_BLOCK, &wake, &mask);
    std::thread thread;
    try {
        thread = std::thread([opening] {
            Open(*opening);
            if (opening->sdl.TLSCleanup != nullptr) opening->sdl.TLSCleanup();
            Wake(opening->doneFd);
        });
    } catch (const std::system_error& error) {
        s.problem = std::string("no thread for the window's opening: ") + error.what();
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    if (!thread.joinable()) return false;
    const int outcome = WaitForOpening(opening->doneFd);
    if (outcome == 0) {
        thread.join();
        s.window = opening->window;
        s.scale = opening->scale;
        s.problem = opening->problem;
        return s.window != nullptr;
    }
    thread.detach();
    sdlLeftBehind = true;
    if (outcome > 0) throw console::EndOfInput{outcome};
    const char* display = std::getenv("DISPLAY");
    s.problem = std::string("the X display ") + (display != nullptr ? display : "") +
                " has not answered within " + std::to_string(kOpeningDeadlineMs / 1000) +
                " seconds";
    return false;
}

// Full screen is the window manager's to grant: on an X display with none, SDL draws for
// the screen's size while the X window keeps the size it was made with, and the picture,
// centred for the screen, is cut off. With no manager (none owns the selection WM_S0, as
// the ICCCM has every manager do) the window is made the screen's size here; where a
// manager grants another size, the surface follows it (SDL_WINDOWEVENT_SIZE_CHANGED) and
// the picture is centred in that.
void FillScreenWithoutManager(const WindowState& s) {
    if (!s.options.fullscreen || s.xDisplay == nullptr) return;
    const Atom manager = s.xlib.InternAtom(s.xDisplay, "WM_S0", False);
    if (manager == None || s.xlib.GetSelectionOwner(s.xDisplay, manager) != None) return;
    SDL_Rect bounds{};
    if (s.sdl.GetDisplayBounds(0, &bounds) != 0) return;
    s.xlib.MoveResizeWindow(s.xDisplay, xWindow, bounds.x, bounds.y,
                            static_cast<unsigned>(bounds.w), static_cast<unsigned>(bounds.h));
    s.xlib.Sync(s.xDisplay, False);
}

// The window made: the X connection taken over; false (and SDL shut again) when that
// cannot be done.
bool TakeOverWindow(WindowState& s) {
    const SdlLibrary& sdl = s.sdl;
    const char* driver = sdl.GetCurrentVideoDriver();
    if (driver != nullptr && std::string_view(driver) == "x11" && !AttachX11(s)) {
        sdl.DestroyWindow(s.window);
        s.window = nullptr;
        sdl.Quit();
        return false;
    }
    FillScreenWithoutManager(s);
    if (s.options.fullscreen) sdl.ShowCursor(SDL_DISABLE);
    sdl.StartTextInput();
    return true;
}

// Destroys the window and shuts SDL, over an X connection that was there just before.
// Should it be lost on the way (the X server going down as the program ends), Xlib calls
// the I/O error handler once, and from then on every call finds the connection dead at
// once: SDL's wait for the window's unmapping would spin for ever (XIfEvent), and the
// close of SDL's second connection, whose exit handler is still Xlib's, would end the
// process with status 1. The handler comes back here instead, and SDL is left as it is.
// Between here and the handler lie only SDL's and Xlib's frames: nothing of the program's
// own that the jump could skip.
void TearDown(WindowState& s) {
    std::jmp_buf escape;
    if (setjmp(escape) == 0) {
        xTeardownEscape = &escape;
        s.sdl.DestroyWindow(s.window);
        // The answer to the destroy is taken now, while the program's own handler is in
        // place: for a window another client destroyed it is an error, and SDL puts back
        // Xlib's default, which would end the process, before it closes the display.
        if (s.xDisplay != nullptr) s.xlib.Sync(s.xDisplay, False);
        s.sdl.Quit();
    } else {
        sdlLeftBehind = true;
    }
    xTeardownEscape = nullptr;
}

}  // namespace

WindowDisplay::WindowDisplay(WindowOptions options) : state_(std::make_unique<WindowState>()) {
    WindowState& s = *state_;
    s.options = options;
    s.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.epollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = s.wakeFd;
    epoll_ctl(s.epollFd, EPOLL_CTL_ADD, s.wakeFd, &wake);
    // With no window, a wait for keys returns at once, and ReadKeys says why.
    Wake(s.wakeFd);
}

WindowDisplay::~WindowDisplay() {
    Restore();
    close(state_->epollFd);
    close(state_->wakeFd);
}

bool WindowDisplay::Enter() {
    WindowState& s = *state_;
    if (s.open) return true;
    s.problem.clear();
    // Each refusal says why in words, for the line after the report.
    const auto refuse = [&] {
        s.problem.insert(0, "cannot show the window: ");
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') s.problem.append(" (DISPLAY is not set)");
        return false;
    };
    if (!OpenSdl(s.sdl, s.problem)) return refuse();
    if (sdlLeftBehind) {
        s.problem = "SDL was left on an X display that went away or never answered";
        return refuse();
    }
    SetUpSdl(s.sdl);
    bool opened = false;
    {
        const NoComposeTable noCompose;
        opened = OpenInTime(s);
    }
    if (!opened || !TakeOverWindow(s)) return refuse();
    s.raster.emplace(s.scale);
    s.surface = nullptr;
    s.consoleGrid = console::Grid{};
    s.shown = console::Grid{};
    s.cursor = TextCursor{};
    s.translator = KeyTranslator{};
    s.hungUp = false;
    s.open = true;
    ClearWake(s.wakeFd);
    Draw(s);
    return true;
}

void WindowDisplay::Present(const console::Grid& grid) {
    WindowState& s = *state_;
    if (!s.open) return;
    // Cells the Console has not changed keep whatever was written over them directly,
    // as a terminal keeps text written past its screen library.
    for (std::size_t row = 0; row < grid.size(); ++row)
        for (std::size_t column = 0; column < grid[row].size(); ++column)
            if (grid[row][column] != s.consoleGrid[row][column])
                s.shown[row][column] = grid[row][column];
    s.consoleGrid = grid;
    Draw(s);
}

void WindowDisplay::PlaceCursor(int row, int column) {
    state_->cursor = {std::clamp(row, 1, console::kRows), std::clamp(column, 1, console::kColumns)};
}

void WindowDisplay::WriteDirect(std::string_view text) {
    WindowState& s = *state_;
    if (!s.open || xConnectionLost) {
        host::WriteAll(STDOUT_FILENO, text);
        return;
    }
    WritePlainText(s.shown, s.cursor, text);
    Draw(s);
}

void WindowDisplay::Restore() {
    WindowState& s = *state_;
    if (!s.open) return;
    s.open = false;
    if (s.xFd >= 0) epoll_ctl(s.epollFd, EPOLL_CTL_DEL, s.xFd, nullptr);
    // What the X connection has brought since it was last read is taken first (a store,
    // for one, reads nothing): a connection closed meanwhile, the X server gone or the
    // connection killed by another client, is found so at once, without a wait.
    if (s.xDisplay != nullptr && !xConnectionLost) s.sdl.PumpEvents();
    // A connection Xlib has given up on is not touched again, nor SDL, which holds it.
    if (xConnectionLost)
        sdlLeftBehind = true;
    else
        TearDown(s);
    s.window = nullptr;
    s.surface = nullptr;
    s.xDisplay = nullptr;
    s.xFd = -1;
    xWakeFd = -1;
    xWindow = 0;
    s.raster.reset();
    Wake(s.wakeFd);
}

int WindowDisplay::KeyDescriptor() const {
    return state_->epollFd;
}

void WindowDisplay::ReadKeys(console::KeyQueue& keys) {
    WindowState& s = *state_;
    ClearWake(s.wakeFd);
    if (!s.open) {
        Wake(s.wakeFd);
        throw console::EndOfInput{s.hungUp ? SIGHUP : 0};
    }
    if (!xConnectionLost) {
        s.sdl.PumpEvents();
        TakeEvents(s, keys, false);
    }
    if (xConnectionLost || xWindowGone) s.hungUp = true;
    if (s.hungUp) {
        Wake(s.wakeFd);
        throw console::EndOfInput{SIGHUP};
    }
    ArmWake(s);
}

void WindowDisplay::DiscardKeys() {
    WindowState& s = *state_;
    if (!s.open || xConnectionLost) return;
    ClearWake(s.wakeFd);
    s.sdl.PumpEvents();
    console::KeyQueue thrownAway;
    TakeEvents(s, thrownAway, true);
    s.translator.Reset();
    ArmWake(s);
}

std::string_view WindowDisplay::Problem() const {
    return state_->problem;
}

int WindowDisplay::Scale() const {
    return state_->scale;
}

ChangedRows WindowDisplay::LastCopiedRows() const {
    return state_->lastCopied;
}

bool WindowDisplay::ReadPicture(std::vector<std::uint8_t>& rgb, int& width, int& height) const {
    const WindowState& s = *state_;
    if (!s.open || s.surface == nullptr) return false;
    SDL_Surface* surface = s.surface;
    const SurfaceLock lock(s.sdl, surface);
    width = surface->w;
    height = surface->h;
    rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    const int bytesPerPixel = surface->format->BytesPerPixel;
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        const auto* line =
            static_cast<const std::uint8_t*>(surface->pixels) + std::ptrdiff_t{y} * surface->pitch;
        for (int x = 0; x < width; ++x) {
            Uint8 red = 0;
            Uint8 green = 0;
            Uint8 blue = 0;
            s.sdl.GetRGB(ReadPixel(line + std::ptrdiff_t{x} * bytesPerPixel, bytesPerPixel),
                         surface->format, &red, &green, &blue);
            rgb[at++] = red;
            rgb[at++] = green;
            rgb[at++] = blue;
        }
    }
    return true;
}

}  // namespace window
