#pragma once
// The window display: the Console's grid in a window of its own, 640 x 480 pixels at an
// integer scale, 8 x 16 glyphs in the standard palette, black background and border, no
// cursor mark. Drawn into the window's own memory surface (no OpenGL): only the cells
// that changed are drawn again, and only the rows that hold them are copied to the screen.
//
// SDL2 is opened with dlopen when the window is entered, never before (see
// window/sdl_library.h), and only its X11 driver is used (SDL's dummy driver serves the
// tests). The window is the console: keys come only from it, and the text written past
// the Console (the error report, the prompt after it) is drawn in it too.
//
// Waiting: KeyDescriptor is an epoll descriptor over the X connection and a wake-up event
// of the window's own, so the program sleeps in its own ppoll, with its own signal mask.
// The wake-up event is set whenever something is waiting that the X connection would not
// show: events that Xlib or SDL have already read, a closed or lost window.
//
// Opening: SDL's start on the X display and the window's creation wait for the X server,
// so they run in a thread of their own while the program waits in its own sleep: for at
// most 5 s (an X server that takes the connection and never answers would keep Xlib
// waiting for ever), or until an end signal comes. Given up on, the thread is left where
// it waits, SDL with it, until the process ends, and the window cannot be entered again.
//
// Ends: closing the window, or the X server going away, throws EndOfInput{SIGHUP} at the
// next key read: nothing is written and the program ends through its own orderly end.
// Xlib's default, which ends the process from inside Xlib, is replaced for that. Restore
// never waits on a lost connection: it reads the connection first and, when it is gone,
// leaves the window and SDL as they are; a connection lost during the teardown itself
// ends the teardown there (SDL would wait for ever on the dead display, or let Xlib end
// the process).
//
// No leftovers: with no session bus named in the environment, SDL's D-Bus use would start
// a bus daemon that outlives the program; the window names an address that cannot be
// reached instead, and SDL then goes without D-Bus (the screen saver is left alone too).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/display.h"
#include "window/rasteriser.h"

namespace window {

struct WindowState;

struct WindowOptions {
    // The integer scale; 0: the largest at which the window fits the screen, at least 1.
    // With `fullscreen`, no larger than fits the screen.
    int scale = 0;
    // The whole screen, the picture centred at the scale, with a black border.
    bool fullscreen = false;
};

class WindowDisplay final : public console::Display {
  public:
    explicit WindowDisplay(WindowOptions options = {});
    ~WindowDisplay() override;
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    // Opens the window; false, with the reason in Problem(), where it cannot, the X server
    // not answering within the deadline among them. Throws EndOfInput{n} when end signal n
    // comes while it waits for the X server.
    bool Enter() override;
    void Present(const console::Grid& grid) override;
    void PlaceCursor(int row, int column) override;
    // In the window while it is open; before and after, to standard output.
    void WriteDirect(std::string_view text) override;
    void Restore() override;
    // Nothing to do: the X server takes the window away with the process.
    void RestoreAfterCrash() noexcept override {}

    int KeyDescriptor() const override;
    // Takes the waiting events: keys into `keys` (the decoder is not used), and throws
    // EndOfInput{SIGHUP} when the window has been closed or its X server has gone away,
    // EndOfInput{0} when there is no window (never entered, or restored).
    void ReadKeys(console::KeyQueue& keys) override;
    void DiscardKeys() override;

    // Why Enter failed: "cannot show the window: " and SDL's reason or the program's own.
    std::string_view Problem() const override;
    // The scale in use (once entered).
    int Scale() const;
    // The window's surface as it is now, as 8-bit RGB (3 bytes a pixel), read back through
    // SDL; false when the window is not open.
    bool ReadPicture(std::vector<std::uint8_t>& rgb, int& width, int& height) const;
    // The grid rows that the last draw copied to the screen.
    ChangedRows LastCopiedRows() const;

  private:
    std::unique_ptr<WindowState> state_;
};

}  // namespace window
