#include "host/terminal_modes.h"

#include <unistd.h>

#include <array>

#include "host/system_calls.h"

namespace host {

void KeyPressMode::Start(int fd) {
    if (Active() || tcgetattr(fd, &before_) != 0) return;
    termios keys = before_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (Retrying([&] { return tcsetattr(fd, TCSANOW, &keys); }) == 0) fd_ = fd;
}

void KeyPressMode::Stop() {
    if (!Active()) return;
    Retrying([&] { return tcsetattr(fd_, TCSANOW, &before_); });
    fd_ = -1;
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
