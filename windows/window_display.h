#pragma once
// The window of the Windows edition (--window): the Console's grid drawn by the window's
// rasteriser (window/rasteriser.h) into an 8-bit picture with the 16 colours of the
// standard palette, put on the screen with StretchDIBits at an integer scale, black
// around it. The window is the console: its keys are the program's (console_keys.h, the
// same translation as the Windows console's), and the text written past the Console (the
// error report) is drawn in it.
//
// The window lives in a thread of its own, which runs its messages: it paints, and turns
// each key press into KeyStrings written to a pipe, which is the key descriptor the
// program waits on. A key already held when the window gets the focus counts only once
// it has been let go. Closing the window (Alt+F4 too, the desktop's shortcut for it) is a
// hang-up: EndOfInput{1} at the next key read, status 129, nothing written.

#include <memory>
#include <string>

#include "console/display.h"

namespace windows {

struct WindowOptions {
    int scale = 0;  // 0: the largest at which the window fits the screen, at least 1
    bool fullscreen = false;
};

struct WindowState;

class WindowDisplay final : public console::Display {
  public:
    explicit WindowDisplay(WindowOptions options);
    ~WindowDisplay() override;
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    bool Enter() override;
    std::string_view Problem() const override;
    void Present(const console::Grid& grid) override;
    void PlaceCursor(int row, int column) override;
    void WriteDirect(std::string_view text) override;
    void Restore() override;
    // Nothing to give back: the window goes with the process.
    void RestoreAfterCrash() noexcept override {}
    int KeyDescriptor() const override;
    void ReadKeys(console::KeyQueue& keys) override;
    void DiscardKeys() override;

  private:
    std::unique_ptr<WindowState> state_;
};

}  // namespace windows
