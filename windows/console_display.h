#pragma once
// The Windows console as the program's display: the Console's 80 x 30 cells written with
// WriteConsoleOutputW into the console's screen buffer, its keys read with
// ReadConsoleInputW (console_keys.h).
//
// Enter makes the screen buffer at least 80 x 30 and its window show 80 x 30 from the top
// left (false, with nothing changed, where the console window cannot show that many),
// hides the cursor, loads the standard palette into the console's 16 colours, sets the
// output code page to the PC's (437), and turns the input's processing off, so that
// Ctrl+C is a key. Restore blanks the buffer, puts the cursor at the top left and gives
// every one of those settings back as found: colours, buffer and window size, cursor,
// modes, code page.
//
// The console is reached through CONIN$ and CONOUT$, so that the keys come from it while
// standard output is redirected; the screens are then not drawn at all.

#include <windows.h>

#include <array>
#include <string>

#include "console/display.h"

namespace windows {

// The console's settings as found, for Restore.
struct ConsoleSettings {
    CONSOLE_SCREEN_BUFFER_INFOEX buffer{};
    CONSOLE_CURSOR_INFO cursor{};
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    UINT outputCodePage = 0;
};

class ConsoleDisplay : public console::Display {
  public:
    ConsoleDisplay() = default;
    ~ConsoleDisplay() override;
    ConsoleDisplay(const ConsoleDisplay&) = delete;
    ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;

    // Opens the console; with `outputRedirected` only its keys are used.
    void Attach(bool outputRedirected);

    bool Enter() override;
    std::string_view Problem() const override { return problem_; }
    void Present(const console::Grid& grid) override;
    void PlaceCursor(int row, int column) override;
    void WriteDirect(std::string_view text) override;
    void Restore() override;
    void RestoreAfterCrash() noexcept override;
    int KeyDescriptor() const override { return inputFd_; }
    void ReadKeys(console::KeyQueue& keys) override;
    void DiscardKeys() override;

  private:
    // Gives back what Enter changed; no allocation, for the crash path too.
    void PutBack() noexcept;
    void TakeInput();
    // The buffer's size, the window, the colours, the cursor, the code page, the output
    // mode: as the program runs, the buffer blank.
    void TakeScreen();

    HANDLE input_ = INVALID_HANDLE_VALUE;
    HANDLE output_ = INVALID_HANDLE_VALUE;
    int inputFd_ = -1;
    bool outputRedirected_ = false;
    bool entered_ = false;
    bool inputTaken_ = false;
    ConsoleSettings found_{};
    std::string problem_;
    // The cells as last written; drawnAll_ false: none written yet.
    std::array<CHAR_INFO, static_cast<std::size_t>(console::kRows* console::kColumns)> shown_{};
    bool drawnAll_ = false;
};

}  // namespace windows
