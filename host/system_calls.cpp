#include "host/system_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "host/signals.h"

namespace host {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = Retrying([&] { return write(fd, bytes.data(), bytes.size()); });
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever shares it: wait until it takes more.
            // An error or a hang-up shows in the next write.
            pollfd output{fd, POLLOUT, 0};
            if (Retrying([&] { return poll(&output, 1, -1); }) < 0) return false;
            continue;
        }
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void OpenClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: this one. Left closed if /dev/null cannot be had; the
        // save file then still takes none of the three (save/save_file.cpp).
        const int opened = Retrying([] { return open("/dev/null", O_RDWR | O_NOCTTY); });
        if (opened >= 0 && opened != fd) close(opened);
    }
}

Wake SleepUntilReadable(int fd, int timeoutMs) {
    const sigset_t mask = SleepMask();
    pollfd input{fd, POLLIN, 0};
    const timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    const int ready = ppoll(&input, 1, timeoutMs < 0 ? nullptr : &timeout, &mask);
    if (ready > 0) return Wake::Readable;
    return ready == 0 ? Wake::TimedOut : Wake::Signal;
}

void Pause(int ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

bool Readable(int fd) {
    pollfd input{fd, POLLIN, 0};
    return Retrying([&] { return poll(&input, 1, 0); }) > 0 && (input.revents & POLLIN) != 0;
}

}  // namespace host
