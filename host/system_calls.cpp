#include "host/system_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "host/signals.h"

namespace host {

namespace {

// Sleeps until `fd` takes more or a wake signal comes; false when it cannot wait at all.
bool SleepUntilWritable(int fd) {
    const sigset_t mask = SleepMask();
    pollfd output{fd, POLLOUT, 0};
    return ppoll(&output, 1, nullptr, &mask) >= 0 || errno == EINTR;
}

}  // namespace

std::ptrdiff_t ReadSome(int fd, std::span<char> buffer) {
    return read(fd, buffer.data(), buffer.size());
}

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

int OpenToRead(const std::string& path) {
    return Retrying(
        [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
}

void CloseDescriptor(int fd) {
    close(fd);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = Retrying([&] { return write(fd, bytes.data(), bytes.size()); });
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // No room on a non-blocking descriptor (the program's own, or one left so by
            // whoever shares it): wait until it takes more, unless the end has been asked
            // for. An error or a hang-up shows in the next write.
            if (EndSignal() != 0 || !SleepUntilWritable(fd)) return false;
            continue;
        }
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

NonBlockingOutput::~NonBlockingOutput() {
    if (own_ >= 0) close(own_);
}

int NonBlockingOutput::Open(int fd) {
    struct stat found = {};
    if (own_ >= 0 || fstat(fd, &found) != 0 || !(S_ISFIFO(found.st_mode) || isatty(fd) == 1))
        return fd;
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", fd);
    // A pipe without a reader refuses a non-blocking open (ENXIO); writes to it fail at
    // once anyway.
    const int opened =
        Retrying([&] { return open(path.data(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (opened < 0) return fd;
    struct stat same = {};
    if (fstat(opened, &same) != 0 || same.st_dev != found.st_dev || same.st_ino != found.st_ino) {
        close(opened);
        return fd;
    }
    own_ = opened;
    return own_;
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
    // One already taken (TakeEndSignal) has asked for the end: nothing sleeps any more.
    if (EndSignal() != 0) return Wake::Signal;
    const sigset_t mask = SleepMask();
    pollfd input{fd, POLLIN, 0};
    const timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    const int ready = ppoll(&input, 1, timeoutMs < 0 ? nullptr : &timeout, &mask);
    // A signal that waits is let in by ppoll only when it has to sleep.
    if (ready > 0) return TakeEndSignal() != 0 ? Wake::Signal : Wake::Readable;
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
