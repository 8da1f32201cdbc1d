#include "host/system_calls.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "host/signals.h"

namespace host {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = Retrying([&] { return write(fd, bytes.data(), bytes.size()); });
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

Wake SleepUntilReadable(int fd, int timeoutMs) {
    sigset_t mask{};
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    const sigset_t wake = WakeSignals();
    for (int signal : kWakeSignals)
        if (sigismember(&wake, signal)) sigdelset(&mask, signal);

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
