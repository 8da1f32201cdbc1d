#include "host/terminal_modes.h"

#include <unistd.h>

#include <array>

#include "host/system_calls.h"

namespace host {
namespace {

void KeyPresses(termios& modes) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
}

void Raw(termios& modes) {
    KeyPresses(modes);
    modes.c_iflag &=
        ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | BRKINT | PARMRK | ISTRIP);
    // Output is still processed (tabs, delays) as the user set it, but a line feed moves
    // down only: the display positions every character itself.
    modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONLRET);
}

}  // namespace

bool SavedTermios::Start(int fd, void (*change)(termios&)) {
    if (Active() || tcgetattr(fd, &before_) != 0) return false;
    termios changed = before_;
    change(changed);
    if (Retrying([&] { return tcsetattr(fd, TCSANOW, &changed); }) != 0) return false;
    fd_.store(fd);
    return true;
}

void SavedTermios::Stop() {
    const int fd = fd_.exchange(-1);
    if (fd < 0) return;
    Retrying([&] { return tcsetattr(fd, TCSANOW, &before_); });
}

void SavedTermios::StopAfterCrash() const noexcept {
    const int fd = fd_.load();
    if (fd < 0) return;
    Retrying([&] { return tcsetattr(fd, TCSANOW, &before_); });
}

bool KeyPressMode::Start(int fd) {
    return SavedTermios::Start(fd, KeyPresses);
}

bool RawMode::Start(int fd) {
    return SavedTermios::Start(fd, Raw);
}

void DiscardTypedInput(int fd) {
    tcflush(fd, TCIFLUSH);
    // What the terminal delivered before the flush took effect.
    while (Readable(fd)) {
        std::array<char, 256> bytes{};
        if (Retrying([&] { return read(fd, bytes.data(), bytes.size()); }) <= 0) break;
    }
}

}  // namespace host
