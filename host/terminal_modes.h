#pragma once
// The terminal's line settings (termios), changed here and nowhere else. Each change is
// put back once, by the object that made it; from a signal handler after a crash too, with
// tcsetattr alone.

#include <termios.h>

#include <atomic>

namespace host {

// The settings found on one terminal, kept to be put back.
class SavedTermios {
  public:
    SavedTermios() = default;
    ~SavedTermios() { Stop(); }
    SavedTermios(const SavedTermios&) = delete;
    SavedTermios& operator=(const SavedTermios&) = delete;

    // Puts the settings found back; nothing when nothing was changed.
    void Stop();
    // The same from a signal handler: async-signal-safe, and it forgets nothing, so that
    // the orderly Stop may still follow.
    void StopAfterCrash() const noexcept;
    bool Active() const { return fd_.load() >= 0; }

  protected:
    // Saves the settings of `fd`, applies `change` to a copy and sets it; false (and
    // nothing changed) when `fd` is not a terminal or refuses the settings.
    bool Start(int fd, void (*change)(termios&));

  private:
    std::atomic<int> fd_ = -1;  // read by StopAfterCrash, so set only once before_ is filled
    termios before_{};
};

// While it is active, the terminal on `fd` delivers each key press at once and shows none
// of them. Nothing happens on a descriptor that is not a terminal.
class KeyPressMode : public SavedTermios {
  public:
    KeyPressMode() = default;
    explicit KeyPressMode(int fd) { Start(fd); }
    bool Start(int fd);
};

// While it is active, the terminal on `fd` is raw, for a full-screen display: each byte
// delivered as it arrives and none shown, no signal, flow-control or line-editing keys, no
// CR/NL translation on input or output, and 8-bit input passed whole.
class RawMode : public SavedTermios {
  public:
    bool Start(int fd);
};

// Throws away what has been typed on the terminal and not yet read.
void DiscardTypedInput(int fd);

}  // namespace host
