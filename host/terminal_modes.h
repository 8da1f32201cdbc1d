#pragma once
// The terminal's line settings (termios), changed here and nowhere else.

#include <termios.h>

namespace host {

// While it lives, the terminal on `fd` delivers each key press at once and shows none of
// them; the settings found are put back at its end. Nothing happens on a descriptor that
// is not a terminal.
class KeyPressMode {
  public:
    KeyPressMode() = default;
    explicit KeyPressMode(int fd) { Start(fd); }
    ~KeyPressMode() { Stop(); }
    KeyPressMode(const KeyPressMode&) = delete;
    KeyPressMode& operator=(const KeyPressMode&) = delete;

    void Start(int fd);
    void Stop();
    bool Active() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    termios before_{};
};

// Throws away what has been typed on the terminal and not yet read.
void DiscardTypedInput(int fd);

}  // namespace host
